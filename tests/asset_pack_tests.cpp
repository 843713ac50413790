// The binary files around the raw bytes, run end to end: -f raw-header, byte for byte,
// and the asset pack, read back by a C program compiled from the header it comes with,
// every picture's bytes the same as -f raw writes for that picture alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Rgba8;

// Writes small PNG files into the test folder, runs the program on them from a shell there and
// compares what it leaves byte for byte. The pack test ties several runs together: one writes the
// pack and its header, the header is compiled into a small C reader, the reader splits the pack
// into files, and separate raw runs give the bytes those files must equal. The other tests compare
// with bytes and header lines worked out by hand, or with the exact message and status of a
// refused run.
const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kCc = DWTEST_C_COMPILER;

// std::mt19937 gives the same numbers for a seed everywhere, and a braced list is evaluated left
// to right, so a seed stands for one picture. Alpha is 255 or 0 by the parity of the fourth
// number, which gives --mask both kinds of pixel to tell apart.
std::vector<std::uint8_t> Png(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Rgba8> colours;
    for (int i = 0; i < w * h; ++i)
        colours.push_back({static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 2 ? 255 : 0)});
    return dwtest::WritePng(dwtest::ImageFromColours(w, h, colours, 6, 8));
}

// Commands run with dir_ as their folder, so the plain file names in the arguments and in the C
// reader meet the files written under dir_.
class AssetFiles : public dwtest::FolderTest {
protected:
    dwtest::Result Run(const std::vector<std::string>& args) {
        return dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args));
    }
};

// Reads every picture out of the pack through the header's index, and one through its
// macros by name, each into a file of its own.
const char* const kReader = R"(#include <stdio.h>
#include <stdlib.h>
#include "icons.h"

static void put(const char* name, const unsigned char* pack, unsigned long offset, unsigned long size) {
    char path[64];
    FILE* f;
    sprintf(path, "%s.out", name);
    f = fopen(path, "wb");
    fwrite(pack + offset, 1, size, f);
    fclose(f);
}

int main(void) {
    static unsigned char pack[1 << 16];
    FILE* f = fopen("icons.bin", "rb");
    size_t n = fread(pack, 1, sizeof pack, f);
    int i;
    fclose(f);
    if (n != ICONS_SIZE) return 1;
    for (i = 0; i < ICONS_COUNT; ++i) {
        if (icons_index[i].offset % ICONS_ALIGN != 0) return 2;
        put(icons_index[i].name, pack, icons_index[i].offset, icons_index[i].size);
    }
    put("by_name", pack, WIDE_OFFSET, WIDE_SIZE);
    printf("%d %d %d %d\n", WIDE_WIDTH, WIDE_HEIGHT, WIDE_FORM, WIDE_BITS_PER_PIXEL);
    return 0;
}
)";

