// The font command and its core: which files are fonts, the messages for damaged and
// unusable ones, the ranges and text that choose glyphs, and the exact bytes of the
// plain formats for a BDF font whose bitmaps are known.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "errors.hpp"
#include "font/font.hpp"
#include "support/bdf_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
// Tests that read this font skip themselves where it is not installed; those built on BDF files
// alone run everywhere.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives an empty string for a file that cannot be opened, because the iterator over a failed
// stream equals the end iterator at once. The check for a missing DejaVu font further down relies
// on this.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A test writes its inputs into dir_ with Write, runs the command there with Font, so that bare
// file names work in the arguments and messages, and reads the output back through Full.
class FontCommand : public dwtest::FolderTest {
protected:
    // The arguments reach the shell as they stand, so a caller must Quote a path that may hold
    // spaces, and a range with => as well, since the shell takes > for a redirection.
    Result Font(const std::string& args) const { return dwtest::RunShell(dir_, Quote(kCommand) + " font " + args); }
    void Write(const std::string& name, const std::string& bytes) const { dwtest::WriteFile(dir_ / name, bytes); }
    std::string Full(const std::string& name) const { return (dir_ / name).string(); }
};

TEST(FontRanges, ParsesCodesRangesAndWhereTheyLand) {
    // One item of each kind: a hexadecimal range, a decimal range after a space, a single code
    // sent elsewhere, and a U+ range sent elsewhere. The last has 64 codes, so starting at 128 it
    // lands on 128 to 191.
    const auto r = dotwright::font::ParseRanges("0x20-0x7E, 160-255,0xF005=>0x41,U+0410-U+044F=>128");
    // Must stop the test on failure, because the lines below index four elements.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].first, 0x20u);
    EXPECT_EQ(r[0].last, 0x7Eu);
    // Without => the target is empty, which differs from a target of 0.
    EXPECT_FALSE(r[0].to);
    EXPECT_EQ(r[1].first, 160u);
    EXPECT_EQ(r[1].last, 255u);
    EXPECT_EQ(r[2].first, 0xF005u);
    // A single code is a range whose last code equals its first.
    EXPECT_EQ(r[2].last, 0xF005u);
    // A missing target becomes 0 here and fails the comparison, where value() would throw.
    EXPECT_EQ(r[2].to.value_or(0), 0x41u);
    EXPECT_EQ(r[3].first, 0x410u);
    EXPECT_EQ(r[3].last, 0x44Fu);
    EXPECT_EQ(r[3].to.value_or(0), 128u);
}

