#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_writer.hpp"

namespace dwtest {

// The packed bytes the program should emit for g, with p pixels per byte (p >= 1).
std::vector<std::uint8_t> ReferencePack(const Grid& g, int p, bool vertical);

// The whole C source the program should write, CR LF line ends included.
std::string ReferenceText(const std::string& arrayName, int w, int h, const std::vector<std::uint8_t>& bytes,
                          bool includeSize, bool littleEndian, bool bigEndian, const std::string& homePage);

}  // namespace dwtest
