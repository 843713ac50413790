// Runs the built dotwright command (DOTWRIGHT_COMMAND, through DOTWRIGHT_RUNNER such
// as "wine" when set) and checks standard output, standard error, status and files;
// the texts it writes are compiled by the host's C and C++ compilers and run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/options.hpp"
#include "cli/preview.hpp"
#include "conversion/conversion.hpp"
#include "output/text.hpp"
#include "picture/picture.hpp"
#include "platform/paths.hpp"
#include "support/bmp_writer.hpp"
#include "support/colour_reference.hpp"
#include "support/gif_writer.hpp"
#include "support/png_writer.hpp"
#include "support/jpeg_writer.hpp"
#include "support/pnm_writer.hpp"
#include "support/xpm_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"
#include "support/sinks.hpp"
#include "version.hpp"

#if DOTWRIGHT_TEST_WEBP
#include <webp/encode.h>

#include "conversion/describe.hpp"
#include "output/array_name.hpp"
#include "picture/formats.hpp"
#include "support/webp_writer.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using dwtest::OverWhite;
using dwtest::ReadFile;
using dwtest::Result;
using dwtest::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// The constants here are initialised from top to bottom, and later ones read earlier ones:
// kWindows looks at kCommand, kWine at kRunner, and kEol at kWindows. A constant moved above one
// that it reads would look at a string that has not been constructed yet, so the order of these
// declarations is part of the code.
const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kClassic = dwtest::Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
// Whether the Windows build is under test is told from the command's name, not from the host,
// since the tests themselves use POSIX calls such as fork and run a Windows build through the
// runner. The size check comes first because size() - 4 would wrap round for a shorter string.
// "dotwright.exe" has 13 characters, so substr(9) is ".exe"; the comparison is case-sensitive.
const bool kWindows = kCommand.size() > 4 && kCommand.substr(kCommand.size() - 4) == ".exe";
// The word may stand anywhere in the runner, so a full path or "wine64" counts too. The value is
// read only where an operating system's own error text is expected, as Wine words a missing file
// differently from Windows.
const bool kWine = kRunner.find("wine") != std::string::npos;
// Messages end the host's way; the texts are the same everywhere.
const std::string kEol = kWindows ? "\r\n" : "\n";

// Arguments as one line, for traces.
std::string Spoken(const std::vector<std::string>& args) {
    // Arguments are joined without quoting, so the result suits a trace and not a shell. The
    // separator is left out while the string is still empty: {"--invert", "a.bmp"} gives "--invert
    // a.bmp", and an empty first argument leaves no mark at all.
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
}

std::string Hex(const Bytes& bytes) {
    std::string s;
    // The high four bits come first, so 0x3C gives "3C". The digits are upper case because the
    // programs made by Printer and WordPrinter print with %02X and %04X, and their output is
    // compared with these strings character by character. The comma keeps both appends inside the
    // one-statement loop.
    for (auto b : bytes) s += "0123456789ABCDEF"[b >> 4], s += "0123456789ABCDEF"[b & 15];
    return s;
}

// Fixture for the tests below. The helpers join the names they are given to dir_, and the command
// is started with dir_ as its folder, so a test can write "logo.bmp" with Picture and pass the
// same relative name to Run. They are const because what they change is the folder on disk, not
// the fixture.
class Command : public dwtest::FolderTest {
protected:
    // `input` is the name of a file in the folder whose contents become standard input, not the
    // text to feed in. Run({"-"}, "x.bmp") therefore has the command read the bytes of x.bmp, and
    // the empty default is handed on as an empty path, not as the folder itself.
    Result Run(const std::vector<std::string>& args, const std::string& input = "") const {
        return dwtest::RunShell(dir_, dwtest::CommandLine(kRunner, kCommand, args), input.empty() ? "" : (dir_ / input).string());
    }
    // The line goes to the shell as it stands, without kRunner. A test that starts the command
    // this way, for a pipe, a limit or an environment variable, has to build that part with
    // dwtest::CommandLine(kRunner, kCommand, ...), or a Windows build would be started without its
    // runner.
    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The absolute form in which messages name a file of the folder.
    std::string Shown(const std::string& name) const { return dwtest::ShownPath(Path(name), kWindows); }
    std::string Line(const std::string& text) const { return text + kEol; }

    // A 1-bit bitmap of the grid in pure black and white.
    void Picture(const std::string& name, const dwtest::Grid& g) const {
        // Lets a test name a picture in a folder that is not there yet, such as "art/logo.bmp".
        // For a plain name the parent is the test's own folder, and creating a folder that exists
        // does nothing.
        fs::create_directories(Path(name).parent_path());
        WriteFile(Path(name), dwtest::PlainBmp(g));
    }

    // Compiles main.c (which may include what the command wrote) with `compiler` and
    // the given flags, runs it and returns what it printed.
    std::string CompileAndRun(const std::string& compiler, const std::string& extra = "") const {
        // -Werror makes any warning about the generated text a failure. `extra` stands before
        // main.c and is pasted in unquoted, so it can hold flags or the name of a second source to
        // link, as "icons.c" in the table test.
        const Result build = Shell(compiler + " -Wall -Wextra -Werror " + extra + " -o prog main.c");
        EXPECT_EQ(build.status, 0) << compiler << " " << extra << "\n" << build.err;
        // Stopping here keeps a program left by an earlier successful build from being run in
        // place of the one that failed. The empty string then fails the caller's comparison as
        // well, next to the compiler's message reported above.
        if (build.status != 0) return std::string();
        return Shell("./prog").out;
    }
};

// Each pair is the start of a compiler line and a short label. The label is more than a name for
// traces: EveryFormatCompilesAndHoldsThePicture compares it with "C89" to leave that compiler out
// for one format. The -x flag sets the language, so the same .c files are also compiled as C++17.
const std::vector<std::pair<std::string, std::string>> kCompilers = {
    {"gcc -x c -std=c89 -pedantic", "C89"}, {"gcc -x c -std=c11 -pedantic", "C11"}, {"g++ -x c++ -std=c++17 -pedantic", "C++17"}};

// A program that prints a picture's size and bytes from the given declarations.
std::string Printer(const std::string& include, const std::string& width, const std::string& height,
                    const std::string& array) {
    // `width` and `height` are pasted in as expressions inside a cast, so macros, plain numbers
    // and sums all work. The loop counts sizeof in bytes, which fits arrays of unsigned char only;
    // WordPrinter is for wider elements. The counter is declared before the first statement, as
    // C89 requires. The output is, for example, "21 6 " followed by the digits, with no line end.
    return "#include <stdio.h>\n" + include +
           "int main(void) {\n    unsigned i;\n    printf(\"%d %d \", (int)(" + width + "), (int)(" + height +
           "));\n    for (i = 0; i < sizeof " + array + "; ++i) printf(\"%02X\", (unsigned)" + array +
           "[i]);\n    return 0;\n}\n";
}

// 21 pixels are not a whole number of bytes: packed eight to a byte, a row takes 3 bytes with 3
// bits of padding, and the 6 rows take 18. That is the array size the tests below expect, so a
// change of these dimensions has to be followed through their literal texts.
const dwtest::Grid kGrid = dwtest::RandomGrid(21, 6, 7);

// A program that prints an array of 16-bit words, each as four digits.
std::string WordPrinter(const std::string& include, const std::string& array) {
    // Dividing by the size of one element makes the loop count words. Each is printed as a number,
    // so the digits do not depend on the byte order of the machine that runs the program: the word
    // 0x001F prints as "001F" anywhere.
    return "#include <stdio.h>\n" + include + "int main(void) {\n    unsigned i;\n    for (i = 0; i < sizeof " + array +
           " / sizeof " + array + "[0]; ++i) printf(\"%04X\", (unsigned)" + array + "[i]);\n    return 0;\n}\n";
}

// Colours of every kind at every alpha, row-major from the top: the picture that the
// depths of more than one bit are checked on.
std::vector<dwtest::Rgba8> ColourfulPixels(int w, int h) {
    std::vector<dwtest::Rgba8> pixels;
    // The start value is fixed, so each run and each test gets the same colours. It must not be
    // zero: the shifts and exclusive-ors below turn zero into zero, and the whole picture would be
    // black.
    std::uint32_t s = 12345;
    for (int i = 0; i < w * h; ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // Each fifth pixel is fully transparent, and each seventh that is left takes its alpha
        // from the top byte of the state, while the colour uses the three lower bytes. Pixel 7
        // gets such an alpha, and pixel 35 is transparent because the test for 5 comes first. The
        // rest are opaque.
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
    // The expected bytes come from the test support's own packing, with the text around them
    // written out here, so both the layout and the wording of the default format are checked down
    // to the last character.
    const Bytes bytes = dwtest::ReferencePack(kGrid, 8, false);
    std::string text = std::string("/* Generated by dotwright ") + dotwright::kVersion +
                       " */\n\n/* logo: logo.bmp, 21 x 6 pixels, horizontal bytes, 8 pixels per byte, most "
                       "significant bit first, ink: luma below 128 */\n#define LOGO_WIDTH 21\n#define LOGO_HEIGHT 6\n"
                       "extern const unsigned char logo[18];\nconst unsigned char logo[18] = {\n    ";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        text += "0x" + Hex({bytes[k]});
        // The end of the data is tested before the end of a line, so the last byte never gets a
        // comma, even if it were the sixteenth of its line. For the 18 bytes here, k = 15 ends the
        // first line with a comma and starts the next with the indent, and k = 17 closes the list.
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
    // The classic text has no size macros, so its program is handed 21 and 6 as plain numbers. Its
    // array starts with the size twice in 16-bit halves, low byte first and then high byte first:
    // 21 is 0x15, giving 15 00 06 00 and 00 15 00 06. The XBM case expects the bits in the
    // opposite order, least significant first, as that format has them.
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
        // main.c includes what the command wrote by its name, so each case overwrites both files
        // before compiling. All compilers of kCompilers then build the same pair, which shows that
        // one generated text serves C and C++ alike.
        WriteFile(Path("main.c"), c.program);
        for (const auto& [compiler, name] : kCompilers) {
            // Only the case whose c89 is false is held back, and only from the C89 compiler; the
            // other two still compile it.
            if (name == "C89" && !c.c89) continue;
            EXPECT_EQ(CompileAndRun(compiler), c.printed) << name;
        }
    }
}

