#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "packing/packing.hpp"

namespace dotwright::cli {

// The packed picture as text art, as the display will show it: a title line, then
// with Unicode two pixel rows a character (upper and lower half blocks), with ASCII
// one pixel a character ('#' ink, '.' not). A picture wider than `columns` is shown
// scaled down by a whole factor, a character lit where any of its pixels is.
std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const packing::Layout& layout, Preview style, int columns);

}  // namespace dotwright::cli
