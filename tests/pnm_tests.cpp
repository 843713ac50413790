// The netpbm reader: every format plain and raw, the maxvals that change how samples
// are stored and scaled, comments and white space, every error, hostile headers, and
// the colours Pillow reads from the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "picture/pnm.hpp"
#include "errors.hpp"
#include "platform/files.hpp"
#include "support/watched_file.hpp"
#include "support/allocation_watch.hpp"
#include "support/pnm_writer.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

using dwtest::WatchedFile;

using platform::InputFile;
using platform::MemoryInputFile;

using dwtest::PnmImage;
using dwtest::PnmLayout;
using dwtest::WritePnm;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgba kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
constexpr std::int32_t kWindow = 32768;  // pixels a piece at most

// Copying by iterators keeps whatever bytes the string holds, but a std::string made from a plain
// literal ends at its first zero byte. A case that depends on a zero in its raster needs a string
// built with an explicit length, or sample values without zeros.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Rgba Gray(std::uint8_t g) { return Rgba{g, g, g, 255}; }

// "P5 maxval 255", for traces and file names.
std::string Variant(int kind, std::uint32_t maxval, const char* between = " maxval ") {
    std::ostringstream s;
    s << 'P' << kind << between << maxval;
    return s.str();
}

std::string Show(Rgba c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}


// The row contract, and no piece wider than a window.
class WindowContract : public dwtest::RowContract {
public:
    using RowContract::RowContract;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        // The width is recorded before the base class sees the piece, so widest also covers a
        // piece that RowContract objects to.
        widest = std::max(widest, count);
        RowContract::PutPixels(y, x0, count, format, data);
    }
    std::int32_t widest = 0;
};

struct Decoded {
    std::string format;
    std::int32_t w = 0, h = 0;
    // Row by row from the top: pixel (x, y) is at y * w + x.
    std::vector<Rgba> pixels;
};

// Goes through LoadPicture, so the choice by signature is exercised along with the reader. The
// contract's verdict is read only after Finish. Breaches are reported with EXPECT, so the caller
// still gets the pixels to compare, while exceptions from loading or reading pass through, which
// Outcome relies on.
Decoded Decode(const Bytes& file) {
    auto picture = LoadPicture(MemoryInputFile(file));
    Decoded d{picture->FormatName(), picture->Width(), picture->Height(), {}};
    WindowContract contract(d.w, d.h);
    picture->ReadFrame(0, contract);
    contract.Finish();
    EXPECT_EQ(contract.violation, "");
    EXPECT_LE(contract.widest, kWindow);
    d.pixels = contract.pixels;
    return d;
}

// "InvalidPicture: message", "TruncatedFile: message" or "loaded", for loading and
// reading the picture.
std::string Outcome(const Bytes& file) {
    // The type is written into the result, so the right message thrown as the wrong type still
    // fails the comparison. The first matching clause wins, so a type derived from another one
    // listed here has to stand before it. Exceptions of other types leave the function and fail
    // the test.
    try {
        Decode(file);
        return "loaded";
    } catch (const TruncatedFile& e) {
        return std::string("TruncatedFile: ") + e.what();
    } catch (const InvalidPicture& e) {
        return std::string("InvalidPicture: ") + e.what();
    } catch (const UnsupportedPicture& e) {
        return std::string("UnsupportedPicture: ") + e.what();
    }
}

// The sizes are checked first because the loop indexes both vectors with one counter. ASSERT
// leaves only this helper, at the first wrong pixel, so one shifted row gives one message instead
// of thousands; the calling test carries on with its next case.
void ExpectPixels(const Decoded& got, std::int32_t w, std::int32_t h, const std::vector<Rgba>& want) {
    ASSERT_EQ(got.w, w);
    ASSERT_EQ(got.h, h);
    ASSERT_EQ(got.pixels.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got.pixels[i], want[i]) << "pixel " << i % static_cast<std::size_t>(w) << ","
                                          << i / static_cast<std::size_t>(w) << ": " << Show(got.pixels[i])
                                          << " instead of " << Show(want[i]);
}