TEST(FontRanges, RefusesWhatIsNoRangeSayingWhy) {
    // Each message quotes the whole option text, even when one item of several is wrong. In the
    // case of the landing codes, 0x10FFF0-0x10FFFF holds 16 codes, so from 0x10FFFE the last would
    // land on 0x11000D, past the end of Unicode.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"0x7E-0x20", "bad range '0x7E-0x20': the range ends before it begins"},
        {"0x20-", "bad range '0x20-': a code is a decimal number or 0x and hexadecimal digits"},
        {"0x20,,0x30", "bad range '0x20,,0x30': an empty item"},
        {"0x110000", "bad range '0x110000': codes go up to 0x10FFFF"},
        {"0x10FFF0-0x10FFFF=>0x10FFFE", "bad range '0x10FFF0-0x10FFFF=>0x10FFFE': the codes it lands on pass 0x10FFFF"},
        {"A-Z", "bad range 'A-Z': a code is a decimal number or 0x and hexadecimal digits"},
        {"0x41=>", "bad range '0x41=>': a code is a decimal number or 0x and hexadecimal digits"},
    };
    for (const auto& c : cases) {
        try {
            dotwright::font::ParseRanges(c.text);
            // Reached only when the parser accepts the text. An exception of another type is not
            // caught here, and GoogleTest reports it as a failure.
            ADD_FAILURE() << c.text;
        } catch (const dotwright::SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(FontText, TakesEachCodeOfUtf8OnceAndRefusesWhatIsNot) {
    // The codes come in order of first appearance. The byte order mark, the line ends, the second
    // H and the second U+00E9 add nothing, so five codes remain, from sequences of one, two, three
    // and four bytes.
    EXPECT_EQ(dotwright::font::CodesOfText("\xEF\xBB\xBFHaH\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n\xC3\xA9", "t"),
              (std::vector<std::uint32_t>{'H', 'a', 0xE9, 0x20AC, 0x1F600}));
    // Bytes count from 1. The cases are a sequence cut off after its lead byte, an overlong form
    // of U+0000, the surrogate U+D800, a second byte that is no continuation byte, and a lead byte
    // beyond Unicode's range. The surrogate is reported at its lead byte, but the wrong
    // continuation at that byte itself.
    for (const auto& [text, byte] : std::vector<std::pair<std::string, int>>{
             {"ab\xC3", 3}, {"\xC0\x80", 1}, {"a\xED\xA0\x80", 2}, {"\xE2\x28\xA1", 2}, {"\xF5\x80\x80\x80", 1}}) {
        try {
            // The second argument names the source of the text and opens the error message.
            dotwright::font::CodesOfText(text, "--chars");
            ADD_FAILURE() << text;
        } catch (const dotwright::SettingsError& e) {
            EXPECT_EQ(std::string(e.what()), "--chars is not UTF-8 (byte " + std::to_string(byte) + ")");
        }
    }
}

// Every case must end with status 1, a message that names the file, and no output file.
TEST_F(FontCommand, RefusesFilesThatAreNoFontOrDamagedWithOneLine) {
    const std::string dejavu = ReadBytes(kDejaVu);
    if (dejavu.empty()) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    Write("empty.ttf", "");
    Write("picture.ttf", "GIF89a\x01\x00\x01\x00");
    // A TrueType file opens with a 12-byte header and 16 bytes for each table, so the directory
    // survives the cut and it is the data of some table that runs out.
    Write("cut.ttf", dejavu.substr(0, 4096));
    std::string broken = dejavu;
    // Bytes 4 and 5 hold the table count. The signature before them stays, so the file still
    // passes for TrueType and fails at a later step than picture.ttf does.
    broken[4] = broken[5] = '\0';  // no tables
    Write("broken.ttf", broken);
    // The first 300 bytes are enough for the file to be taken for BDF, so the error is about its
    // glyphs and not about an unknown format.
    Write("cut.bdf", dwtest::WriteBdf(dwtest::SampleBdf({'A', 'B'})).substr(0, 300));
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"empty.ttf", "Not a font: the file is empty"},
        {"picture.ttf", "Not a font: the file is not TTF, OTF, TTC, WOFF, WOFF2, BDF or PCF"},
        {"cut.ttf", "TrueType font is not valid: the file ends early (in its table "},
        {"broken.ttf", "TrueType font is not valid: unknown file format"},
        {"cut.bdf", "BDF font is not valid: Font glyphs corrupted or missing fields"},
        {"missing.ttf", "Cannot open file \"" + Full("missing.ttf") + "\". No such file or directory"},
    };
    for (const auto& c : cases) {
        const Result r = Font("--size 16 " + std::string(c.file) + " -o out.c");
        EXPECT_EQ(r.status, 1) << c.file;
        // A message that ends in a space is only the beginning of the expected line. The length
        // compared is 11 for "dotwright: ", the file name, 2 for the colon and space after it, and
        // the message: 11 + 7 + 2 + 62 = 82 for cut.ttf.
        if (c.message.ends_with(" "))  // which table the cut falls in depends on the font's order
            EXPECT_EQ(r.err.substr(0, 11 + std::string(c.file).size() + 2 + c.message.size()), "dotwright: " + std::string(c.file) + ": " + c.message);
        else
            EXPECT_EQ(r.err, "dotwright: " + std::string(c.file) + ": " + c.message + "\n") << c.file;
        EXPECT_FALSE(fs::exists(dir_ / "out.c"));
    }
}

