// The PNG reader: every colour type, bit depth and interlace to exact colours, the
// transparency rules, each refusal with its message, what is tolerated, hostile sizes
// in small files, and a cross-check with Pillow.
#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ink/values.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "picture/png.hpp"
#include "picture/png_filters.hpp"
#include "errors.hpp"
#include "platform/files.hpp"
#include "support/watched_file.hpp"
#include "support/allocation_watch.hpp"
#include "support/ink_grid.hpp"
#include "ink/ink.hpp"
#include "support/png_writer.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {

// Lives in the namespace of Rgba itself, outside the unnamed one, so that GoogleTest finds it by
// argument-dependent lookup when an assertion on pixels fails. The int{} around each channel
// matters: a byte sent to a stream prints as a character, not as a number.
std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "{" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << "}";
}

namespace {

using dwtest::WatchedFile;

using Bytes = std::vector<std::uint8_t>;
using dwtest::PngChunk;
using dwtest::PngImage;
using dwtest::PngOptions;
using platform::MemoryInputFile;

// ---- Expected colours, from the format's rules alone ----

std::uint8_t Scaled(std::uint32_t v, int depth) {
    // Rounds to the nearest: 65535 is 255 * 257, so half a step is added before dividing. 385
    // gives (98175 + 32767) / 65535 = 1 and 386 gives (98430 + 32767) / 65535 = 2. The largest
    // product, 65535 * 255, fits in 32 bits with room to spare.
    if (depth == 16) return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    // For depths 1, 2, 4 and 8 the largest sample is 1, 3, 15 or 255, each a divisor of 255, so
    // the division is exact and needs no rounding. At depth 2 the sample 2 becomes 2 * 255 / 3 =
    // 170.
    return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

// Works out one pixel from the picture's samples, key and palette without touching the reader, so
// that a mistake in the reader cannot hide in the expected value. ExpectColours compares each
// decoded pixel with it.
Rgba Expected(const PngImage& im, int x, int y) {
    const int d = im.bitDepth;
    auto s = [&](int c) { return im.At(x, y, c); };
    switch (im.colourType) {
        case 0: {
            const std::uint8_t g = Scaled(s(0), d);
            // The key is compared with the sample as stored, before scaling. At depth 16 two
            // different samples can scale to one byte, and comparing afterwards would clear both.
            return Rgba{g, g, g, static_cast<std::uint8_t>(im.key && (*im.key)[0] == s(0) ? 0 : 255)};
        }
        case 2: {
            // Clear only when all three channels match; a pixel that differs from the key in one
            // channel stays opaque.
            const bool clear = im.key && (*im.key)[0] == s(0) && (*im.key)[1] == s(1) && (*im.key)[2] == s(2);
            return Rgba{Scaled(s(0), d), Scaled(s(1), d), Scaled(s(2), d), static_cast<std::uint8_t>(clear ? 0 : 255)};
        }
        case 3: {
            const std::size_t i = s(0);
            // A palette may hold fewer entries than the depth can index, so this test has to come
            // before the lookup below. Such an index is expected to give opaque black rather than
            // an error.
            if (i >= im.palette.size()) return Rgba{0, 0, 0, 255};
            const auto& e = im.palette[i];
            // The alpha list may be shorter than the palette; entries past its end are opaque.
            // With 3 colours and 2 alphas, index 2 gets 255.
            return Rgba{e[0], e[1], e[2], i < im.paletteAlpha.size() ? im.paletteAlpha[i] : std::uint8_t{255}};
        }
        case 4: {
            const std::uint8_t g = Scaled(s(0), d);
            // The second channel is the alpha and is scaled by the same rule as the gray.
            return Rgba{g, g, g, Scaled(s(1), d)};
        }
        // Reached for colour type 6, whose four channels are red, green, blue and alpha. No key
        // applies, since the alpha is in the samples.
        default: return Rgba{Scaled(s(0), d), Scaled(s(1), d), Scaled(s(2), d), Scaled(s(3), d)};
    }
}

// ---- Reading ----

// Reads every pixel through the row contract (which also checks the reader's promises).
std::vector<Rgba> Decode(const Bytes& file) {
    // Goes through LoadPicture rather than LoadPng, so each decoded file also has to be recognised
    // by its signature. The checks below are EXPECT and not ASSERT because ASSERT needs a function
    // that returns void.
    auto picture = LoadPicture(MemoryInputFile(file));
    EXPECT_STREQ(picture->FormatName(), "PNG");
    EXPECT_EQ(picture->FrameCount(), 1);
    dwtest::RowContract contract(picture->Width(), picture->Height());
    picture->ReadFrame(0, contract);
    // Called after the last row and before violation is read, so that the contract can judge the
    // frame as a whole. An empty violation means that no promise was broken.
    contract.Finish();
    EXPECT_EQ(contract.violation, "");
    return contract.pixels;
}

void ExpectColours(const Bytes& file, const PngImage& im) {
    const std::vector<Rgba> got = Decode(file);
    // Guards the indexing below: with fewer pixels than w * h the loops would read past the end of
    // the vector. An ASSERT returns from this helper alone, so the calling test goes on with its
    // next picture.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(im.w) * static_cast<std::size_t>(im.h));
    // Pixels lie row after row, so pixel x, y is at y * w + x. The ASSERT stops at the first wrong
    // pixel, which keeps a broken picture from printing thousands of failures.
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x)
            ASSERT_EQ(got[static_cast<std::size_t>(y) * static_cast<std::size_t>(im.w) + static_cast<std::size_t>(x)],
                      Expected(im, x, y))
                << "pixel " << x << "," << y;
}

// Samples drawn at random; palettes fill every index the depth has.
PngImage RandomImage(int type, int depth, int w, int h, std::uint32_t seed, bool transparency) {
    // The generator's sequence is fixed by the C++ standard, and the values are taken with %
    // instead of a library distribution, whose results may differ between libraries. The same
    // arguments therefore give the same picture on any platform.
    std::mt19937 rng(seed);
    PngImage im;
    im.w = w, im.h = h, im.colourType = type, im.bitDepth = depth;
    // The largest sample of the depth. Depth 4 gives 15, and rng() % 16 then covers 0 to 15.
    const std::uint32_t top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    // Samples are interleaved: the channels of one pixel lie side by side, pixels follow in row
    // order. The colour type is set before Channels() is asked, since the count depends on it.
    im.samples.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(im.Channels()));
    for (auto& v : im.samples) v = static_cast<std::uint16_t>(rng() % (top + 1));
    // Colour types 4 and 6 take neither branch, so asking for transparency changes nothing for
    // them. EachFilterOnWideRows relies on this when it passes true for each variant.
    if (type == 3) {
        // One entry for each value the depth can hold, so no random index falls past the palette.
        // Depth 4 gives 16 entries.
        im.palette.resize(std::size_t{1} << depth);
        // The values of a braced list are evaluated from left to right, so the three calls fall in
        // a fixed order and the colours stay repeatable.
        for (auto& e : im.palette) e = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
        if (transparency) {
            // Half the palette and one more entry: 9 alphas for 16 colours leave the last 7 to the
            // opaque default. At depth 1 it is 2 / 2 + 1 = 2, so both entries have an alpha.
            im.paletteAlpha.resize(im.palette.size() / 2 + 1);
            for (auto& a : im.paletteAlpha) a = static_cast<std::uint8_t>(rng());
        }
    } else if (transparency && (type == 0 || type == 2)) {
        // The first pixel's value, so that some pixels match it.
        im.key = std::array<std::uint16_t, 3>{im.samples[0], type == 2 ? im.samples[1] : std::uint16_t{0},
                                              type == 2 ? im.samples[2] : std::uint16_t{0}};
    }
    return im;
}

// One combination the parameterised tests run on. The type is the number the PNG header stores, so
// it serves both for writing the file and for choosing the rule in Expected.
struct Variant {
    int type, depth;
    bool interlaced;
};

std::vector<Variant> AllVariants() {
    std::vector<Variant> v;
    // The bit depths the format allows for each colour type. They make 15 pairs, and with and
    // without interlacing 30 variants.
    const std::vector<std::pair<int, std::vector<int>>> depths = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& [type, list] : depths)
        for (int depth : list)
            for (bool interlaced : {false, true}) v.push_back({type, depth, interlaced});
    return v;
}

std::string VariantName(const testing::TestParamInfo<Variant>& info) {
    // Indexed by colour type; 1 and 5 are no PNG colour types and hold empty strings to keep the
    // others in place. GoogleTest wants unique names of letters, digits and underscores: type 0,
    // depth 16, interlaced becomes gray16_interlaced.
    static const char* names[] = {"gray", "", "rgb", "palette", "grayalpha", "", "rgba"};
    return std::string(names[info.param.type]) + std::to_string(info.param.depth) +
           (info.param.interlaced ? "_interlaced" : "");
}

// Holds no state: it ties the TEST_P bodies to the Variant parameter, and each body runs once for
// each value of AllVariants.
class EveryVariant : public testing::TestWithParam<Variant> {};

// Sizes that leave some Adam7 passes empty, fill them exactly, or cut them short;
// rows are filtered with each of the five filters in turn.
TEST_P(EveryVariant, DecodesToTheExactColours) {
    const Variant v = GetParam();
    // A 1 x 1 picture has its only pixel in the first Adam7 pass, which leaves six passes empty,
    // while 8 x 8 gives each of the seven passes at least one pixel. 9 x 1 and 1 x 9 have passes
    // that are skipped for want of rows or columns.
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {5, 5}, {8, 8}, {9, 1}, {1, 9}, {13, 7}, {37, 19}};
    // Gives each variant its own starting seed: colour type 3, depth 4, interlaced starts at 300 +
    // 8 + 1 = 309. It is raised before each picture, so the sizes of one variant do not share
    // samples.
    std::uint32_t seed = static_cast<std::uint32_t>(v.type * 100 + v.depth * 2 + v.interlaced);
    for (bool transparency : {false, true}) {
        // These types carry alpha in their samples and may have no tRNS, so a second round would
        // be the first one again with other random values.
        if (transparency && (v.type == 4 || v.type == 6)) continue;
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            const PngImage im = RandomImage(v.type, v.depth, sizes[i][0], sizes[i][1], ++seed, transparency);
            PngOptions options;
            options.interlaced = v.interlaced;
            // The size of the pieces cycles with the index, so single-byte and seven-byte chunks
            // each meet three of the nine picture sizes. Such pieces cut through the zlib header
            // and through filter bytes, which the reader has to join across chunk borders.
            options.idatSize = i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 7;  // IDAT split to single bytes, or sevens
            SCOPED_TRACE(std::to_string(im.w) + " x " + std::to_string(im.h) + (transparency ? " with tRNS" : "") +
                         ", IDAT pieces of " + std::to_string(options.idatSize));
            ExpectColours(dwtest::WritePng(im, options), im);
        }
    }
}

// Every filter on its own, across rows longer than one scratch window (32768 pixels).
TEST_P(EveryVariant, EachFilterOnWideRows) {
    const Variant v = GetParam();
    for (int filter = 0; filter < 5; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        // Three rows, so that the filters that look up have a row above them in the second and
        // third. When interlaced, only the last pass keeps the full width of 33001, for the middle
        // row; the pass before it has 16500 pixels a row.
        const PngImage im = RandomImage(v.type, v.depth, 33001, 3, static_cast<std::uint32_t>(filter + 7), true);
        PngOptions options;
        options.interlaced = v.interlaced;
        // Sets one filter for the whole picture, where DecodesToTheExactColours mixes them. A
        // fault in one filter then shows under that filter's number in the trace.
        options.filter = filter;
        options.level = 1;
        ExpectColours(dwtest::WritePng(im, options), im);
    }
}

// Without this line the TEST_P bodies would run for no variant at all. VariantName makes the
// ending of each test's name.
INSTANTIATE_TEST_SUITE_P(Png, EveryVariant, testing::ValuesIn(AllVariants()), VariantName);