// Samples and the 8-bit values they stand for, worked out by hand from
// sample x 255 / maxval rounded half up.
struct Scaled {
    std::uint32_t maxval;
    std::uint16_t sample;
    std::uint8_t value;
};
// The gray and colour tests pick their rows from here by maxval and use the number of rows as the
// picture's width. A maxval added to their loops therefore needs at least one row here. The rows
// of 256 and 65535 also cover byte order: 1 of 256 is stored as 00 01 and gives 1, while the bytes
// swapped would read as 256 and give 255.
const Scaled kScaled[] = {
    {1, 0, 0},         {1, 1, 255},
    {2, 1, 128},       // 127.5
    {255, 0, 0},       {255, 1, 1},       {255, 128, 128},   {255, 254, 254}, {255, 255, 255},
    {256, 0, 0},       {256, 1, 1},       // 0.996
    {256, 128, 128},   // 127.5
    {256, 255, 254},   // 254.004
    {256, 256, 255},
    {65535, 128, 0},   // 0.498
    {65535, 129, 1},   // 0.502
    {65535, 32896, 128},  // 128 x 257
    {65535, 65534, 255},  // 254.996
    {65535, 65535, 255},
};

TEST(PnmReader, GraySamplesOfEveryMaxvalScaleToEightBitsPlainAndRaw) {
    for (int kind : {2, 5}) {
        for (std::uint32_t maxval : {1u, 2u, 255u, 256u, 65535u}) {
            SCOPED_TRACE(Variant(kind, maxval));
            std::vector<std::uint16_t> samples;
            std::vector<Rgba> want;
            // The comma puts both pushes under the one if, so samples and want stay in step index
            // for index.
            for (const Scaled& s : kScaled)
                if (s.maxval == maxval) samples.push_back(s.sample), want.push_back(Gray(s.value));
            // Taken while samples holds one row only: this is the width, not the number of samples
            // in the finished picture.
            const std::int64_t n = static_cast<std::int64_t>(samples.size());
            // The second row is the first reversed.
            samples.insert(samples.end(), samples.rbegin(), samples.rend());
            want.insert(want.end(), want.rbegin(), want.rend());
            const Decoded d = Decode(WritePnm(PnmImage{kind, n, 2, maxval, samples}));
            EXPECT_EQ(d.format, "PGM");
            ExpectPixels(d, static_cast<std::int32_t>(n), 2, want);
        }
    }
}

TEST(PnmReader, ColourSamplesOfEveryMaxvalScaleToOpaqueRgbPlainAndRaw) {
    for (int kind : {3, 6}) {
        for (std::uint32_t maxval : {1u, 2u, 255u, 256u, 65535u}) {
            SCOPED_TRACE(Variant(kind, maxval));
            std::vector<const Scaled*> table;
            for (const Scaled& s : kScaled)
                if (s.maxval == maxval) table.push_back(&s);
            const std::size_t n = table.size();
            // Pixel i of row 0 takes entries i, i + 1, i + 2; row 1 the same from the right.
            std::vector<std::uint16_t> samples;
            std::vector<Rgba> want;
            for (std::size_t y = 0; y < 2; ++y) {
                for (std::size_t x = 0; x < n; ++x) {
                    // Row 1 walks the table backwards, so the two rows differ wherever the maxval
                    // has several entries. With maxval 255, row 0 starts with entries 0, 1, 2
                    // (samples 0, 1, 128) and row 1 with entries 4, 0, 1 (samples 255, 0, 1).
                    const std::size_t i = y == 0 ? x : n - 1 - x;
                    // Neighbouring entries give the three channels different values, which shows
                    // up channels in the wrong order. The remainder wraps at the end of the table;
                    // maxval 2 has a single entry, so there all three channels are 128.
                    const Scaled *r = table[i], *g = table[(i + 1) % n], *b = table[(i + 2) % n];
                    samples.insert(samples.end(), {r->sample, g->sample, b->sample});
                    want.push_back(Rgba{r->value, g->value, b->value, 255});
                }
            }
            const Decoded d = Decode(WritePnm(PnmImage{kind, static_cast<std::int64_t>(n), 2, maxval, samples}));
            EXPECT_EQ(d.format, "PPM");
            ExpectPixels(d, static_cast<std::int32_t>(n), 2, want);
        }
    }
}

