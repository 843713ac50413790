// The GIF reader: frames composed as a viewer shows them, the LZW decoder at its
// edges, every error message, and the limits that hostile files meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "picture/formats.hpp"
#include "picture/gif.hpp"
#include "picture/picture.hpp"
#include "errors.hpp"
#include "support/watched_file.hpp"
#include "support/allocation_watch.hpp"
#include "support/gif_writer.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

using dwtest::WatchedFile;

using dwtest::GifColour;
using dwtest::GifFrame;
using dwtest::GifFile;
using dwtest::LzwCode;
using dwtest::LzwStyle;
using platform::MemoryInputFile;
using Bytes = std::vector<std::uint8_t>;

// Colours by letter: the global table is "RGBY", a local one "KWCM"; '.' is transparent.
const std::string kGlobal = "RGBY", kLocal = "KWCM";

// Show turns these pixels back into letters with a list of its own, so a letter added here must be
// added there too, or Show prints its colour in hex. '.' has no place in that list because Show
// tests the alpha first.
Rgba Colour(char c) {
    switch (c) {
        case 'R': return {255, 0, 0, 255};
        case 'G': return {0, 255, 0, 255};
        case 'B': return {0, 0, 255, 255};
        case 'Y': return {255, 255, 0, 255};
        case 'K': return {0, 0, 0, 255};
        case 'W': return {255, 255, 255, 255};
        case 'C': return {0, 255, 255, 255};
        case 'M': return {255, 0, 255, 255};
        case '.': return kGifTransparent;
    }
    // Reached only for a letter without a case. ADD_FAILURE records the failure and goes on, and
    // the black, fully transparent value returned afterwards only keeps the caller running.
    ADD_FAILURE() << "no colour for '" << c << "'";
    return {};
}

// Alpha is dropped, as a GIF colour table holds three bytes a colour. Transparency comes from a
// frame's transparent index instead, so '.' has no use in these letters.
std::vector<GifColour> Table(const std::string& letters) {
    std::vector<GifColour> t;
    for (char c : letters) {
        const Rgba v = Colour(c);
        t.push_back({v.r, v.g, v.b});
    }
    return t;
}

// The letters of a picture, rows joined by '/', '.' for any transparent pixel (the
// colours they keep have a test of their own); colours without a letter in hex.
std::string Show(const std::vector<Rgba>& pixels, int w) {
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The first pixel is left out since 0 divides by every width and would put a slash in
        // front. At a width of 4 the slashes come before pixels 4, 8 and so on.
        if (i != 0 && i % static_cast<std::size_t>(w) == 0) s += '/';
        // A pixel of alpha 0 counts as named from the start, so the loop below cannot add a second
        // letter for it.
        bool named = pixels[i].a == 0;
        if (named) s += '.';
        for (char c : std::string("RGBYKWCM")) {
            if (!named && Colour(c) == pixels[i]) {
                s += c;
                named = true;
                break;
            }
        }
        if (!named) {
            // The text takes 10 characters, two brackets and eight hex digits, and the closing
            // zero, so 16 is enough.
            char hex[16];
            std::snprintf(hex, sizeof hex, "(%02x%02x%02x%02x)", pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
            s += hex;
        }
    }
    return s;
}

// A frame from letters of its table, rows joined by '/'.
GifFrame Frame(int left, int top, int width, int height, const std::string& rows, const std::string& table = kGlobal) {
    // An index is the letter's position in the table: with "RGBY", 'B' becomes 2. The number of
    // letters is not checked against width times height, so a case has to get that right itself.
    GifFrame f;
    f.left = left, f.top = top, f.width = width, f.height = height;
    for (char c : rows) {
        // The slashes are for the eye alone and leave no index behind.
        if (c == '/') continue;
        const std::size_t i = table.find(c);
        // A letter outside the table is reported but does not stop the frame: npos is then cut to
        // a byte and goes in as index 255.
        EXPECT_NE(i, std::string::npos) << "'" << c << "' is not in " << table;
        f.indexes.push_back(static_cast<std::uint8_t>(i));
    }
    return f;
}

// There are no frames yet; each test adds its own. An empty string of letters gives an empty
// global table, which is how a test asks for a file without one.
GifFile Screen(int w, int h, const std::string& global = kGlobal) {
    GifFile s;
    s.width = w, s.height = h;
    s.globalTable = Table(global);
    return s;
}

// Pixels are taken through a RowContract, so every test that reads this way also checks how the
// reader hands its rows over. Finish has to be called before violation is looked at. The check
// does not end the test, and the pixels are returned either way.
std::vector<Rgba> ReadFrame(Picture& picture, int frame) {
    dwtest::RowContract rows(picture.Width(), picture.Height());
    picture.ReadFrame(frame, rows);
    rows.Finish();
    EXPECT_EQ(rows.violation, "") << "frame " << frame;
    return rows.pixels;
}

std::string ShowFrame(Picture& picture, int frame) { return Show(ReadFrame(picture, frame), picture.Width()); }

// This goes in by LoadPicture, which first has to recognise the format. Tests that want the GIF
// reader's own message for a wrong signature, or a watched file, call LoadGif directly.
std::unique_ptr<Picture> Load(const Bytes& file) { return LoadPicture(MemoryInputFile(file)); }

// The exception's class and message, or "loaded" / "read".
std::string Failure(const std::function<void()>& step) {
    // The class name goes in front of the message, so a test fails when the right words come with
    // the wrong class. An exception of another kind is not caught here and fails the test that
    // called.
    try {
        step();
    } catch (const TruncatedFile& e) {
        return std::string("TruncatedFile: ") + e.what();
    } catch (const InvalidPicture& e) {
        return std::string("InvalidPicture: ") + e.what();
    } catch (const UnsupportedPicture& e) {
        return std::string("UnsupportedPicture: ") + e.what();
    }
    // HandMadeCodeStreams compares with exactly this text to tell a decoded row from a failure, so
    // the two must change together.
    return "no error";
}

// ---------------------------------------------------------------------------------
// Composition

struct FrameCase {
    // The rectangle may reach past the screen or lie outside it, and may be empty. The letters in
    // rows must still fill all of it, clipped pixels included.
    int left, top, width, height;
    std::string rows;
    char transparent = 0;  // the letter whose index is transparent
    int disposal = 0;
    bool interlaced = false;
    bool local = false;  // with the table "KWCM" of its own
};

// One entry of expected for each frame, in order: its length is also the frame count that the test
// demands.
struct CompositionCase {
    const char* name;
    int w, h;
    std::vector<FrameCase> frames;
    std::vector<std::string> expected;  // every frame as shown
    int globalEntries = 4;              // "RGBY" and greys up to this many
};

Bytes Write(const CompositionCase& c) {
    GifFile s = Screen(c.w, c.h);
    // The letters take entries 0 to 3, so the greys start at 4. With globalEntries at 256 every
    // index has a colour and none is left over for the blank canvas; at the default of 4 the loop
    // adds nothing.
    for (int i = 4; i < c.globalEntries; ++i)
        s.globalTable.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
    s.background = 1;  // green, which no disposal may bring back
    for (const FrameCase& f : c.frames) {
        // Indexes, transparent index and written table must all come from the same letters. 'K' is
        // index 0 in the local table and has no index in the global one.
        const std::string& table = f.local ? kLocal : kGlobal;
        GifFrame g = Frame(f.left, f.top, f.width, f.height, f.rows, table);
        if (f.local) g.localTable = Table(kLocal);
        // The letter becomes its position: 'Y' is 3 in the global table. Without a letter the
        // frame keeps the writer's default.
        if (f.transparent != 0) g.transparent = static_cast<int>(table.find(f.transparent));
        g.disposal = f.disposal;
        g.interlaced = f.interlaced;
        s.frames.push_back(g);
    }
    return dwtest::WriteGif(s);
}

