// The bitmap reader: every header, depth, compression and orientation, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classic/load_picture.hpp"
#include "ink/ink.hpp"
#include "picture/bitmap.hpp"
#include "platform/cores.hpp"
#include "errors.hpp"
#include "support/bmp_writer.hpp"
#include "support/ink_grid.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

using platform::MemoryInputFile;

using dwtest::BmpOptions;
using dwtest::Compression;
using dwtest::Grid;
using dwtest::Header;
using dwtest::RawBmp;
using Bytes = std::vector<std::uint8_t>;


// Builds bitmap files in memory, from a known grid of ink or from raw header fields, and checks
// what the reader makes of them. Most tests go through Decode, which loads the file and inks it
// with the exact-black rule, so that a pixel is set just when its colour is pure black. Others
// hand the reader a row sink of their own, to see the order of the rows, whether they come in
// bands, and which rows arrive before an error. The large files are read once on one thread and
// once with concurrent reads allowed, and both must give the same rows and message.
Grid Decode(const Bytes& file) {
    auto picture = LoadBitmap(MemoryInputFile(file));
    ink::InkOptions exactBlack;
    exactBlack.rule = ink::Rule::ExactBlack;
    return dwtest::InkOf(*picture, exactBlack);
}

// The sizes are asserted first, so that the loop stays inside both grids. An ASSERT leaves this
// helper and not its caller: a test goes on to its next case after the first wrong pixel.
void ExpectGrid(const Grid& got, const Grid& want) {
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << "pixel " << x << "," << y;
}

struct Variant {
    Header header;
    int bpp;
    Compression compression;
    bool topDown;
};

// A header gives 14 uncompressed variants, 2 run-length ones and 6 with masks, so 22, and the
// eight headers 176. Pairs that a header cannot hold are listed too; the writer refuses them
// later.
std::vector<Variant> AllVariants() {
    std::vector<Variant> v;
    for (Header h : {Header::Core12, Header::Os2v2_16, Header::Os2v2_64, Header::Info40, Header::V2_52, Header::V3_56,
                     Header::V4_108, Header::V5_124}) {
        for (int bpp : {1, 2, 4, 8, 16, 24, 32}) {
            for (bool top : {false, true}) v.push_back({h, bpp, Compression::None, top});
            // Bottom-up alone, since a run-length picture with a negative height is invalid, as
            // MalformedAndUnsupportedFiles checks.
            if (bpp == 4 || bpp == 8) v.push_back({h, bpp, Compression::Rle, false});
            if (bpp == 16 || bpp == 32) {
                v.push_back({h, bpp, Compression::BitFields, false});
                v.push_back({h, bpp, Compression::BitFields, true});
                v.push_back({h, bpp, Compression::AlphaBitFields, false});
            }
        }
    }
    return v;
}

TEST(BitmapReader, EveryVariantDecodesToItsPicture) {
    int decoded = 0;
    for (const Variant& v : AllVariants()) {
        // The widths sit around the edges of bytes and of four-byte rows: at one bit, 8 pixels
        // fill a byte and 9 spill over, 31 fit in four bytes and 33 need eight.
        for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {8, 8}, {9, 2}, {31, 5}, {33, 9}}) {
            for (std::uint32_t seed : {1u, 2u, 3u}) {
                BmpOptions s;
                s.header = v.header;
                s.bpp = v.bpp;
                s.compression = v.compression;
                s.topDown = v.topDown;
                s.seed = seed;
                // Seed 1 writes a plain file, seed 2 turns on the writer's junk, and seed 3 its
                // out-of-range indexes, which make sense only with a palette, so up to 8 bits.
                s.junk = seed == 2;
                s.outOfRangeIndexes = seed == 3 && v.bpp <= 8;
                // The width goes into the seed, so that sizes do not share one stream of pixels:
                // seed 2 at width 7 gives 15845.
                const Grid g = dwtest::RandomGrid(w, h, seed * 7919u + static_cast<std::uint32_t>(w));
                Bytes file;
                try {
                    file = dwtest::WriteBmp(g, s);
                } catch (const std::invalid_argument&) {
                    continue;  // the header cannot express this combination
                }
                SCOPED_TRACE(testing::Message() << "header " << static_cast<int>(v.header) << " bpp " << v.bpp
                                                << " compression " << static_cast<int>(v.compression) << " top-down "
                                                << v.topDown << " " << w << "x" << h << " seed " << seed);
                ExpectGrid(Decode(file), g);
                ++decoded;
            }
        }
    }
    // Refused combinations are skipped silently, so this catches a writer that refuses too much.
    // The most possible is 176 variants x 6 sizes x 3 seeds = 3168.
    EXPECT_GT(decoded, 1000);
}

