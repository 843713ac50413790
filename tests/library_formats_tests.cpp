// The display libraries' own formats, end to end: the Rust consts compiled with rustc,
// and every C format's text under clang's -Weverything as C11 and C++17 (the LVGL texts
// against LVGL's own headers; library_lvgl_tests draws them). Expected values come
// from the pictures drawn here.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "support/colour_reference.hpp"
#include "support/gif_writer.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Result;
using dwtest::Rgba8;
using dwtest::Luma;
using dwtest::Rgb565;
using Args = std::vector<std::string>;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
// LVGL's headers (folders holding a link named lvgl to each tree) and the lv_conf.h of
// its depth-16 builds; empty where CMake found no LVGL.
const std::string kLvgl9 = DWTEST_LVGL_INCLUDE9, kLvgl9Conf = DWTEST_LVGL9_CONF;
const std::string kLvgl8 = DWTEST_LVGL_INCLUDE8, kLvgl8Conf = DWTEST_LVGL8_CONF;
bool HaveLvgl() { return !kLvgl9Conf.empty() && !kLvgl8Conf.empty(); }
const char* const kNoLvgl =
    "LVGL's sources were not found (set DOTWRIGHT_THIRDPARTY to the folder holding lvgl-9.2.2 and lvgl-8.3.11)";

// A picture as drawn: its colours row-major from the top (a GIF's frames, opaque).
struct Picture {
    // Colours must hold exactly w * h entries: Shown() prints one value for each colour, while the
    // compiled decoder prints one for each of the w * h pixels.
    int w, h;
    std::vector<Rgba8> colours;
};

const std::vector<Rgba8> kSeven = {{0, 0, 0, 255},   {255, 255, 255, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                   {255, 0, 0, 255}, {255, 255, 0, 255},   {255, 128, 0, 255}};

// w x h colours: first the seven named colours and greys on each side of luma 128 (so
// that every palette index and both sides of the ink threshold occur), then random
// colours, some transparent or half so.
Picture Colourful(int w, int h, std::uint32_t seed) {
    // The seven colours take indexes 0 to 6 and the next line fills 7 to 9, so random colours
    // start at index 10. A picture needs at least ten pixels to contain all of the fixed ones.
    Picture p{w, h, kSeven};
    p.colours.insert(p.colours.end(), {{127, 127, 127, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}});
    std::uint32_t s = seed;
    while (p.colours.size() < static_cast<std::size_t>(w * h)) {
        // A xorshift step: the same seed gives the same picture on every run, so a failure can be
        // repeated. The seed must not be zero, because zero shifts and xors to zero for ever.
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::size_t i = p.colours.size();
        // The test for 5 comes before the test for 7. Index 10 is fully transparent, 14 takes its
        // alpha from the top byte of s, 35 is divisible by both and is transparent, and 11 is
        // opaque.
        const auto alpha = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? s >> 24 : 255);
        p.colours.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8),
                             static_cast<std::uint8_t>(s >> 16), alpha});
    }
    // The loop stops at exactly w * h, so this only cuts something off when a picture has fewer
    // pixels than the ten fixed colours.
    p.colours.resize(static_cast<std::size_t>(w * h));
    return p;
}

bool Ink(Rgba8 c) { return Luma(c) < 128; }
std::uint32_t Level(Rgba8 c, int bits) {
    return static_cast<std::uint32_t>(std::lround((255 - Luma(c)) * ((1 << bits) - 1) / 255.0));
}

// Two upper-case digits a byte with the high half first, the same text that {:02X} prints in the
// Rust programs, so the two strings can be compared directly.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    for (auto b : bytes) s += "0123456789ABCDEF"[b >> 4], s += "0123456789ABCDEF"[b & 15];
    return s;
}