// Take the disposal 2 case. "BB/BB" at column 1 shows RBBR/GBBG; then its rectangle goes blank and
// 'Y' is drawn at the corner, which shows Y..R/G..G. That 'Y' is cleared in turn, and the last
// frame shows ...R/G..Y. Each expected picture is thus taken before the frame's own disposal.
// Interlaced frames are given, and expected, with their rows from top to bottom.
const CompositionCase kCompositions[] = {
    {"transparent pixels keep what is under them", 4, 2,
     {{0, 0, 4, 2, "RRRR/GGGG"}, {0, 0, 4, 2, "BYBY/YBYB", 'Y'}},
     {"RRRR/GGGG", "BRBR/GBGB"}},
    {"disposal 0 and 1 leave the frame", 4, 2,
     {{0, 0, 4, 2, "RRRR/RRRR", 0, 1}, {1, 0, 2, 1, "GG"}, {0, 1, 1, 1, "B"}},
     {"RRRR/RRRR", "RGGR/RRRR", "RGGR/BRRR"}},
    {"disposal 2 makes the frame's rectangle transparent, not the background", 4, 2,
     {{0, 0, 4, 2, "RRRR/GGGG"}, {1, 0, 2, 2, "BB/BB", 0, 2}, {0, 0, 1, 1, "Y", 0, 2}, {3, 1, 1, 1, "Y"}},
     {"RRRR/GGGG", "RBBR/GBBG", "Y..R/G..G", "...R/G..Y"}},
    {"disposal 3 puts back what was under the frame", 4, 2,
     {{0, 0, 4, 2, "RRRR/GGGG"}, {1, 0, 2, 2, "BB/BB", 0, 3}, {2, 0, 2, 1, "YY", 0, 3}, {0, 1, 1, 1, "B"}},
     {"RRRR/GGGG", "RBBR/GBBG", "RRYY/GGGG", "RRRR/BGGG"}},
    {"disposal 3 with transparent pixels, after a disposal 2", 4, 2,
     {{0, 0, 4, 2, "RRRR/GGGG", 0, 2}, {0, 0, 4, 1, "BBBB"}, {0, 0, 4, 2, "YRYR/RYRY", 'R', 3}, {3, 1, 1, 1, "B"}},
     {"RRRR/GGGG", "BBBB/....", "YBYB/.Y.Y", "BBBB/...B"}},
    {"disposal 3 on the first frame leaves the canvas transparent", 4, 2,
     {{1, 0, 2, 1, "RG", 0, 3}, {0, 1, 1, 1, "B"}},
     {".RG./....", "..../B..."}},
    {"disposal 4 to 7 leave the frame", 4, 2,
     {{0, 0, 4, 2, "RRRR/RRRR", 0, 4}, {1, 0, 1, 1, "G", 0, 5}, {2, 0, 1, 1, "B", 0, 6}, {3, 0, 1, 1, "Y", 0, 7},
      {0, 1, 1, 1, "G"}},
     {"RRRR/RRRR", "RGRR/RRRR", "RGBR/RRRR", "RGBY/RRRR", "RGBY/GRRR"}},
    {"frames are clipped to the screen, and so is their disposal", 4, 2,
     {{0, 0, 4, 2, "RRRR/RRRR"}, {3, 1, 3, 2, "GBY/BYG", 0, 2}, {9, 9, 1, 1, "G", 0, 3}, {2, 0, 3, 3, "BBB/BBB/BBB"}},
     {"RRRR/RRRR", "RRRR/RRRG", "RRRR/RRR.", "RRBB/RRBB"}},
    {"local tables are the frame's own", 4, 2,
     {{0, 0, 4, 2, "RGBY/YBGR"}, {1, 0, 2, 2, "KW/CM", 0, 0, false, true}, {3, 1, 1, 1, "G"},
      {0, 0, 2, 1, "WK", 'K', 0, false, true}},
     {"RGBY/YBGR", "RKWY/YCMR", "RKWY/YCMG", "WKWY/YCMG"}},
    {"interlaced frames land in their rows", 2, 10,
     {{0, 0, 2, 10, "RR/RG/RB/RY/GR/GG/GB/GY/BR/BG", 0, 0, true}, {0, 1, 1, 9, "Y/Y/B/B/G/G/R/R/Y", 0, 0, true}},
     {"RR/RG/RB/RY/GR/GG/GB/GY/BR/BG", "RR/YG/YB/BY/BR/GG/GB/RY/RR/YG"}},
    {"a graphic control extension is for the next frame only", 2, 1,
     {{0, 0, 2, 1, "RY", 'Y'}, {0, 0, 2, 1, "YG"}},
     {"R.", "YG"}},
    // The first frame is streamed; the frame after it, invisible, shows it from the canvas.
    {"the first frame on a larger screen, with a transparent index", 4, 3,
     {{1, 1, 2, 1, "RY", 'Y'}, {0, 0, 1, 1, "G", 'G'}},
     {"..../.R../....", "..../.R../...."}},
    {"the first frame on a larger screen, four colours", 4, 3,
     {{1, 1, 2, 1, "RG"}, {0, 0, 1, 1, "G", 'G'}},
     {"..../.RG./....", "..../.RG./...."}},
    {"the first frame on a larger screen, 256 colours", 4, 3,
     {{1, 1, 2, 1, "GB"}, {0, 0, 1, 1, "G", 'G'}},
     {"..../.GB./....", "..../.GB./...."},
     256},
    {"the first frame off the screen", 4, 3,
     {{5, 1, 2, 1, "RG"}, {1, 3, 2, 1, "RG"}, {2, 2, 1, 1, "B"}},
     {"..../..../....", "..../..../....", "..../..../..B."}},
    {"a first frame of no pixels", 3, 2,
     {{0, 0, 0, 0, ""}, {1, 1, 1, 1, "B"}},
     {".../...", ".../.B."}},
};

// Composition depends on the frames before, so a reader that keeps a canvas between calls could
// show leftovers when asked out of order. Each frame is therefore read more than once, and after
// different neighbours.
TEST(GifComposition, EveryFrameAsShownInAnyReadingOrder) {
    for (const CompositionCase& c : kCompositions) {
        SCOPED_TRACE(c.name);
        auto picture = Load(Write(c));
        EXPECT_STREQ(picture->FormatName(), "GIF");
        ASSERT_EQ(picture->Width(), c.w);
        ASSERT_EQ(picture->Height(), c.h);
        const int n = picture->FrameCount();
        // This has to stop the test: the loop below uses frame numbers as positions in expected
        // and would run past its end.
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        // For four frames the order comes out as 0 1 2 3 3 2 1 0 3 2: forwards, the last one
        // twice, backwards, a jump from the first to the last, and a step back to the middle.
        std::vector<int> order;
        for (int f = 0; f < n; ++f) order.push_back(f);
        for (int f = n - 1; f >= 0; --f) order.push_back(f);
        order.push_back(n - 1);
        order.push_back(n / 2);
        for (int f : order) {
            SCOPED_TRACE("frame " + std::to_string(f));
            EXPECT_EQ(ShowFrame(*picture, f), c.expected[static_cast<std::size_t>(f)]);
        }
    }
}

// GIF interlacing sends rows 0, 8, 16 and on, then 4, 12 and on, then 2, 6, 10 and on, then the
// odd rows. Small heights leave passes empty: height 2 has rows in the first and last pass only,
// and height 5 is the first with rows in all four. Height 20 splits into 3, 2, 5 and 10 rows.
TEST(GifComposition, InterlacedFramesOfEveryHeight) {
    std::mt19937 random(7);
    for (int h = 1; h <= 20; ++h) {
        SCOPED_TRACE("height " + std::to_string(h));
        GifFile s = Screen(3, h);
        GifFrame f;
        f.width = 3, f.height = h, f.interlaced = true;
        for (int i = 0; i < 3 * h; ++i) f.indexes.push_back(static_cast<std::uint8_t>(random() % 4));
        s.frames = {f, f};
        // The second frame is the first turned end to end. It covers the first wholly, and as a
        // later frame it is drawn on the canvas, so both ways through the reader meet every
        // height.
        s.frames[1].indexes.assign(f.indexes.rbegin(), f.indexes.rend());
        auto picture = Load(dwtest::WriteGif(s));
        for (int k = 0; k < 2; ++k) {
            std::vector<Rgba> want;
            // The index is looked up in kGlobal because Screen built the colour table from the
            // same letters.
            for (std::uint8_t i : s.frames[static_cast<std::size_t>(k)].indexes) want.push_back(Colour(kGlobal[i]));
            EXPECT_EQ(Show(ReadFrame(*picture, k), 3), Show(want, 3));
        }
    }
}

// Indexes past the colour table are opaque black; a transparent index past it is
// still transparent.
TEST(GifComposition, IndexesPastTheTable) {
    // With one frame the reader streams it; with two the last is composed on the canvas. Both ways
    // must treat these indexes alike.
    for (int frames : {1, 2}) {
        GifFile s = Screen(5, 1, "RG");
        GifFrame f;
        // Codes of 8 bits are asked for since a table of two colours would otherwise get codes too
        // short to name 200 or 255.
        f.width = 5, f.height = 1, f.codeSize = 8, f.transparent = 200;
        // 0 and 1 are 'R' and 'G'; 2 and 255 lie past the two colours and show as 'K'; 200 lies
        // past them too but is the transparent index, so it shows as '.'.
        f.indexes = {0, 1, 2, 255, 200};
        s.frames.assign(static_cast<std::size_t>(frames), f);
        auto picture = Load(dwtest::WriteGif(s));
        EXPECT_EQ(ShowFrame(*picture, frames - 1), "RGKK.");
    }
}

