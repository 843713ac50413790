// The colour forms that keep alpha, or that panels take in their own byte orders, run
// end to end: each form's bytes for pixels whose every channel is known, and the pairs
// of forms and texts that are refused with the reason.
#include <gtest/gtest.h>

#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

using dwtest::Rgba8;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        s += digits[c >> 4], s += digits[c & 15];
    }
    return s;
}

class ColourForms : public dwtest::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Opaque red, green at half alpha, transparent blue, and (200, 100, 50) at a quarter.
        const std::vector<Rgba8> pixels = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {200, 100, 50, 64}};
        dwtest::WriteFile(dir_ / "p.png", dwtest::WritePng(dwtest::ImageFromColours(4, 1, pixels, 6, 8)));
    }
    dwtest::Result Run(std::vector<std::string> args) {
        args.push_back("p.png");
        return dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args));
    }
};

TEST_F(ColourForms, EachFormHoldsTheChannelsItSays) {
    struct Case {
        std::vector<std::string> options;
        const char* bytes;  // -f raw, in hexadecimal
    };
    const Case cases[] = {
        // Alpha, red, green, blue; the colour as it is, whatever its alpha.
        {{"--colour", "argb8888"}, "ffff0000" "8000ff00" "000000ff" "40c86432"},
        {{"--colour", "argb8888", "--byte-order", "le"}, "0000ffff" "00ff0080" "ff000000" "3264c840"},
        // Each channel times alpha, rounded: 255 x 128 / 255 = 128, 50 x 64 / 255 = 12.5 to 13.
        {{"--colour", "argb8888-premultiplied"}, "ffff0000" "80008000" "00000000" "4032190d"},
        {{"--colour", "argb8565"}, "fff800" "8007e0" "00001f" "40cb26"},
        // One bit of opacity: alpha 128 or more.
        {{"--colour", "argb1555"}, "fc00" "83e0" "001f" "6586"},
        {{"--colour", "argb4444"}, "ff00" "80f0" "000f" "4c63"},
        // Alpha over the luma (299 R + 587 G + 114 B) / 1000: 76, 149, 29, 124.
        {{"--colour", "al88"}, "ff4c" "8095" "001d" "407c"},
        {{"--colour", "a1"}, "c0"},
        {{"--colour", "a2"}, "e1"},
        {{"--colour", "a4"}, "f804"},
        {{"--colour", "a8"}, "ff800040"},
        // The forms without alpha put it over the background, as RGB565 does.
        {{"--colour", "rgb565-swapped"}, "00f8" "ef7f" "ffff" "d9f6"},
        {{"--colour", "rgb565-swapped", "--background", "black"}, "00f8" "0004" "0000" "c130"},
        {{"--colour", "rgb666"}, "fc0000" "7cfc7c" "fcfcfc" "f0d8cc"},
        // Two pixels in three bytes, red and green of the first, then its blue and the
        // second's red, then the second's green and blue.
        {{"--colour", "rgb444"}, "f007f7" "ffffdc"},
        // The colours as they are, then their alpha, a byte a pixel.
        {{"--colour", "rgb565a8"}, "f80007e0001fcb26" "ff800040"},
        {{"--colour", "rgb565a8", "--byte-order", "le"}, "00f8e0071f0026cb" "ff800040"},
        // Pixels of alpha below 128 take the key; those of 128 or more are put over white.
        {{"--colour", "rgb565", "--key", "#0000FF"}, "f800" "7fef" "001f" "001f"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f", "raw", "-o", "p.raw"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const dwtest::Result r = Run(args);
        ASSERT_EQ(r.status, 0) << c.options[1] << ": " << r.err;
        EXPECT_EQ(Hex(dwtest::ReadFile(dir_ / "p.raw")), c.bytes) << c.options[1];
    }
}

TEST_F(ColourForms, CTextWritesSwappedWordsAndWideFormsAsBytes) {
    ASSERT_EQ(Run({"--colour", "rgb565-swapped", "-o", "p.c"}).status, 0);
    const std::string swapped = dwtest::ReadFile(dir_ / "p.c");
    // The word that a little-endian processor stores high byte first, as SPI sends it.
    EXPECT_NE(swapped.find("const uint16_t p[4] = {\n    0x00F8, 0xEF7F, 0xFFFF, 0xD9F6\n};"), std::string::npos) << swapped;
    ASSERT_EQ(Run({"-f", "arduino", "--colour", "argb8888", "-o", "p.h"}).status, 0);
    const std::string wide = dwtest::ReadFile(dir_ / "p.h");
    EXPECT_NE(wide.find("const unsigned char p[16] PROGMEM = {\n    0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00, "
                        "0x00, 0x00, 0xFF, 0x40, 0xC8, 0x64, 0x32\n};"),
              std::string::npos)
        << wide;
    EXPECT_NE(wide.find("#define P_BITS_PER_PIXEL 32"), std::string::npos);
}

TEST_F(ColourForms, PairsThatCannotBeDrawnAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-f", "lvgl", "--colour", "argb8565"},
         "--format lvgl with --colour argb8565: LVGL 9.2's software renderer does not draw LV_COLOR_FORMAT_ARGB8565: use "
         "--colour argb8888, or --format lvgl8 for LVGL 8's true colour with alpha"},
        {{"-f", "lvgl-bin", "--colour", "argb8888-premultiplied"},
         "--format lvgl with --colour argb8888-premultiplied: LVGL 9.2 does not honour LV_IMAGE_FLAGS_PREMULTIPLIED when "
         "it draws, and would darken every edge twice: use --colour argb8888"},
        {{"-f", "lvgl", "--colour", "argb4444"},
         "--format lvgl with --colour argb4444: LVGL 9.2 has no such colour format: use --colour argb8888, al88 or a8"},
        {{"-f", "lvgl", "--colour", "rgb666"},
         "--format lvgl with --colour rgb666: LVGL 9.2 has no such colour format: use --colour rgb565 or rgb888"},
        {{"-f", "lvgl8", "--colour", "argb8888"},
         "--format lvgl8 takes --colour argb8565 (LV_IMG_CF_TRUE_COLOR_ALPHA at LV_COLOR_DEPTH 16) and a1, a2, a4 or a8 "
         "of the forms with alpha"},
        {{"--colour", "argb4444", "--dither", "atkinson"},
         "--colour argb4444 keeps each pixel's alpha, which dithering does not spread: --dither cannot be used with it"},
        {{"--colour", "al88", "--background", "black"},
         "--background has no effect with --colour al88, which keeps each pixel's alpha rather than putting it over a "
         "background"},
        {{"-f", "micropython", "--colour", "argb8888"},
         "--format micropython takes what framebuf does: one bit of ink, --grey 2, 4 or 8, or --colour rgb565"},
        {{"--colour", "argb8888", "--key", "#FF00FF"},
         "--key needs --colour rgb565, bgr565, rgb332, rgb888, rgb565-swapped, rgb666 or rgb444: --colour argb8888 keeps "
         "its alpha itself"},
        {{"--palette", "black,white", "--key", "#FF00FF"},
         "--key needs --colour rgb565, bgr565, rgb332, rgb888, rgb565-swapped, rgb666 or rgb444"},
        {{"--colour", "rgb565", "--key", "magenta"},
         "invalid value 'magenta' for --key: expected black, white, red, yellow, green, blue, orange or #RRGGBB"},
        {{"-f", "lvgl", "--colour", "rgb565", "--key", "#FF00FF"},
         "--format lvgl has no chroma key: LVGL 9 draws no chroma-keyed images: give --colour rgb565a8 or argb8888, "
         "whose alpha it draws, or --format lvgl8"},
        {{"-f", "lvgl8", "--colour", "bgr565", "--key", "#FF00FF"},
         "--format lvgl8 keys true colour alone: --key needs --colour rgb565 or rgb888 with it"},
        {{"--colour", "rgb444", "--byte-order", "le", "-f", "raw"},
         "--byte-order cannot be used with --colour rgb444, which packs two pixels into three bytes in the order "
         "panels read them"},
        {{"-f", "lvgl8", "--colour", "rgb565a8"},
         "--format lvgl8 takes --colour argb8565 (LV_IMG_CF_TRUE_COLOR_ALPHA at LV_COLOR_DEPTH 16) and a1, a2, a4 or a8 "
         "of the forms with alpha"},
        {{"-f", "micropython", "--colour", "rgb444"},
         "--format micropython takes what framebuf does: one bit of ink, --grey 2, 4 or 8, or --colour rgb565"},
        {{"-f", "rust", "--colour", "rgb565-swapped"},
         "--format rust takes embedded-graphics' colour types: one bit of ink, --grey 2, 4 or 8, or --colour rgb565, "
         "bgr565 or rgb888"},
    };
    for (const Case& c : cases) {
        const dwtest::Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "dotwright: " + c.message + " (try 'dotwright --help')\n");
    }
}

