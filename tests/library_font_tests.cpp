// What `dotwright font` writes for u8g2, u8x8 and Adafruit GFX, drawn by each library's
// own code (built from the unmodified sources under DOTWRIGHT_THIRDPARTY) into memory,
// compared pixel by pixel with the same text drawn here straight from FreeType at the
// same size and hinting: each glyph FreeType's bitmap, the pen moved on by FreeType's
// advance as the libraries round it (whole pixels; none of them kerns). A BDF font is
// compared with the bitmaps it was written with.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/bdf_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
// Both u8g2 tests compile their harness against these headers and link the library file; they skip
// themselves when the library path is empty or names no file.
const std::string kU8g2Sources = DWTEST_U8G2_SOURCES;
const std::string kU8g2Library = DWTEST_U8G2_LIBRARY;
const std::string kCc = DWTEST_C_COMPILER;
// An empty value makes the Adafruit GFX test skip itself before it converts anything.
const std::string kGfxLibrary = DOTWRIGHT_GFX_LIBRARY;
// The library's folders are given with -isystem, so -Werror holds for the harness and the
// generated font headers but not for warnings inside the library's own headers. The shim folder
// comes first, so a header found there is taken before one of the same name in the sources.
const std::string kGfxCompile = std::string(DOTWRIGHT_GFX_CXX) + " -std=c++17 -Wall -Wextra -Werror " + DOTWRIGHT_GFX_FLAGS +
                                " -isystem " + Quote(DOTWRIGHT_GFX_SHIM) + " -isystem " + Quote(DOTWRIGHT_GFX_SOURCES);

// The memory displays: 1024 x 128 pixels, the text's pen starting at (kX, kBaseline).
constexpr int kWidth = 1024, kHeight = 128, kX = 4, kBaseline = 96;

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const std::string kAwesome = "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf";
const std::string kMdiWoff2 = "/usr/share/fonts/woff/materialdesignicons-webfont/materialdesignicons-webfont.woff2";
const std::string kPcf = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
const std::string kPcfLarge = "/usr/share/fonts/X11/misc/10x20.pcf.gz";
// The bare name has two uses: it is the FONT argument of a command run in dir_, and it is the mark
// by which Reference takes a glyph from the written bitmaps instead of opening a face.
const std::string kBdf = "sample.bdf";  // written by the test

// Where a drawn code comes from: codes [landed, landed + count) are the font's codes
// from `from` on.
struct Taken {
    std::string path;
    // With from 0x410, landed 0x80 and count 0x40, the drawn code 0x8F is the font's 0x410 + 0x0F
    // = 0x41F. Where nothing is moved, from and landed are equal.
    std::uint32_t from, landed, count;
};

// One font conversion and the text each library draws with it.
struct Case {
    std::string label;
    std::string fonts;    // the FONT arguments with their ranges
    std::string options;  // --size, --hinting, ...
    std::vector<Taken> taken;
    // In FreeType's 26.6 fixed point, 64 units to a pixel, so 16 px is 1024. Faces that are not
    // scalable ignore it.
    int pixels26_6;       // the size asked, for FreeType; 0 for a bitmap font's own
    FT_Int32 flags;       // FreeType's load flags for the hinting asked
    // Every code here must fall in one of the ranges of `taken`, or Reference::Glyph fails the
    // test.
    std::vector<std::uint32_t> text;  // what is drawn (codes up to 0xFF for u8x8 and GFX)
    bool utf8Only = false;            // codes above 0xFF: u8g2 alone draws them
};