// A transparent pixel keeps its palette colour with alpha 0, in the first frame and
// in composed ones; canvas no frame has drawn is white with alpha 0.
TEST(GifComposition, TransparentPixelsKeepTheirColour) {
    // The frame covers three of the four columns, so the last pixel stays blank canvas. 'K' is
    // index 3, made transparent below: it must come out as black with alpha 0 and not as the blank
    // canvas's white.
    GifFile s = Screen(4, 1, "RGBK");
    GifFrame f = Frame(0, 0, 3, 1, "KRK", "RGBK");
    f.transparent = 3;
    s.frames = {f, Frame(1, 0, 1, 1, "B", "RGBK")};
    auto picture = Load(dwtest::WriteGif(s));
    const std::vector<Rgba> first = {{0, 0, 0, 0}, {255, 0, 0, 255}, {0, 0, 0, 0}, {255, 255, 255, 0}};
    const std::vector<Rgba> second = {{0, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 0}};
    // Compared as colours and not through Show, which prints '.' for every pixel of alpha 0 and
    // would hide the difference.
    EXPECT_EQ(ReadFrame(*picture, 0), first);
    EXPECT_EQ(ReadFrame(*picture, 1), second);
}

// A frame with no colour table at all, local or global, is shown in a grey ramp, index
// i as (i, i, i), as Pillow shows it; a frame with its own table uses that.
TEST(GifComposition, NoColourTableIsAGreyRamp) {
    // No letters, so no global table. Only the second frame gets a table, which must not reach
    // back to the first.
    GifFile s = Screen(4, 1, "");
    GifFrame f;
    f.width = 4, f.height = 1, f.codeSize = 8, f.indexes = {0, 1, 128, 255};
    s.frames = {f, Frame(0, 0, 1, 1, "W", kLocal)};
    s.frames[1].localTable = Table(kLocal);
    auto picture = Load(dwtest::WriteGif(s));
    const std::vector<Rgba> grey = {{0, 0, 0, 255}, {1, 1, 1, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}};
    EXPECT_EQ(ReadFrame(*picture, 0), grey);
    // The first pixel is now the local table's white. The others keep the greys of the first
    // frame: 1 and 128 have no letter and appear in hex, while 255 is the same white as 'W'.
    EXPECT_EQ(Show(ReadFrame(*picture, 1), 4), "W" "(010101ff)(808080ff)W");
}

TEST(GifComposition, ExtensionsAreSkippedAndTheLastControlBeforeAnImageCounts) {
    // 300 bytes do not fit one sub-block, which holds 255 at most, so the reader has to follow a
    // chain of them to get past the comment.
    const Bytes comment = dwtest::GifExtension(0xFE, Bytes(300, 'c'));
    const Bytes loop = dwtest::GifExtension(0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
    Bytes plainText = dwtest::GifExtension(0x01, Bytes(12, 1));
    // An extension without data: there is only the closing zero to skip.
    const Bytes unknown = dwtest::GifExtension(0x99, {});
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    GifFile s = Screen(2, 1);
    // The older signature does not turn extensions off: the first frame's transparent index must
    // still count.
    s.signature = "GIF87a";
    s.frames = {Frame(0, 0, 2, 1, "RY"), Frame(0, 0, 2, 1, "YG"), Frame(0, 0, 2, 1, "RY")};
    // Transparent Y, then comment, application, plain text and unknown extensions.
    s.frames[0].before = cat({dwtest::GifControl(0, 3), comment, loop, plainText, unknown});
    // Transparent Y overruled by a later control without transparency.
    s.frames[1].before = cat({dwtest::GifControl(0, 3), comment, dwtest::GifControl(1, -1)});
    // This frame has no control of its own. Its 'Y' must be opaque, though index 3 was transparent
    // in the first frame.
    s.frames[2].subBlock = 1;
    // A control with no image after it must be accepted, and must not add a frame.
    s.beforeTrailer = cat({dwtest::GifControl(2, 0), comment});
    // The first byte is that of an image descriptor. Reading has to stop at the trailer, or this
    // would be taken for a fourth frame, cut short.
    s.afterTrailer = {0x2C, 0xFF, 0x00, 0x3B, 0x21};
    auto picture = Load(dwtest::WriteGif(s));
    ASSERT_EQ(picture->FrameCount(), 3);
    EXPECT_EQ(ShowFrame(*picture, 0), "R.");
    EXPECT_EQ(ShowFrame(*picture, 1), "YG");
    EXPECT_EQ(ShowFrame(*picture, 2), "RY");
}

// Two files joined without the first one's trailer: the first stream's frames are the
// picture, as Pillow, ImageMagick and browsers show it; the second one's screen, table
// and frames are not read, so they cannot draw with the first one's colours.
TEST(GifComposition, ASecondStreamEndsTheFirst) {
    GifFile second = Screen(3, 2, kLocal);
    second.frames = {Frame(0, 0, 3, 2, "KWC/MKW", kLocal), Frame(1, 0, 2, 1, "CM", kLocal)};
    const Bytes next = dwtest::WriteGif(second);
    const struct {
        const char* name;
        const char* signature;
        int frames;
        const char* last;
    } cases[] = {
        {"one frame, then GIF89a", "GIF89a", 1, "RG/BY"},
        {"two frames, then GIF87a", "GIF87a", 2, "YY/BY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile first = Screen(2, 2);
        first.frames = {Frame(0, 0, 2, 2, "RG/BY")};
        if (c.frames == 2) first.frames.push_back(Frame(0, 0, 2, 1, "YY"));
        first.trailer = false;
        Bytes joined = dwtest::WriteGif(first);
        const std::size_t at = joined.size();
        joined.insert(joined.end(), next.begin(), next.end());
        std::copy_n(c.signature, 6, joined.begin() + static_cast<std::ptrdiff_t>(at));
        auto picture = Load(joined);
        EXPECT_EQ(picture->Width(), 2);
        EXPECT_EQ(picture->Height(), 2);
        ASSERT_EQ(picture->FrameCount(), c.frames);
        EXPECT_EQ(ShowFrame(*picture, 0), "RG/BY");
        EXPECT_EQ(ShowFrame(*picture, c.frames - 1), c.last);
    }
    // Only a whole signature is a second stream; anything else starting with G is still
    // no block, and a stream with no image before the second one has none.
    GifFile s = Screen(2, 1);
    s.frames = {Frame(0, 0, 2, 1, "RG")};
    s.trailer = false;
    for (const std::string tail : {"GIF88a", "GIF8", "G"}) {
        Bytes file = dwtest::WriteGif(s);
        file.insert(file.end(), tail.begin(), tail.end());
        EXPECT_EQ(Failure([&] { Load(file); }), "InvalidPicture: GIF image is not valid: unknown block 0x47") << tail;
    }
    s.frames.clear();
    Bytes empty = dwtest::WriteGif(s);
    empty.insert(empty.end(), next.begin(), next.end());
    EXPECT_EQ(Failure([&] { Load(empty); }), "InvalidPicture: GIF image is not valid: no image");
}

TEST(GifComposition, LoadPictureKnowsBothSignatures) {
    for (const char* signature : {"GIF87a", "GIF89a"}) {
        GifFile s = Screen(2, 1);
        s.signature = signature;
        s.frames = {Frame(0, 0, 2, 1, "GB")};
        auto picture = Load(dwtest::WriteGif(s));
        EXPECT_STREQ(picture->FormatName(), "GIF");
        EXPECT_EQ(ShowFrame(*picture, 0), "GB");
    }
    for (const std::string head : {"GIF88a", "GIF8", "GIF89"}) {
        GifFile s = Screen(2, 1);
        s.frames = {Frame(0, 0, 2, 1, "GB")};
        Bytes file = dwtest::WriteGif(s);
        if (head.size() < 6) file.resize(head.size());
        std::copy(head.begin(), head.end(), file.begin());
        EXPECT_EQ(Failure([&] { Load(file); }),
                  "InvalidPicture: Not a picture: the file is not BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM");
    }
}

// ---------------------------------------------------------------------------------
// The canvas: palette indexes or colours

// Every frame of `gif` as a viewer shows it, composed at four bytes a pixel by the rules
// of the top of gif.hpp, from what the writer was given.
std::vector<std::vector<Rgba>> Composed(const GifFile& gif) {
    // This is the yardstick for the reader's output: a full canvas of colours with no palette, no
    // streaming and no shortcut, so that the rules can be read straight off the code. A change of
    // the composition rules has to be made here as well as in the reader.
    const auto w = static_cast<std::size_t>(gif.width);
    std::vector<Rgba> canvas(w * static_cast<std::size_t>(gif.height), kGifTransparent);
    std::vector<std::vector<Rgba>> frames;
    for (const GifFrame& f : gif.frames) {
        const std::vector<GifColour>& table = f.localTable.empty() ? gif.globalTable : f.localTable;
        // The grey ramp needs both tables to be missing. With one of them present, an index past
        // its end is opaque black instead.
        const bool ramp = f.localTable.empty() && gif.globalTable.empty();
        auto colour = [&](int i) {
            Rgba c{0, 0, 0, 255};
            if (ramp) c = Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 255};
            else if (static_cast<std::size_t>(i) < table.size()) c = Rgba{table[static_cast<std::size_t>(i)].r, table[static_cast<std::size_t>(i)].g, table[static_cast<std::size_t>(i)].b, 255};
            // Only the alpha is cleared, after the colour has been looked up, so a transparent
            // pixel keeps its colour. The tests compare all four channels and would see the
            // difference.
            if (i == f.transparent) c.a = 0;
            return c;
        };
        // Taken before the frame is drawn, for disposal 3. The whole canvas is copied for
        // simplicity; outside the frame's rectangle it is the same anyway.
        const std::vector<Rgba> before = canvas;
        auto inside = [&](int x, int y) { return x < gif.width && y < gif.height; };
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // Only the right and bottom edges need a test, as a position in a GIF file has no
                // sign.
                if (!inside(f.left + x, f.top + y)) continue;
                Rgba& o = canvas[static_cast<std::size_t>(f.top + y) * w + static_cast<std::size_t>(f.left + x)];
                const int i = f.indexes[static_cast<std::size_t>(y * f.width + x)];
                // A transparent pixel leaves an opaque one alone, but over a pixel of alpha 0 it
                // puts its own colour, also with alpha 0. It stays invisible, yet which colour
                // lies there decides what the canvas's palette must hold.
                if (i != f.transparent || o.a == 0) o = colour(i);
            }
        // The picture is kept before the disposal, which acts on what the next frame is drawn
        // over. The last frame's disposal therefore changes nothing in the result.
        frames.push_back(canvas);
        if (f.disposal == 3) canvas = before;
        // The whole rectangle on the screen is cleared, including places where the frame's own
        // pixels were transparent.
        if (f.disposal == 2)
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    if (inside(f.left + x, f.top + y))
                        canvas[static_cast<std::size_t>(f.top + y) * w + static_cast<std::size_t>(f.left + x)] = kGifTransparent;
    }
    return frames;
}

