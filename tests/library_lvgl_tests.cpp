// What -f lvgl and -f lvgl8 write, drawn by LVGL itself: LVGL 9.2.2 and 8.3.11, built
// from their unmodified sources under DOTWRIGHT_THIRDPARTY at colour depths 16 and 32
// (and LVGL 8's swapped byte order), draw every form the two formats write on memory
// displays, and every pixel of the display is compared with the picture worked out
// here from the source pixels. Each map is drawn from a copy that ends where readable
// memory ends, so that LVGL reading past a map stops the harness. The guards the texts
// carry are compiled against the lv_conf.h that does not fit them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "support/colour_reference.hpp"
#include "support/gif_writer.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Luma;
using dwtest::OverWhite;
using dwtest::Quote;
using dwtest::Result;
using dwtest::Rgba8;
using Args = std::vector<std::string>;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kCc = DWTEST_C_COMPILER;
// Folders holding a link named lvgl to each tree, for the texts' "lvgl/lvgl.h".
const std::string kInclude9 = DWTEST_LVGL_INCLUDE9, kInclude8 = DWTEST_LVGL_INCLUDE8;
const std::string kTree9 = DWTEST_LVGL_TREE9, kTree8 = DWTEST_LVGL_TREE8;

// One build of LVGL: its version, depth and byte swap, the static library and the
// folder of its lv_conf.h; both empty where CMake found no sources.
struct Build {
    std::string name;
    bool v9;
    int depth;
    bool swap;
    std::string library, conf;

    bool Present() const { return !library.empty() && fs::exists(library) && fs::exists(conf + "/lv_conf.h"); }
    const std::string& Include() const { return v9 ? kInclude9 : kInclude8; }
};

Build MakeBuild(std::string name, bool v9, int depth, bool swap, const std::string& both) {
    const std::size_t bar = both.find('|');
    return {std::move(name), v9, depth, swap, both.substr(0, bar), both.substr(bar + 1)};
}

const Build kBuilds[] = {
    MakeBuild("LVGL 9.2 at LV_COLOR_DEPTH 16", true, 16, false, DWTEST_LVGL9_16),
    MakeBuild("LVGL 9.2 at LV_COLOR_DEPTH 32", true, 32, false, DWTEST_LVGL9_32),
    MakeBuild("LVGL 8.3 at LV_COLOR_DEPTH 16", false, 16, false, DWTEST_LVGL8_16),
    MakeBuild("LVGL 8.3 at LV_COLOR_DEPTH 16 with LV_COLOR_16_SWAP 1", false, 16, true, DWTEST_LVGL8_16_SWAP),
    MakeBuild("LVGL 8.3 at LV_COLOR_DEPTH 32", false, 32, false, DWTEST_LVGL8_32),
};

const Build& Named(bool v9, int depth, bool swap) {
    for (const Build& b : kBuilds)
        if (b.v9 == v9 && b.depth == depth && b.swap == swap) return b;
    throw std::logic_error("no such build");
}

std::string Missing(const Build& b) {
    const std::string thirdparty = DWTEST_THIRDPARTY;
    if (thirdparty.empty())
        return b.name + " is not built: set DOTWRIGHT_THIRDPARTY (in the environment or with -D) to a folder holding "
                        "lvgl-9.2.2 and lvgl-8.3.11, copies of LVGL's releases, and configure again";
    return b.name + " is not built from " + (b.v9 ? kTree9 : kTree8) + ": configure says why";
}

// The display the harnesses draw on, its colour, where a picture goes, and the colour
// LVGL gives the opaque pixels of an alpha-only image (the style's recolour).
constexpr int kDisplayWidth = 20, kDisplayHeight = 9, kAtX = 3, kAtY = 2;
constexpr std::uint32_t kBackground = 0x204060, kRecolour = 0xC03010;

// A picture as drawn: its colours row-major from the top.
struct Picture {
    int w, h;
    std::vector<Rgba8> colours;
};

const std::vector<Rgba8> kSeven = {{0, 0, 0, 255},   {255, 255, 255, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                   {255, 0, 0, 255}, {255, 255, 0, 255},   {255, 128, 0, 255}};

// w x h colours: the seven named colours, greys on each side of luma 128 and a clear
// pixel (so that every palette index and both sides of the threshold occur), then
// random colours, some transparent or half so.
Picture Colourful(int w, int h, std::uint32_t seed) {
    Picture p{w, h, kSeven};
    p.colours.insert(p.colours.end(), {{127, 127, 127, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}});
    std::uint32_t s = seed;
    while (p.colours.size() < static_cast<std::size_t>(w * h)) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::size_t i = p.colours.size();
        const auto alpha = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? s >> 24 : 255);
        p.colours.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                             static_cast<std::uint8_t>(s >> 16), alpha});
    }
    p.colours.resize(static_cast<std::size_t>(w * h));
    return p;
}

// What LVGL should put on the display for a source pixel: a colour of 8 bits a
// channel, an RGB565 word (the --colour rgb565 maps), or nothing (the background).
struct Drawn {
    enum Kind { Colour, Word, Nothing } kind;
    std::uint32_t value;
};
using Look = std::function<Drawn(Rgba8)>;