TEST(BitmapReader, BitFieldMasks) {
    // The masks run from one bit (0x0800) to eighteen (0x01FFFF80), out of the usual channel
    // order, with a blue channel that is missing and an alpha lying between the colours (0xFF0000
    // in the last case). A reader that assumes 5, 6 or 8 bits, or a fixed order, fails on some of
    // them.
    const struct {
        std::uint32_t r, g, b, a;
        int bpp;
    } cases[] = {
        {0xF800, 0x07E0, 0x001F, 0, 16}, {0x0F00, 0x00F0, 0x000F, 0xF000, 16}, {0x0038, 0xFFC0, 0x0007, 0, 16},
        {0x0800, 0x01FF, 0x0600, 0, 16}, {0xFF00, 0x00FF, 0, 0, 16},           {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000, 32},
        {0xFFE00000, 0x001FFC00, 0x3FF, 0, 32}, {0xFE000000, 0x01FFFF80, 0x7F, 0, 32}, {0xFF000000, 0xFF00, 0xFF, 0xFF0000, 32},
    };
    for (const auto& c : cases) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            BmpOptions s;
            s.header = Header::V5_124;
            s.bpp = c.bpp;
            s.compression = Compression::BitFields;
            s.masks[0] = c.r, s.masks[1] = c.g, s.masks[2] = c.b, s.masks[3] = c.a;
            s.seed = seed;
            const Grid g = dwtest::RandomGrid(23, 7, seed);
            SCOPED_TRACE(testing::Message() << std::hex << c.r << " " << c.g << " " << c.b << " seed " << seed);
            ExpectGrid(Decode(dwtest::WriteBmp(g, s)), g);
        }
    }
}

// One 32-bit pixel through a given set of masks.
bool BlackPixel32(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t value) {
    RawBmp raw;
    // Compression 3 is the bit-field kind, which makes the reader take the masks from the file
    // instead of its default layout.
    raw.width = 1, raw.height = 1, raw.bpp = 32, raw.compression = 3;
    raw.masks[0] = r, raw.masks[1] = g, raw.masks[2] = b;
    // The value is stored low byte first, as bitmaps are: 0x00010000 becomes 00 00 01 00.
    raw.pixels = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // True just when red, green and blue all come out as 0, so one pixel shows whether a small
    // channel value was rounded down to 0 or up to 1.
    return Decode(raw.Bytes()).at(0, 0);
}

TEST(BitmapReader, ChannelsAreScaledToEightBitsWithRounding) {
    // A 10-bit channel: 2 * 255 / 1023 rounds to 0, 3 * 255 / 1023 to 1.
    EXPECT_TRUE(BlackPixel32(0x3FF, 0xFFC00, 0x3FF00000, 0x000));
    EXPECT_TRUE(BlackPixel32(0x3FF, 0xFFC00, 0x3FF00000, 0x002));
    // Together with the line above this pins rounding to the nearest: cutting off the fraction
    // would turn 3 into 0 and fail here, rounding up would turn 2 into 1 and fail there.
    EXPECT_FALSE(BlackPixel32(0x3FF, 0xFFC00, 0x3FF00000, 0x003));
    // The value 2 in all three channels at once; each must round to 0 for the pixel to stay black.
    EXPECT_TRUE(BlackPixel32(0x3FF, 0xFFC00, 0x3FF00000, 0x002 << 20 | 0x002 << 10 | 0x002));
    // A one-bit channel at 1 is full intensity; a zero mask is a channel that is always 0.
    EXPECT_FALSE(BlackPixel32(0x1, 0x2, 0x4, 0x1));
    EXPECT_TRUE(BlackPixel32(0xFF0000, 0, 0, 0x0000FFFF));
    // Bits outside the masks, alpha among them, do not count.
    EXPECT_TRUE(BlackPixel32(0xFF0000, 0xFF00, 0xFF, 0xFF000000));
    // Red is 1 of 255, the smallest step away from black.
    EXPECT_FALSE(BlackPixel32(0xFF0000, 0xFF00, 0xFF, 0x00010000));
}

TEST(BitmapReader, EmptyPictures) {
    auto sized = [](std::int32_t w, std::int32_t h) {
        RawBmp r;
        r.width = w, r.height = h, r.bpp = 24;
        return r.Bytes();
    };
    // One side of 0 makes both sides 0, so 0 x 5 loads as 0 x 0. A file without a byte counts as
    // an empty picture too, while a single byte is a truncated one (see
    // MalformedAndUnsupportedFiles).
    for (const Bytes& file : {Bytes{}, sized(0, 5), sized(5, 0), sized(0, -5)}) {
        auto picture = LoadBitmap(MemoryInputFile(file));
        EXPECT_EQ(picture->Width(), 0);
        EXPECT_EQ(picture->Height(), 0);
    }
}

