// `dotwright font -f rust`: embedded-graphics' MonoFont, compiled with rustc. Cargo's
// registry cannot be reached here and Debian has no package of the crate, so the
// program is built against stand-ins of the crate's types, written as embedded-graphics
// 0.8 declares them in its documentation (Size, BinaryColor, ImageRaw::new,
// DecorationDimensions::new, MonoFont's fields, GlyphMapping and StrGlyphMapping with
// its "\0 first last" ranges), and draws a text as MonoTextStyle does: each character's
// glyph index found by the mapping, its cell taken from the image's grid, the cell put
// at the pen with the baseline `baseline` rows down, the pen moved by the character's
// width. Every pixel must equal the text drawn here by FreeType (a bitmap font: its own
// bitmaps) at the same size and hinting.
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

// Has the font command write font.rs, compiles it with rustc inside a small Rust program, and
// compares the pixels that program prints with cells filled from FreeType's glyphs. kStandIns is
// the whole program: it includes font.rs when built and reads text.txt when run, so each must be
// written before its step. Glyphs supplies the cropped glyphs with the font's ascent and descent,
// from which the test works out the single cell size and baseline that all characters share. A
// second test gives the command a proportional font and expects an error and no module.
const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const std::string kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kPcf = "/usr/share/fonts/X11/misc/6x13.pcf.gz";

// The crate's types the text names, and what the test draws with.
const char* const kStandIns = R"(#![allow(dead_code)]
mod embedded_graphics {
    pub mod geometry {
        #[derive(Clone, Copy, Debug, PartialEq)]
        pub struct Size {
            pub width: u32,
            pub height: u32,
        }
        impl Size {
            pub const fn new(width: u32, height: u32) -> Self {
                Size { width, height }
            }
        }
    }
    pub mod pixelcolor {
        #[derive(Clone, Copy, Debug, PartialEq)]
        pub enum BinaryColor {
            Off,
            On,
        }
    }
    pub mod image {
        use super::geometry::Size;
        use core::marker::PhantomData;
        pub struct ImageRaw<'a, C> {
            data: &'a [u8],
            size: Size,
            pixel_type: PhantomData<C>,
        }
        impl<'a, C> ImageRaw<'a, C> {
            // Rows of whole bytes, the first pixel in the most significant bit.
            pub const fn new(data: &'a [u8], width: u32) -> Self {
                let stride = (width as usize + 7) / 8;
                let height = if stride == 0 { 0 } else { data.len() / stride };
                ImageRaw { data, size: Size::new(width, height as u32), pixel_type: PhantomData }
            }
            pub fn size(&self) -> Size {
                self.size
            }
            pub fn on(&self, x: u32, y: u32) -> bool {
                let stride = (self.size.width as usize + 7) / 8;
                self.data[y as usize * stride + x as usize / 8] >> (7 - x % 8) & 1 != 0
            }
        }
    }
    pub mod mono_font {
        use super::geometry::Size;
        use super::image::ImageRaw;
        use super::pixelcolor::BinaryColor;
        pub mod mapping {
            pub trait GlyphMapping: Sync {
                fn index(&self, c: char) -> usize;
            }
            pub struct StrGlyphMapping<'a> {
                data: &'a str,
                replacement_index: usize,
            }
            impl<'a> StrGlyphMapping<'a> {
                pub const fn new(data: &'a str, replacement_index: usize) -> Self {
                    StrGlyphMapping { data, replacement_index }
                }
            }
            impl GlyphMapping for StrGlyphMapping<'_> {
                fn index(&self, c: char) -> usize {
                    let mut chars = self.data.chars();
                    let mut index = 0;
                    while let Some(first) = chars.next() {
                        if first == '\0' {
                            let (start, end) = (chars.next().unwrap(), chars.next().unwrap());
                            if (start..=end).contains(&c) {
                                return index + (c as usize - start as usize);
                            }
                            index += end as usize - start as usize + 1;
                        } else {
                            if first == c {
                                return index;
                            }
                            index += 1;
                        }
                    }
                    self.replacement_index
                }
            }
        }
        #[derive(Clone, Copy, Debug, PartialEq)]
        pub struct DecorationDimensions {
            pub offset: u32,
            pub height: u32,
        }
        impl DecorationDimensions {
            pub const fn new(offset: u32, height: u32) -> Self {
                DecorationDimensions { offset, height }
            }
        }
        pub struct MonoFont<'a> {
            pub image: ImageRaw<'a, BinaryColor>,
            pub character_size: Size,
            pub character_spacing: u32,
            pub baseline: u32,
            pub strikethrough: DecorationDimensions,
            pub underline: DecorationDimensions,
            pub glyph_mapping: &'a dyn mapping::GlyphMapping,
        }
    }
}

