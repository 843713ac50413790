// LVGL's fonts, drawn by LVGL itself: -f lvgl and lvgl8 texts compiled with LVGL 9.2.2
// and 8.3.11 (built from their unmodified sources under DOTWRIGHT_THIRDPARTY, with
// LV_USE_FONT_COMPRESSED), -f lvgl-bin and lvgl8-bin files read by lv_binfont_create
// and lv_font_load, each drawn by an lv_label on a memory display, every pixel compared
// with the same text drawn here by FreeType at the same size and hinting: its glyphs
// at the bits a pixel asked for, as LVGL's opacity tables spread them, the pen moved by
// FreeType's advances and HarfBuzz's kerning in LVGL's 1/16 pixel, rounded as LVGL
// rounds each glyph's step.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kCc = DWTEST_C_COMPILER;
const std::string kLabel = DWTEST_LVGL_LABEL;
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
constexpr int kMargin = 4;  // the harness's label sits this far from the display's corner

// One LVGL build: the static library that is linked, and the folder that holds its lv_conf.h and
// an include folder. An empty library path means LVGL was not built, and the tests that draw or
// compile with it then skip.
struct Lvgl {
    std::string library, conf;
    bool Found() const { return !library.empty() && fs::exists(library); }
};

// Splits "library|conf" at the first bar. Without a bar, find gives npos, so the first substr
// takes the whole string and bar + 1 wraps to 0, which makes both fields the whole string. An
// empty string therefore gives two empty fields, and Found() is false.
Lvgl Build(const std::string& pair) {
    const auto bar = pair.find('|');
    return {pair.substr(0, bar), pair.substr(bar + 1)};
}

const Lvgl kLvgl9 = Build(DWTEST_LVGL9);
const Lvgl kLvgl8 = Build(DWTEST_LVGL8);

// Widens each char to a code point, which is right for ASCII only: where char is signed, a byte
// above 0x7F would be sign-extended.
std::vector<std::uint32_t> Utf32(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Encodes code points in one, two or three bytes, so codes must lie below 0x10000. For example
// 0x3A9 takes the middle branch: 0xC0 | 0xE gives 0xCE, and 0x80 | 0x29 gives 0xA9.
std::string Utf8(const std::vector<std::uint32_t>& codes) {
    std::string s;
    for (const std::uint32_t c : codes) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | c >> 6);
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | c >> 12);
            s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// One conversion and the text drawn with it. Every code in text must also be in codes, because
// Expected looks glyphs up with map::at, which throws for one that was not converted.
struct Case {
    std::string font;
    int size;
    std::string hinting;  // as --hinting takes it
    int bpp;
    bool kerning;
    std::vector<std::uint32_t> codes;  // converted
    std::vector<std::uint32_t> text;   // drawn
};

// Any name but the first three gets normal hinting. Glyph and the HarfBuzz font both take their
// flags from here, so that bitmaps, advances and kerning come from the same hinting.
FT_Int32 Flags(const std::string& hinting) {
    if (hinting == "none") return FT_LOAD_NO_HINTING;
    if (hinting == "light") return FT_LOAD_TARGET_LIGHT;
    if (hinting == "mono") return FT_LOAD_TARGET_MONO;
    return FT_LOAD_TARGET_NORMAL;
}

// A glyph as FreeType draws it, as LVGL's opacities: each value of `bpp` bits (FreeType's
// 256 levels rounded to the nearest) spread over 0-255.
struct Drawn {
    // left and top place the bitmap against the pen: its first column is left pixels to the right,
    // and its first row lies top pixels above the baseline. The advance stays in FreeType's 1/64
    // pixel.
    int left = 0, top = 0, width = 0, height = 0;
    FT_Pos advance = 0;
    std::vector<int> opacity;
    bool Ink() const {
        return std::any_of(opacity.begin(), opacity.end(), [](int v) { return v != 0; });
    }
};