// For ASCII only: where char is signed, a byte above 0x7F would widen to a huge code. Other codes
// are listed as numbers in the cases.
std::vector<std::uint32_t> Codes(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// The cases: every size from 6 to 64 px in steps, each hinting, a monospaced font, a
// serif, codes across Unicode, an icon font merged into a text font (OTF and WOFF2),
// PCF fonts and a BDF font.
std::vector<Case> Cases() {
    const std::string text = "Hello, 123";
    std::vector<Case> cases;
    for (const int px : {6, 8, 11, 16, 24, 40, 64}) {
        // The count 0x5F is the 95 codes from 0x20 to 0x7E, both ends included. Only the 64 px
        // case is above 40 and takes the short text.
        cases.push_back({"DejaVuSans" + std::to_string(px), Quote(kDejaVu) + " -r 0x20-0x7E", "--size " + std::to_string(px),
                         {{kDejaVu, 0x20, 0x20, 0x5F}}, px * 64, FT_LOAD_TARGET_NORMAL, Codes(px > 40 ? text : "Wavy jig, 1234567890 Hello!")});
    }
    cases.push_back({"DejaVuSansLight13", Quote(kDejaVu) + " -r 32-126", "--size 13 --hinting light",
                     {{kDejaVu, 0x20, 0x20, 0x5F}}, 13 * 64, FT_LOAD_TARGET_LIGHT, Codes("Quick fox: AVAWA 42")});
    cases.push_back({"LiberationUnhinted15", Quote(kLiberation) + " -r 0x20-0x7E", "--size 15 --hinting none",
                     {{kLiberation, 0x20, 0x20, 0x5F}}, 15 * 64, FT_LOAD_NO_HINTING, Codes("Serif {text} & 7")});
    // Points become 26.6 pixels as points * dpi * 64 / 72, with 36 added to round to nearest: 9 *
    // 141 * 64 / 72 = 1128, which is 17.625 px. The dpi in this sum must agree with the one the
    // command uses for a size in pt.
    cases.push_back({"LiberationMono12pt", Quote(kLiberation) + " -r 0x20-0x7E", "--size 9pt --hinting mono",
                     {{kLiberation, 0x20, 0x20, 0x5F}}, (9 * 141 * 64 + 36) / 72, FT_LOAD_TARGET_MONO, Codes("9pt at 141 dpi")});
    cases.push_back({"DejaVuMono14", Quote(kDejaVuMono) + " -r 0x20-0x7E", "--size 14",
                     {{kDejaVuMono, 0x20, 0x20, 0x5F}}, 14 * 64, FT_LOAD_TARGET_NORMAL, Codes("mono: il1 WM")});
    cases.push_back({"DejaVuLatin1", Quote(kDejaVu) + " -r 0x20-0x7E,0xA0-0xFF", "--size 16",
                     {{kDejaVu, 0x20, 0x20, 0x5F}, {kDejaVu, 0xA0, 0xA0, 0x60}}, 16 * 64, FT_LOAD_TARGET_NORMAL,
                     {0xC4, 'p', 0xE9, 'r', 0xF8, ' ', 0xB0, 0xDF, 0xFF}});
    // Cyrillic moved into 0x80-0xCF, as u8x8 and GFX draw a byte a character.
    cases.push_back({"DejaVuCyrillicMoved", Quote(kDejaVu) + " -r '0x20-0x7E,0x410-0x44F=>0x80'", "--size 16",
                     {{kDejaVu, 0x20, 0x20, 0x5F}, {kDejaVu, 0x410, 0x80, 0x40}}, 16 * 64, FT_LOAD_TARGET_NORMAL,
                     {0x8F, 0xB0, 0xA8, 0xA2, 0xA5, 0xB2, ' ', 'O', 'K'}});
    // The Greek capitals are two ranges because 0x3A2 is not an assigned character; 0x391-0x3A1 is
    // 0x11 codes and 0x3A3-0x3A9 is 7. The list of Taken must follow the -r ranges one for one.
    cases.push_back({"DejaVuUnicode", Quote(kDejaVu) + " -r 0x20-0x7E,0x391-0x3A1,0x3A3-0x3A9,0x410-0x44F,0x2190-0x2193,0x263A", "--size 18",
                     {{kDejaVu, 0x20, 0x20, 0x5F}, {kDejaVu, 0x391, 0x391, 0x11}, {kDejaVu, 0x3A3, 0x3A3, 7}, {kDejaVu, 0x410, 0x410, 0x40},
                      {kDejaVu, 0x2190, 0x2190, 4}, {kDejaVu, 0x263A, 0x263A, 1}},
                     18 * 64, FT_LOAD_TARGET_NORMAL, {0x3A9, 0x394, ' ', 0x416, 0x44F, ' ', 0x2190, 0x2193, 0x263A, '!'}, true});
    // The icons land from 0x80, so the drawn 0x82 is the icon font's 0xF242. This keeps each code
    // within a byte, and all three libraries can draw the case.
    cases.push_back({"DejaVuWithIcons", Quote(kDejaVu) + " -r 0x20-0x7E " + Quote(kAwesome) + " -r '0xF240-0xF244=>0x80'",
                     "--size 20 --skip-missing",
                     {{kDejaVu, 0x20, 0x20, 0x5F}, {kAwesome, 0xF240, 0x80, 5}}, 20 * 64, FT_LOAD_TARGET_NORMAL,
                     {'B', 'a', 't', ' ', 0x80, 0x82, 0x84}});
    // Landing at 0xE000 puts the icons above 0xFF, where each takes three bytes in UTF-8, hence
    // the closing `true` that leaves the case to u8g2.
    cases.push_back({"DejaVuWithWoff2Icons", Quote(kDejaVu) + " -r 0x20-0x7E " + Quote(kMdiWoff2) + " -r '0xF079-0xF07A=>0xE000'",
                     "--size 24", {{kDejaVu, 0x20, 0x20, 0x5F}, {kMdiWoff2, 0xF079, 0xE000, 2}}, 24 * 64,
                     FT_LOAD_TARGET_NORMAL, {'o', 'k', ' ', 0xE000, 0xE001}, true});
    cases.push_back({"Pcf6x13", Quote(kPcf) + " -r 0x20-0x7E", "", {{kPcf, 0x20, 0x20, 0x5F}}, 0, FT_LOAD_TARGET_MONO,
                     Codes("PCF 6x13: gjy{}")});
    cases.push_back({"Pcf10x20", Quote(kPcfLarge) + " -r 0x20-0x7E", "--size 20", {{kPcfLarge, 0x20, 0x20, 0x5F}}, 0,
                     FT_LOAD_TARGET_MONO, Codes("10x20 @#%")});
    // The range stops at Z, 0x3B codes from 0x20, so the text may hold capitals, digits and
    // punctuation up to 0x5A but no small letters.
    cases.push_back({"Bdf", Quote(kBdf) + " -r 0x20-0x5A", "", {{kBdf, 0x20, 0x20, 0x3B}}, 0, FT_LOAD_TARGET_MONO,
                     Codes("HELLO, 0123 XYZ")});
    return cases;
}

// SetUp writes the BDF from this list and Reference reads its glyphs back from the same list, so
// the two sides cannot drift apart.
const std::vector<std::uint32_t> kBdfCodes = [] {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 0x20; c <= 0x5A; ++c) codes.push_back(c);
    return codes;
}();