include!("font.rs");

// The text drawn as MonoTextStyle draws it, with its top-left corner at (0, 0).
fn main() {
    let font = &FONT;
    let text = std::fs::read_to_string("text.txt").unwrap();
    let cell = font.character_size;
    let per_row = font.image.size().width / cell.width;
    let count = text.chars().count() as u32;
    let width = count * (cell.width + font.character_spacing);
    println!("{} {} {}", cell.width, cell.height, font.baseline);
    for y in 0..cell.height {
        let mut row = String::new();
        for x in 0..width {
            let (n, dx) = (x / (cell.width + font.character_spacing), x % (cell.width + font.character_spacing));
            let c = text.chars().nth(n as usize).unwrap();
            let glyph = font.glyph_mapping.index(c) as u32;
            let (gx, gy) = (glyph % per_row * cell.width, glyph / per_row * cell.height);
            row.push(if dx < cell.width && font.image.on(gx + dx, gy + y) { '1' } else { '0' });
        }
        println!("{}", row);
    }
}
)";

// A space keeps zero width and height and no ink bits but still has its advance, which counts
// towards the cell width. Otherwise ink has width * height bits, row by row, and left and top
// place them against the pen and the baseline, top counting upwards.
struct Mono {
    int left = 0, top = 0, width = 0, height = 0, advance = 0;
    std::vector<bool> ink;
};

// Chooses the hinting alone; Glyphs still renders outlines in one bit, so "light" and "normal" can
// differ in shape though neither is drawn in grey. The bitmap font's case says normal too, with no
// --hinting given to the command.
FT_Int32 Flags(const std::string& hinting) {
    if (hinting == "light") return FT_LOAD_TARGET_LIGHT;
    if (hinting == "mono") return FT_LOAD_TARGET_MONO;
    return FT_LOAD_TARGET_NORMAL;
}