// Owns a FreeType library, one face at the case's size and a HarfBuzz font over that face, so that
// outlines and kerning are measured from the same face.
class Reference {
public:
    explicit Reference(const Case& c) : c_(c) {
        FT_Init_FreeType(&library_);
        EXPECT_EQ(FT_New_Face(library_, c.font.c_str(), 0, &face_), 0) << c.font;
        // At 72 dpi a point is one pixel, so size 16 becomes 1024 in 1/64 units and 16 pixels an
        // em. This has to come before the HarfBuzz font is created, which takes its scale from the
        // face's current size.
        FT_Set_Char_Size(face_, 0, c.size * 64, 72, 72);
        hb_ = hb_ft_font_create_referenced(face_);
        hb_ft_font_set_load_flags(hb_, Flags(c.hinting));
    }
    ~Reference() {
        // The HarfBuzz font holds its own reference to the face and is released first; the library
        // goes last, since the face belongs to it.
        hb_font_destroy(hb_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // A copy would release the same three handles a second time.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // Each load overwrites the face's one glyph slot, so everything needed is copied into the
    // result before the next call.
    Drawn Glyph(std::uint32_t code) {
        Drawn d;
        EXPECT_EQ(FT_Load_Char(face_, code, Flags(c_.hinting)), 0);
        // The bits a pixel, not the hinting, choose the renderer: a case with mono hinting at 8
        // bits is still drawn with grey levels.
        EXPECT_EQ(FT_Render_Glyph(face_->glyph, c_.bpp == 1 ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& b = face_->glyph->bitmap;
        d.left = face_->glyph->bitmap_left;
        d.top = face_->glyph->bitmap_top;
        d.width = static_cast<int>(b.width);
        d.height = static_cast<int>(b.rows);
        d.advance = face_->glyph->advance.x;
        const int most = (1 << c_.bpp) - 1;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                // Rows are pitch bytes apart, which can be more than the width needs because of
                // padding.
                const unsigned char* row = b.buffer + y * b.pitch;
                if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // Mono rows hold eight pixels a byte, the leftmost in the highest bit: x = 10
                    // reads byte 1 shifted right by 5.
                    d.opacity.push_back((row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0);
                } else {
                    // At 2 bits, a level of 100 gives (300 + 127) / 255 = 1 and then an opacity of
                    // 85. At 8 bits both steps return the level unchanged.
                    const int q = (row[x] * most + 127) / 255;
                    d.opacity.push_back(q * 255 / most);
                }
            }
        return d;
    }

    // HarfBuzz's kerning of the pair in 1/64 pixel: what shaping the two alone adds to
    // the first's advance.
    hb_position_t Kerning(std::uint32_t a, std::uint32_t b) {
        hb_buffer_t* buffer = hb_buffer_create();
        const hb_codepoint_t text[2] = {a, b};
        hb_buffer_add_codepoints(buffer, text, 2, 0, 2);
        // The guess fills in script and language; the direction is then set outright, so the pair
        // is shaped left to right whatever was guessed.
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        // Both features cover the whole buffer. Ligatures are off because a pair such as "fi"
        // could otherwise merge into one glyph, leaving no second glyph to kern against.
        const hb_feature_t only[] = {{HB_TAG('k', 'e', 'r', 'n'), 1, 0, static_cast<unsigned>(-1)},
                                     {HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)}};
        hb_shape(hb_, buffer, only, 2);
        unsigned count = 0;
        const hb_glyph_position_t* at = hb_buffer_get_glyph_positions(buffer, &count);
        // Taking away the unkerned advance leaves the kerning alone. If shaping did not return two
        // glyphs, the pair counts as unkerned. The positions belong to the buffer, so this is
        // worked out before it is destroyed.
        const hb_position_t k = count == 2 ? at[0].x_advance - hb_font_get_glyph_h_advance(hb_, FT_Get_Char_Index(face_, a)) : 0;
        hb_buffer_destroy(buffer);
        return k;
    }

private:
    // Held by reference, so the case must outlive this object.
    const Case& c_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* hb_ = nullptr;
};

// 1/64 pixel to LVGL's 1/16, rounded half away from zero.
int Sixteenths(FT_Pos v) { return static_cast<int>((v + (v < 0 ? -2 : 2)) / 4); }

struct Canvas {
    int w = 0, h = 0;
    std::vector<int> px;
    // No bounds check: callers keep x and y inside the canvas.
    int& At(int x, int y) { return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]; }
};

// The text as LVGL places it: the line as high as the converted glyphs' ink, the
// baseline that far up from its bottom, each glyph's step (advance and kerning, 1/16
// pixel) rounded to whole pixels.
Canvas Expected(const Case& c, int& lineHeight) {
    Reference ref(c);
    // Heights above the baseline, started beyond any real ink so that the first inked pixel
    // replaces both. At least one converted glyph must have ink, or the line height would come out
    // negative.
    int top = -1000, bottom = 1000;
    std::map<std::uint32_t, Drawn> glyphs;
    // Measures every converted glyph, not just those in the text, since the line height belongs to
    // the font.
    for (const std::uint32_t code : c.codes) {
        Drawn d = ref.Glyph(code);
        // Looks at inked pixels rather than the bitmap's box, because faint edge rows can round
        // down to zero at low depths. Row y fills the space between d.top - y - 1 and d.top - y
        // above the baseline.
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                if (d.opacity[static_cast<std::size_t>(y * d.width + x)] != 0) top = std::max(top, d.top - y), bottom = std::min(bottom, d.top - y - 1);
        glyphs.emplace(code, std::move(d));
    }
    // With ink from 12 above the baseline to 3 below it, top is 12 and bottom is -3: a line of 15
    // rows with the baseline 12 rows down.
    lineHeight = top - bottom;
    const int baseline = top;  // rows from the line's top down to the baseline
    std::vector<int> pen;
    int x = 0;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        pen.push_back(x);
        int step = Sixteenths(glyphs.at(c.text[i]).advance);
        // The last glyph has no successor, so its step is its advance alone.
        if (c.kerning && i + 1 < c.text.size()) {
            const int k = Sixteenths(ref.Kerning(c.text[i], c.text[i + 1]));
            EXPECT_LE(std::abs(k), 127) << "a kerning past LVGL's byte at a scale of 1";
            step += k;
        }
        // Kerning is added before this one rounding, not rounded by itself. An advance of 590/64
        // is 148 sixteenths, which moves the pen 9 pixels; with a kerning of -64/64, or -16
        // sixteenths, 132 remain and the pen moves 8.
        x += (step + 8) >> 4;
    }
    Canvas canvas;
    // The 8 extra columns leave room for ink that reaches past the last pen position. Draw gives
    // the harness the same width and height, so the two pictures can be compared pixel by pixel.
    canvas.w = x + 2 * kMargin + 8;
    canvas.h = lineHeight + 2 * kMargin;
    canvas.px.assign(static_cast<std::size_t>(canvas.w) * static_cast<std::size_t>(canvas.h), 0);
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        const Drawn& d = glyphs.at(c.text[i]);
        for (int y = 0; y < d.height; ++y)
            for (int gx = 0; gx < d.width; ++gx) {
                const int v = d.opacity[static_cast<std::size_t>(y * d.width + gx)];
                const int px = kMargin + pen[i] + d.left + gx, py = kMargin + baseline - d.top + y;
                // Where glyphs overlap, the stronger opacity stays; ink that falls outside the
                // canvas is dropped.
                if (v != 0 && px >= 0 && px < canvas.w && py >= 0 && py < canvas.h) canvas.At(px, py) = std::max(canvas.At(px, py), v);
            }
    }
    return canvas;
}