TEST_F(Command, EveryDepthCompilesAndHoldsItsValues) {
    // A width of 13 leaves a partly filled last byte at each depth below eight bits: a row takes
    // 13 bits in 2 bytes at one bit, 26 bits in 4 bytes at two, and 52 bits in 7 bytes at four.
    // Padding that is wrong or missing shifts the rows after it and shows up in the comparison.
    const int w = 13, h = 5;
    const auto pixels = ColourfulPixels(w, h);
    WriteFile(Path("art.png"), dwtest::WritePng(dwtest::ImageFromColours(w, h, pixels, 6, 8)));
    // Each pixel's value, worked out here from the colour alone.
    auto luma = [](dwtest::Rgba8 c) { return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000; };
    auto grey = [&](int bits, bool invert) {
        // The inner lambda copies what it uses, since it is stored in the table of cases and
        // called long after grey has returned and its parameters are gone.
        return [=](dwtest::Rgba8 c) {
            const int y = luma(OverWhite(c));
            // Dark pixels get the high levels unless inverted. At two bits the top level is 3, so
            // black (luma 0) gives 3 and white gives 0; luma 128 gives 127 * 3 / 255 = 1.49,
            // rounded to 1. Inverted at four bits, luma 128 gives 128 * 15 / 255 = 7.53, rounded
            // to 8.
            return static_cast<std::uint32_t>(std::lround((invert ? y : 255 - y) * ((1 << bits) - 1) / 255.0));
        };
    };
    // As in the other colour lambdas, transparency is laid over white before any bits are dropped,
    // so a fully transparent pixel becomes 0xFFFF here. Pure red keeps its top five bits in the
    // highest place and gives 0xF800; in bgr565 below, the same red gives 0x001F.
    auto rgb565 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
    };
    auto bgr565 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3);
    };
    // Three bits of red, three of green and two of blue: pure red is 0xE0, pure green 0x1C and
    // pure blue 0x03. Adding the parts of white gives 0xFF.
    auto rgb332 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>((c[0] >> 5) << 5 | (c[1] >> 5) << 2 | c[2] >> 6);
    };
    auto rgb888 = [](dwtest::Rgba8 c) {
        c = OverWhite(c);
        return static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
    };
    // The position in this list is the expected pixel value, so the order must match the names in
    // the seven-colour --palette case below. The two-colour case uses the first two entries.
    const std::vector<dwtest::Rgba8> seven = {{0, 0, 0, 255},   {255, 255, 255, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                              {255, 0, 0, 255}, {255, 255, 0, 255},   {255, 128, 0, 255}};
    // `count` limits the search to the first entries of the list. The returned lambda copies the
    // list along with the count, so it does not depend on this call once stored.
    auto nearest = [&](std::size_t count) {
        return [=](dwtest::Rgba8 c) {
            c = OverWhite(c);
            // The start value is above any real distance, whose maximum is 3 * 255 * 255 = 195075,
            // so the first entry is always taken. The comparison is strict, and a colour equally
            // far from two entries keeps the earlier one.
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
    // `value` turns a source colour into the number its pixel must hold, and `array` names the
    // array that is read back, so a case may look at a mask or a single plane instead of the main
    // picture. `words` marks data declared in 16-bit elements. The planes case lists white first
    // in its palette, but asks only whether black, entry 0 of the list above, is nearest.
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
            // The reference packs the highest bit first unless the case asks for lsb or packs
            // single bits vertically. The byte order matters only for values wider than a byte:
            // the rgb888 case with "le" expects its three bytes reversed, and the word cases need
            // the high byte first for the pairing below.
            const Bytes packed = dwtest::ReferencePackValues(values, w, h, c.bits, c.vertical,
                                                             !lsb && !(c.bits == 1 && c.vertical), c.bigEndian);
            std::string want;
            if (c.words) {
                // Two neighbouring bytes, high one first, spell the four digits that WordPrinter
                // prints for one element. That program prints no size, which is why "13 5 " is put
                // in front in the other branch only.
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
    // The import is tried with the same interpreter, named by its full path, that runs the script
    // later. Another python3 earlier on the search path, with a different set of packages, can
    // then not lead to a wrong answer about Pillow.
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
    // Pillow spreads the levels over 0 to 255, so the script divides by the step between two of
    // them: 255 // 3 = 85 at two bits and 255 // 15 = 17 at four. A stored 2 comes back as 170 at
    // two bits, and 170 // 85 is 2 again.
    for (int bits : {2, 4}) {
        SCOPED_TRACE(bits);
        const Result r = Run({"--grey", std::to_string(bits), "-f", "raw", "-o", "levels.bin", "art.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string want;
        for (const auto& p : pixels) {
            const auto c = OverWhite(p);
            const int y = (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
            if (!want.empty()) want += ' ';
            // The same rule as in EveryDepthCompilesAndHoldsItsValues, written out again: luma
            // over white, turned round so that dark is high, scaled and rounded. The numbers are
            // joined with single spaces because the script prints them that way on one line.
            want += std::to_string(std::lround((255 - y) * ((1 << bits) - 1) / 255.0));
        }
        // The size is passed as the literals 13 and 5, so it has to follow w and h above. The
        // script reads exactly the bytes that this size and depth call for.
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
    // The failed run must not have created the folder on the way, and the same command is expected
    // to succeed once the folder is there.
    EXPECT_FALSE(fs::exists(Path("gen")));
    fs::create_directories(Path("gen"));
    const Result ok = Run({"--header", "gen/images.h", "-o", "gen/images.c", "art/logo.bmp", "art/2nd icon.bmp"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    const std::string c = ReadFile(Path("gen/images.c")), h = ReadFile(Path("gen/images.h"));
    // The header was given as gen/images.h, but the C file lies in the same folder, so the include
    // names it from there. The size macros belong to the header, and the C file may hold no
    // #define of its own.
    EXPECT_NE(c.find("#include \"images.h\"\n"), std::string::npos);
    EXPECT_EQ(c.find("#define"), std::string::npos);
    EXPECT_NE(h.find("#ifndef IMAGES_H\n#define IMAGES_H\n"), std::string::npos);
    EXPECT_NE(h.find("extern const unsigned char logo[18];\n"), std::string::npos);
    // A C name cannot start with a digit, so the file "2nd icon" is given a prefix and its space
    // becomes an underscore. A row of 9 pixels takes 2 bytes, and 17 rows make the 34 of the
    // declaration.
    EXPECT_NE(h.find("#define IMAGE_2ND_ICON_WIDTH 9\n#define IMAGE_2ND_ICON_HEIGHT 17\n"
                     "extern const unsigned char image_2nd_icon[34];\n"),
              std::string::npos);
    // Compiled apart and linked, the way a firmware project uses them.
    WriteFile(Path("gen/main.c"), Printer("#include \"images.h\"\n", "LOGO_WIDTH * 100 + IMAGE_2ND_ICON_WIDTH",
                                          "LOGO_HEIGHT * 100 + IMAGE_2ND_ICON_HEIGHT", "logo") +
                                      "int twice(void);\nint twice(void) { return (int)sizeof image_2nd_icon; }\n");
    // Linking as C++ relies on the extern declarations in the header: a const array at file scope
    // has internal linkage in C++ without one, and main.o would not find it. The expected sizes
    // come from the two sums handed to Printer, 21 * 100 + 9 = 2109 and 6 * 100 + 17 = 617. The
    // function twice compiles only if the header gives the second array its length.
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
    // Frame k has its bar in row 1 at columns 3k to 3k + 2; the offset 10 + x skips the first row.
    // Rows of 10 pixels take 2 bytes, so row 1 reads E0 00, then 1C 00, then 03 80 in the three
    // frames, the values that the final comparison lists. GIF delays count hundredths of a second,
    // so 10, 25 and 4 are 100, 250 and 40 ms.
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
    // The table goes into a header alone, arrays included, with no C file beside it. Two source
    // files include that header below and are linked together, which would fail with duplicate
    // definitions if its arrays were visible outside the file that includes them.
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
    // wide() lives in a.c and reads the size tables there, while main.c reads the arrays, so both
    // copies of the header are really used. For the 21 x 6 logo it gives 2106 and for the 9 x 17
    // picture 917. The comparison icons[1] == wifi prints 1 when the table points at the named
    // array itself.
    WriteFile(Path("src/main.c"),
              "#include <stdio.h>\n#include \"../inc/icons.h\"\n#include \"../inc/spin.h\"\nint wide(int i);\n"
              "int main(void) {\n    int i, f;\n"
              "    printf(\"%d %d %d %d|\", ICONS_COUNT, wide(0), wide(1), (int)(icons[1] == wifi));\n"
              "    for (i = 0; i < (int)sizeof wifi; ++i) printf(\"%02X\", (unsigned)icons[1][i]);\n"
              "    for (f = 0; f < SPIN_FRAMES; ++f) {\n        printf(\"|%u:\", (unsigned)spin_delays_ms[f]);\n"
              "        for (i = 0; i < (int)sizeof spin_0; ++i) printf(\"%02X\", (unsigned)spin_frames[f][i]);\n    }\n"
              "    return 0;\n}\n");
    for (const auto& [compiler, name] : kCompilers) {
        // The build starts inside src with no include path, so it also shows that the relative
        // includes in the generated files lead to inc from there.
        const Result build = Shell("cd src && " + compiler + " -Wall -Wextra -Werror -c a.c main.c spin.c && g++ -o prog a.o main.o spin.o && ./prog");
        EXPECT_EQ(build.status, 0) << name << build.err;
        EXPECT_EQ(build.out, "2 2106 917 1|" + Hex(dwtest::ReferencePack(wifi, 8, false)) +
                                 "|100:0000E00000000000|250:00001C0000000000|40:0000038000000000")
            << name;
    }
}

// Delays of 0 and 1 hundredth are shown as browsers show them, 100 ms; an animation
// converted without --frames says how many frames it has, once, and how to have them.
TEST_F(Command, AnimationsSayTheirFramesAndShowTheirDelaysAsBrowsersDo) {
    dwtest::GifFile gif;
    gif.width = 8, gif.height = 2;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    // The four delays become 100, 100, 20 and 250 ms. Each frame has one black pixel, at column
    // delay % 8 of the first row, so that none is without ink: a frame of plain white would add a
    // warning and the check for empty standard error would fail.
    for (int delay : {0, 1, 2, 25}) {
        dwtest::GifFrame f;
        f.width = 8, f.height = 2, f.delay = delay, f.control = true;
        f.indexes.assign(16, 0);
        f.indexes[static_cast<std::size_t>(delay % 8)] = 1;
        gif.frames.push_back(f);
    }
    WriteFile(Path("spin.gif"), dwtest::WriteGif(gif));
    // The same animation cut to its first frame: a GIF with a single frame must not be warned
    // about, with or without a table.
    gif.frames.resize(1);
    WriteFile(Path("still.gif"), dwtest::WriteGif(gif));
    const Result frames = Run({"--frames", "spin.gif"});
    EXPECT_EQ(frames.status, 0);
    EXPECT_EQ(frames.err, "");
    EXPECT_NE(frames.out.find("const unsigned short spin_delays_ms[SPIN_FRAMES] = {100, 100, 20, 250};\n"),
              std::string::npos)
        << frames.out;
    const std::string four = ": warning: the picture has 4 frames and only the first is converted: ";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"spin.gif"}, Line("dotwright: spin.gif" + four + "give --frames for an array of each")},
        {{"--canvas", "8x4", "-", "still.gif"}, Line("dotwright: standard input" + four + "give --frames for an array of each")},
        {{"--table", "icons", "still.gif", "spin.gif"},
         Line("dotwright: spin.gif" + four + "convert it with --frames in a run without --table")},
        {{"still.gif"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Spoken(c.args));
        // spin.gif is offered on standard input in each case, but only the one with "-" reads it.
        // Its message then names standard input, though still.gif is on the same command line.
        const Result r = Run(c.args, "spin.gif");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
}

// A table of pictures of one size says that size once, as NAME_WIDTH and NAME_HEIGHT
// (u8x8: in tiles), in every format that writes tables; pictures of several sizes get
// the tables of widths and heights instead.
TEST_F(Command, TablesOfOneSizeSayTheirSize) {
    Picture("a.bmp", dwtest::RandomGrid(12, 4, 1));
    Picture("b.bmp", dwtest::RandomGrid(12, 4, 2));
    Picture("tall.bmp", dwtest::RandomGrid(12, 9, 3));
    const std::string c = "#define ICONS_COUNT 2\n#define ICONS_WIDTH 12\n#define ICONS_HEIGHT 4\n";
    // `size` holds the three lines that a table of equal pictures must contain. For u8x8 the
    // measure is tiles of 8 x 8 pixels, rounded up: 12 x 4 pixels are 2 tiles by 1.
    const struct {
        const char* format;
        std::string size;
    } cases[] = {
        {"c", c},
        {"arduino", c},
        {"u8g2", c},
        {"lvgl", c},
        {"lvgl8", c},
        {"u8x8", "#define ICONS_COUNT 2\n#define ICONS_TILE_WIDTH 2\n#define ICONS_TILE_HEIGHT 1\n"},
        {"micropython", "ICONS_COUNT = 2\nICONS_WIDTH = 12\nICONS_HEIGHT = 4\n"},
        {"rust", "pub const ICONS_COUNT: usize = 2;\npub const ICONS_WIDTH: u32 = 12;\npub const ICONS_HEIGHT: u32 = 4;\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.format);
        const Result same = Run({"-f", k.format, "--table", "icons", "a.bmp", "b.bmp"});
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_NE(same.out.find(k.size), std::string::npos) << same.out;
        const Result mixed = Run({"-f", k.format, "--table", "icons", "a.bmp", "tall.bmp"});
        ASSERT_EQ(mixed.status, 0) << mixed.err;
        // Cuts the second line out of the expected text, from after the first line end up to and
        // including the next, such as "#define ICONS_WIDTH 12". The two mixed pictures do share
        // the width 12 and differ only in height, so its absence shows that one differing side is
        // enough to drop the common size. The space in the line keeps ICONS_WIDTHS from matching.
        const std::size_t second = k.size.find('\n') + 1;
        const std::string width = k.size.substr(second, k.size.find('\n', second) + 1 - second);
        EXPECT_EQ(mixed.out.find(width), std::string::npos) << mixed.out;
        // LVGL's descriptors hold their sizes; the others list them.
        const std::string format = k.format;
        if (format != "lvgl" && format != "lvgl8") {
            EXPECT_NE(mixed.out.find(format == "rust" ? "ICONS_WIDTHS" : "icons_widths"), std::string::npos) << mixed.out;
        }
    }
    // With a header, the header holds the macros and the C file does not; both compile.
    ASSERT_EQ(Run({"--table", "icons", "--header", "icons.h", "-o", "icons.c", "a.bmp", "b.bmp"}).status, 0);
    EXPECT_NE(ReadFile(Path("icons.h")).find(c), std::string::npos);
    EXPECT_EQ(ReadFile(Path("icons.c")).find("ICONS_WIDTH"), std::string::npos);
    WriteFile(Path("main.c"), "#include <stdio.h>\n#include \"icons.h\"\nint main(void) {\n"
                              "    printf(\"%d %d %d\", ICONS_COUNT, ICONS_WIDTH, ICONS_HEIGHT);\n"
                              "    return icons[1] == b ? 0 : 1;\n}\n");
    // "icons.c" goes in as the extra argument, so the definitions are compiled and linked together
    // with main.c, which sees only the header.
    EXPECT_EQ(CompileAndRun("gcc -x c -std=c89 -pedantic", "icons.c"), "2 12 4");
}

TEST_F(Command, StandardInputAndVerboseAndPreview) {
    dwtest::Grid g = dwtest::BlankGrid(5, 3);
    for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {4, 0}, {1, 1}, {4, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}})
        g.set(x, y, true);
    Picture("x.bmp", g);
    // The raw bytes go to standard output while the description and the preview go to standard
    // error, so the two can be checked apart. The rows #.#.#, .#..# and ##### are 10101, 01001 and
    // 11111, padded on the right to A8, 48 and F8. From standard input there is no file name, and
    // the picture is called "image".
    const Result r = Run({"-v", "--preview=ascii", "-f", "raw", "-"}, "x.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("\xA8\x48\xF8", 3));
    EXPECT_EQ(r.err, Line("dotwright: standard input: image, 5 x 3 pixels, 3 bytes, horizontal bytes, 8 pixels per "
                          "byte, most significant bit first, ink: luma below 128") +
                         Line("image (5 x 3 pixels):") + Line("#.#.#") + Line(".#..#") + Line("#####"));
    const Result unicode = Run({"--preview", "--vertical", "-o", "out.c", "x.bmp"});
    EXPECT_EQ(unicode.status, 0);
    // The default preview puts 2 x 2 pixels in a character, so 5 x 3 pixels take 3 characters on 2
    // lines. The first character has its upper left and lower right quarters set, from the pixels
    // at 0,0 and 1,1. The odd last column and row leave their missing halves empty.
    EXPECT_EQ(unicode.err, Line("x (5 x 3 pixels):") + Line("\u259A\u2598\u258C") + Line("\u2580\u2580\u2598"));
}

TEST_F(Command, ThePreviewFitsColumnsWhenStandardErrorIsNoTerminal) {
    const dwtest::Grid wide = dwtest::RandomGrid(100, 4, 3);
    Picture("wide.bmp", wide);
    // With two pixels to a character, 100 pixels fit 50 columns exactly. At 49 the picture is
    // halved and takes 25 characters. At 20 columns those 25 are still too many, and at 1:3 it
    // takes 17. Without COLUMNS, or when it is not a number, the width assumed must still have
    // room for 50.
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
        // COLUMNS is removed outright for the empty case, because the shell that started the tests
        // may have set it. Only the title line is compared below, since the picture under it
        // changes with the scale.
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
        // A character covers 5 columns and all 4 rows, so 20 pixels at most. The formula rounds
        // the share of ink to quarters: 10 pixels give 100 / 40 = 2, a plus sign. The clamp keeps
        // the two ends for exact cases: one pixel would round to 0 but shows as a colon, and 19
        // would round to 4 but show as a percent sign.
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
    // The line colour is the mean of lit and paper, with halves rounded up: 48, 160 and 255 give
    // 24, 80 and 128. It has to be changed along with either of the other two.
    const std::array<int, 3> lit{48, 160, 255}, paper{0, 0, 0}, line{24, 80, 128}, grey{128, 128, 128};

    // Zoom 3 with a grid: a line of one pixel around every pixel, in the mean of both colours.
    const Result r = Run({"--preview-png", "oled.png", "--preview-colours", "oled-blue", "--preview-zoom", "3",
                          "--preview-grid", "--vertical", "-o", "logo.c", "logo.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With a grid each pixel takes 3 columns and rows, the first of them the line, and one more
    // line closes the right and bottom edges: 21 * 3 + 1 = 64 by 6 * 3 + 1 = 19.
    std::string want = "PNG " + std::to_string(21 * 3 + 1) + " " + std::to_string(6 * 3 + 1) + " RGB\n";
    for (int y = 0; y <= 6 * 3; ++y)
        for (int x = 0; x <= 21 * 3; ++x) {
            if (x != 0 || y != 0) want += ' ';
            // The line is decided first, and that also keeps the grid from being read outside its
            // size: x = 63 would be column 21, one too many, but 63 is a multiple of 3 and so
            // takes the line colour.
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
            // From the top: the 2 x 2 picture takes rows 0 to 31, the gap rows 32 to 47, and the
            // single black pixel rows 48 to 63 in the left half. Whatever neither branch claims
            // stays grey. Dividing by 16 turns a place in the preview back into a pixel, with two
            // entries of `primaries` to a row.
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
    // The two roles clash on one path, and the message must name the picture as the thing in
    // danger. It is compared as a whole because this failure is found by the command itself and
    // its wording holds no text from the operating system.
    EXPECT_EQ(itself.err, Line("dotwright: logo.bmp: Output file \"" + Shown("logo.bmp") + "\" is the picture file itself"));
    EXPECT_FALSE(fs::exists(Path("logo.c")));
    const Result ok = Run({"--preview-png", "p.png", "-o", "logo.c", "logo.bmp"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    // The first eight bytes of any PNG file are its fixed signature. Seeing them shows that a real
    // image was written and not merely a file created.
    EXPECT_EQ(ReadFile(Path("p.png")).substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_TRUE(fs::exists(Path("logo.c")));
}

// A picture of `w` x `h` pixels of one colour with a rectangle of another from
// (x0, y0) to (x1, y1), inclusive; the rectangle's border in a third when given.
std::vector<dwtest::Rgba8> Framed(int w, int h, dwtest::Rgba8 paper, int x0, int y0, int x1, int y1, dwtest::Rgba8 fill,
                                  std::optional<dwtest::Rgba8> border = std::nullopt) {
    std::vector<dwtest::Rgba8> pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The corners are inclusive, so 2,2 to 5,5 in a picture of 8 x 8 is a square of 4 x 4,
            // 16 pixels. The border is the outermost ring inside the rectangle and adds nothing to
            // its size; without a third colour the ring is filled like the rest.
            const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
            const bool edge = inside && (x == x0 || x == x1 || y == y0 || y == y1);
            pixels.push_back(!inside ? paper : edge && border ? *border : fill);
        }
    return pixels;
}

TEST_F(Command, InkFromOpacityKeepsTheMarginsOfFitAndCanvasPaper) {
    // The clear pixel has the colour black and the opaque one is white, so a rule that looked at
    // brightness instead of opacity would give the opposite picture.
    const dwtest::Rgba8 clear{0, 0, 0, 0}, white{255, 255, 255, 255};
    // Opaque white 4 x 2; and 8 x 8 transparency round a 4 x 4 opaque square.
    WriteFile(Path("bar.png"), dwtest::WritePng(dwtest::ImageFromColours(4, 2, std::vector<dwtest::Rgba8>(8, white), 6, 8)));
    WriteFile(Path("square.png"), dwtest::WritePng(dwtest::ImageFromColours(8, 8, Framed(8, 8, clear, 2, 2, 5, 5, white), 6, 8)));
    // The bar shows that --fit does not enlarge here: 4 x 2 pixels stay as they are and land at
    // columns 2 to 5, which is 0x3C, in the middle rows. The square halved is 4 x 4 with its
    // opaque part at columns 1 and 2, 0x60; in 4 x 8 it starts at row 2, so the ink is in rows 3
    // and 4. Four pixels use the upper half of a byte.
    const struct {
        std::vector<std::string> args;
        Bytes want;
    } cases[] = {
        {{"--fit", "8x4", "bar.png"}, {0x00, 0x3C, 0x3C, 0x00}},
        {{"--canvas", "8x4", "--align", "top-left", "bar.png"}, {0xF0, 0xF0, 0x00, 0x00}},
        // Shrunk by half, then centred: the margins as transparent as the picture's own.
        {{"--fit", "4x8", "square.png"}, {0x00, 0x00, 0x00, 0x60, 0x60, 0x00, 0x00, 0x00}},
        // Inverted, the picture's transparency is ink and the margins stay paper.
        {{"--fit", "4x8", "--invert", "square.png"}, {0x00, 0x00, 0xF0, 0x90, 0x90, 0xF0, 0x00, 0x00}},
        {{"--fit", "8x4", "--invert", "square.png"}, {0x3C, 0x24, 0x24, 0x3C}},
        {{"--canvas", "10x8", "--align", "bottom-right", "--invert", "square.png"},
         {0x3F, 0xC0, 0x3F, 0xC0, 0x30, 0xC0, 0x30, 0xC0, 0x30, 0xC0, 0x30, 0xC0, 0x3F, 0xC0, 0x3F, 0xC0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
        // The common options are put in front, after the trace has been built from the case's own,
        // so the trace shows what differs between the cases.
        args.insert(args.begin(), {"--ink", "alpha", "-f", "raw", "-o", "out.bin"});
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string file = ReadFile(Path("out.bin"));
        EXPECT_EQ(Hex(Bytes(file.begin(), file.end())), Hex(c.want));
    }
}

// The margins of --fit and --canvas are no ink and no lit pixel, inverted or not, in one
// bit and in grey levels; --background gives them its colour.
TEST_F(Command, MarginsArePaperUnlessTheBackgroundSaysOtherwise) {
    // Light on dark: three black pixels and a white one, at the middle of 4 x 4.
    dwtest::Grid g = dwtest::BlankGrid(2, 2);
    g.set(0, 0, true), g.set(1, 0, true), g.set(0, 1, true);
    Picture("dark.bmp", g);
    // The picture sits at columns and rows 1 and 2. As it is, its rows are 0x60 and 0x40;
    // inverted, only the white pixel at 2,2 is lit, 0x20. With a white background and --invert the
    // margins light up too: 1111, 1001, 1011, 1111, or F0, 90, B0, F0. At four grey bits a row
    // takes two bytes, so its second row reads 0F F0 when not inverted.
    const struct {
        std::vector<std::string> args;
        Bytes want;
    } cases[] = {
        {{"--invert", "--fit", "4x4"}, {0x00, 0x00, 0x20, 0x00}},
        {{"--invert", "--canvas", "4x4"}, {0x00, 0x00, 0x20, 0x00}},
        {{"--invert", "--dither", "atkinson", "--fit", "4x4"}, {0x00, 0x00, 0x20, 0x00}},
        {{"--invert", "--fit", "4x4", "--background", "white"}, {0xF0, 0x90, 0xB0, 0xF0}},
        {{"--fit", "4x4"}, {0x00, 0x60, 0x40, 0x00}},
        {{"--canvas", "4x4", "--background", "black"}, {0xF0, 0xF0, 0xD0, 0xF0}},
        {{"--grey", "4", "--invert", "--fit", "4x4"}, {0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0x00}},
        {{"--grey", "4", "--fit", "4x4"}, {0x00, 0x00, 0x0F, 0xF0, 0x0F, 0x00, 0x00, 0x00}},
        {{"--grey", "4", "--invert", "--canvas", "4x4", "--background", "white"},
         {0xFF, 0xFF, 0xF0, 0x0F, 0xF0, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        SCOPED_TRACE(Spoken(args));
        args.insert(args.begin(), {"-f", "raw", "-o", "out.bin"});
        args.push_back("dark.bmp");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string file = ReadFile(Path("out.bin"));
        EXPECT_EQ(Hex(Bytes(file.begin(), file.end())), Hex(c.want));
    }
}

// --background takes any colour, and it shows wherever the background does: under
// transparency, blended under the edges that a mask keeps, in the margins, and in the
// text's description.
TEST_F(Command, BackgroundTakesAnyColourWhereverItShows) {
    // Transparent, white at half opacity, red, black.
    WriteFile(Path("edge.png"), dwtest::WritePng(dwtest::ImageFromColours(
                                    4, 1, {{0, 0, 0, 0}, {255, 255, 255, 128}, {255, 0, 0, 255}, {0, 0, 0, 255}}, 6, 8)));
    // Half-opaque white over #102030 mixes, for red, (255 * 128 + 16 * 127 + 127) / 255 = 136,
    // which is 0x88; green and blue give 0x90 and 0x98. The two greys stand on either side of the
    // usual threshold: #808080 has luma 128 and stays paper, giving 0011 or 30, while #7F7F7F has
    // luma 127 and turns the transparent pixel into ink, giving 1011 or B0.
    const struct {
        std::vector<std::string> args;
        std::string hex;
    } cases[] = {
        {{"--colour", "rgb888", "--background", "#102030"}, "102030889098FF0000000000"},
        {{"--colour", "rgb888", "--background", "#102030", "--canvas", "6x1", "--align", "left"},
         "102030889098FF0000000000102030102030"},
        {{"--colour", "rgb565", "--mask", "--background", "blue"}, "001F841FF800000070"},
        {{"--grey", "8", "--background", "yellow"}, "1E0FB3FF"},
        {{"--background", "#808080"}, "30"},
        {{"--background", "#7F7F7F"}, "B0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Spoken(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-f", "raw", "-o", "out.bin"});
        args.push_back("edge.png");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string file = ReadFile(Path("out.bin"));
        EXPECT_EQ(Hex(Bytes(file.begin(), file.end())), c.hex);
    }
    const Result hex = Run({"-n", "edge", "--background", "#102030", "edge.png"});
    EXPECT_NE(hex.out.find("ink: luma below 128, transparent as #102030 */"), std::string::npos)
        << hex.out;
    const Result named = Run({"-n", "edge", "--background", "red", "edge.png"});
    EXPECT_NE(named.out.find("ink: luma below 128, transparent as red */"), std::string::npos) << named.out;
}

TEST_F(Command, WarnsWhenNoPixelOrEveryPixelIsInkWithWhatWouldWorkForThePicture) {
    Picture("white.bmp", dwtest::BlankGrid(8, 8));
    dwtest::Grid black = dwtest::BlankGrid(8, 8);
    // Marks each pixel of the grid as black directly, which is shorter than setting all 64 one by
    // one.
    std::fill(black.black.begin(), black.black.end(), 1);
    Picture("black.bmp", black);
    auto png = [&](const std::string& name, int w, int h, const std::vector<dwtest::Rgba8>& pixels) {
        WriteFile(Path(name), dwtest::WritePng(dwtest::ImageFromColours(w, h, pixels, 6, 8)));
    };
    const dwtest::Rgba8 clear{0, 0, 0, 0}, white{255, 255, 255, 255};
    // A white logo on a mostly transparent picture (16 of 64 pixels), and white art
    // that fills all but a transparent border (36 of 64 pixels).
    png("small.png", 8, 8, Framed(8, 8, clear, 2, 2, 5, 5, white));
    png("large.png", 8, 8, Framed(8, 8, clear, 1, 1, 6, 6, white));
    // Two light greys, lumas 200 and 240; and nothing but transparency.
    png("greys.png", 8, 8, Framed(8, 8, {240, 240, 240, 255}, 0, 0, 3, 7, {200, 200, 200, 255}));
    png("clear.png", 4, 4, std::vector<dwtest::Rgba8>(16, clear));
    const std::string some = "dotwright: ";
    // Advice is left empty where the pixels are all alike or all transparent, because no option
    // could tell them apart. Elsewhere it repeats the words of the warning as arguments. For the
    // greys the split of 220 is the middle of the thresholds that separate them equally well, 201
    // to 240, halved and rounded down.
    const struct {
        std::vector<std::string> args;
        std::string warning;
        std::vector<std::string> advice;  // what the warning says to give, which then inks part of the picture
    } cases[] = {
        {{"white.bmp"}, "white.bmp: warning: no pixel is ink at threshold 128; every pixel has luma 255: there is nothing to tell apart", {}},
        {{"--exact-black", "white.bmp"},
         "white.bmp: warning: no pixel is ink as pure black; every pixel has luma 255: there is nothing to tell apart", {}},
        {{"black.bmp", "--invert"},
         "black.bmp: warning: no pixel is ink at threshold 128 inverted; every pixel has luma 0: there is nothing to tell apart", {}},
        {{"black.bmp", "--dither", "atkinson"},
         "black.bmp: warning: every pixel is ink with Atkinson dithering; every pixel has luma 0: there is nothing to tell apart", {}},
        {{"small.png"}, "small.png: warning: no pixel is ink at threshold 128; most pixels are transparent: try --ink alpha",
         {"small.png", "--ink", "alpha"}},
        {{"small.png", "--invert"},
         "small.png: warning: every pixel is ink at threshold 128 inverted; most pixels are transparent: try --ink alpha in "
         "place of --invert",
         {"small.png", "--ink", "alpha"}},
        {{"small.png", "--dither", "bayer"},
         "small.png: warning: no pixel is ink with Bayer dithering; most pixels are transparent: try --ink alpha in place of --dither bayer",
         {"small.png", "--ink", "alpha"}},
        {{"large.png"},
         "large.png: warning: no pixel is ink at threshold 128; the art is light on transparency: try --background black --invert",
         {"large.png", "--background", "black", "--invert"}},
        {{"large.png", "--invert"},
         "large.png: warning: every pixel is ink at threshold 128 inverted; the art is light on transparency: try --background black",
         {"large.png", "--invert", "--background", "black"}},
        {{"greys.png"}, "greys.png: warning: no pixel is ink at threshold 128; Otsu's method splits this picture at 220: try --threshold auto",
         {"greys.png", "--threshold", "auto"}},
        {{"greys.png", "-t", "250"},
         "greys.png: warning: every pixel is ink at threshold 250; Otsu's method splits this picture at 220: try --threshold auto",
         {"greys.png", "--threshold", "auto"}},
        {{"greys.png", "--exact-black"},
         "greys.png: warning: no pixel is ink as pure black; Otsu's method splits this picture at 220: try --threshold auto in place of --exact-black",
         {"greys.png", "--threshold", "auto"}},
        {{"greys.png", "--ink", "alpha"},
         "greys.png: warning: every pixel is ink by opacity; Otsu's method splits this picture at 220: try --threshold auto in place of --ink alpha",
         {"greys.png", "--threshold", "auto"}},
        {{"clear.png", "--ink", "alpha"}, "clear.png: warning: no pixel is ink by opacity; every pixel is transparent: there is nothing to draw", {}},
        {{"clear.png", "--background", "black"},
         "clear.png: warning: every pixel is ink at threshold 128; every pixel is transparent: there is nothing to draw", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        const Result r = Run(c.args);
        // Such a picture is a warning and not a failure: the status stays 0 and the array is still
        // written.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, Line(some + c.warning));
        EXPECT_NE(r.out.find("const unsigned char"), std::string::npos);
        if (c.advice.empty()) continue;
        std::vector<std::string> args = c.advice;
        args.insert(args.begin(), {"-f", "raw", "-o", "advised.bin"});
        const Result advised = Run(args);
        EXPECT_EQ(advised.status, 0);
        // The advised run must be quiet. Otherwise the advice would lead from one warning to the
        // next.
        EXPECT_EQ(advised.err, "");
        // Ink where the art is: the opaque pixels, or the darker grey.
        const std::string file = ReadFile(Path("advised.bin"));
        const Bytes bytes(file.begin(), file.end());
        // The expected rows follow from the rectangles: columns 2 to 5 are 0x3C in rows 2 to 5,
        // columns 1 to 6 are 0x7E in rows 1 to 6, and the darker left half of the greys is 0xF0 in
        // all eight rows. The last form uses round brackets on purpose, for eight copies of one
        // byte; braces would make a list of two.
        const Bytes want = c.args[0] == "small.png" ? Bytes{0, 0, 0x3C, 0x3C, 0x3C, 0x3C, 0, 0}
                           : c.args[0] == "large.png" ? Bytes{0, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0}
                                                      : Bytes(8, 0xF0);
        EXPECT_EQ(Hex(bytes), Hex(want));
    }
}

TEST_F(Command, WarnsWhenTheUsualThresholdKeepsOnlyAnOutline) {
    // Colour icons on white: a dark blue border (luma 69) round an orange fill (luma
    // 157). Otsu's method splits the 24 x 24 picture between the fill and the paper.
    const dwtest::Rgba8 white{255, 255, 255, 255}, fill{230, 140, 60, 255}, border{60, 60, 140, 255};
    auto icon = [&](const std::string& name, int last) {
        WriteFile(Path(name), dwtest::WritePng(dwtest::ImageFromColours(24, 24, Framed(24, 24, white, 1, 1, last, last, fill, border), 6, 8)));
    };
    icon("badge.png", 18);  // 68 border pixels of 324: under a quarter
    icon("dot.png", 10);    // 36 of 100: more than a quarter, so more than an outline
    // The square of 18 x 18 pixels has 324, of which 4 * 17 = 68 form the border, about 21
    // percent. Only the border is darker than 128. Otsu's split lies halfway between 158 and 255,
    // the thresholds that part the fill (157) from the white paper: 413 / 2 gives 206.
    const Result r = Run({"-o", "badge.c", "badge.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Line("dotwright: badge.png: warning: at threshold 128 only an outline is ink (68 pixels, where "
                          "Otsu's split at 206 inks 324); try --threshold auto or -t 206"));
    // None of these may warn: the first two follow the advice, the third has too large a share of
    // border, and the fourth asks for 128 outright. A threshold given by hand is taken as meant,
    // even when it equals the usual one.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-f", "raw", "-o", "auto.bin", "--threshold", "auto", "badge.png"},
             {"-f", "raw", "-o", "206.bin", "-t", "206", "badge.png"},
             {"-o", "dot.c", "dot.png"},
             {"-o", "badge.c", "-t", "128", "badge.png"},
         }) {
        const Result quiet = Run(args);
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "") << args.back();
    }
    // Inverted, the outline is not the question: the lit paper is.
    const Result inverted = Run({"-o", "badge.c", "--invert", "badge.png"});
    EXPECT_EQ(inverted.status, 0);
    EXPECT_EQ(inverted.err, Line("dotwright: badge.png: warning: --invert lights 88% of the pixels, the light paper of "
                                 "dark-on-light art: leave it out for a display whose 1 is lit (an OLED, an LCD, "
                                 "drawBitmap), keep it for a panel whose 1 is white"));
    const std::string followed = ReadFile(Path("206.bin"));
    EXPECT_EQ(followed, ReadFile(Path("auto.bin")));
    std::size_t ink = 0;
    // The file's bytes are plain char, and std::popcount takes unsigned types only, hence the
    // cast. The sum must equal the whole square, border and fill, that the warning promised.
    for (char b : followed) ink += static_cast<std::size_t>(std::popcount(static_cast<unsigned char>(b)));
    EXPECT_EQ(ink, 324u);
}

// --invert that lights most of a picture whose paper is light (opaque and mostly light,
// or transparent over a light background) is warned of; light-on-dark art is not.
TEST_F(Command, WarnsWhenInvertingLightsTheLightPaperOfDarkOnLightArt) {
    dwtest::Grid stroke = dwtest::BlankGrid(8, 8), dark = dwtest::BlankGrid(8, 8);
    // The two grids are exact opposites: a stroke of two columns in white, and the same stroke in
    // white on black. Inverting the first lights 48 of 64 pixels, the 75 percent of the message,
    // and inverting the second lights 16.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) stroke.set(x, y, x == 3 || x == 4), dark.set(x, y, x != 3 && x != 4);
    Picture("stroke.bmp", stroke);
    Picture("dark.bmp", dark);
    const dwtest::Rgba8 clear{0, 0, 0, 0}, black{0, 0, 0, 255};
    WriteFile(Path("clear.png"), dwtest::WritePng(dwtest::ImageFromColours(8, 8, Framed(8, 8, clear, 3, 0, 4, 7, black), 6, 8)));
    const std::string lights = ": warning: --invert lights 75% of the pixels, the light paper of dark-on-light art: "
                               "leave it out for a display whose 1 is lit (an OLED, an LCD, drawBitmap), keep it for a "
                               "panel whose 1 is white";
    // The transparent picture counts as dark on light because its clear pixels are laid over a
    // white background. The same picture with --ink alpha is not warned about, and neither is the
    // light-on-dark one, whatever threshold it is given.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--invert", "stroke.bmp"}, Line("dotwright: stroke.bmp" + lights)},
        {{"--invert", "--dither", "bayer", "stroke.bmp"}, Line("dotwright: stroke.bmp" + lights)},
        {{"--invert", "clear.png"}, Line("dotwright: clear.png" + lights)},
        {{"stroke.bmp"}, ""},
        {{"--invert", "dark.bmp"}, ""},
        {{"--invert", "--ink", "alpha", "clear.png"}, ""},
        {{"--invert", "-t", "1", "dark.bmp"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Spoken(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-o", "out.c"});
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
}

// The script compares splits by (n * s0 - n0 * total) squared over n0 * (n - n0), which is the
// between-class variance up to a constant factor, where n0 and s0 are the count and the sum of the
// lumas below t. Fractions keep it exact, so equal splits really compare equal, and the strict
// comparison keeps the first of them.
TEST_F(Command, OtsusThresholdAgreesWithAnIndependentComputation) {
    // Otsu's method in exact fractions over the pixels as text, in Python without
    // libraries: the composed lumas (half up, as the converter composes), the split
    // of the greatest between-class variance, and the middle of a run of equal splits.
    WriteFile(Path("otsu.py"), std::string(R"(import sys
from fractions import Fraction
background = int(sys.argv[2])
h = [0] * 256
for line in open(sys.argv[1]):
    r, g, b, a = map(int, line.split())
    mix = lambda v: (v * a + background * (255 - a) + 127) // 255
    h[(299 * mix(r) + 587 * mix(g) + 114 * mix(b)) // 1000] += 1
n, total = sum(h), sum(i * c for i, c in enumerate(h))
best, first, n0, s0 = None, 0, 0, 0
for t in range(1, 256):
    n0 += h[t - 1]
    s0 += (t - 1) * h[t - 1]
    if n0 == 0 or n0 == n:
        continue
    v = Fraction((n * s0 - n0 * total) ** 2, n0 * (n - n0))
    if best is None or v > best:
        best, first = v, t
last = first
while last < 255 and h[last] == 0:
    last += 1
print((first + last) // 2)
)"));
    const int w = 31, h = 17;
    const auto pixels = ColourfulPixels(w, h);
    WriteFile(Path("art.png"), dwtest::WritePng(dwtest::ImageFromColours(w, h, pixels, 6, 8)));
    std::string text;
    // The script reads plain numbers, one pixel to a line, so it depends neither on the command's
    // PNG reader nor on an image library. Transparency is passed on too, and mixed with the
    // background by the script.
    for (const auto& p : pixels)
        text += std::to_string(p[0]) + ' ' + std::to_string(p[1]) + ' ' + std::to_string(p[2]) + ' ' + std::to_string(p[3]) + '\n';
    WriteFile(Path("pixels.txt"), text);
    // Two frames whose own splits differ: one threshold for both, over all their pixels.
    dwtest::GifFile gif;
    gif.width = 8, gif.height = 2;
    gif.globalTable = {{20, 20, 20}, {120, 120, 120}, {150, 150, 150}, {250, 250, 250}};
    std::string frames;
    for (int k = 0; k < 2; ++k) {
        dwtest::GifFrame f;
        f.width = 8, f.height = 2;
        // Frame 0 uses the entries 0 and 1 and frame 1 the entries 2 and 3, six pixels of the
        // darker and ten of the lighter. The lumas are 20 and 120, then 150 and 250. Over both
        // frames the split falls between 150 and 250, at (151 + 250) / 2 = 200 rounded down; the
        // first frame alone would split at (21 + 120) / 2 = 70.
        for (int i = 0; i < 16; ++i) f.indexes.push_back(static_cast<std::uint8_t>(k * 2 + (i < 6 ? 0 : 1)));
        for (std::uint8_t i : f.indexes) {
            const auto c = gif.globalTable[i];
            frames += std::to_string(c.r) + ' ' + std::to_string(c.g) + ' ' + std::to_string(c.b) + " 255\n";
        }
        gif.frames.push_back(f);
    }
    WriteFile(Path("anim.gif"), dwtest::WriteGif(gif));
    WriteFile(Path("frames.txt"), frames);
    const struct {
        std::vector<std::string> options;
        std::string pixels, background;
        std::string warning;
    } cases[] = {
        {{"art.png"}, "pixels.txt", "255", ""},
        {{"--invert", "art.png"}, "pixels.txt", "255", ""},
        {{"--background", "black", "art.png"}, "pixels.txt", "0", ""},
        // Frame 0 (lumas 20 and 120) is all ink at the split of both (200).
        {{"--frames", "anim.gif"}, "frames.txt", "255",
         Line("dotwright: anim.gif, frame 1: warning: every pixel is ink at threshold 200; this frame alone splits at 70, "
              "and --threshold auto chooses one threshold for every frame: give -t to choose another")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front());
        const Result python = Shell("/usr/bin/python3 otsu.py " + c.pixels + " " + c.background);
        ASSERT_EQ(python.status, 0) << python.err;
        const std::string threshold = python.out.substr(0, python.out.find('\n'));
        std::vector<std::string> args = {"-v", "--threshold", "auto", "-f", "raw", "-o", "auto.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        // Warnings come first on standard error and the line of -v after them, so the length of
        // the expected warning marks where that line begins. Exactly one line end may be left in
        // the rest.
        const std::string verbose = r.err.substr(c.warning.size());
        EXPECT_EQ(r.err.substr(0, c.warning.size()), c.warning);
        EXPECT_NE(verbose.find(", ink: luma below " + threshold + " (Otsu's method)"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(verbose.begin(), verbose.end(), '\n'), 1) << r.err;
        // The second run is given the threshold that the script worked out, not the one that the
        // command reported. Equal files therefore show that the automatic choice and the
        // independent one ink the same pixels, besides the number named in the text.
        args = {"-t", threshold, "-f", "raw", "-o", "fixed.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args).status, 0);
        EXPECT_EQ(ReadFile(Path("auto.bin")), ReadFile(Path("fixed.bin")));
    }
}

TEST_F(Command, NotesPackedPicturesOverAMebibyteWithoutShaping) {
    // 8192 pixels a row pack into 1024 bytes: 1024 rows are 1 MiB exactly.
    auto pbm = [&](const std::string& name, int rows) {
        dwtest::PnmImage image;
        image.kind = 4, image.w = 8192, image.h = rows;
        image.samples.assign(static_cast<std::size_t>(8192 * rows), 0);
        // One black pixel is enough to keep the warning about a picture without ink away, so that
        // the note about the size is all there is to compare.
        image.samples[0] = 1;
        WriteFile(Path(name), dwtest::WritePnm(image));
    };
    pbm("mib.pbm", 1024);
    pbm("over.pbm", 1025);
    // One row more than the limit: 1025 * 1024 = 1049600 bytes. Exactly 1 MiB gets no note, as the
    // first case of the next list shows.
    const Result over = Run({"-f", "raw", "-o", "out.bin", "over.pbm"});
    EXPECT_EQ(over.status, 0);
    EXPECT_EQ(over.err, Line("dotwright: over.pbm: note: the packed picture takes 1049600 bytes, more than 1 MiB; give "
                             "--fit WIDTHxHEIGHT to scale it to the display"));
    EXPECT_EQ(ReadFile(Path("out.bin")).size(), 1049600u);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-f", "raw", "-o", "out.bin", "mib.pbm"},
             {"-f", "raw", "-o", "out.bin", "--rotate", "90", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--flip", "vertical", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--fit", "8192x1025", "over.pbm"},
             // Every step shapes: the size was chosen.
             {"-f", "raw", "-o", "out.bin", "--resize", "8192x1025", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--canvas", "8192x1025", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--scale", "2", "mib.pbm"},
             {"-f", "raw", "-o", "out.bin", "--crop", "0,0,8192,1025", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--trim", "over.pbm"},
             {"-f", "raw", "-o", "out.bin", "--gamma", "2", "over.pbm"},
         }) {
        const Result quiet = Run(args);
        EXPECT_EQ(quiet.status, 0);
        // The first four arguments are the same in each case, so the fifth is the option that
        // makes the difference, or the file name in the case without one.
        EXPECT_EQ(quiet.err, "") << args[4];
    }
}

// JPEG through each build's decoder (libjpeg here, the Windows Imaging Component on
// Windows): flat blocks whose ink no decoder can get wrong, turned by the EXIF
// orientation or kept with --no-orient; WebP where the build reads it, and the advice
// where it does not; an SVG refused with its advice.
TEST_F(Command, JpegWebpAndRecognisedFormats) {
    dwtest::JpegImage im;
    // The change from black to white falls at column 8, on the border of two 8 x 8 blocks, so each
    // block is one flat colour and the lossy coding has no edge to blur. Orientation 6 asks for a
    // quarter turn clockwise: 16 x 8 becomes 8 x 16, and the black left half becomes the upper
    // half, the eight bytes of 0xff.
    im.width = 16, im.height = 8, im.quality = 100, im.fullChroma = true, im.orientation = 6;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 3; ++k) im.samples.push_back(x < 8 ? 0 : 255);
    WriteFile(Path("turned.jpg"), dwtest::WriteJpeg(im));
    const Result turned = Run({"-f", "xbm", "turned.jpg"});
    EXPECT_EQ(turned.status, 0) << turned.err;
    EXPECT_EQ(turned.out, "#define turned_width 8\n#define turned_height 16\nstatic unsigned char turned_bits[] = {\n"
                          "   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00,\n"
                          "   0x00, 0x00, 0x00, 0x00};\n");
    const Result kept = Run({"-f", "xbm", "--no-orient", "turned.jpg"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("#define turned_width 16\n#define turned_height 8\n"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("0xff, 0x00, 0xff, 0x00"), std::string::npos) << kept.out;

    // The file has the signature and the name of an image chunk, then ends. That is enough for the
    // format to be recognised, so the message is about a damaged WebP, or about a build without
    // WebP, and not about an unknown file.
    WriteFile(Path("logo.webp"), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    const Result webp = Run({"logo.webp"});
    EXPECT_EQ(webp.status, 1);
    EXPECT_EQ(webp.err, kWindows ? Line("dotwright: logo.webp: WebP is not read by this build: decode it first, e.g. dwebp "
                                        "logo.webp -o - | dotwright -")
                                 : Line("dotwright: logo.webp: WebP image is not valid: bad bitstream"));
#if DOTWRIGHT_TEST_WEBP
    // An animation: its frames as browsers compose them, or, where the build reads no
    // WebP, a way to compose the first one.
    dwtest::WebpContainer animation;
    animation.width = 8, animation.height = 2;
    Bytes black, whiteLeft;
    // The first frame is black except for its last pixel, which is transparent. The rows pack to
    // FF and FE. The second frame lays white over the left four columns and keeps the rest, so it
    // gives 0F and 0E, with the clear pixel still showing as paper.
    for (int k = 0; k < 8 * 2; ++k) black.insert(black.end(), {0, 0, 0, static_cast<std::uint8_t>(k == 15 ? 0 : 255)});
    for (int k = 0; k < 4 * 2; ++k) whiteLeft.insert(whiteLeft.end(), {255, 255, 255, 255});
    dwtest::WebpAnimationFrame first, second;
    first.picture = dwtest::EncodeWebp(black, 8, 2, true);
    second.picture = dwtest::EncodeWebp(whiteLeft, 4, 2, true);
    second.duration = 250;
    animation.frames = {first, second};
    WriteFile(Path("spinner.webp"), dwtest::WriteWebp(animation));
    const Result frames = Run({"--frames", "-f", "raw", "spinner.webp"});
    EXPECT_EQ(frames.status, kWindows ? 1 : 0) << frames.err;
    EXPECT_EQ(frames.err, kWindows ? Line("dotwright: spinner.webp: WebP is not read by this build: compose its first "
                                          "frame first, e.g. convert 'spinner.webp[0]' -coalesce png:- | dotwright -")
                                   : "");
    EXPECT_EQ(Hex(Bytes(frames.out.begin(), frames.out.end())), kWindows ? "" : "FFFE0F0E");
#endif
    WriteFile(Path("logo.svg"), std::string("<?xml version=\"1.0\"?>\n<svg width=\"10\"/>\n"));
    const Result svg = Run({"logo.svg"});
    EXPECT_EQ(svg.status, 1);
    EXPECT_EQ(svg.err, Line("dotwright: logo.svg: SVG is a drawing, not pixels: rasterise it at the display's size first, "
                            "e.g. rsvg-convert -w 128 logo.svg | dotwright -"));
}

// Lossless and 12-bit JPEG are refused by each build's decoder as valid pictures it does
// not read, with the command that converts them.
TEST_F(Command, LosslessAndTwelveBitJpegSayHowToConvert) {
    // 0xC3 is JPEG's frame marker for lossless coding, and 0xC1 the one for extended sequential
    // coding, used here with 12 bits a sample. The first letter of the file's name picks the
    // matching word for the message in the loop.
    WriteFile(Path("scan.jpg"), dwtest::WriteFlatJpeg(0xC3, 8, 9, 4));
    WriteFile(Path("deep.jpg"), dwtest::WriteFlatJpeg(0xC1, 12, 9, 4));
    for (const char* name : {"scan", "deep"}) {
        const Result r = Run({std::string(name) + ".jpg"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Line("dotwright: " + std::string(name) + ".jpg: " + (name[0] == 's' ? "Lossless" : "12-bit") +
                              " JPEG is not read: decode it to PNG first, e.g. ffmpeg -i " + name + ".jpg " + name + ".png"));
    }
}

// A JPEG fitted to a display much smaller than itself is decoded at a reduced scale,
// which -v names, and what decoding holds is counted at that scale: a picture held
// whole for its quarter turn passes a limit that its whole decode does not, as it does
// when a crop before the fit needs the whole picture.
TEST_F(Command, AFittedJpegIsDecodedSmaller) {
    if (kWindows) GTEST_SKIP() << "the Windows build decodes JPEG whole, through the Windows Imaging Component";
    // The stored picture is 1024 x 768, and its orientation turns it to 768 x 1024, the size that
    // the messages give.
    dwtest::JpegImage im = dwtest::PhotoLike(1024, 768);
    im.orientation = 6;
    WriteFile(Path("photo.jpg"), dwtest::WriteJpeg(im));
    const std::string refused = "dotwright: photo.jpg: Reading a JPEG of 768 x 1024 pixels needs 3 MiB of working memory, "
                                "more than --max-memory 1 MiB: give --max-memory 1G if the machine has that much, or a smaller picture";
    // Fitted to 128 x 64 the picture itself becomes 48 x 64, and at 1/8 the decoder still delivers
    // 96 x 128. For 200 x 200 it becomes 150 x 200: a quarter would leave 192 x 256, only about
    // 1.3 times the target, and 1/2 is what the command must choose. The last two cases use the
    // same limit and fail because the whole picture is needed.
    const struct {
        std::vector<std::string> options;
        int status;
        std::string err;
    } cases[] = {
        {{"--fit", "128x64"}, 0,
         "dotwright: photo.jpg: photo, 128 x 64 pixels, decoded at 1/8 scale, 1024 bytes, horizontal bytes, 8 pixels per byte, "
         "most significant bit first, ink: luma below 128, fitted to 128 x 64"},
        {{"--fit", "200x200"}, 0,
         "dotwright: photo.jpg: photo, 200 x 200 pixels, decoded at 1/2 scale, 5000 bytes, horizontal bytes, 8 pixels per byte, "
         "most significant bit first, ink: luma below 128, fitted to 200 x 200"},
        {{}, 1, refused},
        {{"--crop", "0,0,768,1024", "--fit", "128x64"}, 1, refused},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-v", "--max-memory", "1M", "-o", "out.c", "photo.jpg"};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, c.status) << args[0];
        EXPECT_EQ(r.err, Line(c.err));
    }
}

// The shaping steps in their order, whatever the order of the options: the border
// cropped, the white around the ink trimmed, doubled, placed on a canvas.
TEST_F(Command, ShapesInOneOrder) {
    dwtest::Grid art = dwtest::BlankGrid(12, 9);
    const dwtest::Grid ink = dwtest::RandomGrid(5, 3, 21);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) art.set(4 + x, 3 + y, ink.at(x, y));
    // The random pixels might leave the outer rows or columns of their block empty, and trimming
    // would then cut deeper. Setting two opposite corners fixes the box, and with it the positions
    // expected below.
    art.set(4, 3, true), art.set(8, 5, true);  // the ink's box is exactly 5 x 3
    art.set(0, 0, true), art.set(11, 8, true);  // corners the crop drops
    Picture("art.bmp", art);
    // The steps give 10 x 7 after the crop, 5 x 3 after the trim and 10 x 6 once doubled, whatever
    // order the options come in. On a canvas of 16 x 8 that leaves 6 columns and 2 rows: nothing
    // before the picture at top left, 3 and 1 when centred, and all 6 and 2 at bottom right.
    const struct {
        std::vector<std::string> options;
        int left, top;
    } cases[] = {
        {{"--canvas", "16x8", "--scale", "2", "--trim", "--crop", "1,1,10,7", "--align", "top-left"}, 0, 0},
        {{"--crop", "1,1,10,7", "--trim", "--scale", "2", "--canvas", "16x8"}, 3, 1},
        {{"--trim", "--align", "bottom-right", "--crop", "1,1,10,7", "--canvas", "16x8", "--scale", "2"}, 6, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left * 10 + c.top);
        dwtest::Grid want = dwtest::BlankGrid(16, 8);
        // The doubled picture is rebuilt by halving the coordinates. The grid `ink` itself never
        // got the two forced corners, so they are added here as 2 x 2 blocks at its upper left and
        // lower right.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) want.set(c.left + x, c.top + y, ink.at(x / 2, y / 2) || (x < 2 && y < 2) || (x >= 8 && y >= 4));
        std::vector<std::string> args = c.options;
        for (const char* a : {"-f", "raw", "-o", "art.bin", "art.bmp"}) args.push_back(a);
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string bin = ReadFile(Path("art.bin"));
        EXPECT_EQ(Hex(Bytes(bin.begin(), bin.end())), Hex(dwtest::ReferencePack(want, 8, false)));
    }
    // Levels come before the canvas: its margins stay paper.
    const Result dark = Run({"--brightness", "-100", "--crop", "0,0,2,2", "--canvas", "8x2", "--align", "left", "-f",
                             "raw", "-o", "dark.bin", "art.bmp"});
    ASSERT_EQ(dark.status, 0) << dark.err;
    const std::string bin = ReadFile(Path("dark.bin"));
    // Darkening turns the cropped 2 x 2 pixels black, and they fill the first two columns,
    // 11000000 or C0 in each row. If the canvas were laid before the levels, its white margins
    // would be darkened too and the rows would be FF.
    EXPECT_EQ(Hex(Bytes(bin.begin(), bin.end())), "C0C0");
}

TEST_F(Command, FailuresWriteNothing) {
    Picture("a.bmp", kGrid);
    Picture("sub/a.bmp", kGrid);
    Picture("a_mask.bmp", kGrid);
    Picture("framebuf.bmp", kGrid);
    Picture("blank.bmp", dwtest::BlankGrid(5, 3));
    WriteFile(Path("bad.bmp"), std::string("BM") + std::string(60, '\0'));  // a header size of 0
    WriteFile(Path("text.txt"), std::string("hello"));
    WriteFile(Path("out.c"), std::string("previous"));
    // This part of the message is the operating system's own sentence, which differs between
    // POSIX, Windows and Wine. The rest of the line is the command's and is the same for all.
    const std::string missing = kWindows ? (kWine ? "File not found." : "The system cannot find the file specified.")
                                         : "No such file or directory";
    // The status tells two kinds of failure apart: 2 for a command line that cannot work, such as
    // bad values, clashing names or options that exclude each other, and 1 for trouble with a file
    // or a picture's content. The messages with status 2 end by pointing to the help. The crop
    // case fails by one column: 20 + 2 is 22, and the picture has 21.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"-o", "out.c", "a.bmp", "bad.bmp"}, 1, "dotwright: bad.bmp: Bitmap image is not valid"},
        {{"-o", "out.c", "missing.png"}, 1,
         "dotwright: missing.png: Cannot open file \"" + Shown("missing.png") + "\". " + missing},
        {{"-o", "out.c", "text.txt"}, 1,
         std::string("dotwright: text.txt: Not a picture: the file is not ") +
             (kWindows ? "BMP, PNG, GIF, JPEG, PBM, PGM, PPM or XPM" : "BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM")},
        {{"-o", "a.bmp", "a.bmp"}, 1,
         "dotwright: a.bmp: Output file \"" + Shown("a.bmp") + "\" is the picture file itself"},
        {{"-o", "out.c", "a.bmp", "sub/a.bmp"}, 2,
         "dotwright: a.bmp and sub/a.bmp are both named 'a': rename one of the files, or convert one alone with -n "
         "NAME (try 'dotwright --help')"},
        {{"-o", "out.c", "-f", "u8g2", "--table", "icons", "a.bmp", "sub/a.bmp"}, 2,
         "dotwright: a.bmp and sub/a.bmp are both named 'a': rename one of the files, or convert one alone with -n "
         "NAME (try 'dotwright --help')"},
        {{"-o", "out.c", "--grey", "4", "--mask", "a.bmp", "a_mask.bmp"}, 2,
         "dotwright: a.bmp and a_mask.bmp (named 'a' and 'a_mask') both declare 'a_mask': rename one of the files, or "
         "convert one alone with -n NAME (try 'dotwright --help')"},
        {{"-o", "out.c", "--table", "a", "a.bmp", "framebuf.bmp"}, 2,
         "dotwright: a.bmp and --table a both give the name 'a': choose another table name (try 'dotwright --help')"},
        {{"-o", "out.c", "-f", "micropython", "framebuf.bmp"}, 2,
         "dotwright: framebuf.bmp gives the name 'framebuf', which --format micropython uses itself: rename the file, "
         "or give --prefix or --name (try 'dotwright --help')"},
        {{"-o", "out.c", "-t", "x", "a.bmp"}, 2,
         "dotwright: invalid value 'x' for --threshold: expected a whole number from 0 to 256 (try 'dotwright --help')"},
        {{"-o", "out.c"}, 2, "dotwright: no picture given (try 'dotwright --help')"},
        {{"-o", "out.c", "--crop", "20,0,2,6", "a.bmp"}, 1,
         "dotwright: a.bmp: Cannot crop 2 x 6 pixels at 20,0 from a picture of 21 x 6 pixels: the rectangle must lie "
         "inside it"},
        {{"-o", "out.c", "--trim", "blank.bmp"}, 1,
         "dotwright: blank.bmp: Nothing is left once trimmed: every pixel is transparent or the colour of the top-left "
         "one; convert it without trimming"},
        {{"-o", "out.c", "--fit", "128x64", "--resize", "64x0", "a.bmp"}, 2,
         "dotwright: --scale, --resize and --fit each set the size: give one of them (try 'dotwright --help')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Line(c.err));
        // out.c held text before the loop, so this catches a file that was emptied or half
        // replaced as well as one that was overwritten. In the case that names a.bmp as its own
        // output, the check after the loop does the same for the picture.
        EXPECT_EQ(ReadFile(Path("out.c")), "previous");
    }
    EXPECT_EQ(ReadFile(Path("a.bmp")).substr(0, 2), "BM");
}

TEST_F(Command, ErrorDiffusionHoldsRowsNotThePicture) {
    // 16384 x 8192 pixels of two greys, bottom-up: a plane of their lumas would be
    // 128 MiB, four times what the result and the reader need. Run under a 96 MiB cap
    // of address space, diffusion must stream over the rows, read from the top.
    if (!kRunner.empty() || kWindows) GTEST_SKIP() << "the cap is set by the native shell";
    if (DOTWRIGHT_SANITIZED) GTEST_SKIP() << "the sanitizers reserve more address space than the cap";
    dwtest::RawBmp bmp;
    // One bit a pixel keeps the input at 16 MiB, 2048 bytes for each of 8192 rows. The positive
    // height means that the rows are stored from the bottom up, so the command has to start at the
    // far end of the pixel data to read from the top.
    bmp.width = 16384, bmp.height = 8192, bmp.bpp = 1;
    bmp.palette = {{90, 90, 90, 0}, {200, 200, 200, 0}};
    bmp.pixels.resize(std::size_t{16384} / 8 * 8192);
    // i / 2048 is the row, and each third row swaps the two halves of its bytes. The picture then
    // has edges in both directions, with runs of four pixels of one grey.
    for (std::size_t i = 0; i < bmp.pixels.size(); ++i) bmp.pixels[i] = static_cast<std::uint8_t>(i / 2048 % 3 == 0 ? 0x0F : 0xF0);
    WriteFile(Path("big.bmp"), bmp.Bytes());
    for (const char* rule : {"floyd-steinberg", "atkinson"}) {
        SCOPED_TRACE(rule);
        const Result capped =
            Shell("ulimit -v 98304 && " + dwtest::CommandLine("", kCommand, {"--dither", rule, "-f", "raw", "big.bmp", "-o", "capped.raw"}));
        EXPECT_EQ(capped.status, 0);
        EXPECT_EQ(capped.err, Line("dotwright: big.bmp: note: the packed picture takes 16777216 bytes, more than 1 MiB; "
                                   "give --fit WIDTHxHEIGHT to scale it to the display"));
        const Result free = Run({"--dither", rule, "-f", "raw", "big.bmp", "-o", "free.raw"});
        ASSERT_EQ(free.status, 0) << free.err;
        const std::string bytes = ReadFile(Path("free.raw"));
        // The run under the cap must give the same bytes as one without it, so the saving may not
        // change a single pixel.
        EXPECT_EQ(ReadFile(Path("capped.raw")), bytes);
        // Greys of luma 90 and 200 in runs of four pixels: dithered, seldom a whole byte alike.
        EXPECT_EQ(bytes.size(), std::size_t{16384} / 8 * 8192);
        // Counts bytes that are all ink or all paper. Plain thresholding at 128 would make no such
        // byte either, but a result that was left blank or filled would consist of nothing else.
        const auto solid = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\xFF') + std::count(bytes.begin(), bytes.end(), '\0'));
        EXPECT_LT(solid, bytes.size() / 2);
    }
}

TEST_F(Command, LargePicturesDiffusedOnManyThreadsGiveTheTextbookInk) {
    // 4096 x 300 greys from the top down, large enough to be diffused by several
    // threads, against Floyd-Steinberg and Atkinson written out plainly here.
    const std::int32_t w = 4096, h = 300;
    dwtest::RawBmp bmp;
    // A negative height stores the rows from the top down, in the same order in which the plain
    // loop below visits them, so one index serves both the source and the expected result.
    bmp.width = w, bmp.height = -h, bmp.bpp = 8;
    for (int i = 0; i < 256; ++i) {
        const auto g = static_cast<std::uint8_t>(i);
        bmp.palette.push_back({g, g, g, 0});
    }
    bmp.pixels.resize(static_cast<std::size_t>(w) * h);
    std::uint32_t seed = 4242;
    for (std::size_t i = 0; i < bmp.pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Runs of pure white and pure black are mixed into the noise, with periods that do not
        // divide the width, so they shift from row to row. They carry the error across stretches
        // where pixels keep the same ink, and not only through grey.
        bmp.pixels[i] = static_cast<std::uint8_t>(i % 61 < 5 ? 255 : i % 53 < 3 ? 0 : seed >> 24);
    }
    WriteFile(Path("greys.bmp"), bmp.Bytes());
    for (const bool atkinson : {false, true}) {
        SCOPED_TRACE(atkinson ? "atkinson" : "floyd-steinberg");
        // Holds for each pixel the error passed on to it, still unscaled. Two spare rows below
        // take what Atkinson's rule sends two rows down from the last ones, and the two spare
        // columns on either side go with the offset of 2 in `at`.
        std::vector<std::int32_t> share(static_cast<std::size_t>(w + 4) * (h + 2), 0);
        auto at = [&](std::int32_t x, std::int32_t y) -> std::int32_t& {
            return share[static_cast<std::size_t>(y) * (w + 4) + static_cast<std::size_t>(x + 2)];
        };
        std::string want(static_cast<std::size_t>(w) / 8 * h, '\0');
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
                // The weighted errors are summed first and divided once, by 16 for Floyd-Steinberg
                // and by 8 for Atkinson. The shift rounds towards minus infinity: a pixel of 200
                // becomes white with the error -55, its right neighbour gets 7 * -55 = -385, and
                // -385 >> 4 is -25, not -24. A division in its place would give other bytes.
                const std::int32_t v = bmp.pixels[i] + (at(x, y) >> (atkinson ? 3 : 4));
                // The width is a multiple of 8, so rows need no padding and the running pixel
                // number i gives the byte and the bit directly. For another width the position
                // would have to be worked out row by row.
                if (v < 128) want[i / 8] = static_cast<char>(want[i / 8] | 0x80 >> (i % 8));
                const std::int32_t e = v >= 128 ? v - 255 : v;
                auto give = [&](std::int32_t dx, std::int32_t dy, std::int32_t weight) {
                    // Error that would leave the picture at the left or right edge is dropped, not
                    // carried into the next row. Rows below the last one are not checked here;
                    // they land in the spare rows of `share` and are never read.
                    if (x + dx >= 0 && x + dx < w) at(x + dx, y + dy) += weight * e;
                };
                // Atkinson's six shares of one eighth pass on only three quarters of the error,
                // while the four weights of Floyd-Steinberg, 7, 3, 5 and 1, add up to 16 and pass
                // on all of it.
                if (atkinson) give(1, 0, 1), give(2, 0, 1), give(-1, 1, 1), give(0, 1, 1), give(1, 1, 1), give(0, 2, 1);
                else give(1, 0, 7), give(-1, 1, 3), give(0, 1, 5), give(1, 1, 1);
            }
        }
        const Result r = Run({"--dither", atkinson ? "atkinson" : "floyd-steinberg", "-f", "raw", "greys.bmp", "-o", "greys.raw"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Path("greys.raw")), want);
    }
}

// `command` with its address space capped at 256 MiB, far below what reading an endless
// stream or holding a claimed picture would take, so that such a fault fails rather
// than swaps. Not under the sanitizers, whose shadow memory the cap refuses, nor Wine.
std::string Capped(const std::string& command) {
    // In a subshell, for the standard input that the shell then gives the whole.
    if (DOTWRIGHT_SANITIZED || !kRunner.empty()) return "(" + command + ")";
    // The limit is given in KiB, so 262144 is 256 MiB. The brackets keep it inside the subshell,
    // and the programs that feed the command in the same line fall under it too.
    return "(ulimit -v 262144 && " + command + ")";
}

// Two frames of 4 x 2 white pixels.
dwtest::GifFile SmallGif() {
    dwtest::GifFile gif;
    gif.width = 4, gif.height = 2;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    dwtest::GifFrame frame;
    frame.width = 4, frame.height = 2;
    frame.indexes.assign(8, 0);
    // Both frames are copies of one white frame, so a conversion with a frame each finds no ink in
    // either, which some of the tests rely on. Callers change the second frame to damage only that
    // one.
    gif.frames = {frame, frame};
    return gif;
}

// The temporary files that runs left in `dir`.
std::vector<std::string> Leftovers(const fs::path& dir) {
    // Only names directly in the folder are looked at. Searching backwards from position 0 can
    // match nowhere but at the start, so rfind(...) == 0 asks whether the name begins with the
    // prefix.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".dotwright-", 0) == 0) names.push_back(e.path().filename().string());
    return names;
}

TEST_F(Command, StreamsAreReadAsFarAsThePictureGoes) {
    Picture("a.bmp", kGrid);
    WriteFile(Path("a.png"), dwtest::WritePng(dwtest::ImageFromColours(21, 6, ColourfulPixels(21, 6), 6, 8)));
    const std::string cmd = dwtest::CommandLine(kRunner, kCommand, {"-f", "raw"});
    // The results of reading the plain files are the standard for all cases below: a stream must
    // give the same output and the same messages. The table keeps references to these two, so they
    // have to outlive it.
    const Result bmp = Run({"-f", "raw", "a.bmp"}), png = Run({"-f", "raw", "a.png"});
    ASSERT_EQ(bmp.status, 0);
    ASSERT_EQ(png.status, 0);
    const struct {
        std::string command;
        const Result& expected;
        bool native;  // names only a POSIX shell and system have
    } cases[] = {
        {"cat a.bmp | " + cmd + " -", bmp, false},
        {"cat a.png | " + cmd + " -", png, false},
        // Whatever follows the picture is not read: an endless stream ends too.
        {"{ cat a.bmp; cat /dev/zero; } | " + cmd + " -", bmp, false},
        {"{ cat a.png; cat /dev/zero; } | " + cmd + " -", png, false},
        {"cat a.png | " + cmd + " /dev/stdin", png, true},
        {"bash -c " + dwtest::Quote(cmd + " <(cat a.png)"), png, true},
        {"mkfifo fifo && { cat a.bmp > fifo & } && " + cmd + " fifo", bmp, true},
    };
    for (const auto& c : cases) {
        if (c.native && kWindows) continue;
        SCOPED_TRACE(c.command);
        const Result r = Shell(Capped(c.command));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Hex(Bytes(r.out.begin(), r.out.end())), Hex(Bytes(c.expected.out.begin(), c.expected.out.end())));
        EXPECT_EQ(r.err, c.expected.err);
        // mkfifo fails when the name is already taken, so the pipe is removed after each case. In
        // the cases without one there is nothing to remove, and that is no error.
        fs::remove(Path("fifo"));
    }
}

TEST_F(Command, StreamsThatAreNoPictureAreRefusedAtOnce) {
    WriteFile(Path("a.png"), dwtest::WritePng(dwtest::ImageFromColours(21, 6, ColourfulPixels(21, 6), 6, 8)));
    const std::string cmd = dwtest::CommandLine(kRunner, kCommand, {});
    const std::string notPicture = std::string("Not a picture: the file is not ") +
                                   (kWindows ? "BMP, PNG, GIF, JPEG, PBM, PGM, PPM or XPM" : "BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM");
    const struct {
        std::string command, err;
        bool native;
    } cases[] = {
        {"head -c 1073741824 /dev/zero | " + cmd + " -", "dotwright: standard input: " + notPicture, false},
        {cmd + " - < /dev/zero", "dotwright: standard input: " + notPicture, true},
        {cmd + " /dev/zero", "dotwright: /dev/zero: " + notPicture, true},
        {"printf '' | " + cmd + " -", "dotwright: standard input: Not a picture: the file is empty", false},
    };
    for (const auto& c : cases) {
        if (c.native && kWindows) continue;
        SCOPED_TRACE(c.command);
        const Result r = Shell(Capped(c.command));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Line(c.err));
    }
    // A stream cut short says what the same bytes in a file say: its end is found where
    // the reader needs more.
    Picture("a.bmp", kGrid);
    WriteFile(Path("a.gif"), dwtest::WriteGif(SmallGif()));
    for (const std::string name : {"a.bmp", "a.png", "a.gif"}) {
        const std::string whole = ReadFile(Path(name));
        // The cuts fall inside the first bytes, a little further on, halfway, and two bytes before
        // the end. Each is tried as a file and as a stream of the same length.
        for (const std::size_t size : {std::size_t{7}, std::size_t{30}, whole.size() / 2, whole.size() - 2}) {
            SCOPED_TRACE(name + " " + std::to_string(size));
            WriteFile(Path("cut"), whole.substr(0, size));
            const Result file = Run({"cut"});
            const Result stream = Shell(Capped("head -c " + std::to_string(size) + " " + name + " | " + cmd + " -"));
            ASSERT_EQ(file.status, 1);
            EXPECT_EQ(stream.status, 1);
            ASSERT_EQ(file.err.rfind("dotwright: cut: ", 0), 0u);
            // "dotwright: cut: " has 16 characters, so what follows is the reason alone. Only the
            // name in front may differ between the file and the stream. The check before this line
            // makes sure that the prefix is really there.
            EXPECT_EQ(stream.err, "dotwright: standard input: " + file.err.substr(16));
        }
    }
}

TEST_F(Command, StreamsThatNeverEndAreRefusedAtTheMemoryLimit) {
    // A JPEG's start, then zeros that libjpeg passes over looking for a marker: what the
    // pipe gives is kept, and counted, until the limit.
    const std::string cmd = dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "1M", "-o", "out.c", "-"});
    // The three octal bytes are FF D8 FF, with which a JPEG file begins. The stream offers a full
    // GiB after them, far more than the limit of 1 MiB, so only the count of what is kept can end
    // the run with this message.
    const Result r = Shell(Capped("{ printf '\\377\\330\\377'; head -c 1073741824 /dev/zero; } | " + cmd));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Line("dotwright: standard input: Keeping the bytes read from a stream needs 2 MiB of working memory, "
                          "more than --max-memory 1 MiB: give --max-memory 1G if the machine has that much, or a smaller "
                          "picture"));
    EXPECT_FALSE(fs::exists(Path("out.c")));
}

TEST_F(Command, ShapingAHugeSourceHoldsNoRowOfItsWidth) {
    // Pictures that claim huge rows in a few bytes: fitted or levelled they convert in
    // the memory of their result (the address space is capped where it can be); what
    // cannot be bounded (a preview as wide as the picture) is counted and refused.
    WriteFile(Path("rle.bmp"), dwtest::BlankRle8(1073741824, 1).Bytes());
    WriteFile(Path("wide.png"), dwtest::WriteZeroPng(std::uint32_t{1} << 26, 1, 1, 0));
    // 64 x 32 pixels pack to 8 bytes in each of 32 rows, 256 in all. The black source of one row
    // is fitted to 64 x 1, and (32 - 1) / 2 puts it in row 15, which is the stretch filled with
    // ones.
    std::string line(256, '\0');
    std::fill(line.begin() + 15 * 8, line.begin() + 16 * 8, '\xFF');  // the fitted row, 64 x 1 on 64 x 32
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err, bytes;
    } cases[] = {
        {{"--fit", "64x32", "--max-memory", "1M", "rle.bmp"}, 0,
         Line("dotwright: rle.bmp: warning: no pixel is ink at threshold 128; every pixel has luma 255: there is nothing "
              "to tell apart"),
         std::string(256, '\0')},
        {{"--fit", "64x32", "--max-memory", "100M", "wide.png"}, 0, "", line},
        // Levels are shaping too: no note of an unshaped picture.
        {{"--gamma", "2", "--max-memory", "100M", "wide.png"}, 0,
         Line("dotwright: wide.png: warning: every pixel is ink at threshold 128; every pixel has luma 0: there is nothing "
              "to tell apart"),
         std::string(8388608, '\xFF')},
        {{"--preview-png", "p.png", "--max-memory", "100M", "wide.png"}, 1,
         Line("dotwright: p.png: Drawing a preview of 67108864 x 1 pixels needs 448 MiB of working memory, more than "
              "--max-memory 100 MiB: give --max-memory 1G if the machine has that much, or a smaller picture"),
         ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-f", "raw", "-o", "out.bin"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(dwtest::CommandLine("", "dotwright", args));
        // Without this, the output of the case before would still be there and the check that a
        // refused run writes nothing could not fail.
        fs::remove(Path("out.bin"));
        const Result r = Shell(Capped(dwtest::CommandLine(kRunner, kCommand, args)));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(fs::exists(Path("out.bin")), c.status == 0);
        if (c.status == 0) {
            // The files are compared as a truth value, because a failed EXPECT_EQ would print both
            // strings, and one of them is 8 MiB long.
            EXPECT_TRUE(ReadFile(Path("out.bin")) == c.bytes);
        }
        EXPECT_FALSE(fs::exists(Path("p.png")));
    }
}

TEST_F(Command, PreviewPngZoomKeepsBothSidesWithin1024) {
    // The default zoom: the largest up to 16 that keeps the widest and the tallest
    // picture within 1024 pixels, at least 1 (3 with a grid). A picture one pixel wide
    // and many high is drawn at 1 : 1, not 16 times too tall.
    const struct {
        std::int32_t w, h;
        bool grid;
        std::uint32_t width, height;
    } cases[] = {
        {128, 64, false, 1024, 512},
        {32, 16, false, 512, 256},
        {40, 300, false, 120, 900},
        {1, 4096, false, 1, 4096},
        {3, 700, false, 3, 700},
        {1, 4096, true, 4, 12289},
        {2000, 1, false, 2000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (c.grid ? " with a grid" : ""));
        WriteFile(Path("a.bmp"), dwtest::BlankRle8(c.w, c.h).Bytes());
        std::vector<std::string> args = {"--preview-png", "p.png", "-o", "a.c", "a.bmp"};
        if (c.grid) args.insert(args.begin(), "--preview-grid");
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string png = ReadFile(Path("p.png"));
        // A PNG starts with 8 bytes of signature, 4 of length and the name IHDR at offset 12,
        // followed by the width at 16 and the height at 20. The 24 bytes asked for here are
        // exactly what the reads below touch.
        ASSERT_GE(png.size(), 24u);
        const auto be32 = [&](std::size_t at) {
            // Each byte goes through unsigned char first. Where char is signed, a byte of 0x80 or
            // more would otherwise widen to a negative number and spoil the bits above it.
            return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
        };
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(16), c.width);
        EXPECT_EQ(be32(20), c.height);
    }
}

TEST_F(Command, TextPastTheOutputLimitIsRefusedBeforeAnythingIsWritten) {
    // Two frames of one pixel on a screen of 46340 x 46340: 513 MiB of bytes, refused by
    // the default limit before a frame is packed, and the old files stay as they were.
    dwtest::GifFile gif;
    // A row of 46340 pixels packs to 5793 bytes, so a frame takes 268447620 bytes and two take
    // 536895240. That is just over 512 MiB and is reported as 513, the number that the advice
    // repeats. As C text the same bytes need several times as much, so the second case passes even
    // 1 GiB.
    gif.width = 46340, gif.height = 46340;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        dwtest::GifFrame f;
        f.left = 100 * k, f.width = 1, f.height = 1, f.indexes = {1};
        gif.frames.push_back(f);
    }
    WriteFile(Path("screen.gif"), dwtest::WriteGif(gif));
    WriteFile(Path("out.raw"), std::string("old text"));
    WriteFile(Path("out.h"), std::string("old header"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-f", "raw", "--frames", "-o", "out.raw", "screen.gif"},
         "dotwright: out.raw: The text would take 513 MiB, more than --max-output 256 MiB: give --max-output 513M to "
         "write it, or shape the picture smaller"},
        {{"--frames", "--max-output", "1G", "--header", "out.h", "-o", "out.raw", "screen.gif"},
         "dotwright: out.raw: The text would take 3201 MiB, more than --max-output 1024 MiB: give --max-output 4G to "
         "write it, or shape the picture smaller"},
        {{"-f", "raw", "--frames", "--max-output", "512K", "screen.gif"},
         "dotwright: invalid value '512K' for --max-output: expected a size such as 256M, 4G or a number of bytes, from "
         "1M to 1024T (try 'dotwright --help')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        // The expected status is read from the message: those for a wrong command line hold
        // "(try", and come with 2, the others with 1. A new case gets the right status only if its
        // message keeps to this.
        EXPECT_EQ(r.status, c.err.find("(try") == std::string::npos ? 1 : 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Line(c.err));
        EXPECT_EQ(ReadFile(Path("out.raw")), "old text");
        EXPECT_EQ(ReadFile(Path("out.h")), "old header");
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
}

TEST_F(Command, AFileSizeLimitEndsTheRunWithItsLineAndLeavesNothing) {
    if (kWindows) GTEST_SKIP() << "file size limits and SIGXFSZ are a POSIX facility";
    // 8 MiB of text under a limit of 64 KiB, the signal left as the shell has it: the
    // write fails and says so, where the signal used to end the run with no word and
    // leave the temporary file.
    WriteFile(Path("big.bmp"), dwtest::BlankRle8(4096, 4096).Bytes());
    const struct {
        std::string command, err;
        const char* file;  // the output that must keep its old text
    } cases[] = {
        {dwtest::CommandLine("", kCommand, {"big.bmp", "-o", "out.c"}),
         "dotwright: out.c: Cannot write file \"" + Shown("out.c") + "\". File too large", "out.c"},
        {dwtest::CommandLine("", kCommand, {"--header", "out.h", "big.bmp", "-o", "out.c"}),
         "dotwright: out.c: Cannot write file \"" + Shown("out.c") + "\". File too large", "out.h"},
        {dwtest::CommandLine("", kCommand, {"big.bmp"}) + " > stdout.c",
         "dotwright: standard output: Cannot write to standard output. File too large", nullptr},
        {dwtest::CommandLine("", kClassic, {"big.bmp", "out.c"}) + " < /dev/null",
         "Cannot write file \"" + Shown("out.c") + "\". File too large", "out.c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        WriteFile(Path("out.c"), std::string("old text"));
        WriteFile(Path("out.h"), std::string("old header"));
        // The limit holds for the shell that this line starts and for the command after it, not
        // for the test. Both old files are written afresh before each case, as a failing run must
        // leave the header alone as well when only the text could not be written.
        const Result r = Shell("ulimit -f 64 && " + c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Line(c.err));
        EXPECT_EQ(ReadFile(Path("out.c")), "old text");
        EXPECT_EQ(ReadFile(Path("out.h")), "old header");
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
        fs::remove(Path("stdout.c"));
    }
}

TEST_F(Command, HeaderThatReachesTheOutputIsRefused) {
    Picture("a.bmp", kGrid);
    WriteFile(Path("out.c"), std::string("previous"));
    fs::create_directories(Path("sub"));
    // Three ways for another name to reach an output: a second hard link to out.c, a symbolic link
    // to it, and a symbolic link to new.c, which does not exist. The last one cannot be found by
    // comparing two existing files; the link itself has to be followed to the name it holds.
    ASSERT_EQ(Shell("ln out.c hard.h && ln -s out.c soft.h && ln -s new.c dangling.h").status, 0);
    // The message names the header first as it was typed and then by its full path, with "./" and
    // "sub/.." resolved, which is why the shown names stand in columns of their own.
    const struct {
        std::string output, header, shownHeader, shownOutput;
        bool native;  // symbolic links that Wine's file system shows as the files they lead to
    } cases[] = {
        {"out.c", "./out.c", "out.c", "out.c", false},
        {"out.c", "sub/../out.c", "out.c", "out.c", false},
        {"out.c", "hard.h", "hard.h", "out.c", false},
        {"out.c", "soft.h", "soft.h", "out.c", false},
        {"./new.c", "new.c", "new.c", "new.c", false},
        {"new.c", "dangling.h", "dangling.h", "new.c", true},
    };
    for (const auto& c : cases) {
        if (c.native && kWindows) continue;
        SCOPED_TRACE(c.header);
        const Result r = Run({"--header", c.header, "-o", c.output, "a.bmp"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Line("dotwright: " + c.header + ": Header file \"" + Shown(c.shownHeader) + "\" is the output file \"" +
                              Shown(c.shownOutput) + "\" itself: give --header a name of its own"));
        EXPECT_EQ(ReadFile(Path("out.c")), "previous");
        // new.c did not exist before, so a refused run must not leave it behind, not even empty.
        EXPECT_FALSE(fs::exists(Path("new.c")));
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
}

TEST_F(Command, FailedRunPrintsItsErrorAloneAndFramesCountFromOne) {
    // Two white frames (no ink: a warning each), and the same with the second frame's data cut short.
    dwtest::GifFile gif = SmallGif();
    WriteFile(Path("white.gif"), dwtest::WriteGif(gif));
    gif.frames[1].rawData = true;
    gif.frames[1].data = {0x04};  // a clear code, then nothing
    WriteFile(Path("cut.gif"), dwtest::WriteGif(gif));
    Picture("white.bmp", dwtest::BlankGrid(8, 8));
    const std::string advice = "warning: no pixel is ink at threshold 128; every pixel has luma 255: there is nothing to tell apart";

    const Result ok = Run({"--frames", "-o", "out.c", "white.gif"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, Line("dotwright: white.gif, frame 1: " + advice) + Line("dotwright: white.gif, frame 2: " + advice));
    // In the first two cases a white frame or picture that deserves a warning is read before the
    // damaged frame is met, and in the third -v and --preview ask for more output. Standard error
    // must hold the failure alone, so those texts have to be kept back until the run is known to
    // succeed.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--frames", "-o", "out.c", "cut.gif"},
         "dotwright: cut.gif: GIF image is not valid: the image data of frame 2 ends before its last pixel"},
        {{"-o", "out.c", "white.bmp", "cut.gif", "--frames"},
         "dotwright: cut.gif: GIF image is not valid: the image data of frame 2 ends before its last pixel"},
        {{"-v", "--preview", "-o", "missing/out.c", "white.bmp"},
         "dotwright: missing/out.c: Cannot create file \"" + Shown("missing/out.c") + "\": its folder \"" +
             Shown("missing") + "\" does not exist; create it first"},
        {{"--header", "inc/deep/out.h", "-o", "out.c", "white.bmp"},
         "dotwright: inc/deep/out.h: Cannot create file \"" + Shown("inc/deep/out.h") + "\": its folder \"" +
             Shown("inc/deep") + "\" does not exist; create it first"},
        {{"--preview-png", "shots/out.png", "-o", "out.c", "white.bmp"},
         "dotwright: shots/out.png: Cannot create file \"" + Shown("shots/out.png") + "\": its folder \"" +
             Shown("shots") + "\" does not exist; create it first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Line(c.err));
    }
}

// Runs the command on `args` in `dir`; once two temporary files are there (the
// header's, and the text's being written), freezes the run, sends `signal` and lets it
// go on. The wait status, and whether the signal was sent while both were there.
std::pair<int, bool> SignalWhileWriting(const fs::path& dir, const std::vector<std::string>& args, int signal) {
    // exec lets the shell be replaced by the command, and the child's process number then belongs
    // to the run itself. Without it, the signals and the wait status below could be the shell's.
    const std::string command = "cd " + dwtest::Quote(dir.string()) + " && exec " +
                                dwtest::CommandLine(kRunner, kCommand, args) + " >/dev/null 2>&1";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ignored signals stay ignored across exec. If the test was started with one of these
        // ignored, the command would inherit that and the signal would have no effect.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool caught = false;
    for (;;) {
        // Two temporary files mean that both outputs are under way. The run is stopped at that
        // moment, so that it cannot finish between being seen and being signalled.
        if (Leftovers(dir).size() >= 2) {
            ::kill(pid, SIGSTOP);
            // WUNTRACED makes the wait return when the child has stopped as well as when it has
            // ended. If it ended before the stop reached it, there is nothing left to signal, and
            // its status goes back marked as not caught.
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return {status, false};
            // Counted again now that the run stands still, because a file may have been moved into
            // place between the first count and the stop. A signal sent to the stopped process
            // waits and takes effect when it is continued.
            caught = Leftovers(dir).size() >= 2;
            if (caught) ::kill(pid, signal);
            ::kill(pid, SIGCONT);
            break;
        }
        // Looks without waiting whether the run has ended by itself, so the loop cannot spin for
        // ever on a run that finished or failed early. The short sleep after it sets how quickly
        // the two files are noticed.
        if (::waitpid(pid, &status, WNOHANG) == pid) return {status, false};  // done before the signal
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::waitpid(pid, &status, 0);
    return {status, caught};
}

TEST_F(Command, InterruptLeavesBothOutputsOldAndNoTemporaryFile) {
    // A run-length bitmap of a few bytes that is 200 MB of text: long enough to catch in writing.
    WriteFile(Path("big.bmp"), dwtest::BlankRle8(32768, 8192).Bytes());
    // Windows learns of Ctrl-C; under Wine SIGINT stands for it.
    const std::vector<int> signals = kWindows ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        WriteFile(Path("big.c"), std::string("old text"));
        WriteFile(Path("big.h"), std::string("old header"));
        const auto [status, caught] = SignalWhileWriting(dir_, {"--header", "big.h", "-o", "big.c", "big.bmp"}, signal);
        // A run that was too quick shows nothing about interruption, so it fails here with its own
        // message and does not pass by accident.
        ASSERT_TRUE(caught) << "the run ended before both temporary files were seen";
        if (!kWindows) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;  // Wine ends a Ctrl-C its own way
        }
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(Path("big.c")), "old text");
        EXPECT_EQ(ReadFile(Path("big.h")), "old header");
    }
    // Undisturbed, the same run replaces both.
    ASSERT_EQ(Run({"--header", "big.h", "-o", "big.c", "big.bmp"}).status, 0);
    // The 34 characters are 26 for the opening words, 5 for the version and 3 for the end of the
    // comment. A version string of another length needs another number here.
    EXPECT_EQ(ReadFile(Path("big.h")).substr(0, 34), "/* Generated by dotwright " + std::string(dotwright::kVersion) + " */");
    EXPECT_NE(ReadFile(Path("big.c")).find("#include \"big.h\""), std::string::npos);
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(Command, HelpAndVersion) {
    const Result help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("dotwright: turn pictures into C arrays", 0), 0u);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Text on standard output ends in a plain line feed in either build, whereas messages on
    // standard error take kEol.
    EXPECT_EQ(version.out, std::string("dotwright ") + dotwright::kVersion + "\n");
}

TEST_F(Command, RawIsRefusedOnATerminal) {
    if (kWindows) GTEST_SKIP() << "a terminal for the run is made with script(1), a POSIX tool";
    if (Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is not installed";
    Picture("a.bmp", kGrid);
    // script runs the command with a terminal for its output. The command is quoted twice, once
    // for the shell that script starts and once for the one that starts script. The option -e
    // hands the command's status back, and the record of the session goes to /dev/null.
    const Result r = Shell("script -qec " + dwtest::Quote(dwtest::Quote(kCommand) + " -f raw a.bmp") + " /dev/null");
    EXPECT_EQ(r.status, 2);
    // A terminal mixes standard output and standard error, so the message is looked for in `out`.
    // It is searched for without its line end, which a terminal may change.
    EXPECT_NE(r.out.find("dotwright: --format raw writes bytes, not text: give -o FILE or send standard output to a "
                         "file or pipe (try 'dotwright --help')"),
              std::string::npos)
        << r.out;
}

TEST_F(Command, XbmOpensInImageMagick) {
    if (Shell("test -x /usr/bin/convert").status != 0) GTEST_SKIP() << "ImageMagick is not installed";
    Picture("logo.bmp", kGrid);
    ASSERT_EQ(Run({"-f", "xbm", "-o", "logo.xbm", "logo.bmp"}).status, 0);
    // Without compression ImageMagick writes PBM as text: "P1", the two sizes and then a 0 or 1
    // for each pixel, with 1 for black. That can be read back with >> and compared with the grid,
    // so the order of the bits is judged by another program's reader.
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
    // The classic program takes its settings from Dotwright.ini in its own folder, so a copy is
    // placed in the test's folder, where the ini file can be rewritten for each setting without
    // touching the original.
    const fs::path classic = Path("bin") / fs::path(kClassic).filename();
    fs::copy_file(kClassic, classic);
    // Each row pairs the text of an ini file with the options that must have the same effect. The
    // size line without either byte order set corresponds to "empty". An empty ini stands for the
    // classic defaults, which need no options.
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
                // Not all combinations of depth and compression exist as bitmaps. The writer
                // throws for those that do not, and they are passed over.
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
    // Each variant adds four comparisons, one for each setting, so at least eight variants must
    // have been written. Otherwise a writer that refused everything would let this test pass
    // without comparing anything.
    EXPECT_GE(compared, 30);
}

// What a run that packs every frame of every picture before writing any writes for
// `args` (names from -n or the files, a header beside the text): the text, the header
// and the --preview-png file, each empty when not asked for.
struct HeldTexts {
    std::string text, header, png;
};
// Runs the project's own parts inside the test: it packs all frames into memory first and only
// then calls the writers. A match with the command's files therefore shows that writing frame by
// frame changes nothing; whether the pixels are right is left to other tests.
HeldTexts HeldFramesTexts(const fs::path& dir, const std::vector<std::string>& args) {
    namespace dw = dotwright;
    const dw::cli::Options o = dw::cli::ParseOptions(args);
    std::vector<dw::output::ConvertedPicture> pictures;
    std::vector<std::vector<dw::cli::Look>> looks;
    for (const std::string& path : o.pictures) {
        dw::picture::LoadOptions load;
        load.name = path;
        // The file is opened through the test's folder, because the test process does not run
        // there, while `load.name` and the source below keep the name as given, the one that the
        // command's text would show.
        auto picture = dw::picture::LoadPicture(dw::platform::OpenPictureInput((dir / path).string()), load);
        const std::int32_t frames = o.frames ? picture->FrameCount() : 1;
        dw::conversion::Converter converter(*picture, o.conversion, frames);
        const dw::conversion::Conversion& resolved = converter.Resolved();
        // A reference to the new entry, good until the next emplace_back may move the vector's
        // contents. It is used within this turn of the loop only, and the same goes for `shown`
        // below.
        dw::output::ConvertedPicture& c = pictures.emplace_back();
        c.name = o.name.empty() ? o.prefix + dw::output::IdentifierName(path) : o.name;
        c.source = path;
        c.width = converter.Size().width;
        c.height = converter.Size().height;
        c.description = dw::conversion::Describe(resolved);
        c.frames = o.frames;
        std::vector<dw::cli::Look>& shown = looks.emplace_back();
        // One entry for each array that the picture turns into, for example the levels and then
        // the mask, or one for each plane. `shown` grows in step with c.arrays, and the drawing of
        // the preview relies on both having the same index k.
        for (const auto& plan : converter.Arrays()) {
            c.arrays.push_back(dw::conversion::TextArray(resolved, plan));
            dw::cli::Look look;
            look.layout = c.arrays.back().layout;
            if (resolved.ink.values.kind != dw::ink::Values::Kind::Ink) {
                look.ink = false;
                look.bits = c.arrays.back().bitsPerPixel;
                look.colours = c.arrays.back().colours;
                if (look.colours.empty()) look.colour = resolved.ink.values.colour;
            }
            shown.push_back(look);
        }
        for (std::int32_t f = 0; f < frames; ++f) {
            std::vector<dw::packing::PackedImage> images = converter.Pack(f);
            // Pack returns the images of one frame in the order of the arrays, so image k belongs
            // to array k. The bytes are moved, as nothing reads `images` afterwards.
            for (std::size_t k = 0; k < images.size(); ++k) c.arrays[k].frames.push_back(std::move(images[k].bytes));
            if (o.frames) c.delays.push_back(converter.FrameDelay(f));
        }
    }
    HeldTexts held;
    dw::output::TextOptions text = o.text;
    if (!o.header.empty()) {
        // The text has to include the header by its path from the output's folder, while the
        // header is written under the name given on the command line. Without --header the option
        // stays empty and the text carries its declarations itself.
        text.header = dw::platform::PathFrom(o.output, o.header);
        dwtest::StringSink header;
        o.format->writeHeader(header, pictures, text, o.header);
        held.header = header.text;
    }
    dwtest::StringSink out;
    o.format->write(out, pictures, text);
    held.text = out.text;
    if (!o.previewPng.empty()) {
        std::vector<dw::cli::Shown> shown;
        // The preview takes pictures in order, then the frames of each, then the arrays of each
        // frame. The entries hold pointers into `pictures` and `looks`, so neither vector may
        // change until the PNG has been written.
        for (std::size_t p = 0; p < pictures.size(); ++p) {
            auto& c = pictures[p];
            for (std::size_t f = 0; f < c.arrays[0].frames.size(); ++f)
                for (std::size_t k = 0; k < c.arrays.size(); ++k)
                    shown.push_back(dw::cli::Shown{&c.arrays[k].frames[f], c.width, c.height, &looks[p][k]});
        }
        dwtest::StringSink png;
        dw::cli::WritePreviewPng(png, shown, o.previewLook);
        held.png = png.text;
    }
    return held;
}

// Nine frames of 37 x 23 on a 4-colour table: rectangles that move and grow, some
// transparent and put back, one with a table of its own.
dwtest::GifFile MovingGif(int frames = 9) {
    dwtest::GifFile gif;
    gif.width = 37, gif.height = 23;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}, {90, 90, 90}, {200, 40, 40}};
    for (int k = 0; k < frames; ++k) {
        dwtest::GifFrame f;
        // The rectangles wander by remainders and grow by one column a frame. The ninth starts at
        // column 24 and is 17 wide, so it reaches column 40 on a screen of 37, which also tries a
        // frame that goes past the edge.
        f.left = 3 * k % 25, f.top = 2 * k % 13, f.width = 9 + k, f.height = 7 + k % 4;
        f.delay = 5 + 7 * k, f.control = true;
        for (int i = 0; i < f.width * f.height; ++i) f.indexes.push_back(static_cast<std::uint8_t>((i * (k + 1) / 5 + k) % 4));
        // Frames 1, 4 and 7 leave index 0 transparent and use disposal 2, which in GIF clears the
        // frame's area before the next is drawn. Frame 5 has a table of its own, so the colours of
        // its indexes differ from those of its neighbours.
        if (k % 3 == 1) f.transparent = 0, f.disposal = 2;
        if (k == 5) f.localTable = {{0, 0, 0}, {250, 250, 250}, {30, 200, 30}, {10, 10, 200}};
        gif.frames.push_back(f);
    }
    return gif;
}

// A run-length bitmap of w x h pixels in a few bytes: ten black pixels at the bottom
// left, then the end of the picture (every other pixel is index 0, white).
Bytes ClaimingBitmap(std::int32_t w, std::int32_t h) {
    dwtest::RawBmp b;
    b.width = w, b.height = h, b.bpp = 8, b.compression = 1;
    b.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    b.clrUsed = 2;
    // In run-length bitmaps a pair is a count and an index, so 10, 1 is ten pixels of the second
    // colour, and a count of 0 with 1 ends the picture. Four bytes thus stand for any size, as
    // long as a row has room for the ten pixels.
    b.pixels = {10, 1, 0, 1};
    return b.Bytes();
}

// A GIF whose screen is w x h with one 1 x 1 frame a position, each a black pixel.
dwtest::GifFile ClaimingGif(int w, int h, int colours, const std::vector<std::pair<int, int>>& at) {
    dwtest::GifFile gif;
    gif.width = w, gif.height = h;
    for (int i = 0; i < colours; ++i) {
        // A ramp of greys from white at index 0 to black at the last: two colours give 255 and 0,
        // and 256 go down in steps of one. At least two colours are needed, as the divisor is one
        // less than their number.
        const auto v = static_cast<std::uint8_t>(255 - i * 255 / (colours - 1));
        gif.globalTable.push_back({v, v, v});
    }
    for (const auto& [x, y] : at) {
        dwtest::GifFrame f;
        f.left = x, f.top = y, f.width = 1, f.height = 1;
        f.indexes = {static_cast<std::uint8_t>(colours - 1)};
        f.control = true;
        gif.frames.push_back(f);
    }
    return gif;
}

TEST_F(Command, FramesAreWrittenAsTheHeldFramesWereInEveryFormat) {
    WriteFile(Path("anim.gif"), dwtest::WriteGif(MovingGif()));
    // Each case begins with -o and its file, because the loop reads the text back through args[1].
    // The list has each of the output formats with one or two options that change how the frames
    // are packed.
    const std::vector<std::vector<std::string>> cases = {
        {"-o", "out.c", "--header", "out.h", "--preview-png", "out.png"},
        {"-o", "out.c", "--header", "out.h", "--grey", "2", "--mask", "--preview-png", "out.png"},
        {"-o", "out.c", "--palette", "white,black,red", "--planes", "--preview-png", "out.png"},
        {"-o", "out.c", "-f", "arduino", "--header", "out.h", "--dither", "atkinson"},
        {"-o", "out.c", "-f", "u8g2", "--threshold", "auto"},
        {"-o", "out.c", "-f", "u8x8", "--fit", "20x20"},
        {"-o", "out.c", "-f", "lvgl", "--colour", "rgb565"},
        {"-o", "out.c", "-f", "lvgl8", "--grey", "4"},
        {"-o", "out.py", "-f", "micropython", "--vertical"},
        {"-o", "out.rs", "-f", "rust", "--rotate", "90"},
        {"-o", "out.raw", "-f", "raw", "--colour", "rgb888", "--preview-png", "out.png"},
        {"-o", "out.c", "-f", "xbm", "--crlf"},
        {"-o", "out.c", "-f", "classic", "--size-prefix", "both"},
    };
    for (std::vector<std::string> args : cases) {
        for (const char* a : {"--frames", "-n", "anim", "anim.gif"}) args.push_back(a);
        SCOPED_TRACE(testing::PrintToString(args));
        const HeldTexts held = HeldFramesTexts(dir_, args);
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Path(args[1])), held.text);
        // Files of an earlier case stay in the folder, so the header and the preview are compared
        // only when this case asked for them, which the empty strings of HeldTexts tell.
        if (!held.header.empty()) {
            EXPECT_EQ(ReadFile(Path("out.h")), held.header);
        }
        if (!held.png.empty()) {
            EXPECT_EQ(ReadFile(Path("out.png")), held.png);
        }
        EXPECT_GE(held.text.size(), std::size_t{9} * 37 * 23 / 8);  // every frame is there, a bit a pixel at least
    }
}

TEST_F(Command, SeveralAnimationsAreReadAgainForEachOutput) {
    // Each animation is let go when the next is read, and read again for the preview,
    // the text and the warnings: the same bytes as when every frame is held.
    WriteFile(Path("walk.gif"), dwtest::WriteGif(MovingGif(9)));
    dwtest::GifFile white = SmallGif();
    WriteFile(Path("white.gif"), dwtest::WriteGif(white));
    WriteFile(Path("run.gif"), dwtest::WriteGif(MovingGif(4)));
    const std::vector<std::string> args = {"--frames", "--threshold", "auto", "-v", "--header", "out.h", "-o", "out.c",
                                           "--preview-png", "out.png", "walk.gif", "white.gif", "run.gif"};
    const HeldTexts held = HeldFramesTexts(dir_, args);
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("out.c")), held.text);
    EXPECT_EQ(ReadFile(Path("out.h")), held.header);
    EXPECT_EQ(ReadFile(Path("out.png")), held.png);
    const std::string none = "warning: no pixel is ink at threshold 128; every pixel has luma 255: there is nothing to tell apart";
    const std::string layout = "horizontal bytes, 8 pixels per byte, most significant bit first";
    // The warnings of all pictures come before the lines of -v. A frame of 37 x 23 takes 5 bytes
    // in each of 23 rows, 115 in all, hence 1035 bytes for nine frames and 460 for four. The white
    // animation has a single luma, which no threshold can split, and the usual 128 is reported for
    // it.
    EXPECT_EQ(r.err, Line("dotwright: white.gif, frame 1: " + none) + Line("dotwright: white.gif, frame 2: " + none) +
                         Line("dotwright: walk.gif: walk, 37 x 23 pixels, 9 frames, 1035 bytes, " + layout +
                              ", ink: luma below 190 (Otsu's method)") +
                         Line("dotwright: white.gif: white, 4 x 2 pixels, 2 frames, 4 bytes, " + layout +
                              ", ink: luma below 128 (Otsu's method)") +
                         Line("dotwright: run.gif: run, 37 x 23 pixels, 4 frames, 460 bytes, " + layout +
                              ", ink: luma below 173 (Otsu's method)"));
}

TEST_F(Command, AnimationFromAStreamIsKeptBesideAnotherAnimation) {
    if (kWindows) GTEST_SKIP() << "FIFOs are a POSIX system's";
    // The first animation comes through a FIFO, which cannot be opened again when the
    // second has been read: the same text as from the file.
    fs::create_directories(Path("in"));
    fs::create_directories(Path("kept"));
    WriteFile(Path("kept/walk.gif"), dwtest::WriteGif(MovingGif(9)));
    WriteFile(Path("run.gif"), dwtest::WriteGif(MovingGif(4)));
    const std::vector<std::string> args = {"--frames", "-o", "out.c", "--preview-png", "out.png", "in/walk.gif", "run.gif"};
    fs::copy_file(Path("kept/walk.gif"), Path("in/walk.gif"));
    const Result file = Run(args);
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string text = ReadFile(Path("out.c")), png = ReadFile(Path("out.png"));
    EXPECT_EQ(text, HeldFramesTexts(dir_, args).text);
    fs::remove(Path("out.c"));
    fs::remove(Path("out.png"));
    fs::remove(Path("in/walk.gif"));
    // The FIFO gets the very path of the file just removed. The arguments can stay the same, and
    // so can the source names inside the text, which lets the two results be compared byte by
    // byte. The writer runs in the background because opening a FIFO waits for the other end.
    const Result fifo = Shell("mkfifo in/walk.gif && { cat kept/walk.gif > in/walk.gif & } && " +
                              dwtest::CommandLine(kRunner, kCommand, args));
    ASSERT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_EQ(fifo.err, file.err);
    EXPECT_EQ(ReadFile(Path("out.c")), text);
    EXPECT_EQ(ReadFile(Path("out.png")), png);
}

TEST_F(Command, FramesTakeTheMemoryOfOneFrame) {
    if (DOTWRIGHT_SANITIZED || !kRunner.empty()) GTEST_SKIP() << "no address-space cap under the sanitizers or Wine";
    // 64 frames of one pixel each on a 1024 x 1024 screen: 128 MiB of RGB565, held whole
    // the run would need, and 2 MiB a frame.
    dwtest::GifFile gif;
    gif.width = 1024, gif.height = 1024;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (int k = 0; k < 64; ++k) {
        dwtest::GifFrame f;
        // The steps of 37 columns are taken modulo 1024, and as 37 is odd the 64 places are all
        // different. Each frame therefore adds exactly one black pixel, which the counts below
        // depend on.
        f.left = 37 * k % 1024, f.top = 53 * k % 1024, f.width = 1, f.height = 1, f.indexes = {1};
        gif.frames.push_back(f);
    }
    WriteFile(Path("many.gif"), dwtest::WriteGif(gif));
    const std::vector<std::string> args = {"--frames", "-n", "many", "--colour", "rgb565", "-f", "raw", "-o", "many.raw", "many.gif"};
    // 49152 KiB are 48 MiB, well under half of the 128 MiB of the result. The output goes to a
    // file, so only what the command itself holds is measured against the cap.
    const Result r = Shell("ulimit -v 49152 && " + dwtest::CommandLine("", kCommand, args));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, Line("dotwright: many.gif: note: the packed picture takes 134217728 bytes, more than 1 MiB; "
                          "give --fit WIDTHxHEIGHT to scale it to the display"));
    // An rgb565 pixel takes two bytes, FF FF for white and 00 00 for black. A frame is 1024 * 1024
    // * 2 bytes, or 1 << 21, so shifting the frame's number by 21 gives its place in the file, and
    // k + 1 black pixels are 2 * (k + 1) zero bytes.
    const std::string bytes = ReadFile(Path("many.raw"));
    ASSERT_EQ(bytes.size(), std::size_t{134217728});
    EXPECT_TRUE(bytes == HeldFramesTexts(dir_, args).text);
    // Each frame adds its pixel to the ones before: frame k has k + 1 black pixels.
    for (std::size_t k : {std::size_t{0}, std::size_t{63}})
        EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(k << 21),
                             bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) << 21), '\0'),
                  static_cast<std::ptrdiff_t>(2 * (k + 1)));
    // Four animations of 2048 x 2048: the reader of each is let go before the next is
    // read, where four readers' screens held together would pass the cap.
    gif.width = 2048, gif.height = 2048;
    gif.frames.resize(2);
    std::vector<std::string> four = {"--frames", "-f", "raw", "-o", "four.raw"};
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) {
        WriteFile(Path(name), dwtest::WriteGif(gif));
        four.push_back(name);
    }
    const Result all = Shell("ulimit -v 49152 && " + dwtest::CommandLine("", kCommand, four));
    ASSERT_EQ(all.status, 0) << all.err;
    // A frame of 2048 x 2048 packs to 512 KiB, and the two frames of an animation make 1 MiB
    // exactly, so none of the four is large enough for the note about its size.
    EXPECT_EQ(all.err, "");
    EXPECT_TRUE(ReadFile(Path("four.raw")) == HeldFramesTexts(dir_, four).text);
}

TEST_F(Command, FrameThatFailsLeavesEveryOutputOld) {
    // The seventh frame's data is cut short: the run fails after six frames were written.
    dwtest::GifFile gif = MovingGif();
    // Index 6 is the seventh frame, and messages count from one. MovingGif makes nine frames by
    // default, so whole frames follow the damaged one too.
    gif.frames[6].rawData = true;
    gif.frames[6].data = {0x04};  // a clear code, then nothing
    WriteFile(Path("cut.gif"), dwtest::WriteGif(gif));
    const std::string err = "dotwright: cut.gif: GIF image is not valid: the image data of frame 7 ends before its last pixel";
    const std::vector<std::vector<std::string>> cases = {
        {"--frames", "-o", "out.c", "--header", "out.h", "--preview-png", "out.png", "cut.gif"},
        {"--frames", "-f", "raw", "-o", "out.c", "cut.gif"},
        {"--frames", "-v", "--preview", "-o", "out.c", "--preview-png", "out.png", "cut.gif"},
        {"--frames", "cut.gif"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        for (const char* name : {"out.c", "out.h", "out.png"}) WriteFile(Path(name), "old " + std::string(name));
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        // In the last case the text would go to standard output, which cannot be taken back once
        // written. Nothing may appear there, although six frames were good.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Line(err));
        for (const char* name : {"out.c", "out.h", "out.png"}) EXPECT_EQ(ReadFile(Path(name)), "old " + std::string(name));
        EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
    }
}

TEST_F(Command, HugeClaimsConvertInTheMemoryOfTheirResult) {
    WriteFile(Path("rle.bmp"), ClaimingBitmap(46340, 46340));
    const Bytes gif = dwtest::WriteGif(ClaimingGif(46340, 46340, 2, {{0, 0}, {0, 0}}));
    // Pins down how little the file holds against the 46340 x 46340 pixels it claims. If the
    // writer ever put more into it, the case would no longer be about claims.
    ASSERT_EQ(gif.size(), 66u);
    WriteFile(Path("screen.gif"), gif);
    WriteFile(Path("big.png"), dwtest::WriteZeroPng(32768, 32768, 8, 0));
    WriteFile(Path("corners.gif"), dwtest::WriteGif(ClaimingGif(46340, 46340, 2, {{0, 0}, {46339, 46339}})));
    // 17 x 9: a square fitted to 9 x 9, centred between columns of paper.
    const std::string paper(27, '\0');
    std::string inked = paper;
    // A square of 9 x 9 centred in 17 columns starts at column 4. Its row is four zeros, nine ones
    // and four zeros: 0F, then F8, then 00, three bytes for each of nine rows and 27 in all.
    for (std::size_t y = 0; y < 9; ++y) inked[3 * y] = '\x0F', inked[3 * y + 1] = '\xF8';
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"-f", "raw", "--fit", "17x9", "rle.bmp"}, paper,
         Line("dotwright: rle.bmp: warning: no pixel is ink at threshold 128; every pixel has luma 255: there is nothing "
              "to tell apart")},
        {{"-f", "raw", "--fit", "17x9", "big.png"}, inked, ""},
        // The first frame streams: no canvas.
        {{"-f", "raw", "--fit", "17x9", "corners.gif"}, paper,
         Line("dotwright: corners.gif: warning: no pixel is ink at threshold 128; most pixels are transparent: try --ink "
              "alpha") +
             Line("dotwright: corners.gif: warning: the picture has 2 frames and only the first is converted: give "
                  "--frames for an array of each")},
        // The frames' box is one pixel: the canvas is not the screen.
        {{"-f", "raw", "--frames", "--fit", "17x9", "screen.gif"}, paper + paper,
         Line("dotwright: screen.gif, frame 1: warning: no pixel is ink at threshold 128; most pixels are transparent: "
              "try --ink alpha") +
             Line("dotwright: screen.gif, frame 2: warning: no pixel is ink at threshold 128; most pixels are "
                  "transparent: try --ink alpha")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Result r = Shell(Capped(dwtest::CommandLine(kRunner, kCommand, c.args)));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Hex(Bytes(r.out.begin(), r.out.end())), Hex(Bytes(c.out.begin(), c.out.end())));
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Command, PicturesPastTheMemoryLimitAreRefusedBeforeAllocating) {
    WriteFile(Path("rle.bmp"), ClaimingBitmap(46340, 46340));
    WriteFile(Path("wide.png"), dwtest::WriteZeroPng(2147483647, 1, 8, 0));
    WriteFile(Path("wide16.png"), dwtest::WriteZeroPng(2147483647, 1, 16, 6));
    WriteFile(Path("row.png"), dwtest::WriteZeroPng(40000000, 1, 8, 0));
    WriteFile(Path("corners.gif"), dwtest::WriteGif(ClaimingGif(46340, 46340, 2, {{0, 0}, {46339, 46339}})));
    WriteFile(Path("corners256.gif"), dwtest::WriteGif(ClaimingGif(46340, 46340, 256, {{0, 0}, {46339, 46339}})));
    const std::string advice = " if the machine has that much, or a smaller picture";
    // The sizes can be checked by hand: 46340 squared is just under 2048 MiB, at a byte a pixel
    // for two colours and four times that for 256. Two rows of 40000000 bytes are 76.3 MiB,
    // rounded up to 77. The advice is a power of two in GiB that covers the need and at least 1G,
    // so 4097 MiB leads to 8G.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"wide.png"},
         "dotwright: wide.png: Reading a PNG of 2147483647 x 1 pixels needs 4097 MiB of working memory, more than "
         "--max-memory 1024 MiB: give --max-memory 8G" + advice},
        {{"wide16.png"},
         "dotwright: wide16.png: Reading a PNG of 2147483647 x 1 pixels needs 32768 MiB of working memory, more than "
         "--max-memory 1024 MiB: give --max-memory 32G" + advice},
        // Rows that come from the bottom up are diffused from a plane of the whole picture.
        {{"--dither", "floyd-steinberg", "rle.bmp"},
         "dotwright: rle.bmp: Dithering a picture of 46340 x 46340 pixels needs 2048 MiB of working memory, more than "
         "--max-memory 1024 MiB: give --max-memory 2G" + advice},
        // Frames at opposite corners: the canvas covers the whole screen, a byte a pixel.
        {{"--frames", "--fit", "17x9", "corners.gif"},
         "dotwright: corners.gif: Reading a GIF of 46340 x 46340 pixels needs 2048 MiB of working memory, more than "
         "--max-memory 1024 MiB: give --max-memory 2G" + advice},
        // 256 colours leave no entry for the blank canvas: four bytes a pixel.
        {{"--frames", "--fit", "17x9", "corners256.gif"},
         "dotwright: corners256.gif: Reading a GIF of 46340 x 46340 pixels needs 8192 MiB of working memory, more than "
         "--max-memory 1024 MiB: give --max-memory 8G" + advice},
        // Two rows of 40 MB.
        {{"--max-memory", "64M", "row.png"},
         "dotwright: row.png: Reading a PNG of 40000000 x 1 pixels needs 77 MiB of working memory, more than "
         "--max-memory 64 MiB: give --max-memory 1G" + advice},
        {{"--max-memory", "67108864", "row.png"},
         "dotwright: row.png: Reading a PNG of 40000000 x 1 pixels needs 77 MiB of working memory, more than "
         "--max-memory 64 MiB: give --max-memory 1G" + advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Shell(Capped(dwtest::CommandLine(kRunner, kCommand, c.args) + " > out.c"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Line(c.err));
        // The shell creates out.c before the command starts, so the file is there in any case, and
        // empty means that the command printed nothing.
        EXPECT_EQ(ReadFile(Path("out.c")), "");
    }
    // The same picture as in the last two refused cases, with enough room and the unit in lower
    // case. A row of 40000000 black pixels packs to 5000000 full bytes.
    const Result fits = Shell(Capped(dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "100m", "-f", "raw", "row.png"})));
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(fits.out, std::string(5000000, '\xFF'));
}

TEST_F(Command, GifCanvasIsCountedAsItIsHeld) {
    // Frames at opposite corners of a 4096 x H screen: the canvas is the screen, held with
    // one frame's packed bits (4096 x H / 8 bytes). A canvas of indexes for 2 colours,
    // one of colours for 256 (no entry left for the blank canvas): 4096 x 2048 takes
    // 8 + 1 MiB, or 32 + 1 MiB, exactly; a row more passes the limit.
    const std::string advice = " if the machine has that much, or a smaller picture";
    const std::string note =
        "note: the packed picture takes 2097152 bytes, more than 1 MiB; give --fit WIDTHxHEIGHT to scale it to the display";
    const struct {
        int colours, height;
        std::string limit, err;
    } cases[] = {
        {2, 2048, "9M", "dotwright: i.gif: " + note},
        {2, 2049, "9M",
         "dotwright: i.gif: Packing a picture of 4096 x 2049 pixels needs 10 MiB of working memory, more than --max-memory "
         "9 MiB: give --max-memory 1G" + advice},
        {2, 2048, "16M", "dotwright: i.gif: " + note},
        {256, 2048, "33M", "dotwright: i.gif: " + note},
        {256, 2049, "33M",
         "dotwright: i.gif: Packing a picture of 4096 x 2049 pixels needs 34 MiB of working memory, more than --max-memory "
         "33 MiB: give --max-memory 1G" + advice},
        {256, 2048, "16M",
         "dotwright: i.gif: Reading a GIF of 4096 x 2048 pixels needs 32 MiB of working memory, more than --max-memory "
         "16 MiB: give --max-memory 1G" + advice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours, height " + std::to_string(c.height) + ", " + c.limit);
        WriteFile(Path("i.gif"), dwtest::WriteGif(ClaimingGif(4096, c.height, c.colours, {{0, 0}, {4095, c.height - 1}})));
        const Result r = Run({"--max-memory", c.limit, "--frames", "-f", "raw", "i.gif"});
        // The expected message decides what is checked: a note means that the run went through,
        // and anything else is a refusal. The size check below uses the height 2048, which all the
        // cases that fit share.
        const bool fits = c.err.find("note:") != std::string::npos;
        EXPECT_EQ(r.status, fits ? 0 : 1);
        EXPECT_EQ(r.err, Line(c.err));
        if (!fits) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        // Two frames of white paper, the second with both corners black.
        ASSERT_EQ(r.out.size(), std::size_t{2} * 4096 * 2048 / 8);
        const std::string second = r.out.substr(4096 * 2048 / 8);
        // In the first frame one corner pixel is black, and in the second both are, so three bytes
        // in the whole output differ from zero. The corner at the upper left is the highest bit of
        // the first byte, 0x80, and the one at the lower right the lowest bit of the last, 0x01.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\0'), static_cast<std::ptrdiff_t>(r.out.size() - 3));
        EXPECT_EQ(second.front(), '\x80');
        EXPECT_EQ(second.back(), '\x01');
    }
}

TEST_F(Command, JpegCountsWhatItsDecodingHolds) {
    // 1024 x 1024 grey squares of 64 pixels: a progressive file holds 2 MiB of
    // coefficients, a sequential one a band of rows (WIC, in the Windows build, the
    // whole picture as RGBA either way).
    dwtest::JpegImage im;
    im.width = 1024, im.height = 1024, im.components = 1;
    std::string bits;
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) im.samples.push_back((x / 64 + y / 64) % 2 == 0 ? 0 : 255);
        // The squares are 64 pixels wide, so eight neighbouring pixels always have the same colour
        // and one value describes a whole packed byte. The squares also line up with JPEG's 8 x 8
        // blocks, which stay flat and survive the coding.
        for (int x = 0; x < 1024; x += 8) bits.push_back((x / 64 + y / 64) % 2 == 0 ? '\xFF' : '\0');
    }
    WriteFile(Path("sequential.jpg"), dwtest::WriteJpeg(im));
    im.progressive = true;
    WriteFile(Path("progressive.jpg"), dwtest::WriteJpeg(im));
    const std::string advice = " if the machine has that much, or a smaller picture";
    const std::string refused = "Reading a JPEG of 1024 x 1024 pixels needs " + std::string(kWindows ? "5" : "3") +
                                " MiB of working memory, more than --max-memory 1 MiB: give --max-memory 1G" + advice;
    const struct {
        std::string limit, name, err;
    } cases[] = {
        {"1M", "progressive.jpg", "dotwright: progressive.jpg: " + refused},
        {"6M", "progressive.jpg", ""},
        {"1M", "sequential.jpg", kWindows ? "dotwright: sequential.jpg: " + refused : ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit + " " + c.name);
        const Result r = Shell(Capped(dwtest::CommandLine(kRunner, kCommand, {"--max-memory", c.limit, "-f", "raw", c.name})));
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err.empty() ? "" : Line(c.err));
        EXPECT_TRUE(r.out == (c.err.empty() ? bits : "")) << r.out.size() << " bytes";
    }
}

#if DOTWRIGHT_TEST_WEBP
TEST_F(Command, WebpCountsItsPixelsAndItsFile) {
    if (kWindows) GTEST_SKIP() << "the Windows build reads no WebP";
    // 600 x 600 columns of 8 black and 8 white pixels, lossless: 1.4 MB of RGBA.
    std::vector<std::uint8_t> rgba;
    std::string bits;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 600; ++x) {
            const std::uint8_t v = x / 8 % 2 == 0 ? 0 : 255;
            rgba.insert(rgba.end(), {v, v, v, 255});
        }
        for (int x = 0; x < 600; x += 8) bits.push_back(x / 8 % 2 == 0 ? '\xFF' : '\0');
    }
    const auto encode = [](const std::vector<std::uint8_t>& pixels, int w, int h) {
        // libwebp allocates the encoded file and hands it over through the pointer. The bytes are
        // copied into a vector before the buffer is given back with WebPFree, the library's own
        // counterpart.
        std::uint8_t* encoded = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), w, h, w * 4, &encoded);
        Bytes file(encoded, encoded + size);
        WebPFree(encoded);
        return file;
    };
    WriteFile(Path("columns.webp"), encode(rgba, 600, 600));
    // One pixel whose lossless header claims 16383 x 16383 (14 bits each, less one).
    Bytes huge = encode({0, 0, 0, 255}, 1, 1);
    ASSERT_EQ(std::string(huge.begin() + 12, huge.begin() + 16), "VP8L");
    // The lossless header stores each side less one in 14 bits, the width lowest, so 16383 is
    // written as 16382 twice. The two take 28 bits: three bytes from offset 21 and the lower half
    // of the fourth. The mask 0xF0 in the loop keeps that byte's upper half, which holds other
    // fields.
    const std::uint32_t sizes = 16382u | 16382u << 14;
    for (std::size_t k = 0; k < 4; ++k)
        huge[21 + k] = static_cast<std::uint8_t>((huge[21 + k] & (k == 3 ? 0xF0 : 0)) | (sizes >> (8 * k) & 0xFF));
    WriteFile(Path("huge.webp"), huge);
    // A stream whose RIFF size claims 250 MiB, more than the cap below leaves: read as
    // it comes, not allocated ahead, until it ends short of its claim.
    Bytes claiming = encode(rgba, 600, 600);
    const std::uint32_t riff = 250u << 20;
    // The RIFF size stands at offset 4, lowest byte first. Only the claim changes; the data behind
    // it stays what the encoder made, so the stream ends long before 250 MiB.
    for (std::size_t k = 0; k < 4; ++k) claiming[4 + k] = static_cast<std::uint8_t>(riff >> (8 * k));
    WriteFile(Path("claiming.webp"), claiming);
    const std::string advice = " if the machine has that much, or a smaller picture";
    const struct {
        std::string command, out, err;
    } cases[] = {
        {dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "2M", "-f", "raw", "columns.webp"}), "",
         "dotwright: columns.webp: Reading a WebP of 600 x 600 pixels needs 3 MiB of working memory, more than "
         "--max-memory 2 MiB: give --max-memory 1G" + advice},
        {dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "3M", "-f", "raw", "columns.webp"}), "",
         "dotwright: columns.webp: Packing a picture of 600 x 600 pixels needs 4 MiB of working memory, more than "
         "--max-memory 3 MiB: give --max-memory 1G" + advice},
        {dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "4M", "-f", "raw", "columns.webp"}), bits, ""},
        {dwtest::CommandLine(kRunner, kCommand, {"--max-memory", "512M", "-f", "raw", "huge.webp"}), "",
         "dotwright: huge.webp: Reading a WebP of 16383 x 16383 pixels needs 1795 MiB of working memory, more than "
         "--max-memory 512 MiB: give --max-memory 2G" + advice},
        {"cat claiming.webp | " + dwtest::CommandLine(kRunner, kCommand, {"-f", "raw", "-"}), "",
         "dotwright: standard input: WebP image is not valid: the file ends early (in the image data)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = Shell(Capped(c.command));
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err.empty() ? "" : Line(c.err));
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
    }
}
#endif