// The handler for E has to stand first, as handlers are tried in order. It also takes classes
// derived from E: a MemoryLimitExceeded would pass as an UnsupportedPicture if its message
// matched.
template <class E>
void ExpectFailure(const Bytes& file, const std::string& message) {
    try {
        Decode(file);
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong exception: " << e.what();
    }
}

// A valid one-bit picture to start from: index 0 is black, 1 is white, and its pixels are all 0,
// so black.
RawBmp Palette1(int w, int h) {
    RawBmp r;
    r.width = w, r.height = h, r.bpp = 1;
    r.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Rows are filled up to four bytes: width 8 gives (8 + 31) / 32 * 4 = 4, so 8 bytes for two
    // rows.
    r.pixels.assign(static_cast<std::size_t>((w + 31) / 32 * 4 * h), 0);
    return r;
}

// Which failure a file must raise.
enum class Kind { Truncated, Invalid, Unsupported };

TEST(BitmapReader, MalformedAndUnsupportedFiles) {
    const std::string invalid = "Bitmap image is not valid";
    const std::string readError = "Stream read error";
    // Starts from a valid 8 x 2 picture and applies the change to it, so that the failure can be
    // put down to that change.
    auto with = [](auto change) {
        RawBmp r = Palette1(8, 2);
        change(r);
        return r.Bytes();
    };
    // Some sizes sit on an edge. Cutting 5 of the 8 pixel bytes leaves 3 and loses the second
    // row's own byte, not just its padding. 65536 x 32768 is 2147483648 pixels, one more than a
    // signed 32-bit number holds, and a negative height is reported without its sign. A table of 1
    // << 24 entries claims far more bytes than the file has.
    const struct {
        Bytes file;
        Kind kind;
        std::string message;
    } cases[] = {
        {Bytes{'B'}, Kind::Truncated, readError},
        {Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Kind::Truncated, readError},
        {Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0}, Kind::Truncated, readError},
        {with([](RawBmp& r) { r.magic = "BA"; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.headerSize = 66; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.headerSize = 20; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.planes = 2; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.planes = 0; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.bpp = 3; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.bpp = 0; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.width = -8; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.compression = 1; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.compression = 2; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.compression = 3; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.compression = 7; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.bpp = 8, r.compression = 1, r.height = -2; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.bpp = 32, r.compression = 3, r.masks[0] = 0xFF00FF; }), Kind::Invalid, invalid},
        {with([](RawBmp& r) { r.bpp = 64; }), Kind::Unsupported, "Unsupported bitmap format: 64 bits per pixel"},
        {with([](RawBmp& r) { r.bpp = 0, r.compression = 4; }), Kind::Unsupported, "Unsupported bitmap format: JPEG compression"},
        {with([](RawBmp& r) { r.bpp = 0, r.compression = 5; }), Kind::Unsupported, "Unsupported bitmap format: PNG compression"},
        {with([](RawBmp& r) { r.headerSize = 64, r.compression = 3; }), Kind::Unsupported,
         "Unsupported bitmap format: OS/2 Huffman compression"},
        {with([](RawBmp& r) { r.headerSize = 64, r.bpp = 24, r.compression = 4; }), Kind::Unsupported,
         "Unsupported bitmap format: OS/2 RLE24 compression"},
        {with([](RawBmp& r) { r.clrUsed = 0x12345678; }), Kind::Truncated, readError},
        // A colour table that 24- and 32-bit pictures skip must still be in the file.
        {with([](RawBmp& r) { r.bpp = 24, r.palette.clear(), r.pixels.assign(48, 0), r.clrUsed = 1u << 24; }), Kind::Truncated,
         readError},
        {with([](RawBmp& r) { r.bpp = 32, r.palette.clear(), r.pixels.assign(64, 0), r.clrUsed = 300; }), Kind::Truncated, readError},
        {with([](RawBmp& r) { r.bpp = 16, r.palette.assign(8, {}), r.pixels.assign(32, 0), r.clrUsed = 100; }), Kind::Truncated,
         readError},
        {with([](RawBmp& r) { r.pixels.resize(r.pixels.size() - 5); }), Kind::Truncated, readError},
        {with([](RawBmp& r) { r.dataOffset = 100000; }), Kind::Truncated, readError},
        {with([](RawBmp& r) { r.width = 3000000, r.height = 2000000, r.bpp = 24, r.palette.clear(); }), Kind::Unsupported,
         "Picture is too large: 3000000 x 2000000 pixels"},
        {with([](RawBmp& r) { r.width = 65536, r.height = 32768; }), Kind::Unsupported, "Picture is too large: 65536 x 32768 pixels"},
        {with([](RawBmp& r) { r.width = 65536, r.height = -32768; }), Kind::Unsupported, "Picture is too large: 65536 x 32768 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The exception type is a template argument, fixed at compile time, so the kind has to be
        // turned into a type by cases.
        switch (c.kind) {
            case Kind::Truncated: ExpectFailure<TruncatedFile>(c.file, c.message); break;
            case Kind::Invalid: ExpectFailure<InvalidPicture>(c.file, c.message); break;
            case Kind::Unsupported: ExpectFailure<UnsupportedPicture>(c.file, c.message); break;
        }
    }
}

