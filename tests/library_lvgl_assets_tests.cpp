// LVGL 9's compressed images and LVGL 9 and 8 .bin files, drawn by LVGL itself: the
// library built from its unmodified sources under DOTWRIGHT_THIRDPARTY (LVGL 9.2 with
// LV_USE_RLE, LV_USE_LZ4_INTERNAL and LV_BIN_DECODER_RAM_LOAD), the text compiled
// with it, the .bin file read through a memory file system, every pixel of the display
// compared with the picture converted.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Rgba8;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kCc = DWTEST_C_COMPILER;
const std::string kHarness = DWTEST_LVGL_HARNESS;

// A build of LVGL: its static library, the folder of its lv_conf.h and the folder
// whose link named lvgl leads to its tree.
struct Lvgl {
    std::string library, conf, include;
    bool Found() const { return !library.empty() && fs::exists(library); }
};

Lvgl Build(const std::string& parts) {
    const auto bar = parts.find('|'), second = parts.find('|', bar + 1);
    return {parts.substr(0, bar), parts.substr(bar + 1, second - bar - 1), parts.substr(second + 1)};
}

const Lvgl kLvgl9 = Build(DWTEST_LVGL9);
const Lvgl kLvgl8 = Build(DWTEST_LVGL8);
const Lvgl kLvgl8At16 = Build(DWTEST_LVGL8_16);

// The screen behind the images: a colour no picture here holds.
constexpr const char* kBackground = "336699";

struct Picture {
    int w, h;
    std::vector<Rgba8> colours;
};

// Rows that RLE and LZ4 meet: runs longer than 127 pixels, noise, a run to the row's
// end and one across rows, over `colours`.
Picture Mixed(const std::vector<Rgba8>& colours, unsigned seed, int width = 150) {
    Picture p{width, 7, {}};
    std::mt19937 random(seed);
    const auto any = [&] { return colours[random() % colours.size()]; };
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            Rgba8 c = colours[0];
            if (y == 1 || y == 3) c = any();
            else if (y == 2) c = x < 140 ? colours[1 % colours.size()] : colours[2 % colours.size()];
            else if (y == 5) c = colours[static_cast<std::size_t>(x) % colours.size()];
            else if (y == 6) c = x < 75 ? colours[0] : any();
            p.colours.push_back(c);
        }
    return p;
}

std::vector<Rgba8> Greys(int step) {
    std::vector<Rgba8> g;
    for (int v = 0; v <= 255; v += step) g.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 255});
    return g;
}

std::vector<Rgba8> AnyColours(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Rgba8> c;
    for (int i = 0; i < n; ++i)
        c.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), 255});
    return c;
}

const std::vector<Rgba8> kPure = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255},   {255, 255, 255, 255},
                                  {0, 0, 0, 255},   {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
const std::vector<Rgba8> kInk = {{255, 255, 255, 255}, {0, 0, 0, 255}};
const std::vector<Rgba8> kFour = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};

// The display as LVGL should show the picture: each pixel its own colour.
std::string Expected(const Picture& p) {
    std::ostringstream s;
    char hex[8];
    for (int y = 0; y < p.h; ++y) {
        for (int x = 0; x < p.w; ++x) {
            const Rgba8& c = p.colours[static_cast<std::size_t>(y * p.w + x)];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", c[0], c[1], c[2]);
            s << (x ? " " : "") << hex;
        }
        s << '\n';
    }
    return s.str();
}

// The first pixel where two displays differ, or empty.
std::string Difference(const std::string& got, const std::string& want) {
    if (got == want) return std::string();
    std::istringstream a(got), b(want);
    std::string x, y;
    for (int i = 0;; ++i) {
        const bool more = static_cast<bool>(a >> x), wanted = static_cast<bool>(b >> y);
        if (!more || !wanted) return "the display ends at pixel " + std::to_string(i);
        if (x != y) return "pixel " + std::to_string(i) + " is " + x + ", not " + y;
    }
}

// One form of the pictures: the options and the pictures whose colours it keeps exactly.
struct Form {
    const char* name;
    std::vector<std::string> options;
    Picture picture;
};