// Within one table the reds differ, since 7 is odd and i stays below 256. Between tables the blues
// differ, as each is the seed. So tables of different seeds share no colour and their sizes can
// simply be added up. Colours(16, 1) has (15, 29, 1) as entry 2.
std::vector<GifColour> Colours(int n, int seed) {
    std::vector<GifColour> t;
    for (int i = 0; i < n; ++i)
        t.push_back({static_cast<std::uint8_t>(i * 7 + seed), static_cast<std::uint8_t>(i * 13 + 3 * seed), static_cast<std::uint8_t>(seed)});
    return t;
}

// A full table of 256 colours whose frames never clear their place (disposal 2 becomes 1).
void FullTableNeverCleared(GifFile& g) {
    g.globalTable = Colours(256, 5);
    // A cleared place would need the blank canvas's colour as a 257th entry, which is what most
    // cases with a full table must avoid. Disposal 3 is kept, as it only puts back what was
    // already there.
    for (GifFrame& f : g.frames) f.disposal = f.disposal == 2 ? 1 : f.disposal;
}

// Animations with every disposal, transparency, interlace and frames partly or wholly
// off the screen, each with the canvas it must take: every frame as the composition
// above has it, the memory counted that of the canvas held.
TEST(GifCanvas, IndexesWhereTheColoursFitOnePaletteAndColoursElsewhere) {
    // A byte a pixel is enough as long as the canvas needs at most 256 different values, where one
    // colour with alpha 255 and with alpha 0 counts as two and the blank canvas counts as one
    // more. Each case changes the same seven frames so that this count falls just inside or just
    // outside the limit.
    const struct {
        const char* name;
        int bytesPerPixel;  // of the canvas
        std::function<void(GifFile&)> tables;
    } cases[] = {
        {"the global table alone", 1, [](GifFile&) {}},
        {"local tables that merge with the global one", 1,
         [](GifFile& g) {
             // The tables bring 4 + 16 + 100 = 120 colours, which leaves ample room for the blank
             // canvas, opaque black and the colours with alpha 0.
             g.frames[1].localTable = Colours(16, 1);
             g.frames[3].localTable = Colours(100, 2);
             g.frames[4].localTable = g.globalTable;  // the same colours again
         }},
        {"local tables that do not fit one palette", 4,
         [](GifFile& g) {
             // 128 + 128 + 4 = 260 colours with none shared: too many before the blank canvas is
             // even counted.
             g.frames[1].localTable = Colours(128, 1);
             g.frames[3].localTable = Colours(128, 2);
         }},
        {"a full global table leaves no entry for the blank canvas", 4, [](GifFile& g) { g.globalTable = Colours(256, 5); }},
        {"a full table where the first frame covers the box and nothing clears it", 1,
         [](GifFile& g) {
             FullTableNeverCleared(g);
             // With no transparent index and the first frame over the whole box, no blank pixel
             // can show, and the 256 opaque colours fill the palette exactly.
             for (GifFrame& f : g.frames) f.transparent = -1;
         }},
        {"the same with a transparent index in later frames: over an opaque canvas it draws nothing", 1,
         FullTableNeverCleared},
        {"the same with the first frame transparent too: its index's colour with alpha 0 and without", 4,
         [](GifFile& g) {
             FullTableNeverCleared(g);
             // Colour 1 is now needed with alpha 0 for the first frame and opaque for the later
             // frames that have no transparent index: 257 values.
             g.frames[0].transparent = 1;
         }},
        {"the same on a larger screen, blank around the box, every frame transparent", 1,
         [](GifFile& g) {
             FullTableNeverCleared(g);
             g.width = 30, g.height = 20;
             // These two sizes were cut off by the smaller screen. On 30 x 20 they would make the
             // box grow, so they are trimmed to end where the screen did: 10 + 13 = 23 and 10 + 7
             // = 17. The memory expected below stays the same for that reason.
             g.frames[1].width = 13;
             g.frames[3].height = 7;
             // With index 1 transparent in every frame its colour is needed with alpha 0 only, so
             // the count stays at 256.
             for (GifFrame& f : g.frames) f.transparent = 1;
             g.frames.back().disposal = 2;  // the last frame's disposal is never done
         }},
        {"a full table where the first frame leaves some of the box blank", 4,
         [](GifFile& g) {
             FullTableNeverCleared(g);
             // Three of the 23 columns stay blank after the first frame, which adds the blank
             // canvas to 256 colours.
             g.frames[0].width = 20;
         }},
        {"a full table where the first frame covers the box and puts it back blank", 4,
         [](GifFile& g) {
             FullTableNeverCleared(g);
             // After the first frame the canvas is blank again, so the later frames are drawn over
             // blank pixels. The copy now has to hold the whole box as well.
             g.frames[0].disposal = 3;
         }},
        {"a full table with one colour twice: 255 and the blank canvas", 1,
         [](GifFile& g) {
             g.globalTable = Colours(256, 5);
             g.globalTable[200] = g.globalTable[3];
             for (GifFrame& f : g.frames) f.transparent = 1;  // else its colour both with alpha 0 and without
         }},
        {"a full table whose transparent colour is the blank canvas's", 1,
         [](GifFile& g) {
             g.globalTable = Colours(256, 5);
             // White with alpha 0 is exactly the value of the blank canvas, so the two share one
             // entry and the count is 256.
             g.globalTable[9] = {255, 255, 255};
             for (GifFrame& f : g.frames) f.transparent = 9;
         }},
        {"a full table in a frame wholly off the screen brings no colour", 1,
         [](GifFile& g) {
             g.frames[2].localTable = Colours(256, 9);
             // Left of 40 is past the screen's 23 columns. Nothing of this frame is drawn, so its
             // 256 colours must not be counted, nor its rectangle for the disposal 3 copy.
             g.frames[2].left = 40;
         }},
        {"no colour table: a ramp of four greys", 1, [](GifFile& g) { g.globalTable.clear(); }},
        {"no colour table and 8-bit codes: 256 greys", 4,
         [](GifFile& g) {
             // Without a table and with codeSize at 8, every grey from 0 to 255 can occur, and the
             // blank canvas makes 257 values. The case before has codes of 2 bits and so only
             // greys 0 to 3.
             g.globalTable.clear();
             for (GifFrame& f : g.frames) f.codeSize = 8;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each case, so that a case draws the same pixels when others are added,
        // removed or moved.
        std::mt19937 random(3);
        GifFile g = Screen(23, 17, "RGBY");
        // Frames: whole, partly off the right, every disposal, interlaced, transparent; the
        // third, fifth and sixth meet where the second was cleared, so that transparent
        // pixels fall on transparent pixels of another table.
        const int rects[][4] = {{0, 0, 23, 17}, {10, 4, 17, 9}, {3, 2, 9, 8}, {5, 10, 10, 9}, {0, 0, 11, 5}, {6, 6, 8, 8}, {1, 1, 21, 15}};
        // In step with the rectangles above: the second is cleared after it is shown, the third
        // and fifth are put back.
        const int disposals[] = {1, 2, 3, 0, 3, 2, 0};
        for (std::size_t k = 0; k < std::size(rects); ++k) {
            GifFrame f;
            f.left = rects[k][0], f.top = rects[k][1], f.width = rects[k][2], f.height = rects[k][3];
            f.disposal = disposals[k];
            f.interlaced = k % 3 == 2;
            f.transparent = k % 2 == 1 ? 1 : -1;
            g.frames.push_back(f);
        }
        // This must run before the pixels are drawn up: tables, code sizes and frame sizes may all
        // change here, and the loop below depends on each of them.
        c.tables(g);
        for (GifFrame& f : g.frames) {
            // Every index the codes allow, those past the table too (opaque black).
            const std::size_t entries = !f.localTable.empty() ? f.localTable.size() : g.globalTable.size();
            // The smallest number of bits that can name every entry. For 100 colours that is 7, so
            // indexes go up to 127 and those from 100 on are past the table.
            int bits = 1;
            while ((std::size_t{1} << bits) < entries) ++bits;
            // A code size set by the case wins; otherwise at least 2 bits are used, as GIF has it.
            // Without any table this gives the range 0 to 3. The limit of 8 keeps each index in a
            // byte.
            const unsigned range = 1u << std::min(8, f.codeSize != 0 ? f.codeSize : std::max(2, bits));
            // A third of the pixels transparent, where the frame has an index for it.
            for (int i = 0; i < f.width * f.height; ++i)
                f.indexes.push_back(static_cast<std::uint8_t>(f.transparent >= 0 && random() % 3 == 0 ? static_cast<unsigned>(f.transparent) : random() % range));
        }
        const std::vector<std::vector<Rgba>> want = Composed(g);
        auto picture = Load(dwtest::WriteGif(g));
        const auto n = static_cast<std::int32_t>(g.frames.size());
        // The box covers the frames on the screen; the copy is disposal 3's largest rectangle.
        std::uint64_t box = 23 * 17, saved = 9 * 8;
        // With the third frame off the screen, the fifth has the largest rectangle left to put
        // back.
        if (g.frames[2].left >= 23) saved = 11 * 5;
        // The first frame's disposal 3 needs a copy of the box itself.
        if (g.frames[0].disposal == 3) saved = 23 * 17;
        // In the common case that is 391 + 72 = 463 pixels: 463 bytes with palette indexes and
        // 1852 with colours. The copy is held in the same form as the canvas, so both are scaled
        // alike.
        EXPECT_EQ(picture->ReadingMemory(n), (box + saved) * static_cast<std::uint64_t>(c.bytesPerPixel));
        // Forwards without the first frame, then the first, then the last again straight after it,
        // then back and forward in jumps. The canvas must be right whichever frame was read
        // before.
        for (std::int32_t f : {1, 2, 3, 4, 5, 6, 0, 6, 3, 5}) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            EXPECT_EQ(ReadFrame(*picture, f), want[static_cast<std::size_t>(f)]);
        }
    }
}

// ---------------------------------------------------------------------------------
// LZW

std::vector<GifColour> Distinct(int entries) {
    // The red is the index itself, so up to 256 entries are all different, and a pixel decoded to
    // a wrong index shows as a wrong colour.
    std::vector<GifColour> t;
    for (int i = 0; i < entries; ++i)
        t.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 37)});
    return t;
}