TEST(BitmapReader, ColourTableOfADeepPictureIsSkipped) {
    // Nine entries declared and present before the pixels, which start at the file
    // header's offset all the same.
    RawBmp r;
    // The nine entries put 36 bytes between header and pixels. They are all zero, so a reader that
    // took them for pixels would make the second one black, and the white pixel would not be
    // found.
    r.width = 2, r.height = 1, r.bpp = 24, r.clrUsed = 9;
    r.palette.assign(9, {0, 0, 0, 0});
    r.pixels = {0, 0, 0, 255, 255, 255, 0, 0};
    const Grid g = Decode(r.Bytes());
    EXPECT_TRUE(g.at(0, 0));
    EXPECT_FALSE(g.at(1, 0));
}

TEST(BitmapReader, ToleratesWhatEncodersGetWrong) {
    // Wrong file size, image size and a missing last-row padding still load.
    RawBmp r = Palette1(8, 2);
    // Two rows of one byte each, the second without its three bytes of padding. The bottom row
    // comes first: 0x0F has index 0, black, in its left four pixels, and 0xF0 makes the right four
    // of the top row black.
    r.pixels = {0x0F, 0, 0, 0, 0xF0};
    r.fileSize = 7;
    r.sizeImage = 0x7FFFFFFF;
    const Grid g = Decode(r.Bytes());
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(g.at(x, 0), x >= 4) << x;
        EXPECT_EQ(g.at(x, 1), x < 4) << x;
    }
}

TEST(BitmapReader, PaletteIndexesBeyondThePaletteAreNotBlack) {
    RawBmp r;
    r.width = 3, r.height = 1, r.bpp = 8, r.clrUsed = 2;
    // Both entries are black, so an index that was clamped or wrapped into the palette would show
    // as black. The fourth pixel byte is only padding.
    r.palette = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    r.pixels = {1, 2, 255, 0};
    const Grid g = Decode(r.Bytes());
    EXPECT_TRUE(g.at(0, 0));
    EXPECT_FALSE(g.at(1, 0));
    EXPECT_FALSE(g.at(2, 0));
}

TEST(BitmapReader, CorePaletteShortenedByThePixelOffset) {
    // 252 three-byte entries before the pixels, not 256; entry 251 is black.
    RawBmp r;
    // The 12-byte header has no field for the number of colours, so the room before the pixels
    // decides it: 252 x 3 = 756 bytes. Reading 256 entries would take 12 bytes more and run
    // through the pixel row. Entry 251 is the last real one.
    r.headerSize = 12;
    r.width = 2, r.height = 1, r.bpp = 8;
    r.palette.assign(252, {255, 255, 255, 0});
    r.palette[251] = {0, 0, 0, 0};
    r.pixels = {251, 0, 0, 0};
    const Grid g = Decode(r.Bytes());
    EXPECT_TRUE(g.at(0, 0));
    EXPECT_FALSE(g.at(1, 0));
}

// Run-length data for an 8 x 2 picture whose palette entry 0 is `zeroBlack`.
Bytes Rle8(const Bytes& codes, bool zeroBlack, int w = 8, int h = 2) {
    RawBmp r;
    r.width = w, r.height = h, r.bpp = 8, r.compression = 1;
    // Index 0 is the background, 1 black, 2 white.
    const std::uint8_t zero = zeroBlack ? 0 : 255;
    // With zeroBlack the background differs from white and without it from black, so each case can
    // choose the colour against which skipped pixels show.
    r.palette = {{zero, zero, zero, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
    r.clrUsed = 3;
    r.pixels = codes;
    return r.Bytes();
}

// One string for the whole picture, the top row first and a slash after each row, so that a failed
// comparison prints both pictures.
std::string Rows(const Grid& g) {
    std::string s;
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) s += g.at(x, y) ? '#' : '.';
        s += '/';
    }
    return s;
}

