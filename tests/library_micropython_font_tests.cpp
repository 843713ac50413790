// The font modules of `dotwright font -f micropython`, drawn by the Writer class that
// MicroPython's display drivers use (writer.py, from DOTWRIGHT_THIRDPARTY's
// micropython-font-to-py) on a framebuf.FrameBuffer, in MicroPython's WebAssembly port
// under Node.js: every pixel equal to the same text drawn here by FreeType at the same
// size and hinting (a bitmap font: its own bitmaps), each glyph in its cell as the
// Writer places it: the cell from the leftmost of the pen and the ink to the rightmost
// of the advance and the ink, the baseline the font's ascent (or its highest ink) down.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;

// Writes a font module with the command, has a node script draw text with it, and compares the
// printed rows of '0' and '1' with rows laid out here. A Case feeds both sides, so the command's
// arguments and the FreeType reference come from the same fonts, codes, size and hinting. Glyphs
// turns the case into cropped one-bit glyphs by code, and the test adds up their cells to find
// where each one lands. font.py and text.txt have to be written before the script runs.
const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const fs::path kNodeModules = dwtest::Env("DOTWRIGHT_NODE_MODULES", DOTWRIGHT_DEFAULT_NODE_MODULES);
const fs::path kPort = kNodeModules / "@micropython" / "micropython-webassembly-pyscript" / "micropython.mjs";
const fs::path kWriter = fs::path(DWTEST_THIRDPARTY) / "micropython-font-to-py" / "writer" / "writer.py";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const std::string kItalic = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
const std::string kAwesome = "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf";
const std::string kPcf = "/usr/share/fonts/X11/misc/6x13.pcf.gz";

struct Piece {
    std::string font;
    // Both ends are included and the codes keep their order: {0xF240, 0xF244, 0xE000} lands 0xF242
    // on 0xE000 + 2 = 0xE002.
    std::uint32_t first, last, to;  // codes of the font and where they land
};

struct Case {
    std::vector<Piece> pieces;
    int size;  // 0: a bitmap font's own
    std::string hinting;
    std::vector<std::uint32_t> text;
};

// The target picks the hinting; Glyphs renders outlines in one bit whichever is chosen. "none"
// takes a second flag to switch the hinter off, and a name not listed counts as normal.
FT_Int32 Flags(const std::string& hinting) {
    if (hinting == "none") return FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO;
    if (hinting == "light") return FT_LOAD_TARGET_LIGHT;
    if (hinting == "mono") return FT_LOAD_TARGET_MONO;
    return FT_LOAD_TARGET_NORMAL;
}

// left runs from the pen to the first ink column and is negative for ink before the pen; top
// counts rows up from the baseline to the highest ink. ink holds width * height bits row by row
// without padding. A glyph with no ink, such as a space, keeps zeros here except for its advance.
struct Mono {
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<bool> ink;
};

// Takes codes up to 0xFFFF, at most three bytes each: 0xE9 becomes C3 A9 and 0xE000 becomes EE 80
// 80.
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

