#pragma once
// The kerning of a face's glyphs, found by shaping them in pairs with HarfBuzz (GPOS
// and the kern table both); used by the FreeType reader alone.
#include <cstdint>
#include <vector>

#include "font/calls.hpp"

#include "font/font.hpp"

namespace dotwright::font {

// A glyph to kern: its code in the face and the code it is stored at.
struct KernGlyph {
    std::uint32_t fontCode, code;
};

// The pairs among `glyphs` whose second glyph the face moves, in 1/64 pixel at the
// face's present size, with the load flags the glyphs were rendered with (so hinted
// advances stay whole pixels), by their stored codes.
std::vector<KernPair> FindKerning(FT_Face face, std::int32_t loadFlags, const std::vector<KernGlyph>& glyphs);

}  // namespace dotwright::font