TEST(BitmapReader, RunLengthCodes) {
    // The codes fill rows from the bottom. In the delta case, 3,2 puts three white pixels at x 0
    // to 2, 0,2,2,1 moves two right and one up to x = 5, 1,2 puts one white pixel there and 0,1
    // ends; what was passed over keeps index 0. A literal of three indexes is followed by a filler
    // byte, to make its length even.
    const struct {
        Bytes codes;
        bool zeroBlack;
        const char* rows;  // top row first
    } cases[] = {
        {{8, 1, 0, 0, 8, 0, 0, 1}, false, "......../########/"},
        {{3, 1, 0, 0, 0, 1}, false, "......../###...../"},
        {{3, 2, 0, 0, 0, 1}, true, "########/...#####/"},
        {{3, 2, 0, 2, 2, 1, 1, 2, 0, 1}, true, "#####.##/...#####/"},   // delta keeps palette 0's colour
        {{12, 1, 0, 0, 2, 1, 0, 1}, false, "##....../########/"},     // the run is cut at the row's end
        {{0, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}, false, "......../########/"},  // a literal too
        {{0, 3, 1, 0, 1, 0, 0, 0, 0, 3, 1, 1, 1, 0, 0, 1}, false, "###...../#.#...../"},
        {{8, 1, 0, 0, 8, 1}, false, "########/########/"},   // ends after the last row without end of bitmap
        {{8, 1, 0, 0, 8, 1, 0, 0, 0, 1}, false, "########/########/"},
        {{0, 2, 8, 1, 0, 1}, false, "......../......../"},  // delta to the end of the picture
        {{0, 2, 1, 2, 0, 1}, true, "########/########/"},   // delta onto the row past the last, then right
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(Rows(Decode(Rle8(c.codes, c.zeroBlack))), c.rows);
        // The finished ink does not tell how the rows were delivered, so the same codes are read
        // again straight into a sink that notes a breach of the row contract.
        auto picture = LoadBitmap(MemoryInputFile(Rle8(c.codes, c.zeroBlack)));
        dwtest::RowContract contract(8, 2);
        picture->ReadFrame(0, contract);
        contract.Finish();
        EXPECT_EQ(contract.violation, "");
    }
}

TEST(BitmapReader, Rle4Nibbles) {
    RawBmp r;
    r.width = 6, r.height = 1, r.bpp = 4, r.compression = 2, r.clrUsed = 2;
    r.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    // A run of 3 takes the high and low halves of its byte in turn. The literal's three indexes
    // fill two bytes with half a byte spare; two is even, so no filler byte follows.
    r.pixels = {3, 0x10, 0, 3, 0x01, 0x10, 0, 1};  // run 1,0,1 then literal 0,1,1
    EXPECT_EQ(Rows(Decode(r.Bytes())), "#.#.##/");
}

// A bitmap in memory, read by one thread or by several at once; it notes whether a
// read came from another thread than its maker's.
class SharedFile : public platform::InputFile {
public:
    // The thread that makes the object counts as the reading one; a ReadAt from another sets
    // `elsewhere`.
    SharedFile(Bytes bytes, bool concurrent)
        : bytes_(std::move(bytes)), concurrent_(concurrent), maker_(std::this_thread::get_id()) {}
    // From now on the file is `size` bytes long and reads that start below `failBelow`
    // fail, as when another program cuts it or the disk fails after it was opened.
    void Spoil(std::size_t size, std::uint64_t failBelow) {
        // ReadAt looks at the bytes without a lock, so this must not run while a read is going on.
        // DecodeSpoiled calls it between the headers and the pixels.
        bytes_.resize(size);
        failBelow_ = failBelow;
    }
    // Reads the headers whole, spoils the file as Spoil does and decodes its pixels into
    // `sink`: the message it ends with, empty when it reads.
    std::string DecodeSpoiled(std::size_t size, std::uint64_t failBelow, RowSink& sink) {
        try {
            // The format is read from the whole file, so the damage is met while the pixels are
            // read and not as a bad header. Rows delivered before the failure stay in the sink for
            // the caller to check.
            const BitmapFormat format = ReadBitmapFormat(*this);
            Spoil(size, failBelow);
            DecodeBitmapPixels(*this, format, &sink);
        } catch (const Failure& e) {
            return e.what();
        }
        return "";
    }
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadsConcurrently() const override { return concurrent_; }
    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        if (std::this_thread::get_id() != maker_) {
            {
                // Several threads may set the flag at once, hence the lock. It is released before
                // the sleep, so that the delayed reads still overlap.
                std::lock_guard lock(mutex_);
                elsewhere = true;
            }
            // Slow, so that the reading waits for blocks as well as blocks for the reading.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // Where the read starts decides: one that starts at the limit or above succeeds.
        if (offset < failBelow_) throw FileError("Cannot read file \"pic.bmp\". Input/output error");
        // Nothing is read at or past the end. This also keeps the subtraction below from wrapping
        // round; a read across the end returns the shorter count.
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(dst, bytes_.data() + offset, count);
        return count;
    }
    bool elsewhere = false;

private:
    Bytes bytes_;
    bool concurrent_;
    std::uint64_t failBelow_ = 0;
    std::thread::id maker_;
    std::mutex mutex_;
};