Drawn Colour(std::uint32_t rgb) { return {Drawn::Colour, rgb}; }
Drawn GreyOf(std::uint32_t v) { return Colour(v * 0x010101u); }
std::uint32_t RgbOf(Rgba8 c) { return static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]); }

bool Ink(Rgba8 c) { return Luma(c) < 128; }
// Levels of ink: 0 for white, 2^bits - 1 for black.
std::uint32_t Level(Rgba8 c, int bits) {
    return static_cast<std::uint32_t>(std::lround((255 - Luma(c)) * ((1 << bits) - 1) / 255.0));
}
std::uint32_t Nearest(Rgba8 c, const std::vector<Rgba8>& palette) {
    c = OverWhite(c);
    std::uint32_t best = 0, bestDistance = ~0u;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int dr = c[0] - palette[i][0], dg = c[1] - palette[i][1], db = c[2] - palette[i][2];
        const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (d < bestDistance) bestDistance = d, best = static_cast<std::uint32_t>(i);
    }
    return best;
}

// --invert draws the negative of what is drawn without it: ink and paper, dark and
// light change places (and in an alpha-only image the clear and the opaque pixels).
Look Negative(Look look) {
    return [=](Rgba8 c) { return Colour(look(c).value ^ 0xFFFFFFu); };
}

const Look kOneBit = [](Rgba8 c) { return GreyOf(Ink(c) ? 0u : 255u); };
Look AlphaBit(bool inverted) {
    return [=](Rgba8 c) { return Ink(c) != inverted ? Colour(kRecolour) : Drawn{Drawn::Nothing, 0}; };
}
Look Greys(int bits) {
    return [=](Rgba8 c) { return GreyOf(255 - Level(c, bits) * (255 / ((1u << bits) - 1))); };
}
Look PaletteColour(const std::vector<Rgba8>& palette) {
    return [=](Rgba8 c) { return Colour(RgbOf(palette[Nearest(c, palette)])); };
}
const Look kRgb565 = [](Rgba8 c) { return Drawn{Drawn::Word, dwtest::Rgb565(c)}; };
const Look kRgb888 = [](Rgba8 c) { return Colour(RgbOf(OverWhite(c))); };

// A drawn pixel as the display holds it: RGB565 at depth 16 (8-bit channels cut to 5,
// 6 and 5 bits, as LVGL converts them), 0xRRGGBB at depth 32 (RGB565 widened as LVGL 9
// widens it: 5 bits times 2106, 6 bits times 1037, over 256).
std::uint32_t OnDisplay(const Drawn& d, int depth) {
    const std::uint32_t rgb = d.kind == Drawn::Nothing ? kBackground : d.value;
    if (d.kind == Drawn::Word) {
        if (depth == 16) return rgb;
        const std::uint32_t r = rgb >> 11, g = rgb >> 5 & 63, b = rgb & 31;
        return (r * 2106 >> 8) << 16 | (g * 1037 >> 8) << 8 | (b * 2106 >> 8);
    }
    if (depth == 32) return rgb;
    return (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31);
}

// The display as the harness prints it (bytes in hex), as values: RGB565 words in the
// order LV_COLOR_16_SWAP says, or 0xRRGGBB from blue, green, red, unused.
std::vector<std::uint32_t> FromHex(const std::string& hex, const Build& b) {
    std::vector<std::uint32_t> pixels;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)); };
    const auto size = static_cast<std::size_t>(b.depth / 8);
    for (std::size_t i = 0; (i + 1) * size * 2 <= hex.size(); ++i) {
        const std::size_t at = i * size;
        if (b.depth == 32) pixels.push_back(byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at));
        else pixels.push_back(b.swap ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at));
    }
    return pixels;
}

// Rows of values in hex, for readable differences.
std::string Rows(const std::vector<std::uint32_t>& pixels, int depth) {
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        char v[16];
        std::snprintf(v, sizeof v, depth == 16 ? "%04X" : "%06X", static_cast<unsigned>(pixels[i]));
        s += v;
        s += (i + 1) % kDisplayWidth == 0 ? "\n" : " ";
    }
    return s;
}

// The display with `p` drawn at (kAtX, kAtY) as `look` says, or with nothing drawn.
std::vector<std::uint32_t> Expected(const Picture& p, const Look& look, int depth, bool drawn) {
    std::vector<std::uint32_t> d(kDisplayWidth * kDisplayHeight, OnDisplay({Drawn::Nothing, 0}, depth));
    if (!drawn) return d;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            d[static_cast<std::size_t>((kAtY + y) * kDisplayWidth + kAtX + x)] =
                OnDisplay(look(p.colours[static_cast<std::size_t>(y * p.w + x)]), depth);
    return d;
}

// The harnesses. Both print, for each image drawn, its header's fields, then the
// display's bytes in hex, on one line.
const char* const kHarnessHead = R"(#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
)";

const char* const kHarnessCommon = R"(
static uint8_t frame[DISPLAY_W * DISPLAY_H * 4];
static size_t pixel_size;