// Fixture for all the tests here. Each test gets its own folder holding art.png, other.png and
// anim.gif, drawn from the constants at the end of the class. Convert() then writes a text beside
// them, and BuildAndRun() compiles a program around that text and returns what it printed, to be
// compared with values worked out from the same constants.
class Library : public dwtest::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        WriteFile("art.png", dwtest::WritePng(dwtest::ImageFromColours(kArt.w, kArt.h, kArt.colours, 6, 8)));
        WriteFile("other.png", dwtest::WritePng(dwtest::ImageFromColours(kOther.w, kOther.h, kOther.colours, 6, 8)));
        dwtest::GifFile gif;
        gif.width = kAnimWidth, gif.height = kAnimHeight;
        // The alpha is dropped, which loses nothing because every entry of kAnimTable is opaque.
        // The eight entries also make a power of two, as a GIF colour table needs.
        for (const auto& c : kAnimTable) gif.globalTable.push_back({c[0], c[1], c[2]});
        for (std::size_t f = 0; f < kAnimIndexes.size(); ++f) {
            dwtest::GifFrame frame;
            frame.width = kAnimWidth, frame.height = kAnimHeight;
            frame.indexes = kAnimIndexes[f];
            frame.control = true;
            // GIF counts delays in hundredths of a second, so 250 ms is stored as 25. The division
            // drops a remainder, so kAnimDelays must hold multiples of 10 for the tests to get the
            // same milliseconds back.
            frame.delay = kAnimDelays[f] / 10;
            gif.frames.push_back(frame);
        }
        WriteFile("anim.gif", dwtest::WriteGif(gif));
    }
    // Runs the command in the folder; it must succeed.
    void Convert(const Args& args) const {
        const std::string cmd = dwtest::CommandLine(kRunner, kCommand, args);
        const Result r = dwtest::RunShell(dir_, cmd);
        // An EXPECT lets the test go on after a failed conversion, so the compile or compare steps
        // that follow may report further failures with the same cause.
        EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    }
    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    std::string ReadFile(const std::string& name) const { return dwtest::ReadFile(Path(name)); }
    // A template, so that the same call takes program text as well as the bytes of the PNG and GIF
    // writers.
    template <class T>
    void WriteFile(const std::string& name, const T& content) const {
        // Some names have folders in them, such as include_lvgl9/lvgl/lvgl.h, and those folders do
        // not exist beforehand.
        fs::create_directories(Path(name).parent_path());
        dwtest::WriteFile(Path(name), content);
    }
    // Builds with `build` (a shell command line) and runs ./prog: what it printed.
    std::string BuildAndRun(const std::string& build) const {
        const Result b = Shell(build);
        EXPECT_EQ(b.status, 0) << build << "\n" << b.err << b.out;
        // Stopping here matters because the cases of a test share one folder: after a failed
        // build, ./prog could still be the previous case's program. The returned words match no
        // expected output, so the caller's comparison fails as well.
        if (b.status != 0) return "(not built)";
        const Result run = Shell("./prog");
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    std::string ProgramUsingEveryName(const std::string& format, const Args& args, const std::string& output) const;

    // Turns a frame's table indexes into colours, so that Shown() and the packing helpers can
    // treat it like any other picture. f must be below 3; it is not checked.
    Picture Frame(std::size_t f) const {
        Picture p{kAnimWidth, kAnimHeight, {}};
        for (auto i : kAnimIndexes[f]) p.colours.push_back(kAnimTable[i]);
        return p;
    }

    // 13 pixels a row: no depth fills its last byte.
    const Picture kArt = Colourful(13, 5, 12345);
    // A second size beside 13 x 5, so that a table mixing up the widths, heights or data of its
    // two entries prints something different.
    const Picture kOther = Colourful(6, 4, 777);
    // Each list in kAnimIndexes must hold 11 * 3 = 33 indexes, since neither SetUp() nor Frame()
    // checks the length.
    static constexpr int kAnimWidth = 11, kAnimHeight = 3;
    // Indexes 5 and 6 are the greys on either side of the ink threshold, so the animation tests it
    // as the still pictures do.
    const std::vector<Rgba8> kAnimTable = {{255, 255, 255, 255}, {0, 0, 0, 255},       {255, 0, 0, 255},
                                           {0, 255, 0, 255},     {0, 0, 255, 255},     {127, 127, 127, 255},
                                           {128, 128, 128, 255}, {255, 255, 0, 255}};
    // Every index must be below 8, the size of kAnimTable. The second frame is a full black row, a
    // white row and an alternating row; the first and third run through the whole table in
    // opposite directions.
    const std::vector<std::vector<std::uint8_t>> kAnimIndexes = {
        {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 1},
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
        {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 2}};
    // In milliseconds, as the generated tables give them. All three differ, so delays in the wrong
    // order are noticed.
    const std::vector<int> kAnimDelays = {100, 250, 40};
};

// ---------------------------------------------------------------------------------
// Rust: the consts compiled with rustc and their bytes against the reference packing.