// The rows in the order given, each as a hash of its colours.
class RowHashes : public RowSink {
public:
    void SetPalette(const Rgba*) override {}
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        ASSERT_EQ(format, PixelFormat::Bgr8);
        // A piece at x 0 opens a new row and later pieces carry its hash on, so a row gives the
        // same hash whole or in pieces, as long as they come from left to right.
        if (x0 == 0) rows.push_back({y, 14695981039346656037ull});
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(count); ++i)
            rows.back().second = (rows.back().second ^ data[i]) * 1099511628211ull;
    }
    void PutRun(std::int32_t, std::int32_t, std::int32_t, std::uint8_t) override { FAIL() << "a run in a 24-bit picture"; }
    std::vector<std::pair<std::int32_t, std::uint64_t>> rows;
};

TEST(BitmapReader, LargePicturesReadAheadGiveTheRowsAndErrorsOfReadingInTurn) {
    // 2731 x 2100 pixels of 24 bits, rows from the bottom: 17.2 MB of rows, 8196 bytes
    // each with three of padding, which is read ahead by other threads. A file cut
    // short after its headers were read loses its top rows, which come first.
    constexpr std::int32_t w = 2731, h = 2100;
    // 2731 x 3 = 8193 bytes of pixels, filled up to the next multiple of four.
    constexpr std::size_t stride = 8196;
    // Each value depends on both x and y, so that swapped rows or shifted pixels change the
    // hashes.
    auto colour = [](std::int32_t x, std::int32_t y, int c) {
        return static_cast<std::uint8_t>(c == 0 ? x * 7 + y * 3 : c == 1 ? (x ^ y) : (x + 5 * y) % 251);
    };
    RawBmp raw;
    raw.width = w, raw.height = h, raw.bpp = 24;
    raw.pixels.assign(stride * h, 0xEE);
    Bytes file = raw.Bytes();
    // 54 is the file header's 14 bytes and the picture header's 40. The loop below writes the
    // pixels by this offset, hence the assertion before it.
    ASSERT_EQ(file.size(), 54 + stride * h);
    std::vector<std::uint64_t> want(h);
    for (std::int32_t y = 0; y < h; ++y) {
        // Row 0 is the top one and lies last in the file, at 54 + 2099 x 8196. The padding keeps
        // its 0xEE and stays out of the hash, so padding delivered as pixels would show.
        std::uint8_t* row = file.data() + 54 + static_cast<std::size_t>(h - 1 - y) * stride;
        std::uint64_t hash = 14695981039346656037ull;
        for (std::int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) hash = (hash ^ (row[3 * x + c] = colour(x, y, c))) * 1099511628211ull;
        want[static_cast<std::size_t>(y)] = hash;
    }
    // No offset is below 0, so no read fails.
    const std::uint64_t never = 0;
    // Losing 3 bytes costs only padding; the fourth is a pixel byte of the top row, the first to
    // be delivered, so no row arrives. In the last case the lowest 700 rows cannot be read, which
    // leaves 2100 - 700 = 1400. The bounds allow 100 either way, since reads need not start at a
    // row's edge.
    const struct {
        const char* what;
        std::size_t size;
        std::uint64_t failBelow;
        std::int32_t rowsAtLeast, rowsAtMost;
        std::string message;
    } cases[] = {
        {"whole", file.size(), never, h, h, ""},
        {"the last row's padding missing", file.size() - 3, never, h, h, ""},
        {"the top row cut", file.size() - 4, never, 0, 0, "Stream read error"},
        {"cut in the middle", 54 + stride * 1000 + 17, never, 0, 0, "Stream read error"},
        {"only the header", 54, never, 0, 0, "Stream read error"},
        {"a read failing in the middle", file.size(), 54 + stride * 700, 1300, 1500,
         "Cannot read file \"pic.bmp\". Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::int32_t, std::uint64_t>> seen[2];
        std::string messages[2];
        for (int concurrent = 0; concurrent < 2; ++concurrent) {
            // A new file for each pass, because DecodeSpoiled shortens its own copy.
            SharedFile source(file, concurrent == 1);
            RowHashes sink;
            messages[concurrent] = source.DecodeSpoiled(c.size, c.failBelow, sink);
            seen[concurrent] = sink.rows;
            // Reads elsewhere are asked for just where rows are expected and there are four cores
            // or more; otherwise one thread may do all the reading.
            if (concurrent == 1 && c.rowsAtMost > 0 && platform::UsableCores() >= 4) {
                EXPECT_TRUE(source.elsewhere) << "no read on another thread";
            }
            if (concurrent == 0) {
                // A file that does not allow concurrent reads must be read on the calling thread
                // alone.
                EXPECT_FALSE(source.elsewhere);
            }
        }
        EXPECT_EQ(messages[0], c.message);
        EXPECT_EQ(messages[1], c.message);
        // Holds for failed reads too: reading ahead must deliver exactly the rows that reading in
        // turn delivers before its error.
        EXPECT_EQ(seen[1], seen[0]);
        const auto count = static_cast<std::int32_t>(seen[1].size());
        EXPECT_GE(count, c.rowsAtLeast);
        EXPECT_LE(count, c.rowsAtMost);
        for (std::int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(seen[1][static_cast<std::size_t>(i)].first, i);
            ASSERT_EQ(seen[1][static_cast<std::size_t>(i)].second, want[static_cast<std::size_t>(i)]) << "row " << i;
        }
    }
}

// Rows in the order given, each with its first pixel's red, and how they came: in
// bands of rows or one piece at a time.
class FirstReds : public RowSink {
public:
    void SetPalette(const Rgba* colours) override { palette_.assign(colours, colours + kPaletteSize); }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        if (!inBand_) ++pieces;
        // The first pixel is all that is needed; up to eight are expanded, which is one whole byte
        // at one bit a pixel.
        Rgba c[8];
        ExpandPixels(format, data, std::min(count, 8), palette_.data(), c);
        if (x0 == 0) rows.push_back({y, c[0].r});
    }
    void PutRun(std::int32_t, std::int32_t, std::int32_t, std::uint8_t) override { FAIL() << "a run"; }
    // The base class passes the band on to PutPixels row by row, which fills `rows`. inBand_ marks
    // those calls, so that `pieces` counts just what the reader hands over outside a band.
    void PutRows(std::int32_t y0, std::int32_t count, std::int32_t width, PixelFormat format, const std::uint8_t* data,
                 std::size_t stride) override {
        ++bands;
        inBand_ = true;
        RowSink::PutRows(y0, count, width, format, data, stride);
        inBand_ = false;
    }
    std::vector<std::pair<std::int32_t, std::uint8_t>> rows;
    std::int64_t bands = 0, pieces = 0;

private:
    std::vector<Rgba> palette_;
    bool inBand_ = false;
};