// A lossless gradient is libwebp's worst case: its decoder keeps every pixel, four
// bytes each, and finishes every row in one step, so the whole picture is resident
// beside it. The count is that peak: a limit one step below it refuses, and at it the
// run holds no more than it counted.
TEST_F(Command, WebpCountsWhatLibwebpHolds) {
    if (kWindows) GTEST_SKIP() << "the Windows build reads no WebP";
    const int side = 2048;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 8), 77});
    std::uint8_t* encoded = nullptr;
    std::size_t size = WebPEncodeLosslessRGB(rgb.data(), side, side, side * 3, &encoded);
    ASSERT_GT(size, 0u);
    WriteFile(Path("gradient.webp"), Bytes(encoded, encoded + size));
    WebPFree(encoded);
    // The same coding on a single pixel serves as the baseline: its run loads the same program and
    // libraries and hardly any picture.
    size = WebPEncodeLosslessRGB(rgb.data(), 1, 1, 3, &encoded);
    WriteFile(Path("dot.webp"), Bytes(encoded, encoded + size));
    WebPFree(encoded);
    // 12 MiB of pixels (three bytes, no alpha), 16 of libwebp's and its rows; then the
    // packed array, 512 KiB.
    const std::string advice = ": give --max-memory 1G if the machine has that much, or a smaller picture";
    // Three limits, one step apart, meet the three outcomes. 12 and 16 MiB and the rows need 29,
    // so 28 fails while reading. With 29 the picture can be read, but the packed array of half a
    // MiB brings the need to 30, so packing fails. With 30 the run succeeds.
    const Result reading = Run({"--max-memory", "28M", "-f", "raw", "gradient.webp", "-o", "gradient.raw"});
    EXPECT_EQ(reading.status, 1);
    EXPECT_EQ(reading.err, Line("dotwright: gradient.webp: Reading a WebP of 2048 x 2048 pixels needs 29 MiB of working "
                                "memory, more than --max-memory 28 MiB" + advice));
    const Result packing = Run({"--max-memory", "29M", "-f", "raw", "gradient.webp", "-o", "gradient.raw"});
    EXPECT_EQ(packing.status, 1);
    EXPECT_EQ(packing.err, Line("dotwright: gradient.webp: Packing a picture of 2048 x 2048 pixels needs 30 MiB of working "
                                "memory, more than --max-memory 29 MiB" + advice));
    const Result read = Run({"--max-memory", "30M", "-f", "raw", "gradient.webp", "-o", "gradient.raw"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(fs::file_size(Path("gradient.raw")), std::uintmax_t{side} * side / 8);
    // The peak as GNU time reads it: a process that the test forked would start from the
    // test's own resident memory, which Linux keeps as the floor of its peak.
    if (DOTWRIGHT_SANITIZED) GTEST_SKIP() << "the sanitizers' shadow memory is resident too";
    if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time (/usr/bin/time) is not installed";
    const auto peak = [&](const std::string& name) {
        const Result r = Shell("/usr/bin/time -f %M -o peak.txt " +
                               dwtest::CommandLine("", kCommand, {"--max-memory", "30M", "-f", "raw", name, "-o", "out.raw"}));
        EXPECT_EQ(r.status, 0) << r.err;
        // The format %M of GNU time is the largest resident size in KiB, written to a file of its
        // own so that it does not mix with the command's standard error. The subtraction below
        // removes what any run needs and divides by 1024 for MiB.
        return std::stol(ReadFile(Path("peak.txt")));
    };
    // What the run holds beyond a run on one pixel: the count, give or take the pages
    // the allocator rounds to.
    const long above = (peak("gradient.webp") - peak("dot.webp")) / 1024;
    // Bounded on both sides: above 30 the run would hold more than it counted, and below 26 the
    // count would be larger than what the decoding takes and would refuse pictures that fit.
    EXPECT_LE(above, 30);
    EXPECT_GE(above, 30 - 4);
}

// An XPM, the project's own reader in every build.
TEST_F(Command, XpmThroughTheCommand) {
    dwtest::XpmFile f;
    f.width = 10, f.height = 2, f.chars = 2;
    f.colours = {{"  ", "c None"}, {"..", "c black"}, {"#.", "m white c #FFFFFF"}};
    // Two characters make one pixel. The first row is four black, one clear, three white and two
    // black: 11110000 11, padded to F0 C0. The second is one clear, four black and five white,
    // 01111000 00 or 78 00. The third colour has a value for monochrome and one for colour
    // displays.
    f.rows = {"........  #.#.#.....", "  ........#.#.#.#.#."};
    WriteFile(Path("icon.xpm"), dwtest::WriteXpm(f));
    const Result r = Run({"-f", "raw", "icon.xpm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Hex(Bytes(r.out.begin(), r.out.end())), "F0C07800");
    // The small picture is built by a lambda that is called on the spot, which keeps its variable
    // out of the test. Its only colour is a name that CSS has and X11 has not.
    WriteFile(Path("named.xpm"), dwtest::WriteXpm([] {
                  dwtest::XpmFile g;
                  g.width = 1, g.height = 1;
                  g.colours = {{"a", "c rebeccapurple"}};
                  g.rows = {"a"};
                  return g;
              }()));
    const Result named = Run({"named.xpm"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, Line("dotwright: named.xpm: Unsupported XPM image: colour line 1 gives \"rebeccapurple\", which is "
                              "not an X11 colour: give it as #RRGGBB"));
}

// An APNG is its default image, and its frames with --frames.
TEST_F(Command, ApngFramesWithFrames) {
    const auto rgba = [](int w, int h, const std::vector<dwtest::Rgba8>& colours) {
        return dwtest::ImageFromColours(w, h, colours, 6, 8);
    };
    const dwtest::Rgba8 black{0, 0, 0, 255}, white{255, 255, 255, 255};
    dwtest::ApngFile a;
    a.defaultImage = rgba(8, 1, std::vector<dwtest::Rgba8>(8, black));
    dwtest::ApngFrame first, second;
    // The white strip covers columns 2 to 5 of the black picture, so the second frame is 11000011
    // or C3. Its delay is 3 / 20 of a second, 150 ms.
    second.image = rgba(4, 1, std::vector<dwtest::Rgba8>(4, white));
    second.x = 2, second.delayNumerator = 3, second.delayDenominator = 20;
    a.frames = {first, second};
    WriteFile(Path("blink.png"), dwtest::WriteApng(a));
    // Without --frames only the default image is converted, and this format's animation gives no
    // warning on the way, unlike the failure text that `r.err` would show.
    const Result still = Run({"-f", "raw", "blink.png"});
    EXPECT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(Hex(Bytes(still.out.begin(), still.out.end())), "FF");
    const Result frames = Run({"--frames", "-f", "raw", "blink.png"});
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(Hex(Bytes(frames.out.begin(), frames.out.end())), "FFC3");
    const Result c = Run({"--frames", "blink.png"});
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_NE(c.out.find("blink_delays_ms[BLINK_FRAMES] = {100, 150};"), std::string::npos) << c.out;
}

TEST_F(Command, MaxMemoryTakesBytesOrUnits) {
    Picture("a.bmp", kGrid);
    // The values sit just outside what is accepted: 1048575 is one byte short of 1 MiB, and 1025T
    // one step past 1024T. The others are empty, too small, negative, fractional, far too large or
    // have a letter that is no unit.
    for (const std::string value : {"", "1K", "1048575", "12X", "-1G", "1025T", "99999999999999999", "1.5G"}) {
        SCOPED_TRACE(value);
        const Result r = Run({"--max-memory", value, "a.bmp"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, Line("dotwright: invalid value '" + value +
                              "' for --max-memory: expected a size such as 256M, 4G or a number of bytes, from 1M to "
                              "1024T (try 'dotwright --help')"));
    }
    // The limit must not change the result, so a run without the option gives the bytes that the
    // accepted values are compared with. 1M and 1048576 are the same lower bound in two spellings,
    // and 1024T is the upper one.
    const Result plain = Run({"-f", "raw", "a.bmp"});
    ASSERT_EQ(plain.status, 0);
    for (const std::string value : {"1M", "1048576", "2g", "1024T"}) {
        SCOPED_TRACE(value);
        const Result r = Run({"--max-memory", value, "-f", "raw", "a.bmp"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
    }
}

TEST_F(Command, EmptyGifScreenIsTheSameWithOrWithoutASpareIndex) {
    // With 256 colours and 8-bit codes every index may be a pixel, so the rows no frame
    // reaches come as runs of a palette of their own; with 128, index 255 is spare.
    for (const bool frames : {false, true}) {
        SCOPED_TRACE(frames);
        const std::vector<std::pair<int, int>> at = {{5, 7}, {2999, 1999}, {0, 0}};
        WriteFile(Path("all.gif"), dwtest::WriteGif(ClaimingGif(3000, 2000, 256, at)));
        dwtest::GifFile spare = ClaimingGif(3000, 2000, 128, at);
        WriteFile(Path("spare.gif"), dwtest::WriteGif(spare));
        std::vector<std::string> args = {"-f", "raw", "--colour", "rgb332"};
        if (frames) args.push_back("--frames");
        args.push_back("all.gif");
        const Result all = Run(args);
        // Only the last argument, the picture, is exchanged, so both runs use the same options.
        // The two files show the same picture, since both ramps begin with white and end with
        // black.
        args.back() = "spare.gif";
        const Result other = Run(args);
        ASSERT_EQ(all.status, 0);
        ASSERT_EQ(other.status, 0);
        // rgb332 takes one byte a pixel, so a frame has as many bytes as pixels, and a place in it
        // is y * 3000 + x. White is FF and black 00, which lets the pixels be counted directly in
        // the output.
        const std::size_t frameBytes = 3000u * 2000u;
        ASSERT_EQ(all.out.size(), frameBytes * (frames ? 3 : 1));
        EXPECT_TRUE(all.out == other.out);
        // Transparent over white paper, and each frame's black pixel (the ones before it kept).
        for (std::size_t f = 0; f < (frames ? 3u : 1u); ++f) {
            const std::string frame = all.out.substr(f * frameBytes, frameBytes);
            // The black pixels of earlier frames stay, so frame f, counted from 0, has f + 1 of
            // them. The pixel at 5,7 belongs to the first frame and must be present in all. The
            // rest of the bytes have to be white, which leaves no room for a third value.
            EXPECT_EQ(std::count(frame.begin(), frame.end(), '\0'), static_cast<std::ptrdiff_t>(f + 1));
            EXPECT_EQ(frame[7 * 3000 + 5], '\0');
            EXPECT_EQ(std::count(frame.begin(), frame.end(), '\xFF'), static_cast<std::ptrdiff_t>(frameBytes - f - 1));
        }
    }
}

TEST_F(Command, WebpAndJpegStreamsAreReadAsTheyCome) {
    // A picture that the whole-file decoders (libwebp; WIC in the Windows build) take
    // from memory: from a pipe, read to its end, or as far as the RIFF header says.
    dwtest::JpegImage jpeg;
    jpeg.width = 21, jpeg.height = 6, jpeg.components = 1;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 21; ++x) jpeg.samples.push_back(static_cast<std::uint8_t>((x + y) % 3 == 0 ? 0 : 255));
    WriteFile(Path("a.jpg"), dwtest::WriteJpeg(jpeg));
    std::vector<std::string> names = {"a.jpg"};
#if DOTWRIGHT_TEST_WEBP
    if (!kWindows) {
        std::vector<std::uint8_t> rgba;
        // The same grey samples are used for both files, widened to opaque RGBA, so the WebP holds
        // the picture that the JPEG was made from.
        for (const std::uint8_t v : jpeg.samples) rgba.insert(rgba.end(), {v, v, v, 255});
        std::uint8_t* encoded = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 21, 6, 21 * 4, &encoded);
        ASSERT_GT(size, 0u);
        WriteFile(Path("a.webp"), Bytes(encoded, encoded + size));
        WebPFree(encoded);
        names.push_back("a.webp");
    }
#endif
    const std::string cmd = dwtest::CommandLine(kRunner, kCommand, {"-f", "raw"});
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Result file = Run({"-f", "raw", name});
        ASSERT_EQ(file.status, 0) << file.err;
        // 21 pixels take 3 bytes in each of 6 rows. The check makes sure that a real picture is
        // being compared and not two empty outputs.
        ASSERT_EQ(file.out.size(), 18u);
        std::vector<std::string> commands = {"cat " + name + " | " + cmd + " -"};
        // What follows a WebP's RIFF size is not read: an endless stream ends too.
        if (name == "a.webp") commands.push_back("cat " + name + " /dev/zero | " + cmd + " -");
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            const Result r = Shell(Capped(command));
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(Hex(Bytes(r.out.begin(), r.out.end())), Hex(Bytes(file.out.begin(), file.out.end())));
            EXPECT_EQ(r.err, file.err);
        }
    }
}

TEST_F(Command, AFolderGivesItsPicturesByNameAndATableNamesEachEntry) {
    Picture("icons/b.bmp", dwtest::RandomGrid(8, 4, 1));
    Picture("icons/a.bmp", dwtest::RandomGrid(8, 4, 2));
    Picture("icons/sub/c.bmp", dwtest::RandomGrid(8, 4, 3));
    WriteFile(Path("icons/notes.txt"), std::string("not a picture"));
    fs::create_directories(Path("empty"));
    const auto text = [&](const std::vector<std::string>& args) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << Spoken(args) << "\n" << r.err;
        // The text is read from out.c, so each call that uses this helper has to name that file
        // with -o. The string is a copy, and later runs may overwrite the file.
        return ReadFile(Path("out.c"));
    };
    const std::string byName = text({"--table", "icons", "-o", "out.c", "icons/a.bmp", "icons/b.bmp"});
    // The folder stands for its own pictures in the order of their names, although b.bmp was
    // written first. The text file in it is passed over, and the picture in the subfolder comes
    // only with --recursive.
    EXPECT_EQ(text({"--table", "icons", "-o", "out.c", "icons"}), byName);
    EXPECT_EQ(text({"--table", "icons", "-o", "out.c", "--recursive", "icons"}),
              text({"--table", "icons", "-o", "out.c", "icons/a.bmp", "icons/b.bmp", "icons/sub/c.bmp"}));
    // A pattern is the shell's to expand on POSIX hosts, whose file names may hold a *;
    // a Windows program expands it itself.
    const Result pattern = Run({"--table", "icons", "-o", "out.c", "icons/*.bmp"});
    if (kWindows) {
        EXPECT_EQ(pattern.status, 0) << pattern.err;
        EXPECT_EQ(ReadFile(Path("out.c")), byName);
    } else {
        EXPECT_EQ(pattern.status, 1);
        EXPECT_EQ(pattern.err, Line("dotwright: icons/*.bmp: Cannot open file \"" + Shown("icons/*.bmp") +
                                    "\". No such file or directory"));
    }
    // Each entry named: the arrays, their macros and the table take the names given.
    const std::string named = text({"--table", "icons=up,down", "-o", "out.c", "icons/a.bmp", "icons/b.bmp"});
    // The expected text is made from the one with the files' own names by replacing the names
    // where they stand as identifiers: before a bracket, a comma or a brace, and at the start of a
    // description. The character in front must not be a letter or digit, or the end of a longer
    // name would be replaced too. The source names, such as a.bmp, match none of the forms and
    // must stay.
    std::string renamed = byName;
    for (const auto& [from, to] : {std::pair{"a", "up"}, std::pair{"b", "down"}}) {
        for (const std::string& form : {std::string(from) + "[", std::string(from) + ",", std::string(from) + "}",
                                        std::string("/* ") + from + ":"})
            for (std::size_t at = renamed.find(form); at != std::string::npos; at = renamed.find(form, at + 1))
                if (at == 0 || !std::isalnum(static_cast<unsigned char>(renamed[at - 1])))
                    renamed.replace(at + (form[0] == '/' ? 3 : 0), std::string(from).size(), to);
        // Macros are handled apart, since their names are in upper case. "#define " has 8
        // characters, so the replacement starts right after it.
        const std::string macro = std::string(from) == "a" ? "A_" : "B_";
        const std::string upper = std::string(from) == "a" ? "UP_" : "DOWN_";
        for (std::size_t at = renamed.find("#define " + macro); at != std::string::npos; at = renamed.find("#define " + macro, at))
            renamed.replace(at + 8, macro.size(), upper);
    }
    EXPECT_EQ(named, renamed);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"--table", "icons=up", "-o", "out.c", "icons"}, 2,
         "dotwright: --table icons=up names 1 entry for 2 pictures: give one name a picture, in their order (try "
         "'dotwright --help')"},
        {{"--table", "icons=up,2x", "-o", "out.c", "icons"}, 2,
         "dotwright: invalid value 'icons=up,2x' for --table: expected NAME=ENTRY,ENTRY,... with a name for each "
         "picture, each a letter, then letters, digits and single underscores, not ending in one, and not a keyword "
         "(try 'dotwright --help')"},
        {{"--table", "=up,down", "-o", "out.c", "icons"}, 2,
         "dotwright: invalid value '=up,down' for --table: expected NAME=ENTRY,ENTRY,..., the table's name first (try "
         "'dotwright --help')"},
        {{"--table", "icons=up,down", "-n", "x", "-o", "out.c", "icons"}, 2,
         "dotwright: --name and --table icons=up,down both name the pictures: give one of them (try 'dotwright --help')"},
        {{"-o", "out.c", "empty"}, 1,
         std::string("dotwright: empty: the folder holds no picture (") +
             (kWindows ? "BMP, PNG, GIF, JPEG, PBM, PGM, PPM or XPM)" : "BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM)")},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << Spoken(c.args);
        EXPECT_EQ(r.err, Line(c.err)) << Spoken(c.args);
    }
}

