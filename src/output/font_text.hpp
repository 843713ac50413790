#pragma once
// Fonts as source text: a table of font formats, each a display library's own form
// (u8g2, u8x8, Adafruit GFX) or plain glyph tables (C, raw), like the pictures' table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font/font.hpp"
#include "packing/packing.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// One converted font as the writers see it.
struct FontText {
    const font::Font* font = nullptr;
    std::string name;      // an identifier
    std::string sources;   // the files, for the comment
    packing::Layout layout;  // the bitmaps' layout, for the formats that take one
    bool compress = false;   // the bitmaps compressed, for the formats that can
};

struct FontTextOptions {
    bool crlf = false;
    std::string header;      // the header the text includes, as its #include names it; empty: none
    bool includable = false;  // the text is itself a header: a guard from `guard`, static arrays
    std::string guard;
};

// One row of the table of font formats.
struct FontFormat {
    std::string_view name;     // as --format takes it
    std::string_view summary;  // what --help says of it
    unsigned depths;           // bit k set: takes k bits a pixel
    bool layouts = false;      // takes --vertical, -p and --bit-order
    bool binary = false;       // bytes, not text
    bool kerning = false;      // holds kerning
    bool adafruitName = false; // named as Adafruit's fontconvert names its fonts
    bool compresses = false;   // takes --compress rle
    // Writes the font; throws UnsupportedPicture with the reason where the format
    // cannot hold it.
    void (*write)(platform::ByteSink& sink, const FontText& font, const FontTextOptions& options);
    // Writes a header declaring what the text defines; nullptr for formats without one.
    void (*writeHeader)(platform::ByteSink& sink, const FontText& font, const FontTextOptions& options,
                        const std::string& fileName) = nullptr;
    std::string_view depthsNote = {};  // why it takes only the depths it takes, where that needs saying
};

// Every font format; the first is the default.
std::span<const FontFormat> FontFormats();
const FontFormat* FindFontFormat(std::string_view name);

// u8g2's font format, as u8g2_font.c reads it: the 23-byte header, the glyphs up to
// 0xFF, the lookup table of blocks above and the glyphs there, each glyph's bitmap in
// runs of 0 and 1 bits. Throws UnsupportedPicture where u8g2 cannot hold the font.
std::vector<std::uint8_t> U8g2FontBytes(const font::Font& font);

// u8x8's tile font: first and last code, tiles across and down, then each code's tiles.
// `cellTop`: the rows above the baseline in a cell.
std::vector<std::uint8_t> U8x8FontBytes(const font::Font& font);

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