TEST_F(Library, RustConstsCompileAndHoldThePicture) {
    if (Shell("command -v rustc").status != 0) GTEST_SKIP() << "rustc is not on PATH";
    // Each picture's values, and how they are packed.
    auto values = [](const Picture& p, const std::function<std::uint32_t(Rgba8)>& value) {
        std::vector<std::uint32_t> v;
        for (const auto& c : p.colours) v.push_back(value(c));
        return v;
    };
    // Here a set bit is ink, so dark pixels are 1.
    auto ink = [](Rgba8 c) { return Ink(c) ? 1u : 0u; };
    // The expected bytes as hex text. The bigEndian argument tells the two rgb565 cases apart:
    // high byte first by default, low byte first with --byte-order le.
    auto packed = [&](const Picture& p, const std::function<std::uint32_t(Rgba8)>& value, int bits, bool bigEndian) {
        return Hex(dwtest::ReferencePackValues(values(p, value), p.w, p.h, bits, false, true, bigEndian));
    };
    const std::string show = "fn show(bytes: &[u8]) {\n    for b in bytes {\n        print!(\"{:02X}\", b);\n    }\n"
                             "    println!();\n}\n";
    const std::string single = "fn main() {\n    println!(\"{} {}\", ART_WIDTH, ART_HEIGHT);\n    show(&ART);\n}\n";
    // The first lines that the two table programs print: frame count, width and height for the
    // animation; count and both sizes for the pair of pictures. The loop and the line after it add
    // one line an entry.
    std::string frames = "3 11 3\n", table = "2 13 5 6 4\n";
    for (std::size_t f = 0; f < 3; ++f) frames += std::to_string(kAnimDelays[f]) + " " + packed(Frame(f), ink, 1, true) + "\n";
    table += "13 5 " + packed(kArt, ink, 1, true) + "\n6 4 " + packed(kOther, ink, 1, true) + "\n";
    // Each main prints the sizes as well as the bytes, so a wrong width const is caught even when
    // the data is right.
    const struct {
        Args args;
        std::string comment;  // how embedded-graphics takes the first array
        std::string main;
        std::string printed;
    } cases[] = {
        {{"art.png"}, "ImageRaw::<BinaryColor>::new(&ART, ART_WIDTH)", single, "13 5\n" + packed(kArt, ink, 1, true) + "\n"},
        {{"--grey", "4", "art.png"}, "ImageRaw::<Gray4>::new(&ART, ART_WIDTH)", single,
         "13 5\n" + packed(kArt, [](Rgba8 c) { return Level(c, 4); }, 4, true) + "\n"},
        {{"--colour", "rgb565", "art.png"}, "ImageRaw::<Rgb565>::new(&ART, ART_WIDTH)", single,
         "13 5\n" + packed(kArt, Rgb565, 16, true) + "\n"},
        {{"--colour", "rgb565", "--byte-order", "le", "art.png"}, "ImageRawLE::<Rgb565>::new(&ART, ART_WIDTH)", single,
         "13 5\n" + packed(kArt, Rgb565, 16, false) + "\n"},
        {{"--frames", "anim.gif"}, "ImageRaw::<BinaryColor>::new(&ANIM_0, ANIM_WIDTH)",
         "fn main() {\n    println!(\"{} {} {}\", ANIM_FRAMES.len(), ANIM_WIDTH, ANIM_HEIGHT);\n"
         "    for (frame, delay) in ANIM_FRAMES.iter().zip(ANIM_DELAYS_MS.iter()) {\n        print!(\"{} \", delay);\n"
         "        show(frame);\n    }\n}\n",
         frames},
        {{"--table", "both", "art.png", "other.png"}, "ImageRaw::<BinaryColor>::new(&ART, ART_WIDTH)",
         "fn main() {\n    println!(\"{} {} {} {} {}\", BOTH_COUNT, ART_WIDTH, ART_HEIGHT, OTHER_WIDTH, OTHER_HEIGHT);\n"
         "    for i in 0..BOTH_COUNT {\n        print!(\"{} {} \", BOTH_WIDTHS[i], BOTH_HEIGHTS[i]);\n"
         "        show(BOTH[i]);\n    }\n}\n",
         table},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto args = c.args;
        args.insert(args.begin(), {"-f", "rust", "-o", "out.rs"});
        Convert(args);
        // The line breaks on both sides make this match a whole line, so extra words after the
        // type or the arguments fail too.
        EXPECT_NE(ReadFile("out.rs").find("\n// embedded_graphics::image::" + c.comment + "\n"), std::string::npos);
        // include! puts the generated consts in the same module as main, which can then name them
        // without a path.
        WriteFile("main.rs", "include!(\"out.rs\");\n\n" + show + c.main);
        // With -D warnings, whatever rustc warns about in the generated text fails the build
        // instead of passing unseen.
        EXPECT_EQ(BuildAndRun("rustc --edition 2021 -D warnings -o prog main.rs"), c.printed);
    }
}

// ---------------------------------------------------------------------------------
// clang -Weverything: every C format's text, used name by name from a program.