// The codes' glyphs drawn by FreeType in one bit, cropped to their ink, and the
// font's ascent and descent rounded up.
std::map<std::uint32_t, Mono> Glyphs(const std::string& path, int size, const std::string& hinting, std::uint32_t first,
                                     std::uint32_t last, int& ascent, int& descent) {
    std::map<std::uint32_t, Mono> glyphs;
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0) << path;
    // The size is in 64ths of a point, and 72 dpi makes a point a pixel: 12 gives 768. A zero
    // width means the same as the height. For a bitmap font the size is unused and its first
    // strike is chosen.
    if (FT_IS_SCALABLE(face)) FT_Set_Char_Size(face, 0, size * 64, 72, 72);
    else FT_Select_Size(face, 0);
    // Rounded up, so a part of a pixel still gets a whole row: 705 (11 and 1/64) gives 768 >> 6 =
    // 12, and 704 gives 11.
    ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    for (std::uint32_t code = first; code <= last; ++code) {
        // Index 0 stands for a glyph the font lacks. Leaving such codes out keeps the
        // replacement's shape and advance from enlarging the cell.
        if (FT_Get_Char_Index(face, code) == 0) continue;
        EXPECT_EQ(FT_Load_Char(face, code, Flags(hinting)), 0);
        if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
        const FT_Bitmap& b = face->glyph->bitmap;
        // Bit 7 is the leftmost pixel: x = 10 reads byte 1, shifted right by 7 - 2 = 5. Rows are
        // pitch bytes apart, which can be more than the width needs.
        const auto at = [&](int x, int y) { return (b.buffer[y * b.pitch + (x >> 3)] >> (7 - (x & 7)) & 1) != 0; };
        Mono m;
        // Adds half a pixel before the shift, so the advance is rounded to the nearest: 462 gives
        // 7 and 480 gives 8.
        m.advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        // Starting the bounds inside out lets the first inked pixel set all four, and leaves x1 at
        // -1 when there is none, which is how a glyph without ink is told apart afterwards.
        int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
        for (int y = 0; y < static_cast<int>(b.rows); ++y)
            for (int x = 0; x < static_cast<int>(b.width); ++x)
                if (at(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (x1 >= 0) {
            // Cropping moves the corner: skipped columns add to left, while skipped rows lower
            // top, since it counts up from the baseline. A bitmap_top of 11 with y0 = 2 gives 9.
            m.left = face->glyph->bitmap_left + x0, m.top = face->glyph->bitmap_top - y0;
            m.width = x1 - x0 + 1, m.height = y1 - y0 + 1;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) m.ink.push_back(at(x, y));
        }
        glyphs.emplace(code, std::move(m));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return glyphs;
}

class RustFonts : public dwtest::FolderTest {};

TEST_F(RustFonts, MonoFontDrawsFreeTypesGlyphsInItsCells) {
    if (dwtest::RunShell(dir_, "command -v rustc").status != 0) GTEST_SKIP() << "rustc is not on PATH";
    for (const std::string& f : {kMono, kLiberationMono, kDejaVu, kPcf})
        if (!fs::exists(f)) GTEST_SKIP() << f << " is missing: install the fonts of the README's set-up";
    const struct {
        std::string font;
        int size;
        // options goes into the command unquoted, so it may be empty or hold flags. text has to
        // stay within 0x20 to 0x7E: its bytes are counted as characters and looked up as codes.
        std::string hinting, options, text;
    } cases[] = {
        {kMono, 12, "normal", "", "Mono {12}: il1 WM_ qj"},
        {kLiberationMono, 17, "mono", "", "Liberation, 0O"},
        {kMono, 20, "light", "", "light?"},
        {kDejaVu, 14, "normal", "--monospace", "forced iiWW"},  // every cell the widest advance
        {kPcf, 0, "normal", "", "6x13 bitmaps @#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font + " " + std::to_string(c.size) + " " + c.hinting);
        const std::string size = c.size == 0 ? "" : " --size " + std::to_string(c.size) + " --hinting " + c.hinting;
        // main in kStandIns draws with FONT, so the name given here has to produce it. The range
        // must match the one handed to Glyphs, or the cell would be worked out from other glyphs.
        const Result made = dwtest::RunShell(dir_, Quote(kCommand) + " font -f rust -n font" + size + " " + c.options + " " +
                                                       Quote(c.font) + " -r 0x20-0x7E -o font.rs");
        ASSERT_EQ(made.status, 0) << made.err;
        int ascent = 0, descent = 0;
        const auto glyphs = Glyphs(c.font, c.size, c.hinting, 0x20, 0x7E, ascent, descent);
        // One cell serves the whole font: as wide as the widest advance, and tall enough for the
        // line and for any ink beyond it. With ascent 13, descent 4 and a glyph of top 14 and
        // height 19, top becomes 14 and bottom 19 - 14 = 5, a cell 19 rows high.
        int top = ascent, bottom = descent, cell = 0;
        for (const auto& [code, g] : glyphs) {
            if (g.width > 0) top = std::max(top, g.top), bottom = std::max(bottom, g.height - g.top);
            cell = std::max(cell, g.advance);
        }
        // Cells follow each other without a gap, so a module that set character_spacing above 0
        // would print longer rows and fail.
        const int w = cell * static_cast<int>(c.text.size()), h = top + bottom;
        std::vector<std::string> want(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '0'));
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            const Mono& g = glyphs.at(static_cast<unsigned char>(c.text[i]));
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // px counts from the cell's left edge, where the pen stands. A left of -1 puts
                    // x = 0 at -1, which has to be dropped: it would mark the cell before, or fall
                    // outside the row for the first character.
                    const int px = g.left + x, py = top - g.top + y;
                    // Ink past the cell is cut, as the text says.
                    if (g.ink[static_cast<std::size_t>(y * g.width + x)] && px >= 0 && px < cell)
                        want[static_cast<std::size_t>(py)][i * static_cast<std::size_t>(cell) + static_cast<std::size_t>(px)] = '1';
                }
        }
        dwtest::WriteFile(dir_ / "main.rs", std::string(kStandIns));
        dwtest::WriteFile(dir_ / "text.txt", c.text);
        // Any warning fails the build, so the module's text must compile without one; kStandIns
        // lifts this for dead_code alone.
        const Result built = dwtest::RunShell(dir_, "rustc --edition 2021 -D warnings -o draw main.rs");
        ASSERT_EQ(built.status, 0) << built.err;
        const Result drawn = dwtest::RunShell(dir_, "./draw");
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        std::istringstream lines(drawn.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, std::to_string(cell) + " " + std::to_string(h) + " " + std::to_string(top)) << "the cell and baseline";
        for (int y = 0; y < h && std::getline(lines, line); ++y) EXPECT_EQ(line, want[static_cast<std::size_t>(y)]) << "row " << y;
    }
}

TEST_F(RustFonts, AProportionalFontIsRefusedWithTheWayOut) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    // The command is given no --monospace, the way out that the message has to name. The whole
    // message is compared, so a change of its wording has to be made here too.
    const Result r = dwtest::RunShell(dir_, Quote(kCommand) + " font -f rust --size 12 " + Quote(kDejaVu) + " -o font.rs");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dotwright: " + kDejaVu +
                         ": embedded-graphics' MonoFont is for monospaced fonts, and this one's glyphs advance by different "
                         "widths: give --monospace, or take a monospaced font\n");
    // A refused font must leave nothing at the output path that a later build could pick up.
    EXPECT_FALSE(fs::exists(dir_ / "font.rs"));
}

}  // namespace