TEST_F(AssetFiles, PackHoldsEachPictureAsRawWritesIt) {
    dwtest::WriteFile(dir_ / "small.png", Png(5, 3, 1));
    dwtest::WriteFile(dir_ / "wide.png", Png(17, 2, 2));
    dwtest::WriteFile(dir_ / "square.png", Png(8, 8, 3));
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string form;  // WIDE_WIDTH WIDE_HEIGHT WIDE_FORM WIDE_BITS_PER_PIXEL
    };
    // At one bit a row fills whole bytes, so the pictures take 3, 6 and 8 bytes; aligned to 4 they
    // start at 0, 4 and 12, and the first gap is really padded. In the form string 17 and 2 are
    // the size of wide.png; three palette colours need two bits a pixel, and the mask does not add
    // to RGB565's 16.
    const Case cases[] = {
        {"one bit, aligned to 4", {"--pack-align", "4"}, "17 2 0 1"},
        {"RGB565 and the mask, aligned to 64", {"--colour", "rgb565", "--mask", "--pack-align", "64"}, "17 2 4 16"},
        {"levels of grey down columns, unaligned", {"--grey", "4", "--vertical"}, "17 2 1 4"},
        {"a palette", {"--palette", "black,white,red", "--dither", "atkinson"}, "17 2 3 2"},
    };
    for (const Case& c : cases) {
        // These names are tied to kReader: it includes icons.h, opens icons.bin and uses
        // icons_index and the ICONS_ macros, which come from --table. The WIDE_ macros come from
        // the file name wide.png.
        std::vector<std::string> args = {"-f", "pack", "--table", "icons", "--header", "icons.h", "-o", "icons.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"small.png", "wide.png", "square.png"});
        const dwtest::Result packed = Run(args);
        ASSERT_EQ(packed.status, 0) << c.what << ": " << packed.err;
        dwtest::WriteFile(dir_ / "reader.c", std::string(kReader));
        // The offsets and sizes are compiled in, so the reader is built again for each case. With
        // -pedantic and -Werror, a header that is not plain C89 fails here.
        const dwtest::Result built =
            dwtest::RunShell(dir_, Quote(kCc) + " -std=c89 -pedantic -Wall -Wextra -Werror reader.c -o reader");
        ASSERT_EQ(built.status, 0) << c.what << ": " << built.err;
        const dwtest::Result read = dwtest::RunShell(dir_, "./reader");
        // Status 1 means that the pack's length is not ICONS_SIZE, 2 that an offset is not
        // aligned. The reader's buffer holds 65536 bytes, so a larger pack would also end with 1.
        ASSERT_EQ(read.status, 0) << c.what;
        EXPECT_EQ(read.out, c.form + "\n") << c.what;
        for (const char* name : {"small", "wide", "square"}) {
            std::vector<std::string> alone = {"-f", "raw", "-o", std::string(name) + ".raw"};
            for (std::size_t k = 0; k < c.options.size(); ++k) {
                // Skips the option here and its value by the loop's own step, because --pack-align
                // is refused without the pack format. The RGB565 case leaves --colour rgb565
                // --mask.
                if (c.options[k] == "--pack-align") ++k;
                else alone.push_back(c.options[k]);
            }
            alone.push_back(std::string(name) + ".png");
            ASSERT_EQ(Run(alone).status, 0) << c.what;
            const std::string raw = dwtest::ReadFile(dir_ / (std::string(name) + ".raw"));
            // Without this, two empty files would count as equal below.
            EXPECT_FALSE(raw.empty());
            EXPECT_EQ(dwtest::ReadFile(dir_ / (std::string(name) + ".out")), raw) << c.what << ", " << name;
            if (std::string(name) == "wide") {
                EXPECT_EQ(dwtest::ReadFile(dir_ / "by_name.out"), raw) << c.what;
            }
        }
    }
}

TEST_F(AssetFiles, PackPadsWithZerosToTheAlignment) {
    dwtest::WriteFile(dir_ / "a.png", Png(3, 1, 4));  // one byte a picture at one bit
    dwtest::WriteFile(dir_ / "b.png", Png(9, 1, 5));  // two
    // Both pictures from a.png would claim the name A in the header, so the run is refused with
    // status 2.
    ASSERT_EQ(Run({"-f", "pack", "--pack-align", "4", "--header", "p.h", "-o", "p.bin", "a.png", "b.png", "a.png"}).status, 2);
    ASSERT_EQ(Run({"-f", "raw", "-o", "a.raw", "a.png"}).status, 0);
    ASSERT_EQ(Run({"-f", "raw", "-o", "b.raw", "b.png"}).status, 0);
    ASSERT_EQ(Run({"-f", "pack", "--pack-align", "4", "--header", "p.h", "-o", "p.bin", "a.png", "b.png"}).status, 0);
    const std::string a = dwtest::ReadFile(dir_ / "a.raw"), b = dwtest::ReadFile(dir_ / "b.raw");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 2u);
    // One byte of a, three zeros up to offset 4, two bytes of b: 6 in all. Nothing is padded after
    // the last picture, as ASSETS_SIZE below confirms.
    EXPECT_EQ(dwtest::ReadFile(dir_ / "p.bin"), a + std::string(3, '\0') + b);
    const std::string header = dwtest::ReadFile(dir_ / "p.h");
    EXPECT_NE(header.find("#define ASSETS_SIZE 6UL\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define B_OFFSET 4UL\n#define B_SIZE 2UL\n#define B_WIDTH 9\n#define B_HEIGHT 1\n"
                          "#define B_FORM 0\n#define B_BITS_PER_PIXEL 1\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("    {0UL, 1UL, 3UL, 1UL, 0, 1, \"a\"},\n    {4UL, 2UL, 9UL, 1UL, 0, 1, \"b\"}\n};"),
              std::string::npos)
        << header;
}