// A display's pixels, 1 for ink.
struct Canvas {
    int w = kWidth, h = kHeight;
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(static_cast<std::size_t>(kWidth * kHeight), 0);
    void Set(int x, int y) {
        // Ink outside the display is dropped, as a glyph may reach left of the pen or past an
        // edge. At has no such check, so its callers stay within kWidth and kHeight.
        if (x >= 0 && x < w && y >= 0 && y < h) px[static_cast<std::size_t>(y * w + x)] = 1;
    }
    bool At(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)] != 0; }
};

// The rows that differ, drawn with # and ., within the columns that hold ink.
std::string Differences(const Canvas& got, const Canvas& want) {
    // One past the last column with ink in either canvas, so that a missing or an extra pixel at
    // the right is still compared. With no ink in either it stays 0 and every row is equal.
    int last = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (got.At(x, y) || want.At(x, y)) last = std::max(last, x + 1);
    std::string s;
    for (int y = 0; y < kHeight; ++y) {
        std::string a, b;
        for (int x = 0; x < last; ++x) a += got.At(x, y) ? '#' : '.', b += want.At(x, y) ? '#' : '.';
        if (a != b) s += "row " + std::to_string(y) + "\n  got  " + a + "\n  want " + b + "\n";
    }
    // Empty when the canvases agree, which is what the tests compare it with.
    return s;
}

// A glyph as FreeType draws it (or as the BDF was written).
struct RefGlyph {
    // `left` is the distance from the pen to the first column, and `top` is the height of the
    // first row above the baseline, counted upwards. `ink` holds w * h values row by row, without
    // padding.
    int w = 0, h = 0, left = 0, top = 0, advance = 0;
    std::vector<std::uint8_t> ink;
};