// The filters that look left, run a pixel's channels at a time where the processor
// allows, give the bytes of the plain loop: bytes of few values, so that Paeth's
// distances tie often, and bytes near 0 and 255, so that sums wrap.
TEST(PngFilters, TheWideLoopsGiveThePlainLoopsBytes) {
    std::mt19937 random(99);
    // The list has nine values, and the % 9 below must follow its length: a larger divisor would
    // read past the array, a smaller one would leave values out.
    const std::uint8_t values[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    // The pixel sizes of RGB and RGBA at 8 and 16 bits. One-byte and two-byte pixels are not among
    // them.
    for (const std::size_t bpp : {3u, 4u, 6u, 8u}) {
        // The filters that use the pixel to the left are 1 (Sub), 3 (Average) and 4 (Paeth). Up
        // and None depend on no earlier byte of the same row.
        for (const std::uint8_t filter : {std::uint8_t{1}, std::uint8_t{3}, std::uint8_t{4}}) {
            // One pixel has nothing on its left but the row's edge; two and five are short rows,
            // where an access wider than a pixel comes near the end; 97 is long enough for the
            // loop to settle into its regular step.
            for (const std::size_t pixels : {1u, 2u, 5u, 97u}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + ", " + std::to_string(bpp) + " bytes a pixel, " +
                             std::to_string(pixels) + " pixels");
                const std::size_t n = bpp * pixels;
                std::vector<std::uint8_t> row(n), prev(n);
                for (auto& b : row) b = values[random() % 9];
                for (auto& b : prev) b = values[random() % 9];
                // Unfiltering works in place, so each of the two loops gets its own copy of the
                // same filtered row. Sharing one buffer would filter it twice.
                std::vector<std::uint8_t> want = row, got = row;
                // The pixel size is a template argument of UnfilterPixels but a run-time value
                // here, so the switch picks the matching instance; default stands for 8. The
                // lambda is generic because each predictor is a type of its own.
                auto plain = [&](auto predict) {
                    switch (bpp) {
                        case 3: return picture::filters::UnfilterPixels<3>(want.data(), prev.data(), n, predict);
                        case 4: return picture::filters::UnfilterPixels<4>(want.data(), prev.data(), n, predict);
                        case 6: return picture::filters::UnfilterPixels<6>(want.data(), prev.data(), n, predict);
                        default: return picture::filters::UnfilterPixels<8>(want.data(), prev.data(), n, predict);
                    }
                };
                if (filter == 1) plain(picture::filters::Left{});
                if (filter == 3) plain(picture::filters::Average{});
                if (filter == 4) plain(picture::filters::Paeth{});
                // A false result means that there is no wide loop to compare with. GTEST_SKIP
                // returns from the whole test body, so the first false also ends the combinations
                // still to come.
                if (!picture::filters::UnfilterWide(filter, got.data(), prev.data(), n, bpp)) {
                    GTEST_SKIP() << "this build has no wide filter loops";
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}

// Builds a picture from samples written out by hand. The height follows from their number: nine
// samples of a three-channel picture 3 wide give 9 / (3 * 3) = 1 row. With no samples the height
// is 0, so callers that pass an empty list set it themselves. The width must not be 0.
PngImage Pixels(int type, int depth, int w, std::vector<std::uint16_t> samples) {
    PngImage im;
    im.colourType = type, im.bitDepth = depth, im.w = w;
    // Has to run after colourType is set, which Channels() depends on, and before the samples are
    // moved away below.
    im.h = static_cast<int>(samples.size() / static_cast<std::size_t>(w * im.Channels()));
    im.samples = std::move(samples);
    return im;
}

TEST(Png, SixteenBitSamplesAreRoundedToEightBits) {
    // (v * 255 + 32767) / 65535, worked out by hand at the edges where it steps.
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> steps = {
        {0, 0}, {128, 0}, {129, 1}, {257, 1}, {385, 1}, {386, 2}, {32767, 127}, {32768, 128}, {65406, 254},
        {65407, 255}, {65534, 255}, {65535, 255}};
    for (int type : {0, 2, 4, 6}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE("colour type " + std::to_string(type) + (interlaced ? ", interlaced" : ""));
            PngImage im = Pixels(type, 16, static_cast<int>(steps.size()), {});
            // Pixels worked out a height of 0 from the empty list; the samples added below fill
            // exactly one row.
            im.h = 1;
            for (const auto& [v, want] : steps)
                for (int c = 0; c < im.Channels(); ++c) im.samples.push_back(v);
            PngOptions options;
            options.interlaced = interlaced;
            const std::vector<Rgba> got = Decode(dwtest::WritePng(im, options));
            ASSERT_EQ(got.size(), steps.size());
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const std::uint8_t w = steps[i].second;
                // Alpha samples are rounded by the same rule as colours; types without an alpha
                // channel come out opaque.
                const std::uint8_t a = type == 4 || type == 6 ? w : 255;
                EXPECT_EQ(got[i], (Rgba{w, w, w, a})) << "sample " << steps[i].first;
            }
        }
    }
}

// Each case lists a few pixels and the colours they must give, and is read both plain and
// interlaced, since the two ways of storing a picture may reach the transparency rules by
// different paths.
TEST(Png, TransparencyRules) {
    using Key = std::array<std::uint16_t, 3>;
    // The key goes in as given, even where it does not fit the depth. 0x10F has 15 in its low four
    // bits and 0x1C8 has 200 in its low byte, both values their pictures hold, so a reader that
    // cut the key down to the depth would wrongly clear a pixel.
    auto keyed = [](PngImage im, Key key) {
        im.key = key;
        return im;
    };
    // Takes the picture by value and returns it, so that a case can be written as one expression
    // inside the table.
    auto palette = [](PngImage im, std::vector<std::array<std::uint8_t, 3>> entries, Bytes alpha) {
        im.palette = std::move(entries);
        im.paletteAlpha = std::move(alpha);
        return im;
    };
    // In the first case 0x1234 is 4660, and (4660 * 255 + 32767) / 65535 is 18; 0x1235 gives 18
    // too and differs in alpha alone. The third sample, 0x0034, shares the key's low byte and must
    // stay opaque, which shows that both bytes are compared.
    const struct {
        const char* name;
        PngImage image;
        std::vector<Rgba> want;
    } cases[] = {
        // Compared before the reduction: 0x1235 reduces like 0x1234 but stays opaque.
        {"gray 16, key 0x1234", keyed(Pixels(0, 16, 3, {0x1234, 0x1235, 0x0034}), {0x1234, 0, 0}),
         {{18, 18, 18, 0}, {18, 18, 18, 255}, {0, 0, 0, 255}}},
        {"RGB 16, key 1 2 3", keyed(Pixels(2, 16, 3, {1, 2, 3, 1, 2, 4, 0x8000, 2, 3}), {1, 2, 3}),
         {{0, 0, 0, 0}, {0, 0, 0, 255}, {128, 0, 0, 255}}},
        {"RGB 8, key 10 20 30", keyed(Pixels(2, 8, 2, {10, 20, 30, 10, 20, 31}), {10, 20, 30}),
         {{10, 20, 30, 0}, {10, 20, 31, 255}}},
        {"gray 1, key 1", keyed(Pixels(0, 1, 3, {0, 1, 1}), {1, 0, 0}),
         {{0, 0, 0, 255}, {255, 255, 255, 0}, {255, 255, 255, 0}}},
        {"gray 2, key 2", keyed(Pixels(0, 2, 4, {0, 1, 2, 3}), {2, 0, 0}),
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 0}, {255, 255, 255, 255}}},
        {"gray 4, key 15", keyed(Pixels(0, 4, 3, {15, 14, 1}), {15, 0, 0}),
         {{255, 255, 255, 0}, {238, 238, 238, 255}, {17, 17, 17, 255}}},
        {"gray 8, key 200", keyed(Pixels(0, 8, 2, {200, 201}), {200, 0, 0}), {{200, 200, 200, 0}, {201, 201, 201, 255}}},
        // A key past the depth's range matches no pixel.
        {"gray 4, key 0x10F", keyed(Pixels(0, 4, 2, {15, 0}), {0x10F, 0, 0}),
         {{255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"gray 8, key 0x1C8", keyed(Pixels(0, 8, 1, {200}), {0x1C8, 0, 0}), {{200, 200, 200, 255}}},
        // Palette alpha for the first entries only; the rest are opaque.
        {"palette, tRNS shorter than PLTE", palette(Pixels(3, 2, 3, {0, 1, 2}), {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 128}),
         {{1, 2, 3, 0}, {4, 5, 6, 128}, {7, 8, 9, 255}}},
        // Indexes past PLTE are opaque black, tRNS or not.
        {"palette, index past PLTE", palette(Pixels(3, 4, 3, {1, 2, 15}), {{9, 9, 9}, {200, 100, 50}}, {7, 8}),
         {{200, 100, 50, 8}, {0, 0, 0, 255}, {0, 0, 0, 255}}},
        {"palette 8, 256 entries, alpha on all",
         [] {
             PngImage im = Pixels(3, 8, 2, {0, 255});
             // Gives each index its own red and its own alpha, so a lookup that is off by one
             // shows in the result. Index 0 gets alpha 0x55 and index 255 gets 255 ^ 0x55 = 0xAA.
             for (int i = 0; i < 256; ++i) {
                 const auto v = static_cast<std::uint8_t>(i);
                 im.palette.push_back({v, static_cast<std::uint8_t>(255 - i), 7});
                 im.paletteAlpha.push_back(static_cast<std::uint8_t>(i ^ 0x55));
             }
             return im;
         }(),
         {{0, 255, 7, 0x55}, {255, 0, 7, 0xAA}}},
    };
    for (const auto& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            PngOptions options;
            options.interlaced = interlaced;
            EXPECT_EQ(Decode(dwtest::WritePng(c.image, options)), c.want);
        }
    }
}

// ---- Refusals ----

// The small picture most cases start from: 6 x 4 RGB, or 6 x 4 palette of 4 bits.
PngImage Base(int type = 2) { return RandomImage(type, type == 3 ? 4 : 8, 6, 4, 99, false); }

// The base of most broken files: WritePng calls the edit with the finished list of chunks, so a
// case can add, drop, reorder or change them. The options come by value and are filled in here, so
// the caller's own copy stays as it was.
Bytes WithChunks(const PngImage& im, std::function<void(std::vector<PngChunk>&)> edit, PngOptions options = {}) {
    options.editChunks = std::move(edit);
    return dwtest::WritePng(im, options);
}
// Changes the data of IHDR, which is the first chunk. The cases count on its layout: width at byte
// 0, height at 4, bit depth at 8, colour type at 9, then compression, filter and interlace methods
// at 10, 11 and 12.
Bytes WithHeader(std::function<void(Bytes&)> edit, int type = 2) {
    return WithChunks(Base(type), [edit](std::vector<PngChunk>& c) { edit(c[0].data); });
}
// Changes the bytes before they are compressed, so the zlib stream itself stays sound. The base
// picture is 6 pixels of RGB wide, so a row is one filter byte and 18 samples, 19 bytes in all;
// byte 19 * 2 is the filter type of the third row.
Bytes WithFiltered(std::function<void(Bytes&)> edit, PngOptions options = {}) {
    options.editFiltered = std::move(edit);
    return dwtest::WritePng(Base(), options);
}
// Changes the zlib stream: two header bytes, the deflate data, four bytes of Adler-32. The header
// read as a number must be a multiple of 31. The method 7 case writes 0x77 and 9 because 0x7709 is
// 30473 = 31 * 983, which passes that check and reaches the test of the method. Bits 1 and 2 of
// the third byte are the type of the first block, and 3 is reserved.
Bytes WithCompressed(std::function<void(Bytes&)> edit) {
    PngOptions options;
    options.editCompressed = std::move(edit);
    return dwtest::WritePng(Base(), options);
}
// Throws instead of returning a special index, so a mistyped chunk name ends the test at once and
// never becomes an offset.
std::size_t Find(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    throw std::runtime_error("no chunk " + type);
}
// Puts the chunk before the first one of the named type. Repeated calls with the same name keep
// the order of the calls. The chunk comes by value, so passing an element of the same list, as in
// the second IHDR case, copies it before the list grows.
void Insert(std::vector<PngChunk>& chunks, const std::string& before, PngChunk chunk) {
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(Find(chunks, before)), std::move(chunk));
}
PngChunk Chunk(std::string type, Bytes data = {}) { return PngChunk{std::move(type), std::move(data), {}, false}; }
// Keeps the first size bytes. The size must not exceed the file's, since resize would then add
// zero bytes instead of cutting.
Bytes Cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