std::vector<Form> Forms9() {
    return {
        {"I1", {}, Mixed(kInk, 1)},
        {"I2", {"--palette", "black,white,red,blue"}, Mixed(kFour, 2)},
        {"I4", {"--grey", "4"}, Mixed(Greys(17), 3)},
        {"L8", {"--grey", "8"}, Mixed(Greys(1), 4)},
        {"RGB565", {"--colour", "rgb565"}, Mixed(kPure, 5)},
        {"RGB888", {"--colour", "rgb888"}, Mixed(AnyColours(40, 9), 6)},
    };
}

class LvglAssets : public dwtest::FolderTest {
protected:
    // Runs dotwright on the picture, written as a PNG; the status and messages.
    dwtest::Result Convert(const Picture& p, const std::vector<std::string>& args, const std::string& out) {
        dwtest::WriteFile(dir_ / "image.png", dwtest::WritePng(dwtest::ImageFromColours(p.w, p.h, p.colours, 6, 8)));
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", out, "image.png"});
        return dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, all));
    }

    // The harness built against `lvgl`, with the text `text` (empty: for .bin files).
    std::string Harness(const Lvgl& lvgl, const std::string& text, const std::string& exe) {
        std::string command = Quote(kCc) + " -w -O1 -DLV_CONF_INCLUDE_SIMPLE -I" + Quote(lvgl.conf) + " -I" +
                              Quote(lvgl.include) + " " + Quote(kHarness);
        if (!text.empty()) command += " -DIMAGE=image " + Quote(text);
        command += " " + Quote(lvgl.library) + " -lm -o " + Quote(exe);
        const dwtest::Result built = dwtest::RunShell(dir_, command);
        EXPECT_EQ(built.status, 0) << built.err.substr(0, 4000);
        return (dir_ / exe).string();
    }

    std::string Draw(const std::string& exe, const std::string& bin = "") {
        const dwtest::Result drawn = dwtest::RunShell(dir_, Quote(exe) + " " + kBackground + (bin.empty() ? "" : " " + Quote(bin)));
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        return drawn.out;
    }
};

const std::vector<std::vector<std::string>> kMethods = {{}, {"--compress", "rle"}, {"--compress", "lz4"}, {"--compress", "auto"}};

std::string Said(const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s.empty() ? "uncompressed" : s;
}

TEST_F(LvglAssets, Lvgl9DrawsEveryCompressedArray) {
    if (!kLvgl9.Found()) GTEST_SKIP() << "LVGL 9.2.2 not built (DOTWRIGHT_THIRDPARTY names no lvgl-9.2.2)";
    for (const Form& form : Forms9())
        for (const auto& method : kMethods) {
            std::vector<std::string> args = {"-f", "lvgl"};
            args.insert(args.end(), form.options.begin(), form.options.end());
            args.insert(args.end(), method.begin(), method.end());
            const dwtest::Result run = Convert(form.picture, args, "image.c");
            ASSERT_EQ(run.status, 0) << form.name << ", " << Said(method) << ": " << run.err;
            const std::string text = dwtest::ReadFile(dir_ / "image.c");
            if (!method.empty() && method[1] != "auto") {
                EXPECT_NE(text.find(".flags = LV_IMAGE_FLAGS_COMPRESSED,"), std::string::npos) << form.name;
            }
            const std::string got = Draw(Harness(kLvgl9, "image.c", "draw_c"));
            EXPECT_EQ(Difference(got, Expected(form.picture)), "") << form.name << ", " << Said(method);
        }
}