/* A copy of the n bytes at data that ends where readable memory ends. */
static const uint8_t *guarded(const uint8_t *data, size_t n) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE), room = (n + page - 1) / page * page;
    uint8_t *m = mmap(NULL, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED || mprotect(m + room, page, PROT_NONE) != 0) {
        perror("mmap");
        exit(2);
    }
    memcpy(m + room - n, data, n);
    return m + room - n;
}

static void copy_rows(int x1, int y1, int x2, int y2, const uint8_t *px) {
    const size_t n = (size_t)(x2 - x1 + 1) * pixel_size;
    int y;
    for (y = y1; y <= y2; ++y, px += n) memcpy(frame + ((size_t)y * DISPLAY_W + (size_t)x1) * pixel_size, px, n);
}

static void print_frame(void) {
    size_t i;
    for (i = 0; i < DISPLAY_W * DISPLAY_H * pixel_size; ++i) printf("%02X", frame[i]);
    putchar('\n');
}
)";

const char* const kHarness9 = R"(
static void flush(lv_display_t *d, const lv_area_t *a, uint8_t *px) {
    copy_rows(a->x1, a->y1, a->x2, a->y2, px);
    lv_display_flush_ready(d);
}

static void setup(void) {
    static uint8_t buffer[DISPLAY_W * DISPLAY_H * 4];
    lv_display_t *d;
    lv_init();
    d = lv_display_create(DISPLAY_W, DISPLAY_H);
    pixel_size = lv_color_format_get_size(lv_display_get_color_format(d));
    lv_display_set_buffers(d, buffer, NULL, sizeof buffer, LV_DISPLAY_RENDER_MODE_FULL);
    lv_display_set_flush_cb(d, flush);
    lv_obj_set_style_bg_color(lv_screen_active(), lv_color_hex(BACKGROUND), 0);
    lv_obj_set_style_bg_opa(lv_screen_active(), LV_OPA_COVER, 0);
}

/* Prints magic, cf, flags, w, h, stride, data_size; draws a copy alone and prints the display. */
static void draw(const lv_image_dsc_t *image) {
    lv_image_dsc_t *copy = malloc(sizeof *copy);
    lv_obj_t *img;
    *copy = *image;
    copy->data = guarded(image->data, image->data_size);
    printf("%X %u %u %u %u %u %lu ", (unsigned)image->header.magic, (unsigned)image->header.cf,
           (unsigned)image->header.flags, (unsigned)image->header.w, (unsigned)image->header.h,
           (unsigned)image->header.stride, (unsigned long)image->data_size);
    img = lv_image_create(lv_screen_active());
    lv_obj_set_style_image_recolor(img, lv_color_hex(RECOLOUR), 0);
    lv_image_set_src(img, copy);
    lv_obj_set_pos(img, AT_X, AT_Y);
    lv_refr_now(NULL);
    lv_obj_delete(img);
    print_frame();
}
)";

const char* const kHarness8 = R"(
static void flush(lv_disp_drv_t *driver, const lv_area_t *a, lv_color_t *px) {
    copy_rows(a->x1, a->y1, a->x2, a->y2, (const uint8_t *)px);
    lv_disp_flush_ready(driver);
}

static void setup(void) {
    static lv_disp_draw_buf_t draw_buffer;
    static lv_disp_drv_t driver;
    static lv_color_t buffer[DISPLAY_W * DISPLAY_H];
    pixel_size = sizeof(lv_color_t);
    lv_init();
    lv_disp_draw_buf_init(&draw_buffer, buffer, NULL, DISPLAY_W * DISPLAY_H);
    lv_disp_drv_init(&driver);
    driver.hor_res = DISPLAY_W;
    driver.ver_res = DISPLAY_H;
    driver.draw_buf = &draw_buffer;
    driver.flush_cb = flush;
    driver.full_refresh = 1;
    lv_disp_drv_register(&driver);
    lv_obj_set_style_bg_color(lv_scr_act(), lv_color_hex(BACKGROUND), 0);
    lv_obj_set_style_bg_opa(lv_scr_act(), LV_OPA_COVER, 0);
}

/* Prints cf, always_zero, reserved, w, h, data_size; draws a copy alone and prints the display. */
static void draw(const lv_img_dsc_t *image) {
    lv_img_dsc_t *copy = malloc(sizeof *copy);
    lv_obj_t *img;
    *copy = *image;
    copy->data = guarded(image->data, image->data_size);
    printf("%u %u %u %u %u %lu ", (unsigned)image->header.cf, (unsigned)image->header.always_zero,
           (unsigned)image->header.reserved, (unsigned)image->header.w, (unsigned)image->header.h,
           (unsigned long)image->data_size);
    img = lv_img_create(lv_scr_act());
    /* LVGL 8 takes an alpha-only image's colour from its recolour where that is opaque. */
    if (image->header.cf == LV_IMG_CF_ALPHA_1BIT) {
        lv_obj_set_style_img_recolor(img, lv_color_hex(RECOLOUR), 0);
        lv_obj_set_style_img_recolor_opa(img, LV_OPA_COVER, 0);
    }
    lv_img_set_src(img, copy);
    lv_obj_set_pos(img, AT_X, AT_Y);
    lv_refr_now(NULL);
    lv_obj_del(img);
    print_frame();
}
)";