// Random pictures of every code size through encoders that differ where encoders
// do, each checked to have reached the edge it is for.
TEST(GifLzw, EveryCodeSizeAndEncoderStyle) {
    const struct {
        const char* name;
        // The values are, in order: a leading clear, an end code, a deferred clear, how many codes
        // later that clear comes (0 for not at all), and a clear after every so many codes (0 for
        // none).
        LzwStyle style;
        bool cleared;   // a clear after the leading one
        bool deferred;  // codes go on while the table is full
        bool grows;     // codes reach 12 bits
    } styles[] = {
        {"clear when full", {}, true, false, true},
        {"no leading clear", {false, true, false, 0, 0}, true, false, true},
        {"no end code", {true, false, false, 0, 0}, true, false, true},
        {"deferred clear, never cleared", {true, true, true, 0, 0}, false, true, true},
        {"deferred clear, cleared 20 codes later", {true, true, true, 20, 0}, true, true, true},
        {"a clear every 100 codes", {true, true, false, 0, 100}, true, false, false},
        {"a clear after every code", {true, true, false, 0, 1}, true, false, false},
    };
    // One generator serves all code sizes, so the pixels of a size depend on the sizes before it.
    std::mt19937 random(11);
    for (int codeSize = 2; codeSize <= 8; ++codeSize) {
        // Runs of random length, so that strings get long and the table fills.
        const int w = 173, h = 151;
        std::vector<std::uint8_t> indexes;
        while (indexes.size() < static_cast<std::size_t>(w * h)) {
            const auto v = static_cast<std::uint8_t>(random() % (1u << codeSize));
            // One to three equal pixels at a time. Repeats are what make an encoder use the code
            // of the entry it is just making, which the check on kwkwk below asks for.
            indexes.insert(indexes.end(), 1 + random() % 3, v);
        }
        // The last run may go up to two pixels beyond the 26123 needed.
        indexes.resize(static_cast<std::size_t>(w * h));
        for (const auto& st : styles) {
            // With sub-blocks of one byte nearly every code lies across a boundary, so the reader
            // has to carry its bits from one block to the next.
            for (int subBlock : {255, 1}) {
                SCOPED_TRACE("code size " + std::to_string(codeSize) + ", " + st.name + ", sub-blocks of " +
                             std::to_string(subBlock));
                dwtest::LzwStats stats;
                GifFile s;
                s.width = w, s.height = h;
                s.globalTable = Distinct(1 << codeSize);
                GifFrame f;
                f.width = w, f.height = h;
                // The codes are made here and not by WriteGif, because the style has to be chosen
                // and the statistics are needed for the checks below.
                f.rawData = true;
                f.data = dwtest::LzwEncode(indexes, codeSize, st.style, &stats);
                f.subBlock = subBlock;
                s.frames = {f};
                // The leading clear is in the count, so a style that has one must reach two before
                // it counts as cleared.
                EXPECT_EQ(stats.clears > (st.style.leadingClear ? 1 : 0), st.cleared);
                // 20 is the delay of the style that clears late, so both deferred styles have to
                // reach it, and the others must not.
                EXPECT_EQ(stats.codesWhileFull >= 20, st.deferred);
                EXPECT_EQ(stats.widest == 12, st.grows);
                // A code for the entry being made needs a code before it since the last clear.
                // With a clear after every code there is none, so this cannot occur.
                EXPECT_EQ(stats.kwkwk > 0, st.style.clearEvery != 1);
                if (st.style.clearEvery == 1) {
                    // The table is emptied before it can grow, so every code keeps the width it
                    // starts with.
                    EXPECT_EQ(stats.widest, codeSize + 1);
                }
                auto picture = Load(dwtest::WriteGif(s));
                const std::vector<Rgba> got = ReadFrame(*picture, 0);
                // The loop below goes by the length of got and reads indexes alongside it, so the
                // lengths have to agree first.
                ASSERT_EQ(got.size(), indexes.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    const GifColour c = s.globalTable[indexes[i]];
                    // The brackets round the expected colour are needed: the preprocessor would
                    // take the commas inside the braces for separate arguments of the macro.
                    ASSERT_EQ(got[i], (Rgba{c.r, c.g, c.b, 255})) << "pixel " << i;
                }
            }
        }
    }
}