TEST_F(FontCommand, SaysWhatAFontCannotGive) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    Write("sample.bdf", dwtest::WriteBdf(dwtest::SampleBdf({' ', 'A', 'B', 'C'})));
    const std::string d = Quote(kDejaVu);
    // Status 1 means the font cannot do what is asked; status 2 means the command line itself is
    // wrong, and those messages end with the hint to try --help. An -r applies to the font named
    // before it, which is how the case with two fonts asks for U+0041 twice. U+0021-U+009F is 0x9F
    // - 0x21 + 1 = 127 codes, over the limit of 96.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--size 16 " + d + " -r 0x20-0x7F,0x378-0x379,0x41", 1,
         kDejaVu + ": the font has no glyph for U+007F, U+0378-U+0379: give other codes, or --skip-missing to leave them out"},
        {d, 1, kDejaVu + ": the font is scalable: give its size, such as --size 16 (pixels) or --size 12pt"},
        {"--size 12 sample.bdf", 1, "sample.bdf: the font's bitmaps are 8 pixels: leave --size out or give --size 8"},
        {"--size 16 --face 2 " + d, 1, kDejaVu + ": the font has one face: leave --face out"},
        {"--size 8 " + d + " -r 0x41 sample.bdf -r 0x41", 1,
         "sample.bdf: U+0041 is asked for twice (from U+0041 of " + kDejaVu + " and U+0041 of sample.bdf): remap one of them with =>"},
        {"-f u8g2 --size 16 " + d + " -r 0x1F600", 1, ""},
        {"-f arduino --size 16 " + d + " -r 0x41,0x100", 1,
         kDejaVu + ": Adafruit GFX's print takes a byte a character, so GFXfont's first..last ends at 0xFF: remap U+0100 and the codes above 0xFF into 0x80-0xFF, such as 0x0100=>0x80"},
        {"-f arduino --size 16 " + d + " -r 0x20,0xA0-0xFF", 1,
         kDejaVu + ": GFXfont's glyphs run from first to last without gaps, and U+0021-U+009F are 127 codes without a glyph, more than the 96 filled with empty glyphs: remap the glyphs after them nearer (=>)"},
        {"-f u8x8 --size 16 " + d + " -r 0x41,0x416", 1,
         kDejaVu + ": u8x8 draws codes up to 0xFF (a byte a character): remap U+0416 and the codes above 0xFF into 0x80-0xFF, such as 0x0416=>0x80"},
        {"-f u8g2 --bpp 4 --size 16 " + d, 2, "--format u8g2 holds one bit a pixel: leave --bpp out (try 'dotwright font --help')"},
        {"-f u8g2 --vertical --size 16 " + d, 2,
         "--vertical is for --format c and raw: --format u8g2 lays out its bitmaps as its library reads them (try 'dotwright font --help')"},
        {"--size 0 " + d, 2, "bad value '0' for --size: pixels such as 16, or points such as 9pt (at --dpi, 141 unless given), up to 1024 pixels (try 'dotwright font --help')"},
        {"--hinting full --size 9 " + d, 2, "bad value 'full' for --hinting: none, light, normal or mono (try 'dotwright font --help')"},
        {"-r 0x20-0x7E", 2, "no font given: name the FONT after dotwright font (try 'dotwright font --help')"},
        {"--size 16 --max-memory 1M " + d + " -r 0x20-0xFFFF --skip-missing", 1, ""},
    };
    for (const auto& c : cases) {
        // The output option is added to every case, so the check for out.h below shows that a
        // refused run leaves no file.
        const Result r = Font(c.args + " -o out.h");
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        // An empty message stands for a case whose exact wording is not pinned: only the status
        // and the program's prefix are checked.
        if (!c.message.empty()) EXPECT_EQ(r.err, "dotwright: " + c.message + "\n") << c.args;
        else EXPECT_NE(r.err.find("dotwright: "), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_ / "out.h"));
    }
}

// A little-endian number of the raw font.
std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher
    // bits, and at() throws on a file that is too short. The bytes 2C 01 give 0x2C + 0x100 = 300.
    // At most four bytes fit the result.
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)))) << (8 * i);
    return v;
}