// One form of a format: the options, LVGL's number for its colour format, its bits a
// pixel, whether a palette heads the map, how its pixels look, and for LVGL 8's true
// colour the one LV_COLOR_16_SWAP and LV_COLOR_DEPTH it is for (the others refuse it
// to build).
struct Form {
    bool v9;
    Args args;
    int cf, bits;
    bool palette;
    Look look;
    std::optional<bool> swap;
    std::optional<int> depth;
};

std::vector<Rgba8> Twenty() {
    std::vector<Rgba8> p = kSeven;
    for (std::uint32_t i = 0; p.size() < 20; ++i)
        p.push_back({static_cast<std::uint8_t>(40 + 17 * i), static_cast<std::uint8_t>(200 - 13 * i),
                     static_cast<std::uint8_t>(90 + 29 * i % 160), 255});
    return p;
}

std::string PaletteArgument(const std::vector<Rgba8>& palette) {
    std::string s;
    for (const Rgba8& c : palette) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c[0], c[1], c[2]);
        s += (s.empty() ? "" : ",") + std::string(hex);
    }
    return s;
}

// Every form -f lvgl and -f lvgl8 write: one bit as two colours or as opacity, levels
// of grey, palettes of each size, true colour; each with --invert where it takes it.
std::vector<Form> Forms() {
    const std::vector<Rgba8> two = {{0, 0, 0, 255}, {255, 255, 255, 255}};
    const std::vector<Rgba8> three = {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}};
    const std::vector<Rgba8> twenty = Twenty();
    const Args inv = {"--invert"};
    std::vector<Form> forms;
    for (const bool v9 : {true, false}) {
        const auto cf = [&](int nine, int eight) { return v9 ? nine : eight; };
        forms.push_back({v9, {}, cf(0x07, 7), 1, true, kOneBit, {}, {}});
        forms.push_back({v9, inv, cf(0x07, 7), 1, true, Negative(kOneBit), {}, {}});
        forms.push_back({v9, {"--lvgl-alpha"}, cf(0x0B, 11), 1, false, AlphaBit(false), {}, {}});
        forms.push_back({v9, {"--lvgl-alpha", "--invert"}, cf(0x0B, 11), 1, false, AlphaBit(true), {}, {}});
        for (const int bits : {2, 4, 8}) {
            const Args grey = {"--grey", std::to_string(bits)};
            // LVGL 9 takes 8 bits of grey as L8, brightness without a palette.
            const bool l8 = v9 && bits == 8;
            const int indexed = cf(bits == 2 ? 0x08 : bits == 4 ? 0x09 : 0x0A, bits == 2 ? 8 : bits == 4 ? 9 : 10);
            const int number = l8 ? 0x06 : indexed;
            forms.push_back({v9, grey, number, bits, !l8, Greys(bits), {}, {}});
            Args inverted = grey;
            inverted.push_back("--invert");
            forms.push_back({v9, inverted, number, bits, !l8, Negative(Greys(bits)), {}, {}});
        }
        forms.push_back({v9, {"--palette", "black,white"}, cf(0x07, 7), 1, true, PaletteColour(two), {}, {}});
        forms.push_back({v9, {"--palette", "white,black,red"}, cf(0x08, 8), 2, true, PaletteColour(three), {}, {}});
        forms.push_back({v9, {"--palette", "black,white,green,blue,red,yellow,orange"}, cf(0x09, 9), 4, true,
                         PaletteColour(kSeven), {}, {}});
        forms.push_back({v9, {"--palette", PaletteArgument(twenty)}, cf(0x0A, 10), 8, true, PaletteColour(twenty), {}, {}});
    }
    forms.push_back({true, {"--colour", "rgb565"}, 0x12, 16, false, kRgb565, {}, {}});
    forms.push_back({true, {"--colour", "rgb888"}, 0x0F, 24, false, kRgb888, {}, {}});
    forms.push_back({false, {"--colour", "rgb565"}, 4, 16, false, kRgb565, false, 16});
    forms.push_back({false, {"--colour", "rgb565", "--byte-order", "le"}, 4, 16, false, kRgb565, false, 16});
    forms.push_back({false, {"--colour", "rgb565", "--byte-order", "be"}, 4, 16, false, kRgb565, true, 16});
    forms.push_back({false, {"--colour", "rgb888"}, 4, 32, false, kRgb888, {}, 32});
    return forms;
}