// Code streams by hand, with their widths, for one row of pixels from "RGBY".
TEST(GifLzw, HandMadeCodeStreams) {
    // With four colours, codes 0 to 3 are pixels, 4 is the clear, 5 the end, and 6 the first entry
    // made; each pair is a code and its width. In the widening case 0 1 2 give RGB and make 6 = RG
    // and 7 = GB. The table then counts 8, so the next code takes 4 bits: 6 gives RG and makes 8 =
    // BR, and 8 gives BR. The row is RGBRGBR.
    const struct {
        const char* name;
        std::vector<LzwCode> codes;
        int width;
        std::string expected;  // the row, or the failure
    } cases[] = {
        // 6 is made by reading it: 1 and its own first pixel; so is 7, and codes widen at 8.
        {"codes for the entry being made", {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}}, 6, "GGGGGG"},
        {"codes widen once the table reaches 2^width", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {6, 4}, {8, 4}, {5, 4}}, 7,
         "RGBRGBR"},
        {"a clear goes back to the first width", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {4, 4}, {3, 3}, {6, 3}, {5, 3}}, 5,
         "RGBYY"},
        {"codes before any clear", {{0, 3}, {1, 3}, {6, 3}, {5, 3}}, 4, "RGRG"},
        {"clears one after another", {{4, 3}, {4, 3}, {0, 3}, {4, 3}, {1, 3}, {5, 3}}, 2, "RG"},
        {"no end code after the last pixel", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {6, 4}}, 5, "RGBRG"},
        {"codes after the last pixel are not read", {{4, 3}, {0, 3}, {1, 3}, {7, 3}, {7, 3}}, 2, "RG"},
        {"pixels past the frame are left out", {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 3}}, 3, "RGR"},
        {"after a clear, a code that is not a literal", {{4, 3}, {6, 3}}, 1,
         "InvalidPicture: GIF image is not valid: bad LZW code in frame 1"},
        {"a code past the next entry", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {9, 4}}, 5,
         "InvalidPicture: GIF image is not valid: bad LZW code in frame 1"},
        {"the end code before the last pixel", {{4, 3}, {0, 3}, {5, 3}}, 2,
         "TruncatedFile: GIF image is not valid: the image data of frame 1 ends before its last pixel"},
        {"the end code right after a clear", {{4, 3}, {5, 3}}, 1,
         "TruncatedFile: GIF image is not valid: the image data of frame 1 ends before its last pixel"},
        {"no more data before the last pixel", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {6, 4}}, 6,
         "TruncatedFile: GIF image is not valid: the image data of frame 1 ends before its last pixel"},
        {"no data at all", {}, 1,
         "TruncatedFile: GIF image is not valid: the image data of frame 1 ends before its last pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile s = Screen(c.width, 1);
        GifFrame f;
        f.width = c.width, f.height = 1, f.rawData = true;
        f.data = dwtest::PackCodes(c.codes);
        s.frames = {f};
        // Loading is outside Failure: the structure of these files is sound, and bad codes must
        // show only when the frame is read.
        auto picture = Load(dwtest::WriteGif(s));
        std::string got;
        const std::string failure = Failure([&] { got = ShowFrame(*picture, 0); });
        EXPECT_EQ(failure == "no error" ? got : failure, c.expected);
    }
}

// A table filled by literals alone, then a code while it is full (no clear): the
// entry 4095 keeps its meaning. Then a clear at 12 bits and a literal at 3.
TEST(GifLzw, FullTableWithoutClear) {
    // The test builds its own code stream and keeps count of entries and width alongside, as the
    // decoder must. Literals alone are used so that each entry is just two pixels long and its
    // content is easy to tell.
    std::vector<LzwCode> codes{{4, 3}};
    std::string expected;
    int width = 3, next = 6;
    for (int i = 0; i <= 4090; ++i) {
        const int literal = (i * 7 + i / 5) % 4;
        codes.push_back({literal, width});
        expected += kGlobal[static_cast<std::size_t>(literal)];
        // The first literal after a clear makes no entry, hence i > 0. The third literal brings
        // next to 8, so the fourth is written with 4 bits. Past 12 bits the width stays as it is.
        if (i > 0 && ++next == 1 << width && width < 12) ++width;
    }
    // 6 + 4090 = 4096: the table is exactly full. Should the loop be changed, these two checks
    // tell that the rest of the test no longer stands on a full table.
    ASSERT_EQ(next, 4096);
    ASSERT_EQ(width, 12);
    // Entry 4095 is the last two literals.
    const std::string last = expected.substr(expected.size() - 2);
    // Repeated, since a decoder that went on making entries while the table is full could
    // overwrite 4095 after the first use and still get that one right.
    for (int repeat = 0; repeat < 3; ++repeat) {
        codes.push_back({4095, 12});
        expected += last;
    }
    codes.push_back({6, 12});  // the first entry made: the first two literals
    expected += expected.substr(0, 2);
    codes.push_back({4, 12});
    // 3 bits again at once: the clear takes the width back as well as the entries.
    codes.push_back({3, 3});
    expected += 'Y';
    codes.push_back({5, 3});

    // The row has to be exactly as long as the codes make it, here 4091 + 6 + 2 + 1 = 4100 pixels.
    // Pixels beyond the frame would be left out without a word.
    GifFile s = Screen(static_cast<int>(expected.size()), 1);
    GifFrame f;
    f.width = static_cast<int>(expected.size()), f.height = 1, f.rawData = true;
    f.data = dwtest::PackCodes(codes);
    s.frames = {f};
    auto picture = Load(dwtest::WriteGif(s));
    EXPECT_EQ(ShowFrame(*picture, 0), expected);
}

// The stored minimum code size: 1 to 11, codes of at most 12 bits. Size 1 is read as
// Pillow reads it: codes stay 2 bits wide (entries made past 4 cannot be named).
TEST(GifLzw, MinimumCodeSizes) {
    for (int size = 0; size <= 12; ++size) {
        SCOPED_TRACE("code size " + std::to_string(size));
        GifFile s = Screen(6, 1);
        GifFrame f = Frame(0, 0, 6, 1, "GRRGGR");
        f.rawData = true;
        // For 0 and 12 the data stays empty: those sizes must be refused at loading, before any
        // code counts.
        if (size >= 2 && size <= 11) f.data = dwtest::LzwEncode(f.indexes, size);
        // At size 1 the clear is 2 and the end 3, so the first entry made would be 4, which 2 bits
        // cannot hold. The six codes between them are plain pixels: 'G' is 1 and 'R' is 0.
        if (size == 1) f.data = dwtest::PackCodes({{2, 2}, {1, 2}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {0, 2}, {3, 2}});
        s.frames = {f};
        Bytes file = dwtest::WriteGif(s);
        // 13 bytes of header, 12 of colour table and 10 of image descriptor come before the code
        // size. The writer puts 2 there for four colours; the check makes sure that the byte
        // changed next is the right one.
        ASSERT_EQ(file[35], 2);
        file[35] = static_cast<std::uint8_t>(size);
        if (size >= 1 && size <= 11) {
            EXPECT_EQ(ShowFrame(*Load(file), 0), "GRRGGR");
        } else {
            EXPECT_EQ(Failure([&] { Load(file); }),
                      "InvalidPicture: GIF image is not valid: LZW code size of " + std::to_string(size) + " in frame 1");
        }
    }
}

// Above 8 bits a literal past 255 is past any colour table: opaque black, as indexes
// past the table are, or a bad code when all 256 entries are colours.
TEST(GifLzw, LiteralsPastAByte) {
    for (int codeSize : {9, 11}) {
        SCOPED_TRACE("code size " + std::to_string(codeSize));
        // At size 9 the clear is 512, the end 513 and the first entry 514, and codes are 10 bits
        // wide.
        const int clear = 1 << codeSize, width = codeSize + 1;
        GifFile s = Screen(4, 1);
        GifFrame f;
        f.width = 4, f.height = 1, f.rawData = true, f.codeSize = codeSize;
        // 1 is 'G' and 300 is past every table, so it shows as 'K'. Reading 300 makes the first
        // entry, clear + 2, from those two pixels, and that code then repeats them: GKGK.
        f.data = dwtest::PackCodes({{clear, width}, {1, width}, {300, width}, {clear + 2, width}, {clear + 1, width}});
        s.frames = {f};
        EXPECT_EQ(ShowFrame(*Load(dwtest::WriteGif(s)), 0), "GK" "GK");
        // With 256 real colours no index is left that could stand for opaque black, so the literal
        // 300 has nothing to be shown as.
        s.globalTable.assign(256, GifColour{0, 255, 0});
        auto full = Load(dwtest::WriteGif(s));
        EXPECT_EQ(Failure([&] { ReadFrame(*full, 0); }), "InvalidPicture: GIF image is not valid: bad LZW code in frame 1");
    }
}

// ---------------------------------------------------------------------------------
// Errors


// Screen 2 x 1, "RGBY" at 13, the frame's descriptor at 25, its code size at 35, its
// data from 36, the trailer last.
Bytes TwoPixels() {
    GifFile s = Screen(2, 1);
    s.frames = {Frame(0, 0, 2, 1, "RG")};
    return dwtest::WriteGif(s);
}

// Works on a copy, so one good file can serve many cases. The size given must not exceed the
// file's, or zeros would be added at the end.
Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Overwrites in place and leaves the length alone; the position and the new bytes must lie within
// the file.
Bytes Patch(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
}

