// Runs the built dotwright command (DOTWRIGHT_COMMAND, through DOTWRIGHT_RUNNER such
// as "wine" when set) and checks standard output, standard error, status and files;
// the texts it writes are compiled by the host's C and C++ compilers and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <sstream>

#include "support/bmp_writer.hpp"
#include "support/colour_reference.hpp"
#include "support/gif_writer.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::OverWhite;
using dwtest::ReadFile;
using dwtest::Result;
using dwtest::WriteFile;
using Bytes = std::vector<std::uint8_t>;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kClassic = dwtest::Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
const bool kWindows = kCommand.size() > 4 && kCommand.substr(kCommand.size() - 4) == ".exe";
const bool kWine = kRunner.find("wine") != std::string::npos;
// Messages end the host's way; the texts are the same everywhere.
const std::string kEol = kWindows ? "\r\n" : "\n";

std::string Hex(const Bytes& bytes) {
    std::string s;
    for (auto b : bytes) s += "0123456789ABCDEF"[b >> 4], s += "0123456789ABCDEF"[b & 15];
    return s;
}

class Command : public dwtest::FolderTest {
protected:
    Result Run(const std::vector<std::string>& args, const std::string& input = "") const {
        return dwtest::RunShell(dir_, dwtest::CommandLine(kRunner, kCommand, args), input.empty() ? "" : (dir_ / input).string());
    }
    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The absolute form in which messages name a file of the folder.
    std::string Shown(const std::string& name) const { return dwtest::ShownPath(Path(name), kWindows); }
    std::string Line(const std::string& text) const { return text + kEol; }

    // A 1-bit bitmap of the grid in pure black and white.
    void Picture(const std::string& name, const dwtest::Grid& g) const {
        fs::create_directories(Path(name).parent_path());
        WriteFile(Path(name), dwtest::PlainBmp(g));
    }

    // Compiles main.c (which may include what the command wrote) with `compiler` and
    // the given flags, runs it and returns what it printed.
    std::string CompileAndRun(const std::string& compiler, const std::string& extra = "") const {
        const Result build = Shell(compiler + " -Wall -Wextra -Werror " + extra + " -o prog main.c");
        EXPECT_EQ(build.status, 0) << compiler << " " << extra << "\n" << build.err;
        if (build.status != 0) return std::string();
        return Shell("./prog").out;
    }
};

const std::vector<std::pair<std::string, std::string>> kCompilers = {
    {"gcc -x c -std=c89 -pedantic", "C89"}, {"gcc -x c -std=c11 -pedantic", "C11"}, {"g++ -x c++ -std=c++17 -pedantic", "C++17"}};

// A program that prints a picture's size and bytes from the given declarations.
std::string Printer(const std::string& include, const std::string& width, const std::string& height,
                    const std::string& array) {
    return "#include <stdio.h>\n" + include +
           "int main(void) {\n    unsigned i;\n    printf(\"%d %d \", (int)(" + width + "), (int)(" + height +
           "));\n    for (i = 0; i < sizeof " + array + "; ++i) printf(\"%02X\", (unsigned)" + array +
           "[i]);\n    return 0;\n}\n";
}

const dwtest::Grid kGrid = dwtest::RandomGrid(21, 6, 7);

// A program that prints an array of 16-bit words, each as four digits.
std::string WordPrinter(const std::string& include, const std::string& array) {
    return "#include <stdio.h>\n" + include + "int main(void) {\n    unsigned i;\n    for (i = 0; i < sizeof " + array +
           " / sizeof " + array + "[0]; ++i) printf(\"%04X\", (unsigned)" + array + "[i]);\n    return 0;\n}\n";
}

// Colours of every kind at every alpha, row-major from the top: the picture that the
// depths of more than one bit are checked on.
std::vector<dwtest::Rgba8> ColourfulPixels(int w, int h) {
    std::vector<dwtest::Rgba8> pixels;
    std::uint32_t s = 12345;
    for (int i = 0; i < w * h; ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::uint8_t alpha = i % 5 == 0 ? 0 : i % 7 == 0 ? static_cast<std::uint8_t>(s >> 24) : 255;
        pixels.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16), alpha});
    }
    return pixels;
}