// The step that must fail: Load is LoadPng, which sees the chunks, Read is ReadFrame, which
// inflates and unfilters the rows.
enum class When { Load, Read };
// Stands for the exception type that has to be thrown: InvalidPicture, TruncatedFile or
// UnsupportedPicture, in this order.
enum class Kind { Invalid, ReadError, Unsupported };

// One broken file with the step it fails in, the type of the failure and its whole text. The
// message is compared exactly, so a change of wording in the reader has to be made here too.
struct Refusal {
    const char* name;
    Bytes file;
    When when;
    Kind kind;
    std::string message;
};

// Returns the whole table with its files already built, grouped by step: cases that fail while
// loading first, then those that load and fail while the rows are read.
std::vector<Refusal> Refusals() {
    const std::string nv = "PNG image is not valid: ";
    const Bytes good = dwtest::WritePng(Base());
    // The signature takes 8 bytes, the IHDR chunk 4 for its length, 4 for its type, 13 of data and
    // 4 of CRC, and the header of IDAT 8 more: the data begins at byte 41.
    const std::size_t idatAt = 8 + 25 + 8;  // data of the first IDAT, after the signature and IHDR
    // Writes a number in PNG's byte order, highest byte first: the shifts are 24, 16, 8 and 0, so
    // 65536 becomes 0, 1, 0, 0.
    auto u32 = [](Bytes& d, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    };
    const When L = When::Load, R = When::Read;
    const Kind I = Kind::Invalid, E = Kind::ReadError, U = Kind::Unsupported;
    // Some cuts are counted from the layout. IEND takes the last 12 bytes, so good.size() - 14
    // leaves two of the four CRC bytes of IDAT. A tEXt chunk with 3 bytes of data takes 4 + 4 + 3
    // + 4 = 15, so 8 + 25 + 15 ends the file exactly between two chunks.
    return {
        {"not a PNG signature", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 0}, L, I, nv + "bad signature"},
        {"cut in the signature", Cut(good, 5), L, E, nv + "the file ends early (in the signature)"},
        {"signature only", Cut(good, 8), L, E, nv + "the file ends early (before the image data)"},
        {"cut in a chunk header", Cut(good, 8 + 5), L, E, nv + "the file ends early (in a chunk header)"},
        {"cut in IHDR", Cut(good, 8 + 20), L, E, nv + "the file ends early (in chunk IHDR)"},
        {"cut in IDAT", Cut(good, idatAt + 3), L, E, nv + "the file ends early (in chunk IDAT)"},
        {"cut in the CRC of IDAT", Cut(good, good.size() - 14), L, E, nv + "the file ends early (in chunk IDAT)"},
        {"cut before the image data",
         Cut(WithChunks(Base(), [](auto& c) { Insert(c, "IDAT", Chunk("tEXt", {'a', 0, 'b'})); }), 8 + 25 + 15), L, E,
         nv + "the file ends early (before the image data)"},
        {"first chunk not IHDR", WithChunks(Base(), [](auto& c) { c.insert(c.begin(), Chunk("tEXt", {'a', 0})); }), L,
         I, nv + "the first chunk is tEXt, not IHDR"},
        {"IHDR of 14 bytes", WithHeader([](Bytes& d) { d.push_back(0); }), L, I, nv + "IHDR chunk of 14 bytes, not 13"},
        {"IHDR of 12 bytes", WithHeader([](Bytes& d) { d.pop_back(); }), L, I, nv + "IHDR chunk of 12 bytes, not 13"},
        {"second IHDR", WithChunks(Base(), [](auto& c) { Insert(c, "IDAT", c[0]); }), L, I, nv + "a second IHDR chunk"},
        {"width of 0", WithHeader([&](Bytes& d) { u32(d, 0, 0); }), L, I, nv + "width of 0"},
        {"width of 2^31", WithHeader([&](Bytes& d) { u32(d, 0, 0x80000000u); }), L, I, nv + "width of 2147483648"},
        {"height of 0", WithHeader([&](Bytes& d) { u32(d, 4, 0); }), L, I, nv + "height of 0"},
        {"height of 2^32 - 1", WithHeader([&](Bytes& d) { u32(d, 4, 0xFFFFFFFFu); }), L, I, nv + "height of 4294967295"},
        {"colour type 1", WithHeader([](Bytes& d) { d[9] = 1; }), L, I, nv + "unknown colour type 1"},
        {"colour type 7", WithHeader([](Bytes& d) { d[9] = 7; }), L, I, nv + "unknown colour type 7"},
        {"depth 16 palette", WithHeader([](Bytes& d) { d[8] = 16; }, 3), L, I, nv + "bit depth 16 with colour type 3"},
        {"depth 4 RGB", WithHeader([](Bytes& d) { d[8] = 4; }), L, I, nv + "bit depth 4 with colour type 2"},
        {"depth 3 gray", WithHeader([](Bytes& d) { d[8] = 3, d[9] = 0; }), L, I, nv + "bit depth 3 with colour type 0"},
        {"depth 1 RGBA", WithHeader([](Bytes& d) { d[8] = 1, d[9] = 6; }), L, I, nv + "bit depth 1 with colour type 6"},
        {"depth 0 gray and alpha", WithHeader([](Bytes& d) { d[8] = 0, d[9] = 4; }), L, I,
         nv + "bit depth 0 with colour type 4"},
        {"compression method 1", WithHeader([](Bytes& d) { d[10] = 1; }), L, I, nv + "unknown compression method 1"},
        {"filter method 1", WithHeader([](Bytes& d) { d[11] = 1; }), L, I, nv + "unknown filter method 1"},
        {"interlace method 2", WithHeader([](Bytes& d) { d[12] = 2; }), L, I, nv + "unknown interlace method 2"},
        {"more than 2^31 - 1 pixels", WithHeader([&](Bytes& d) { u32(d, 0, 65536), u32(d, 4, 32768); }), L, U,
         "Picture is too large: 65536 x 32768 pixels"},
        {"PLTE in a gray picture",
         WithChunks(Base(0), [](auto& c) { Insert(c, "IDAT", Chunk("PLTE", {1, 2, 3})); }), L, I,
         nv + "PLTE chunk in a gray picture"},
        {"PLTE in a gray and alpha picture",
         WithChunks(Base(4), [](auto& c) { Insert(c, "IDAT", Chunk("PLTE", {1, 2, 3})); }), L, I,
         nv + "PLTE chunk in a gray picture"},
        {"second PLTE", WithChunks(Base(3), [](auto& c) { Insert(c, "IDAT", c[Find(c, "PLTE")]); }), L, I,
         nv + "a second PLTE chunk"},
        {"PLTE after IDAT", WithChunks(Base(2), [](auto& c) { Insert(c, "IEND", Chunk("PLTE", {1, 2, 3})); }), L, I,
         nv + "PLTE chunk after IDAT"},
        {"PLTE after tRNS",
         WithChunks(Base(2),
                    [](auto& c) {
                        // Both go in before IDAT in the order of the calls, so tRNS ends up ahead
                        // of PLTE. The picture is RGB, where a palette is optional and a tRNS of 6
                        // bytes is right, so the order alone is wrong.
                        Insert(c, "IDAT", Chunk("tRNS", {0, 1, 0, 2, 0, 3}));
                        Insert(c, "IDAT", Chunk("PLTE", {1, 2, 3}));
                    }),
         L, I, nv + "PLTE chunk after tRNS"},
        {"PLTE of 7 bytes", WithChunks(Base(3), [](auto& c) { c[Find(c, "PLTE")].data.resize(7); }), L, I,
         nv + "PLTE chunk of 7 bytes, not a multiple of 3"},
        {"empty PLTE", WithChunks(Base(3), [](auto& c) { c[Find(c, "PLTE")].data.clear(); }), L, I,
         nv + "PLTE chunk with no entries"},
        {"PLTE of 257 entries", WithChunks(Base(3), [](auto& c) { c[Find(c, "PLTE")].data.resize(771); }), L, I,
         nv + "PLTE chunk of 257 entries, more than 256"},
        {"no PLTE in a palette picture", WithChunks(Base(3), [](auto& c) { c.erase(c.begin() + 1); }), L, I,
         nv + "no PLTE chunk in a palette picture"},
        {"tRNS in an RGBA picture", WithChunks(Base(6), [](auto& c) { Insert(c, "IDAT", Chunk("tRNS", {0, 1, 0, 2, 0, 3})); }),
         L, I, nv + "tRNS chunk in a picture with alpha"},
        {"tRNS in a gray and alpha picture", WithChunks(Base(4), [](auto& c) { Insert(c, "IDAT", Chunk("tRNS", {0, 1})); }),
         L, I, nv + "tRNS chunk in a picture with alpha"},
        {"second tRNS",
         WithChunks(Base(0),
                    [](auto& c) {
                        Insert(c, "IDAT", Chunk("tRNS", {0, 1}));
                        Insert(c, "IDAT", Chunk("tRNS", {0, 1}));
                    }),
         L, I, nv + "a second tRNS chunk"},
        {"tRNS after IDAT", WithChunks(Base(0), [](auto& c) { Insert(c, "IEND", Chunk("tRNS", {0, 1})); }), L, I,
         nv + "tRNS chunk after IDAT"},
        {"tRNS before PLTE", WithChunks(Base(3), [](auto& c) { Insert(c, "PLTE", Chunk("tRNS", {0})); }), L, I,
         nv + "tRNS chunk before PLTE"},
        {"tRNS longer than PLTE",
         WithChunks(Base(3), [](auto& c) { Insert(c, "IDAT", Chunk("tRNS", Bytes(c[Find(c, "PLTE")].data.size() / 3 + 1))); }),
         L, I, nv + "tRNS chunk of 17 entries for a palette of 16"},
        {"gray tRNS of 3 bytes", WithChunks(Base(0), [](auto& c) { Insert(c, "IDAT", Chunk("tRNS", {0, 1, 2})); }), L, I,
         nv + "tRNS chunk of 3 bytes in a gray picture, not 2"},
        {"RGB tRNS of 2 bytes", WithChunks(Base(2), [](auto& c) { Insert(c, "IDAT", Chunk("tRNS", {0, 1})); }), L, I,
         nv + "tRNS chunk of 2 bytes in an RGB picture, not 6"},
        {"IDAT chunks apart",
         [] {
             // Ten bytes a piece splits the data into several IDAT chunks. The list is then IHDR,
             // IDAT, IDAT and so on, and begin() + 2 puts the text chunk between the first two
             // pieces.
             PngOptions o;
             o.idatSize = 10;
             return WithChunks(Base(), [](auto& c) { c.insert(c.begin() + 2, Chunk("tEXt", {'a', 0})); }, o);
         }(),
         L, I, nv + "IDAT chunks that are not consecutive"},
        {"unknown critical chunk", WithChunks(Base(), [](auto& c) { Insert(c, "IDAT", Chunk("CgBI", {0, 0, 0, 0})); }), L,
         I, nv + "unknown critical chunk CgBI"},
        {"chunk type with a digit", WithChunks(Base(), [](auto& c) { Insert(c, "IDAT", Chunk("ab1d")); }), L, I,
         nv + "a chunk type that is not four letters"},
        {"chunk type with a zero byte", WithChunks(Base(), [](auto& c) { Insert(c, "IEND", Chunk(std::string("te\0t", 4))); }),
         L, I, nv + "a chunk type that is not four letters"},
        {"length of 2^31", WithChunks(Base(), [](auto& c) { c[Find(c, "IDAT")].length = 0x80000000u; }), L, I,
         nv + "chunk IDAT longer than 2^31 - 1 bytes"},
        {"length past the end", WithChunks(Base(), [](auto& c) { c[Find(c, "IDAT")].length = 100000; }), L, E,
         nv + "the file ends early (in chunk IDAT)"},
        {"bad CRC in IHDR", WithChunks(Base(), [](auto& c) { c[0].badCrc = true; }), L, I, nv + "bad CRC in chunk IHDR"},
        {"bad CRC in PLTE", WithChunks(Base(3), [](auto& c) { c[1].badCrc = true; }), L, I, nv + "bad CRC in chunk PLTE"},
        {"bad CRC in IDAT",
         [] {
             // With pieces of five bytes the list is IHDR followed by many IDAT chunks, so c[3] is
             // the third piece. The CRC therefore has to be checked for later pieces as well, not
             // just for the first.
             PngOptions o;
             o.idatSize = 5;
             return WithChunks(Base(), [](auto& c) { c[3].badCrc = true; }, o);
         }(),
         L, I, nv + "bad CRC in chunk IDAT"},
        {"bad CRC in an ignored chunk",
         WithChunks(Base(), [](auto& c) {
             Insert(c, "IEND", Chunk("tEXt", {'a', 0}));
             // Looked up again after the insertion, because the new chunk's position depends on
             // where IEND was.
             c[Find(c, "tEXt")].badCrc = true;
         }),
         L, I, nv + "bad CRC in chunk tEXt"},
        {"bad CRC in IEND", WithChunks(Base(), [](auto& c) { c.back().badCrc = true; }), L, I, nv + "bad CRC in chunk IEND"},
        {"IEND with data", WithChunks(Base(), [](auto& c) { c.back().data = {1, 2, 3, 4}; }), L, I,
         nv + "IEND chunk of 4 bytes, not 0"},
        {"IEND before IDAT", WithChunks(Base(), [](auto& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(Find(c, "IDAT"))); }),
         L, I, nv + "no IDAT chunk"},
        {"image data far too short", WithHeader([&](Bytes& d) { u32(d, 0, 40000), u32(d, 4, 40000); }), L, E,
         nv + "the image data is too short for 40000 x 40000 pixels"},

        {"bad zlib header", WithCompressed([](Bytes& z) { z[1] ^= 1; }), R, I,
         nv + "bad compressed data (incorrect header check)"},
        {"zlib method 7", WithCompressed([](Bytes& z) { z[0] = 0x77, z[1] = 9; }), R, I,
         nv + "bad compressed data (unknown compression method)"},
        {"preset dictionary",
         WithCompressed([](Bytes& z) {
             z[1] = 0x20;  // FDICT, with the check bits that make the header a multiple of 31
             // Adds what is lacking to the next multiple of 31; the outer % 31 turns a lack of 31
             // into 0 when the header already fits. With a first byte of 0x78, 0x7820 is 30752 =
             // 31 * 992 and nothing is added. Without valid check bits zlib would complain about
             // the header and never get to the dictionary.
             z[1] = static_cast<std::uint8_t>(z[1] + (31 - (z[0] * 256 + z[1]) % 31) % 31);
         }),
         R, I, nv + "bad compressed data (preset dictionary)"},
        {"reserved block type", WithCompressed([](Bytes& z) { z[2] |= 0x06; }), R, I,
         nv + "bad compressed data (invalid block type)"},
        {"filter type 7", WithFiltered([](Bytes& f) { f[19 * 2] = 7; }), R, I, nv + "unknown filter type 7"},
        {"filter type 255 in an interlaced picture",
         [] {
             PngOptions o;
             o.interlaced = true;
             // The last Adam7 pass takes the odd rows at full width, so its last row is 1 + 6 * 3
             // = 19 bytes long, and the byte 19 from the end is that row's filter type.
             o.editFiltered = [](Bytes& f) { f[f.size() - 19] = 255; };  // the last row of the last pass
             return dwtest::WritePng(Base(), o);
         }(),
         R, I, nv + "unknown filter type 255"},
        {"zlib stream ends a row early", WithFiltered([](Bytes& f) { f.resize(f.size() - 19); }), R, E,
         nv + "the zlib stream ends before the last row"},
        {"zlib stream ends a byte early", WithFiltered([](Bytes& f) { f.pop_back(); }), R, E,
         nv + "the zlib stream ends before the last row"},
        {"image data cut", WithCompressed([](Bytes& z) { z.resize(z.size() / 2); }), R, E,
         nv + "the image data is cut before the last row"},
        {"image data cut, IEND missing",
         WithChunks(Base(),
                    [](auto& c) {
                        // IEND goes first, then half of the image data. Neither stops the loading:
                        // a file may end without IEND, and the half that is left is still more
                        // than the least that 76 bytes of rows can shrink to. The cut is noticed
                        // only when the rows run out.
                        c.pop_back();
                        c[Find(c, "IDAT")].data.resize(c[Find(c, "IDAT")].data.size() / 2);
                    }),
         R, E, nv + "the image data is cut before the last row"},
    };
}