// For changes that move later bytes, such as another block or table: the file is laid out afresh,
// where Cut and Patch only work on finished bytes.
Bytes GifWith(const std::function<void(GifFile&)>& change) {
    GifFile s = Screen(2, 1);
    s.frames = {Frame(0, 0, 2, 1, "RG")};
    change(s);
    return dwtest::WriteGif(s);
}

TEST(GifErrors, EveryMalformedStructureAtLoad) {
    const Bytes good = TwoPixels();
    // The cases below count from these two offsets, so a change in what the writer puts in front
    // is caught here and not as a row of puzzling failures.
    ASSERT_EQ(good[25], 0x2C);
    ASSERT_EQ(good[35], 2);
    const std::string ends = "TruncatedFile: GIF image is not valid: the file ends early ";
    const std::string invalid = "InvalidPicture: GIF image is not valid: ";
    // The second descriptor begins where the trailer of the good file was, at good.size() - 1.
    // Cutting five bytes further on ends the file in the middle of its ten.
    const Bytes twoFrames = GifWith([](GifFile& s) { s.frames.push_back(s.frames[0]); });
    // The local table follows the descriptor at 35 and takes 12 bytes, so a cut at 35 + 5 falls
    // inside it.
    const Bytes local = GifWith([](GifFile& s) { s.frames[0].localTable = Table(kLocal); });
    const struct {
        const char* name;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"another signature", Patch(good, 3, {'8', '8'}), invalid + "no GIF87a or GIF89a signature"},
        {"cut in the screen descriptor", Cut(good, 12), ends + "(in the screen descriptor)"},
        {"width of 0", Patch(good, 6, {0, 0}), invalid + "width of 0"},
        {"height of 0", Patch(good, 8, {0, 0}), invalid + "height of 0"},
        {"65535 x 65535", Patch(good, 6, {0xFF, 0xFF, 0xFF, 0xFF}),
         "UnsupportedPicture: Picture is too large: 65535 x 65535 pixels"},
        {"cut in the global table", Cut(good, 24), ends + "(in the global colour table)"},
        {"cut after the global table", Cut(good, 25), ends + "(before the trailer)"},
        {"no trailer", GifWith([](GifFile& s) { s.trailer = false; }), ends + "(before the trailer)"},
        {"an unknown block", GifWith([](GifFile& s) { s.beforeTrailer = {0x42}; }), invalid + "unknown block 0x42"},
        {"a stray zero", GifWith([](GifFile& s) { s.frames[0].before = {0x00}; }), invalid + "unknown block 0x00"},
        {"cut after an extension label", Cut(GifWith([](GifFile& s) { s.beforeTrailer = {0x21, 0xFF}; }), good.size() + 1),
         ends + "(in an extension)"},
        {"cut after an extension introducer", Cut(GifWith([](GifFile& s) { s.beforeTrailer = {0x21}; }), good.size()),
         ends + "(in an extension)"},
        {"cut in an extension's sub-blocks",
         GifWith([](GifFile& s) {
             // The sub-block claims five bytes and has two. The trailer is left off below so that
             // the file really ends there.
             s.beforeTrailer = {0x21, 0xFE, 5, 'a', 'b'};
             s.trailer = false;
         }),
         ends + "(in an extension)"},
        {"cut in a graphic control extension",
         GifWith([](GifFile& s) {
             // Four bytes are claimed and one is given, so the end falls inside the control's own
             // block.
             s.beforeTrailer = {0x21, 0xF9, 4, 0};
             s.trailer = false;
         }),
         ends + "(in an extension)"},
        {"a graphic control extension of 3 bytes",
         GifWith([](GifFile& s) { s.frames[0].before = dwtest::GifExtension(0xF9, {1, 0, 0}); }),
         invalid + "graphic control extension of 3 bytes"},
        {"a graphic control extension of 0 bytes",
         GifWith([](GifFile& s) { s.frames[0].before = dwtest::GifExtension(0xF9, {}); }),
         invalid + "graphic control extension of 0 bytes"},
        {"cut in the second image descriptor", Cut(twoFrames, good.size() - 1 + 5),
         ends + "(in the image descriptor of frame 2)"},
        {"cut in a local table", Cut(local, 35 + 5), ends + "(in the local colour table of frame 1)"},
        {"cut before the code size", Cut(good, 35), ends + "(in the image data of frame 1)"},
        {"code size of 12", Patch(good, 35, {12}), invalid + "LZW code size of 12 in frame 1"},
        {"cut in the image data", Cut(good, good.size() - 3), ends + "(in the image data of frame 1)"},
        {"cut before the data's terminator", Cut(good, good.size() - 2), ends + "(in the image data of frame 1)"},
        {"no image", GifWith([](GifFile& s) { s.frames.clear(); }), invalid + "no image"},
        {"a graphic control extension and no image",
         GifWith([](GifFile& s) {
             s.frames.clear();
             s.beforeTrailer = dwtest::GifControl(0, 1);
         }),
         invalid + "no image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool pastEnd = false;
        // LoadGif is called directly, for its own signature message and so that it can be given
        // the watched file.
        EXPECT_EQ(Failure([&] { LoadGif(std::make_unique<WatchedFile>(c.file, pastEnd)); }), c.expected);
        // A cut file must be refused without a read beyond its end, not merely end in the right
        // message.
        EXPECT_FALSE(pastEnd);
    }
}

// Pixel data is decoded by ReadFrame: its errors name the frame, and they stay for
// every frame drawn over it, while the frames before are still read.
TEST(GifErrors, BadPixelDataWhenTheFrameIsRead) {
    // In the bad stream the clear and one pixel leave 6 as the only entry that may come next, so 7
    // is refused. In the other, one of four pixels comes before the end code.
    const struct {
        const char* name;
        std::vector<LzwCode> codes;
        std::string expected;
    } cases[] = {
        {"a bad code", {{4, 3}, {0, 3}, {7, 3}}, "InvalidPicture: GIF image is not valid: bad LZW code in frame 2"},
        {"too few pixels", {{4, 3}, {0, 3}, {5, 3}},
         "TruncatedFile: GIF image is not valid: the image data of frame 2 ends before its last pixel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile s = Screen(2, 2);
        s.frames = {Frame(0, 0, 2, 2, "RG/BY"), Frame(0, 0, 2, 2, "GG/GG"), Frame(0, 0, 1, 1, "B")};
        s.frames[1].rawData = true;
        s.frames[1].data = dwtest::PackCodes(c.codes);
        auto picture = Load(dwtest::WriteGif(s));
        ASSERT_EQ(picture->FrameCount(), 3);
        // A second round, because a frame that failed halfway may have changed the canvas already.
        // Asking again must give the same error and not a half-drawn picture, and the first frame
        // must still be right.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(ShowFrame(*picture, 0), "RG/BY");
            EXPECT_EQ(Failure([&] { ReadFrame(*picture, 1); }), c.expected);
            // The third frame's own data is good. It needs the second under it, so the error names
            // the second.
            EXPECT_EQ(Failure([&] { ReadFrame(*picture, 2); }), c.expected);
        }
        // The same data in the first frame, which is not drawn on the canvas.
        s.frames[0] = s.frames[1];
        // The second frame still holds the same data, but reading the first must not decode it, so
        // only "frame 1" may be named.
        EXPECT_EQ(Failure([&] { ReadFrame(*Load(dwtest::WriteGif(s)), 0); }),
                  std::string(c.expected).replace(c.expected.find("frame 2"), 7, "frame 1"));
    }
}

TEST(GifErrors, AFileCutAfterLoading) {
    // Loading does not keep colour tables and pixel data: they are read from the file again when a
    // frame is asked for. The end of the file therefore has to be checked a second time there.
    GifFile s = Screen(2, 1);
    s.frames = {Frame(0, 0, 2, 1, "KW", kLocal), Frame(0, 0, 2, 1, "GB")};
    s.frames[0].localTable = Table(kLocal);
    const Bytes file = dwtest::WriteGif(s);
    // The first frame's table lies from 35 to 46. A size of 30 ends before it; 50 keeps it whole
    // and ends within the image data.
    const struct {
        std::size_t size;
        int frame;
        std::string expected;
    } cases[] = {
        {30, 0, "TruncatedFile: GIF image is not valid: the file ends early (in the local colour table of frame 1)"},
        {50, 0, "TruncatedFile: GIF image is not valid: the file ends early (in the image data of frame 1)"},
        {file.size() - 4, 1, "TruncatedFile: GIF image is not valid: the file ends early (in the image data of frame 2)"},
    };
    for (const auto& c : cases) {
        bool pastEnd = false;
        auto input = std::make_unique<WatchedFile>(file, pastEnd);
        // The picture takes over the file below, so this plain pointer is kept to shorten the file
        // later. It may be used only while the picture lives.
        WatchedFile* cut = input.get();
        auto picture = LoadGif(std::move(input));
        cut->Truncate(c.size);
        EXPECT_EQ(Failure([&] { ReadFrame(*picture, c.frame); }), c.expected);
    }
}