TEST(PnmReader, BitmapsAreBlackForOneWhiteForZeroWithRowsPaddedToBytes) {
    // The widths lie on and beside byte boundaries: 8 and 64 fill their bytes, while 9 needs a
    // second byte for one pixel and leaves seven padding bits.
    for (std::int64_t w : {1, 7, 8, 9, 17, 64}) {
        std::vector<std::uint16_t> samples;
        std::vector<Rgba> want;
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                // The pattern repeats every five pixels, out of step with the eight bits of a
                // byte, and shifts from row to row. Row 0 begins black, white, black, white, white
                // and row 1 black, white, white, so a row started at the wrong bit or byte does
                // not match.
                const bool black = (x * 3 + y) % 5 < 2;
                samples.push_back(black ? 1 : 0);
                want.push_back(black ? kBlack : kWhite);
            }
        // All layouts carry the same samples, so one want serves them all. In plain bitmaps the
        // digits may touch, as a pixel is always one digit; in raw ones the bits after the last
        // pixel of a row must have no effect, whether set or clear.
        const struct {
            const char* name;
            int kind;
            PnmLayout layout;
        } layouts[] = {
            {"P1 digits apart", 1, {}},
            {"P1 digits together", 1, {{"\n", " ", "\n", ""}, "", "\n", false}},
            {"P1 all on one line", 1, {{" ", " ", " ", ""}, "", "", false}},
            {"P4", 4, {}},
            {"P4 padding bits set", 4, {{"\n", " ", "\n", ""}, " ", "\n", true}},
        };
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + ", width " + std::to_string(w));
            const Decoded d = Decode(WritePnm(PnmImage{l.kind, w, 3, 1, samples}, l.layout));
            EXPECT_EQ(d.format, "PBM");
            ExpectPixels(d, static_cast<std::int32_t>(w), 3, want);
        }
    }
}