TEST(BitmapReader, NarrowRowsComeInBandsWithTheirPixels) {
    int decoded = 0;
    for (int bpp : {1, 2, 4, 8, 16, 24, 32}) {
        for (Compression compression : {Compression::None, Compression::BitFields}) {
            if (compression == Compression::BitFields && bpp != 16 && bpp != 32) continue;
            for (bool top : {false, true}) {
                // Heights such as 70001 need several bands, and 4096 and 4097 stand on the two
                // sides of the widest row that comes in bands.
                for (auto [w, h] : {std::pair{1, 1}, {1, 70001}, {2, 40000}, {3, 37}, {13, 5003}, {4096, 9}, {4097, 3}}) {
                    BmpOptions s;
                    s.bpp = bpp;
                    s.compression = compression;
                    s.topDown = top;
                    s.seed = static_cast<std::uint32_t>(h);
                    const Grid g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(bpp * 131 + w));
                    const Bytes file = dwtest::WriteBmp(g, s);
                    SCOPED_TRACE(testing::Message() << "bpp " << bpp << " compression " << static_cast<int>(compression)
                                                    << " top-down " << top << " " << w << "x" << h);
                    ExpectGrid(Decode(file), g);
                    auto picture = LoadBitmap(MemoryInputFile(file));
                    FirstReds sink;
                    picture->ReadFrame(0, sink);
                    ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(h));
                    for (std::int32_t y = 0; y < h; ++y) ASSERT_EQ(sink.rows[static_cast<std::size_t>(y)].first, y);
                    if (w <= 4096) {
                        EXPECT_EQ(sink.pieces, 0);
                        // Bands must hold eight rows or more on average, the last one possibly
                        // fewer: 9 rows may take 2 bands, 37 rows 5.
                        EXPECT_LE(sink.bands, (h + 7) / 8);
                    } else {
                        EXPECT_EQ(sink.bands, 0);
                    }
                    ++decoded;
                }
            }
        }
    }
    // Seven depths plain and two with masks make 9, times two orientations and seven sizes: 126. A
    // combination dropped by mistake shows here.
    EXPECT_EQ(decoded, 9 * 2 * 7);
}