TEST_F(LvglAssets, Lvgl9DrawsEveryBinFile) {
    if (!kLvgl9.Found()) GTEST_SKIP() << "LVGL 9.2.2 not built (DOTWRIGHT_THIRDPARTY names no lvgl-9.2.2)";
    const std::string exe = Harness(kLvgl9, "", "draw_bin");
    for (const Form& form : Forms9())
        for (const auto& method : kMethods) {
            std::vector<std::string> args = {"-f", "lvgl-bin"};
            args.insert(args.end(), form.options.begin(), form.options.end());
            args.insert(args.end(), method.begin(), method.end());
            const dwtest::Result run = Convert(form.picture, args, "image.bin");
            if (std::string(form.name) == "L8" && method.empty()) {
                // LVGL 9.2's .bin decoder loads no L8 as it is: refused, nothing written.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "dotwright: image.bin: LVGL 9.2 draws L8 .bin files only compressed (its .bin decoder "
                                   "loads ARGB8888, XRGB8888, RGB888, RGB565, RGB565A8 and ARGB8565 as they are): give "
                                   "--compress rle, lz4 or auto\n");
                EXPECT_FALSE(fs::exists(dir_ / "image.bin"));
                continue;
            }
            ASSERT_EQ(run.status, 0) << form.name << ", " << Said(method) << ": " << run.err;
            const std::string got = Draw(exe, "image.bin");
            EXPECT_EQ(Difference(got, Expected(form.picture)), "") << form.name << ", " << Said(method);
            fs::remove(dir_ / "image.bin");
        }
}

