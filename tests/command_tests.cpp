// The dotwright command in process: its options, its texts and its preview.
#include <gtest/gtest.h>

#include "cli/options.hpp"
#include "cli/preview.hpp"
#include "output/source_text.hpp"
#include "version.hpp"

namespace dotwright::cli {
namespace {

using Args = std::vector<std::string>;

// Each row of the table is parsed on its own, so an option is judged by a single field or a small
// group of them, apart from the defaults checked first. A row passes when its predicate accepts
// the parsed Options; fields the predicate does not read may hold anything.
TEST(CommandOptions, EachOptionHasItsEffect) {
    const Options defaults = ParseOptions({"a.png"});
    EXPECT_EQ(defaults.pictures, Args{"a.png"});
    EXPECT_EQ(defaults.output, "-");
    EXPECT_EQ(defaults.pack.pixelsPerByte, 8);
    EXPECT_FALSE(defaults.pack.vertical);
    // Usual is a value apart from MsbFirst and LsbFirst: it means that no order was asked for and
    // leaves the choice to the packing direction. Logo's text describes horizontal bytes as most
    // significant bit first, while the ExactArt preview leaves the order unset and reads vertical
    // bytes from the least significant bit.
    EXPECT_EQ(defaults.pack.bitOrder, packing::BitOrder::Usual);
    EXPECT_EQ(defaults.ink.rule, ink::Rule::Threshold);
    EXPECT_EQ(defaults.ink.threshold, 128);
    EXPECT_EQ(defaults.ink.background, ink::Background::White);
    EXPECT_EQ(defaults.text.format, output::Format::C);
    EXPECT_FALSE(defaults.text.crlf);

    // Spaced, joined and short spellings (`-p 3`, `-p1`, `--dither=bayer`) must all reach the same
    // fields. The rows also fix some edges: thresholds 0 and 256 are both accepted, `--preview`
    // without `=` leaves the next argument as a picture, `--` lets a picture start with a dash,
    // and `-h` and `--version` need no picture.
    const struct {
        // Arguments only, without the program name in front.
        Args args;
        // A std::function, because every lambda has a type of its own and the rows must share one.
        std::function<bool(const Options&)> holds;
        const char* what;
    } cases[] = {
        {{"-o", "x.c", "a.png"}, [](const Options& o) { return o.output == "x.c"; }, "-o"},
        {{"--output=x.c", "a.png"}, [](const Options& o) { return o.output == "x.c"; }, "--output="},
        {{"--header", "x.h", "a.png"}, [](const Options& o) { return o.header == "x.h"; }, "--header"},
        {{"-n", "logo", "a.png"}, [](const Options& o) { return o.name == "logo"; }, "-n"},
        {{"--vertical", "a.png"}, [](const Options& o) { return o.pack.vertical; }, "--vertical"},
        {{"-p", "3", "a.png"}, [](const Options& o) { return o.pack.pixelsPerByte == 3; }, "-p"},
        {{"-p1", "a.png"}, [](const Options& o) { return o.pack.pixelsPerByte == 1; }, "-p1"},
        {{"--bit-order", "lsb", "a.png"}, [](const Options& o) { return o.pack.bitOrder == packing::BitOrder::LsbFirst; }, "lsb"},
        {{"--bit-order=msb", "--vertical", "a.png"}, [](const Options& o) { return o.pack.bitOrder == packing::BitOrder::MsbFirst; }, "msb"},
        {{"-t", "0", "a.png"}, [](const Options& o) { return o.ink.threshold == 0; }, "-t 0"},
        {{"--threshold", "256", "a.png"}, [](const Options& o) { return o.ink.threshold == 256; }, "-t 256"},
        {{"--exact-black", "a.png"}, [](const Options& o) { return o.ink.rule == ink::Rule::ExactBlack; }, "exact"},
        {{"--dither", "floyd-steinberg", "a.png"}, [](const Options& o) { return o.ink.rule == ink::Rule::FloydSteinberg; }, "fs"},
        {{"--dither", "atkinson", "a.png"}, [](const Options& o) { return o.ink.rule == ink::Rule::Atkinson; }, "atkinson"},
        {{"--dither=bayer", "a.png"}, [](const Options& o) { return o.ink.rule == ink::Rule::Bayer; }, "bayer"},
        {{"--invert", "a.png"}, [](const Options& o) { return o.ink.invert; }, "--invert"},
        {{"--background", "black", "a.png"}, [](const Options& o) { return o.ink.background == ink::Background::Black; }, "bg"},
        {{"--fit", "128x64", "a.png"}, [](const Options& o) { return o.fit && o.fit->width == 128 && o.fit->height == 64; }, "fit"},
        {{"--rotate", "90", "a.png"}, [](const Options& o) { return o.pack.rotation == packing::Rotation::Quarter; }, "90"},
        {{"--rotate", "180", "a.png"}, [](const Options& o) { return o.pack.rotation == packing::Rotation::Half; }, "180"},
        {{"--rotate", "270", "a.png"}, [](const Options& o) { return o.pack.rotation == packing::Rotation::ThreeQuarters; }, "270"},
        {{"--flip", "horizontal", "a.png"}, [](const Options& o) { return o.pack.flip == packing::Flip::Horizontal; }, "flip h"},
        {{"--flip", "vertical", "a.png"}, [](const Options& o) { return o.pack.flip == packing::Flip::Vertical; }, "flip v"},
        {{"--frames", "a.gif"}, [](const Options& o) { return o.frames; }, "--frames"},
        {{"-f", "arduino", "a.png"}, [](const Options& o) { return o.text.format == output::Format::Arduino; }, "arduino"},
        {{"-f", "raw", "a.png"}, [](const Options& o) { return o.text.format == output::Format::Raw; }, "raw"},
        {{"-f", "xbm", "a.png"},
         [](const Options& o) {
             // The format settles the packing as well: the bit order must come back as LsbFirst,
             // not as the default Usual, although no packing option was given. The next row shows
             // that naming the same values explicitly is no conflict.
             return o.text.format == output::Format::Xbm && o.pack.bitOrder == packing::BitOrder::LsbFirst &&
                    !o.pack.vertical && o.pack.pixelsPerByte == 8;
         },
         "xbm"},
        {{"-f", "xbm", "--bit-order", "lsb", "-p", "8", "a.png"},
         [](const Options& o) { return o.text.format == output::Format::Xbm; }, "xbm, agreeing options"},
        {{"-f", "classic", "a.png"}, [](const Options& o) { return o.text.format == output::Format::Classic && o.text.crlf; }, "classic"},
        {{"-f", "classic", "--size-prefix", "both", "a.png"},
         [](const Options& o) { return o.text.sizePrefix == output::SizePrefix::Both; }, "size both"},
        {{"-f", "classic", "--size-prefix", "empty", "a.png"},
         [](const Options& o) { return o.text.sizePrefix == output::SizePrefix::Empty; }, "size empty"},
        {{"--crlf", "a.png"}, [](const Options& o) { return o.text.crlf; }, "--crlf"},
        {{"--preview", "a.png"}, [](const Options& o) { return o.preview == Preview::Unicode && o.pictures == Args{"a.png"}; }, "preview"},
        {{"--preview=ascii", "a.png"}, [](const Options& o) { return o.preview == Preview::Ascii; }, "preview ascii"},
        {{"-v", "a.png", "b.gif", "-"}, [](const Options& o) { return o.verbose && o.pictures == Args{"a.png", "b.gif", "-"}; }, "-v"},
        {{"--", "-odd.png"}, [](const Options& o) { return o.pictures == Args{"-odd.png"}; }, "--"},
        {{"-h"}, [](const Options& o) { return o.help; }, "-h"},
        {{"--version"}, [](const Options& o) { return o.version; }, "--version"},
    };
    // A predicate that returns false fails its row and the loop goes on, but an exception from
    // ParseOptions leaves the test, so later rows are not run.
    for (const auto& c : cases) {
        // Failures in this pass of the loop carry the label; without it the report would show only
        // the shared EXPECT_TRUE line.
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.holds(ParseOptions(c.args)));
    }
}

// Errors name the long option even when the short one was typed, so `-p 0` complains about
// --pixels-per-byte. Numbers must be whole decimal text: `12x` and `0x4` are refused. A value may
// begin with a dash, so `-t -1` reaches the range check instead of being read as another option.
TEST(CommandOptions, BadValuesAndConflicts) {
    // Rows that look alike can take different paths: for --fit, `128x` has the wrong shape,
    // whereas `0x64` has the right shape, width 0 and height 64, and fails on the range of its
    // sides. Conflicts are tried with the options in either order, as in `-t 100 --exact-black`
    // and `--dither bayer --threshold 100`.
    const struct {
        Args args;
        // The whole text expected from UsageError, so rewording a message in the parser means
        // changing its row here.
        const char* message;
    } cases[] = {
        {{}, "no picture given"},
        {{"--frobnicate", "a.png"}, "unknown option '--frobnicate'"},
        {{"-o"}, "--output needs a value"},
        {{"-p", "0", "a.png"}, "invalid value '0' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-p", "9", "a.png"}, "invalid value '9' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-p", "0x4", "a.png"}, "invalid value '0x4' for --pixels-per-byte: expected a whole number from 1 to 8"},
        {{"-t", "257", "a.png"}, "invalid value '257' for --threshold: expected a whole number from 0 to 256"},
        {{"-t", "-1", "a.png"}, "invalid value '-1' for --threshold: expected a whole number from 0 to 256"},
        {{"-t", "12x", "a.png"}, "invalid value '12x' for --threshold: expected a whole number from 0 to 256"},
        {{"--bit-order", "MSB", "a.png"}, "invalid value 'MSB' for --bit-order: expected msb or lsb"},
        {{"--dither", "ordered", "a.png"}, "invalid value 'ordered' for --dither: expected floyd-steinberg, atkinson or bayer"},
        {{"--background", "grey", "a.png"}, "invalid value 'grey' for --background: expected white or black"},
        {{"--rotate", "45", "a.png"}, "invalid value '45' for --rotate: expected 90, 180 or 270"},
        {{"--fit", "128", "a.png"}, "invalid value '128' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--fit", "128x", "a.png"}, "invalid value '128x' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--fit", "0x64", "a.png"}, "invalid value '0x64' for --fit: expected sides from 1 to 65535, such as 128x64"},
        {{"--fit", "128X64", "a.png"}, "invalid value '128X64' for --fit: expected WIDTHxHEIGHT, such as 128x64"},
        {{"--flip", "both", "a.png"}, "invalid value 'both' for --flip: expected horizontal or vertical"},
        {{"-f", "png", "a.png"}, "invalid value 'png' for --format: expected c, arduino, xbm, raw or classic"},
        {{"--preview=sixel", "a.png"}, "invalid value 'sixel' for --preview: expected unicode or ascii"},
        {{"-f", "classic", "--size-prefix", "little", "a.png"},
         "invalid value 'little' for --size-prefix: expected le, be, both or empty"},
        {{"--size-prefix", "le", "a.png"}, "--size-prefix needs --format classic"},
        {{"-t", "100", "--exact-black", "a.png"},
         "--threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {{"--dither", "bayer", "--threshold", "100", "a.png"},
         "--threshold, --exact-black and --dither choose the ink rule: give one of them"},
        {{"--exact-black", "--background", "black", "a.png"},
         "--background has no effect with --exact-black, which does not look at transparency"},
        {{"-f", "xbm", "--vertical", "a.png"}, "--format xbm runs bytes along rows: --vertical cannot be used with it"},
        {{"-f", "xbm", "--bit-order", "msb", "a.png"},
         "--format xbm puts the first pixel in the least significant bit: --bit-order msb cannot be used with it"},
        {{"-f", "xbm", "-p", "4", "a.png"}, "--format xbm packs 8 pixels a byte: --pixels-per-byte 4 cannot be used with it"},
        {{"-f", "raw", "--crlf", "a.png"}, "--crlf cannot be used with --format raw, which has no lines"},
        {{"-f", "xbm", "--header", "a.h", "a.png"}, "--header needs --format c or arduino"},
        {{"-f", "classic", "--header", "a.h", "a.png"}, "--header needs --format c or arduino"},
        {{"-n", "logo", "a.png", "b.png"}, "--name needs exactly one picture"},
        {{"-n", "9lives", "a.png"}, "invalid value '9lives' for --name: expected a C identifier that is not a keyword"},
        {{"-n", "int", "a.png"}, "invalid value 'int' for --name: expected a C identifier that is not a keyword"},
        {{"-n", "my-logo", "a.png"}, "invalid value 'my-logo' for --name: expected a C identifier that is not a keyword"},
        {{"-", "a.png", "-"}, "standard input ('-') can be read only once"},
        {{"-o", "", "a.png"}, "--output needs a file name, or - for standard output"},
        {{"-o", "x.c", "--header", "x.c", "a.png"}, "--header and --output name the same file"},
    };
    // Only UsageError is caught. Any other exception ends the test at that row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseOptions(c.args);
            // Reached only when ParseOptions returns normally; without it, a row that should be
            // refused would pass silently.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // The std::string makes this a comparison of characters; two `const char*` operands
            // would be compared by address.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// The list is kept by hand, so a new option must be added here to be covered. Each entry is looked
