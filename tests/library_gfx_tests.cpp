// Draws what `dotwright -f arduino` writes with Adafruit GFX's own calls: a harness
// compiled at test time includes the text, draws it on a GFXcanvas1, 8 or 16 at an
// offset, and prints every pixel of the canvas; each is checked against the value the
// picture's colours give. Skipped where the Adafruit GFX sources are absent
// (DOTWRIGHT_THIRDPARTY).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/colour_reference.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Rgba8;
using dwtest::Luma;
using dwtest::Rgb565;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
// Empty when the library was not built.
const std::string kGfxLibrary = DOTWRIGHT_GFX_LIBRARY;
// Compiler and flags of the harness: those the library was built with.
const std::string kCompile = std::string(DOTWRIGHT_GFX_CXX) + " -std=c++17 -Wall -Wextra -Wpedantic -Werror " +
                             DOTWRIGHT_GFX_FLAGS + " -isystem " + dwtest::Quote(DOTWRIGHT_GFX_SHIM) + " -isystem " +
                             dwtest::Quote(DOTWRIGHT_GFX_SOURCES);

// A picture of `w` x `h` colours drawn from `seed`, with the ink rule's, the mask's and
// composition's edges among them.
struct Picture {
    int w, h;
    std::uint32_t seed;
};

std::vector<Rgba8> Colours(const Picture& p) {
    static const std::vector<Rgba8> kEdges = {
        {0, 0, 0, 255},       {255, 255, 255, 255}, {0, 0, 0, 0},         {0, 0, 0, 128},    {0, 0, 0, 127},
        {127, 127, 127, 255}, {128, 128, 128, 255}, {255, 0, 0, 255},     {0, 255, 0, 255},  {0, 0, 255, 255},
        {1, 1, 1, 128},       {200, 30, 90, 128},   {12, 200, 140, 64},   {255, 255, 255, 0}, {7, 3, 7, 255},
        {8, 4, 8, 255},       {248, 252, 248, 255}, {90, 160, 20, 200},
    };
    // The first 2E pixels hold each of the E edges once, at places the seed moves; the
    // others are random colours, opaque, transparent or between.
    const std::size_t slots = kEdges.size() * 2, n = static_cast<std::size_t>(p.w * p.h);
    std::vector<Rgba8> colours;
    std::uint32_t s = p.seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::size_t slot = (i + p.seed) % slots;
        const std::uint8_t alphas[] = {255, 255, 255, 0, 128, 127, static_cast<std::uint8_t>(s >> 24)};
        if (i < slots && slot < kEdges.size())
            colours.push_back(kEdges[slot]);
        else
            colours.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                               static_cast<std::uint8_t>(s >> 16), alphas[(s >> 21) % 7]});
    }
    return colours;
}

bool Ink(const Rgba8& c) { return Luma(c) < 128; }
bool Opaque(const Rgba8& c) { return c[3] >= 128; }

const Picture k13x5{13, 5, 3}, k9x9{9, 9, 11}, k17x3{17, 3, 5};

