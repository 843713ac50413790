#pragma once
// The output stage: packed bytes as C source text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "packing/packing.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// "0x" and the value in upper-case hexadecimal, at least two digits.
std::string ByteLiteral(std::uint32_t value);

// The size of every write the text makes but the last.
inline constexpr std::size_t kTextBlock = std::size_t{1} << 20;

// What the array text says besides its bytes.
struct ArrayTextOptions {
    std::string arrayName;
    std::int32_t width = 0, height = 0;  // the picture's size, for the size line
    bool includeSize = false;            // a line with the size precedes the data
    bool littleEndian = false;           // the size line holds width and height low byte first
    bool bigEndian = false;              // ... and then high byte first
};

// Writes the C source text of the array to `sink` in blocks of kTextBlock bytes, each
// line ended by carriage return and line feed.
void FormatArrayText(platform::ByteSink& sink, const ArrayTextOptions& options, const std::uint8_t* data,
                     std::int32_t length);

// Writes the text to `outputFileName`, which appears only once it is complete.
void WriteArrayText(const std::string& outputFileName, const ArrayTextOptions& options,
                    const packing::PackedImage& image);

}  // namespace dotwright::output