// Pictures that hold the key's own colour, each form's bytes: the transparent pixels
// (alpha below 128) exactly the key's value, the real pixels of that value one step of
// green away, every other pixel as without a key.
TEST_F(ColourForms, KeyTakesTheTransparentPixelsAndMovesRealOnesOfItsValue) {
    // Magenta, transparent, magenta at alpha 127 (transparent) and 128 (put over white),
    // a near magenta that cuts to magenta in every form of fewer bits, and grey.
    const std::vector<Rgba8> pixels = {{255, 0, 255, 255}, {0, 0, 0, 0},       {255, 0, 255, 127},
                                       {255, 0, 255, 128}, {250, 2, 251, 255}, {128, 128, 128, 255}};
    dwtest::WriteFile(dir_ / "k.png", dwtest::WritePng(dwtest::ImageFromColours(6, 1, pixels, 6, 8)));
    struct Case {
        const char* colour;
        const char* bytes;
    };
    const Case cases[] = {
        {"rgb565", "f83f" "f81f" "f81f" "fbff" "f83f" "8410"},
        {"bgr565", "f83f" "f81f" "f81f" "fbff" "f83f" "8410"},
        {"rgb565-swapped", "3ff8" "1ff8" "1ff8" "fffb" "3ff8" "1084"},
        {"rgb332", "e7" "e3" "e3" "ef" "e7" "92"},
        {"rgb888", "ff01ff" "ff00ff" "ff00ff" "ff7fff" "fa02fb" "808080"},
        {"rgb666", "fc04fc" "fc00fc" "fc00fc" "fc7cfc" "f800f8" "808080"},
        {"rgb444", "f1ff0f" "f0ff7f" "f1f888"},
    };
    for (const Case& c : cases) {
        const dwtest::Result r =
            dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, {"-f", "raw", "--colour", c.colour, "--key", "#FF00FF",
                                                                      "-o", "k.raw", "k.png"}));
        ASSERT_EQ(r.status, 0) << c.colour << ": " << r.err;
        EXPECT_EQ(Hex(dwtest::ReadFile(dir_ / "k.raw")), c.bytes) << c.colour;
    }
    // Green at its top is moved down: a key of pure green in an opaque picture, read
    // without alpha.
    const std::vector<Rgba8> greens = {{0, 255, 0, 255}, {0, 252, 0, 255}, {0, 0, 0, 255}};
    dwtest::WriteFile(dir_ / "g.png", dwtest::WritePng(dwtest::ImageFromColours(3, 1, greens, 2, 8)));
    const dwtest::Result g = dwtest::RunShell(
        dir_, dwtest::CommandLine("", kCommand, {"-f", "raw", "--colour", "rgb565", "--key", "green", "-o", "g.raw", "g.png"}));
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(Hex(dwtest::ReadFile(dir_ / "g.raw")), "07c0" "07c0" "0000");
}