// The text drawn straight from FreeType, by its own calls.
class Reference {
public:
    Reference() { FT_Init_FreeType(&library_); }
    ~Reference() {
        // The faces go before the library: FT_Done_FreeType destroys the faces still open, and
        // closing one after that would touch freed memory.
        for (auto& [path, face] : faces_) FT_Done_Face(face);
        FT_Done_FreeType(library_);
    }
    // The class owns raw FreeType handles, and a copy would release them a second time.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // Finds the range the drawn code landed in, maps it back to the font's own code, then loads
    // and renders that glyph at the case's size. The ink is copied out because FreeType reuses the
    // face's single glyph slot at the next load.
    RefGlyph Glyph(const Case& c, const fs::path& dir, std::uint32_t code) {
        for (const Taken& t : c.taken) {
            if (code < t.landed || code >= t.landed + t.count) continue;
            const std::uint32_t fontCode = t.from + (code - t.landed);
            if (t.path == kBdf) return BdfGlyph(fontCode);
            FT_Face face = Face(t.path == kBdf ? (dir / kBdf).string() : t.path);
            // The size is set again for every glyph, since a cached face is shared by cases of
            // different sizes. At 72 dpi a point is a pixel, so pixels26_6 passes through
            // unchanged, and the width of 0 means the same as the height.
            if (FT_IS_SCALABLE(face)) {
                EXPECT_EQ(FT_Set_Char_Size(face, 0, c.pixels26_6, 72, 72), 0);
            } else {
                // A bitmap font has fixed sizes rather than a scale; its first one is taken.
                EXPECT_EQ(FT_Select_Size(face, 0), 0);
            }
            EXPECT_EQ(FT_Load_Char(face, fontCode, c.flags), 0) << Hex(fontCode);
            // Turns an outline into one bit a pixel. A glyph loaded as a bitmap already is left as
            // it is, so the copy below looks at the pixel mode instead of assuming it.
            EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
            const FT_Bitmap& b = face->glyph->bitmap;
            // The advance is in 26.6 units and rounds to the nearest pixel: 672 units, or 10.5 px,
            // give (672 + 32) >> 6 = 11, while 671 give 10.
            RefGlyph g{static_cast<int>(b.width), static_cast<int>(b.rows), face->glyph->bitmap_left, face->glyph->bitmap_top,
                       static_cast<int>((face->glyph->advance.x + 32) >> 6), {}};
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    // Rows are `pitch` bytes apart, which can be more than the width needs.
                    const unsigned char* row = b.buffer + y * b.pitch;
                    // One-bit rows keep the leftmost pixel in the highest bit: x = 10 is bit 5 of
                    // byte 1. Other modes are read as a byte a pixel, with ink from 128 up.
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                        g.ink.push_back((row[x / 8] >> (7 - x % 8)) & 1);
                    else
                        g.ink.push_back(row[x] >= 128 ? 1 : 0);
                }
            return g;
        }
        // Reached when no range of the case covers the code. The test is marked failed and goes on
        // with an empty glyph that does not move the pen.
        ADD_FAILURE() << "no font for " << Hex(code);
        return {};
    }

    // The ascender FreeType gives the case's first font, whole pixels rounded up.
    int Ascent(const Case& c, const fs::path& dir) {
        if (c.taken[0].path == kBdf) return dwtest::SampleBdf(kBdfCodes).ascent;
        FT_Face face = Face(c.taken[0].path == kBdf ? (dir / kBdf).string() : c.taken[0].path);
        // The metrics read below belong to the face's current size, which an earlier case may have
        // left at another value.
        if (FT_IS_SCALABLE(face)) FT_Set_Char_Size(face, 0, c.pixels26_6, 72, 72);
        else FT_Select_Size(face, 0);
        // Adding 63 before the shift rounds up: 928 units, or 14.5 px, give 15, and 896, exactly
        // 14 px, stay 14.
        return static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    }