// Reads two hex digits a pixel and keeps as many pixels as were printed, so output that is cut
// short shows up as a size mismatch in Differences. Text that is not hex makes stoi throw.
Canvas FromHex(const std::string& text, int w, int h) {
    Canvas c{w, h, {}};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) c.px.push_back(std::stoi(line.substr(i, 2), nullptr, 16));
    return c;
}

// Returns an empty string when the pictures agree. The size check comes first because At would
// otherwise index past the shorter one. All differing pixels are counted, but only the first eight
// are listed.
std::string Differences(Canvas got, Canvas want) {
    if (got.px.size() != want.px.size()) return "the display is " + std::to_string(got.px.size()) + " pixels, not " + std::to_string(want.px.size());
    std::string said;
    int differ = 0;
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            if (got.At(x, y) != want.At(x, y) && ++differ <= 8)
                said += " (" + std::to_string(x) + "," + std::to_string(y) + "): " + std::to_string(got.At(x, y)) + " not " +
                        std::to_string(want.At(x, y));
    return differ == 0 ? "" : std::to_string(differ) + " pixels differ:" + said;
}

std::string Ranges(const std::vector<std::uint32_t>& codes) {
    std::string r;
    for (const std::uint32_t c : codes) r += (r.empty() ? "" : ",") + std::to_string(c);
    return r;
}

