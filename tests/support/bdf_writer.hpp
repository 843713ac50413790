#pragma once
// BDF bitmap fonts for the tests and the fuzz seeds: glyphs of rows of '#' and '.',
// written as a BDF 2.1 file that FreeType's BDF driver reads.
#include <cstdint>
#include <string>
#include <vector>

namespace dwtest {

struct BdfGlyph {
    std::uint32_t code;
    int advance;                    // DWIDTH
    int left, bottom;               // BBX offsets: from the pen, from the baseline up
    std::vector<std::string> rows;  // top row first, '#' for ink; all as long
};

struct BdfFont {
    int pixelSize = 8, ascent = 7, descent = 1;
    std::vector<BdfGlyph> glyphs;
};

std::string WriteBdf(const BdfFont& font);

// A small font of the codes given: each glyph a different pattern, some with an
// offset, a blank one for the space.
BdfFont SampleBdf(const std::vector<std::uint32_t>& codes);

}  // namespace dwtest
