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

// g turned clockwise by a quarter `quarters` times, then mirrored left to right
// and/or top to bottom.
Grid ReferenceTurn(const Grid& g, int quarters, bool mirrorLeftRight, bool mirrorTopBottom);

// The whole C source the program should write, CR LF line ends included.
std::string ReferenceText(const std::string& arrayName, int w, int h, const std::vector<std::uint8_t>& bytes,
                          bool includeSize, bool littleEndian, bool bigEndian, const std::string& homePage);

}  // namespace dwtest
