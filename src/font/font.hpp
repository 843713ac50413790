#pragma once
// The font stage, beside the picture readers: a font file (TTF, OTF, TTC, WOFF, WOFF2,
// BDF, PCF) read through FreeType into the glyphs a display library's font needs, each
// a bitmap of 1, 2, 4 or 8 bits a pixel with its metrics, and the kerning between them
// (from the kern table and GPOS, through HarfBuzz), as pairs or as classes.
//
// The font writers (output/font_*.cpp) take a Font and lay it out in their library's
// form; nothing here knows of them. FreeType runs behind the run's own limits: every
// byte it allocates counts in the working memory (--max-memory), and the glyphs'
// count, size and bitmaps are checked before they are held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace dotwright::font {

// Whether this build reads fonts at all (the Windows build has no FreeType).
bool FontsRead();

// The formats this build reads, for messages and --help: "TTF, OTF, TTC, WOFF, WOFF2,
// BDF or PCF".
std::string FontFormatNames();

// How the outlines are fitted to the pixel grid, as FreeType's load targets do.
enum class Hinting : std::uint8_t { None, Light, Normal, Mono };

// The size asked for: pixels a side of the em square, or points at dots an inch
// (pixels = points x dpi / 72). A bitmap font (BDF, PCF) has its strikes' sizes alone.
struct FontSize {
    double value = 0;   // 0: a bitmap font's own (only) strike; otherwise the size
    bool points = false;
    int dpi = 141;      // for points
    // The size in 26.6 pixels: value x 64, or value x dpi x 64 / 72.
    std::int64_t Pixels26_6() const;
};

// Code points to take from one font, and where each lands: `to` for the first of
// [first, last] (the rest follow), or the codes themselves when `to` is unset.
struct CodeRange {
    std::uint32_t first = 0, last = 0;
    std::optional<std::uint32_t> to;
};

// One font file and the glyphs taken from it; several merge into one font, an earlier
// source's glyph winning where two land on the same code.
struct Source {
    std::string path;      // for messages, as given
    std::string name;      // for the comment (the path, or "standard input")
    std::vector<std::uint8_t> bytes;  // the file
    int faceIndex = 0;     // the face of a collection (TTC)
    std::vector<CodeRange> codes;     // empty: 0x20-0x7E
};

struct FontOptions {
    std::vector<Source> sources;  // at least one
    FontSize size;
    Hinting hinting = Hinting::Normal;
    int bitsPerPixel = 1;          // 1, 2, 4 or 8
    bool monospace = false;        // every advance the widest
    std::optional<int> ascent, descent, lineHeight;  // pixels, over the font's own
    bool skipMissing = false;      // a code the font lacks is left out, not an error
    bool kerning = false;          // find the kerning pairs (only formats that keep them ask)
};