bool Takes(const Form& f, const Build& b) {
    return f.v9 == b.v9 && (!f.swap || *f.swap == b.swap) && (!f.depth || *f.depth == b.depth);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Lvgl : public dwtest::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        for (const auto& [name, p] : {std::pair{"art", kArt}, {"other", kOther}, {"line", kLine}, {"row", kRow}})
            dwtest::WriteFile(dir_ / (std::string(name) + ".png"),
                              dwtest::WritePng(dwtest::ImageFromColours(p.w, p.h, p.colours, 6, 8)));
        dwtest::GifFile gif;
        gif.width = kAnimWidth, gif.height = kAnimHeight;
        for (const auto& c : kAnimTable) gif.globalTable.push_back({c[0], c[1], c[2]});
        for (std::size_t f = 0; f < kAnimIndexes.size(); ++f) {
            dwtest::GifFrame frame;
            frame.width = kAnimWidth, frame.height = kAnimHeight;
            frame.indexes = kAnimIndexes[f];
            frame.control = true;
            frame.delay = kAnimDelays[f] / 10;
            gif.frames.push_back(frame);
        }
        dwtest::WriteFile(dir_ / "anim.gif", dwtest::WriteGif(gif));
    }
    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }
    // Runs dotwright in the folder; it must succeed.
    void Convert(const Args& args) const {
        const std::string cmd = dwtest::CommandLine("", kCommand, args);
        const Result r = Shell(cmd);
        ASSERT_EQ(r.status, 0) << cmd << "\n" << r.err;
    }
    // Compiles main.c with build `b`'s lv_conf.h and `flags` (the folder of LVGL's
    // headers among them), then `after` (the libraries): the result.
    Result Compile(const Build& b, const std::string& flags, const std::string& after = "") const {
        return Shell(Quote(kCc) + " -std=c99 -pedantic -Wall -Wextra -Werror -DLV_CONF_INCLUDE_SIMPLE -isystem " +
                     Quote(b.conf) + " " + flags + " main.c " + after);
    }
    // Builds `source` as main.c with build `b` and runs it: what it printed.
    std::string RunHarness(const Build& b, const std::string& source) const {
        dwtest::WriteFile(dir_ / "main.c", source);
        const Result build = Compile(b, "-isystem " + Quote(b.Include()) + " -o harness", Quote(b.library) + " -lm");
        EXPECT_EQ(build.status, 0) << b.name << "\n" << build.err;
        if (build.status != 0) return {};
        const Result run = Shell("./harness");
        EXPECT_EQ(run.status, 0) << b.name << ": the harness failed (a read past a map stops it)\n" << run.err;
        return run.out;
    }
    static std::string Prelude(const Build& b) {
        return std::string(kHarnessHead) + "#include \"lvgl/lvgl.h\"\n#define DISPLAY_W " + std::to_string(kDisplayWidth) +
               "\n#define DISPLAY_H " + std::to_string(kDisplayHeight) + "\n#define AT_X " + std::to_string(kAtX) +
               "\n#define AT_Y " + std::to_string(kAtY) + "\n#define BACKGROUND " + std::to_string(kBackground) +
               "\n#define RECOLOUR " + std::to_string(kRecolour) + "\n" + kHarnessCommon + (b.v9 ? kHarness9 : kHarness8);
    }
    Picture Frame(std::size_t f) const {
        Picture p{kAnimWidth, kAnimHeight, {}};
        for (auto i : kAnimIndexes[f]) p.colours.push_back(kAnimTable[i]);
        return p;
    }

    // 13 pixels a row: no depth fills its last byte. LVGL 8.3 draws nothing of a
    // picture one pixel wide or high: line and row.
    const Picture kArt = Colourful(13, 5, 12345);
    const Picture kOther = Colourful(6, 4, 777);
    const Picture kLine = Colourful(1, 4, 99);
    const Picture kRow = Colourful(5, 1, 4242);
    static constexpr int kAnimWidth = 11, kAnimHeight = 3;
    const std::vector<Rgba8> kAnimTable = {{255, 255, 255, 255}, {0, 0, 0, 255},       {255, 0, 0, 255},
                                           {0, 255, 0, 255},     {0, 0, 255, 255},     {127, 127, 127, 255},
                                           {128, 128, 128, 255}, {255, 255, 0, 255}};
    const std::vector<std::vector<std::uint8_t>> kAnimIndexes = {
        {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
        {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 2}};
    const std::vector<int> kAnimDelays = {100, 250, 40};
};

// The header fields a harness prints for a picture in a form.
std::string Header(const Form& f, const Picture& p) {
    const int stride = (p.w * f.bits + 7) / 8;
    const int size = (f.palette ? 4 << f.bits : 0) + stride * p.h;
    char head[96];
    if (f.v9) std::snprintf(head, sizeof head, "19 %d 0 %d %d %d %d", f.cf, p.w, p.h, stride, size);
    else std::snprintf(head, sizeof head, "%d 0 0 %d %d %d", f.cf, p.w, p.h, size);
    return head;
}