private:
    FT_Face Face(const std::string& path) {
        // Each path is opened once and kept until the destructor closes it, so callers must not
        // close the face they get.
        if (const auto at = faces_.find(path); at != faces_.end()) return at->second;
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(library_, path.c_str(), 0, &face), 0) << path;
        // Codes are looked up as Unicode; a font without such a charmap falls back to its first
        // one.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
        faces_[path] = face;
        return face;
    }

    static RefGlyph BdfGlyph(std::uint32_t code) {
        for (const dwtest::BdfGlyph& b : dwtest::SampleBdf(kBdfCodes).glyphs) {
            if (b.code != code) continue;
            RefGlyph g;
            g.h = static_cast<int>(b.rows.size());
            // A glyph without rows has no first row to measure, so its width is 0.
            g.w = g.h == 0 ? 0 : static_cast<int>(b.rows[0].size());
            // `bottom` places the lowest row relative to the baseline, so a glyph of 9 rows with
            // bottom -2 has its top at 7.
            g.left = b.left, g.top = b.bottom + g.h, g.advance = b.advance;
            for (const std::string& row : b.rows)
                for (char ch : row) g.ink.push_back(ch == '#' ? 1 : 0);
            return g;
        }
        return {};
    }

    FT_Library library_ = nullptr;
    std::map<std::string, FT_Face> faces_;
};

// The text at the pen from (kX, kBaseline), moving on by each glyph's advance.
Canvas Expected(Reference& ref, const Case& c, const fs::path& dir) {
    Canvas canvas;
    int pen = kX;
    for (const std::uint32_t code : c.text) {
        const RefGlyph g = ref.Glyph(c, dir, code);
        // Canvas rows grow downwards while `top` counts upwards, so a glyph with top 12 has its
        // first row at 96 - 12 = 84.
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x)
                if (g.ink[static_cast<std::size_t>(y * g.w + x)] != 0) canvas.Set(pen + g.left + x, kBaseline - g.top + y);
        // Blank glyphs such as the space set no pixels but still move the pen.
        pen += g.advance;
    }
    return canvas;
}