std::string Hex(unsigned v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

// Runs dotwright on a picture and draws its text with one call of Adafruit GFX.
class GfxDrawing : public dwtest::FolderTest {
protected:
    void SetUp() override {
        if (kGfxLibrary.empty())
            GTEST_SKIP() << "Adafruit GFX was not built: no adafruit-gfx/Adafruit_GFX.cpp under DOTWRIGHT_THIRDPARTY "
                            "(or a cross build)";
        FolderTest::SetUp();
    }

    // Writes the picture as RGBA and converts it to pic.h with `options`, the name pic.
    void Convert(const Picture& p, const std::string& options) const {
        dwtest::WriteFile(dir_ / "pic.png", dwtest::WritePng(dwtest::ImageFromColours(p.w, p.h, Colours(p), 6, 8)));
        const dwtest::Result r =
            dwtest::RunShell(dir_, kRunner + " " + dwtest::Quote(kCommand) + " -f arduino -n pic " + options + " -o pic.h pic.png");
        ASSERT_EQ(r.status, 0) << options << "\n" << r.err;
    }

    // Compiles a harness that fills a GFXcanvas`bits` of cw x ch with `fill`, runs
    // `call` on it (`canvas.`) and prints every pixel; returns them row after row.
    std::vector<unsigned> Draw(int bits, int cw, int ch, unsigned fill, const std::string& call) const {
        const std::string main = "#include <Adafruit_GFX.h>\n#include <stdio.h>\n#include \"pic.h\"\n\n"
                                 "int main() {\n    GFXcanvas" + std::to_string(bits) + " canvas(" + std::to_string(cw) +
                                 ", " + std::to_string(ch) + ");\n    canvas.fillScreen(" + Hex(fill) + ");\n    canvas." +
                                 call + ";\n    for (int y = 0; y < " + std::to_string(ch) + "; ++y)\n        for (int x = 0; x < " +
                                 std::to_string(cw) + "; ++x) printf(\"%u \", (unsigned)canvas.getPixel(x, y));\n"
                                 "    return 0;\n}\n";
        dwtest::WriteFile(dir_ / "main.cpp", main);
        const dwtest::Result build =
            dwtest::RunShell(dir_, kCompile + " -o harness main.cpp " + dwtest::Quote(kGfxLibrary));
        EXPECT_EQ(build.status, 0) << call << "\n" << build.err;
        if (build.status != 0) return {};
        const dwtest::Result run = dwtest::RunShell(dir_, "./harness");
        EXPECT_EQ(run.status, 0) << run.err;
        std::istringstream in(run.out);
        std::vector<unsigned> pixels;
        for (unsigned v; in >> v;) pixels.push_back(v);
        return pixels;
    }
};

// The canvas that a picture drawn at (x, y) should leave: `drawn` gives the value the
// call writes for the picture's pixel (its colour), nothing where it writes none; every
// other pixel keeps `fill`.
std::vector<unsigned> Expected(const Picture& p, int x, int y, int cw, int ch, unsigned fill,
                               const std::function<std::optional<unsigned>(const Rgba8&)>& drawn) {
    const std::vector<Rgba8> colours = Colours(p);
    std::vector<unsigned> canvas(static_cast<std::size_t>(cw * ch), fill);
    for (int j = 0; j < p.h; ++j)
        for (int i = 0; i < p.w; ++i)
            if (const auto v = drawn(colours[static_cast<std::size_t>(j * p.w + i)]))
                canvas[static_cast<std::size_t>((y + j) * cw + x + i)] = *v;
    return canvas;
}

// Every pixel compared, the differing ones listed by their place on the canvas.
void ExpectCanvas(const std::vector<unsigned>& got, const std::vector<unsigned>& want, int cw) {
    ASSERT_EQ(got.size(), want.size()) << "pixels printed";
    std::string wrong;
    int count = 0;
    for (std::size_t k = 0; k < want.size(); ++k)
        if (got[k] != want[k] && ++count <= 12)
            wrong += " (" + std::to_string(k % static_cast<std::size_t>(cw)) + "," +
                     std::to_string(k / static_cast<std::size_t>(cw)) + "): " + Hex(got[k]) + " not " + Hex(want[k]);
    EXPECT_EQ(count, 0) << "pixels differ:" << wrong;
}

// A case is shown by its label.
template <typename Case>
    requires requires(const Case& c) { c.label; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

// A case's name in the test's name.
struct {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const {
        return param.param.label;
    }
} const Label;

// The canvas around a picture at (x, y): two pixels to spare right and below.
int CanvasW(const Picture& p, int x) { return x + p.w + 2; }
int CanvasH(const Picture& p, int y) { return y + p.h + 2; }

// One bit: drawBitmap(x, y, pic, w, h, colour) sets the ink and leaves the rest;
// with a background colour it writes every pixel of the picture.
struct OneBitCase {
    const char* label;
    Picture picture;
    int bits;  // of the canvas: 1 or 16
    int x, y;
    unsigned colour;
    std::optional<unsigned> bg;
    unsigned fill;
};

class OneBit : public GfxDrawing, public testing::WithParamInterface<OneBitCase> {};

TEST_P(OneBit, DrawBitmapSetsTheInk) {
    const OneBitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Convert(c.picture, ""));
    const int cw = CanvasW(c.picture, c.x), ch = CanvasH(c.picture, c.y);
    std::string call = "drawBitmap(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", pic, PIC_WIDTH, PIC_HEIGHT, " +
                       Hex(c.colour);
    if (c.bg) call += ", " + Hex(*c.bg);
    call += ")";
    const auto drawn = [&](const Rgba8& colour) -> std::optional<unsigned> {
        if (Ink(colour)) return c.colour;
        return c.bg;
    };
    ExpectCanvas(Draw(c.bits, cw, ch, c.fill, call), Expected(c.picture, c.x, c.y, cw, ch, c.fill, drawn), cw);
}

INSTANTIATE_TEST_SUITE_P(
    Gfx, OneBit,
    testing::Values(OneBitCase{"Canvas1_13x5_At3_1_Set", k13x5, 1, 3, 1, 1, std::nullopt, 0},
                    OneBitCase{"Canvas1_9x9_At5_2_Clear", k9x9, 1, 5, 2, 0, std::nullopt, 1},
                    OneBitCase{"Canvas1_13x5_At0_0_Background", k13x5, 1, 0, 0, 1, 0u, 1},
                    OneBitCase{"Canvas1_17x3_At1_4_Background", k17x3, 1, 1, 4, 0, 1u, 0},
                    OneBitCase{"Canvas16_9x9_At3_1_Background", k9x9, 16, 3, 1, 0xF800, 0x07E0u, 0x1234},
                    OneBitCase{"Canvas16_13x5_At5_2_Colour", k13x5, 16, 5, 2, 0x001F, std::nullopt, 0xFFFF}),
    Label);

// Grey: drawGrayscaleBitmap(x, y, pic, w, h) writes each level on a GFXcanvas8; with
// pic_mask only where the picture is opaque.
struct GreyCase {
    const char* label;
    Picture picture;
    int x, y;
    bool invert, mask;
    unsigned fill;
};

class Grey : public GfxDrawing, public testing::WithParamInterface<GreyCase> {};

TEST_P(Grey, DrawGrayscaleBitmapWritesTheLevels) {
    const GreyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Convert(c.picture, std::string("--grey 8") + (c.invert ? " --invert" : "") + (c.mask ? " --mask" : "")));
    const int cw = CanvasW(c.picture, c.x), ch = CanvasH(c.picture, c.y);
    const std::string call = "drawGrayscaleBitmap(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", pic, " +
                             (c.mask ? "pic_mask, " : "") + "PIC_WIDTH, PIC_HEIGHT)";
    const auto drawn = [&](const Rgba8& colour) -> std::optional<unsigned> {
        if (c.mask && !Opaque(colour)) return std::nullopt;
        return c.invert ? Luma(colour) : 255 - Luma(colour);
    };
    ExpectCanvas(Draw(8, cw, ch, c.fill, call), Expected(c.picture, c.x, c.y, cw, ch, c.fill, drawn), cw);
}