// Every form, written for a table of four pictures (two of them one pixel wide or
// high) and for the frames of an animation, drawn by every build that takes it: the
// header's fields and every pixel of the display, and the frames' delays.
TEST_F(Lvgl, EveryFormDrawnByLvglAtEachDepth) {
    bool any = false;
    for (const Build& b : kBuilds) any = any || b.Present();
    if (!any) GTEST_SKIP() << Missing(kBuilds[0]);
    const std::vector<Form> forms = Forms();
    for (std::size_t k = 0; k < forms.size(); ++k) {
        const std::string prefix = "v" + std::to_string(k) + "_";
        Args table = forms[k].args, frames = forms[k].args;
        table.insert(table.end(), {"-f", forms[k].v9 ? "lvgl" : "lvgl8", "--prefix", prefix, "--table", prefix + "all",
                                   "-o", prefix + "all.c", "art.png", "other.png", "line.png", "row.png"});
        frames.insert(frames.end(), {"-f", forms[k].v9 ? "lvgl" : "lvgl8", "--prefix", prefix, "--frames", "-o",
                                     prefix + "anim.c", "anim.gif"});
        ASSERT_NO_FATAL_FAILURE(Convert(table));
        ASSERT_NO_FATAL_FAILURE(Convert(frames));
    }
    for (const Build& b : kBuilds) {
        SCOPED_TRACE(b.name);
        if (!b.Present()) {
            std::printf("[  SKIPPED ] %s\n", Missing(b).c_str());
            continue;
        }
        std::string includes, calls;
        struct Drawing {
            std::string what, line;
            std::vector<std::uint32_t> display;
        };
        std::vector<Drawing> want;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            const Form& f = forms[k];
            if (!Takes(f, b)) continue;
            const std::string prefix = "v" + std::to_string(k) + "_", upper = "V" + std::to_string(k) + "_";
            const std::string what = testing::PrintToString(f.args);
            includes += "#include \"" + prefix + "all.c\"\n#include \"" + prefix + "anim.c\"\n";
            calls += "    { unsigned i; for (i = 0; i < " + upper + "ALL_COUNT; ++i) draw(" + prefix + "all[i]);\n" +
                     "      for (i = 0; i < " + upper + "ANIM_FRAMES; ++i) { printf(\"%u \", (unsigned)" + prefix +
                     "anim_delays_ms[i]); draw(" + prefix + "anim_frames[i]); } }\n";
            for (const auto& [name, p] : {std::pair{"art", kArt}, {"other", kOther}, {"line", kLine}, {"row", kRow}}) {
                const bool drawn = b.v9 || (p.w > 1 && p.h > 1);
                want.push_back({what + " " + name, Header(f, p), Expected(p, f.look, b.depth, drawn)});
            }
            for (std::size_t i = 0; i < kAnimIndexes.size(); ++i)
                want.push_back({what + " frame " + std::to_string(i), std::to_string(kAnimDelays[i]) + " " + Header(f, Frame(i)),
                                Expected(Frame(i), f.look, b.depth, true)});
        }
        const auto lines = Lines(RunHarness(b, Prelude(b) + includes + "\nint main(void) {\n    setup();\n" + calls +
                                                   "    return 0;\n}\n"));
        ASSERT_EQ(lines.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const std::size_t space = lines[i].rfind(' ');
            EXPECT_EQ(lines[i].substr(0, space), want[i].line) << want[i].what;
            EXPECT_EQ(Rows(FromHex(lines[i].substr(space + 1), b), b.depth), Rows(want[i].display, b.depth)) << want[i].what;
        }
    }
}

// The messages of the #error lines a compiler stopped at, in order.
std::vector<std::string> Errors(const std::string& diagnostics) {
    std::vector<std::string> errors;
    for (const std::string& line : Lines(diagnostics))
        if (const std::size_t at = line.find("error: #error "); at != std::string::npos) errors.push_back(line.substr(at + 14));
    return errors;
}

const std::string kDepth16 =
    "\"The images of this file are RGB565, which LVGL 8 takes at LV_COLOR_DEPTH 16 only: set LV_COLOR_DEPTH 16 in "
    "lv_conf.h, or write them with --colour rgb888 for LV_COLOR_DEPTH 32\"";
const std::string kDepth32 =
    "\"The images of this file are 32-bit colours, which LVGL 8 takes at LV_COLOR_DEPTH 32 only: set LV_COLOR_DEPTH 32 "
    "in lv_conf.h, or write them with --colour rgb565 for LV_COLOR_DEPTH 16\"";
const std::string kLowFirst =
    "\"The images of this file are RGB565 low byte first, as LVGL 8 takes it with LV_COLOR_16_SWAP 0: write them with "
    "--byte-order be for LV_COLOR_16_SWAP 1\"";
const std::string kHighFirst =
    "\"The images of this file are RGB565 high byte first, as LVGL 8 takes it with LV_COLOR_16_SWAP 1: write them "
    "with --byte-order le for LV_COLOR_16_SWAP 0\"";
const std::string kFrom92 =
    "\"The images of this file are LV_COLOR_FORMAT_L8, which LVGL draws from 9.2 on: use LVGL 9.2 or later, or write "
    "them with --grey 4\"";

