#pragma once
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

// Writes the C source text of the array to `sink` in blocks of kTextBlock bytes, each
// line ended by carriage return and line feed.
void FormatArrayText(platform::ByteSink& sink, const std::string& arrayName, std::int32_t width, std::int32_t height,
                     const std::uint8_t* data, std::int32_t length, bool includeSize, bool littleEndian,
                     bool bigEndian);

// Writes the text to `outputFileName`, which appears only once it is complete.
void WriteArrayText(const std::string& outputFileName, const std::string& arrayName, std::int32_t width,
                    std::int32_t height, const packing::PackedImage& image, bool includeSize, bool littleEndian,
                    bool bigEndian);

}  // namespace dotwright::output
