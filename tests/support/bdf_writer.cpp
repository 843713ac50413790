/*
 * Builds small bitmap fonts and serialises them as BDF text. SampleBdf makes up glyph shapes from
 * a list of character codes, and WriteBdf turns such a font into the file's contents in memory.
 * The two meet only in BdfFont, whose rows are strings with '#' for a set pixel, top row first.
 * Neither keeps state between calls, so equal input gives equal output.
 */
#include "support/bdf_writer.hpp"

#include <algorithm>

namespace dwtest {

std::string WriteBdf(const BdfFont& font) {
    // Starting from 0 keeps the glyph origin inside the font's bounding box, and gives a font
    // without glyphs an empty box.
    int left = 0, right = 0, bottom = 0, top = 0;
    for (const BdfGlyph& g : font.glyphs) {
        // The first row sets the width for the whole glyph, so its rows must be equally long.
        const int w = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size()), h = static_cast<int>(g.rows.size());
        left = std::min(left, g.left), right = std::max(right, g.left + w);
        bottom = std::min(bottom, g.bottom), top = std::max(top, g.bottom + h);
    }
    std::string s = "STARTFONT 2.1\nFONT -dwtest-sample-medium-r-normal--" + std::to_string(font.pixelSize) +
                    "-80-75-75-c-80-iso10646-1\nSIZE " + std::to_string(font.pixelSize) + " 75 75\nFONTBOUNDINGBOX " +
                    std::to_string(right - left) + " " + std::to_string(top - bottom) + " " + std::to_string(left) + " " +
                    std::to_string(bottom) + "\nSTARTPROPERTIES 5\nPIXEL_SIZE " + std::to_string(font.pixelSize) +
                    "\nFONT_ASCENT " + std::to_string(font.ascent) + "\nFONT_DESCENT " + std::to_string(font.descent) +
                    "\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS " +
                    std::to_string(font.glyphs.size()) + "\n";
    for (const BdfGlyph& g : font.glyphs) {
        const int w = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size()), h = static_cast<int>(g.rows.size());
        // SWIDTH is in thousandths of the pixel size, rounded down: advance 6 at size 16 gives
        // 375. A pixelSize of 0 would divide by zero.
        s += "STARTCHAR u" + std::to_string(g.code) + "\nENCODING " + std::to_string(g.code) + "\nSWIDTH " +
             std::to_string(g.advance * 1000 / font.pixelSize) + " 0\nDWIDTH " + std::to_string(g.advance) + " 0\nBBX " +
             std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(g.left) + " " + std::to_string(g.bottom) +
             "\nBITMAP\n";
        static const char* hex = "0123456789ABCDEF";
        for (const std::string& row : g.rows) {
            std::string line;
            // Each row is padded with zero bits to whole bytes, leftmost pixel in the high bit:
            // "#..#." becomes 90.
            for (std::size_t x = 0; x < row.size(); x += 8) {
                unsigned byte = 0;
                for (std::size_t b = 0; b < 8; ++b)
                    if (x + b < row.size() && row[x + b] == '#') byte |= 0x80u >> b;
                line += hex[byte >> 4];
                line += hex[byte & 15];
            }
            s += line + "\n";
        }
        s += "ENDCHAR\n";
    }
    return s + "ENDFONT\n";
}

BdfFont SampleBdf(const std::vector<std::uint32_t>& codes) {
    BdfFont font;
    // The fixed seed makes shapes repeatable, but each depends on the non-space codes before it,
    // so reordering the list changes them.
    std::uint32_t seed = 12345;
    for (const std::uint32_t code : codes) {
        BdfGlyph g{code, 6, 0, 0, {}};
        if (code == ' ') {
            font.glyphs.push_back(g);
            continue;
        }
        seed = seed * 1103515245u + code;
        // Widths run from 3 to 5 and heights from 4 to 8; the shift clears the sign bit, so the
        // remainders can't be negative.
        const int w = 3 + static_cast<int>(seed >> 8) % 3, h = 4 + static_cast<int>(seed >> 12) % 5;
        g.left = static_cast<int>(seed >> 16) % 2;
        // Codes divisible by 3 reach one row below the baseline: 'B' (66) does, 'A' (65) doesn't.
        g.bottom = code % 3 == 0 ? -1 : 0;
        g.advance = w + g.left + 1;
        for (int y = 0; y < h; ++y) {
            std::string row;
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                // Two opposite corners are always set, so ink touches all four edges and the box
                // stays tight.
                row += (y == 0 && x == 0) || (y == h - 1 && x == w - 1) || (seed >> 16) % 2 ? '#' : '.';
            }
            g.rows.push_back(row);
        }
        font.glyphs.push_back(g);
    }
    return font;
}

}  // namespace dwtest