// The texts that LVGL would draw wrong with the lv_conf.h or the version at hand stop
// the build, saying what to set or give instead; the same texts build where they fit
// (EveryFormDrawnByLvglAtEachDepth draws them there). LVGL 8 reads true colour in the
// depth of lv_conf.h (RGB565 at 32: past the map's end) and in the byte order that
// LV_COLOR_16_SWAP says; LVGL 9.0 and 9.1 draw nothing of L8. The 9.1 here is LVGL
// 9.2.2's headers under an lv_version.h that says 9.1.
TEST_F(Lvgl, GuardsStopTheBuildWhereLvglWouldDrawWrong) {
    const Build &depth32 = Named(false, 32, false), &depth16 = Named(false, 16, false), &swapped = Named(false, 16, true);
    const Build& nine = Named(true, 16, false);
    for (const Build* b : {&depth32, &depth16, &swapped, &nine})
        if (!b->Present()) GTEST_SKIP() << Missing(*b);
    // LVGL 9.2.2 as 9.1: its lvgl.h after an lv_version.h of 9.1, whose include guard
    // keeps out the one beside lvgl.h.
    fs::create_directories(dir_ / "v91" / "lvgl");
    dwtest::WriteFile(dir_ / "v91" / "lvgl" / "lvgl.h", "#include \"lv_version.h\"\n#include \"" + kTree9 + "/lvgl.h\"\n");
    dwtest::WriteFile(dir_ / "v91" / "lvgl" / "lv_version.h",
                      "#ifndef LVGL_VERSION_H\n#define LVGL_VERSION_H\n#define LVGL_VERSION_MAJOR 9\n"
                      "#define LVGL_VERSION_MINOR 1\n#define LVGL_VERSION_PATCH 0\n#define LVGL_VERSION_INFO \"\"\n#endif\n");
    const std::string as91 = "-isystem " + Quote((dir_ / "v91").string());
    const struct {
        const char* format;
        Args args;
        const Build& build;
        std::string include;  // LVGL's headers
        std::vector<std::string> errors;
    } cases[] = {
        {"lvgl8", {"--colour", "rgb565"}, depth32, kInclude8, {kDepth16}},
        {"lvgl8", {"--colour", "rgb565"}, swapped, kInclude8, {kLowFirst}},
        {"lvgl8", {"--colour", "rgb565", "--byte-order", "le"}, swapped, kInclude8, {kLowFirst}},
        {"lvgl8", {"--colour", "rgb565", "--byte-order", "be"}, depth16, kInclude8, {kHighFirst}},
        {"lvgl8", {"--colour", "rgb565", "--byte-order", "be"}, depth32, kInclude8, {kDepth16, kHighFirst}},
        {"lvgl8", {"--colour", "rgb565"}, depth16, kInclude8, {}},
        {"lvgl8", {"--colour", "rgb888"}, depth16, kInclude8, {kDepth32}},
        {"lvgl8", {"--colour", "rgb888"}, swapped, kInclude8, {kDepth32}},
        {"lvgl8", {"--colour", "rgb888"}, depth32, kInclude8, {}},
        {"lvgl8", {"--colour", "rgb565", "--byte-order", "be"}, swapped, kInclude8, {}},
        {"lvgl8", {"--grey", "8"}, depth32, kInclude8, {}},
        {"lvgl", {"--grey", "8"}, nine, "", {kFrom92}},
        {"lvgl", {"--grey", "8", "--invert"}, nine, "", {kFrom92}},
        {"lvgl", {"--grey", "8"}, nine, kInclude9, {}},
        {"lvgl", {"--grey", "4"}, nine, "", {}},
        {"lvgl", {"--colour", "rgb565"}, nine, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + testing::PrintToString(c.args) + " against " +
                     (c.include.empty() ? "LVGL 9.1" : c.build.name));
        Args args = c.args;
        args.insert(args.end(), {"-f", c.format, "-o", "out.c", "art.png", "other.png"});
        ASSERT_NO_FATAL_FAILURE(Convert(args));
        dwtest::WriteFile(dir_ / "main.c", "#include \"out.c\"\nint main(void) { return (int)art.header.w; }\n");
        const Result r = Compile(c.build, (c.include.empty() ? as91 : "-isystem " + Quote(c.include)) + " -fsyntax-only");
        EXPECT_EQ(Errors(r.err), c.errors) << r.err;
        EXPECT_EQ(r.status != 0, !c.errors.empty()) << r.err;
    }
}

// Both ways the texts include LVGL: "lvgl/lvgl.h", and "lvgl.h" with
// LV_LVGL_H_INCLUDE_SIMPLE (the folder of lvgl.h on the include path).
TEST_F(Lvgl, TextsIncludeLvglBothWays) {
    for (const Build* b : {&Named(true, 16, false), &Named(false, 16, false)}) {
        SCOPED_TRACE(b->name);
        if (!b->Present()) GTEST_SKIP() << Missing(*b);
        ASSERT_NO_FATAL_FAILURE(Convert({"-f", b->v9 ? "lvgl" : "lvgl8", "-o", "out.c", "--frames", "anim.gif"}));
        dwtest::WriteFile(dir_ / "main.c", "#include \"out.c\"\nint main(void) { return (int)ANIM_FRAMES; }\n");
        for (const std::string& flags : {"-isystem " + Quote(b->Include()),
                                        "-DLV_LVGL_H_INCLUDE_SIMPLE -isystem " + Quote(b->v9 ? kTree9 : kTree8)}) {
            const Result r = Compile(*b, flags + " -fsyntax-only");
            EXPECT_EQ(r.status, 0) << flags << "\n" << r.err;
        }
    }
}