// As C string text: every byte other than a letter or digit in octal.
std::string CString(const std::vector<std::uint32_t>& codes, bool utf8) {
    std::string bytes;
    for (const std::uint32_t c : codes) {
        // Without `utf8` each code becomes one byte, so it must be at most 0xFF; the callers leave
        // out the utf8Only cases.
        if (!utf8 || c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes, five bits and then six: 0x416 becomes 0xD0 0x96.
            bytes += static_cast<char>(0xC0 | c >> 6), bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes, four bits and then six and six: 0xE000 becomes 0xEE 0x80 0x80. This
            // form reaches 0xFFFF, and higher codes have no branch here.
            bytes += static_cast<char>(0xE0 | c >> 12), bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    std::string s = "\"";
    for (const char ch : bytes) {
        // std::isalnum needs a value in the range of unsigned char, and %o would print a negative
        // char sign-extended.
        const auto b = static_cast<unsigned char>(ch);
        if (std::isalnum(b)) {
            s += ch;
        } else {
            char o[8];
            // Always three digits, the most a C octal escape takes, so a digit that follows cannot
            // be read as part of it: a space and then 1 give \0401.
            std::snprintf(o, sizeof o, "\\%03o", b);
            s += o;
        }
    }
    return s + "\"";
}

// Reads a harness line back into pixels; both layouts have 1024 * 128 / 8 = 16384 bytes. With
// `pages` a byte is eight pixels downwards, lowest bit on top; otherwise it is eight across,
// highest bit at the left. Pixel (10, 20) is bit 4 of byte 2 * 1024 + 10 = 2058 in pages and bit 5
// of byte 2561 in rows. A line that is too short ends in an exception from substr or stoul.
Canvas FromHex(const std::string& hex, bool pages) {
    Canvas c;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t byte = pages ? static_cast<std::size_t>(y / 8 * kWidth + x) : static_cast<std::size_t>((y * kWidth + x) / 8);
            const unsigned v = static_cast<unsigned>(std::stoul(hex.substr(byte * 2, 2), nullptr, 16));
            if (pages ? (v >> (y % 8) & 1) : (v >> (7 - x % 8) & 1)) c.Set(x, y);
        }
    return c;
}

class FontDrawing : public dwtest::FolderTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at the first font not found, and the test body does not
        // run.
        for (const std::string& f : {kDejaVu, kDejaVuMono, kLiberation, kAwesome, kMdiWoff2, kPcf, kPcfLarge})
            if (!fs::exists(f)) GTEST_SKIP() << f << " is missing: install fonts-dejavu-core, fonts-liberation2, "
                                                     "fonts-font-awesome, fonts-materialdesignicons-webfont, xfonts-base";
        FolderTest::SetUp();
        // Written into the folder where Shell runs its commands, so that the bare file name in the
        // Bdf case is found.
        dwtest::WriteFile(dir_ / kBdf, dwtest::WriteBdf(dwtest::SampleBdf(kBdfCodes)));
    }

    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }

    // Converts every case with `format` into fontN.h, named fontN.
    void ConvertAll(const std::string& format, const std::vector<Case>& cases, bool (*takes)(const Case&)) const {
        // Fonts are numbered by their place in `cases`, so a case passed over leaves a gap. The
        // tests build their includes and calls from the same index and condition.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (!takes(cases[i])) continue;
            const std::string name = "font" + std::to_string(i);
            const Result r = Shell(Quote(kCommand) + " font -f " + format + " -n " + name + " " + cases[i].options + " " +
                                   cases[i].fonts + " -o " + name + ".h");
            // This assertion returns from ConvertAll alone, which is why the tests call it inside
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(r.status, 0) << cases[i].label << "\n" << r.err;
        }
    }

    // Runs a built harness; its lines, one a case drawn.
    std::vector<std::string> Lines(const std::string& build) const {
        const Result b = Shell(build);
        EXPECT_EQ(b.status, 0) << b.err.substr(0, 4000);
        // A failed build gives no lines, so a stale or absent harness is not run and the callers'
        // checks on the number of lines stop the test.
        if (b.status != 0) return {};
        const Result run = Shell("./harness");
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

bool Any(const Case&) { return true; }
// The conversion, the includes, the show calls and the comparison must all use this one condition;
// otherwise the harness would name a header that was not written, or its lines would be matched
// with the wrong cases.
bool Bytes(const Case& c) { return !c.utf8Only; }

TEST_F(FontDrawing, U8g2DrawUtf8DrawsFreeTypesGlyphsAtTheirAdvances) {
    if (kU8g2Library.empty() || !fs::exists(kU8g2Library)) GTEST_SKIP() << "u8g2 is not built: set DOTWRIGHT_THIRDPARTY";
    const std::vector<Case> cases = Cases();
    ASSERT_NO_FATAL_FAILURE(ConvertAll("u8g2", cases, Any));
    std::string main = "#include <stdio.h>\n#include <u8g2.h>\n";
    for (std::size_t i = 0; i < cases.size(); ++i) main += "#include \"font" + std::to_string(i) + ".h\"\n";
    // The numbers in this C text repeat the constants above and must change with them: 128 x 16
    // tiles of 8 pixels are kWidth x kHeight, and the text starts at (kX, kBaseline). The buffer
    // holds all 16 tile rows, so one drawing pass fills the display and the bytes are printed
    // straight from memory. The vertical_top_lsb drawing routine lays them out in pages, hence
    // FromHex with `true`.
    main += R"(
static const u8x8_display_info_t info = {.tile_width = 128, .tile_height = 16, .pixel_width = 1024, .pixel_height = 128};
static uint8_t display(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    (void)arg_int, (void)arg_ptr;
    if (msg == U8X8_MSG_DISPLAY_SETUP_MEMORY) u8x8_d_helper_display_setup_memory(u8x8, &info);
    return 1;
}
static uint8_t buffer[8 * 128 * 16];
static u8g2_t u8g2;
static void show(const uint8_t *font, const char *text) {
    unsigned i;
    u8g2_ClearBuffer(&u8g2);
    u8g2_SetFont(&u8g2, font);
    u8g2_SetFontPosBaseline(&u8g2);
    u8g2_DrawUTF8(&u8g2, 4, 96, text);
    for (i = 0; i < sizeof buffer; ++i) printf("%02X", buffer[i]);
    putchar('\n');
}
int main(void) {
    u8g2_SetupDisplay(&u8g2, display, u8x8_cad_empty, u8x8_byte_empty, u8x8_dummy_cb);
    u8g2_SetupBuffer(&u8g2, buffer, 16, u8g2_ll_hvline_vertical_top_lsb, U8G2_R0);
)";
    for (std::size_t i = 0; i < cases.size(); ++i)
        main += "    show(font" + std::to_string(i) + ", " + CString(cases[i].text, true) + ");\n";
    main += "    return 0;\n}\n";
    dwtest::WriteFile(dir_ / "main.c", main);
    const auto lines = Lines(Quote(kCc) + " -std=c99 -Wall -Wextra -Werror -isystem " + Quote(kU8g2Sources) +
                             " -o harness main.c " + Quote(kU8g2Library));
    // Fatal, because the loop below indexes `lines` by case.
    ASSERT_EQ(lines.size(), cases.size());
    Reference ref;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Differences(FromHex(lines[i], true), Expected(ref, cases[i], dir_)), "") << cases[i].label;
}