TEST(Png, EachRefusalHasItsOwnMessage) {
    for (const Refusal& c : Refusals()) {
        SCOPED_TRACE(c.name);
        // Stays in place if nothing is thrown, so a file that is accepted by mistake shows up as a
        // wrong message.
        std::string message = "(none)";
        When when = When::Load;
        // Empty until an exception is caught, and an empty optional equals none of the kinds.
        // Exceptions of other types are not caught here and fail the test through GoogleTest.
        std::optional<Kind> kind;
        try {
            // Calls LoadPng itself, because LoadPicture would refuse a bad signature with its own
            // message about all formats before the PNG reader saw the file.
            auto picture = LoadPng(MemoryInputFile(c.file));
            // Reached only when LoadPng has returned, so an exception from here on counts as a
            // failure of reading.
            when = When::Read;
            dwtest::RowContract contract(picture->Width(), picture->Height(), false);
            picture->ReadFrame(0, contract);
            // Evaluated only if the whole frame was read without an exception; the expectations
            // after the handlers then report the missing refusal.
            EXPECT_EQ(contract.violation, "");
        } catch (const TruncatedFile& e) {
            message = e.what();
            kind = Kind::ReadError;
        } catch (const InvalidPicture& e) {
            message = e.what();
            kind = Kind::Invalid;
        } catch (const UnsupportedPicture& e) {
            message = e.what();
            kind = Kind::Unsupported;
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(when, c.when) << "fails while " << (when == When::Load ? "loading" : "reading");
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(Png, LoadPictureKnowsTheSignature) {
    auto picture = LoadPicture(MemoryInputFile(dwtest::WritePng(Base())));
    EXPECT_STREQ(picture->FormatName(), "PNG");
    EXPECT_EQ(picture->Width(), 6);
    EXPECT_EQ(picture->Height(), 4);
    // Seven bytes of the signature are no PNG file.
    try {
        // The result is not kept, since the call has to throw. If it returns, ADD_FAILURE below
        // marks the test as failed.
        LoadPicture(MemoryInputFile(Cut(dwtest::WritePng(Base()), 7)));
        ADD_FAILURE() << "loaded";
    } catch (const InvalidPicture& e) {
        EXPECT_STREQ(e.what(), "Not a picture: the file is not BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM");
    }
}

// ---- What is tolerated, each decoding to the picture's exact colours ----

TEST(Png, ToleratedLayouts) {
    const PngImage im = Base();
    const PngImage pal = Base(3);
    auto chunks = [](const PngImage& image, std::function<void(std::vector<PngChunk>&)> edit) {
        return WithChunks(image, std::move(edit));
    };
    // Takes the file by value and appends to the copy, so the result is a whole PNG with something
    // after its IEND chunk.
    auto bytesAfter = [](Bytes file, Bytes more) {
        file.insert(file.end(), more.begin(), more.end());
        return file;
    };
    // The picture is held by reference and must outlive the table; im and pal above do. In the
    // case that cuts right after the last row, the four bytes dropped are the stream's Adler-32,
    // so the deflate data itself is still complete.
    const struct {
        const char* name;
        const PngImage& image;
        Bytes file;
    } cases[] = {
        {"IEND missing", im, chunks(im, [](auto& c) { c.pop_back(); })},
        {"bytes after IEND", im, bytesAfter(dwtest::WritePng(im), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"a chunk after IEND", im, bytesAfter(dwtest::WritePng(im), dwtest::PngFile({Chunk("IDAT", {1, 2})}))},
        // More decompressed data than the rows need is not inflated further.
        {"extra data after the last row", im, WithFiltered([](Bytes& f) { f.resize(f.size() + 5000, 0x33); })},
        {"the stream cut right after the last row", im, WithCompressed([](Bytes& z) { z.resize(z.size() - 4); })},
        // The chunks' CRCs are the check against damage; the stream's own checksum is not read.
        {"a wrong Adler-32 under right CRCs", im, WithCompressed([](Bytes& z) { z.back() ^= 0x40; })},
        {"zero-length IDAT chunks", im,
         chunks(im,
                [](auto& c) {
                    // Empty IDAT chunks on both sides of the real one. They still follow each
                    // other directly, so the rule that IDAT chunks be consecutive is kept.
                    Insert(c, "IDAT", Chunk("IDAT"));
                    Insert(c, "IEND", Chunk("IDAT"));
                })},
        {"ancillary chunks everywhere", im,
         chunks(im,
                [](auto& c) {
                    Insert(c, "IDAT", Chunk("gAMA", {0, 0, 0xB1, 0x8F}));
                    // The contents are not a real colour profile. The case passes only if the
                    // reader leaves the chunk alone and neither parses it nor changes colours by
                    // it.
                    Insert(c, "IDAT", Chunk("iCCP", Bytes(300, 7)));
                    Insert(c, "IDAT", Chunk("zzZz", {1}));
                    Insert(c, "IEND", Chunk("tEXt", {'k', 0, 'v'}));
                })},
        // An animation's default image is the picture; its other frames are skipped.
        {"APNG chunks", im,
         chunks(im,
                [](auto& c) {
                    // The file is read without asking for frames, and Decode expects a frame count
                    // of 1, so these chunks must not turn the picture into an animation. Their
                    // contents are mere filler and would not make a valid one.
                    Insert(c, "IDAT", Chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0}));
                    Insert(c, "IDAT", Chunk("fcTL", Bytes(26, 0)));
                    Insert(c, "IEND", Chunk("fcTL", Bytes(26, 1)));
                    Insert(c, "IEND", Chunk("fdAT", {0, 0, 0, 2, 0x78, 0x9C, 3, 0}));
                })},
        {"a suggested palette in an RGB picture", im, chunks(im, [](auto& c) { Insert(c, "IDAT", Chunk("PLTE", {1, 2, 3})); })},
        {"PLTE with more entries than the depth", pal,
         chunks(pal, [](auto& c) { c[Find(c, "PLTE")].data.resize(3 * 256, 5); })},
        {"empty palette tRNS", pal, chunks(pal, [](auto& c) { Insert(c, "IDAT", Chunk("tRNS")); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectColours(c.file, c.image);
    }
}

// ---- Hostile sizes ----


// Counts what it is given and keeps nothing.
class CountingSink : public RowSink {
public:
    void SetPalette(const Rgba* colours) override { first = colours[0]; }
    // Ignores the position and adds up the lengths. The sum tells how many pixels arrived before a
    // failure, not whether they were right; ExpectColours checks that separately.
    void PutPixels(std::int32_t, std::int32_t, std::int32_t count, PixelFormat, const std::uint8_t*) override {
        pixels += static_cast<std::uint64_t>(count);
    }
    // A run counts as the pixels it stands for, so the total is the same whether a row comes as
    // pixels or as runs.
    void PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t) override {
        pixels += static_cast<std::uint64_t>(count);
    }
    // Starts at 0 and is not reset between frames, so each reading that is to be measured needs a
    // sink of its own.
    std::uint64_t pixels = 0;
    Rgba first;
};

// Large pictures are inflated ahead on a second thread; what reaches the rows is what
// inflating in turn gives: every row before the one the data fails in, then that
// failure's line, and a failure of the rows' own (a bad filter, the sink's) first
// when it comes first.
TEST(PngAhead, RowsAndErrorsAsInflatingInTurn) {
    // Rows of 1.2 MB, inflated ahead; and one-pixel rows, read many at a time.
    const struct {
        // The first shape has few long rows, the second 300000 rows of two bytes, filter byte
        // included, so one step of inflating covers a great many rows and a failure falls in the
        // middle of a batch.
        int type, w, h;
    } shapes[] = {{2, 1000, 400}, {0, 1, 300000}};
    for (const auto& shape : shapes) {
        const int w = shape.w, h = shape.h;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const PngImage im = RandomImage(shape.type, 8, w, h, 5, false);
        // Bytes of one row before compression: the samples and the filter byte. The shapes give 3
        // * 1000 + 1 = 3001 and 1 + 1 = 2, and a row's filter type lies at its number times this.
        const std::size_t row = static_cast<std::size_t>(im.Channels() * w) + 1;
        const std::string nv = "PNG image is not valid: ";
        // Rows 300, 99, 200 and 350 of 400.
        const auto q3 = static_cast<std::size_t>(h) * 3 / 4, q1 = static_cast<std::size_t>(h) / 4 - 1,
                   half = static_cast<std::size_t>(h) / 2, e7 = static_cast<std::size_t>(h) * 7 / 8;
        // Wraps an edit of the unfiltered-to-be rows in a set of options, so that a case can name
        // its damage in one line.
        auto filtered = [](std::function<void(Bytes&)> edit) {
            PngOptions o;
            o.level = 1;
            o.editFiltered = std::move(edit);
            return o;
        };
        // The rows field is the number of whole rows that must reach the sink before the error; an
        // empty message means that no error is expected. Cutting at q3 * row + row / 2 leaves rows
        // 0 to 299 whole and half of row 300, so 300 rows arrive. In the filter type 9 case the
        // cut at row 350 may be met early by the inflating, and the bad filter in row 200 must
        // still be the one reported.
        const struct {
            const char* name;
            PngOptions options;
            std::uint64_t rows;
            std::string message;
        } cases[] = {
            {"whole", filtered([](Bytes&) {}), static_cast<std::uint64_t>(h), ""},
            {"zlib stream ends inside the row three quarters down",
             filtered([&](Bytes& f) { f.resize(q3 * row + row / 2); }), q3, nv + "the zlib stream ends before the last row"},
            {"zlib stream ends after the row a quarter down", filtered([&](Bytes& f) { f.resize(q1 * row); }), q1,
             nv + "the zlib stream ends before the last row"},
            {"filter type 9 in the row after half, the stream ending later",
             filtered([&](Bytes& f) { f[half * row] = 9, f.resize(e7 * row); }), half, nv + "unknown filter type 9"},
            {"filter type 6 in the last row", filtered([&](Bytes& f) { f[static_cast<std::size_t>(h - 1) * row] = 6; }),
             static_cast<std::uint64_t>(h - 1), nv + "unknown filter type 6"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A new sink for each case, because its count has to start from 0.
            CountingSink sink;
            std::string message;
            try {
                // The picture is a temporary that lives until the end of this statement, so an
                // exception from ReadFrame also destroys it, with whatever is still inflating
                // ahead.
                LoadPng(MemoryInputFile(dwtest::WritePng(im, c.options)))->ReadFrame(0, sink);
            } catch (const std::exception& e) {
                message = e.what();
            }
            EXPECT_EQ(message, c.message);
            // On a failure the rows before it must have been handed over in full and nothing of
            // the failing row: 300 rows of 1000 pixels make 300000.
            EXPECT_EQ(sink.pixels, c.rows * static_cast<std::uint64_t>(w));
        }
        {
            SCOPED_TRACE("the sink fails in row 3");
            // Stands for an output that breaks down while the reader works. It overrides PutPixels
            // alone, which is the call 8-bit gray and RGB rows arrive by here.
            class Failing : public CountingSink {
            public:
                void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, PixelFormat f,
                               const std::uint8_t* p) override {
                    // Rows count from 0, so y == 2 is the third. The exception comes before the
                    // count, which therefore stops at two rows.
                    if (y == 2) throw std::runtime_error("sink full");
                    CountingSink::PutPixels(y, x, count, f, p);
                }
            } sink;
            std::string message;
            try {
                LoadPng(MemoryInputFile(dwtest::WritePng(im, filtered([](Bytes&) {}))))->ReadFrame(0, sink);
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
            // The sink's own exception has to come out with its text as it was, not replaced by a
            // message of the reader about the rest of the data.
            EXPECT_EQ(message, "sink full");
            EXPECT_EQ(sink.pixels, 2u * static_cast<std::uint64_t>(w));
        }
        ExpectColours(dwtest::WritePng(im, filtered([](Bytes&) {})), im);
    }
}

// A file that claims `w` x `h` and holds a few compressed bytes.
Bytes Claim(std::uint32_t w, std::uint32_t h, int depth, int type, bool interlaced) {
    // Writes a real picture of one black pixel and then swaps its header. The file is sound in its
    // chunks and its zlib stream, and only the claimed size disagrees with the little data it
    // holds.
    PngImage im = Pixels(type, depth, 1, {});
    im.h = 1;
    im.samples.assign(static_cast<std::size_t>(im.Channels()), 0);
    // A palette picture without PLTE would be refused for that reason and never reach the check of
    // the size.
    if (type == 3) im.palette = {{0, 0, 0}};
    PngOptions o;
    // Replaces the whole of IHDR's data, depth and colour type included. The values are captured
    // by copy, so the function does not depend on the parameters staying alive.
    o.editChunks = [=](std::vector<PngChunk>& c) { c[0].data = dwtest::PngHeaderData(w, h, depth, type, interlaced); };
    return dwtest::WritePng(im, o);
}

TEST(PngHostile, HugeClaimsInTinyFilesFailBeforeAnyLargeAllocation) {
    // The sizes stay just inside the limit of 2^31 - 1 pixels: 46340 * 46340 is 2147395600, while
    // 46341 squared would be past it. They are therefore refused for their lack of data and not
    // for being too large.
    const struct {
        std::uint32_t w, h;
        int depth, type;
        bool interlaced;
    } claims[] = {
        {2147483647, 1, 8, 0, false},  // one byte a pixel, 2^31 - 1 pixels in one row
        {1, 2147483647, 8, 0, false},
        {46340, 46340, 8, 3, false},
        {46340, 46340, 16, 6, false},
        {2147483647, 1, 1, 0, true},
        {46340, 46340, 16, 6, true},
        {46340, 46340, 8, 4, true},
    };
    for (const auto& c : claims) {
        const std::string size = std::to_string(c.w) + " x " + std::to_string(c.h);
        SCOPED_TRACE(size + ", colour type " + std::to_string(c.type) + (c.interlaced ? ", interlaced" : ""));
        const Bytes file = Claim(c.w, c.h, c.depth, c.type, c.interlaced);
        // The claims are only worth testing if the file is tiny, so this is an ASSERT: the figures
        // below would prove nothing for a larger one.
        ASSERT_LE(file.size(), 100u);
        bool pastEnd = false;
        std::string message;
        std::size_t largest = 0;
        {
            // Begins after the file's bytes have been made and ends with the braces, so its figure
            // is copied out to largest before that. Comparing and printing outside the scope do
            // not count.
            dwtest::AllocationWatch watch;
            try {
                LoadPng(std::make_unique<WatchedFile>(file, pastEnd));
            } catch (const TruncatedFile& e) {
                message = e.what();
            }
            largest = watch.Largest();
        }
        EXPECT_EQ(message, "PNG image is not valid: the image data is too short for " + size + " pixels");
        // A kilobyte leaves room for small objects and the message but not for a row: a single row
        // of 2147483647 gray pixels would ask for 2 GiB. The size must therefore be weighed
        // against the file's length before a buffer is made.
        EXPECT_LE(largest, 1024u);
        // WatchedFile was given this flag by reference. It has to stay false: the claimed size
        // must not lead the reader to ask for bytes past the end of the file.
        EXPECT_FALSE(pastEnd);
    }
}

// A run of many icons pays for every block it clears and hands back: a small picture's
// scratch (its band of rows, its converted colours) is as large as the picture, not
// as the largest piece a reader hands over, whatever the rows' form.
TEST(PngMemory, SmallPicturesTakeScratchOfTheirOwnSize) {
    const struct {
        // The sizes run from a single pixel to one row of 4096, so scratch of a fixed size would
        // show at the small end and a wrong estimate of the row at the wide end.
        int w, h, type;
    } cases[] = {{32, 32, 6}, {32, 32, 2}, {16, 16, 3}, {1, 1, 2}, {300, 2, 6}, {4096, 1, 2}};
    std::uint32_t seed = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", type " << c.type);
        std::vector<dwtest::Rgba8> colours(static_cast<std::size_t>(c.w) * static_cast<std::size_t>(c.h));
        for (auto& colour : colours) {
            // A simple generator of pseudo-random numbers; the unsigned arithmetic wraps at 2^32,
            // which is well defined. The masks used below leave 3 bits of red and 2 each of green
            // and blue, 8 * 4 * 4 = 128 colours at most, fewer than the 256 a palette holds.
            seed = seed * 1103515245u + 12345u;
            // A few colours, so that a palette can hold them.
            colour = {static_cast<std::uint8_t>((seed >> 24) & 0xE0), static_cast<std::uint8_t>((seed >> 16) & 0xC0),
                      static_cast<std::uint8_t>((seed >> 8) & 0xC0), 255};
        }
        const std::vector<std::uint8_t> file = dwtest::WritePng(dwtest::ImageFromColours(c.w, c.h, colours, c.type, 8));
        bool pastEnd = false;
        // Loaded before the watch starts, so the figure covers the conversion alone: the bands of
        // rows, the colours and the state of inflating.
        auto picture = LoadPng(std::make_unique<WatchedFile>(file, pastEnd));
        dotwright::ink::InkOptions options;
        options.values.kind = dotwright::ink::Values::Kind::Colour;
        options.values.colour = dotwright::ink::ColourFormat::Rgb565;
        dwtest::ValueGridSink sink(c.w, c.h);
        std::size_t largest = 0;
        {
            dwtest::AllocationWatch watch;
            dotwright::ink::ConvertFrameValues(*picture, 0, options, sink, nullptr);
            largest = watch.Largest();
        }
        // Comes before the single values are looked at, so that the grid is known to be filled
        // when At reads it.
        sink.ExpectWhole();
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const auto [r, g, b, a] = colours[i];
            const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(c.w)), y = static_cast<std::int32_t>(i / static_cast<std::size_t>(c.w));
            // Packs 5 bits of red, 6 of green and 5 of blue into 16. Red 0xE0, green 0xC0 and blue
            // 0xC0 give 28 << 11 | 48 << 5 | 24 = 0xE618. The low bits are cut off without
            // rounding.
            ASSERT_EQ(sink.At(x, y), static_cast<std::uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)) << x << ", " << y;
        }
        // zlib's window of 32 KiB and its state are the largest blocks left.
        EXPECT_LE(largest, std::size_t{40} << 10);
        EXPECT_FALSE(pastEnd);
    }
}