// ---------------------------------------------------------------------------------
// Hostile files

// Counts what it is given and keeps nothing.
class CountingSink : public RowSink {
public:
    // The colours are copied for PutRun, which looks its index up here. A run that came before any
    // palette would have nothing to look in.
    void SetPalette(const Rgba* colours) override { palette.assign(colours, colours + kPaletteSize); }
    void PutPixels(std::int32_t, std::int32_t, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
        pixels += static_cast<std::uint64_t>(count);
        // The first pixel is taken for the whole span, so the count is right only if blank canvas
        // and drawn pixels do not come in one span. Spans of palette indexes count as not
        // transparent.
        if (format == PixelFormat::Rgba8 && std::memcmp(data, &kGifTransparent, 4) == 0) transparent += static_cast<std::uint64_t>(count);
    }
    void PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t index) override {
        pixels += static_cast<std::uint64_t>(count);
        // A run is one index throughout, so one look-up settles all its pixels.
        if (palette[index] == kGifTransparent) transparent += static_cast<std::uint64_t>(count);
    }
    std::vector<Rgba> palette;
    std::uint64_t pixels = 0, transparent = 0;
};

// A claim of 40000 x 40000 in a file of a few dozen bytes: loading needs no more than
// the picture's own small record, and the first frame streams without a canvas.
TEST(GifHostile, AHugeScreenInATinyFile) {
    const struct {
        const char* name;
        std::string global;
        int transparent;
        int codeSize;
    } cases[] = {
        {"with a transparent index", kGlobal, 1, 0},
        {"with an index no pixel uses", kGlobal, -1, 0},
        {"with every index in use", kGlobal, -1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile s = Screen(40000, 40000, c.global);
        // The two pixels end exactly at the right edge, 39998 + 2 = 40000. Everything else on the
        // screen is blank and has to be made up by the reader.
        GifFrame f = Frame(39998, 100, 2, 1, "RB");
        f.transparent = c.transparent;
        // Codes of 8 bits can name all 256 indexes, so none is free to stand for the blank canvas
        // and it has to be delivered some other way.
        f.codeSize = c.codeSize;
        if (c.codeSize != 0) f.indexes = {0, 2};
        // The second frame makes this an animation: even so, reading the first must not allocate a
        // canvas.
        s.frames = {f, Frame(0, 0, 1, 1, "G")};
        const Bytes file = dwtest::WriteGif(s);
        ASSERT_LT(file.size(), 100u);
        bool pastEnd = false;
        std::unique_ptr<Picture> picture;
        {
            dwtest::AllocationWatch watch;
            picture = LoadGif(std::make_unique<WatchedFile>(file, pastEnd));
            // The bound holds for the largest single allocation. The inner block ends this watch
            // before the one for reading begins.
            EXPECT_LE(watch.Largest(), 2048u);
        }
        EXPECT_EQ(picture->FrameCount(), 2);
        CountingSink sink;
        dwtest::AllocationWatch watch;
        picture->ReadFrame(0, sink);
        // Less than one row of the screen, even at a byte a pixel: 32768 against 40000. Blank rows
        // must come in pieces or as runs.
        EXPECT_LE(watch.Largest(), 32u * 1024);
        EXPECT_EQ(sink.pixels, std::uint64_t{40000} * 40000);
        // Neither drawn pixel uses the transparent index, so in all three cases exactly two pixels
        // are not blank.
        EXPECT_EQ(sink.transparent, std::uint64_t{40000} * 40000 - 2);
        EXPECT_FALSE(pastEnd);
    }
    // Beyond 2^31 - 1 pixels: refused before anything is allocated.
    GifFile s = Screen(65535, 65535);
    s.frames = {Frame(0, 0, 1, 1, "R")};
    dwtest::AllocationWatch watch;
    EXPECT_EQ(Failure([&] { Load(dwtest::WriteGif(s)); }), "UnsupportedPicture: Picture is too large: 65535 x 65535 pixels");
    EXPECT_LE(watch.Largest(), 1024u);
}

// A frame that claims 65535 x 65535 pixels from a few bytes of data fails as soon as
// they run out, with no more than a row of memory.
TEST(GifHostile, AHugeFrameWithLittleData) {
    GifFile s = Screen(100, 100);
    GifFrame f;
    f.width = 65535, f.height = 65535, f.rawData = true;
    // The codes give 1 + 2 + 3 = 6 pixels, far short of even the first row.
    f.data = dwtest::PackCodes({{4, 3}, {0, 3}, {6, 3}, {7, 3}});
    s.frames = {Frame(0, 0, 1, 1, "R"), f};
    // The order matters, as the list of frames is changed on the way: first the huge frame is read
    // as the second, then the small one is removed and the huge frame is read as the first.
    for (int frame : {1, 0}) {
        if (frame == 0) s.frames.erase(s.frames.begin());
        auto picture = Load(dwtest::WriteGif(s));
        // Started after loading, so only what reading the frame allocates is measured.
        dwtest::AllocationWatch watch;
        EXPECT_EQ(Failure([&] { ReadFrame(*picture, frame); }),
                  "TruncatedFile: GIF image is not valid: the image data of frame " + std::to_string(frame + 1) +
                      " ends before its last pixel");
        EXPECT_LE(watch.Largest(), 65535u);  // a row of the frame; the canvas is 40000 bytes
    }
}

// Later frames need the canvas, and a disposal 3 frame a copy of its own rectangle:
// the canvas is the largest thing allocated, and only once a later frame is read. It
// holds a byte a pixel while the frames' colours fit one palette, four when they do not.
TEST(GifHostile, TheCanvasIsAllocatedForLaterFramesOnly) {
    const struct {
        const char* name;
        bool ownTables;  // two tables of 256 colours each, none shared
        std::size_t canvas;
    } cases[] = {
        {"colours of one palette", false, 256u * 200},
        {"colours past one palette", true, 256u * 200 * 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GifFile s = Screen(256, 200);
        GifFrame first;
        first.width = 256, first.height = 200;
        // Index 2 is blue in the global table and in the tables made below, so the picture is the
        // same in both cases.
        first.indexes.assign(256 * 200, 2);
        s.frames = {first, Frame(10, 10, 2, 1, "RG"), Frame(0, 0, 1, 1, "Y")};
        s.frames[1].disposal = 3;
        if (c.ownTables) {
            for (int k = 0; k < 2; ++k) {
                GifFrame& f = s.frames[static_cast<std::size_t>(k)];
                // The green is the table's number, which keeps the two tables apart. After the
                // five entries below are replaced, 2 x 251 different colours remain, far beyond
                // one palette.
                for (int i = 0; i < 256; ++i) f.localTable.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(k), 7});
                f.localTable[0] = {0, 0, 255};
                f.localTable[1] = {255, 0, 0};
                f.localTable[2] = {0, 0, 255};
                f.localTable[3] = {0, 255, 0};
                f.localTable[4] = {255, 255, 0};
            }
            // "RG" as indexes of the frame's own table.
            s.frames[1].indexes = {1, 3};
        }
        auto picture = Load(dwtest::WriteGif(s));
        // The argument is a number of frames and not a frame: reading only the first takes no
        // canvas.
        EXPECT_EQ(picture->ReadingMemory(1), 0u);
        // The canvas and the copy of the two pixels that disposal 3 puts back, each at one or four
        // bytes: 51202 or 204808.
        EXPECT_EQ(picture->ReadingMemory(3), c.canvas + 2 * (c.canvas / (256 * 200)));
        std::size_t firstFrame = 0, later = 0;
        {
            dwtest::AllocationWatch watch;
            // A sink that keeps no pixels, so the watch sees the reader's memory and not that of a
            // collected picture.
            CountingSink sink;
            picture->ReadFrame(0, sink);
            firstFrame = watch.Largest();
        }
        {
            dwtest::AllocationWatch watch;
            CountingSink sink;
            picture->ReadFrame(2, sink);
            later = watch.Largest();
        }
        EXPECT_LE(firstFrame, 32u * 1024);
        // Exactly the canvas: anything larger would mean a second buffer, anything smaller a
        // canvas of another form than the one counted above.
        EXPECT_EQ(later, c.canvas);
        EXPECT_EQ(Show(ReadFrame(*picture, 2), 256).substr(0, 3), "YBB");
        // Each row of the text takes 257 characters with its slash, so this is row 10 from column
        // 9: the two pixels with a blue one on either side. Reading it after the third frame also
        // checks the way back.
        EXPECT_EQ(Show(ReadFrame(*picture, 1), 256).substr(257 * 10 + 9, 4), "BRGB");
    }
}

}  // namespace
}  // namespace dotwright::picture