INSTANTIATE_TEST_SUITE_P(Gfx, Grey,
                         testing::Values(GreyCase{"Ink_13x5_At3_1", k13x5, 3, 1, false, false, 0x5A},
                                         GreyCase{"Ink_9x9_At0_0_Masked", k9x9, 0, 0, false, true, 0xA5},
                                         GreyCase{"Brightness_13x5_At5_2_Masked", k13x5, 5, 2, true, true, 0x33},
                                         GreyCase{"Brightness_17x3_At2_3", k17x3, 2, 3, true, false, 0xC8}),
                         Label);

// Colour: drawRGBBitmap(x, y, pic, w, h) writes each RGB565 word on a GFXcanvas16;
// with pic_mask only where the picture is opaque.
struct ColourCase {
    const char* label;
    Picture picture;
    int x, y;
    bool mask;
    unsigned fill;
};

class Colour : public GfxDrawing, public testing::WithParamInterface<ColourCase> {};

TEST_P(Colour, DrawRgbBitmapWritesTheWords) {
    const ColourCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Convert(c.picture, std::string("--colour rgb565") + (c.mask ? " --mask" : "")));
    const int cw = CanvasW(c.picture, c.x), ch = CanvasH(c.picture, c.y);
    const std::string call = "drawRGBBitmap(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", pic, " +
                             (c.mask ? "pic_mask, " : "") + "PIC_WIDTH, PIC_HEIGHT)";
    const auto drawn = [&](const Rgba8& colour) -> std::optional<unsigned> {
        if (c.mask && !Opaque(colour)) return std::nullopt;
        return Rgb565(colour);
    };
    ExpectCanvas(Draw(16, cw, ch, c.fill, call), Expected(c.picture, c.x, c.y, cw, ch, c.fill, drawn), cw);
}