// White over black as LVGL mixes it on a 32-bit display: LVGL 8 to the nearest, LVGL 9
// (lv_draw_sw_blend_to_rgb888.c) as 255 x opacity >> 8, copied from LV_OPA_MAX (253) on.
Canvas Shown(Canvas c, bool v9) {
    // For LVGL 9 an opacity of 85 becomes 21675 >> 8 = 84, so even a plain level shifts by one.
    // For LVGL 8 the opacities already are the greys displayed.
    if (v9)
        for (int& v : c.px) v = v >= 253 ? 255 : 255 * v >> 8;
    return c;
}

class LvglFonts : public dwtest::FolderTest {
protected:
    // The text drawn by LVGL: the harness built with the font's text (or for a
    // binary font), run on a display as large as the drawing expected.
    Canvas Draw(const Lvgl& lvgl, const std::string& format, const Case& c, const std::string& extra, int w, int h) {
        // Decides how the font reaches the harness: a C text is compiled in, with -DFONT naming
        // the symbol that -n font gave it, while a binary file is named on the harness's command
        // line.
        const bool binary = format.ends_with("-bin");
        const std::string out = binary ? "font.bin" : "font.c";
        const Result made = dwtest::RunShell(dir_, Quote(kCommand) + " font -f " + format + " --size " + std::to_string(c.size) +
                                                       " --hinting " + c.hinting + " --bpp " + std::to_string(c.bpp) +
                                                       (c.kerning ? "" : " --no-kerning") + " " + extra + " " + Quote(c.font) +
                                                       " -r " + Ranges(c.codes) + " -n font -o " + out);
        // ASSERT macros need a function returning void, so failures here are only recorded and the
        // method runs on to return whatever was printed.
        EXPECT_EQ(made.status, 0) << made.err;
        dwtest::WriteFile(dir_ / "text.txt", Utf8(c.text));
        const std::string exe = binary ? "label_bin" : "label_c";
        // The static library comes after the sources that use it, since linkers commonly resolve
        // symbols from left to right.
        const Result built = dwtest::RunShell(
            dir_, Quote(kCc) + " -w -O1 -DLV_CONF_INCLUDE_SIMPLE -I" + Quote(lvgl.conf) + " -I" + Quote(lvgl.conf + "/include") +
                      (binary ? "" : " -DFONT=font font.c") + " " + Quote(kLabel) + " " + Quote(lvgl.library) + " -lm -o " + exe);
        EXPECT_EQ(built.status, 0) << built.err;
        const Result run = dwtest::RunShell(dir_, "./" + exe + " " + std::to_string(w) + " " + std::to_string(h) + " text.txt" +
                                                      (binary ? " font.bin" : ""));
        EXPECT_EQ(run.status, 0) << run.err;
        return FromHex(run.out, w, h);
    }
};