// An interlaced picture is held whole while its passes come, as little a pixel as the
// later stages tell apart: its figure is that of the same picture not interlaced (two
// rows) and the copy.
TEST(PngMemory, InterlacedCopiesKeepWhatTheColoursNeed) {
    const struct {
        int type, depth;
        bool transparency;
        // Examples at 40 pixels: gray of 1 bit stays packed in 40 / 8 = 5 bytes, opaque 16-bit
        // gray needs one byte a pixel, and RGB three, which makes 120. A tRNS key or an alpha
        // channel takes four bytes a pixel, 160.
        std::uint64_t rowBytes;  // of the copy, 40 pixels wide
    } cases[] = {
        {0, 1, false, 5},   {0, 8, false, 40},  {0, 16, false, 40}, {0, 16, true, 160}, {2, 8, false, 120},
        {2, 16, false, 120}, {2, 8, true, 160}, {3, 4, false, 20},  {4, 8, false, 160}, {6, 16, false, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("colour type " + std::to_string(c.type) + ", depth " + std::to_string(c.depth) +
                     (c.transparency ? " with tRNS" : ""));
        const PngImage im = RandomImage(c.type, c.depth, 40, 30, 5, c.transparency);
        PngOptions options;
        // The figure without interlacing covers the rows and the fixed parts. It is subtracted
        // below, so that only the whole-picture copy remains.
        const std::uint64_t plain = LoadPng(MemoryInputFile(dwtest::WritePng(im, options)))->ReadingMemory(1);
        options.interlaced = true;
        const Bytes file = dwtest::WritePng(im, options);
        // The difference must be exact: for 1-bit gray 5 * 30 = 150 bytes. The same picture is
        // written both times, so nothing else can account for it.
        EXPECT_EQ(LoadPng(MemoryInputFile(file))->ReadingMemory(1) - plain, c.rowBytes * 30);
        // Reads the colours as well, so that a smaller copy cannot be bought with lost bits.
        ExpectColours(file, im);
    }
}

// A small file that inflates to a large picture: memory stays a few rows, and the work
// is the picture's rows and no more.
TEST(PngHostile, BombsNeedRowsOfMemoryWhenNotInterlaced) {
    const struct {
        int type, depth, w, h;
        bool interlaced;
        // The limits follow from the picture: 1024 x 1024 at 3 bytes a pixel is 3 MiB, with 64 KiB
        // on top for everything smaller. For the wide RGBA case a row is 65536 * 8 bytes = 512
        // KiB, kept twice, so 1 MiB and the same allowance.
        std::size_t most;  // the largest single allocation allowed
    } cases[] = {
        {0, 8, 8192, 8192, false, 128 * 1024},         // 64 MiB of pixels
        {6, 16, 65536, 128, false, 1024 * 1024 + 64 * 1024},  // rows of 512 KiB, kept twice
        {0, 1, 16384, 16384, false, 128 * 1024},
        {0, 8, 3, 8000000, false, 128 * 1024},  // narrow rows: not a call of inflate each
        {2, 16, 1024, 1024, true, 3 * 1024 * 1024 + 64 * 1024},  // one copy of 3 bytes a pixel: opaque, no alpha kept
        {0, 16, 2048, 2048, true, 4 * 1024 * 1024 + 64 * 1024},  // one copy of 1 byte a pixel: opaque grey
        {6, 8, 1024, 1024, true, 4 * 1024 * 1024 + 64 * 1024},   // one copy of 4 bytes a pixel
        {3, 1, 4096, 4096, true, 2 * 1024 * 1024 + 64 * 1024},   // one copy of packed indexes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", colour type " + std::to_string(c.type) +
                     (c.interlaced ? ", interlaced" : ""));
        // The writer gets a picture of one pixel, so that it need not build the samples of the
        // full size. The edits below put in the real amount of data and the real header.
        PngImage im = Pixels(c.type, c.depth, 1, {});
        im.h = 1;
        im.samples.assign(static_cast<std::size_t>(im.Channels()), 0);
        if (c.type == 3) im.palette = {{0, 0, 0}};
        // All-zero rows for the real size, compressed as tightly as zlib can.
        PngImage real = im;
        real.w = c.w, real.h = c.h;
        real.samples.clear();
        PngOptions o;
        o.level = 9;
        o.filter = 0;
        o.interlaced = c.interlaced;
        // Deflate shrinks at most 1032 to 1, so the least compressed size the reader asks for,
        // times 1032, is an amount of zero bytes that covers the rows. It uses the reader's own
        // function, and thus the file lies close to the limit of what loading accepts.
        const std::uint64_t filtered = [&] {
            PngFormat f;
            f.width = c.w, f.height = c.h, f.bitDepth = c.depth, f.colourType = c.type, f.interlaced = c.interlaced;
            return PngLeastCompressedBytes(f) * 1032;
        }();
        // Throws away the one-pixel row and puts zeros in its place. A zero is both filter type 0
        // and a black sample, so the block reads as valid rows whatever their length.
        o.editFiltered = [&](Bytes& data) { data.assign(static_cast<std::size_t>(filtered), 0); };
        o.editChunks = [&](std::vector<PngChunk>& chunks) {
            chunks[0].data = dwtest::PngHeaderData(static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h),
                                                   c.depth, c.type, c.interlaced);
        };
        const Bytes file = dwtest::WritePng(im, o);
        // Makes sure that the case is a bomb at all: the data has to grow at least two
        // hundredfold.
        EXPECT_LE(file.size() * 200, filtered) << "a bomb: " << file.size() << " bytes";
        bool pastEnd = false;
        CountingSink sink;
        std::size_t largest = 0;
        const auto start = std::chrono::steady_clock::now();
        {
            // Covers both loading and reading, but not the making of the file, whose zero bytes
            // alone would be far larger than the limits.
            dwtest::AllocationWatch watch;
            auto picture = LoadPng(std::make_unique<WatchedFile>(file, pastEnd));
            picture->ReadFrame(0, sink);
            largest = watch.Largest();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time is printed for the reader of the log and not checked, since it depends on the
        // machine. What is checked are the count of pixels, the largest allocation and the reading
        // past the end.
        std::printf("bomb %d x %d, type %d/%d%s: %zu-byte file, %.3f s, largest allocation %zu\n", c.w, c.h, c.type,
                    c.depth, c.interlaced ? " interlaced" : "", file.size(), seconds, largest);
        // Each pixel once: surplus zero bytes after the last row must not come out as further
        // rows.
        EXPECT_EQ(sink.pixels, std::uint64_t(c.w) * std::uint64_t(c.h));
        EXPECT_LE(largest, c.most);
        EXPECT_FALSE(pastEnd);
    }
}

