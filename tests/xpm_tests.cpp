// The XPM reader: every way of giving a colour, the layouts writers use, each refusal
// with its message, claims that a small file cannot back, and against ImageMagick and
// Pillow on generated files and on the system's own pixmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "picture/xpm.hpp"
#include "platform/files.hpp"
#include "support/allocation_watch.hpp"
#include "support/program.hpp"
#include "support/row_contract.hpp"
#include "support/watched_file.hpp"
#include "support/xpm_writer.hpp"

namespace dotwright::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dwtest::XpmColour;
using dwtest::XpmFile;
using platform::MemoryInputFile;
namespace fs = std::filesystem;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// LoadPicture reads the values and colour lines, so errors in those are thrown here; an error in a
// row is thrown later, from ReadFrame.
std::unique_ptr<Picture> Load(const std::string& file) { return LoadPicture(MemoryInputFile(ToBytes(file))); }

// Reads frame 0 through a RowContract, which checks how the rows are delivered as well as keeping
// them. Finish has to run before violation is looked at. The pixels come back row by row, so pixel
// (x, y) is at y * width + x.
std::vector<Rgba> Read(Picture& picture) {
    dwtest::RowContract rows(picture.Width(), picture.Height());
    picture.ReadFrame(0, rows);
    rows.Finish();
    EXPECT_EQ(rows.violation, "");
    return rows.pixels;
}

// Turns what a step throws into one string, the class before the message, so a case can pin down
// both with one comparison. Handlers are tried in order, so a class derived from another one here
// has to stand before it. An exception of any other type passes through and fails the test.
std::string Failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const TruncatedFile& e) {
        return std::string("TruncatedFile: ") + e.what();
    } catch (const InvalidPicture& e) {
        return std::string("InvalidPicture: ") + e.what();
    } catch (const UnsupportedPicture& e) {
        return std::string("UnsupportedPicture: ") + e.what();
    }
    return "no error";
}

// A 1 x 1 picture of one colour line's keys.
std::string OneColour(const std::string& keys) {
    // The keys go to the writer unchanged, so malformed ones can be tried as well. The single
    // pixel uses the single colour, which makes pixel 0 of the result the colour under test.
    XpmFile f;
    f.width = 1, f.height = 1;
    f.colours = {{"a", keys}};
    f.rows = {"a"};
    return dwtest::WriteXpm(f);
}

// ---------------------------------------------------------------------------------
// Colours