// Works out for each pixel of the source font which byte and bit must hold it, and compares that
// bit with the '#' or other character in the BDF row. The formulas are written here independently
// of the program's own packing.
TEST_F(FontCommand, RawFontHoldsTheBdfsBitmapsInEachLayout) {
    const dwtest::BdfFont bdf = dwtest::SampleBdf({' ', '!', 'A', 'B', 'g'});
    Write("sample.bdf", dwtest::WriteBdf(bdf));
    // Each row gives the options and the layout expected from them. Without --bit-order,
    // horizontal bytes are filled from the high bit and vertical ones from the low bit; -p sets
    // how many pixels a byte holds.
    for (const auto& [options, vertical, lsb, perByte] :
         std::vector<std::tuple<std::string, bool, bool, int>>{{"", false, false, 8}, {"--bit-order lsb -p 3", false, true, 3},
                                                               {"--vertical", true, true, 8}, {"--vertical --bit-order msb -p 5", true, false, 5}}) {
        // The range asks for far more codes than the font has, so --skip-missing is needed, and
        // the glyph count must then equal that of the BDF font.
        const Result r = Font("-f raw " + options + " sample.bdf -r 0x20-0x7E --skip-missing -o font.bin");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string b = ReadBytes(Full("font.bin"));
        ASSERT_GE(b.size(), 16u);
        EXPECT_EQ(b.substr(0, 6), std::string("DWFN\x01\x01", 6));
        // Bit 0 marks vertical bytes and bit 1 low bit first, so the four option sets give 0, 2, 3
        // and 1.
        EXPECT_EQ(static_cast<unsigned char>(b[6]), (vertical ? 1 : 0) | (lsb ? 2 : 0)) << options;
        EXPECT_EQ(static_cast<unsigned char>(b[7]), perByte);
        EXPECT_EQ(Le(b, 8, 4), bdf.glyphs.size());
        EXPECT_EQ(Le(b, 12, 2), static_cast<std::uint32_t>(bdf.ascent));
        EXPECT_EQ(Le(b, 14, 2), static_cast<std::uint32_t>(bdf.descent));
        // Glyph records start at byte 20 and take 20 bytes each. With five glyphs the count of
        // kerning pairs is at 120 and the bitmaps start at 124.
        const std::size_t glyphs = 20, pairs = glyphs + 20 * bdf.glyphs.size();
        // Stops the test if there are pairs, since they would push the bitmaps beyond the place
        // computed next.
        ASSERT_EQ(Le(b, pairs, 4), 0u);
        const std::size_t bitmaps = pairs + 4;
        for (std::size_t k = 0; k < bdf.glyphs.size(); ++k) {
            const dwtest::BdfGlyph& g = bdf.glyphs[k];
            const std::size_t at = glyphs + 20 * k;
            // A glyph without rows has width 0, and rows[0] must not be touched for it.
            const int h = static_cast<int>(g.rows.size()), w = h == 0 ? 0 : static_cast<int>(g.rows[0].size());
            EXPECT_EQ(Le(b, at, 4), g.code);
            EXPECT_EQ(static_cast<int>(Le(b, at + 8, 2)), w);
            EXPECT_EQ(static_cast<int>(Le(b, at + 10, 2)), h);
            // The cast to a signed 16-bit type brings back negative values: 0xFFFF becomes -1.
            EXPECT_EQ(static_cast<std::int16_t>(Le(b, at + 12, 2)), g.left);
            // The font file stores the top edge, the BDF glyph its bottom edge, so the height is
            // added.
            EXPECT_EQ(static_cast<std::int16_t>(Le(b, at + 14, 2)), g.bottom + h);
            EXPECT_EQ(static_cast<std::int16_t>(Le(b, at + 16, 2)), g.advance);
            // Offsets in the glyph records count from the start of the bitmaps, not of the file.
            const std::size_t offset = bitmaps + Le(b, at + 4, 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // `along` runs in the direction in which pixels fill a byte, `across` at right
                    // angles to it.
                    const int along = vertical ? y : x, across = vertical ? x : y;
                    // A horizontal row is rounded up to whole bytes: 8 pixels at 3 a byte take 3.
                    // A vertical line is a band of perByte rows with one byte for each column.
                    const int lineBytes = vertical ? w : (w + perByte - 1) / perByte;
                    // For vertical bytes with 5 pixels each and a glyph 6 wide, pixel x = 2, y = 7
                    // is in band 1, so in byte 1 * 6 + 2 = 8.
                    const std::size_t byte = offset + static_cast<std::size_t>(vertical ? along / perByte * lineBytes + across
                                                                                        : across * lineBytes + along / perByte);
                    // With fewer than 8 pixels a byte, the low bits are the ones used: at 5
                    // pixels, high bit first begins at bit 4, so y = 7 is at bit 4 - 2 = 2.
                    const int bit = lsb ? along % perByte : perByte - 1 - along % perByte;
                    EXPECT_EQ((static_cast<unsigned char>(b.at(byte)) >> bit & 1) != 0, g.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                        << options << " " << g.code << " " << x << "," << y;
                }
        }
    }
}

TEST_F(FontCommand, CTextOfABdfFont) {
    dwtest::BdfFont bdf;
    // Small enough to check by hand: "#.#" is 101 from the high bit, so 0xA0. The second glyph
    // starts at offset 3, after the three rows of the first, and its top is -1 + 2 = 1.
    bdf.glyphs = {{'A', 5, 0, 0, {".#.", "#.#", "###"}}, {'b', 4, 1, -1, {"#.", "##"}}};
    Write("two.bdf", dwtest::WriteBdf(bdf));
    const Result r = Font("two.bdf -r 0x41,0x62 -n two -o two.c");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadBytes(Full("two.c"));
    // The exact comparison begins at the first declaration; the text before it is checked
    // piecemeal below. If the declaration is absent, substr throws and the test fails.
    const std::string tail = text.substr(text.find("extern const unsigned char two_bitmaps"));
    EXPECT_EQ(tail, "extern const unsigned char two_bitmaps[5];\n"
                    "extern const dotwright_glyph two_glyphs[2];\n"
                    "extern const dotwright_kerning two_kerning[1];\n"
                    "const unsigned char two_bitmaps[5] = {\n"
                    "    0x40, 0xA0, 0xE0, 0x80, 0xC0\n"
                    "};\n"
                    "const dotwright_glyph two_glyphs[2] = {\n"
                    "    {0x41, 0, 3, 3, 0, 3, 5}, /* U+0041 'A' */\n"
                    "    {0x62, 3, 2, 2, 1, 1, 4} /* U+0062 'b' */\n"
                    "};\n"
                    "const dotwright_kerning two_kerning[1] = {\n"
                    "    {0, 0, 0}\n"
                    "};\n");
    EXPECT_NE(text.find("/* two: two.bdf, Regular, its own bitmaps of 8 px, 1 bit a pixel, 2 glyphs */"), std::string::npos) << text;
    // These come from the ascent and descent that BdfFont has by default, as the test sets only
    // the glyphs; the line height is their sum.
    EXPECT_NE(text.find("#define TWO_ASCENT 7\n#define TWO_DESCENT 1\n#define TWO_LINE_HEIGHT 8\n"), std::string::npos);
}

TEST_F(FontCommand, SkippedCodesAreSaidInTheText) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    const Result r = Font("-f u8g2 --size 10 " + Quote(kDejaVu) + " -r 0x41,0x378-0x379,0x380-0x383 --skip-missing -v -o f.h");
    ASSERT_EQ(r.status, 0) << r.err;
    // Neighbouring codes are joined into ranges, but U+0379 and U+0380 are not neighbours, so two
    // ranges remain. The same list must also appear on standard error, which -v asks for.
    EXPECT_NE(ReadBytes(Full("f.h")).find("/* not in the fonts, left out: U+0378-U+0379, U+0380-U+0383 */"), std::string::npos);
    EXPECT_NE(r.err.find(": left out, not in the fonts: U+0378-U+0379, U+0380-U+0383\n"), std::string::npos) << r.err;
}

TEST_F(FontCommand, KerningPairsComeFromTheFontUnlessLeftOut) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    ASSERT_EQ(Font("--size 32 " + Quote(kDejaVu) + " --chars AVTo. -n k -o k.c").status, 0);
    const std::string kerned = ReadBytes(Full("k.c"));
    // A pair is the two codes and then the adjustment. Only its minus sign is checked, since the
    // amount belongs to the installed font.
    EXPECT_NE(kerned.find("    {0x41, 0x56, -"), std::string::npos) << kerned;  // A then V: closer
    EXPECT_NE(kerned.find("    {0x54, 0x6F, -"), std::string::npos);           // T then o
    // Writes over the k.c of the first run, so the zero count below can come only from this one.
    ASSERT_EQ(Font("--size 32 --no-kerning " + Quote(kDejaVu) + " --chars AVTo. -n k -o k.c").status, 0);
    EXPECT_NE(ReadBytes(Full("k.c")).find("#define K_KERNING_PAIRS 0\n"), std::string::npos);
}

}  // namespace