// ---- Cross-check with Pillow ----

const char* kPillowScript = R"(
import os, random, sys
from PIL import Image

out = sys.argv[1]
# Pictures this writer made: Pillow's colours for each.
for name in sorted(os.listdir(out)):
    if name.startswith('mine-') and name.endswith('.png'):
        with Image.open(os.path.join(out, name)) as im:
            data = im.convert('RGBA').tobytes()
        with open(os.path.join(out, name[:-4] + '.rgba'), 'wb') as f:
            f.write(data)

# Pictures Pillow writes, and its colours for them.
rng = random.Random(7)
def noise(mode, size, bands):
    return Image.frombytes(mode, size, bytes(rng.randrange(256) for _ in range(size[0] * size[1] * bands)))
pictures = {
    'rgb': (noise('RGB', (31, 17), 3), {}),
    'rgb-optimized': (noise('RGB', (40, 9), 3), {'optimize': True}),
    'rgba': (noise('RGBA', (23, 11), 4), {}),
    'gray': (noise('L', (19, 13), 1), {}),
    'gray-alpha': (noise('LA', (9, 21), 2), {}),
    'bilevel': (noise('L', (45, 7), 1).convert('1'), {}),
    'gray-transparent': (noise('L', (16, 16), 1), {'transparency': 17}),
    'rgb-transparent': (Image.new('RGB', (5, 3), (1, 2, 3)), {'transparency': (1, 2, 3)}),
}
for bits in (1, 2, 4, 8):
    im = noise('L', (29, 14), 1).quantize(1 << bits)
    pictures['palette-%d' % bits] = (im, {'bits': bits})
    pictures['palette-%d-transparent' % bits] = (im, {'bits': bits, 'transparency': bytes(range(0, 1 << bits, 3))})
for name, (im, options) in pictures.items():
    path = os.path.join(out, 'pil-%s.png' % name)
    im.save(path, **options)
    with Image.open(path) as back:
        data = back.convert('RGBA').tobytes()
    with open(path[:-4] + '.rgba', 'wb') as f:
        f.write(data)
)";

// The environment variable comes first, so that a Python with PIL in another place can be used.
// The returned text becomes the start of a shell command.
std::string Python() {
    const char* chosen = std::getenv("DOTWRIGHT_PYTHON");
    return chosen != nullptr ? chosen : "/usr/bin/python3";
}

// A file that cannot be opened gives an empty result and no error. The callers compare the size
// with what they expect, and that is where it is noticed.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ImageMagick, for what Pillow reads differently from the format: it compares the
// transparent gray value of 1-, 2- and 4-bit pictures with the value scaled to 8 bits.
std::string Magick() {
    const char* chosen = std::getenv("DOTWRIGHT_CONVERT");
    return chosen != nullptr ? chosen : "/usr/bin/convert";
}