INSTANTIATE_TEST_SUITE_P(Gfx, Colour,
                         testing::Values(ColourCase{"Rgb565_13x5_At3_1", k13x5, 3, 1, false, 0x1234},
                                         ColourCase{"Rgb565_9x9_At5_2_Masked", k9x9, 5, 2, true, 0xBEEF},
                                         ColourCase{"Rgb565_17x3_At0_0_Masked", k17x3, 0, 0, true, 0x0001}),
                         Label);

// The forms with alpha that Adafruit GFX takes: RGB565A8's colours as they are, drawn by
// drawRGBBitmap through the mask (its alpha array is a grey bitmap, drawn by
// drawGrayscaleBitmap as the bytes it holds), and alpha alone: one bit by drawBitmap
// where the picture is opaque, eight bits by drawGrayscaleBitmap as its levels.
struct AlphaCase {
    const char* label;
    const char* options;
    int bits;          // of the canvas
    const char* call;  // at (2, 1)
    unsigned (*value)(const Rgba8&);
    bool masked;       // drawn only where the picture is opaque
    unsigned fill;
};

class AlphaForms : public GfxDrawing, public testing::WithParamInterface<AlphaCase> {};

TEST_P(AlphaForms, DrawnAsTheirArraysSay) {
    const AlphaCase& c = GetParam();
    for (const Picture& p : {k13x5, k9x9}) {
        ASSERT_NO_FATAL_FAILURE(Convert(p, c.options));
        const int cw = CanvasW(p, 2), ch = CanvasH(p, 1);
        const auto drawn = [&](const Rgba8& colour) -> std::optional<unsigned> {
            if (c.masked && !Opaque(colour)) return std::nullopt;
            return c.value(colour);
        };
        ExpectCanvas(Draw(c.bits, cw, ch, c.fill, c.call), Expected(p, 2, 1, cw, ch, c.fill, drawn), cw);
    }
}

unsigned Rgb565AsItIs(const Rgba8& c) { return static_cast<unsigned>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3); }
unsigned AlphaOf(const Rgba8& c) { return c[3]; }
unsigned Set(const Rgba8&) { return 1; }

INSTANTIATE_TEST_SUITE_P(
    Gfx, AlphaForms,
    testing::Values(
        AlphaCase{"Rgb565a8_ThroughTheMask", "--colour rgb565a8 --mask", 16,
                  "drawRGBBitmap(2, 1, pic, pic_mask, PIC_WIDTH, PIC_HEIGHT)", Rgb565AsItIs, true, 0x1234},
        AlphaCase{"Rgb565a8_TheAlphaArray", "--colour rgb565a8", 8,
                  "drawGrayscaleBitmap(2, 1, pic_alpha, PIC_WIDTH, PIC_HEIGHT)", AlphaOf, false, 0x5A},
        AlphaCase{"A1_DrawBitmap", "--colour a1", 1, "drawBitmap(2, 1, pic, PIC_WIDTH, PIC_HEIGHT, 1)", Set, true, 0},
        AlphaCase{"A8_DrawGrayscaleBitmap", "--colour a8", 8, "drawGrayscaleBitmap(2, 1, pic, PIC_WIDTH, PIC_HEIGHT)",
                  AlphaOf, false, 0xA5}),
    Label);

}  // namespace