// for as a plain substring of the help, and a missing one is named in the failure.
TEST(CommandOptions, HelpNamesEveryOptionWithExamples) {
    const std::string help = HelpText();
    for (const char* option :
         {"--output", "--header", "--format", "--name", "--frames", "--crlf", "--size-prefix", "--vertical", "--fit",
          "--pixels-per-byte", "--bit-order", "--threshold", "--exact-black", "--dither", "--invert", "--background",
          "--rotate", "--flip", "--preview", "--verbose", "--help", "--version", "Examples:"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Collects what the writers produce in memory, so that whole files can be compared as strings.
class StringSink : public platform::ByteSink {
public:
    // Appends by length, not up to a terminator, because raw output contains zero bytes. Repeated
    // writes add up, so a test that needs separate output uses a new sink.
    void Write(const char* data, std::size_t n) override { text.append(data, n); }
    std::string text;
};

// The picture shared by the text tests. A row of 20 pixels takes 3 bytes, 8 + 8 + 4, so the low
// half of each third byte (0xF0, 0x10) is padding.
output::ConvertedPicture Logo(bool frames = false) {
    output::ConvertedPicture p;
    p.name = "logo";
    p.source = "art/logo*/.png";
    p.width = 20, p.height = 1;
    p.description = "horizontal bytes, 8 pixels per byte, most significant bit first, ink: luma below 128";
    p.frames = frames;
    // One inner vector for each frame; a still picture has exactly one.
    p.data = {{0x01, 0xAB, 0xF0}};
    if (frames) p.data.push_back({0xFF, 0x00, 0x10});
    return p;
}

// Runs WriteSource with the options most tests vary. A size prefix cannot be passed here, so the
// classic test fills in its own TextOptions. An empty header name means that no header is included
// and the size macros stay in the source.
std::string Source(const std::vector<output::ConvertedPicture>& pictures, output::Format format, bool crlf = false,
                   const std::string& header = "") {
    StringSink sink;
    output::TextOptions o;
    o.format = format, o.crlf = crlf, o.header = header;
    output::WriteSource(sink, pictures, o);
    return sink.text;
}

const std::string kGenerated = std::string("/* Generated by dotwright ") + kVersion + " */\n";
// Matches Logo() without frames only; with frames, the writer adds "2 frames" after the size, so
// those tests spell out the comment themselves.
const std::string kComment =
    "/* logo: art/logo* /.png, 20 x 1 pixels, horizontal bytes, 8 pixels per byte, most significant bit first, "
    "ink: luma below 128 */\n";

TEST(CommandText, C) {
    EXPECT_EQ(Source({Logo()}, output::Format::C),
              kGenerated + "\n" + kComment +
                  "#define LOGO_WIDTH 20\n#define LOGO_HEIGHT 1\nconst unsigned char logo[3] = {\n"
                  "    0x01, 0xAB, 0xF0\n};\n");
}

// 17 bytes are one more than a line holds, which forces a second line with a single entry and no
// comma after it.
TEST(CommandText, SixteenEntriesALineAndCrlf) {
    auto p = Logo();
    // Width and height stay at 20 x 1, yet the array below is declared as logo[17]: its length
    // comes from the data, not from the size.
    p.data[0].assign(17, 0x5A);
    const std::string line = "    0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,";
    std::string text = Source({p}, output::Format::C, true);
    EXPECT_NE(text.find("const unsigned char logo[17] = {\r\n" + line + "\r\n    0x5A\r\n};\r\n"), std::string::npos) << text;
    // The first line feed must directly follow the first carriage return, so the opening line is
    // converted too, not just the array lines matched above.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

// With a header, the size macros move out of the source into the header, so they are defined in
// one place. The source includes that header, and its extern declarations also matter in C++,
// where a const array would otherwise be local to its own file.
TEST(CommandText, FramesAndHeader) {
    EXPECT_EQ(Source({Logo(true)}, output::Format::C, false, "images.h"),
              kGenerated + "#include \"images.h\"\n\n" +
                  "/* logo: art/logo* /.png, 20 x 1 pixels, 2 frames, horizontal bytes, 8 pixels per byte, most "
                  "significant bit first, ink: luma below 128 */\n"
                  "const unsigned char logo_0[3] = {\n    0x01, 0xAB, 0xF0\n};\n"
                  "const unsigned char logo_1[3] = {\n    0xFF, 0x00, 0x10\n};\n");
    StringSink sink;
    output::TextOptions o;
    // The include guard is built from the last part of the path alone: `out/images.h` gives
    // IMAGES_H.
    output::WriteHeader(sink, {Logo(true)}, o, "out/images.h");
    EXPECT_EQ(sink.text, kGenerated + "#ifndef IMAGES_H\n#define IMAGES_H\n\n" +
                             "/* logo: art/logo* /.png, 20 x 1 pixels, 2 frames, horizontal bytes, 8 pixels per "
                             "byte, most significant bit first, ink: luma below 128 */\n"
                             "#define LOGO_WIDTH 20\n#define LOGO_HEIGHT 1\n#define LOGO_FRAMES 2\n"
                             "extern const unsigned char logo_0[3];\nextern const unsigned char logo_1[3];\n\n"
                             "#endif /* IMAGES_H */\n");
}

// On AVR the real PROGMEM comes from avr/pgmspace.h; elsewhere, if nothing has defined it, it
// becomes empty, so the same source still compiles.
TEST(CommandText, Arduino) {
    EXPECT_EQ(Source({Logo()}, output::Format::Arduino),
              kGenerated +
                  "#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#endif\n#ifndef PROGMEM\n#define PROGMEM\n#endif\n\n" +
                  kComment +
                  "#define LOGO_WIDTH 20\n#define LOGO_HEIGHT 1\nconst unsigned char logo[3] PROGMEM = {\n"
                  "    0x01, 0xAB, 0xF0\n};\n");
}

// XBM has its own layout: no generated line or comment, lower-case hex, three spaces of indent,
// and the closing brace on the last data line. 13 bytes split into 12 and 1.
TEST(CommandText, XbmTwelveEntriesALine) {
    auto p = Logo();
    p.data[0].assign(13, 0xAB);
    EXPECT_EQ(Source({p}, output::Format::Xbm),
              "#define logo_width 20\n#define logo_height 1\nstatic unsigned char logo_bits[] = {\n"
              "   0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab, 0xab,\n   0xab};\n");
}

TEST(CommandText, RawAndClassic) {
    // Raw output is the frames' bytes back to back, without names or separators. The explicit
    // length 6 is needed because the string would otherwise end at the 0x00 in the second frame.
    EXPECT_EQ(Source({Logo(true)}, output::Format::Raw), std::string("\x01\xAB\xF0\xFF\x00\x10", 6));
    StringSink sink;
    output::TextOptions o;
    o.format = output::Format::Classic;
    // Width and height go in front of the data as two bytes each, low byte first: 20 becomes 0x14,
    // 0x00 and 1 becomes 0x01, 0x00.
    o.sizePrefix = output::SizePrefix::LittleEndian;
    output::WriteSource(sink, {Logo()}, o);
    const std::string rule = "//" + std::string(78, '-');
    // Classic lines end in CRLF although this test never sets crlf, and each data line keeps a
    // comma and a space at its end.
    EXPECT_EQ(sink.text, rule + "\r\n// File generated by Dotwright\r\n// " + kHomePage + "\r\n" + rule +
                             "\r\n\r\nconst unsigned char logo [] = {\r\n0x14, 0x00, 0x01, 0x00, \r\n0x01, 0xAB, "
                             "0xF0, \r\n};\r\n");
}

// The names must agree with what WriteSource and WriteHeader emit for the same picture. Their
// order counts as well, since vectors are compared element by element. Raw output declares
// nothing.
TEST(CommandText, DeclaredNames) {
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(output::DeclaredNames(Logo(), output::Format::C), (Args{"logo", "LOGO_WIDTH", "LOGO_HEIGHT"}));
    EXPECT_EQ(output::DeclaredNames(Logo(true), output::Format::Arduino),
              (Args{"logo_0", "logo_1", "LOGO_WIDTH", "LOGO_HEIGHT", "LOGO_FRAMES"}));
    EXPECT_EQ(output::DeclaredNames(Logo(), output::Format::Xbm), (Args{"logo_width", "logo_height", "logo_bits"}));
    EXPECT_EQ(output::DeclaredNames(Logo(), output::Format::Classic), Args{"logo"});
    EXPECT_TRUE(output::DeclaredNames(Logo(), output::Format::Raw).empty());
}

TEST(CommandText, CommentsStayComments) {
    EXPECT_EQ(output::CommentSafe("a*/b\n\tc*"), "a* /b??c*");
}

TEST(CommandPreview, ExactArt) {
    // 5 x 3: an X with a full bottom row, packed vertically, least significant bit first.
    packing::PackOptions o;
    o.vertical = true;
    // One byte per column, with bit 0 as the top row: 0x05 lights rows 0 and 2, 0x06 rows 1 and 2,
    // and 0x07 all three.
    const std::vector<std::uint8_t> bytes = {0x05, 0x06, 0x05, 0x04, 0x07};
    // At a limit of 4 columns, 5 do not fit, so the scale becomes 1:2 and sides are rounded up: 3
    // cells across and 2 down. The last cells cover partial blocks.
    const packing::Size size{5, 3};
    EXPECT_EQ(RenderPreview("x", bytes, size, o, Preview::Ascii, 80), "x (5 x 3 pixels):\n#.#.#\n.#..#\n#####\n");
    EXPECT_EQ(RenderPreview("x", bytes, size, o, Preview::Unicode, 80),
              "x (5 x 3 pixels):\n\u2580\u2584\u2580 \u2588\n\u2580\u2580\u2580\u2580\u2580\n");
    // Wider than the terminal: every 2 x 2 block is one cell, lit where any pixel is.
    EXPECT_EQ(RenderPreview("x", bytes, size, o, Preview::Ascii, 4),
              "x (5 x 3 pixels, shown 1:2 to fit 4 columns):\n###\n###\n");
}

}  // namespace
}  // namespace dotwright::cli
