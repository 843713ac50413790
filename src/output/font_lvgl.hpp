#pragma once
// Fonts in LVGL's form: lv_font_fmt_txt's tables for the C texts, and LVGL's binary fonts.
#include <cstdint>
#include <vector>

#include "font/font.hpp"

namespace dotwright::output {

// A font as LVGL's lv_font_fmt_txt holds it (lv_font_fmt_txt.c, and the binary font
// that lv_binfont_create and lv_font_load read): glyph descriptors by glyph id (0 is
// LVGL's "none"), in the order of their codes, bitmaps plain or in LVGL's RLE, the
// codes in the cmaps that take the fewest bytes, and the kerning as pairs or as
// classes, whichever is smaller.
struct LvglFont {
    struct Glyph {
        std::uint32_t code = 0;
        std::uint32_t bitmapIndex = 0;  // byte where its bitmap begins
        std::uint32_t bitmapBits = 0;   // the bitmap's length in bits
        std::uint32_t advance16 = 0;    // 1/16 pixel
        int width = 0, height = 0;
        int left = 0;    // ofs_x
        int bottom = 0;  // ofs_y: from the baseline up to the bitmap's last row
    };
    // Codes first..first+length-1 from glyph id firstId on: consecutive ("format 0
    // tiny", `codes` empty) or those listed, as offsets from `first` ("sparse tiny").
    struct Cmap {
        std::uint32_t first = 0, length = 0, firstId = 0;
        std::vector<std::uint16_t> codes;
    };
    int bitsPerPixel = 1;
    bool compressed = false;
    std::vector<std::uint8_t> bitmaps;
    std::vector<Glyph> glyphs;  // by id; [0] the reserved one
    std::vector<Cmap> cmaps;
    bool kernClasses = false;
    int kernScale = 0;  // 12.4: a kerning value times kernScale / 16 is 1/16 pixel
    std::vector<std::uint16_t> kernIds;  // pairs: left and right id of each
    std::vector<std::int8_t> kernValues;  // of the pairs, or the class table by left, then right class (from 1)
    std::vector<std::uint8_t> leftClasses, rightClasses;  // by glyph id
    int leftClassCount = 0, rightClassCount = 0;          // not counting class 0
    int lineHeight = 0, baseLine = 0;  // LVGL's: the line's height, the baseline up from its bottom
    int underlinePosition = 0, underlineThickness = 0;
    int pixelSize = 0;
    bool large = false;  // a value passes lv_font_fmt_txt_glyph_dsc_t's fields unless LV_FONT_FMT_TXT_LARGE
};

// Where the font goes: a C text or a binary file count their bytes differently, which
// chooses the cmaps and the kind of kerning.
enum class LvglForm : std::uint8_t { Text, Binary };

// The font in LVGL's form. Throws UnsupportedPicture where LVGL cannot hold it.
LvglFont LvglFontOf(const font::Font& font, bool compress, LvglForm form);

// LVGL's binary font: the head, cmap, loca, glyf and kern tables.
std::vector<std::uint8_t> LvglBinaryFont(const LvglFont& font);

}  // namespace dotwright::output