// Whatever moves the values (both error diffusions, the ordered dither, a margin),
// every transparent pixel is the key and no other pixel is.
TEST_F(ColourForms, KeyHoldsUnderDitheringAndInTheMargins) {
    std::vector<Rgba8> pixels;
    for (int i = 0; i < 24 * 8; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 37);
        // Transparent every fifth pixel; shades around the key elsewhere, for dithering to land on it.
        pixels.push_back({static_cast<std::uint8_t>(240 + i % 16), static_cast<std::uint8_t>(v % 12),
                          static_cast<std::uint8_t>(236 + i % 20), static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 255)});
    }
    dwtest::WriteFile(dir_ / "d.png", dwtest::WritePng(dwtest::ImageFromColours(24, 8, pixels, 6, 8)));
    for (const char* dither : {"floyd-steinberg", "atkinson", "bayer", ""}) {
        std::vector<std::string> args = {"-f", "raw", "--colour", "rgb565", "--key", "#FF00FF", "--canvas", "26x8",
                                         "--align", "left", "-o", "d.raw", "d.png"};
        if (*dither != '\0') args.insert(args.begin(), {"--dither", dither});
        const dwtest::Result r = dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args));
        ASSERT_EQ(r.status, 0) << dither << ": " << r.err;
        const std::string bytes = dwtest::ReadFile(dir_ / "d.raw");
        ASSERT_EQ(bytes.size(), 26u * 8u * 2u);
        int moved = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 26; ++x) {
                const std::size_t at = 2 * static_cast<std::size_t>(y * 26 + x);
                const unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8 |
                                   static_cast<unsigned char>(bytes[at + 1]);
                const bool clear = x >= 24 || pixels[static_cast<std::size_t>(y * 24 + x)][3] == 0;
                EXPECT_EQ(v == 0xF81F, clear) << dither << " at " << x << "," << y << ": " << std::hex << v;
                moved += v == 0xF83F ? 1 : 0;
            }
        EXPECT_GT(moved, 0) << dither << ": no real pixel landed next to the key, so none was shown moved";
    }
}