// The names that a text defines or declares: macros with a value (not attributes), and the arrays,
// descriptors and tables before " = {" or in extern declarations.
std::set<std::string> DeclaredNames(const std::string& text, std::set<std::string>& macros) {
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break is still read: end becomes the text's size, and start
        // then moves past it and ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Finds the name that ends just before `at` by walking backwards. For "const uint8_t
        // art[10] PROGMEM = {" it drops the attribute, then the brackets, and returns "art".
        auto identifierBefore = [](const std::string& s, std::size_t at) {
            std::size_t e = at;
            while (e > 0 && s[e - 1] == ' ') --e;
            // The leading space in each attribute matters: without it, PROGMEM would also match
            // the end of U8X8_PROGMEM and leave half a word behind.
            for (const std::string attribute : {" PROGMEM", " U8X8_PROGMEM"})
                if (e >= attribute.size() && s.compare(e - attribute.size(), attribute.size(), attribute) == 0)
                    e -= attribute.size();
            if (e > 0 && s[e - 1] == ']') e = s.rfind('[', e);
            std::size_t b = e;
            while (b > 0 && (std::isalnum(static_cast<unsigned char>(s[b - 1])) || s[b - 1] == '_')) --b;
            return s.substr(b, e - b);
        };
        if (line.rfind("#define ", 0) == 0) {
            // The name starts at 8, the length of "#define ". A macro with no value, such as an
            // include guard, has no second space, so its name comes out empty and is skipped; used
            // as an expression it would not compile.
            const std::size_t space = line.find(' ', 8);
            // Attributes are not values: U8X8_PROGMEM is PROGMEM on AVR.
            const std::string name = space == std::string::npos ? "" : line.substr(8, space - 8);
            if (!name.empty() && name != "U8X8_PROGMEM") macros.insert(name);
        } else if (line.rfind("extern ", 0) == 0 && line.back() == ';') {
            // The position passed is that of the closing semicolon. Asking for that semicolon also
            // keeps out a line like extern "C" {, which declares no name.
            names.insert(identifierBefore(line, line.size() - 1));
        } else if (!line.empty() && line[0] != ' ' && line[0] != '.' && line.find(" = {") != std::string::npos) {
            // Lines that begin with a space or a dot are inside an initializer, where ".header =
            // {" names a field and not an object.
            names.insert(identifierBefore(line, line.find(" = {")));
        }
    }
    return names;
}

// Writes the text of `args` with -f `format` -o `output`, and main.c, which includes it
// (twice when it is a header, as from two headers of a project) and uses every name
// it and the header it includes declare. Returns the include options of the format.
std::string Library::ProgramUsingEveryName(const std::string& format, const Args& args, const std::string& output) const {
    fs::remove_all(Path("gen"));
    fs::create_directories(Path("gen"));
    Args all = {"-f", format, "-o", output};
    all.insert(all.end(), args.begin(), args.end());
    Convert(all);
    std::set<std::string> macros;
    std::set<std::string> names = DeclaredNames(ReadFile(output), macros);
    for (const auto& a : args)
        if (a.size() > 2 && a.compare(a.size() - 2, 2, ".h") == 0) {
            const auto more = DeclaredNames(ReadFile(a), macros);
            names.insert(more.begin(), more.end());
        }
    EXPECT_FALSE(names.empty());
    const std::string include = "#include \"" + output + "\"\n";
    std::string program = include + (output.back() == 'h' ? include : "") + "int main(void) {\n";
    for (const auto& n : names) program += "    (void)&" + n + ";\n";
    for (const auto& m : macros) program += "    (void)(" + m + ");\n";
    WriteFile("main.c", program + "    return 0;\n}\n");
    const auto lvgl = [](const std::string& conf, const std::string& headers) {
        return " -DLV_CONF_INCLUDE_SIMPLE -isystem " + dwtest::Quote(conf) + " -isystem " + dwtest::Quote(headers);
    };
    if (format == "lvgl") return lvgl(kLvgl9Conf, kLvgl9);
    if (format == "lvgl8") return lvgl(kLvgl8Conf, kLvgl8);
    return "";
}

// -fsyntax-only: the warnings are all the front end's.
const std::string kClangC = "clang -x c -std=c11 -Weverything -Werror";
// The -x c++ is needed because the program is always called main.c, which clang++ should take as
// C++ whatever its ending.
const std::string kClangCpp = "clang++ -x c++ -std=c++17 -Weverything -Werror";
// The one warning allowed, and only for the LVGL descriptors built as C++17: they are
// written with designated initializers, which C has from C99 and C++ from C++20, and
// clang++ -std=c++20 -Weverything finds nothing else in them but the pre-C++20
// compatibility notes. It is about the standard's year, not about the text.
const std::string kLvglInCpp17 = " -Wno-c++20-designator";