// Expected colours from the format and from X11's rgb.txt, not from the reader.
TEST(XpmColours, EveryWayOfGivingAColour) {
    // A transparent pixel is white with alpha 0. The comparison covers all four channels, so the
    // reader must give exactly this white and not just a zero alpha.
    const Rgba none{255, 255, 255, 0};
    const struct {
        const char* keys;
        Rgba colour;
    } cases[] = {
        {"c #FF8000", {255, 128, 0, 255}},
        {"c #ff8000", {255, 128, 0, 255}},
        {"c #F80", {255, 136, 0, 255}},                 // each digit times 17
        {"c #FFF800080", {255, 127, 7, 255}},           // 12 bits: v * 255 / 4095, rounded down
        {"c #FFFF80007FFF", {255, 127, 127, 255}},      // 16 bits: v * 255 / 65535, rounded down
        {"c #FFFEFFFD0101", {254, 254, 1, 255}},
        {"c None", none},
        {"c none", none},
        {"c NONE", none},
        {"c red", {255, 0, 0, 255}},
        {"c light blue", {173, 216, 230, 255}},         // a name of two words
        {"c LightBlue", {173, 216, 230, 255}},
        {"c DarkSlateGrey", {47, 79, 79, 255}},
        {"c dark slate gray", {47, 79, 79, 255}},
        {"c gray", {190, 190, 190, 255}},               // X11's gray, not the web's
        {"c gray0", {0, 0, 0, 255}},
        {"c grey37", {94, 94, 94, 255}},
        {"c gray50", {127, 127, 127, 255}},             // X11's own, not N * 255 / 100 rounded
        {"c Grey90", {229, 229, 229, 255}},
        {"c gray100", {255, 255, 255, 255}},
        {"c VioletRed4", {139, 34, 82, 255}},
        {"c navajo white", {255, 222, 173, 255}},
        // The colour visual's value, wherever it stands; else grey, four greys, mono.
        {"m black c #00FF00", {0, 255, 0, 255}},
        {"s background m white c None", none},
        {"s symbol c blue g white", {0, 0, 255, 255}},
        {"g #808080 m black", {128, 128, 128, 255}},
        {"m black g4 white", {255, 255, 255, 255}},
        {"m white", {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        auto picture = Load(OneColour(c.keys));
        EXPECT_STREQ(picture->FormatName(), "XPM");
        EXPECT_EQ(Read(*picture)[0], c.colour);
    }
}

// ---------------------------------------------------------------------------------
// Layouts

// Up to 256 colours go as palette indexes, more as colours; every characters-a-pixel
// count from 1 to 8, a space among the characters, the hotspot and extensions, and the
// shapes of files that editors write.
TEST(XpmLayout, WhatWritersWrite) {
    for (int chars = 1; chars <= 8; ++chars) {
        for (int colours : {2, 300}) {
            // Names are made from 90 characters, so with one character a pixel colour 90 would get
            // the same name as colour 0, and the file would be refused for giving a name twice.
            if (chars == 1 && colours > 90) continue;
            SCOPED_TRACE(std::to_string(chars) + " characters, " + std::to_string(colours) + " colours");
            XpmFile f;
            f.chars = chars;
            f.width = 7, f.height = 3;
            // Characters from the printable ones but '"' and '\', the first a space.
            std::vector<std::string> names;
            for (int k = 0; k < colours; ++k) {
                std::string n;
                // Writes k in base 90, lowest digit first, padded with spaces to the full length.
                // With two characters, k = 1 gives "! " and k = 91 gives "!!". Colour 0 is all
                // spaces, which checks that blanks in a name count as characters.
                for (int i = 0, v = k; i < chars; ++i, v /= 90) n += static_cast<char>(" !#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~"[v % 90]);
                names.push_back(n);
                char hex[16];
                // Red and green repeat after 256 colours, so blue tells the later ones apart: k =
                // 43 is #2B2D00 and k = 299 is #2B2D64. A reader that cut its index down to 8 bits
                // would mix those two up.
                std::snprintf(hex, sizeof hex, "#%02X%02X%02X", k % 256, (k * 7) % 256, k / 256 * 100);
                // Colour 1 is the transparent one; the expected pixels below make the same
                // exception for k == 1.
                f.colours.push_back({n, k == 1 ? "c None" : std::string("c ") + hex});
            }
            std::vector<Rgba> expected;
            for (int y = 0; y < f.height; ++y) {
                std::string row;
                for (int x = 0; x < f.width; ++x) {
                    // With 2 colours this makes a chequerboard, since 37 and 101 are both odd.
                    // With 300 it reaches past index 255: x = 5, y = 1 gives 185 + 101 = 286,
                    // whose blue is 100.
                    const int k = (x * 37 + y * 101) % colours;
                    row += names[static_cast<std::size_t>(k)];
                    // The expected pixel is worked out from k by the same formula as the hex text,
                    // so it does not depend on anything the reader returns.
                    expected.push_back(k == 1 ? Rgba{255, 255, 255, 0}
                                              : Rgba{static_cast<std::uint8_t>(k % 256), static_cast<std::uint8_t>((k * 7) % 256),
                                                     static_cast<std::uint8_t>(k / 256 * 100), 255});
                }
                f.rows.push_back(row);
            }
            // The plain layout is read first. The changes below alter only the text around the
            // same picture, so the second read must give the same pixels.
            EXPECT_EQ(Read(*Load(dwtest::WriteXpm(f))), expected);
            // A hotspot, extensions after the rows, no comments, C++ comments' cousins
            // between the strings, a const declaration, characters past a row's end.
            f.values = "7 3 " + std::to_string(colours) + " " + std::to_string(chars) + " 3 1 XPMEXT";
            // These strings follow the last row. The escaped quotes inside the first one must not
            // end it early.
            f.extensions = {"XPMEXT copyright (c) \"someone\"", "XPMEXT lines 2", "line one", "XPMENDEXT"};
            f.comments = false;
            // The quotes here stand inside a C comment, so the reader must not take "quoted" for
            // the first string, which would make it the values line.
            f.declaration = "static const char * const picture[] /* a \"quoted\" comment */ = {";
            f.between = "  ";
            // Adds one whole pixel name and one more character to each row. The expected pixels
            // stay as they were, so what stands past the width has to be ignored and not refused.
            for (std::string& row : f.rows) row += names[0] + "!";
            EXPECT_EQ(Read(*Load(dwtest::WriteXpm(f))), expected);
        }
    }
}

// ---------------------------------------------------------------------------------
// Refusals

XpmFile Small() {
    // The valid picture that the refusals start from: a 4 x 2 chequerboard with a as black and b
    // as white. Its last pixel, at index 7, is black, which later tests rely on.
    XpmFile f;
    f.width = 4, f.height = 2;
    f.colours = {{"a", "c #000000"}, {"b", "c #FFFFFF"}};
    f.rows = {"abab", "baba"};
    return f;
}

// Each call starts from a new Small(), so a case holds its own change and nothing from the case
// before. Setting values changes only what the file claims; the colour lines and rows stay, and
// that is how claim and content are made to disagree.
std::string With(const std::function<void(XpmFile&)>& change) {
    XpmFile f = Small();
    change(f);
    return dwtest::WriteXpm(f);
}

TEST(XpmErrors, EachRefusalHasItsOwnMessage) {
    // Both classes share the same message text and differ in the class: TruncatedFile where the
    // bytes run out, InvalidPicture where the bytes present are wrong.
    const std::string invalid = "InvalidPicture: XPM image is not valid: ", ends = "TruncatedFile: XPM image is not valid: ";
    const std::string good = dwtest::WriteXpm(Small());
    // Some limits are met exactly: 2147483648 is one more than a signed 32-bit number holds, and
    // 65536 x 32768 is 2^31 pixels. Claiming 3 colours turns the first row, "abab", into a third
    // colour line: "a" is its name and "bab" stands where a key belongs. Claiming 12 is refused
    // sooner, by the size of the file.
    const struct {
        const char* name;
        std::string file;
        std::string expected;
    } cases[] = {
        {"no strings", "/* XPM */\nstatic char *x[] = {};\n", ends + "the file ends early (before the values line)"},
        {"cut in the values line", "/* XPM */\n\"4 2 2", ends + "the file ends early (before the values line)"},
        {"three values", With([](auto& f) { f.values = "4 2 2"; }),
         invalid + "the values line \"4 2 2\" is not width, height, colours and characters a pixel"},
        {"five values", With([](auto& f) { f.values = "4 2 2 1 0"; }),
         invalid + "the values line \"4 2 2 1 0\" is not width, height, colours and characters a pixel"},
        {"a word", With([](auto& f) { f.values = "4 two 2 1"; }),
         invalid + "the values line \"4 two 2 1\" is not width, height, colours and characters a pixel"},
        {"a negative", With([](auto& f) { f.values = "4 -2 2 1"; }),
         invalid + "the values line \"4 -2 2 1\" is not width, height, colours and characters a pixel"},
        {"past 31 bits", With([](auto& f) { f.values = "4 2147483648 2 1"; }),
         invalid + "the values line \"4 2147483648 2 1\" is not width, height, colours and characters a pixel"},
        {"width of 0", With([](auto& f) { f.values = "0 2 2 1"; }), invalid + "width of 0"},
        {"height of 0", With([](auto& f) { f.values = "4 0 2 1"; }), invalid + "height of 0"},
        {"no colours", With([](auto& f) { f.values = "4 2 0 1"; }), invalid + "no colours"},
        {"no characters", With([](auto& f) { f.values = "4 2 2 0"; }), invalid + "0 characters a pixel"},
        {"too many pixels", With([](auto& f) { f.values = "65536 32768 2 1"; }),
         "UnsupportedPicture: Picture is too large: 65536 x 32768 pixels"},
        {"9 characters", With([](auto& f) { f.values = "4 2 2 9"; }),
         "UnsupportedPicture: Unsupported XPM image: 9 characters a pixel, more than 8"},
        {"more rows than the file holds", With([](auto& f) { f.values = "4 200 2 1"; }),
         ends + "the file is too short for 4 x 200 pixels of 2 colours"},
        // A file cut anywhere is too short for what its values line claims.
        {"cut in the colour lines", good.substr(0, good.find("#FFFFFF")), ends + "the file is too short for 4 x 2 pixels of 2 colours"},
        {"fewer colour lines", With([](auto& f) { f.values = "4 2 12 1"; }), ends + "the file is too short for 4 x 2 pixels of 12 colours"},
        {"a row taken for a colour line", With([](auto& f) { f.values = "4 2 3 1"; }),
         invalid + "colour line 3 has \"bab\" where a key (c, g, g4, m or s) should be"},
        {"a long colour line", With([](auto& f) { f.colours[1].keys = "c " + std::string(5000, 'x'); }),
         invalid + "colour line 2 is longer than 4096 bytes"},
        {"a colour line shorter than its characters", With([](auto& f) {
             // The rows are doubled to eight characters to suit two characters a pixel, so that
             // the one-character name of the second colour is what gets refused.
             f.chars = 2, f.rows = {"aaabaaab", "abaaabaa"};
             f.colours = {{"aa", "c red"}, {"a", ""}};
             f.between = "";
         }),
         invalid + "colour line 2 is shorter than its characters"},
        {"no key", With([](auto& f) { f.colours[0].keys = "#000000"; }),
         invalid + "colour line 1 has \"#000000\" where a key (c, g, g4, m or s) should be"},
        {"a key twice", With([](auto& f) { f.colours[0].keys = "c red m black c blue"; }), invalid + "colour line 1 gives key c twice"},
        {"no colour after a key", With([](auto& f) { f.colours[1].keys = "m black c"; }),
         invalid + "colour line 2 gives no colour after its key"},
        {"a symbol alone", With([](auto& f) { f.colours[1].keys = "s background"; }), invalid + "colour line 2 gives no colour"},
        {"an unknown name", With([](auto& f) { f.colours[1].keys = "c rebeccapurple"; }),
         "UnsupportedPicture: Unsupported XPM image: colour line 2 gives \"rebeccapurple\", which is not an X11 colour: give it "
         "as #RRGGBB"},
        {"five hex digits", With([](auto& f) { f.colours[1].keys = "c #FFFFF"; }),
         "UnsupportedPicture: Unsupported XPM image: colour line 2 gives \"#FFFFF\", which is not an X11 colour: give it as "
         "#RRGGBB"},
        {"not hex", With([](auto& f) { f.colours[1].keys = "c #GG0000"; }),
         "UnsupportedPicture: Unsupported XPM image: colour line 2 gives \"#GG0000\", which is not an X11 colour: give it as "
         "#RRGGBB"},
        {"two lines for one character", With([](auto& f) { f.colours[1].chars = "a"; }),
         invalid + "two colour lines for the characters \"a\""},
        {"two lines for two characters", With([](auto& f) {
             f.chars = 2, f.rows = {"aabbaabb", "bbaabbaa"};
             // The repeated name is in the first and third lines, with another between them, so
             // comparing neighbouring lines would not find it.
             f.colours = {{"aa", "c red"}, {"bb", "c blue"}, {"aa", "c green"}};
         }),
         invalid + "two colour lines for the characters \"aa\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool pastEnd = false;
        // Nothing calls ReadFrame here: each of these refusals has to come from LoadPicture
        // itself. The watched file reports through pastEnd, so the flag is declared outside the
        // step and checked after it.
        EXPECT_EQ(Failure([&] { LoadPicture(std::make_unique<dwtest::WatchedFile>(ToBytes(c.file), pastEnd)); }), c.expected);
        EXPECT_FALSE(pastEnd);
    }
}

// Rows are read when the picture is: their errors come then, after the rows before.
TEST(XpmErrors, RowsAsTheyAreRead) {
    const std::string ends = "TruncatedFile: XPM image is not valid: the file ends early ";
    const std::string good = dwtest::WriteXpm(Small());
    // Both cut files still hold enough bytes to pass the size check in LoadPicture, so the missing
    // part is noticed only when row 2 is reached.
    const struct {
        const char* name;
        std::string file;
        std::string expected;
    } cases[] = {
        {"a short row", With([](auto& f) { f.rows[1] = "bab"; }), "InvalidPicture: XPM image is not valid: row 2 ends after 3 of its 4 pixels"},
        {"a pixel of no colour", With([](auto& f) { f.rows[0] = "abzb"; }),
         "InvalidPicture: XPM image is not valid: row 1 has a pixel \"z\" of no colour line"},
        {"a pixel of two characters of no colour", With([](auto& f) {
             f.chars = 2;
             f.colours = {{"a ", "c red"}, {"b ", "c blue"}};
             // Pixels are cut at fixed steps of two characters from the start of the row. Row 2
             // splits into "b ", "a ", " a" and "b ", so its third pixel is " a", which differs
             // from "a " by the place of its space.
             f.rows = {"a b a b ", "b a  ab "};
         }),
         "InvalidPicture: XPM image is not valid: row 2 has a pixel \" a\" of no colour line"},
        {"cut in a row", good.substr(0, good.rfind("ba")), ends + "(in row 2)"},
        {"one row", good.substr(0, good.find("\"baba")), ends + "(in row 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading stands outside Failure on purpose: an exception here fails the test, which
        // proves that the error belongs to reading the rows.
        auto picture = Load(c.file);
        dwtest::RowContract rows(picture->Width(), picture->Height());
        EXPECT_EQ(Failure([&] { picture->ReadFrame(0, rows); }), c.expected);
    }
    // The last row's closing quote may be missing: its pixels are all there.
    auto picture = Load(good.substr(0, good.rfind('"')));
    // Index 7 is x = 3, y = 1, the last character before the cut.
    EXPECT_EQ(Read(*picture)[7], (Rgba{0, 0, 0, 255}));
}

// ---------------------------------------------------------------------------------
// Hostile input

// A tiny file claiming a huge picture or colour table is refused before anything is
// allocated for it; a stream, whose size is not known, allocates only for what comes.
TEST(XpmHostile, ClaimsATinyFileCannotBack) {
    // 46340 x 46340 is 2147395600 pixels, just under 2^31, so it gets past the limit on pixels and
    // must be stopped by the file's size. In the second stream, eight characters a pixel take "a c
    // #000" as the name, which leaves "000" where a key should be. In the third, "abab" is one
    // whole pixel name that matches neither colour.
    const struct {
        const char* values;
        std::string file, stream;
    } cases[] = {
        {"46340 46340 2 1", "TruncatedFile: XPM image is not valid: the file is too short for 46340 x 46340 pixels of 2 colours",
         "InvalidPicture: XPM image is not valid: row 1 ends after 4 of its 46340 pixels"},
        {"1 1 2147483647 8", "TruncatedFile: XPM image is not valid: the file is too short for 1 x 1 pixels of 2147483647 colours",
         "InvalidPicture: XPM image is not valid: colour line 1 has \"000\" where a key (c, g, g4, m or s) should be"},
        {"2147483647 1 2 4", "TruncatedFile: XPM image is not valid: the file is too short for 2147483647 x 1 pixels of 2 colours",
         "InvalidPicture: XPM image is not valid: row 1 has a pixel \"abab\" of no colour line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        XpmFile f = Small();
        f.values = c.values;
        // A values line ending in 4 asks for four characters a pixel, so the colour names must be
        // that long for the colour lines to be accepted and the error to come from the row.
        if (std::string(c.values).back() == '4') f.colours = {{"aaaa", "c red"}, {"bbbb", "c blue"}};
        const std::string file = dwtest::WriteXpm(f);
        std::size_t largest = 0;
        std::string message;
        {
            // The file is built before the watch starts, so the writer's own allocations are not
            // counted. The copy that Load makes is counted, but it is small.
            dwtest::AllocationWatch watch;
            message = Failure([&] { Load(file); });
            largest = watch.Largest();
        }
        EXPECT_EQ(message, c.file);
        EXPECT_LE(largest, 4096u);
        // As a stream, a few bytes a read.
        auto held = std::make_shared<std::string>(file);
        auto served = std::make_shared<std::size_t>(0);
        {
            dwtest::AllocationWatch watch;
            message = Failure([&] {
                auto picture = LoadPicture(platform::StreamInputFile([held, served](void* dst, std::size_t n) {
                    // At most 7 bytes are served, so strings are split across reads. Once
                    // everything is served this gives 0, which marks the end of the stream.
                    const std::size_t k = std::min({n, std::size_t{7}, held->size() - *served});
                    std::copy_n(held->data() + *served, k, static_cast<char*>(dst));
                    *served += k;
                    return k;
                }));
                // The row checker is created inside the watch, so it must not make room for the
                // claimed picture either: 46340 x 46340 pixels of four bytes would be about 8.6
                // GB.
                dwtest::RowContract rows(picture->Width(), picture->Height(), false);
                picture->ReadFrame(0, rows);
            });
            largest = watch.Largest();
        }
        EXPECT_EQ(message, c.stream);
        // The bound is the same for each claim, so memory that grew with the claimed width or
        // colour count would break it.
        EXPECT_LE(largest, std::size_t{256} * 1024);
    }
}

// A wide picture's rows come in pieces, through buffers of a piece whatever its width.
TEST(XpmHostile, WideRowsInPieces) {
    XpmFile f = Small();
    f.width = 100000, f.height = 2;
    // The last pixel of row 2 differs from the one before it, so a final piece that is lost or
    // shifted by one pixel shows up in the checks at the end.
    f.rows = {std::string(100000, 'a'), std::string(99999, 'b') + "a"};
    const std::string file = dwtest::WriteXpm(f);
    // Notes the largest count passed in one call and hands the call on, so the usual row checks
    // still apply. It is created before the watch starts, which keeps its own store of 200000
    // pixels out of the measurement.
    struct Widest final : dwtest::RowContract {
        using RowContract::RowContract;
        void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
            widest = std::max(widest, count);
            RowContract::PutPixels(y, x0, count, format, data);
        }
        std::int32_t widest = 0;
    } rows(100000, 2);
    std::size_t largest = 0;
    // The copy of the file, over 200000 bytes, is also made before the watch, so that what is
    // measured is the reader's own memory.
    auto input = MemoryInputFile(ToBytes(file));
    {
        dwtest::AllocationWatch watch;
        auto picture = LoadPicture(std::move(input));
        picture->ReadFrame(0, rows);
        largest = watch.Largest();
    }
    rows.Finish();
    EXPECT_EQ(rows.violation, "");
    // Equality checks two things: no piece is wider than kPiecePixels, and at least one is full.
    EXPECT_EQ(rows.widest, kPiecePixels);
    // The bound of 65600 bytes is less than the 100000 characters of one row, so holding a whole
    // row in one buffer would fail.
    EXPECT_LE(largest, std::size_t{64} * 1024 + 64);
    EXPECT_EQ(rows.At(99999, 1), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(rows.At(99998, 1), (Rgba{255, 255, 255, 255}));
}

// The signature is "/* XPM */" at the start: XPM2 and files with other first bytes are
// not pictures.
TEST(XpmSignature, OnlyXpm3) {
    EXPECT_STREQ(Load(dwtest::WriteXpm(Small()))->FormatName(), "XPM");
    const std::string notPicture = "InvalidPicture: Not a picture: the file is not " + PictureFormatNames();
    // The second file is a whole valid picture moved along by one space: substr(10) drops the
    // signature and its newline, which are put back after the space. Nothing but the position of
    // the signature is wrong with it.
    for (const std::string& file : {std::string("! XPM2\n4 2 2 1\n"), " /* XPM */\n" + dwtest::WriteXpm(Small()).substr(10),
                                   std::string("/* XPM2 */\n"), std::string("/* xpm */\n")})
        EXPECT_EQ(Failure([&] { Load(file); }), notPicture) << file;
    EXPECT_NE(PictureFormatNames().find("PPM or XPM"), std::string::npos);
}

// ---------------------------------------------------------------------------------
// Against ImageMagick (every file) and Pillow (one character a pixel, 256 colours at most)

TEST(XpmCrossCheck, ImageMagickAndPillowReadWhatWeRead) {
    const fs::path dir = dwtest::TestFolder("dotwright-xpm");
    const std::string magick = dwtest::Env("DOTWRIGHT_CONVERT", "/usr/bin/convert");
    // The program's output is searched for the name because a different convert, or none, could be
    // at that path; in either case the test is skipped and not failed.
    if (dwtest::RunShell(dir, magick + " -version").out.find("ImageMagick") == std::string::npos)
        GTEST_SKIP() << "ImageMagick is not installed at " << magick << " (DOTWRIGHT_CONVERT names another)";
    const bool pillow = dwtest::RunShell(dir, "/usr/bin/python3 -c 'import PIL'").status == 0;
    std::vector<fs::path> files;
    // Generated: both hex forms, names ImageMagick knows, None, more than one character.
    // One with hex colours and None alone, which Pillow reads too.
    for (int chars : {0, 1, 2, 3}) {
        XpmFile f;
        // A count of 0 marks the file meant for Pillow as well; it is written with one character a
        // pixel.
        f.chars = std::max(chars, 1);
        f.width = 13, f.height = 5;
        std::vector<std::string> keys = {"c None", "c #FF0000", "c #0F8", "c #12345678ABCD", "c #ABCDEF012",
                                         "c light blue", "c gray37", "m black c NavajoWhite", "g white", "c grey90"};
        // Pillow takes the line after the colours for the first row, whatever it is.
        if (chars == 0) keys = {"c None", "c #FF0000", "c #00FF88", "c #123456", "c #ABCDEF", "c #000000", "c #FFFFFF",
                                "c #808080", "c #010203", "c #FEFDFC"};
        f.comments = chars != 0;
        // A name is one letter repeated to the full length: with three characters, colour 2 is
        // "CCC".
        for (std::size_t k = 0; k < keys.size(); ++k) f.colours.push_back({std::string(static_cast<std::size_t>(f.chars), static_cast<char>('A' + k)), keys[k]});
        for (int y = 0; y < f.height; ++y) {
            std::string row;
            // Both key lists have ten entries, and a row of 13 pixels goes through all ten. The
            // step of 3 shifts each row, so rows that were swapped or repeated would not match.
            for (int x = 0; x < f.width; ++x) row += f.colours[static_cast<std::size_t>((x + 3 * y) % 10)].chars;
            f.rows.push_back(row);
        }
        files.push_back(dir / ("generated-" + std::to_string(chars) + ".xpm"));
        dwtest::WriteFile(files.back(), dwtest::WriteXpm(f));
    }
    std::error_code error;
    // With an error code passed in, a folder that does not exist gives an empty loop and not an
    // exception, so the generated files are still compared.
    for (const auto& entry : fs::directory_iterator("/usr/share/pixmaps", error))
        if (entry.path().extension() == ".xpm") files.push_back(entry.path());
    int byPillow = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const std::string rgba = (dir / (path.filename().string() + ".rgba")).string();
        // Asks for raw pixels with no header, four bytes each, so byte 4 * i starts pixel i; the
        // 13 x 5 files give 260 bytes.
        const dwtest::Result converted = dwtest::RunShell(dir, magick + " " + dwtest::Quote(path.string()) + " -depth 8 rgba:" + dwtest::Quote(rgba));
        ASSERT_EQ(converted.status, 0) << converted.err;
        const std::string theirs = dwtest::ReadFile(rgba);
        const std::string file = dwtest::ReadFile(path);
        const std::vector<Rgba> ours = Read(*Load(file));
        // This has to hold before differ runs, since differ walks the other program's bytes by our
        // pixel count.
        ASSERT_EQ(theirs.size(), 4 * ours.size());
        const auto differ = [&](const std::string& other) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(other.data() + 4 * i);
                // Where the other program has alpha 0, only our alpha is compared, because the
                // colour beneath a transparent pixel is a matter of convention and ours is white.
                // Everywhere else all four channels must match exactly.
                n += p[3] == 0 ? ours[i].a != 0 : !(ours[i] == Rgba{p[0], p[1], p[2], p[3]});
            }
            return n;
        };
        EXPECT_EQ(differ(theirs), 0u) << "ImageMagick";
        if (!pillow) continue;
        const std::string mine = (dir / (path.filename().string() + ".pillow")).string();
        const dwtest::Result r = dwtest::RunShell(dir, "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                                       "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" " +
                                                           dwtest::Quote(path.string()) + " " + dwtest::Quote(mine));
        // Pillow reads one character a pixel with hex colours and None only.
        if (r.status != 0) continue;
        EXPECT_EQ(differ(dwtest::ReadFile(mine)), 0u) << "Pillow";
        ++byPillow;
    }
    if (pillow) {
        // Without this, Pillow refusing every file would look like agreement. The file generated
        // for a count of 0 is there to be read by it.
        EXPECT_GE(byPillow, 1);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::picture