// LVGL 8.3 draws nothing of an image 1 pixel wide or high (EveryFormDrawnByLvglAtEachDepth
// shows it): the -f lvgl8 text says so above such a picture, and dotwright warns once
// for each such picture, frames or not. LVGL 9 draws them.
TEST_F(Lvgl, Lvgl8SaysItDrawsNothingOfAPictureOnePixelWideOrHigh) {
    dwtest::GifFile gif;
    gif.width = 5, gif.height = 1;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (int f = 0; f < 3; ++f) {
        dwtest::GifFrame frame;
        frame.width = 5, frame.height = 1, frame.control = true, frame.delay = 10;
        frame.indexes = {1, 0, static_cast<std::uint8_t>(f % 2), 1, 0};
        gif.frames.push_back(frame);
    }
    dwtest::WriteFile(dir_ / "blink.gif", dwtest::WriteGif(gif));
    const std::string line = "LVGL 8.3 draws nothing of an image 1 pixel wide or high (line is 1 x 4 pixels): --canvas "
                             "2x4 gives it a second column";
    const std::string row = "LVGL 8.3 draws nothing of an image 1 pixel wide or high (row is 5 x 1 pixels): --canvas "
                            "5x2 gives it a second row";
    const std::string blink = "LVGL 8.3 draws nothing of an image 1 pixel wide or high (blink is 5 x 1 pixels): --canvas "
                              "5x2 gives it a second row";
    const struct {
        Args args;
        std::vector<std::pair<std::string, std::string>> said;  // the file and the note
    } cases[] = {
        {{"-f", "lvgl8", "line.png"}, {{"line.png", line}}},
        {{"-f", "lvgl8", "--colour", "rgb565", "art.png", "row.png", "line.png"}, {{"row.png", row}, {"line.png", line}}},
        {{"-f", "lvgl8", "--frames", "blink.gif"}, {{"blink.gif", blink}}},
        {{"-f", "lvgl8", "--lvgl-alpha", "--table", "all", "row.png", "art.png"}, {{"row.png", row}}},
        {{"-f", "lvgl8", "art.png", "other.png"}, {}},
        {{"-f", "lvgl", "line.png", "row.png"}, {}},
        {{"-f", "lvgl", "--frames", "blink.gif"}, {}},
        {{"-f", "c", "line.png"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Args args = c.args;
        args.insert(args.end(), {"-o", "out.c"});
        const Result r = Shell(dwtest::CommandLine("", kCommand, args));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string warnings;
        for (const auto& [file, note] : c.said) warnings += "dotwright: " + file + ": warning: " + note + "\n";
        EXPECT_EQ(r.err, warnings);
        const std::string text = dwtest::ReadFile(dir_ / "out.c");
        std::size_t notes = 0;
        for (std::size_t at = text.find("/* LVGL 8.3 "); at != std::string::npos; at = text.find("/* LVGL 8.3 ", at + 1)) ++notes;
        EXPECT_EQ(notes, c.said.size()) << text;
        for (const auto& [file, note] : c.said)
            EXPECT_NE(text.find(" */\n/* " + note + " */\n"), std::string::npos) << text;
    }
}

// --preview shows what the format's library draws: for LVGL, --invert's negative in
// every form, which is the plain preview of the negative picture; for the C text, the
// levels of brightness as a grey OLED lights them, the plain preview of the picture.
// Greys only, whose luma turns round exactly.
TEST_F(Lvgl, PreviewShowsWhatLvglDraws) {
    Picture greys{8, 2, {}}, negative{8, 2, {}};
    for (const int v : {0, 17, 60, 100, 127, 128, 160, 255, 255, 230, 190, 128, 90, 45, 3, 0}) {
        const auto g = static_cast<std::uint8_t>(v), n = static_cast<std::uint8_t>(255 - v);
        greys.colours.push_back({g, g, g, 255});
        negative.colours.push_back({n, n, n, 255});
    }
    dwtest::WriteFile(dir_ / "greys.png", dwtest::WritePng(dwtest::ImageFromColours(8, 2, greys.colours, 6, 8)));
    dwtest::WriteFile(dir_ / "negative.png", dwtest::WritePng(dwtest::ImageFromColours(8, 2, negative.colours, 6, 8)));
    const auto preview = [&](const std::string& format, Args args, const std::string& file) {
        args.insert(args.end(), {"-f", format, "-n", "art", "--preview=ascii", "-o", "out.c", file});
        const Result r = Shell("COLUMNS=80 " + dwtest::CommandLine("", kCommand, args));
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    const struct {
        const char* format;
        Args args;
        bool negativeDrawn;
    } cases[] = {
        {"lvgl", {}, true},           {"lvgl", {"--grey", "2"}, true},  {"lvgl", {"--grey", "4"}, true},
        {"lvgl", {"--grey", "8"}, true}, {"lvgl8", {"--grey", "2"}, true}, {"lvgl8", {"--grey", "8"}, true},
        {"lvgl8", {"--lvgl-alpha"}, true}, {"c", {"--grey", "4"}, false},  {"c", {"--grey", "8"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + testing::PrintToString(c.args));
        Args inverted = c.args;
        inverted.push_back("--invert");
        const std::string shown = preview(c.format, inverted, "greys.png");
        EXPECT_EQ(shown, preview(c.format, c.args, c.negativeDrawn ? "negative.png" : "greys.png"));
        EXPECT_NE(shown, preview(c.format, c.args, c.negativeDrawn ? "greys.png" : "negative.png"));
    }
}

}  // namespace