std::vector<Case> Cases() {
    const auto printable = [] {
        std::vector<std::uint32_t> c;
        for (std::uint32_t k = 0x20; k <= 0x7E; ++k) c.push_back(k);
        return c;
    };
    std::vector<std::uint32_t> latin = printable();
    // Steps through 0xC0, 0xC3 and so on to 0xFF, 22 codes. The third case draws 0xC0, 0xF6 and
    // 0x3A9, so a change to this step or to the code added below must keep those in the set.
    for (std::uint32_t k = 0xC0; k <= 0xFF; k += 3) latin.push_back(k);  // a sparse cmap
    latin.push_back(0x3A9);
    return {
        {kDejaVu, 16, "normal", 1, false, printable(), Utf32("Hello, jig 42!")},
        {kDejaVu, 14, "light", 2, true, latin, Utf32("AVATAR Toy.")},
        {kDejaVu, 24, "normal", 4, true, latin, {'W', 0xC0, 'V', 'A', 'y', 0x3A9, 0xF6, 'g'}},
        {kSerif, 13, "none", 4, true, printable(), Utf32("Type: {Fiji} 7")},
        {kDejaVu, 11, "mono", 8, false, printable(), Utf32("8 bits: #@%")},
    };
}

// The expected picture is worked out once a case and compared with each format, plain and
// compressed, that can hold it: 32 drawings over the five cases.
TEST_F(LvglFonts, LabelsDrawFreeTypesGlyphsAtHarfBuzzsPositions) {
    if (!kLvgl9.Found() || !kLvgl8.Found()) GTEST_SKIP() << "LVGL 9.2.2 and 8.3.11 are not built: set DOTWRIGHT_THIRDPARTY and configure again";
    if (!fs::exists(kDejaVu) || !fs::exists(kSerif)) GTEST_SKIP() << "install fonts-dejavu-core and fonts-liberation2";
    for (const Case& c : Cases()) {
        int lineHeight = 0;
        const Canvas want = Expected(c, lineHeight);
        for (const std::string format : {"lvgl", "lvgl8", "lvgl-bin", "lvgl8-bin"}) {
            // Both "lvgl" and "lvgl-bin" are for LVGL 9; only names starting with "lvgl8" go to
            // LVGL 8.
            const bool v9 = !format.starts_with("lvgl8");
            if (v9 && c.bpp == 8) continue;  // LVGL 9.2 draws no 8-bit glyphs
            for (const bool compress : {false, true}) {
                // The converter refuses to compress 1-bit fonts, as the test of refusals below
                // checks.
                if (compress && c.bpp == 1) continue;
                SCOPED_TRACE(format + " " + c.font + " " + std::to_string(c.size) + " px, " + c.hinting + ", " + std::to_string(c.bpp) +
                             " bpp" + (compress ? ", compressed" : "") + (c.kerning ? ", kerned" : ""));
                const Canvas got = Draw(v9 ? kLvgl9 : kLvgl8, format, c, compress ? "--compress rle" : "", want.w, want.h);
                EXPECT_EQ(Differences(got, Shown(want, v9)), "");
            }
        }
    }
}

}  // namespace

