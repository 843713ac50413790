#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_writer.hpp"

namespace dwtest {

// The packed bytes the program should emit for g, with p pixels per byte (p >= 1):
// the first pixel of each byte (leftmost along rows, topmost down columns) in bit
// p - 1 when msbFirst, in bit 0 otherwise.
std::vector<std::uint8_t> ReferencePack(const Grid& g, int p, bool vertical, bool msbFirst);
// The classic bit orders: most significant first along rows, least down columns.
std::vector<std::uint8_t> ReferencePack(const Grid& g, int p, bool vertical);

// The packed bytes of `bits`-bit values (1, 2, 4 or 8; or 16 and 24, along rows only),
// values[y * w + x] for each pixel: up to 8 bits, 8 / bits pixels a byte along rows (or
// down columns), the first in the top bits when msbFirst, rows or bands padded; wider
// values a pixel after another, their bytes most significant first when bigEndian.
std::vector<std::uint8_t> ReferencePackValues(const std::vector<std::uint32_t>& values, int w, int h, int bits,
                                              bool vertical, bool msbFirst, bool bigEndian);

// g turned clockwise by a quarter `quarters` times, then mirrored left to right
// and/or top to bottom.
Grid ReferenceTurn(const Grid& g, int quarters, bool mirrorLeftRight, bool mirrorTopBottom);

// The whole C source the program should write, CR LF line ends included.
std::string ReferenceText(const std::string& arrayName, int w, int h, const std::vector<std::uint8_t>& bytes,
                          bool includeSize, bool littleEndian, bool bigEndian, const std::string& homePage);

}  // namespace dwtest