TEST(PngPillow, ColoursMatchWhatPillowAndImageMagickRead) {
    namespace fs = std::filesystem;
    const std::string python = Python(), magick = Magick();
    if (std::system((python + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Pillow is not available to " << python << " (set DOTWRIGHT_PYTHON to a Python with PIL)";
    // The status of a pipe is that of its last command, so this asks whether grep found the name.
    // A missing program, or another one called convert, both count as no ImageMagick.
    const bool haveMagick = std::system((magick + " -version 2>/dev/null | grep -q ImageMagick").c_str()) == 0;
    // The clock's tick count in the name keeps two runs from working in one directory, where they
    // would compare each other's files.
    const fs::path dir = fs::temp_directory_path() /
                         ("dotwright-png-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // Pillow reduces 16-bit samples by dropping the low byte, so they are multiples of 257
    // here, where dropping and rounding agree; it reads 16-bit gray as integers, not colours.
    std::uint32_t seed = 500;
    // Eight pictures written by name in the script and two for each of the four palette depths: 8
    // + 4 * 2 = 16. A picture added to the script has to be added here.
    int expected = 16;  // the pictures Pillow writes
    for (const Variant& v : AllVariants()) {
        if (v.type == 0 && v.depth == 16) continue;
        for (bool transparency : {false, true}) {
            PngImage im = RandomImage(v.type, v.depth, 21, 11, ++seed, transparency);
            if (v.depth == 16) {
                // Repeats the high byte in the low one: 0x1234 becomes 0x12 * 257 = 0x1212. As
                // 65535 is 255 * 257, rounding brings exactly 0x12 back.
                for (auto& s : im.samples) s = static_cast<std::uint16_t>((s >> 8) * 257);
                // The key was taken from the samples as they were before this change. Without
                // setting it again it would in general match no pixel, and the case would test
                // nothing.
                if (im.key) (*im.key)[0] = im.samples[0], (*im.key)[1] = im.samples[1], (*im.key)[2] = im.samples[2];
            }
            PngOptions options;
            options.interlaced = v.interlaced;
            const bool byMagick = transparency && v.type == 0 && v.depth < 8;
            // Leaves the picture out before it is counted, so expected stays right on a machine
            // without ImageMagick.
            if (byMagick && !haveMagick) continue;
            // The script converts files that begin with mine- and passes over magick- ones, so it
            // does not replace the colours ImageMagick wrote for those.
            const std::string name = std::string(byMagick ? "magick-" : "mine-") + std::to_string(v.type) + "-" +
                                     std::to_string(v.depth) + (v.interlaced ? "-i" : "") +
                                     (transparency ? "-t" : "") + ".png";
            const Bytes file = dwtest::WritePng(im, options);
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete before another program opens it.
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            if (byMagick) {
                const fs::path png = dir / name;
                // Writes bare RGBA bytes of 8 bits beside the picture, in the same form as the
                // script's dumps, so that the loop below need not know which program made them.
                const std::string command = magick + " " + png.string() + " -depth 8 rgba:" +
                                            fs::path(png).replace_extension(".rgba").string();
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
            }
            ++expected;
        }
    }
    std::ofstream(dir / "check.py") << kPillowScript;
    const std::string command = python + " " + (dir / "check.py").string() + " " + dir.string();
    // Runs once after the pictures above are written, because the script both reads those and adds
    // its own. Should it fail, the ASSERT leaves the directory in place with the files for a look.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    int compared = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const Bytes file = ReadFile(entry.path());
        const Bytes theirs = ReadFile(fs::path(entry.path()).replace_extension(".rgba"));
        const std::vector<Rgba> ours = Decode(file);
        // Four bytes for each pixel. The check protects the indexing below and also catches a dump
        // that was never written, which reads as empty.
        ASSERT_EQ(theirs.size(), ours.size() * 4);
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i], (Rgba{theirs[4 * i], theirs[4 * i + 1], theirs[4 * i + 2], theirs[4 * i + 3]}))
                << "pixel " << i;
        ++compared;
    }
    // Guards against a loop that finds too few files and passes for that reason. With ImageMagick
    // there are 56 pictures of our own and 16 of Pillow's, 72; without it 6 fewer.
    EXPECT_EQ(compared, expected);
    if (!haveMagick) std::printf("ImageMagick not found at %s: 1- to 4-bit gray with tRNS not cross-checked\n", magick.c_str());
    fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------
// Animations (APNG)

// Colours by letter; '.' is transparent black, as encoders write it.
Rgba Letter(char c) {
    // The letters are opaque colours that differ in at least one whole channel, so a picture and
    // its expected result can both be written as short strings. Shown goes the other way.
    switch (c) {
        case 'R': return {255, 0, 0, 255};
        case 'G': return {0, 255, 0, 255};
        case 'B': return {0, 0, 255, 255};
        case 'Y': return {255, 255, 0, 255};
        case 'K': return {0, 0, 0, 255};
        case 'W': return {255, 255, 255, 255};
        case 'C': return {0, 255, 255, 255};
        case 'M': return {255, 0, 255, 255};
        case '.': return {0, 0, 0, 0};
    }
    // Marks the test as failed but still returns a colour, since a function with a result cannot
    // use ASSERT.
    ADD_FAILURE() << "no colour for '" << c << "'";
    return {};
}

// An RGBA picture (or a palette one, for `type` 3) from letters, rows joined by '/'.
PngImage Letters(const std::string& rows, int type = 6) {
    // The slash stands between rows, so the count starts at 1, and the width is taken from the
    // first row alone. RRGG/BBYY gives 4 x 2. Later rows have to be as long as the first.
    int w = 0, h = 1;
    std::vector<dwtest::Rgba8> colours;
    for (char c : rows) {
        if (c == '/') {
            ++h;
            continue;
        }
        if (h == 1) ++w;
        const Rgba v = Letter(c);
        colours.push_back({v.r, v.g, v.b, v.a});
    }
    return dwtest::ImageFromColours(w, h, colours, type, 8);
}

// Letters of pixels read; '.' for any transparent one; other colours in hex.
std::string Shown(const std::vector<Rgba>& pixels, int w) {
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Adds the slash before the first pixel of each row but the first, which gives the form
        // that Letters reads.
        if (i != 0 && i % static_cast<std::size_t>(w) == 0) s += '/';
        char letter = 0;
        // The dot is left out of this list because it is not matched by colour: the line below
        // gives it to any pixel with alpha 0. The comparison here includes alpha, so a
        // half-transparent red is not taken for R and goes to hex.
        for (char c : std::string("RGBYKWCM"))
            if (pixels[i].a != 0 && Letter(c) == pixels[i]) letter = c;
        if (pixels[i].a == 0) letter = '.';
        if (letter != 0) {
            s += letter;
            continue;
        }
        // Room for two brackets, eight hex digits and the closing zero, 11 characters.
        char hex[16];
        std::snprintf(hex, sizeof hex, "(%02x%02x%02x%02x)", pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
        s += hex;
    }
    return s;
}

// With frames the animation is loaded, without them the default image alone. Broken animations are
// read both ways to show that the second ignores what the first refuses.
std::unique_ptr<Picture> LoadFrames(const Bytes& file, bool frames = true) {
    LoadOptions options;
    options.frames = frames;
    return LoadPicture(MemoryInputFile(file), options);
}

// Each reading gets a new contract, so frames can be read in any order and more than once, and
// each has to deliver the whole picture, not just the part that changed.
std::string ShowFrame(Picture& picture, int frame) {
    dwtest::RowContract rows(picture.Width(), picture.Height());
    picture.ReadFrame(frame, rows);
    rows.Finish();
    EXPECT_EQ(rows.violation, "") << "frame " << frame;
    return Shown(rows.pixels, picture.Width());
}

// Places an image as one frame of an animation. In APNG, dispose 0 leaves the frame, 1 clears its
// area to transparent and 2 puts back what was there; blend 0 replaces and 1 draws over. The
// default delay of 1 / 10 is 100 milliseconds.
dwtest::ApngFrame At(int x, int y, const PngImage& image, int dispose = 0, int blend = 0, int numerator = 1, int denominator = 10) {
    dwtest::ApngFrame f;
    f.image = image;
    f.x = x, f.y = y;
    f.dispose = dispose, f.blend = blend;
    f.delayNumerator = numerator, f.delayDenominator = denominator;
    return f;
}

// Six frames through every dispose and blend op, the format's own blending rule on a
// half-transparent pixel, in RGBA and palette pictures, interlaced or not, read in
// any order.
TEST(Apng, FramesComposedAsBrowsersShowThem) {
    for (int type : {6, 3}) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(type == 3 ? "palette" : "RGBA") + (interlaced ? ", interlaced" : ""));
            dwtest::ApngFile a;
            a.defaultImage = Letters("RRGG/BBYY", type);
            a.options.interlaced = interlaced;
            // A palette picture's frames index its palette: "RGBYK.WCM" in that order.
            const auto image = [&](const std::string& rows) {
                // RGBA frames are used as they are. For palette pictures the letters are first
                // turned into RGBA and then looked up, so both kinds are written with the same
                // strings.
                if (type != 3) return Letters(rows);
                PngImage im = Letters(rows, 6);
                PngImage indexed;
                indexed.w = im.w, indexed.h = im.h, indexed.colourType = 3, indexed.bitDepth = 8;
                for (std::size_t i = 0; i < im.samples.size(); i += 4) {
                    const std::string order = "RGBYK.WCM";
                    for (std::size_t k = 0; k < order.size(); ++k) {
                        const Rgba c = Letter(order[k]);
                        // Alpha belongs to the comparison: K and the dot are both black and differ
                        // in nothing else. As the letters differ from each other, exactly one
                        // index is added for each pixel.
                        if (im.samples[i] == c.r && im.samples[i + 1] == c.g && im.samples[i + 2] == c.b && im.samples[i + 3] == c.a)
                            indexed.samples.push_back(static_cast<std::uint16_t>(k));
                    }
                }
                return indexed;
            };
            if (type == 3) {
                // Has to come before the frames are listed, because the first of them takes a copy
                // of this image with its palette.
                a.defaultImage = image("RRGG/BBYY");
                // The same order as in the lookup above, so that index 0 is R and index 5 the
                // transparent dot. If the two strings came apart, the colours would be swapped.
                for (char c : std::string("RGBYK.WCM")) {
                    const Rgba v = Letter(c);
                    a.defaultImage.palette.push_back({v.r, v.g, v.b});
                    a.defaultImage.paletteAlpha.push_back(v.a);
                }
            }
            a.frames = {
                At(0, 0, a.defaultImage),
                At(2, 0, image("K./.K"), 2, 1, 40, 1000),  // blended over, then put back
                At(0, 0, image("W./.W"), 1, 0, 25, 100),   // replacing: '.' clears; then cleared
                At(2, 0, image("CC"), 0, 1, 1, 0),         // a denominator of 0 is hundredths
                At(0, 1, image("M.M."), 2, 1, 3, 7),
                At(1, 0, image("K"), 0, 1),
            };
            // Traced from frame to frame: the second draws K twice and is put back, so G and Y
            // return. The third replaces the left 2 x 2 and is then cleared, which leaves
            // ..GG/..YY. CC fills the top right and stays. The fifth is undone in its turn, and
            // the last adds K to ..CC/..YY.
            const std::vector<std::string> shown = {"RRGG/BBYY", "RRKG/BBYK", "W.GG/.WYY", "..CC/..YY", "..CC/M.MY", ".KCC/..YY"};
            // Delays in milliseconds: 40 / 1000 is 40, 25 / 100 is 250, and 1 over 0 reads as 1 /
            // 100, so 10. 3 / 7 of a second is 428.6 and rounds to 429.
            const std::vector<int> delays = {100, 40, 250, 10, 429, 100};
            auto picture = LoadFrames(dwtest::WriteApng(a));
            ASSERT_EQ(picture->FrameCount(), 6);
            for (int f = 0; f < 6; ++f) EXPECT_EQ(picture->FrameDelay(f), delays[static_cast<std::size_t>(f)]) << f;
            // First in order, then back and forth. Going from 5 to 2 means that the canvas has to
            // be built again from an earlier frame, and a leftover of frame 5 would show in the
            // string.
            for (int f : {0, 1, 2, 3, 4, 5, 2, 0, 5, 4}) EXPECT_EQ(ShowFrame(*picture, f), shown[static_cast<std::size_t>(f)]) << f;
            // Without --frames it is the default image alone.
            auto still = LoadFrames(dwtest::WriteApng(a), false);
            EXPECT_EQ(still->FrameCount(), 1);
            EXPECT_EQ(ShowFrame(*still, 0), "RRGG/BBYY");
        }
    }
    // Blending a half-transparent pixel: over cyan (the format's rule in whole numbers:
    // green 255 * 127 * 255 / 65025 = 127) and over nothing.
    dwtest::ApngFile a;
    a.defaultImage = Letters("C.");
    PngImage half = dwtest::ImageFromColours(2, 1, {{0, 0, 255, 128}, {255, 0, 0, 128}}, 6, 8);
    a.frames = {At(0, 0, a.defaultImage), At(0, 0, half, 0, 1)};
    // The first pixel keeps blue at 255, as both layers have it, and ends opaque: 128 + 127 = 255.
    // The second lies over a transparent pixel, where nothing shows through, so it comes out
    // unchanged with alpha 0x80.
    EXPECT_EQ(ShowFrame(*LoadFrames(dwtest::WriteApng(a)), 1), "(007fffff)(ff000080)");
}

// The default image is not a frame where its fcTL comes after it: browsers show the
// frames, viewers without animation the default image.
TEST(Apng, ADefaultImageApartFromTheFrames) {
    dwtest::ApngFile a;
    a.defaultImage = Letters("KKK/KKK");
    // Makes the writer keep the default image out of the sequence, so the two frames are those in
    // the list and FrameCount is 2 and not 3.
    a.defaultIsFrame = false;
    a.frames = {At(0, 0, Letters("RGB")), At(1, 1, Letters("YY"), 0, 1, 2, 10)};
    auto picture = LoadFrames(dwtest::WriteApng(a));
    ASSERT_EQ(picture->FrameCount(), 2);
    // The first frame is one row high. The row below is transparent, not K, which shows that the
    // canvas starts empty and the default image does not lie under the frames.
    EXPECT_EQ(ShowFrame(*picture, 0), "RGB/...");
    EXPECT_EQ(ShowFrame(*picture, 1), "RGB/.YY");
    EXPECT_EQ(picture->FrameDelay(1), 200);
    EXPECT_EQ(ShowFrame(*LoadFrames(dwtest::WriteApng(a), false), 0), "KKK/KKK");
}