TEST(PnmReader, CommentsAndWhiteSpaceWhereverTheHeaderAllows) {
    // In raw files exactly one white space byte, or one comment with its line end, separates the
    // maxval from the raster. That is why the second \n in "255\n\n\x20" is read as a sample of
    // 10. The numbers with leading zeros go up to ten digits, the longest accepted; the error
    // table has the ones with eleven.
    const struct {
        const char* name;
        std::string file;
        std::vector<Rgba> pixels;  // of a 2 x 1 picture, or 3 x 1 for bitmaps
    } cases[] = {
        {"comment right after the signature", "P5#c\n2 1 255\n\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"comment lines between fields", "P5\n# one\n#two\n2\n# three\n1\n255\n\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"comment ending a number", "P5 2#c\n1 255\n\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"comment ended by CR", "P5 2 1#c\r255\n\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"comment as the separator before the raster", "P5 2 1 255#c\n\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"every kind of white space", "P5\t2\v1\f255\r\x10\x20", {Gray(0x10), Gray(0x20)}},
        {"a second line end is raster", "P5 2 1 255\n\n\x20", {Gray(0x0A), Gray(0x20)}},
        {"a comment after the separator is raster", "P5 2 1 255\n#c", {Gray('#'), Gray('c')}},
        {"plain samples around a comment", "P2 2 1 255\n16#c\n32", {Gray(16), Gray(32)}},
        {"plain samples on lines of their own", "P2 2 1 255\n\n16\r\n\r\n32\n", {Gray(16), Gray(32)}},
        {"plain sample at the end of the file", "P3 1 1 255 1 2 3", {Rgba{1, 2, 3, 255}}},
        {"plain bitmap digits around a comment", "P1#c\n3 1\n1#c\n01", {kBlack, kWhite, kBlack}},
        {"second picture ignored", "P5 2 1 255\n\x10\x20P5 1 1 255\n\x00", {Gray(0x10), Gray(0x20)}},
        {"plain: what follows the picture ignored", "P2 2 1 255\n16 32\nP2 1 1 ## ", {Gray(16), Gray(32)}},
        {"leading zeros", "P2 0000000002 01 00255 0016 0000000032", {Gray(16), Gray(32)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(Text(c.file));
        // The expected pixels set the width, so a case with too few or too many of them fails on
        // its size before any colour is compared.
        ExpectPixels(d, static_cast<std::int32_t>(c.pixels.size()), 1, c.pixels);
    }
}

TEST(PnmReader, EveryErrorHasItsOwnMessage) {
    // The maxval of 100 is 0x64, so of the two raster bytes added below 0x64 is still allowed and
    // 0x65, 101, is the first value that is not.
    const std::string bin5 = "P5 2 1 100\n";
    // Digits are counted before the value is judged: 9999999999 has ten and is too large, while
    // 00000000001 has eleven and is refused although it means 1. Short rasters miss by one byte
    // where they can: 9 x 2 bitmap pixels take two bytes a row, four in all, and three are given;
    // a maxval of 256 takes two bytes a sample. Raw wide samples are big-endian: 01 2D is 301
    // against a maxval of 300.
    const struct {
        std::string file;
        std::string outcome;
    } cases[] = {
        {"P5 0 1 255\n", "InvalidPicture: PGM image is not valid: width of 0"},
        {"P4 1 0\n", "InvalidPicture: PBM image is not valid: height of 0"},
        {"P6 1 1 0\n", "InvalidPicture: PPM image is not valid: maxval of 0"},
        {"P5 2147483648 1 255\n", "InvalidPicture: PGM image is not valid: the width is larger than 2147483647"},
        {"P2 1 9999999999 255\n", "InvalidPicture: PGM image is not valid: the height is larger than 2147483647"},
        {"P3 1 1 65536\n", "InvalidPicture: PPM image is not valid: the maxval is larger than 65535"},
        {"P5 12345678901 1 255\n", "InvalidPicture: PGM image is not valid: the width has more than 10 digits"},
        {"P1 1 00000000001\n1", "InvalidPicture: PBM image is not valid: the height has more than 10 digits"},
        {"P6 1 1 00000000255\n", "InvalidPicture: PPM image is not valid: the maxval has more than 10 digits"},
        {"P5 -1 1 255\n", "InvalidPicture: PGM image is not valid: the width is not a number"},
        {"P5 12x 1 255\n", "InvalidPicture: PGM image is not valid: the width is not a number"},
        {"P4 1 +1\n\x80", "InvalidPicture: PBM image is not valid: the height is not a number"},
        {"P2 1 1 2.5\n1", "InvalidPicture: PGM image is not valid: the maxval is not a number"},
        {"P5 1 1 255x", "InvalidPicture: PGM image is not valid: the maxval is not a number"},
        {"P5 2 1", "TruncatedFile: PGM image is not valid: the file ends early (in the header)"},
        {"P6 2 1 255", "TruncatedFile: PPM image is not valid: the file ends early (in the header)"},
        {"P4 2 1# no line end", "TruncatedFile: PBM image is not valid: the file ends early (in the header)"},
        {"P5 2 1 255#", "TruncatedFile: PGM image is not valid: the file ends early (in the header)"},
        {"P5 65536 32768 255\n", "UnsupportedPicture: Picture is too large: 65536 x 32768 pixels"},
        {"P5 2 2 255\n123", "TruncatedFile: PGM image is not valid: the file ends early (in the pixels)"},
        {"P5 2 1 256\n123", "TruncatedFile: PGM image is not valid: the file ends early (in the pixels)"},
        {"P6 1 1 65535\n12345", "TruncatedFile: PPM image is not valid: the file ends early (in the pixels)"},
        {"P4 9 2\n123", "TruncatedFile: PBM image is not valid: the file ends early (in the pixels)"},
        {"P1 2 2\n101", "TruncatedFile: PBM image is not valid: the file ends early (in the pixels)"},
        {"P1 2 2\n1 0 1 ", "TruncatedFile: PBM image is not valid: the file ends early (in the pixels)"},
        {"P2 2 1 255\n1", "TruncatedFile: PGM image is not valid: the file ends early (in the pixels)"},
        {"P3 1 1 255\n1 2    \n", "TruncatedFile: PPM image is not valid: the file ends early (in the pixels)"},
        {"P3 1 1 255\n1 2 # 3\n", "TruncatedFile: PPM image is not valid: the file ends early (in the pixels)"},
        {bin5 + "\x64\x65", "InvalidPicture: PGM image is not valid: a sample is larger than the maxval"},
        {"P5 1 1 300\n\x01\x2D", "InvalidPicture: PGM image is not valid: a sample is larger than the maxval"},
        {"P6 1 1 1\n\x01\x01\x02", "InvalidPicture: PPM image is not valid: a sample is larger than the maxval"},
        {"P6 1 1 1000\n\x03\xE8\x03\xE8\x03\xE9", "InvalidPicture: PPM image is not valid: a sample is larger than the maxval"},
        {"P2 2 1 7\n7 8", "InvalidPicture: PGM image is not valid: a sample is larger than the maxval"},
        {"P3 1 1 65535\n0 0 65536", "InvalidPicture: PPM image is not valid: a sample is larger than the maxval"},
        {"P2 2 1 255\n1 -2", "InvalidPicture: PGM image is not valid: a sample is not a number"},
        {"P3 1 1 255\n1 2x 3", "InvalidPicture: PPM image is not valid: a sample is not a number"},
        {"P2 1 1 255\n00000000001", "InvalidPicture: PGM image is not valid: a sample has more than 10 digits"},
        {"P1 3 1\n102", "InvalidPicture: PBM image is not valid: a pixel is not 0 or 1"},
        {"P1 3 1\n1 x 0", "InvalidPicture: PBM image is not valid: a pixel is not 0 or 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(Text(c.file)), c.outcome) << c.file;
}

TEST(PnmReader, ChosenBySignatureAmongPictures) {
    for (char kind = '1'; kind <= '6'; ++kind) {
        for (const char* after : {" ", "\t", "\n", "\r", "\v", "\f", "#"}) {
            // The comment needs its own line end, or it would swallow the width. The one tail
            // suits all six kinds: bitmaps, which have no maxval, take the third 1 as raster. The
            // pictures are only loaded, not read, because the raw gray sample here is the
            // character '1', 49, which is above the maxval of 1.
            const std::string file = std::string("P") + kind + after + (after[0] == '#' ? "\n" : "") + "1 1 1\n1 1 1";
            const auto picture = LoadPicture(MemoryInputFile(Text(file)));
            const char* names[] = {"PBM", "PGM", "PPM"};
            // Plain and raw kinds of a format are three apart, so '2' and '5' both give index 1,
            // PGM.
            EXPECT_STREQ(picture->FormatName(), names[(kind - '1') % 3]) << file;
            EXPECT_EQ(picture->Width(), 1);
        }
    }
    const std::string notPicture = "InvalidPicture: Not a picture: the file is not BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM";
    // Near misses: a digit out of range, a wrong byte after the signature, no byte after it at
    // all, a lower-case letter, and a letter in place of the digit.
    for (const char* file : {"P7 1 1 1\n", "P0 1 1\n", "P5x 1 1 255\n", "P5", "p5 1 1 255\n\x01", "PF 1 1 -1\n"})
        EXPECT_EQ(Outcome(Text(file)), notPicture) << file;
    // Called on its own, the reader names only its own formats.
    for (const char* file : {"", "P5", "P51 1 255\n\x01", "BM"}) {
        // Outcome cannot be used here, since it goes through LoadPicture, whose message lists
        // every format. In "P51" the byte after the signature is a digit, neither white space nor
        // '#', so it does not count as a P5 file.
        try {
            LoadPnm(MemoryInputFile(Text(file)));
            ADD_FAILURE() << "loaded " << file;
        } catch (const InvalidPicture& e) {
            EXPECT_STREQ(e.what(), "Not a picture: the file is not PBM, PGM or PPM");
        }
    }
}

// Headers that promise far more than their files hold are refused while loading,
// before any allocation beyond the header buffer, without reading past the end.
TEST(PnmHostileInput, HugePicturesInTinyFilesFailBeforeAnyLargeAllocation) {
    // The sizes sit around the limits of 32-bit arithmetic. 46000 x 46000 is 2116000000 pixels,
    // just under 2147483647, and passes the size check, so the missing raster has to be what is
    // noticed. 2147483647 x 1 with six bytes a pixel needs 12884901882 bytes, which no 32-bit
    // count holds. 65536 x 32768 is 2147483648 pixels, one past the limit, and is refused for its
    // size instead.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"P4 46000 46000\n\xFF\xFF", "PBM image is not valid: the file ends early (in the pixels)"},
        {"P5 46000 46000 255\n\x01\x02", "PGM image is not valid: the file ends early (in the pixels)"},
        {"P5 46000 46000 65535\n\x01\x02", "PGM image is not valid: the file ends early (in the pixels)"},
        {"P6 26000 26000 65535\n\x01\x02", "PPM image is not valid: the file ends early (in the pixels)"},
        {"P1 46000 46000\n0101", "PBM image is not valid: the file ends early (in the pixels)"},
        {"P2 46000 46000 255\n1 2 3", "PGM image is not valid: the file ends early (in the pixels)"},
        {"P3 1 2147483647 65535\n1 2 3", "PPM image is not valid: the file ends early (in the pixels)"},
        {"P6 2147483647 1 65535\n", "PPM image is not valid: the file ends early (in the pixels)"},
        {"P5 65536 32768 255\n", "Picture is too large: 65536 x 32768 pixels"},
        {"P6 2147483647 2147483647 65535\n", "Picture is too large: 2147483647 x 2147483647 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 24));
        bool pastEnd = false;
        // Built before the watch starts, so the copy of the file's bytes is not counted. The flag
        // is declared ahead of the file that sets it and is checked once loading is over.
        auto file = std::make_unique<WatchedFile>(Text(c.file), pastEnd);
        std::string message;
        std::size_t largest = 0;
        {
            // The watch has a block of its own, which keeps the allocations of the checks below
            // out of the measurement. Largest must be read before the block ends.
            dwtest::AllocationWatch watch;
            try {
                LoadPicture(std::move(file));
            } catch (const Failure& e) {
                // Copied, because the exception is gone after the handler. Catching the common
                // base Failure lets one table hold both the truncated and the too large pictures;
                // only the message tells them apart.
                message = e.what();
            }
            largest = watch.Largest();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_LE(largest, 4096u);
        EXPECT_FALSE(pastEnd);
    }
}

TEST(PnmHostileInput, LongCommentsAndWhiteSpaceCostNoMemory) {
    // About 1.5 MB of header for a 2 x 1 picture: blanks before the width, a comment after it,
    // line ends before the maxval. Keeping the comment or a run of blanks in memory would break
    // the 4096 byte limit below.
    std::string file = "P5 " + std::string(300000, ' ') + "2 #" + std::string(1000000, 'c') + "\n1\r\n" +
                       std::string(200000, '\n') + "255\n\x10\x20";
    bool pastEnd = false;
    auto input = std::make_unique<WatchedFile>(Text(file), pastEnd);
    std::size_t largest = 0;
    std::unique_ptr<Picture> picture;
    {
        dwtest::AllocationWatch watch;
        picture = LoadPicture(std::move(input));
        largest = watch.Largest();
    }
    EXPECT_LE(largest, 4096u);
    EXPECT_EQ(picture->Width(), 2);
    dwtest::RowContract contract(2, 1);
    picture->ReadFrame(0, contract);
    // The second pixel is right only if the start of the raster was found correctly behind the
    // long header.
    EXPECT_EQ(contract.At(1, 0), Gray(0x20));
    EXPECT_FALSE(pastEnd);
}

// Wide rows come in windows, read through fixed buffers whatever the picture's size.
TEST(PnmHostileInput, WidePicturesAreReadInWindowsWithBoundedMemory) {
    // A fixed seed, so a failure comes back with the same pixels on the next run.
    std::mt19937 random(7);
    for (int kind = 1; kind <= 6; ++kind) {
        for (std::uint32_t maxval : {255u, 65535u}) {
            // Bitmaps have no maxval, so one pass is enough for them.
            if (kind % 3 == 1 && maxval != 255) continue;
            SCOPED_TRACE(Variant(kind, maxval));
            // A row of 70001 pixels needs at least three pieces, for instance 32768 + 32768 +
            // 4465, and as a bitmap it ends in the first bit of a byte.
            PnmImage image{kind, 70001, 2, maxval, {}};
            const std::size_t channels = kind % 3 == 0 ? 3 : 1;
            image.samples.resize(static_cast<std::size_t>(image.w * image.h) * channels);
            // Samples whose 8-bit value is the sample's own low byte: v x 257 for 16 bits.
            std::vector<std::uint8_t> values(image.samples.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = kind % 3 == 1 ? static_cast<std::uint8_t>(random() & 1) : static_cast<std::uint8_t>(random());
                // 257 is 65535 / 255, so scaling gives the byte back without rounding: 200 is
                // stored as 51400, and 51400 x 255 / 65535 is 200.
                image.samples[i] = static_cast<std::uint16_t>(maxval == 255 ? values[i] : values[i] * 257);
            }
            bool pastEnd = false;
            auto input = std::make_unique<WatchedFile>(WritePnm(image), pastEnd);
            // Made before the watch begins, so what the contract allocates while it is built does
            // not count against the reader.
            WindowContract contract(70001, 2);
            std::size_t largest = 0;
            {
                dwtest::AllocationWatch watch;
                auto picture = LoadPicture(std::move(input));
                picture->ReadFrame(0, contract);
                largest = watch.Largest();
            }
            contract.Finish();
            EXPECT_EQ(contract.violation, "");
            // Equality, not just a limit: full windows must really be used, since a reader that
            // passed on tiny pieces would keep within the limit too.
            EXPECT_EQ(contract.widest, kWindow);
            // A single row of 16-bit colour takes 70001 x 6 = 420006 bytes, so a buffer for one
            // whole row already exceeds these 262144.
            EXPECT_LE(largest, std::size_t{256} * 1024);
            EXPECT_FALSE(pastEnd);
            // A step of 997 is shorter than the last piece of a row can be when the pieces before
            // it are full (4465 pixels), so every window of both rows is sampled with about 140
            // comparisons.
            for (std::size_t p = 0; p < 70001 * 2; p += 997) {
                const Rgba got = contract.pixels[p];
                const std::uint8_t* v = values.data() + p * channels;
                const Rgba want = kind % 3 == 1 ? (v[0] ? kBlack : kWhite)
                                  : channels == 1 ? Gray(v[0])
                                                  : Rgba{v[0], v[1], v[2], 255};
                ASSERT_EQ(got, want) << "pixel " << p;
            }
        }
    }
}

TEST(PnmHostileInput, RawFileCutAfterLoadingIsAReadError) {
    for (const char* kind : {"P4 64 64\n", "P5 64 64 255\n", "P6 64 64 65535\n"}) {
        const std::string header = kind;
        // Bytes of a 64 x 64 raster: 8 a row for bitmaps (512), one a pixel for gray (4096), and
        // three samples of two bytes for colour (24576).
        const std::size_t raster = header[1] == '4' ? 8 * 64 : header[1] == '5' ? 64 * 64 : 6 * 64 * 64;
        Bytes bytes = Text(header);
        bytes.resize(bytes.size() + raster, 0);
        bool pastEnd = false;
        auto input = std::make_unique<WatchedFile>(bytes, pastEnd);
        // Loading takes the pointer over, so this reference is the way to reach the file
        // afterwards. It may be used only while the picture that holds the file is alive.
        WatchedFile& file = *input;
        auto picture = LoadPicture(std::move(input));
        // The file was complete while loading, so the length check there has passed. With the last
        // byte gone only ReadFrame can notice, and it must throw the same error as loading would.
        file.Truncate(bytes.size() - 1);
        dwtest::RowContract contract(64, 64, false);
        try {
            picture->ReadFrame(0, contract);
            ADD_FAILURE() << "read " << kind;
        } catch (const TruncatedFile& e) {
            EXPECT_EQ(e.what(), std::string(picture->FormatName()) +
                                    " image is not valid: the file ends early (in the pixels)");
        }
    }
}

// The same files read by Pillow: every kind, plain and raw, maxvals of one and two
// bytes, random samples.
TEST(PnmCrossCheck, ColoursMatchPillow) {
    const char* python = "/usr/bin/python3";
    // The path is tested first, so no command runs where the interpreter is missing. The exit
    // status of the import tells whether Pillow is there; without it the test is skipped, not
    // failed.
    if (!std::filesystem::exists(python) || std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3";
    // The random number keeps test runs at the same time from writing into one another's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("dotwright-pnm-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(11);
    std::vector<std::filesystem::path> files;
    std::vector<Decoded> ours;
    for (int kind = 1; kind <= 6; ++kind) {
        for (std::uint32_t maxval : {1u, 3u, 100u, 255u, 256u, 1000u, 65535u}) {
            if (kind % 3 == 1 && maxval != 1) continue;
            // 37 pixels leave three padding bits at the end of a bitmap row.
            PnmImage image{kind, 37, 5, maxval, {}};
            image.samples.resize(37 * 5 * (kind % 3 == 0 ? 3 : 1));
            // Pillow rounds exact halves to even where the reader rounds them up (the hand
            // table covers halves), so the random samples leave them out.
            for (auto& s : image.samples) {
                // Draws again while the scaled value lies exactly on a half, that is while the
                // remainder is half the maxval. With maxval 100 a sample of 10 gives 2550,
                // remainder 50, or 25.5, and is dropped. An odd maxval has no such samples, so its
                // loop runs once.
                do s = static_cast<std::uint16_t>(random() % (maxval + 1));
                while (2 * (s * 255u % maxval) == maxval);
            }
            const Bytes bytes = WritePnm(image);
            // The file names go into the shell command without quotes, so the "-" replaces the
            // usual text with its spaces.
            files.push_back(dir / (Variant(kind, maxval, "-") + ".pnm"));
            // The temporary stream is closed at the end of the statement, so the file is complete
            // on disk before Python opens it.
            std::ofstream(files.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ours.push_back(Decode(bytes));
        }
    }
    // Pillow keeps samples over 8 bits as 16-bit values; those are rounded to 8 bits.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "for name in sys.argv[1:]:\n"
        "    im = Image.open(name)\n"
        "    if im.mode.startswith('I'):\n"
        "        px = [(v * 255 + 32767) // 65535 for v in im.getdata()]\n"
        "        px = [(v, v, v, 255) for v in px]\n"
        "    else:\n"
        "        px = list(im.convert('RGBA').getdata())\n"
        "    print(' '.join('%d,%d,%d,%d' % p for p in px))\n";
    // The script prints one line a picture, its pixels separated by blanks. Its 16-bit rounding
    // agrees with the hand table: 128 gives 65407 // 65535 = 0 and 129 gives 65662 // 65535 = 1.
    std::ofstream(dir / "read.py") << script;
    std::string command = std::string(python) + " " + (dir / "read.py").string();
    // The order of the arguments is the order of the output lines, and so ties line i to files[i]
    // and ours[i].
    for (const auto& f : files) command += " " + f.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until the pipe is closed, before pclose waits for the child: Python would block on a
    // full pipe if nobody emptied it.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // Zero means that the script ended normally with status 0. Otherwise what it printed is shown,
    // and no lines are compared.
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::istringstream lines(output);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::ostringstream mine;
        // Comparing addresses finds the first pixel, which gets no blank before it, just as join
        // does in the script. The int conversions make the stream print numbers; a std::uint8_t
        // would come out as a character.
        for (const Rgba& c : ours[i].pixels)
            mine << (&c == ours[i].pixels.data() ? "" : " ") << int{c.r} << ',' << int{c.g} << ',' << int{c.b} << ','
                 << int{c.a};
        EXPECT_EQ(mine.str(), line);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::picture