TEST(BitmapReader, NarrowRowsCutShortGiveTheRowsAndErrorOfReadingRowByRow) {
    // 1 pixel wide, 8 bits, rows of 4 bytes with 3 of padding; from the bottom, enough
    // of them (16.8 MB) to be read ahead on other threads.
    constexpr std::int32_t h = (16 << 20) / 4 + 1000;
    constexpr std::size_t stride = 4;
    auto grey = [](std::int32_t y) { return static_cast<std::uint8_t>((y * 37) ^ (y >> 8)); };
    const std::uint64_t never = 0;
    for (bool top : {false, true}) {
        RawBmp raw;
        // A negative height stores the top row first. The palette maps each index to the grey of
        // the same value, so the red that FirstReds notes is the stored byte itself.
        raw.width = 1, raw.height = top ? -h : h, raw.bpp = 8, raw.clrUsed = 256;
        for (int v = 0; v < 256; ++v) {
            const auto b = static_cast<std::uint8_t>(v);
            raw.palette.push_back({b, b, b, 0});
        }
        raw.pixels.assign(stride * h, 0xEE);
        for (std::int32_t y = 0; y < h; ++y) raw.pixels[stride * static_cast<std::size_t>(top ? y : h - 1 - y)] = grey(y);
        const Bytes file = raw.Bytes();
        // The file header, the picture header and 256 palette entries of four bytes: 1078.
        const std::size_t data = 14 + 40 + 1024;
        ASSERT_EQ(file.size(), data + stride * h);
        // From the top, rows arrive until the cut: 4002 bytes hold row 1000's pixel and part of
        // its padding, so 1001 rows. From the bottom, the rows cut off are the first ones due, so
        // none arrive. A failing first third stops a top-down file at once; a bottom-up one gives
        // at most h - h / 3 rows, and the lower bound allows for seven blocks of 65536 rows.
        const struct {
            const char* what;
            std::size_t size;
            std::uint64_t failBelow;
            std::int32_t rowsAtLeast, rowsAtMost;
            std::string message;
        } cases[] = {
            {"whole", file.size(), never, h, h, ""},
            {"the last row's padding missing", file.size() - 3, never, h, h, ""},
            {"the last row cut", file.size() - 4, never, top ? h - 1 : 0, top ? h - 1 : 0, "Stream read error"},
            {"cut in the middle", data + stride * 1000 + 2, never, top ? 1001 : 0, top ? 1001 : 0, "Stream read error"},
            {"only the headers", data, never, 0, 0, "Stream read error"},
            {"a read failing in the middle", file.size(), data + stride * (h / 3), top ? 0 : h - h / 3 - 65536 * 7,
             top ? 0 : h - h / 3, "Cannot read file \"pic.bmp\". Input/output error"},
        };
        // Whole bands of 32768 rows before a top-down file's end.
        auto count_before_cut = [&](std::size_t size) { return top ? static_cast<std::int64_t>((size - data) / stride / 32768) : 0; };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (top ? " top-down" : " bottom-up"));
            std::vector<std::pair<std::int32_t, std::uint8_t>> seen[2];
            std::string messages[2];
            for (int concurrent = 0; concurrent < 2; ++concurrent) {
                SharedFile source(file, concurrent == 1);
                FirstReds sink;
                messages[concurrent] = source.DecodeSpoiled(c.size, c.failBelow, sink);
                // Only the rows of a band cut short come one by one.
                EXPECT_LE(sink.pieces, 32768);
                EXPECT_GE(sink.bands, c.failBelow == never ? count_before_cut(c.size) : 0);
                seen[concurrent] = std::move(sink.rows);
            }
            EXPECT_EQ(messages[0], c.message);
            EXPECT_EQ(messages[1], c.message);
            // The rows, their order and the point where they stop must not depend on reading
            // ahead.
            EXPECT_EQ(seen[1], seen[0]);
            const auto count = static_cast<std::int32_t>(seen[1].size());
            EXPECT_GE(count, c.rowsAtLeast);
            EXPECT_LE(count, c.rowsAtMost);
            for (std::int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(seen[1][static_cast<std::size_t>(i)].first, i);
                ASSERT_EQ(seen[1][static_cast<std::size_t>(i)].second, grey(i)) << "row " << i;
            }
        }
    }
}

TEST(PictureLoading, ChoosesTheReaderByExtension) {
    const struct {
        // The name alone decides, so none of these files has to exist. The dot in dir.bmp/picture
        // belongs to the folder and does not count, and .WMF is known in capitals but quoted as it
        // was written.
        const char* path;
        std::string message;
    } cases[] = {
        {"picture.png", "Unknown picture file extension (.png)"},
        {"picture", "Unknown picture file extension (.)"},
        {"dir.bmp/picture", "Unknown picture file extension (.)"},
        {"logo.ico", "Pictures of type .ico cannot be converted: save the picture as a .bmp file"},
        {"logo.WMF", "Pictures of type .WMF cannot be converted: save the picture as a .bmp file"},
        {"logo.emf", "Pictures of type .emf cannot be converted: save the picture as a .bmp file"},
    };
    for (const auto& c : cases) {
        try {
            classic::LoadPictureByExtension(c.path);
            ADD_FAILURE() << c.path;
        } catch (const InvalidPicture& e) {
            EXPECT_EQ(e.what(), c.message);
        } catch (const UnsupportedPicture& e) {  // icons and metafiles
            EXPECT_EQ(e.what(), c.message);
            // Keeps the two kinds apart: an unknown extension reported as an UnsupportedPicture
            // would fail here even with the right text.
            EXPECT_EQ(std::string(e.what()).rfind("Pictures of type", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace dotwright::picture
