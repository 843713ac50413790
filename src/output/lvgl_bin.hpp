#pragma once
// LVGL's .bin image files, for a file system or flash read through lv_fs.
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteLvgl9Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteLvgl8Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);

}  // namespace dotwright::output
