#pragma once
// What a conversion does and what its arrays hold, in the words of the texts' comments.
#include <string>

#include "conversion/conversion.hpp"
#include "ink/ink.hpp"
#include "output/text.hpp"

namespace dotwright::conversion {

// What the conversion does, as the generated texts' comments say it: "horizontal
// bytes, 8 pixels per byte, most significant bit first, ink: luma below 128, ...".
std::string Describe(const Conversion& conversion);

// An array as the texts take it, its frames still to be packed: what it holds for its
// comment ("1 where the pixel is red"), what its values stand for, and for values of up
// to 8 bits the colour each shows (white and black for ink and masks, the levels'
// greys, the palette's colours, a plane's paper and colour; none for colour formats).
output::PackedArray TextArray(const Conversion& conversion, const ArrayPlan& array);

// The ink rule alone: "luma below 128", "pure black", "Atkinson dithering", ...
std::string DescribeRule(const ink::InkOptions& ink);

}  // namespace dotwright::conversion