// One glyph: its bitmap and where it sits from the pen, on a baseline that grows down.
struct Glyph {
    std::uint32_t code = 0;        // the code it is stored at (after remapping)
    std::uint32_t fontCode = 0;    // its code in its font
    int source = 0;                // which source it came from
    int width = 0, height = 0;     // of the bitmap; 0 x 0 for a blank glyph (a space)
    int left = 0;                  // from the pen to the bitmap's first column
    int top = 0;                   // from the baseline up to the bitmap's first row
    int advance = 0;               // pixels the pen moves on, rounded
    std::int32_t advance26_6 = 0;  // the same before rounding (as hinted), 1/64 pixel
    // width x height values of bitsPerPixel bits, 0 none to 2^bits - 1 full ink, rows
    // from the top, each row left to right.
    std::vector<std::uint8_t> pixels;
    std::uint8_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// A kerning adjustment between two glyphs, by their stored codes, in 1/64 pixel
// (negative: closer).
struct KernPair {
    std::uint32_t left = 0, right = 0;
    std::int32_t value26_6 = 0;
};

// The same pairs as classes: every glyph of a class kerns alike, so that the table is
// leftClasses x rightClasses values. Class 0 on either side kerns with nothing.
struct KernClasses {
    std::vector<std::uint16_t> leftClass;   // a glyph's class on the left, by index into Font::glyphs
    std::vector<std::uint16_t> rightClass;  // and on the right
    int leftClasses = 1, rightClasses = 1;  // counting class 0
    std::vector<std::int32_t> values26_6;   // [left class x rightClasses + right class]
};

// A converted font.
struct Font {
    std::string family, style;    // as the font names them ("DejaVu Sans", "Book")
    std::string description;      // what the glyphs are, for the texts' comments
    int bitsPerPixel = 1;
    std::int64_t size26_6 = 0;    // the em square, 1/64 pixel
    int pixelSize = 0;            // the same, whole pixels (a bitmap strike's height)
    bool bitmapStrike = false;    // from a bitmap font or strike, not outlines
    int ascent = 0, descent = 0;  // pixels above and below the baseline (descent positive)
    int lineHeight = 0;           // pixels from one baseline to the next
    bool ascentGiven = false, descentGiven = false, lineHeightGiven = false;  // by the options, not the font
    int underlinePosition = 0;    // from the baseline up to the underline's top (negative: below)
    int underlineThickness = 0;   // pixels
    bool monospace = false;       // every glyph has the same advance
    std::vector<Glyph> glyphs;    // by code, each code once
    std::vector<KernPair> kerning;  // by left, then right code; only pairs that move a glyph
    std::vector<CodeRange> skipped;  // codes asked for that the fonts lack (with skipMissing)

    // The glyph of a code, or null.
    const Glyph* Find(std::uint32_t code) const;
    // The kerning of a pair in 1/64 pixel, 0 when none.
    std::int32_t Kerning(std::uint32_t left, std::uint32_t right) const;
    // The ink's box over every glyph, from the baseline: lowest left, highest right,
    // highest top, lowest bottom (top - height); all 0 for a font without ink.
    struct Box {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    Box InkBox() const;
};

// The most glyphs one font takes, the widest or tallest glyph in pixels, and the
// largest size.
inline constexpr std::size_t kMaxGlyphs = 65535;
inline constexpr int kMaxGlyphSide = 2048;
inline constexpr int kMaxSize = 1024;

// A failure that belongs to one source: its message, and which source, so that the
// caller can name the file.
class FontFileError : public Failure {
public:
    FontFileError(int which, const std::string& message) : Failure(message), source(which) {}
    int source;
};

// Reads the sources and renders their glyphs. Throws FontFileError, for one source,
// with "Not a font: ..." for a file that is no font, "FORMAT font is not valid: CAUSE"
// for a damaged one, and a line saying what to do for a valid font that cannot give
// what is asked (no such size among a bitmap font's strikes, a missing glyph, too many
// glyphs); SettingsError for options no font could meet; MemoryLimitExceeded past
// --max-memory. Each message is one line without the file's name.
Font LoadFont(const FontOptions& options);

// The kerning pairs as classes, the fewest that hold them.
KernClasses ClassesOf(const Font& font);

// Ranges such as "0x20-0x7E,160-255,0xF005=>0x41,0xF000-0xF0FF=>0xE000" (hexadecimal
// with 0x, decimal otherwise; a range or a code, "=>" and the code where the first
// lands). Throws SettingsError "bad range 'TEXT': ..." naming what is wrong.
std::vector<CodeRange> ParseRanges(std::string_view text);

// Every code point of UTF-8 text, in order (a byte-order mark at the start left out).
// Throws SettingsError "WHAT is not UTF-8 (byte N)" where it is not.
std::vector<std::uint32_t> DecodeUtf8(std::string_view text, std::string_view what);

// The code points of UTF-8 text, each once, in order, leaving out line ends. Throws
// SettingsError "TEXT is not UTF-8 (byte N)" where it is not.
std::vector<std::uint32_t> CodesOfText(std::string_view text, std::string_view what);

// "U+0041", "U+1F600".
std::string CodeName(std::uint32_t code);
// Codes as a short list of ranges: "U+0080-U+009F, U+00AD".
std::string CodeRangesText(const std::vector<CodeRange>& ranges);

// The UTF-8 bytes of a code point.
std::string Utf8(std::uint32_t code);

}  // namespace dotwright::font