// --watch through the OS's own service: inotify here, ReadDirectoryChangesW in the
// Windows build (under Wine too); polled for at most 30 seconds, as the wait is for
// the other process, not a measure of it.
TEST_F(Command, BuildWatchConvertsAgainWhenAPictureChanges) {
    Picture("a.bmp", dwtest::RandomGrid(8, 4, 1));
    WriteFile(Path("assets.toml"), std::string("[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\n"));
    // The exec makes the process that the test forked the command itself, so the signal at the end
    // reaches it and not a shell in between. Standard error goes to a file, which the test can
    // read while the command is still running.
    const std::string script = "cd " + dwtest::Quote(dir_.string()) + " && exec " +
                               dwtest::CommandLine(kRunner, kCommand, {"build", "--watch", "assets.toml"}) + " 2>watch.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Reads the file again each 10 ms, up to 3000 times, until its whole content is as wanted. It
    // returns what is there at the end, so a comparison that fails shows the actual messages and
    // not only that time ran out.
    const auto eventually = [&](const std::string& want) {
        for (int i = 0; i < 3000 && ReadFile(Path("watch.txt")) != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(Path("watch.txt"));
    };
    const std::string once = Line("dotwright: assets.toml: 1 output converted, 1 file written");
    EXPECT_EQ(eventually(once), once);
    const dwtest::Grid next = dwtest::RandomGrid(8, 4, 2);
    Picture("a.bmp", next);
    // The file keeps growing, so the second conversion shows as the same line twice. Waiting for
    // exactly two also means that one change of the picture may not lead to a third conversion by
    // this point.
    EXPECT_EQ(eventually(once + once), once + once);
    Picture("ref.bmp", next);
    // The reference is made by an ordinary run from a copy of the new picture, named "a" with -n.
    // Its text differs from the watched output only in the name of the source file, which is 7
    // characters long and is replaced below.
    ASSERT_EQ(Run({"-n", "a", "-o", "ref.c", "ref.bmp"}).status, 0);
    std::string want = ReadFile(Path("ref.c"));
    want.replace(want.find("ref.bmp"), 7, "a.bmp");
    EXPECT_EQ(ReadFile(Path("o.c")), want);
    // Ctrl-C (SIGINT, which Wine passes on as Ctrl-C) ends it, leaving no temporary file.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int status = 0;
    // Waiting for the child collects its status and makes sure that it is gone before the folder
    // is searched, so a temporary file that is still being removed is not mistaken for one left
    // behind.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!kWindows) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    }
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
