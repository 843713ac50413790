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

}  // namespace