TEST_F(Command, WritesCToStandardOutput) {
    Picture("logo.bmp", kGrid);
    const Result r = Run({"logo.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Bytes bytes = dwtest::ReferencePack(kGrid, 8, false);
    std::string text = std::string("/* Generated by dotwright ") + dotwright::kVersion +
                       " */\n\n/* logo: logo.bmp, 21 x 6 pixels, horizontal bytes, 8 pixels per byte, most "
                       "significant bit first, ink: luma below 128 */\n#define LOGO_WIDTH 21\n#define LOGO_HEIGHT 6\n"
                       "extern const unsigned char logo[18];\nconst unsigned char logo[18] = {\n    ";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        text += "0x" + Hex({bytes[k]});
        text += k + 1 == bytes.size() ? "\n" : k % 16 == 15 ? ",\n    " : ", ";
    }
    EXPECT_EQ(r.out, text + "};\n");
    // An absolute path begins with "/" here, and under Wine too; it is never an option.
    const Result absolute = Run({"-o", Path("out.c").string(), Path("logo.bmp").string()});
    EXPECT_EQ(absolute.status, 0) << absolute.err;
    EXPECT_NE(ReadFile(Path("out.c")).find("const unsigned char logo[18] = {"), std::string::npos);
}

TEST_F(Command, EveryFormatCompilesAndHoldsThePicture) {
    Picture("logo.bmp", kGrid);
    const std::string sizes = "21 6 ";
    const std::string horizontal = Hex(dwtest::ReferencePack(kGrid, 8, false));
    const struct {
        std::vector<std::string> args;
        std::string program;
        std::string printed;
        bool c89;  // the classic text has // comments, which C89 lacks
    } cases[] = {
        {{"-o", "out.c"}, Printer("#include \"out.c\"\n", "LOGO_WIDTH", "LOGO_HEIGHT", "logo"), sizes + horizontal, true},
        {{"-f", "arduino", "-o", "out.c"}, Printer("#include \"out.c\"\n", "LOGO_WIDTH", "LOGO_HEIGHT", "logo"),
         sizes + horizontal, true},
        {{"-f", "c", "--crlf", "-o", "out.c"}, Printer("#include \"out.c\"\n", "LOGO_WIDTH", "LOGO_HEIGHT", "logo"),
         sizes + horizontal, true},
        {{"-f", "xbm", "-o", "out.xbm"}, Printer("#include \"out.xbm\"\n", "logo_width", "logo_height", "logo_bits"),
         sizes + Hex(dwtest::ReferencePack(kGrid, 8, false, false)), true},
        {{"--vertical", "-p", "3", "-o", "out.c"}, Printer("#include \"out.c\"\n", "LOGO_WIDTH", "LOGO_HEIGHT", "logo"),
         sizes + Hex(dwtest::ReferencePack(kGrid, 3, true)), true},
        {{"-f", "classic", "--size-prefix", "both", "-o", "out.c"}, Printer("#include \"out.c\"\n", "21", "6", "logo"),
         sizes + "1500060000150006" + horizontal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto args = c.args;
        args.push_back("logo.bmp");
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        WriteFile(Path("main.c"), c.program);
        for (const auto& [compiler, name] : kCompilers) {
            if (name == "C89" && !c.c89) continue;
            EXPECT_EQ(CompileAndRun(compiler), c.printed) << name;
        }
    }
}

TEST_F(Command, EveryDepthCompilesAndHoldsItsValues) {
    const int w = 13, h = 5;
    const auto pixels = ColourfulPixels(w, h);
    WriteFile(Path("art.png"), dwtest::WritePng(dwtest::ImageFromColours(w, h, pixels, 6, 8)));
    // Each pixel's value, worked out here from the colour alone.
    auto luma = [](dwtest::Rgba8 c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; };
    auto grey = [&](int bits, bool invert) {
        return [=](dwtest::Rgba8 c) {
            const int y = luma(OverWhite(c));
            return static_cast<std::uint32_t>(std::lround((invert ? y : 255 - y) * ((1 << bits) - 1) / 255.0));
        };
    };
    auto rgb565 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
    };
    auto bgr565 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3);
    };
    auto rgb332 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[0] >> 5) << 5 | (c[1] >> 5) << 2 | c[2] >> 6);
    };
    auto rgb888 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
    };
    const std::vector<dwtest::Rgba8> seven = {{0, 0, 0, 255},   {255, 255, 255, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                              {255, 0, 0, 255}, {255, 255, 0, 255},   {255, 128, 0, 255}};
    auto nearest = [&](std::size_t count) {
        return [=](dwtest::Rgba8 c) {
            c = OverWhite(c);
            std::uint32_t best = 0, bestDistance = ~0u;
            for (std::size_t i = 0; i < count; ++i) {
                const int dr = c[0] - seven[i][0], dg = c[1] - seven[i][1], db = c[2] - seven[i][2];
                const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
                if (d < bestDistance) bestDistance = d, best = static_cast<std::uint32_t>(i);
            }
            return best;
        };
    };
    auto mask = [](dwtest::Rgba8 c) { return c[3] >= 128 ? 1u : 0u; };
    const struct {
        std::vector<std::string> args;
        int bits;
        std::function<std::uint32_t(dwtest::Rgba8)> value;
        bool vertical;
        const char* array;
        bool words;
        bool bigEndian;
    } cases[] = {
        {{"--grey", "2"}, 2, grey(2, false), false, "art", false, true},
        {{"--grey", "4", "--invert"}, 4, grey(4, true), false, "art", false, true},
        {{"--grey", "4", "--vertical", "--bit-order", "lsb"}, 4, grey(4, false), true, "art", false, true},
        {{"--grey", "8"}, 8, grey(8, false), false, "art", false, true},
        {{"--grey", "8", "--mask"}, 1, mask, false, "art_mask", false, true},
        {{"--colour", "rgb565"}, 16, rgb565, false, "art", true, true},
        {{"--colour", "bgr565", "--mask"}, 16, bgr565, false, "art", true, true},
        {{"--colour", "rgb332"}, 8, rgb332, false, "art", false, true},
        {{"--colour", "rgb888"}, 24, rgb888, false, "art", false, true},
        {{"--colour", "rgb888", "--byte-order", "le"}, 24, rgb888, false, "art", false, false},
        {{"--palette", "black,white"}, 1, nearest(2), false, "art", false, true},
        {{"--palette", "black,white,green,blue,red,yellow,orange"}, 4, nearest(7), false, "art", false, true},
        {{"--palette", "white,black,green", "--planes"}, 1, [&](dwtest::Rgba8 c) { return nearest(3)(c) == 0 ? 1u : 0u; },
         false, "art_black", false, true},
    };
    for (const auto& c : cases) {
        for (const char* format : {"c", "arduino"}) {
            SCOPED_TRACE(testing::PrintToString(c.args) + " -f " + format);
            auto args = c.args;
            args.insert(args.end(), {"-f", format, "-o", "out.c", "art.png"});
            const Result r = Run(args);
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<std::uint32_t> values;
            for (const auto& p : pixels) values.push_back(c.value(p));
            const bool lsb = std::find(c.args.begin(), c.args.end(), "lsb") != c.args.end();
            const Bytes packed = dwtest::ReferencePackValues(values, w, h, c.bits, c.vertical,
                                                             !lsb && !(c.bits == 1 && c.vertical), c.bigEndian);
            std::string want;
            if (c.words) {
                for (std::size_t k = 0; k < packed.size(); k += 2) want += Hex({packed[k], packed[k + 1]});
                WriteFile(Path("main.c"), WordPrinter("#include \"out.c\"\n", c.array));
            } else {
                want = Hex(packed);
                WriteFile(Path("main.c"), Printer("#include \"out.c\"\n", "ART_WIDTH", "ART_HEIGHT", c.array));
                want = "13 5 " + want;
            }
            for (const auto& [compiler, name] : kCompilers) EXPECT_EQ(CompileAndRun(compiler), want) << name;
        }
    }
}

