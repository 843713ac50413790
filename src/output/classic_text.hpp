#pragma once
// DotwrightCMD's text of one array, byte for byte.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// The classic text of one array: the comment header, "const unsigned char NAME [] = {",
// the size line, sixteen bytes a line, "};", every line ended by CR LF. Written to
// `sink` in blocks of kTextBlock bytes.
void WriteClassicArray(platform::ByteSink& sink, std::string_view name, std::int32_t width, std::int32_t height,
                       const SizePrefix& size, std::span<const std::uint8_t> data);

// "0x" and the value in upper-case hexadecimal, at least two digits.
std::string ByteLiteral(std::uint32_t value);

}  // namespace dotwright::output