TEST_F(ColourForms, TextsSayTheKeyAndHoldTheAlphaArray) {
    ASSERT_EQ(Run({"--colour", "rgb565", "--key", "#0000FF", "-o", "k.c"}).status, 0);
    const std::string keyed = dwtest::ReadFile(dir_ / "k.c");
    EXPECT_NE(keyed.find("/* p: p.png, 4 x 1 pixels, one value a pixel, rows in order, 16 bits a pixel, RGB565, transparent "
                         "pixels as the key blue (0x1F), a pixel of its value moved a step of green */\n"
                         "#define P_WIDTH 4\n#define P_HEIGHT 1\n#define P_BITS_PER_PIXEL 16\n#define P_KEY 0x1F\n"),
              std::string::npos)
        << keyed;
    ASSERT_EQ(Run({"-f", "micropython", "--colour", "rgb565-swapped", "--key", "#0000FF", "-o", "k.py"}).status, 0);
    EXPECT_NE(dwtest::ReadFile(dir_ / "k.py").find("\nP_KEY = 0x1F00\n"), std::string::npos);
    // RGB565A8 in C: the words, then the alpha; with --mask the mask after them.
    ASSERT_EQ(Run({"-f", "arduino", "--colour", "rgb565a8", "--mask", "-o", "a.h"}).status, 0);
    const std::string arrays = dwtest::ReadFile(dir_ / "a.h");
    EXPECT_NE(arrays.find("static const uint16_t p[4] PROGMEM = {\n    0xF800, 0x07E0, 0x001F, 0xCB26\n};\n"
                          "/* p_alpha: the alpha of each pixel of the picture, a byte a pixel */\n"
                          "static const unsigned char p_alpha[4] PROGMEM = {\n    0xFF, 0x80, 0x00, 0x40\n};\n"
                          "/* p_mask: 1 where the picture is opaque (alpha 128 or more), horizontal bytes, 8 pixels per "
                          "byte, most significant bit first */\n"
                          "static const unsigned char p_mask[1] PROGMEM = {\n    0xC0\n};\n"),
              std::string::npos)
        << arrays;
}

}  // namespace
