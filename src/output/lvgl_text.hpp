#pragma once
// LVGL 9's and LVGL 8's image descriptors and maps, and the forms LVGL takes of a picture.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "output/text.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteLvgl9(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteLvgl8(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> LvglNames(const ConvertedPicture& picture);
std::vector<std::string> LvglOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitLvgl9(FormatRequest& request);
// An LVGL image of a picture's first array: its form, as lvgl_text.cpp chooses it for
// the texts and the .bin files alike. Throws UnsupportedPicture past LVGL's limits.
struct LvglImage {
    std::string cf;           // LVGL's name of the form
    std::uint8_t code = 0;    // its number
    std::int64_t stride = 0;  // bytes a row
    std::size_t block = 1;    // bytes of an RLE block: of a pixel, rounded up
    std::vector<std::uint8_t> palette;  // indexed forms: the head of the data
    bool widened = false;     // LVGL 8's 32-bit colours, made from the packed three bytes
};
LvglImage LvglImageOf(const ConvertedPicture& picture, bool v9, bool alpha);
// The palette, then the pixels: the data LVGL reads, and what it compresses.
std::vector<std::uint8_t> LvglPayloadOf(const LvglImage& image, const std::vector<std::uint8_t>& pixels,
                                        const std::vector<std::uint8_t>& alpha = {});
std::string FitLvgl8(FormatRequest& request);
std::string CautionLvgl8(const ConvertedPicture& picture);
std::vector<picture::Rgba> ShownLvgl9(const PackedArray& array);
std::vector<picture::Rgba> ShownLvgl8(const PackedArray& array);

}  // namespace dotwright::output