TEST_F(FontDrawing, AdafruitGfxPrintDrawsFreeTypesGlyphsAtTheirAdvances) {
    if (kGfxLibrary.empty()) GTEST_SKIP() << "Adafruit GFX was not built: set DOTWRIGHT_THIRDPARTY";
    const std::vector<Case> cases = Cases();
    ASSERT_NO_FATAL_FAILURE(ConvertAll("arduino", cases, Bytes));
    std::string main = "#include <Adafruit_GFX.h>\n#include <stdio.h>\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (Bytes(cases[i])) main += "#include \"font" + std::to_string(i) + ".h\"\n";
    // With a custom font GFX takes the cursor's y as the baseline, so (4, 96) is the same start as
    // in Expected. Wrapping is off to keep the text on one line. Pixels are read one by one and
    // packed with the leftmost in the highest bit, the layout FromHex reads with `false`.
    main += R"(
static void show(const GFXfont *font, const char *text) {
    GFXcanvas1 canvas(1024, 128);
    canvas.fillScreen(0);
    canvas.setFont(font);
    canvas.setTextWrap(false);
    canvas.setTextColor(1);
    canvas.setCursor(4, 96);
    canvas.print(text);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 1024; x += 8) {
            unsigned byte = 0;
            for (int b = 0; b < 8; ++b) byte |= (canvas.getPixel(x + b, y) ? 0x80u : 0u) >> b;
            printf("%02X", byte);
        }
    putchar('\n');
}
int main() {
)";
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (Bytes(cases[i])) main += "    show(&font" + std::to_string(i) + ", " + CString(cases[i].text, false) + ");\n";
    main += "    return 0;\n}\n";
    dwtest::WriteFile(dir_ / "main.cpp", main);
    const auto lines = Lines(kGfxCompile + " -o harness main.cpp " + Quote(kGfxLibrary));
    Reference ref;
    // Counts the lines apart from the cases, because the utf8Only cases print none.
    std::size_t line = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!Bytes(cases[i])) continue;
        ASSERT_LT(line, lines.size());
        EXPECT_EQ(Differences(FromHex(lines[line++], false), Expected(ref, cases[i], dir_)), "") << cases[i].label;
    }
    // A line left over would mean that the harness drew more than was compared.
    EXPECT_EQ(line, lines.size());
}

