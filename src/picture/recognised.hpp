#pragma once
// The formats that are pictures but not read here (or not by this build): what each is,
// and a command that converts it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dotwright::picture {

// How far formats that are recognised but not read are looked for (an SVG's <svg>).
inline constexpr std::size_t kRecognitionBytes = 1024;

// The one line for a file of a format that no reader of this build takes (SVG, AVIF,
// HEIC, TIFF, ICO, PSD; WebP or JPEG where the build has no decoder): what it is and a
// command that converts it. Empty when `head` (up to kRecognitionBytes) is none of them.
std::string RecognisedFormatAdvice(const std::uint8_t* head, std::size_t size, const std::string& name);

// The line for a picture of `format` ("SVG", "AVIF", "HEIC", "TIFF", "ICO", "PSD",
// "lossless JPEG", "12-bit JPEG", or "WebP", "WebP animation" and "JPEG" where the build
// has no decoder) named `name` ("-" for standard input): what it is and a command that
// converts it.
std::string ConversionAdvice(std::string_view format, const std::string& name);

}  // namespace dotwright::picture