TEST_F(AssetFiles, RawHeaderSaysWhatTheBytesAre) {
    // 3 x 2: black, white, black / white, white, black.
    const std::vector<Rgba8> pixels = {{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},
                                       {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
    dwtest::WriteFile(dir_ / "p.png", dwtest::WritePng(dwtest::ImageFromColours(3, 2, pixels, 6, 8)));
    struct Case {
        std::vector<std::string> options;
        // The literals need the s suffix: it keeps their length, while a plain literal would end
        // at its first zero byte.
        std::string header;  // the 24 bytes
        std::string data;
    };
    using namespace std::string_literals;
    // Worked from the pixels, black being the set bit: the rows 101 and 001, filled up to a byte,
    // give A0 20. With --vertical a byte is a column with its top pixel in the lowest bit: 01, 00,
    // 03. Two-bit grey writes black as 11, so 11 00 11 gives CC; the two mask bytes E0 follow,
    // three opaque pixels a row.
    const Case cases[] = {
        {{}, "DWPX\x01\x00\x01\x00\x03\0\0\0\x02\0\0\0\x01\x00\x01\x00\x02\0\0\0"s, "\xA0\x20"s},
        {{"--vertical"}, "DWPX\x01\x00\x01\x03\x03\0\0\0\x02\0\0\0\x01\x00\x01\x00\x03\0\0\0"s, "\x01\x00\x03"s},
        {{"--colour", "rgb565", "--byte-order", "le"}, "DWPX\x01\x04\x10\x04\x03\0\0\0\x02\0\0\0\x01\x00\x01\x00\x0C\0\0\0"s,
         "\x00\x00\xFF\xFF\x00\x00\xFF\xFF\xFF\xFF\x00\x00"s},
        {{"--grey", "2", "--mask"}, "DWPX\x01\x01\x02\x00\x03\0\0\0\x02\0\0\0\x01\x00\x02\x00\x04\0\0\0"s,
         "\xCC\x0C\xE0\xE0"s},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f", "raw-header", "-o", "p.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("p.png");
        ASSERT_EQ(Run(args).status, 0);
        // The number of options names the failing case: 0, 1, 4 and 3 are all different.
        EXPECT_EQ(dwtest::ReadFile(dir_ / "p.bin"), c.header + c.data) << c.options.size();
    }
}

TEST_F(AssetFiles, PackOptionsAreRefusedWhereTheyMeanNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // 3 is in range but no power of two, while 131072 is a power of two out of range, so the two
    // checks show by their different messages. The test writes no a.png: the refusals must come
    // from the options.
    const Case cases[] = {
        {{"--pack-align", "4", "a.png"}, "--pack-align needs --format pack"},
        {{"-f", "pack", "--pack-align", "3", "a.png"}, "invalid value '3' for --pack-align: expected a power of two from 1 to 65536"},
        {{"-f", "pack", "--pack-align", "131072", "a.png"},
         "invalid value '131072' for --pack-align: expected a whole number from 1 to 65536"},
        {{"-f", "raw-header", "--header", "a.h", "a.png"}, "--header needs --format c, arduino or pack"},
    };
    for (const Case& c : cases) {
        const dwtest::Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "dotwright: " + c.message + " (try 'dotwright --help')\n");
    }
}

}  // namespace
