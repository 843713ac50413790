#pragma once
// u8g2's and u8x8's font bytes, as their libraries read them.
#include <cstdint>
#include <vector>

#include "font/font.hpp"

namespace dotwright::output {

// u8g2's font format, as u8g2_font.c reads it: the 23-byte header, the glyphs up to
// 0xFF, the lookup table of blocks above and the glyphs there, each glyph's bitmap in
// runs of 0 and 1 bits. Throws UnsupportedPicture where u8g2 cannot hold the font.
std::vector<std::uint8_t> U8g2FontBytes(const font::Font& font);

// u8x8's tile font: first and last code, tiles across and down, then each code's tiles.
// `cellTop`: the rows above the baseline in a cell.
std::vector<std::uint8_t> U8x8FontBytes(const font::Font& font);

}  // namespace dotwright::output