// A broken animation is refused where its frames are asked for, and passed over where
// the default image alone is read.
TEST(Apng, BrokenAnimations) {
    // Starts from a sound animation of three frames, applies the change and writes it. The change
    // runs before the chunks are made, so their sequence numbers fit whatever it leaves.
    const auto apng = [](const std::function<void(dwtest::ApngFile&)>& change) {
        dwtest::ApngFile a;
        a.defaultImage = Letters("RRGG/BBYY");
        a.frames = {At(0, 0, a.defaultImage), At(2, 0, Letters("K./.K"), 0, 1), At(0, 1, Letters("WW"))};
        change(a);
        return dwtest::WriteApng(a);
    };
    // Edits the chunks once they are made and numbered, for damage the writer would not produce by
    // itself. The numbers run 0 for the first fcTL, 1 and 2 for the second frame's fcTL and fdAT,
    // 3 and 4 for the third's.
    const auto chunks = [&](const std::function<void(std::vector<PngChunk>&)> edit) {
        return apng([&](dwtest::ApngFile& a) { a.options.editChunks = edit; });
    };
    // Returns the chunk itself for changing in place; nth counts from 0 and goes down only at
    // chunks of the wanted type. The reference is good until the list grows or shrinks. In an
    // fcTL, byte 3 is the low byte of the sequence number and byte 7 that of the width.
    const auto find = [](std::vector<PngChunk>& c, const std::string& type, int nth = 0) -> PngChunk& {
        for (PngChunk& k : c)
            if (k.type == type && nth-- == 0) return k;
        throw std::logic_error("no chunk " + type);
    };
    const std::string invalid = "InvalidPicture: PNG image is not valid: ";
    const struct {
        const char* name;
        Bytes file;
        // Begins with the name of the exception type, so one comparison covers both the type and
        // the text.
        std::string expected;
    } cases[] = {
        {"one frame too few", apng([](auto& a) { a.declaredFrames = 4; }), invalid + "acTL chunk of 4 frames, and 3 fcTL chunks"},
        {"no frames", apng([](auto& a) { a.declaredFrames = 0; }), invalid + "acTL chunk of 0 frames"},
        {"a short acTL", chunks([&](auto& c) { find(c, "acTL").data.pop_back(); }), invalid + "acTL chunk of 7 bytes, not 8"},
        {"a long fcTL", chunks([&](auto& c) { find(c, "fcTL", 1).data.push_back(0); }), invalid + "fcTL chunk of 27 bytes, not 26"},
        {"a sequence number skipped", chunks([&](auto& c) { find(c, "fcTL", 1).data[3] = 9; }),
         invalid + "chunk fcTL out of sequence: number 9, not 1"},
        {"an fdAT out of sequence", chunks([&](auto& c) { find(c, "fdAT").data[3] = 0; }),
         invalid + "chunk fdAT out of sequence: number 0, not 2"},
        {"a frame past the picture", apng([](auto& a) { a.frames[1].x = 3; }),
         invalid + "frame 2 of 2 x 2 at 3, 0 passes the 4 x 2 picture"},
        {"dispose op 3", apng([](auto& a) { a.frames[2].dispose = 3; }), invalid + "dispose op 3 in frame 3"},
        {"blend op 2", apng([](auto& a) { a.frames[1].blend = 2; }), invalid + "blend op 2 in frame 2"},
        {"a first frame smaller than the default image", chunks([&](auto& c) { find(c, "fcTL").data[7] = 3; }),
         invalid + "the first frame is not the whole picture, and is its image data"},
        {"a frame with no data",
         chunks([&](auto& c) {
             // The chunk's address less the start of the list is its index, which erase needs as
             // an iterator.
             c.erase(c.begin() + static_cast<std::ptrdiff_t>(&find(c, "fdAT") - c.data()));
             // Closes the gap in the numbers that the removed chunk left: the third frame's 3 and
             // 4 become 2 and 3. Otherwise the refusal would be about the sequence and not about
             // the frame without data.
             --find(c, "fcTL", 2).data[3], --find(c, "fdAT").data[3];
         }),
         invalid + "frame 2 has no fdAT chunk"},
        {"a frame's data too short",
         chunks([&](auto& c) {
             PngChunk& d = find(c, "fdAT", 1);
             // Keeps the four bytes of the sequence number and nothing else, so the chunk is there
             // and in order but holds no image data.
             d.data.resize(4);
         }),
         "TruncatedFile: PNG image is not valid: the image data of frame 3 is too short for 2 x 1 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = "no error";
        try {
            auto picture = LoadFrames(c.file);
            // Draws each frame as well, since a fault may come to light only when the data is
            // inflated. The expected text does not tell in which of the two steps it arose.
            for (int f = 0; f < picture->FrameCount(); ++f) ShowFrame(*picture, f);
        } catch (const TruncatedFile& e) {
            got = std::string("TruncatedFile: ") + e.what();
        } catch (const InvalidPicture& e) {
            got = std::string("InvalidPicture: ") + e.what();
        }
        EXPECT_EQ(got, c.expected);
        // The same file read without frames has to give the default image, whatever is wrong with
        // its animation chunks.
        EXPECT_EQ(ShowFrame(*LoadFrames(c.file, false), 0), "RRGG/BBYY");
    }
    // Frame data cut inside a frame: the frames before it still read, and that frame
    // fails when it is drawn, naming fdAT.
    const Bytes cut = chunks([&](auto& c) {
        PngChunk& d = find(c, "fdAT", 1);
        std::vector<std::uint8_t> z(d.data.begin() + 4, d.data.end());
        // Six bytes are the four of the Adler-32 and two of the deflate data itself. Cutting the
        // checksum alone would still let the rows be read, as in ToleratedLayouts.
        z.resize(z.size() - 6);
        d.data.resize(4);
        d.data.insert(d.data.end(), z.begin(), z.end());
    });
    auto picture = LoadFrames(cut);
    // Frame 1 needs the first two frames only, so the damage in the third must not keep it from
    // being read.
    EXPECT_EQ(ShowFrame(*picture, 1), "RRKG/BBYK");
    dwtest::RowContract rows(4, 2);
    std::string got;
    try {
        picture->ReadFrame(2, rows);
    } catch (const TruncatedFile& e) {
        got = e.what();
    }
    EXPECT_EQ(got, "PNG image is not valid: the image data is cut before the last row");
    // Animation chunks without an acTL, or after the image data, are no animation.
    for (const Bytes& file : {chunks([&](auto& c) { c.erase(c.begin() + 1); }),
                              chunks([&](auto& c) {
                                  // Copied before the erase, since the reference that find returns
                                  // would otherwise point at the chunk that moved into its place.
                                  // The copy then goes in just before IEND, after the image data.
                                  PngChunk actl = find(c, "acTL");
                                  c.erase(c.begin() + 1);
                                  c.insert(c.end() - 1, actl);
                              })}) {
        // Frames are asked for here, and the file is still taken as a plain picture of one frame,
        // with no refusal.
        auto still = LoadFrames(file);
        EXPECT_EQ(still->FrameCount(), 1);
        EXPECT_EQ(ShowFrame(*still, 0), "RRGG/BBYY");
    }
}

// What composing holds is counted before the canvas is made: the canvas and what a
// frame that puts back what it covered saves, four bytes a pixel, and a frame's rows.
TEST(Apng, TheCanvasIsCounted) {
    dwtest::ApngFile a;
    a.defaultImage = Letters("RRGG/BBYY");
    a.frames = {At(0, 0, a.defaultImage), At(2, 0, Letters("K./.K"), 2, 1)};
    auto picture = LoadFrames(dwtest::WriteApng(a));
    const std::uint64_t rows = LoadPicture(MemoryInputFile(dwtest::WritePng(a.defaultImage)))->ReadingMemory(1);
    // The canvas has 4 * 2 = 8 pixels, and the second frame, which is put back afterwards, covers
    // and saves 2 * 2 = 4. At four bytes a pixel that is 48, plus the figure of the still picture
    // for the rows.
    EXPECT_EQ(picture->ReadingMemory(2), (8 + 4) * 4 + rows);
}

// Writes eight animations: one for each of the six pairs of disposal and blend, one that mixes
// them and one with a separate default image. Beside each goes a dump holding, for each frame, its
// duration in four bytes, lowest first, and its RGBA pixels. Where the default image is apart, the
// dump begins at the frame after it. Alpha is 0 or 255 in the source pictures, so blending rounds
// nothing.
constexpr const char* kApngScript = R"(
import sys
from PIL import Image
out = sys.argv[1]
def picture(w, h, k):
    im = Image.new('RGBA', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 9 + k * 40) % 256, (y * 7) % 256, ((x ^ y) * 5) % 256, 0 if (x + y + k) % 5 == 0 else 255)
    return im
frames = [picture(31, 17, k) for k in range(5)]
for disposal in (0, 1, 2):
    for blend in (0, 1):
        frames[0].save(f'{out}/anim-{disposal}-{blend}.png', save_all=True, append_images=frames[1:],
                       duration=[100, 40, 250, 10, 70], disposal=disposal, blend=blend)
frames[0].save(f'{out}/anim-mixed.png', save_all=True, append_images=frames[1:], duration=50,
               disposal=[0, 2, 1, 2, 0], blend=[0, 1, 0, 1, 1])
frames[0].save(f'{out}/anim-default.png', save_all=True, append_images=frames[1:], default_image=True, duration=60)
import glob
for path in sorted(glob.glob(f'{out}/anim-*.png')):
    with Image.open(path) as f:
        with open(path + '.pillow', 'wb') as dump:
            first = 1 if f.info.get('default_image') else 0
            for i in range(first, f.n_frames):
                f.seek(i)
                dump.write(int(round(f.info.get('duration', 0))).to_bytes(4, 'little') + f.convert('RGBA').tobytes())
)";

// Pillow composes APNG frames itself: they agree where pixels are wholly opaque or
// transparent.
TEST(ApngPillow, FramesMatchWhatPillowComposes) {
    namespace fs = std::filesystem;
    const std::string python = Python();
    if (std::system((python + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Pillow is not available to " << python << " (set DOTWRIGHT_PYTHON to a Python with PIL)";
    const fs::path dir = fs::temp_directory_path() /
                         ("dotwright-apng-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    std::ofstream(dir / "write.py") << kApngScript;
    const std::string command = python + " " + (dir / "write.py").string() + " " + dir.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // Appends to the whole name, so anim-mixed.png has its dump in anim-mixed.png.pillow. That
        // file's extension is no longer .png, and the loop passes over it.
        const Bytes theirs = ReadFile(fs::path(entry.path()).concat(".pillow"));
        auto picture = LoadFrames(ReadFile(entry.path()));
        // Four bytes of duration and four for each pixel: 31 * 17 pixels make 4 + 2108 = 2112
        // bytes a frame.
        const std::size_t frameBytes = 4 + 4 * static_cast<std::size_t>(picture->Width() * picture->Height());
        // Checks the number of frames and the size at once, before the pointers below step through
        // the dump.
        ASSERT_EQ(theirs.size(), frameBytes * static_cast<std::size_t>(picture->FrameCount()));
        for (int f = 0; f < picture->FrameCount(); ++f) {
            const std::uint8_t* p = theirs.data() + static_cast<std::size_t>(f) * frameBytes;
            // Reads the two lower bytes of the duration, enough for delays up to 65535
            // milliseconds; the longest in the script is 250.
            EXPECT_EQ(picture->FrameDelay(f), static_cast<std::int32_t>(p[0] | p[1] << 8)) << "frame " << f;
            dwtest::RowContract rows(picture->Width(), picture->Height());
            picture->ReadFrame(f, rows);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < rows.pixels.size(); ++i) {
                const std::uint8_t* q = p + 4 + 4 * i;
                // Where Pillow has alpha 0 only our alpha is compared, because the colour of an
                // invisible pixel may differ. Elsewhere all four channels must agree. The result
                // is a bool and adds 0 or 1 to the count.
                differ += q[3] == 0 ? rows.pixels[i].a != 0 : !(rows.pixels[i] == Rgba{q[0], q[1], q[2], q[3]});
            }
            EXPECT_EQ(differ, 0u) << "frame " << f;
        }
    }
    // Three disposals times two blends, the mixed file and the one with a default image: 3 * 2 + 2
    // = 8. It fails if the script wrote fewer than the loop was meant to see.
    EXPECT_EQ(files, 8);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::picture