namespace {

// Each refusal must exit with status 2, print exactly one message and leave no output file behind.
TEST_F(LvglFonts, RefusesWhatLvglCannotDrawSayingWhy) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    // The shared tail of each command. It sets no bits a pixel, so the compression case without
    // --bpp relies on the default depth being too low to compress.
    const std::string d = " --size 12 " + Quote(kDejaVu) + " -o out.c";
    const struct {
        std::string args, message;
    } cases[] = {
        {"-f lvgl --bpp 8" + d, "--format lvgl takes --bpp 1, 2 or 4: LVGL 9.2 draws fonts of 1, 2 and 4 bits a pixel (-f lvgl8 takes 8 for LVGL 8)"},
        {"-f lvgl-bin --bpp 8" + d, "--format lvgl-bin takes --bpp 1, 2 or 4: LVGL 9.2 draws fonts of 1, 2 and 4 bits a pixel (-f lvgl8 takes 8 for LVGL 8)"},
        {"-f lvgl8 --compress rle" + d, "--compress rle is for 2 bits a pixel or more, as LVGL's decompressor takes them: give --bpp 2, 4 or 8"},
        {"-f u8g2 --compress rle" + d, "--compress is for the LVGL formats: --format u8g2 has no compressed form"},
        {"-f lvgl --bpp 4 --compress lz4" + d, "bad value 'lz4' for --compress: rle or none"},
        {"-f lvgl --vertical" + d, "--vertical is for --format c and raw: --format lvgl lays out its bitmaps as its library reads them"},
    };
    for (const auto& c : cases) {
        const Result r = dwtest::RunShell(dir_, Quote(kCommand) + " font " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "dotwright: " + c.message + " (try 'dotwright font --help')\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.c"));
    }
}

// A text made for one LVGL, or for a setting it lacks, stops the build with its line.
TEST_F(LvglFonts, TextsStopABuildThatWouldDrawThemWrong) {
    if (!kLvgl9.Found() || !kLvgl8.Found()) GTEST_SKIP() << "LVGL 9.2.2 and 8.3.11 are not built: set DOTWRIGHT_THIRDPARTY and configure again";
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    const struct {
        std::string format;
        const Lvgl& lvgl;
        std::string off, error;  // a setting of lv_conf.h turned off
    } cases[] = {
        {"lvgl", kLvgl8, "", "This font is LVGL 9's: write it with -f lvgl8 for LVGL 8"},
        {"lvgl8", kLvgl9, "", "This font is LVGL 8's: write it with -f lvgl for LVGL 9"},
        {"lvgl --bpp 4 --compress rle", kLvgl9, "LV_USE_FONT_COMPRESSED",
         "This font's bitmaps are compressed: set LV_USE_FONT_COMPRESSED 1 in lv_conf.h, or write it without --compress"},
    };
    for (const auto& c : cases) {
        // The format may carry further options, so it goes to the shell unquoted to be split into
        // words.
        ASSERT_EQ(dwtest::RunShell(dir_, Quote(kCommand) + " font -f " + c.format + " --size 12 " + Quote(kDejaVu) + " -o font.c").status, 0);
        std::string conf = dwtest::ReadFile(fs::path(c.lvgl.conf) / "lv_conf.h");
        if (!c.off.empty()) {
            // The setting must stand in lv_conf.h exactly like this, with single spaces; the
            // assertion keeps the edit below from writing at a position that was not found.
            const std::size_t at = conf.find("#define " + c.off + " 1");
            ASSERT_NE(at, std::string::npos) << c.off;
            // "#define " is 8 characters and one space follows the name, so the digit is 9 plus
            // the name's length further on: 31 for LV_USE_FONT_COMPRESSED.
            conf[at + 9 + c.off.size()] = '0';
        }
        fs::create_directories(dir_ / "conf");
        dwtest::WriteFile(dir_ / "conf" / "lv_conf.h", conf);
        // Checking syntax is enough to reach an #error and needs no library. The build includes
        // the lv_conf.h written to conf, which is where a setting is turned off.
        const Result built = dwtest::RunShell(dir_, Quote(kCc) + " -fsyntax-only -DLV_CONF_INCLUDE_SIMPLE -Iconf -I" +
                                                        Quote(c.lvgl.conf + "/include") + " font.c");
        EXPECT_NE(built.status, 0) << c.format;
        // A failed status alone could come from any compile error, so the guard's own message must
        // appear as well.
        EXPECT_NE(built.err.find("#error \"" + c.error + "\""), std::string::npos) << c.format << "\n" << built.err;
    }
}

}  // namespace