TEST_F(LvglAssets, BinFileHeadersAreLvglsOwn) {
    // A 3 x 2 picture of one bit: LVGL 9's 12 bytes, then the palette and the rows.
    const Picture p{3, 2, {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}};
    ASSERT_EQ(Convert(p, {"-f", "lvgl-bin"}, "nine.bin").status, 0);
    const std::string nine = dwtest::ReadFile(dir_ / "nine.bin");
    EXPECT_EQ(nine, std::string("\x19\x07\x00\x00\x03\x00\x02\x00\x01\x00\x00\x00"
                                "\xFF\xFF\xFF\xFF\x00\x00\x00\xFF"
                                "\xA0\x20", 22));
    // LVGL 8's word: cf 7 in bits 0 to 4, w 3 from bit 10, h 2 from bit 21.
    ASSERT_EQ(Convert(p, {"-f", "lvgl8-bin"}, "eight.bin").status, 0);
    EXPECT_EQ(dwtest::ReadFile(dir_ / "eight.bin"), std::string("\x07\x0C\x40\x00"
                                                                "\xFF\xFF\xFF\xFF\x00\x00\x00\xFF"
                                                                "\xA0\x20", 14));
    // Compressed: the flag, then the prefix with the sizes LVGL checks against the file's.
    ASSERT_EQ(Convert(p, {"-f", "lvgl-bin", "--compress", "rle"}, "rle.bin").status, 0);
    const std::string rle = dwtest::ReadFile(dir_ / "rle.bin");
    ASSERT_GE(rle.size(), 24u);
    EXPECT_EQ(rle.substr(0, 4), std::string("\x19\x07\x08\x00", 4));
    EXPECT_EQ(rle.substr(12, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(static_cast<unsigned char>(rle[16]), rle.size() - 24);
    EXPECT_EQ(static_cast<unsigned char>(rle[20]), 10u);
}

// Pixels wholly opaque or wholly transparent: LVGL shows the one as it is and the
// other as the background, however it blends what lies between.
// The screen is `behind`: the background as the display holds it.
std::string ExpectedOver(const Picture& p, Rgba8 (*shown)(Rgba8), Rgba8 behind = {0x33, 0x66, 0x99, 255}) {
    Picture seen = p;
    for (Rgba8& c : seen.colours) c = c[3] == 0 ? behind : shown(c);
    return Expected(seen);
}

Picture WithHoles(Picture p, unsigned seed) {
    std::mt19937 random(seed);
    for (Rgba8& c : p.colours)
        if (random() % 3 == 0) c[3] = 0;
    return p;
}

TEST_F(LvglAssets, Lvgl9DrawsTheFormsWithAlpha) {
    if (!kLvgl9.Found()) GTEST_SKIP() << "LVGL 9.2.2 not built (DOTWRIGHT_THIRDPARTY names no lvgl-9.2.2)";
    struct AlphaForm {
        const char* colour;
        Picture picture;
        Rgba8 (*shown)(Rgba8);
    };
    const AlphaForm forms[] = {
        {"argb8888", WithHoles(Mixed(AnyColours(30, 21), 22), 23), [](Rgba8 c) { return c; }},
        {"al88", WithHoles(Mixed(Greys(1), 24), 25), [](Rgba8 c) { return c; }},
        // Alpha alone takes the image's recolouring, black unless a style says otherwise.
        {"a8", WithHoles(Mixed(kPure, 26), 27), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
        {"a1", WithHoles(Mixed(kPure, 28), 29), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
        // The colours, then the alpha; 151 x 7 pixels make data of an odd number of
        // bytes, whose RLE ends in a block padded with a zero.
        {"rgb565a8", WithHoles(Mixed(kPure, 30, 151), 31), [](Rgba8 c) { return c; }},
    };
    const std::string bin = Harness(kLvgl9, "", "draw_bin");
    for (const AlphaForm& form : forms)
        for (const auto& method : kMethods) {
            for (const char* format : {"lvgl", "lvgl-bin"}) {
                const bool file = std::string(format) == "lvgl-bin";
                // LVGL 9.2's .bin decoder loads AL88 only compressed.
                if (file && std::string(form.colour) == "al88" && method.empty()) continue;
                std::vector<std::string> args = {"-f", format, "--colour", form.colour};
                args.insert(args.end(), method.begin(), method.end());
                const dwtest::Result run = Convert(form.picture, args, file ? "image.bin" : "image.c");
                ASSERT_EQ(run.status, 0) << form.colour << ", " << Said(method) << ": " << run.err;
                const std::string got = file ? Draw(bin, "image.bin") : Draw(Harness(kLvgl9, "image.c", "draw_c"));
                EXPECT_EQ(Difference(got, ExpectedOver(form.picture, form.shown)), "")
                    << format << ", " << form.colour << ", " << Said(method);
                fs::remove(dir_ / "image.bin");
            }
        }
}

TEST_F(LvglAssets, Lvgl8DrawsEveryBinFile) {
    if (!kLvgl8.Found()) GTEST_SKIP() << "LVGL 8.3.11 not built (DOTWRIGHT_THIRDPARTY names no lvgl-8.3.11)";
    const std::string exe = Harness(kLvgl8, "", "draw_bin8");
    // LVGL 8 at LV_COLOR_DEPTH 32 reads its indexed forms from a file.
    const std::vector<Form> forms = {
        {"INDEXED_1BIT", {}, Mixed(kInk, 11)},
        {"INDEXED_2BIT", {"--palette", "black,white,red,blue"}, Mixed(kFour, 12)},
        {"INDEXED_4BIT", {"--grey", "4"}, Mixed(Greys(17), 13)},
        {"INDEXED_8BIT", {"--grey", "8"}, Mixed(Greys(1), 14)},
    };
    for (const Form& form : forms) {
        std::vector<std::string> args = {"-f", "lvgl8-bin"};
        args.insert(args.end(), form.options.begin(), form.options.end());
        const dwtest::Result run = Convert(form.picture, args, "image.bin");
        ASSERT_EQ(run.status, 0) << form.name << ": " << run.err;
        EXPECT_EQ(Difference(Draw(exe, "image.bin"), Expected(form.picture)), "") << form.name;
    }
}

// A colour as LVGL 8 at LV_COLOR_DEPTH 16 holds and shows it: cut to RGB565, then
// widened as its lv_color_to32 does.
Rgba8 At16(Rgba8 c) {
    const unsigned r = c[0] >> 3, g = c[1] >> 2, b = c[2] >> 3;
    return {static_cast<std::uint8_t>((r * 263 + 7) >> 5), static_cast<std::uint8_t>((g * 259 + 3) >> 6),
            static_cast<std::uint8_t>((b * 263 + 7) >> 5), 255};
}

TEST_F(LvglAssets, Lvgl8DrawsTrueColourWithAlphaAndTheAlphaForms) {
    if (!kLvgl8At16.Found()) GTEST_SKIP() << "LVGL 8.3.11 not built (DOTWRIGHT_THIRDPARTY names no lvgl-8.3.11)";
    struct AlphaForm {
        const char* colour;
        Picture picture;
        Rgba8 (*shown)(Rgba8);
    };
    // The alpha forms take the image's recolouring, black unless a style says otherwise.
    const AlphaForm forms[] = {
        {"argb8565", WithHoles(Mixed(AnyColours(30, 41), 42), 43), At16},
        {"a1", WithHoles(Mixed(kPure, 44), 45), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
        {"a2", WithHoles(Mixed(kPure, 46), 47), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
        {"a4", WithHoles(Mixed(kPure, 48), 49), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
        {"a8", WithHoles(Mixed(kPure, 50), 51), [](Rgba8) { return Rgba8{0, 0, 0, 255}; }},
    };
    for (const AlphaForm& form : forms) {
        const dwtest::Result run = Convert(form.picture, {"-f", "lvgl8", "--colour", form.colour}, "image.c");
        ASSERT_EQ(run.status, 0) << form.colour << ": " << run.err;
        const std::string got = Draw(Harness(kLvgl8At16, "image.c", "draw8"));
        EXPECT_EQ(Difference(got, ExpectedOver(form.picture, form.shown, At16({0x33, 0x66, 0x99, 255}))), "") << form.colour;
    }
}

// LVGL 8's chroma-keyed true colour, with the key lv_conf.h has by default (pure
// green): the transparent pixels show the screen behind, and the real green pixels
// show, moved a step of green, where without the move they would vanish.
TEST_F(LvglAssets, Lvgl8LeavesOutTheKeyAndShowsTheColourMovedFromIt) {
    if (!kLvgl8At16.Found()) GTEST_SKIP() << "LVGL 8.3.11 not built (DOTWRIGHT_THIRDPARTY names no lvgl-8.3.11)";
    const Picture picture = WithHoles(Mixed(kPure, 52), 53);
    const auto moved = [](Rgba8 c) { return c == Rgba8{0, 255, 0, 255} ? Rgba8{0, 254, 0, 255} : c; };
    std::size_t greens = 0;
    for (const Rgba8& c : picture.colours) greens += c == Rgba8{0, 255, 0, 255} ? 1u : 0u;
    ASSERT_GT(greens, 0u);
    // At depth 16 RGB565 (its green 62 of 63 shows as 250), at depth 32 the colour itself.
    Picture seen16 = picture, seen32 = picture;
    for (Rgba8& c : seen16.colours) c = c[3] == 0 ? c : At16(c == Rgba8{0, 255, 0, 255} ? Rgba8{0, 248, 0, 255} : c);
    for (Rgba8& c : seen32.colours) c = c[3] == 0 ? c : moved(c);
    const dwtest::Result c16 = Convert(picture, {"-f", "lvgl8", "--colour", "rgb565", "--key", "#00FF00"}, "image.c");
    ASSERT_EQ(c16.status, 0) << c16.err;
    const std::string text = dwtest::ReadFile(dir_ / "image.c");
    EXPECT_NE(text.find(".cf = LV_IMG_CF_TRUE_COLOR_CHROMA_KEYED,"), std::string::npos);
    EXPECT_NE(text.find("/* LVGL 8 leaves out the pixels of LV_COLOR_CHROMA_KEY: these images need #define "
                        "LV_COLOR_CHROMA_KEY lv_color_hex(0x00FF00) in lv_conf.h */"),
              std::string::npos);
    EXPECT_EQ(Difference(Draw(Harness(kLvgl8At16, "image.c", "draw8")),
                         ExpectedOver(seen16, [](Rgba8 c) { return c; }, At16({0x33, 0x66, 0x99, 255}))),
              "");
    if (!kLvgl8.Found()) return;
    // From a .bin file at depth 32.
    const dwtest::Result bin = Convert(picture, {"-f", "lvgl8-bin", "--colour", "rgb888", "--key", "#00FF00"}, "image.bin");
    ASSERT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(Difference(Draw(Harness(kLvgl8, "", "draw_bin8"), "image.bin"), ExpectedOver(seen32, [](Rgba8 c) { return c; })), "");
}

}  // namespace