TEST_F(Command, PillowUnpacksTheRawLevels) {
    if (Shell("/usr/bin/python3 -c 'import PIL'").status != 0) GTEST_SKIP() << "Pillow is not installed (/usr/bin/python3 cannot import PIL)";
    const int w = 13, h = 5;
    const auto pixels = ColourfulPixels(w, h);
    WriteFile(Path("art.png"), dwtest::WritePng(dwtest::ImageFromColours(w, h, pixels, 6, 8)));
    // Pillow's raw modes L;4 and L;2 read levels first pixel in the top bits, rows padded
    // to bytes, and scale them to 0-255.
    WriteFile(Path("levels.py"), std::string(R"(import sys
from PIL import Image
bits, w, h = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = open(sys.argv[1], 'rb').read()
im = Image.frombytes('L', (w, h), data, 'raw', 'L;%d' % bits)
step = 255 // ((1 << bits) - 1)
print(' '.join(str(v // step) for v in im.getdata()))
)"));
    for (int bits : {2, 4}) {
        SCOPED_TRACE(bits);
        const Result r = Run({"--grey", std::to_string(bits), "-f", "raw", "-o", "levels.bin", "art.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string want;
        for (const auto& p : pixels) {
            const auto c = OverWhite(p);
            const int y = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
            if (!want.empty()) want += ' ';
            want += std::to_string(std::lround((255 - y) * ((1 << bits) - 1) / 255.0));
        }
        const Result pillow = Shell("/usr/bin/python3 levels.py levels.bin " + std::to_string(bits) + " 13 5");
        ASSERT_EQ(pillow.status, 0) << pillow.err;
        EXPECT_EQ(pillow.out, want + "\n");
    }
}

TEST_F(Command, SeveralPicturesWithAHeader) {
    const auto other = dwtest::RandomGrid(9, 17, 3);
    Picture("art/logo.bmp", kGrid);
    Picture("art/2nd icon.bmp", other);
    const Result r = Run({"--header", "gen/images.h", "-o", "gen/images.c", "art/logo.bmp", "art/2nd icon.bmp"});
    // The folder must exist: nothing is made up.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(Path("gen")));
    fs::create_directories(Path("gen"));
    const Result ok = Run({"--header", "gen/images.h", "-o", "gen/images.c", "art/logo.bmp", "art/2nd icon.bmp"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    const std::string c = ReadFile(Path("gen/images.c")), h = ReadFile(Path("gen/images.h"));
    EXPECT_NE(c.find("#include \"images.h\"\n"), std::string::npos);
    EXPECT_EQ(c.find("#define"), std::string::npos);
    EXPECT_NE(h.find("#ifndef IMAGES_H\n#define IMAGES_H\n"), std::string::npos);
    EXPECT_NE(h.find("extern const unsigned char logo[18];\n"), std::string::npos);
    EXPECT_NE(h.find("#define IMAGE_2ND_ICON_WIDTH 9\n#define IMAGE_2ND_ICON_HEIGHT 17\n"
                     "extern const unsigned char image_2nd_icon[34];\n"),
              std::string::npos);
    // Compiled apart and linked, the way a firmware project uses them.
    WriteFile(Path("gen/main.c"), Printer("#include \"images.h\"\n", "LOGO_WIDTH * 100 + IMAGE_2ND_ICON_WIDTH",
                                          "LOGO_HEIGHT * 100 + IMAGE_2ND_ICON_HEIGHT", "logo") +
                                      "int twice(void);\nint twice(void) { return (int)sizeof image_2nd_icon; }\n");
    for (const auto& [compiler, name] : kCompilers) {
        const Result build = Shell("cd gen && " + compiler + " -Wall -Wextra -Werror -c images.c && " + compiler +
                                   " -Wall -Wextra -Werror -c main.c && g++ -o prog main.o images.o && ./prog");
        EXPECT_EQ(build.status, 0) << name << build.err;
        EXPECT_EQ(build.out, "2109 617 " + Hex(dwtest::ReferencePack(kGrid, 8, false))) << name;
    }
}

TEST_F(Command, OneHeaderIncludedByEveryFileOfAProject) {
    const auto wifi = dwtest::RandomGrid(9, 17, 3);
    Picture("art/logo.bmp", kGrid);
    Picture("art/wifi.bmp", wifi);
    // Three frames of 10 x 4 pixels, a bar moving right, shown 100, 250 and 40 ms.
    dwtest::GifFile gif;
    gif.width = 10, gif.height = 4;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        dwtest::GifFrame f;
        f.width = 10, f.height = 4, f.delay = std::vector{10, 25, 4}[static_cast<std::size_t>(k)], f.control = true;
        f.indexes.assign(40, 0);
        for (int x = 3 * k; x < 3 * k + 3; ++x) f.indexes[static_cast<std::size_t>(10 + x)] = 1;
        gif.frames.push_back(f);
    }
    WriteFile(Path("art/spin.gif"), dwtest::WriteGif(gif));
    fs::create_directories(Path("inc"));
    fs::create_directories(Path("src"));
    ASSERT_EQ(Run({"--table", "icons", "-o", "inc/icons.h", "art/logo.bmp", "art/wifi.bmp"}).status, 0);
    const Result spin = Run({"--frames", "--header", "inc/spin.h", "-o", "src/spin.c", "art/spin.gif"});
    ASSERT_EQ(spin.status, 0) << spin.err;
    // The C file finds its header from its own folder, with no -I.
    EXPECT_NE(ReadFile(Path("src/spin.c")).find("#include \"../inc/spin.h\"\n"), std::string::npos);
    EXPECT_NE(ReadFile(Path("inc/spin.h"))
                  .find("extern const unsigned char* const spin_frames[SPIN_FRAMES];\n"
                        "extern const unsigned short spin_delays_ms[SPIN_FRAMES];\n"),
              std::string::npos);
    // Two files include the same header of icons, and a third uses the frames.
    WriteFile(Path("src/a.c"), "#include \"../inc/icons.h\"\nint wide(int i);\n"
                               "int wide(int i) { return icons_widths[i] * 100 + icons_heights[i]; }\n");
    WriteFile(Path("src/main.c"),
              "#include <stdio.h>\n#include \"../inc/icons.h\"\n#include \"../inc/spin.h\"\nint wide(int i);\n"
              "int main(void) {\n    int i, f;\n"
              "    printf(\"%d %d %d %d|\", ICONS_COUNT, wide(0), wide(1), (int)(icons[1] == wifi));\n"
              "    for (i = 0; i < (int)sizeof wifi; ++i) printf(\"%02X\", (unsigned)icons[1][i]);\n"
              "    for (f = 0; f < SPIN_FRAMES; ++f) {\n        printf(\"|%u:\", (unsigned)spin_delays_ms[f]);\n"
              "        for (i = 0; i < (int)sizeof spin_0; ++i) printf(\"%02X\", (unsigned)spin_frames[f][i]);\n    }\n"
              "    return 0;\n}\n");
    for (const auto& [compiler, name] : kCompilers) {
        const Result build = Shell("cd src && " + compiler + " -Wall -Wextra -Werror -c a.c main.c spin.c && g++ -o prog a.o main.o spin.o && ./prog");
        EXPECT_EQ(build.status, 0) << name << build.err;
        EXPECT_EQ(build.out, "2 2106 917 1|" + Hex(dwtest::ReferencePack(wifi, 8, false)) +
                                 "|100:0000E00000000000|250:00001C0000000000|40:0000038000000000")
            << name;
    }
}

TEST_F(Command, StandardInputAndVerboseAndPreview) {
    dwtest::Grid g = dwtest::BlankGrid(5, 3);
    for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {4, 0}, {1, 1}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}})
        g.set(x, y, true);
    Picture("x.bmp", g);
    const Result r = Run({"-v", "--preview=ascii", "-f", "raw", "-"}, "x.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("\xA8\x48\xF8", 3));
    EXPECT_EQ(r.err, Line("dotwright: standard input: image, 5 x 3 pixels, 3 bytes, horizontal bytes, 8 pixels per "
                          "byte, most significant bit first, ink: luma below 128") +
                         Line("image (5 x 3 pixels):") + Line("#.#.#") + Line(".#..#") + Line("#####"));
    const Result unicode = Run({"--preview", "--vertical", "-o", "out.c", "x.bmp"});
    EXPECT_EQ(unicode.status, 0);
    EXPECT_EQ(unicode.err, Line("x (5 x 3 pixels):") + Line("\u259A\u2598\u258C") + Line("\u2580\u2580\u2598"));
}

TEST_F(Command, ThePreviewFitsColumnsWhenStandardErrorIsNoTerminal) {
    const dwtest::Grid wide = dwtest::RandomGrid(100, 4, 3);
    Picture("wide.bmp", wide);
    const struct {
        std::string columns;  // empty: unset
        std::string title;
    } cases[] = {
        {"50", "wide (100 x 4 pixels):"},
        {"49", "wide (100 x 4 pixels, shown 1:2 to fit 49 columns):"},
        {"20", "wide (100 x 4 pixels, shown 1:3 to fit 20 columns):"},
        {"", "wide (100 x 4 pixels):"},
        {"lots", "wide (100 x 4 pixels):"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        const std::string env = c.columns.empty() ? "unset COLUMNS; " : "COLUMNS=" + c.columns + " && export COLUMNS && ";
        const Result r = Shell(env + dwtest::CommandLine(kRunner, kCommand, {"--preview", "-o", "wide.c", "wide.bmp"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.substr(0, c.title.size()), c.title);
    }
    // ASCII at 1:5, each character the share of ink of 5 x 5 pixels.
    const Result r = Shell("COLUMNS=20 " + dwtest::CommandLine(kRunner, kCommand, {"--preview=ascii", "-o", "wide.c", "wide.bmp"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string want;
    for (int x = 0; x < 100; x += 5) {
        int ink = 0;
        for (int y = 0; y < 4; ++y)
            for (int i = 0; i < 5; ++i) ink += wide.at(x + i, y) ? 1 : 0;
        want += ink == 0 ? '.' : ink == 20 ? '#' : ".:+%#"[std::clamp((8 * ink + 20) / 40, 1, 3)];
    }
    EXPECT_EQ(r.err, Line("wide (100 x 4 pixels, shown 1:5 to fit 20 columns):") + Line(want));
}

// Prints a PNG file's size, mode and every pixel as six hexadecimal digits, as Pillow
// reads it.
constexpr const char* kPillowPixels = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print(im.format, im.size[0], im.size[1], im.mode)
print(' '.join('%02x%02x%02x' % p[:3] for p in im.getdata()))
)";

TEST_F(Command, PreviewPngAsPillowReadsIt) {
    if (Shell("/usr/bin/python3 -c 'import PIL'").status != 0) GTEST_SKIP() << "Pillow is not installed (/usr/bin/python3 cannot import PIL)";
    WriteFile(Path("pixels.py"), std::string(kPillowPixels));
    auto hex = [](std::array<int, 3> c) {
        char text[8];
        std::snprintf(text, sizeof text, "%02x%02x%02x", c[0], c[1], c[2]);
        return std::string(text);
    };
    auto pillow = [&](const std::string& png) {
        const Result r = Shell("/usr/bin/python3 pixels.py " + png);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    Picture("logo.bmp", kGrid);
    const std::array<int, 3> lit{48, 160, 255}, paper{0, 0, 0}, line{24, 80, 128}, grey{128, 128, 128};

    // Zoom 3 with a grid: a line of one pixel around every pixel, in the mean of both colours.
    const Result r = Run({"--preview-png", "oled.png", "--preview-colours", "oled-blue", "--preview-zoom", "3",
                          "--preview-grid", "--vertical", "-o", "logo.c", "logo.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string want = "PNG " + std::to_string(21 * 3 + 1) + " " + std::to_string(6 * 3 + 1) + " RGB\n";
    for (int y = 0; y <= 6 * 3; ++y)
        for (int x = 0; x <= 21 * 3; ++x) {
            if (x != 0 || y != 0) want += ' ';
            want += hex(x % 3 == 0 || y % 3 == 0 ? line : kGrid.at(x / 3, y / 3) ? lit : paper);
        }
    EXPECT_EQ(pillow("oled.png"), want + "\n");

    // The default zoom for pictures 2 pixels wide: 16, the most. Two pictures stacked, the
    // narrower padded with grey, a zoomed pixel of grey between them; colours as they are.
    const std::vector<dwtest::Rgba8> primaries = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    WriteFile(Path("a.png"), dwtest::WritePng(dwtest::ImageFromColours(2, 2, primaries, 6, 8)));
    WriteFile(Path("b.png"), dwtest::WritePng(dwtest::ImageFromColours(1, 1, {{0, 0, 0, 255}}, 6, 8)));
    const Result colour = Run({"--colour", "rgb565", "--preview-png", "tft.png", "-o", "tft.c", "a.png", "b.png"});
    ASSERT_EQ(colour.status, 0) << colour.err;
    want = "PNG 32 64 RGB\n";
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x) {
            if (x != 0 || y != 0) want += ' ';
            std::array<int, 3> c = grey;
            if (y < 32) {
                const auto& p = primaries[static_cast<std::size_t>(y / 16 * 2 + x / 16)];
                c = {p[0], p[1], p[2]};
            } else if (y >= 48 && x < 16) {
                c = {0, 0, 0};
            }
            want += hex(c);
        }
    EXPECT_EQ(pillow("tft.png"), want + "\n");
}

TEST_F(Command, PreviewPngIsWrittenWithTheTextOrNotAtAll) {
    Picture("logo.bmp", kGrid);
    // A missing folder for the PNG: neither the PNG nor the text appears.
    const Result r = Run({"--preview-png", "no/such/p.png", "-o", "logo.c", "logo.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("dotwright: no/such/p.png: Cannot create file"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("logo.c")));
    // A missing folder for the text: the PNG does not appear either.
    const Result text = Run({"--preview-png", "p.png", "-o", "no/such/logo.c", "logo.bmp"});
    EXPECT_EQ(text.status, 1);
    EXPECT_FALSE(fs::exists(Path("p.png")));
    // The picture itself is refused as the PNG, before anything is written.
    const Result itself = Run({"--preview-png", "logo.bmp", "-o", "logo.c", "logo.bmp"});
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err, Line("dotwright: logo.bmp: Output file \"" + Shown("logo.bmp") + "\" is the picture file itself"));
    EXPECT_FALSE(fs::exists(Path("logo.c")));
    const Result ok = Run({"--preview-png", "p.png", "-o", "logo.c", "logo.bmp"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ReadFile(Path("p.png")).substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_TRUE(fs::exists(Path("logo.c")));
}

TEST_F(Command, WarnsWhenNoPixelOrEveryPixelIsInk) {
    Picture("white.bmp", dwtest::BlankGrid(8, 8));
    dwtest::Grid black = dwtest::BlankGrid(8, 8);
    std::fill(black.black.begin(), black.black.end(), 1);
    Picture("black.bmp", black);
    const struct {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"white.bmp"}, "dotwright: white.bmp: warning: no pixel is ink at threshold 128; try --threshold, --dither or --invert"},
        {{"--exact-black", "white.bmp"},
         "dotwright: white.bmp: warning: no pixel is ink as pure black; try --threshold, --dither or --invert"},
        {{"black.bmp", "--invert"},
         "dotwright: black.bmp: warning: no pixel is ink at threshold 128 inverted; try --threshold, --dither or --invert"},
        {{"black.bmp", "--dither", "atkinson"},
         "dotwright: black.bmp: warning: every pixel is ink with Atkinson dithering; try --threshold, --dither or --invert"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, Line(c.warning));
        EXPECT_NE(r.out.find("const unsigned char"), std::string::npos);
    }
}

TEST_F(Command, FailuresWriteNothing) {
    Picture("a.bmp", kGrid);
    Picture("sub/a.bmp", kGrid);
    Picture("framebuf.bmp", kGrid);
    WriteFile(Path("bad.bmp"), std::string("BM") + std::string(60, '\0'));  // a header size of 0
    WriteFile(Path("text.txt"), std::string("hello"));
    WriteFile(Path("out.c"), std::string("previous"));
    const std::string missing = kWindows ? (kWine ? "File not found." : "The system cannot find the file specified.")
                                         : "No such file or directory";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-o", "out.c", "a.bmp", "bad.bmp"}, 1, "dotwright: bad.bmp: Bitmap image is not valid"},
        {{"-o", "out.c", "missing.png"}, 1,
         "dotwright: missing.png: Cannot open file \"" + Shown("missing.png") + "\". " + missing},
        {{"-o", "out.c", "text.txt"}, 1,
         "dotwright: text.txt: Not a picture: the file is not BMP, PNG, GIF, PBM, PGM or PPM"},
        {{"-o", "a.bmp", "a.bmp"}, 1,
         "dotwright: a.bmp: Output file \"" + Shown("a.bmp") + "\" is the picture file itself"},
        {{"-o", "out.c", "a.bmp", "sub/a.bmp"}, 2,
         "dotwright: a.bmp and sub/a.bmp both give the name 'a': convert them in separate runs or rename one (try "
         "'dotwright --help')"},
        {{"-o", "out.c", "--table", "a", "a.bmp", "framebuf.bmp"}, 2,
         "dotwright: a.bmp and --table a both give the name 'a': choose another table name (try 'dotwright --help')"},
        {{"-o", "out.c", "-f", "micropython", "framebuf.bmp"}, 2,
         "dotwright: framebuf.bmp gives the name 'framebuf', which --format micropython uses itself: rename the file, "
         "or give --prefix or --name (try 'dotwright --help')"},
        {{"-o", "out.c", "-t", "x", "a.bmp"}, 2,
         "dotwright: invalid value 'x' for --threshold: expected a whole number from 0 to 256 (try 'dotwright --help')"},
        {{"-o", "out.c"}, 2, "dotwright: no picture given (try 'dotwright --help')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Line(c.err));
        EXPECT_EQ(ReadFile(Path("out.c")), "previous");
    }
    EXPECT_EQ(ReadFile(Path("a.bmp")).substr(0, 2), "BM");
}

TEST_F(Command, HelpAndVersion) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("dotwright: turn pictures into C arrays", 0), 0u);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("dotwright ") + dotwright::kVersion + "\n");
}

TEST_F(Command, RawIsRefusedOnATerminal) {
    if (kWindows) GTEST_SKIP() << "a terminal for the run is made with script(1), a POSIX tool";
    if (Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is not installed";
    Picture("a.bmp", kGrid);
    const Result r = Shell("script -qec " + dwtest::Quote(dwtest::Quote(kCommand) + " -f raw a.bmp") + " /dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("dotwright: --format raw writes bytes, not text: give -o FILE or send standard output to a "
                         "file or pipe (try 'dotwright --help')"),
              std::string::npos)
        << r.out;
}

TEST_F(Command, XbmOpensInImageMagick) {
    if (Shell("test -x /usr/bin/convert").status != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Picture("logo.bmp", kGrid);
    ASSERT_EQ(Run({"-f", "xbm", "-o", "logo.xbm", "logo.bmp"}).status, 0);
    const Result r = Shell("/usr/bin/convert logo.xbm -compress none pbm:-");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    ASSERT_EQ(magic, "P1");
    ASSERT_EQ(w, kGrid.w);
    ASSERT_EQ(h, kGrid.h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int bit = -1;
            in >> bit;
            ASSERT_EQ(bit == 1, kGrid.at(x, y)) << x << "," << y;
        }
}

TEST_F(Command, ClassicFormatIsTheClassicText) {
    // Every bitmap variant the fixture writer makes, in both layouts and with each
    // size line, against DotwrightCMD with the same settings beside it.
    fs::create_directories(Path("bin"));
    const fs::path classic = Path("bin") / fs::path(kClassic).filename();
    fs::copy_file(kClassic, classic);
    const struct {
        const char* ini;
        std::vector<std::string> args;
    } settings[] = {
        {"", {}},
        {"[General]\r\nVertical=1\r\nPixelsPerByte=3\r\n", {"--vertical", "-p", "3"}},
        {"[General]\r\nIncludeSize=1\r\nLittleEndian=1\r\nBigEndian=1\r\n", {"--size-prefix", "both"}},
        {"[General]\r\nIncludeSize=1\r\n", {"--size-prefix", "empty"}},
    };
    int compared = 0;
    for (int bpp : {1, 4, 8, 24, 32}) {
        for (auto compression : {dwtest::Compression::None, dwtest::Compression::Rle, dwtest::Compression::BitFields}) {
            dwtest::BmpOptions o;
            o.bpp = bpp;
            o.compression = compression;
            Bytes file;
            try {
                file = dwtest::WriteBmp(dwtest::RandomGrid(19, 11, static_cast<std::uint32_t>(bpp)), o);
            } catch (const std::invalid_argument&) {
                continue;
            }
            WriteFile(Path("pic.bmp"), file);
            for (const auto& s : settings) {
                WriteFile(Path("bin/Dotwright.ini"), std::string(s.ini));
                ASSERT_EQ(dwtest::RunShell(dir_, kRunner + " " + dwtest::Quote(classic.string()) + " pic.bmp want.c")
                              .status,
                          0);
                auto args = s.args;
                for (const char* a : {"-f", "classic", "--exact-black", "-o", "got.c", "pic.bmp"}) args.push_back(a);
                ASSERT_EQ(Run(args).status, 0);
                ASSERT_EQ(ReadFile(Path("got.c")), ReadFile(Path("want.c"))) << bpp << " " << s.ini;
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 30);
}

}  // namespace