TEST_F(FontDrawing, U8x8DrawStringPutsEachGlyphInItsCell) {
    if (kU8g2Library.empty() || !fs::exists(kU8g2Library)) GTEST_SKIP() << "u8g2 is not built: set DOTWRIGHT_THIRDPARTY";
    const std::vector<Case> cases = Cases();
    ASSERT_NO_FATAL_FAILURE(ConvertAll("u8x8", cases, Bytes));
    std::string main = "#include <stdio.h>\n#include <string.h>\n#include <u8x8.h>\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (Bytes(cases[i])) main += "#include \"font" + std::to_string(i) + ".h\"\n";
    // u8x8 has no frame buffer of its own, so the display callback stores each tile it is sent in
    // `frame`. A tile is eight columns with the lowest bit on top; show turns the tiles into rows
    // with the leftmost pixel in the highest bit. Two numbers from the font's header, the cell's
    // width and height in tiles, go before the pixels on each line.
    main += R"(
#define COLUMNS 128
#define ROWS 16
static uint8_t frame[ROWS][COLUMNS][8];
static const u8x8_display_info_t info = {.tile_width = COLUMNS, .tile_height = ROWS, .pixel_width = COLUMNS * 8, .pixel_height = ROWS * 8};
static uint8_t display(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    if (msg == U8X8_MSG_DISPLAY_SETUP_MEMORY) {
        u8x8_d_helper_display_setup_memory(u8x8, &info);
    } else if (msg == U8X8_MSG_DISPLAY_DRAW_TILE) {
        const u8x8_tile_t *t = (const u8x8_tile_t *)arg_ptr;
        unsigned repeat, i;
        for (repeat = 0; repeat < arg_int; ++repeat)
            for (i = 0; i < t->cnt; ++i) {
                unsigned column = t->x_pos + repeat * t->cnt + i;
                if (column < COLUMNS && t->y_pos < ROWS) memcpy(frame[t->y_pos][column], t->tile_ptr + 8 * i, 8);
            }
    }
    return 1;
}
static u8x8_t u8x8;
static void show(const uint8_t *font, const char *text) {
    unsigned x, y;
    memset(frame, 0, sizeof frame);
    u8x8_SetFont(&u8x8, font);
    u8x8_DrawString(&u8x8, 0, 0, text);
    printf("%u %u ", (unsigned)font[2], (unsigned)font[3]);
    for (y = 0; y < ROWS * 8; ++y)
        for (x = 0; x < COLUMNS * 8; x += 8) {
            unsigned byte = 0, b;
            for (b = 0; b < 8; ++b) byte |= ((frame[y / 8][(x + b) / 8][(x + b) % 8] >> (y % 8)) & 1u) << (7 - b);
            printf("%02X", byte);
        }
    putchar('\n');
}
int main(void) {
    u8x8_Setup(&u8x8, display, u8x8_cad_empty, u8x8_byte_empty, u8x8_dummy_cb);
)";
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (Bytes(cases[i])) main += "    show(font" + std::to_string(i) + ", " + CString(cases[i].text, false) + ");\n";
    main += "    return 0;\n}\n";
    dwtest::WriteFile(dir_ / "main.c", main);
    const auto lines = Lines(Quote(kCc) + " -std=c99 -Wall -Wextra -Werror -isystem " + Quote(kU8g2Sources) +
                             " -o harness main.c " + Quote(kU8g2Library));
    Reference ref;
    std::size_t line = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (!Bytes(c)) continue;
        ASSERT_LT(line, lines.size());
        std::istringstream in(lines[line++]);
        int across = 0, down = 0;
        std::string hex;
        in >> across >> down >> hex;
        // A cell holds the widest advance or ink; its baseline is as far down as the
        // font's ascent or the highest glyph's top, whichever is more.
        int above = ref.Ascent(c, dir_), right = 0;
        // Goes through every glyph of the font, not just those in the text, because one cell size
        // and one baseline serve them all.
        for (const Taken& t : c.taken)
            for (std::uint32_t k = 0; k < t.count; ++k) {
                const RefGlyph g = ref.Glyph(c, dir_, t.landed + k);
                // A glyph without ink must not push the baseline down, though its advance still
                // counts towards the width below.
                if (g.w * g.h != 0 && std::find(g.ink.begin(), g.ink.end(), 1) != g.ink.end()) above = std::max(above, g.top);
                right = std::max({right, g.advance, g.left + g.w});
            }
        // Rounded up to whole tiles of 8 pixels: a widest extent of 10 needs (10 + 7) / 8 = 2
        // tiles, and 16 still needs 2.
        EXPECT_EQ(across, (right + 7) / 8) << c.label;
        Canvas want;
        for (std::size_t k = 0; k < c.text.size(); ++k) {
            const RefGlyph g = ref.Glyph(c, dir_, c.text[k]);
            // Characters step by whole cells whatever their own advance, and the text starts at
            // the display's left edge instead of kX.
            const int x0 = static_cast<int>(k) * across * 8;
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    // Position within the cell: with the baseline 15 rows down, a glyph with top
                    // 12 starts at row 3.
                    const int cx = g.left + x, cy = above - g.top + y;
                    // Ink that falls outside the cell is not expected, for instance the columns of
                    // a glyph whose `left` is negative.
                    if (g.ink[static_cast<std::size_t>(y * g.w + x)] && cx >= 0 && cx < across * 8 && cy >= 0 && cy < down * 8)
                        want.Set(x0 + cx, cy);
                }
        }
        EXPECT_EQ(Differences(FromHex(hex, false), want), "") << c.label;
    }
}

}  // namespace