TEST_F(Library, ClangWarnsOfNothingInTheCFormats) {
    if (Shell("{ command -v clang && command -v clang++; }").status != 0) GTEST_SKIP() << "clang is not installed";
    const std::vector<std::string> all = {"c", "arduino", "u8g2", "u8x8", "lvgl", "lvgl8"};
    const std::vector<std::string> depths = {"c", "arduino", "lvgl", "lvgl8"};
    const std::vector<std::string> cOnly = {"c", "arduino"};
    const std::vector<std::string> lvgl = {"lvgl", "lvgl8"};
    const struct {
        Args args;
        std::string output;
        std::vector<std::string> formats;
    } cases[] = {
        {{"art.png"}, "out.c", all},
        {{"art.png"}, "art_image.h", all},
        {{"--frames", "anim.gif"}, "out.c", all},
        {{"--frames", "anim.gif"}, "anim_frames.h", all},
        {{"--table", "both", "art.png", "other.png"}, "out.c", all},
        {{"--table", "both", "art.png", "other.png"}, "both.h", all},
        {{"--header", "gen/art.h", "art.png", "other.png"}, "gen/art.c", cOnly},
        {{"--header", "gen/anim.h", "--frames", "anim.gif"}, "gen/anim.c", cOnly},
        {{"--header", "gen/both.h", "--table", "both", "art.png", "other.png"}, "gen/both.c", cOnly},
        {{"--grey", "4", "art.png"}, "out.c", depths},
        {{"--grey", "4", "art.png"}, "grey.h", depths},
        {{"--colour", "rgb565", "--mask", "art.png"}, "out.c", cOnly},
        {{"--colour", "rgb565", "--mask", "--header", "gen/mask.h", "art.png"}, "gen/mask.c", cOnly},
        {{"--palette", "white,black,red", "--planes", "art.png"}, "out.c", cOnly},
        {{"--palette", "white,black,red", "--planes", "art.png"}, "planes.h", cOnly},
        {{"--colour", "rgb565", "art.png"}, "out.c", lvgl},
        {{"--palette", "white,black,red", "art.png"}, "out.c", lvgl},
        {{"--lvgl-alpha", "art.png"}, "out.c", lvgl},
        {{"--grey", "8", "art.png"}, "out.c", lvgl},
    };
    if (!HaveLvgl()) std::printf("[  SKIPPED ] the LVGL texts: %s\n", kNoLvgl);
    for (const auto& c : cases) {
        for (const auto& format : c.formats) {
            if (format.rfind("lvgl", 0) == 0 && !HaveLvgl()) continue;
            SCOPED_TRACE("-f " + format + " -o " + c.output + " " + testing::PrintToString(c.args));
            const std::string include = ProgramUsingEveryName(format, c.args, c.output);
            const Result asC = Shell(kClangC + include + " -fsyntax-only main.c");
            EXPECT_EQ(asC.status, 0) << asC.err;
            // LVGL 8's text as C++: Lvgl8TextIsCpp.
            if (format == "lvgl8") continue;
            const Result asCpp = Shell(kClangCpp + (format == "lvgl" ? kLvglInCpp17 : "") + include + " -fsyntax-only main.c");
            EXPECT_EQ(asCpp.status, 0) << asCpp.err;
        }
    }
}

// The LVGL 8 descriptor included from C++ (an Arduino sketch, a .cpp that includes the
// -o NAME.h form): its nested designators (.header.cf = ...) are in no C++ standard;
// g++ refuses them and clang++ warns that they are a C99 extension.
TEST_F(Library, Lvgl8TextIsCpp) {
    if (Shell("command -v clang++").status != 0) GTEST_SKIP() << "clang++ is not installed";
    if (!HaveLvgl()) GTEST_SKIP() << kNoLvgl;
    for (const std::string output : {"out.c", "art_image.h"}) {
        SCOPED_TRACE(output);
        const std::string include = ProgramUsingEveryName("lvgl8", {"art.png"}, output);
        const Result clang = Shell(kClangCpp + kLvglInCpp17 + include + " -fsyntax-only main.c");
        EXPECT_EQ(clang.status, 0) << clang.err;
        const Result gcc = Shell("g++ -x c++ -std=c++17" + include + " -fsyntax-only main.c");
        EXPECT_EQ(gcc.status, 0) << gcc.err;
    }
}

}  // namespace