// Every glyph of the pieces by the code it lands on, drawn by FreeType in one bit,
// cropped to its ink; `ascent` and `descent` the first font's, rounded up.
std::map<std::uint32_t, Mono> Glyphs(const Case& c, int& ascent, int& descent) {
    std::map<std::uint32_t, Mono> glyphs;
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    for (std::size_t p = 0; p < c.pieces.size(); ++p) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(library, c.pieces[p].font.c_str(), 0, &face), 0) << c.pieces[p].font;
        // Sizes are in 64ths of a point, and at 72 dpi a point is a pixel: 14 gives 896. A font
        // without outlines can't be scaled, so its first strike is taken instead.
        if (FT_IS_SCALABLE(face)) FT_Set_Char_Size(face, 0, c.size * 64, 72, 72);
        else FT_Select_Size(face, 0);
        if (p == 0) {
            // Adding 63 before the shift rounds 64ths up: 833 gives 14, while an exact 832 stays
            // 13.
            ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
            descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        }
        for (std::uint32_t code = c.pieces[p].first; code <= c.pieces[p].last; ++code) {
            EXPECT_EQ(FT_Load_Char(face, code, Flags(c.hinting)), 0);
            if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
            const FT_Bitmap& b = face->glyph->bitmap;
            Mono m;
            m.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
            int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
            const auto at = [&](int x, int y) { return (b.buffer[y * b.pitch + (x >> 3)] >> (7 - (x & 7)) & 1) != 0; };
            for (int y = 0; y < static_cast<int>(b.rows); ++y)
                for (int x = 0; x < static_cast<int>(b.width); ++x)
                    if (at(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            if (x1 >= 0) {
                m.left = face->glyph->bitmap_left + x0;
                m.top = face->glyph->bitmap_top - y0;
                m.width = x1 - x0 + 1;
                m.height = y1 - y0 + 1;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) m.ink.push_back(at(x, y));
            }
            // emplace keeps the glyph already there if two pieces land on one code, so the earlier
            // piece wins.
            glyphs.emplace(c.pieces[p].to + (code - c.pieces[p].first), std::move(m));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

class WriterFonts : public dwtest::FolderTest {
protected:
    std::string Missing() const {
        if (dwtest::RunShell(dir_, "command -v node").status != 0) return "node is not on PATH";
        if (!fs::exists(kPort)) return "MicroPython's WebAssembly port is not in " + kNodeModules.string() + ": see the README's set-up";
        if (!fs::exists(kWriter)) return kWriter.string() + " is missing: set DOTWRIGHT_THIRDPARTY to a folder holding micropython-font-to-py";
        return "";
    }
};

TEST_F(WriterFonts, WriterDrawsFreeTypesGlyphsInTheirCells) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    for (const std::string& f : {kDejaVu, kMono, kSerif, kItalic, kAwesome, kPcf})
        if (!fs::exists(f)) GTEST_SKIP() << f << " is missing: install the fonts of the README's set-up";
    const auto ascii = [](const std::string& s) { return std::vector<std::uint32_t>(s.begin(), s.end()); };
    std::vector<std::uint32_t> icons = ascii("ok ");
    // These draw on all three pieces of the DejaVu and FontAwesome case, so a glyph taken from the
    // wrong font or put on the wrong code shows.
    icons.insert(icons.end(), {0xE000, 0xE002, ' ', 0xE9, '!'});
    const Case cases[] = {
        {{{kDejaVu, 0x20, 0x7E, 0x20}}, 14, "normal", ascii("Hello, jig {42}!")},
        {{{kMono, 0x20, 0x7E, 0x20}}, 12, "light", ascii("mono: il1 WM_")},
        {{{kSerif, 0x20, 0x7E, 0x20}}, 17, "mono", ascii("Serif Type, fj")},
        {{{kItalic, 0x20, 0x7E, 0x20}}, 18, "normal", ascii("fjord jiff f")},  // ink left of the pen and past the advance
        {{{kDejaVu, 0x20, 0x7E, 0x20}, {kDejaVu, 0xE9, 0xE9, 0xE9}, {kAwesome, 0xF240, 0xF244, 0xE000}}, 20, "normal", icons},
        {{{kPcf, 0x20, 0x7E, 0x20}}, 0, "normal", ascii("6x13 @#% qj")},
    };
    for (const Case& c : cases) {
        std::string args = c.size == 0 ? "" : " --size " + std::to_string(c.size) + " --hinting " + c.hinting;
        // The codes go out in decimal, as in 62016-62020=>57344, and the quotes keep the shell
        // from taking > as a redirection.
        for (const Piece& p : c.pieces)
            args += " " + Quote(p.font) + " -r " + Quote(std::to_string(p.first) + "-" + std::to_string(p.last) + "=>" + std::to_string(p.to));
        SCOPED_TRACE(args);
        const Result made = dwtest::RunShell(dir_, Quote(kCommand) + " font -f micropython" + args + " -o font.py");
        ASSERT_EQ(made.status, 0) << made.err;
        int ascent = 0, descent = 0;
        const auto glyphs = Glyphs(c, ascent, descent);
        // Every cell shares one height, so ink above the ascent or below the descent of any glyph
        // in the module, drawn or not, stretches it for the whole text.
        int top = ascent, bottom = descent;
        for (const auto& [code, g] : glyphs)
            if (g.width > 0) top = std::max(top, g.top), bottom = std::max(bottom, g.height - g.top);
        // The Writer's pen: each cell after the one before.
        std::vector<std::pair<int, const Mono*>> placed;
        int x = 0;
        for (const std::uint32_t code : c.text) {
            const Mono& g = glyphs.at(code);
            // With left -2, width 8 and advance 5 the cell runs from -2 to 6: 8 columns, with the
            // pen 2 columns in. x0 + 1 keeps a cell at least one column wide when there is neither
            // ink nor advance.
            const int x0 = std::min(0, g.left), x1 = std::max({g.advance, g.left + g.width, x0 + 1});
            placed.push_back({x - x0, &g});
            x += x1 - x0;
        }
        // The spare 8 columns and 4 rows must stay blank, so drawing past the text also fails the
        // comparison.
        const int w = x + 8, h = top + bottom + 4;
        std::vector<std::string> want(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '0'));
        // pen + left can't fall before the row, as x0 is never greater than left, and top is at
        // least the top of every inked glyph.
        for (const auto& [pen, g] : placed)
            for (int y = 0; y < g->height; ++y)
                for (int gx = 0; gx < g->width; ++gx)
                    if (g->ink[static_cast<std::size_t>(y * g->width + gx)])
                        want[static_cast<std::size_t>(top - g->top + y)][static_cast<std::size_t>(pen + g->left + gx)] = '1';
        dwtest::WriteFile(dir_ / "text.txt", Utf8(c.text));
        const Result drawn = dwtest::RunShell(dir_, "node " + Quote(DWTEST_WRITER_DRAW) + " " + Quote(kNodeModules.string()) + " " +
                                                        Quote(kWriter.string()) + " font.py text.txt " + std::to_string(w) + " " +
                                                        std::to_string(h));
        ASSERT_EQ(drawn.status, 0) << drawn.err << drawn.out;
        std::istringstream lines(drawn.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, std::to_string(top + bottom) + " " + std::to_string(top)) << "height() and baseline()";
        for (int y = 0; y < h && std::getline(lines, line); ++y) EXPECT_EQ(line, want[static_cast<std::size_t>(y)]) << "row " << y;
    }
}

}  // namespace
