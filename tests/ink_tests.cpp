// The ink rules: which colours are ink under each rule, background and inversion, and
// what dithering must keep whatever its arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "ink/ink.hpp"
#include "ink/kernels.hpp"
#include "ink/rules.hpp"
#include "ink/survey.hpp"
#include "ink/values.hpp"
#include "picture/bitmap.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"
#include "support/bmp_writer.hpp"
#include "support/function_picture.hpp"
#include "support/png_writer.hpp"
#include "support/ink_grid.hpp"

namespace dotwright::ink {
namespace {

using picture::PixelFormat;
using picture::Rgba;

using dwtest::FunctionPicture;

// The picture is taken by non-const reference because ReadFrame is not a const method, so a
// temporary cannot be passed directly and the tests name each picture first.
dwtest::Grid Ink(picture::Picture& p, const InkOptions& o) { return dwtest::InkOf(p, o); }

// Counts the non-zero cells and divides by the grid's size. An all-ink grid gives exactly 1.0 and
// a blank one exactly 0.0, so tests may compare those two with EXPECT_EQ; other shares need a
// tolerance. An empty grid would divide zero by zero and yield NaN.
double InkShare(const dwtest::Grid& g) {
    std::size_t ink = 0;
    for (auto c : g.black) ink += c != 0;
    return static_cast<double>(ink) / static_cast<double>(g.black.size());
}

// The defaults describe the plain case: threshold 128, white background, no inversion. Arguments
// are positional, so a test that wants inversion has to spell out the threshold and the background
// before it.
InkOptions Options(Rule rule, int threshold = 128, Background background = Background::White, bool invert = false) {
    InkOptions o;
    o.rule = rule, o.threshold = threshold, o.background = background, o.invert = invert;
    return o;
}

// Walks all 256 x 256 x 256 colours. The division truncates: pure green gives 587 x 255 / 1000 =
// 149 and pure blue 29, the values the cases below rely on. ASSERT stops at the first wrong
// colour, where EXPECT could print millions of lines.
TEST(InkRules, LumaIsTheIntegerFormulaForEveryColour) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const Rgba c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
                ASSERT_EQ(Luma(c), (299 * r + 587 * g + 114 * b) / 1000) << r << "," << g << "," << b;
            }
}

// Ink means luma strictly below the threshold, hence nothing at 0 and everything at 256. Under the
// threshold rule, alpha is composed first: black at alpha 127 over white gives 128, not ink at
// 128, while alpha 128 gives 127, which is. Inversion comes last, so a transparent pixel over
// white turns into ink when inverted.
TEST(InkRules, PointwiseCases) {
    constexpr Background W = Background::White, B = Background::Black;
    const struct {
        const char* name;
        Rgba colour;
        InkOptions options;
        bool ink;
    } cases[] = {
        {"pure black, exact", {0, 0, 0, 255}, Options(Rule::ExactBlack), true},
        {"#010000, exact", {1, 0, 0, 255}, Options(Rule::ExactBlack), false},
        {"#000001, exact", {0, 0, 1, 255}, Options(Rule::ExactBlack), false},
        {"transparent black, exact: alpha is not looked at", {0, 0, 0, 0}, Options(Rule::ExactBlack), true},
        {"pure black, exact, inverted", {0, 0, 0, 255}, Options(Rule::ExactBlack, 128, W, true), false},
        {"#010000 at 128: luma 0", {1, 0, 0, 255}, Options(Rule::Threshold), true},
        {"#101010 at 128", {16, 16, 16, 255}, Options(Rule::Threshold), true},
        {"#101010 at 17: luma 16", {16, 16, 16, 255}, Options(Rule::Threshold, 17), true},
        {"#101010 at 16", {16, 16, 16, 255}, Options(Rule::Threshold, 16), false},
        {"pure blue at 128: luma 29", {0, 0, 255, 255}, Options(Rule::Threshold), true},
        {"pure green at 128: luma 149", {0, 255, 0, 255}, Options(Rule::Threshold), false},
        {"#7F7F7F at 128", {127, 127, 127, 255}, Options(Rule::Threshold), true},
        {"#808080 at 128", {128, 128, 128, 255}, Options(Rule::Threshold), false},
        {"black at 0: nothing is ink", {0, 0, 0, 255}, Options(Rule::Threshold, 0), false},
        {"white at 256: everything is ink", {255, 255, 255, 255}, Options(Rule::Threshold, 256), true},
        {"transparent black over white", {0, 0, 0, 0}, Options(Rule::Threshold, 128, W), false},
        {"transparent black over black", {0, 0, 0, 0}, Options(Rule::Threshold, 128, B), true},
        {"transparent white over black", {255, 255, 255, 0}, Options(Rule::Threshold, 128, B), true},
        {"opaque black over white", {0, 0, 0, 255}, Options(Rule::Threshold, 128, W), true},
        {"opaque white over black", {255, 255, 255, 255}, Options(Rule::Threshold, 128, B), false},
        {"half-transparent black over white: #808080", {0, 0, 0, 127}, Options(Rule::Threshold, 128, W), false},
        {"half-opaque black over white: #7F7F7F", {0, 0, 0, 128}, Options(Rule::Threshold, 128, W), true},
        {"white inverted", {255, 255, 255, 255}, Options(Rule::Threshold, 128, W, true), true},
        {"black inverted", {0, 0, 0, 255}, Options(Rule::Threshold, 128, W, true), false},
        {"transparent over white, inverted", {0, 0, 0, 0}, Options(Rule::Threshold, 128, W, true), true},
        {"white at alpha 128, by opacity", {255, 255, 255, 128}, Options(Rule::Alpha), true},
        {"black at alpha 127, by opacity", {0, 0, 0, 127}, Options(Rule::Alpha), false},
        {"opaque black by opacity, inverted", {0, 0, 0, 255}, Options(Rule::Alpha, 128, W, true), false},
        {"transparent white by opacity, inverted", {255, 255, 255, 0}, Options(Rule::Alpha, 128, W, true), true},
    };
    // Each case is decided twice, once by IsInk for a single colour and once by a whole
    // conversion. None of the rules in this table depends on the position, so asking at 0, 0
    // speaks for every pixel of the picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsInk(c.colour, 0, 0, c.options), c.ink);
        // The same verdict through every way a reader can hand the colour over.
        FunctionPicture direct(9, 2, [&](std::int32_t, std::int32_t) { return c.colour; });
        // Nine pixels a row put one pixel beyond a whole byte, so the conversion's handling of a
        // partly filled last byte is covered too. The share must be exactly one or zero, which
        // means a single wrong pixel fails the case.
        const auto g = Ink(direct, c.options);
        EXPECT_EQ(InkShare(g), c.ink ? 1.0 : 0.0);
    }
}

TEST(InkRules, GreyRampAtEveryThreshold) {
    // Row y holds the grey y; its luma is y itself.
    FunctionPicture ramp(3, 256, [](std::int32_t, std::int32_t y) {
        // The cast cannot lose anything, since the ramp has 256 rows and y stays within 0 to 255.
        const auto v = static_cast<std::uint8_t>(y);
        return Rgba{v, v, v, 255};
    });
    // Both ends of the range are included: 0 makes no grey ink and 256 makes all of them ink. At
    // 17 the greys 0 to 16 are ink and 17 is not. Column 1, the middle of three, stands for the
    // row.
    for (int t : {0, 1, 17, 128, 255, 256}) {
        const auto g = Ink(ramp, Options(Rule::Threshold, t));
        for (int y = 0; y < 256; ++y) ASSERT_EQ(g.at(1, y), y < t) << "threshold " << t << " grey " << y;
    }
}

// Palette, packed index, BGR and run pieces decide as Rgba8 pieces do, at any offset.
class EveryFormat : public picture::Picture {
public:
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return 45; }
    std::int32_t Height() const override { return 6; }
    // Each row is built from eight pieces whose lengths, 13 + 8 + 5 + 3 + 5 + 3 + 3 + 5, add up to
    // the width of 45. A changed length needs the same change in Width and in the expected colours
    // of the test below.
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        // Entries not set below stay white, so entry 0 is white, 1 black, 2 grey 100 and 3 black
        // with no opacity. The palette goes to the sink before the first indexed piece, because
        // indexes mean nothing without it.
        std::vector<Rgba> palette(picture::kPaletteSize, Rgba{255, 255, 255, 255});
        palette[1] = {0, 0, 0, 255};
        palette[2] = {100, 100, 100, 255};
        palette[3] = {0, 0, 0, 0};
        sink.SetPalette(palette.data());
        // Bits are read from the highest down: 0xA5 gives 1 0 1 0 0 1 0 1 and 0x3C starts 0 0 1 1
        // 1. Of the 16 pixels 13 are handed over, so the next piece starts inside an output byte.
        const std::uint8_t index1[] = {0xA5, 0x3C};          // 16 pixels of entries 0 and 1
        const std::uint8_t index2[] = {0x1B, 0xE4};          // 0 1 2 3 3 2 1 0
        const std::uint8_t index4[] = {0x12, 0x30};          // 1 2 3
        const std::uint8_t index8[] = {3, 2, 1, 0, 1};
        // Three pixels of three bytes each: black, grey 100 and white. Their channels are equal,
        // so this piece says nothing about the blue-first order; the bitmap tests further down use
        // colours whose channels differ.
        const std::uint8_t bgr[] = {0, 0, 0, 100, 100, 100, 255, 255, 255};
        // Four bytes a pixel with alpha last: transparent black, opaque black and opaque grey 200.
        // The first two differ in alpha alone, so they part over a white background and agree over
        // a black one.
        const std::uint8_t rgba[] = {0, 0, 0, 0, 0, 0, 0, 255, 200, 200, 200, 255};
        for (std::int32_t y = 0; y < 6; ++y) {
            std::int32_t x = 0;
            // Hands over n pixels at the current x and moves x on, so the pieces join without gaps
            // or overlaps. The two PutRun calls below do not go through it and have to advance x
            // themselves.
            auto put = [&](PixelFormat f, const std::uint8_t* d, std::int32_t n) {
                sink.PutPixels(y, x, n, f, d);
                x += n;
            };
            put(PixelFormat::Index1, index1, 13);
            put(PixelFormat::Index2, index2, 8);
            // A run is one palette index repeated: five pixels of entry 1, black. The run that
            // ends the row repeats entry 2, grey 100, in the same way.
            sink.PutRun(y, x, 5, 1), x += 5;
            put(PixelFormat::Index4, index4, 3);
            put(PixelFormat::Index8, index8, 5);
            put(PixelFormat::Bgr8, bgr, 3);
            put(PixelFormat::Rgba8, rgba, 3);
            sink.PutRun(y, x, 5, 2), x += 5;
        }
    }
};

TEST(InkRules, EveryPixelFormatAgreesWithTheColourRule) {
    // The 45 colours of one row, written out by hand in the order ReadFrame delivers its pieces.
    // All six rows are alike, so one list serves them all, and y matters only to a rule that looks
    // at the position.
    const std::vector<Rgba> expected = [] {
        const Rgba w{255, 255, 255, 255}, k{0, 0, 0, 255}, g{100, 100, 100, 255}, t{0, 0, 0, 0};
        std::vector<Rgba> v;
        // The 13 single-bit pixels: bit 1 is palette entry 1, black, and bit 0 is entry 0, white.
        for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}) v.push_back(bit ? k : w);
        // Two bits a pixel, highest first: 0x1B is 00 01 10 11, entries 0 1 2 3, and 0xE4 is the
        // same four in reverse.
        for (Rgba c : {w, k, g, t, t, g, k, w}) v.push_back(c);
        for (int i = 0; i < 5; ++i) v.push_back(k);
        // Three 4-bit pixels, entries 1 2 3, followed directly by the five 8-bit pixels, entries 3
        // 2 1 0 1.
        for (Rgba c : {k, g, t, t, g, k, w, k}) v.push_back(c);
        for (Rgba c : {k, g, w, t, k, Rgba{200, 200, 200, 255}}) v.push_back(c);
        for (int i = 0; i < 5; ++i) v.push_back(g);
        return v;
    }();
    ASSERT_EQ(expected.size(), 45u);
    // These rules decide a pixel from its colour and position alone, which is what lets IsInk
    // predict each one. Error diffusion also depends on the pixels handled before, so
    // Floyd-Steinberg and Atkinson cannot be checked this way.
    for (Rule rule : {Rule::ExactBlack, Rule::Threshold, Rule::Bayer}) {
        for (bool invert : {false, true}) {
            for (Background bg : {Background::White, Background::Black}) {
                // At 101 the threshold falls just above the palette's grey: luma 100 is ink and
                // grey 200 is not. Every opaque colour here but white and grey 200 is then ink, so
                // a wrongly read index or channel is likely to change the verdict.
                const InkOptions o = Options(rule, 101, bg, invert);
                EveryFormat picture;
                const auto g = Ink(picture, o);
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 45; ++x)
                        ASSERT_EQ(g.at(x, y), IsInk(expected[static_cast<std::size_t>(x)], x, y, o))
                            << "rule " << static_cast<int>(rule) << " invert " << invert << " x " << x << " y " << y;
            }
        }
    }
}

// With 61 x 59 = 3599 pixels, a tolerance of 0.02 allows about 72 stray pixels. Flat black and
// flat white get no tolerance: a pure colour leaves no error to spread, so a single dot in it is
// wrong.
TEST(Dithering, KeepsFlatGreysBlackAndWhite) {
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson, Rule::Bayer}) {
        SCOPED_TRACE(static_cast<int>(rule));
        auto flat = [](std::uint8_t v) {
            // Rows that do not end on a whole byte, an odd number of them.
            return FunctionPicture(61, 59, [v](std::int32_t, std::int32_t) { return Rgba{v, v, v, 255}; });
        };
        // Black and white dots average to grey 128 when (255 - 128) / 255, about 0.498, of them
        // are ink.
        auto grey = flat(128);
        EXPECT_NEAR(InkShare(Ink(grey, Options(rule))), 0.5, 0.02);
        // Luma 191: a quarter of the pixels dark. Atkinson drops a quarter of the error,
        // which lightens light greys, so it only keeps the order.
        auto quarter = flat(191);
        // Dark pixels should make up (255 - 191) / 255, about 0.251. Atkinson has to stay below a
        // quarter yet above 0.05, so light grey neither darkens nor turns blank.
        if (rule == Rule::Atkinson) {
            EXPECT_GT(InkShare(Ink(quarter, Options(rule))), 0.05);
            EXPECT_LT(InkShare(Ink(quarter, Options(rule))), 0.25);
        } else {
            EXPECT_NEAR(InkShare(Ink(quarter, Options(rule))), 0.25, 0.03);
        }
        auto black = flat(0);
        EXPECT_EQ(InkShare(Ink(black, Options(rule))), 1.0);
        auto white = flat(255);
        EXPECT_EQ(InkShare(Ink(white, Options(rule))), 0.0);
        EXPECT_EQ(InkShare(Ink(white, Options(rule, 128, Background::White, true))), 1.0);
        // Transparent pixels are the background, whatever colour they hold.
        FunctionPicture clear(16, 16, [](std::int32_t, std::int32_t) { return Rgba{0, 0, 0, 0}; });
        // The pixels hold black with alpha 0. A conversion that ignored alpha would fill the
        // picture with ink here, while the black background on the next line must give exactly
        // that full ink.
        EXPECT_EQ(InkShare(Ink(clear, Options(rule))), 0.0);
        EXPECT_EQ(InkShare(Ink(clear, Options(rule, 128, Background::Black))), 1.0);
    }
}

// A 24-bit bitmap of a gradient with noise, stored bottom-up or top-down.
std::vector<std::uint8_t> GradientBitmap(int w, int h, bool topDown) {
    dwtest::RawBmp r;
    // In a BMP header a negative height says that the rows are stored from the top down; a
    // positive one means bottom-up.
    r.width = w, r.height = topDown ? -h : h, r.bpp = 24;
    // BMP rows are padded to a multiple of four bytes: 37 pixels take 111 bytes, rounded up to
    // 112. The buffer starts as zeros, so the padding is zero as well.
    const int stride = (w * 3 + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * h), 0);
    for (int row = 0; row < h; ++row) {
        // Turns the stored row into the picture's row. Colours are computed from y, not from row,
        // which is what makes both files show the same picture.
        const int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            // The ramp reaches 255 and the noise adds up to 22, so the sum can be 277 and wraps to
            // 21. The wrap is harmless, as both files get the same bytes, and it adds some sharp
            // edges.
            const auto v = static_cast<std::uint8_t>((x * 255 / (w - 1) + (x * 7 + y * 13) % 23) % 256);
            std::uint8_t* p = r.pixels.data() + row * stride + 3 * x;
            // BMP stores blue first, then green, then red. Blue rises where green falls and red
            // follows the row, so the three channels differ and a swapped order changes the luma.
            p[0] = v, p[1] = static_cast<std::uint8_t>(255 - v), p[2] = static_cast<std::uint8_t>(y * 255 / (h - 1));
        }
    }
    return r.Bytes();
}

// Diffused error depends on which row comes first, and Bayer on the row's number, so equal grids
// show that both files are treated by picture rows. The bounds on the share keep two blank or two
// full grids from passing as equal.
TEST(Dithering, RunsFromTheTopWhateverTheRowOrder) {
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson, Rule::Bayer}) {
        auto bottomUp = picture::LoadBitmap(platform::MemoryInputFile(GradientBitmap(37, 21, false)));
        auto topDown = picture::LoadBitmap(platform::MemoryInputFile(GradientBitmap(37, 21, true)));
        const auto a = Ink(*bottomUp, Options(rule)), b = Ink(*topDown, Options(rule));
        EXPECT_EQ(a.black, b.black) << static_cast<int>(rule);
        EXPECT_GT(InkShare(a), 0.1);
        EXPECT_LT(InkShare(a), 0.9);
    }
}

// A picture of greys that hands its rows over in a given order, as BGR pieces.
class OrderedPicture : public picture::Picture {
public:
    // The order has to name each row once, and the piece length must be positive, since ReadFrame
    // steps by it and a zero would loop for ever. A piece as long as the width hands over whole
    // rows.
    OrderedPicture(std::int32_t w, std::int32_t h, std::vector<std::int32_t> order, std::int32_t piece)
        : w_(w), h_(h), order_(std::move(order)), piece_(piece) {}
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        // One buffer is refilled for each row, so a sink must have finished with the bytes, or
        // copied them, when PutPixels returns. That matters most to a converter that works on
        // another thread.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w_) * 3);
        for (std::int32_t y : order_) {
            for (std::int32_t x = 0; x < w_; ++x) {
                // Dividing by the width, not the width less one, also allows a picture one pixel
                // wide. The ramp stays below 255, and with up to 28 of noise the sum may wrap past
                // 255. Values depend on x and y alone, never on the row's place in the order.
                const auto v = static_cast<std::uint8_t>((x * 255 / w_ + (x * 7 + y * 13) % 29) % 256);
                std::uint8_t* p = row.data() + 3 * x;
                // Three different channels, blue first. Red is y x 5 cut to a byte, so it wraps in
                // tall pictures: row 51 gives 255 and row 52 gives 4.
                p[0] = v, p[1] = static_cast<std::uint8_t>(v / 2), p[2] = static_cast<std::uint8_t>(y * 5);
            }
            // The last piece is cut to what remains of the row: 53 pixels in sevens are seven
            // whole pieces and one of 4.
            for (std::int32_t x0 = 0; x0 < w_; x0 += piece_)
                sink.PutPixels(y, x0, std::min(piece_, w_ - x0), PixelFormat::Bgr8, row.data() + 3 * x0);
        }
    }

private:
    std::int32_t w_, h_;
    std::vector<std::int32_t> order_;
    std::int32_t piece_;
};

TEST(Dithering, RowsInAnyOrderGiveTheInkOfRowsFromTheTop) {
    // Rows from the top stream; any other order keeps the rows not yet diffused, from
    // wherever the order breaks: at once, after an odd row, after the first pair, at the end.
    const std::int32_t w = 53, h = 11;
    // Filled together by the next loop: down counts 0 to 10 and up counts 10 to 0.
    std::vector<std::int32_t> down, up;
    for (std::int32_t y = 0; y < h; ++y) down.push_back(y), up.push_back(h - 1 - y);
    // Each list holds all eleven rows once. The breaks come at the first row (up, and the list
    // starting with 1), after row 0 (even rows before odd ones), after 1, after 2, and with the
    // last two rows swapped.
    const std::vector<std::vector<std::int32_t>> orders = {
        up, {0, 1, 2, 10, 9, 8, 7, 6, 5, 4, 3}, {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10},
        {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9}, {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9}};
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson}) {
        for (bool invert : {false, true}) {
            const InkOptions o = Options(rule, 128, Background::White, invert);
            // The reference is the simplest delivery, whole rows from the top. Every other order
            // and piece length is compared with its ink byte for byte.
            OrderedPicture reference(w, h, down, w);
            const auto expected = Ink(reference, o);
            // A blank or full result would make all the comparisons below pass without showing
            // anything, so the reference must have a real mix of ink and paper.
            EXPECT_GT(InkShare(expected), 0.1);
            EXPECT_LT(InkShare(expected), 0.9);
            for (std::size_t k = 0; k < orders.size(); ++k) {
                // Whole rows, and pieces of 7, which start at x = 7, 14 and so on, mostly inside
                // an output byte.
                for (std::int32_t piece : {w, 7}) {
                    OrderedPicture p(w, h, orders[k], piece);
                    EXPECT_EQ(Ink(p, o).black, expected.black)
                        << "rule " << static_cast<int>(rule) << " invert " << invert << " order " << k << " piece " << piece;
                }
            }
            // Pieces of the top-down order too, and a single row.
            OrderedPicture pieces(w, h, down, 7);
            EXPECT_EQ(Ink(pieces, o).black, expected.black);
            // A height of one leaves no row below to receive error, and the pieces of 5 end with
            // one of 3. The two one-row pictures are compared with each other, as the reference
            // above has eleven rows.
            OrderedPicture one(w, 1, {0}, 5), oneWhole(w, 1, {0}, w);
            EXPECT_EQ(Ink(one, o).black, Ink(oneWhole, o).black);
        }
    }
}

// Large pictures are diffused on a second thread, in blocks of rows, while the next
// rows are read; the ink is that of diffusing on one thread (any order that breaks at
// once does), whether the order breaks later or not, and a failure of the sink on that
// thread ends the conversion with its own message.
TEST(Dithering, DiffusionBesideTheReadingGivesTheSameInk) {
    // The height is chosen so that the picture takes two blocks, the second one partly filled. If
    // the converter's block size changes, this height and the rows 140 and 150 used below have to
    // be chosen again.
    const std::int32_t w = 2000, h = 203;  // blocks of 130 rows, then 73
    std::vector<std::int32_t> down, up, late;
    for (std::int32_t y = 0; y < h; ++y) down.push_back(y), up.push_back(h - 1 - y);
    // Rows 0 to 139 come in order and the rest from the bottom up, 202 down to 140. The break
    // therefore falls ten rows into the block that starts at row 130, after the first block has
    // been completed.
    for (std::int32_t y = 0; y < 140; ++y) late.push_back(y);  // breaks inside the second block
    for (std::int32_t y = h - 1; y >= 140; --y) late.push_back(y);
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson}) {
        const InkOptions o = Options(rule, 128, Background::White, false);
        // Bottom-up order breaks at the first row, which makes this the single-thread result that
        // the other deliveries are measured against.
        OrderedPicture reference(w, h, up, w);
        const auto expected = Ink(reference, o);
        EXPECT_GT(InkShare(expected), 0.1);
        EXPECT_LT(InkShare(expected), 0.9);
        for (const auto& order : {down, late}) {
            // Pieces of 333 leave a last piece of 2 pixels in a row of 2000, and they do not start
            // on byte boundaries except now and then.
            for (std::int32_t piece : {w, 333}) {
                OrderedPicture p(w, h, order, piece);
                EXPECT_EQ(Ink(p, o).black, expected.black)
                    << "rule " << static_cast<int>(rule) << (order == down ? " down" : " late") << " piece " << piece;
            }
        }
        // Accepts all segments until row 150, which lies in the second block, then throws. By then
        // the first block has gone through, so the failure comes in the middle of the work and not
        // at the start.
        class Failing : public InkSink {
        public:
            void PutSegment(std::int32_t y, std::int32_t, const std::uint8_t*, std::int32_t) override {
                if (y == 150) throw std::runtime_error("sink full");
            }
        } failing;
        OrderedPicture p(w, h, down, w);
        // Stays empty if ConvertFrame returns normally, so the comparison at the end also fails
        // when the exception is lost. An exception that escaped a std::thread's own function would
        // end the whole program, so it has to be carried over to the calling thread to be caught
        // here.
        std::string message;
        try {
            ConvertFrame(p, 0, o, failing);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "sink full");
    }
}

TEST(Kernels, TheDispatchedLoopsGiveThePortableBytes) {
    // The dispatched loops run the processor's widest variant (with AVX2, thirty-two
    // pixels at a time for black, then sixteen); lengths around those widths, rows
    // starting off any alignment, and bytes that are black but for one channel.
    std::vector<std::uint8_t> bgr(3 * 300 + 1);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The buffer has
    // one byte more than 300 pixels need, which leaves room for the start at offset 1.
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bgr) {
        seed = seed * 1103515245u + 12345u;
        // Takes the top eight bits, because the low bits of a generator of this kind repeat after
        // short periods.
        const unsigned r = seed >> 24;
        // About 150 in 256 bytes become zero, so roughly a fifth of the pixels are black in all
        // three channels. Another 50 in 256 have a single bit set, which catches a loop that tests
        // part of a byte; the rest keep their value.
        b = static_cast<std::uint8_t>(r < 150 ? 0 : r < 200 ? 1u << (r % 8) : r);
    }
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 96u, 100u, 299u}) {
        // Offset 1 shifts both the alignment and the channels, since the pixels are then cut from
        // the same bytes one place later.
        for (std::size_t at : {0u, 1u}) {
            const std::uint8_t* src = bgr.data() + at;
            SCOPED_TRACE(testing::Message() << "n " << n << " at " << at);
            for (bool invert : {false, true}) {
                // Both buffers are longer than the row needs and start with the same filler.
                // Comparing them whole also catches a loop that writes past the row's last byte:
                // for 9 pixels two bytes are used and the third must match as well.
                std::vector<std::uint8_t> got(n / 8 + 2, 0xA5), want(n / 8 + 2, 0xA5);
                BlackRowBgr(src, n, invert, got.data());
                kernels::BlackRow(src, n, invert, want.data());
                EXPECT_EQ(got, want) << "black, invert " << invert;
                for (std::size_t i = 0; i < n; ++i) {
                    // Agreement alone would let both loops be wrong in the same way, so the
                    // portable one is also checked against the definition: a pixel is black when
                    // all three of its bytes are zero. Pixel 0 sits in the highest bit of the
                    // first byte.
                    const bool black = (src[3 * i] | src[3 * i + 1] | src[3 * i + 2]) == 0;
                    ASSERT_EQ((want[i / 8] >> (7 - i % 8) & 1) != 0, black != invert) << i;
                }
                // The unused low bits of a last, partly filled byte must be zero, with inversion
                // as well. For 9 pixels the mask is 0xFF >> 1 = 0x7F, which leaves out the one bit
                // in use.
                if (n % 8 != 0) {
                    EXPECT_EQ(want[n / 8] & (0xFF >> (n % 8)), 0);
                }
            }
            // One byte a pixel from here on, with a spare one at the end. It starts as zero in
            // both buffers, so a write beyond n by one loop alone shows up in the comparison.
            std::vector<std::uint8_t> got(n + 1), want(n + 1);
            LumaRowBgr(src, n, got.data());
            kernels::LumaRow(src, n, want.data());
            EXPECT_EQ(got, want) << "luma";
            for (int bits : {2, 4, 8}) {
                for (bool invert : {false, true}) {
                    // The dispatched call takes the number of bits, the portable one the highest
                    // level: 2 bits give 3, 4 give 15 and 8 give 255. Levels are left one to a
                    // byte, not packed.
                    GreyRowBgr(src, n, bits, invert, got.data());
                    kernels::GreyRow(src, n, (1u << bits) - 1, invert, want.data());
                    EXPECT_EQ(got, want) << "grey " << bits;
                }
            }
            std::vector<std::uint32_t> words(n + 1), wantWords(n + 1);
            // The call is given a buffer of words and one of bytes. The checks read the words for
            // the 16-bit and 24-bit formats and the bytes for Rgb332.
            ColourRowBgr(src, n, ColourFormat::Rgb565, words.data(), got.data());
            kernels::ColourRow<ColourFormat::Rgb565>(src, n, wantWords.data());
            EXPECT_EQ(words, wantWords) << "rgb565";
            ColourRowBgr(src, n, ColourFormat::Bgr565, words.data(), got.data());
            kernels::ColourRow<ColourFormat::Bgr565>(src, n, wantWords.data());
            EXPECT_EQ(words, wantWords) << "bgr565";
            ColourRowBgr(src, n, ColourFormat::Rgb888, words.data(), got.data());
            kernels::ColourRow<ColourFormat::Rgb888>(src, n, wantWords.data());
            EXPECT_EQ(words, wantWords) << "rgb888";
            ColourRowBgr(src, n, ColourFormat::Rgb332, words.data(), got.data());
            kernels::ColourRow<ColourFormat::Rgb332>(src, n, want.data());
            EXPECT_EQ(got, want) << "rgb332";
        }
    }
}

// Grey 128 is not below the threshold of 128, so ink can appear here only through error passed
// down. The bounds are wide because both rules send much of the error sideways, and a single
// column has no neighbours there.
TEST(Dithering, ErrorReachesTheRowsBelow) {
    // A one-pixel-wide grey column: without diffusion down the column every pixel
    // would stay white; with it about half of them are ink.
    FunctionPicture column(1, 200, [](std::int32_t, std::int32_t) { return Rgba{128, 128, 128, 255}; });
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson}) {
        const double share = InkShare(Ink(column, Options(rule)));
        EXPECT_GT(share, 0.2) << static_cast<int>(rule);
        EXPECT_LT(share, 0.6) << static_cast<int>(rule);
    }
}

TEST(InkConversion, WideRowsCrossWindowsAndOddPieces) {
    // 70001 pixels a row, handed over in pieces of 997: windows of 32768 are split
    // inside pieces and pieces start inside bytes.
    auto colour = [](std::int32_t x, std::int32_t y) {
        // The pattern repeats after seven pixels, out of step with bytes, pieces and windows, so a
        // pixel shifted at one of those joins shows up. Three in seven are black; 250 is far above
        // the threshold of 128.
        return (x * 31 + y * 17) % 7 < 3 ? Rgba{0, 0, 0, 255} : Rgba{250, 250, 250, 255};
    };
    // The second piece starts at pixel 997, five bits into a byte, and the first window ends
    // inside the 33rd piece, which covers 31904 to 32900. The row's last piece has 211 pixels.
    FunctionPicture picture(70001, 3, colour, 997);
    const auto g = Ink(picture, Options(Rule::Threshold));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 70001; ++x) ASSERT_EQ(g.at(x, y), (x * 31 + y * 17) % 7 < 3) << x << "," << y;
}

// ---------------------------------------------------------------------------------
// More than one bit a pixel

using Bytes = std::vector<std::uint8_t>;

// Bitmaps of colours given pixel by pixel, so that the reader hands the converter BGR
// rows (24 bits) or palette indexes (8 bits), the forms its fast paths take.
Bytes Bmp24(int w, int h, const std::function<Rgba(int, int)>& colour) {
    dwtest::RawBmp r;
    r.width = w, r.height = h, r.bpp = 24;
    const int stride = (3 * w + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba c = colour(x, y);
            // The height is positive, so rows are stored bottom-up: picture row 0 goes into the
            // last stored row.
            std::uint8_t* p = r.pixels.data() + (h - 1 - y) * stride + 3 * x;
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
        }
    return r.Bytes();
}

// The palette may hold up to 256 entries, and the index function must stay below its size. Each
// entry is stored blue first, with a fourth byte that is left zero.
Bytes Bmp8(int w, int h, const std::vector<Rgba>& palette, const std::function<std::uint8_t(int, int)>& index) {
    dwtest::RawBmp r;
    r.width = w, r.height = h, r.bpp = 8, r.clrUsed = static_cast<std::uint32_t>(palette.size());
    for (const Rgba& c : palette) r.palette.push_back({c.b, c.g, c.r, 0});
    // One byte a pixel, padded to a multiple of four: a row of 29 pixels takes 32 bytes.
    const int stride = (w + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r.pixels[static_cast<std::size_t>((h - 1 - y) * stride + x)] = index(x, y);
    return r.Bytes();
}

std::unique_ptr<picture::Picture> Load(const Bytes& file) { return picture::LoadBitmap(platform::MemoryInputFile(file)); }

// Without inversion a level measures ink, so black gets the highest; with it, brightness, so white
// does. The rule comes last because the tests of exact levels rely on its default, which does no
// dithering.
InkOptions GreyOptions(int bits, bool invert = false, Rule rule = Rule::Threshold) {
    InkOptions o;
    o.rule = rule, o.invert = invert;
    o.values.kind = Values::Kind::Grey;
    o.values.greyBits = bits;
    return o;
}

// The background makes a difference only for pixels that are not fully opaque.
InkOptions ColourOptions(ColourFormat format, Rule rule = Rule::Threshold, Background background = Background::White) {
    InkOptions o;
    o.rule = rule, o.background = background;
    o.values.kind = Values::Kind::Colour;
    o.values.colour = format;
    return o;
}

InkOptions PaletteOptions(std::vector<Rgba> palette, Rule rule = Rule::Threshold) {
    InkOptions o;
    o.rule = rule;
    o.values.kind = Values::Kind::Palette;
    o.values.palette = std::move(palette);
    return o;
}

// The values of a picture given three ways: as Rgba8 rows, as a 24-bit bitmap (BGR
// rows) and as an 8-bit bitmap whose palette holds each pixel's colour; all three
// must agree.
std::vector<std::uint32_t> ValuesThreeWays(int w, int h, const std::function<Rgba(int, int)>& colour,
                                           const InkOptions& o) {
    // The direct picture sets the standard and its values are returned, so the caller checks one
    // list against the formula and this function sees to the other two readers. Colours must be
    // opaque, since neither bitmap stores alpha.
    FunctionPicture direct(w, h, colour);
    const auto expected = dwtest::ValuesOf(direct, o).values;
    auto bgr = Load(Bmp24(w, h, colour));
    EXPECT_EQ(dwtest::ValuesOf(*bgr, o).values, expected) << "from BGR rows";
    // Each pixel gets a palette entry of its own, even where colours repeat, so at most 256 fit
    // and the index y x w + x stays within a byte. Larger pictures skip this third way.
    if (w * h <= 256) {
        std::vector<Rgba> palette;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) palette.push_back(colour(x, y));
        auto indexed = Load(Bmp8(w, h, palette, [w](int x, int y) { return static_cast<std::uint8_t>(y * w + x); }));
        EXPECT_EQ(dwtest::ValuesOf(*indexed, o).values, expected) << "from palette indexes";
    }
    return expected;
}

TEST(Levels, AGreyRampGivesTheFormulasLevels) {
    const auto ramp = [](int x, int) { return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), 255}; };
    for (int bits : {2, 4, 8}) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits" << (invert ? ", brightness" : ", ink"));
            // The highest level: 3, 15 or 255.
            const double top = (1 << bits) - 1;
            std::vector<std::uint32_t> want;
            // The ratio moves in steps of 1/85, 1/17 or 1, so it never falls exactly halfway
            // between two levels. How lround treats ties therefore does not matter, and the
            // converter may round by any integer formula.
            for (int y = 0; y < 256; ++y) want.push_back(static_cast<std::uint32_t>(std::lround((invert ? y : 255 - y) * top / 255)));
            // The ramp is 256 pixels in a single row, just within the limit for the palette form,
            // so all three readers are covered.
            EXPECT_EQ(ValuesThreeWays(256, 1, ramp, GreyOptions(bits, invert)), want);
            for (int y = 0; y < 256; ++y) ASSERT_EQ(GreyLevel(y, bits, invert), want[static_cast<std::size_t>(y)]) << y;
        }
    }
    // Where the levels change, worked out by hand: round((255 - Y) x 3 / 255) for 2 bits.
    const struct {
        int bits, luma, level;
    } edges[] = {{2, 42, 3}, {2, 43, 2}, {2, 127, 2}, {2, 128, 1}, {2, 212, 1}, {2, 213, 0},
                 {4, 8, 15},  {4, 9, 14},  {4, 246, 1},  {4, 247, 0},  {8, 0, 255},  {8, 255, 0}};
    // Luma 42 gives 213 x 3 / 255 = 2.506, level 3, and 43 gives 2.494, level 2. With 4 bits luma
    // 8 gives 247 / 17 = 14.53, level 15, and 9 gives 14.47, level 14.
    for (const auto& e : edges) EXPECT_EQ(GreyLevel(e.luma, e.bits, false), e.level) << e.bits << " bits, luma " << e.luma;
}

// Low bits are dropped, not rounded: 7, 3, 7 becomes 0 in the 16-bit formats. For 0x80 in each
// channel Rgb565 is 16 << 11 | 32 << 5 | 16 = 0x8410, and Rgb332 is 4 << 5 | 2 << 0 with green's 4
// << 2 between, 0x92.
TEST(Colours, EachFormatCutsItsChannels) {
    const struct {
        Rgba colour;
        std::uint32_t rgb565, bgr565, rgb332, rgb888;
    } cases[] = {
        {{0xFF, 0, 0, 255}, 0xF800, 0x001F, 0xE0, 0xFF0000},    {{0, 0xFF, 0, 255}, 0x07E0, 0x07E0, 0x1C, 0x00FF00},
        {{0, 0, 0xFF, 255}, 0x001F, 0xF800, 0x03, 0x0000FF},    {{0x80, 0x80, 0x80, 255}, 0x8410, 0x8410, 0x92, 0x808080},
        {{0xFF, 0xFF, 0xFF, 255}, 0xFFFF, 0xFFFF, 0xFF, 0xFFFFFF}, {{7, 3, 7, 255}, 0x0000, 0x0000, 0x00, 0x070307},
    };
    const ColourFormat formats[] = {ColourFormat::Rgb565, ColourFormat::Bgr565, ColourFormat::Rgb332, ColourFormat::Rgb888};
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        std::vector<std::uint32_t> want;
        // The number f picks the column of the table, so this chain has to follow the order of the
        // formats array above.
        for (const auto& c : cases) want.push_back(f == 0 ? c.rgb565 : f == 1 ? c.bgr565 : f == 2 ? c.rgb332 : c.rgb888);
        EXPECT_EQ(ValuesThreeWays(6, 1, [&](int x, int) { return cases[x].colour; }, ColourOptions(formats[f])), want);
    }
    // Alpha is composed over the background before the channels are cut.
    FunctionPicture clear(2, 1, [](int x, int) { return Rgba{255, 0, 0, static_cast<std::uint8_t>(x == 0 ? 0 : 128)}; });
    // Red at alpha 128 over white is 255, 127, 127, which cuts to 31, 31 and 15, or 0xFBEF. Over
    // black it is 128, 0, 0 and gives 0x8000. The other pixel is fully transparent and shows the
    // background alone.
    EXPECT_EQ(dwtest::ValuesOf(clear, ColourOptions(ColourFormat::Rgb565)).values, (std::vector<std::uint32_t>{0xFFFF, 0xFBEF}));
    EXPECT_EQ(dwtest::ValuesOf(clear, ColourOptions(ColourFormat::Rgb565, Rule::Threshold, Background::Black)).values,
              (std::vector<std::uint32_t>{0x0000, 0x8000}));
}

TEST(Palettes, TheNearestColourAndTiesToTheEarlier) {
    // Nearness is the sum of the squared channel differences. For 200, 30, 40 red is at 55^2 +
    // 30^2 + 40^2 = 5525, far closer than black or white.
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{255, 0, 0, 255};
    const struct {
        std::vector<Rgba> palette;
        Rgba colour;
        std::uint8_t index;
    } cases[] = {
        {{white, black, red}, {255, 255, 255, 255}, 0},
        {{white, black, red}, {10, 10, 10, 255}, 1},
        {{white, black, red}, {200, 30, 40, 255}, 2},
        // 3 x 127^2 to white, 3 x 128^2 to black, 127^2 + 2 x 128^2 to red.
        {{white, black, red}, {128, 128, 128, 255}, 0},
        {{white, black, red}, {127, 127, 127, 255}, 1},
        // Exactly between two colours: the earlier one.
        {{black, {2, 2, 2, 255}}, {1, 1, 1, 255}, 0},
        {{{2, 2, 2, 255}, black}, {1, 1, 1, 255}, 0},
        {{red, {255, 0, 2, 255}, white}, {255, 0, 1, 255}, 0},
        {{white, {255, 0, 2, 255}, red}, {255, 0, 1, 255}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestColour(c.colour, c.palette), c.index) << int(c.colour.r) << "," << int(c.colour.g) << "," << int(c.colour.b);
        // The same colour as a picture of one pixel, so the converter's paths for BGR rows and
        // palette indexes have to settle ties as NearestColour does.
        EXPECT_EQ(ValuesThreeWays(1, 1, [&](int, int) { return c.colour; }, PaletteOptions(c.palette)),
                  std::vector<std::uint32_t>{c.index});
    }
    // Palette sizes go up to the next of 1, 2, 4 or 8 bits: three colours already need 2 bits, 16
    // still fit in 4, and 17 take 8, not 5.
    EXPECT_EQ(BitsPerPixel(PaletteOptions({white, black})), 1);
    EXPECT_EQ(BitsPerPixel(PaletteOptions({white, black, red})), 2);
    EXPECT_EQ(BitsPerPixel(PaletteOptions(std::vector<Rgba>(16))), 4);
    EXPECT_EQ(BitsPerPixel(PaletteOptions(std::vector<Rgba>(17))), 8);
}

TEST(Palettes, ColoursByName) {
    EXPECT_EQ(ColourByName("orange"), (Rgba{255, 128, 0, 255}));
    EXPECT_EQ(ColourByName("#0a0B0c"), (Rgba{10, 11, 12, 255}));
    // Names are matched by case, a hex colour has exactly six digits after the sign, and an
    // unknown name is refused rather than replaced by some default.
    for (const char* bad : {"Red", "#12345", "#1234567", "#12345g", "", "pink"}) EXPECT_FALSE(ColourByName(bad)) << bad;
    EXPECT_EQ(ColourName(Rgba{255, 255, 0, 255}), "yellow");
    // One step of blue away from orange, so there is no name to give. The fallback is six
    // lower-case hex digits without the leading sign that ColourByName reads.
    EXPECT_EQ(ColourName(Rgba{255, 128, 1, 255}), "ff8001");
}

// Adds up in double, so long lists do not overflow. The list must not be empty, or the result is
// NaN.
double MeanValue(const std::vector<std::uint32_t>& values) {
    double sum = 0;
    for (auto v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

TEST(Dithering, LevelsKeepAFlatGreysMeanAndBlackAndWhiteExact) {
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson, Rule::Bayer}) {
        for (int bits : {2, 4, 8}) {
            const double top = (1 << bits) - 1;
            for (int grey : {0, 30, 100, 128, 191, 240, 255}) {
                SCOPED_TRACE(testing::Message() << "rule " << static_cast<int>(rule) << ", " << bits << " bits, grey " << grey);
                const auto v = static_cast<std::uint8_t>(grey);
                // Rows of an odd length, an odd number of them.
                FunctionPicture flat(61, 59, [v](int, int) { return Rgba{v, v, v, 255}; });
                const auto values = dwtest::ValuesOf(flat, GreyOptions(bits, false, rule)).values;
                // The mean level that matches the grey: grey 100 with 2 bits should average 155 x
                // 3 / 255 = 1.82. The tolerance is a part of the highest level, here 0.02 x 3 =
                // 0.06.
                const double want = (255 - grey) * top / 255;
                // Atkinson drops a quarter of every error by design, which moves the mean of
                // the fewest levels a little more.
                const double tolerance = rule == Rule::Atkinson && bits == 2 ? 0.04 : 0.02;
                // Black and white fall exactly on a level, so there is no error to spread and each
                // pixel must hold that level, 0 or the highest. The cast to an integer is exact
                // for both.
                if (grey == 0 || grey == 255) {
                    EXPECT_EQ(values, std::vector<std::uint32_t>(values.size(), static_cast<std::uint32_t>(want)));
                } else {
                    EXPECT_NEAR(MeanValue(values), want, tolerance * top);
                }
            }
        }
    }
}

TEST(Dithering, ColoursAndPalettesKeepFlatColours) {
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson, Rule::Bayer}) {
        SCOPED_TRACE(static_cast<int>(rule));
        // Red 100 in 5 bits, green 100 in 6, blue 100 in 5: the channels' means stay.
        FunctionPicture flat(61, 59, [](int, int) { return Rgba{100, 100, 100, 255}; });
        const auto values = dwtest::ValuesOf(flat, ColourOptions(ColourFormat::Rgb565, rule)).values;
        std::vector<std::uint32_t> red, green, blue;
        // Undoes the packing of Rgb565: red in the top five bits, green in the middle six, blue in
        // the low five. The shift binds tighter than the mask, so green is (v >> 5) & 63.
        for (auto v : values) red.push_back(v >> 11), green.push_back(v >> 5 & 63), blue.push_back(v & 31);
        // Red should average 100 x 31 / 255 = 12.16, within 0.62, and green 24.7. Each channel is
        // measured alone, so an error carried into the wrong channel cannot hide behind a right
        // total.
        EXPECT_NEAR(MeanValue(red), 100 * 31 / 255.0, 0.02 * 31);
        EXPECT_NEAR(MeanValue(green), 100 * 63 / 255.0, 0.02 * 63);
        EXPECT_NEAR(MeanValue(blue), 100 * 31 / 255.0, 0.02 * 31);
        FunctionPicture white(9, 9, [](int, int) { return Rgba{255, 255, 255, 255}; });
        // White is exactly representable, so all 81 pixels must stay 0xFFFF without a single
        // dithered dot.
        EXPECT_EQ(dwtest::ValuesOf(white, ColourOptions(ColourFormat::Rgb565, rule)).values,
                  std::vector<std::uint32_t>(81, 0xFFFF));
        // Grey 128 between black and white: half the pixels each.
        FunctionPicture grey(61, 59, [](int, int) { return Rgba{128, 128, 128, 255}; });
        const auto indexes =
            dwtest::ValuesOf(grey, PaletteOptions({{255, 255, 255, 255}, {0, 0, 0, 255}}, rule)).values;
        // White is index 0 and black index 1, so the mean index is the share of black pixels.
        EXPECT_NEAR(MeanValue(indexes), 0.5, 0.02);
    }
}

TEST(Values, TheMaskIsWhereAlphaReachesHalf) {
    // Black at five opacities around the limit: 127 is just below half and 128 just reaches it.
    // The mask depends on alpha alone, while the levels come from the colour composed over white.
    FunctionPicture picture(5, 1, [](int x, int) {
        const std::uint8_t alpha[] = {0, 127, 128, 200, 255};
        return Rgba{0, 0, 0, alpha[x]};
    });
    // The mask goes into a sink of its own, of the picture's size, filled in the same conversion
    // that returns the levels.
    dwtest::ValueGridSink mask(5, 1);
    const auto levels = dwtest::ValuesOf(picture, GreyOptions(2), &mask).values;
    EXPECT_EQ(mask.values, (std::vector<std::uint32_t>{0, 0, 1, 1, 1}));
    // Each level of black composed over white: 255 - alpha.
    EXPECT_EQ(levels, (std::vector<std::uint32_t>{0, 1, 2, 2, 3}));
    // Opaque pictures have a mask of ones, whatever reader hands them over.
    auto bgr = Load(Bmp24(3, 2, [](int, int) { return Rgba{9, 9, 9, 255}; }));
    dwtest::ValueGridSink opaque(3, 2);
    dwtest::ValuesOf(*bgr, ColourOptions(ColourFormat::Rgb888), &opaque);
    EXPECT_EQ(opaque.values, std::vector<std::uint32_t>(6, 1));
}

TEST(InkRules, OpacityThroughPalettesAndOpaqueReaders) {
    // Indexed pixels, as pieces and as runs: the entries' alpha decides.
    std::vector<dwtest::Rgba8> colours;
    // All entries are white, so colour cannot decide. Alpha cycles through 200, 127 and 0, and
    // only 200 reaches the limit of 128, which makes every third pixel ink.
    for (int i = 0; i < 12; ++i) colours.push_back({255, 255, 255, static_cast<std::uint8_t>(i % 3 == 0 ? 200 : i % 3 == 1 ? 127 : 0)});
    auto indexed = picture::LoadPicture(platform::MemoryInputFile(dwtest::WritePng(dwtest::ImageFromColours(12, 1, colours, 3, 8))));
    const auto g = Ink(*indexed, Options(Rule::Alpha));
    EXPECT_EQ(g.black, (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    // Pixels without alpha are opaque: all ink, none inverted.
    auto bgr = Load(Bmp24(11, 3, [](int x, int) { return Rgba{static_cast<std::uint8_t>(x * 20), 255, 255, 255}; }));
    // The colours here are bright and would give little ink by luma, so full ink shows that the
    // opacity rule looks at alpha alone. Eleven pixels a row also leave a partly filled byte.
    EXPECT_EQ(InkShare(Ink(*bgr, Options(Rule::Alpha))), 1.0);
    EXPECT_EQ(InkShare(Ink(*bgr, Options(Rule::Alpha, 128, Background::White, true))), 0.0);
}

using Histogram = std::array<std::uint64_t, 256>;

// Calls count once for each luma from 0 to 255, so a test can describe a histogram by a formula.
Histogram HistogramOf(const std::function<std::uint64_t(int)>& count) {
    Histogram h{};
    for (int i = 0; i < 256; ++i) h[static_cast<std::size_t>(i)] = count(i);
    return h;
}

TEST(Otsu, BimodalPicturesSplitBetweenTheirModes) {
    // Two bell-shaped modes of different weights and widths, overlapping or not.
    const struct {
        int dark, light, darkWidth, lightWidth;
        std::uint64_t darkWeight, lightWeight;
    } modes[] = {
        {40, 200, 10, 10, 1000, 1000}, {30, 220, 5, 20, 9000, 1000}, {90, 160, 15, 15, 500, 3000}, {10, 60, 3, 3, 100, 100},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(std::to_string(m.dark) + " and " + std::to_string(m.light));
        const Histogram h = HistogramOf([&](int i) {
            // Counts along a bell curve, cut down to whole numbers. Far from the centre they reach
            // zero, so narrow modes leave an empty gap between them while wide ones overlap.
            auto bell = [&](int centre, int width, std::uint64_t weight) {
                const double d = static_cast<double>(i - centre) / width;
                return static_cast<std::uint64_t>(static_cast<double>(weight) * std::exp(-d * d / 2));
            };
            return bell(m.dark, m.darkWidth, m.darkWeight) + bell(m.light, m.lightWidth, m.lightWeight);
        });
        const auto t = OtsuThreshold(h);
        ASSERT_TRUE(t.has_value());
        // Ink is luma below the threshold. The split must be greater than the dark mode's centre
        // for that centre to be ink, and may equal the light one's, which then stays paper.
        EXPECT_GT(*t, m.dark);
        EXPECT_LE(*t, m.light);
    }
    // Separate clusters: every pixel of the dark one is below the split, none of the light.
    const Histogram clusters = HistogramOf([](int i) -> std::uint64_t { return i >= 20 && i < 50 ? 7 : i >= 170 && i < 190 ? 3 : 0; });
    // The clusters cover 20 to 49 and 170 to 189. Any threshold from 50 to 170 separates them
    // completely, which is why both bounds are allowed.
    const int split = OtsuThreshold(clusters).value();
    EXPECT_GE(split, 50);
    EXPECT_LE(split, 170);
}

// Between two shades a whole range of thresholds gives the same split. For 10 and 20 these are 11
// to 20, whose middle, rounded down, is 15; for 0 and 255 they are 1 to 255, giving 128 whatever
// the weights. With fewer than two shades nothing can be split, so there is no value.
TEST(Otsu, ASplitThatLumasNoPixelHasTakesTheMiddleOfTheGap) {
    const struct {
        const char* name;
        Histogram h;
        std::optional<int> threshold;
    } cases[] = {
        {"black and white", HistogramOf([](int i) -> std::uint64_t { return i == 0 || i == 255 ? 5 : 0; }), 128},
        {"mostly white", HistogramOf([](int i) -> std::uint64_t { return i == 0 ? 1 : i == 255 ? 99 : 0; }), 128},
        {"10 and 20", HistogramOf([](int i) -> std::uint64_t { return i == 10 || i == 20 ? 4 : 0; }), 15},
        {"254 and 255", HistogramOf([](int i) -> std::uint64_t { return i >= 254 ? 1 : 0; }), 255},
        {"one shade", HistogramOf([](int i) -> std::uint64_t { return i == 77 ? 1000 : 0; }), std::nullopt},
        {"no pixel", Histogram{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OtsuThreshold(c.h), c.threshold);
    }
}

TEST(Survey, CountsLumasOverEachBackgroundAndOpacityFromEveryReaderForm) {
    // Half-transparent red, transparent white, opaque grey 100, as Rgba8 pieces.
    const Rgba colours[] = {{255, 0, 0, 128}, {255, 255, 255, 0}, {100, 100, 100, 255}};
    // The picture has two rows, so each colour counts twice, and pieces of 2 split each row of
    // three.
    FunctionPicture direct(3, 2, [&](std::int32_t x, std::int32_t) { return colours[x]; }, 2);
    Survey s;
    direct.ReadFrame(0, s);
    EXPECT_EQ(s.Pixels(), 6u);
    // Opaque means an alpha of at least 128: red just reaches it, the white pixels do not.
    // OpaqueLight counts among these alone, which is why transparent white adds nothing to it.
    EXPECT_EQ(s.Opaque(), 4u);
    EXPECT_EQ(s.OpaqueLight(), 0u);  // red's own luma is 76
    // Red over white is (255, 127, 127): luma 165; over black (128, 0, 0): luma 38.
    const Histogram white = s.Histogram(Background::White);
    const Histogram black = s.Histogram(Background::Black);
    EXPECT_EQ(white[165], 2u);
    EXPECT_EQ(white[255], 2u);
    EXPECT_EQ(white[100], 2u);
    EXPECT_EQ(black[38], 2u);
    EXPECT_EQ(black[0], 2u);
    EXPECT_EQ(black[100], 2u);
    // Below counts lumas strictly under its limit: over white 101 takes in the two greys, and 256
    // takes in all six pixels.
    EXPECT_EQ(s.Below(101, Background::White), 2u);
    EXPECT_EQ(s.Below(256, Background::Black), 6u);
    // Runs and pieces of a palette, read twice from one file: counted twice.
    auto indexed = Load(Bmp8(40, 3, {{0, 0, 0, 255}, {255, 255, 255, 255}}, [](int x, int) { return x < 30 ? 1 : 0; }));
    Survey twice;
    indexed->ReadFrame(0, twice);
    // A survey adds each frame to what it already holds. 40 x 3 pixels read twice are 240, of
    // which 30 x 3 x 2 = 180 are white and 60 black. Separate counts therefore need a new Survey.
    indexed->ReadFrame(0, twice);
    EXPECT_EQ(twice.Pixels(), 240u);
    EXPECT_EQ(twice.Histogram(Background::White)[255], 180u);
    EXPECT_EQ(twice.Histogram(Background::White)[0], 60u);
    EXPECT_EQ(twice.OpaqueLight(), 180u);
}

TEST(Survey, BgrPiecesOfEveryLengthCountEachPixelsLuma) {
    // Short pieces are counted a pixel at a time, long ones a block at a time through
    // the vector loop: lengths about the switch and the block, of random colours and of
    // runs of one colour, each against the luma of every pixel.
    std::uint32_t seed = 28;
    // Lengths one below, at and one above 1024 and 4096 cover both sides of each limit. 12291 is 3
    // x 4097, several blocks with a short remainder.
    for (const std::size_t n : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{1025},
                                std::size_t{4095}, std::size_t{4096}, std::size_t{4097}, std::size_t{12291}}) {
        for (const bool runs : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (runs ? " in runs" : " random"));
            std::vector<std::uint8_t> bgr(3 * n);
            Histogram want{};
            for (std::size_t i = 0; i < n; ++i) {
                // With runs, a new colour is drawn at every 700th pixel, so runs also cross the
                // block limits. Pixel 0 always takes this branch, and the copy below therefore
                // never reaches before the start of the buffer.
                if (!runs || i % 700 == 0) {
                    for (int c = 0; c < 3; ++c) {
                        seed = seed * 1103515245u + 12345u;
                        bgr[3 * i + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(seed >> 24);
                    }
                } else {
                    std::copy_n(&bgr[3 * i - 3], 3, &bgr[3 * i]);
                }
                // The expected count comes from Luma one pixel at a time. The buffer holds blue
                // first, so the offsets 2, 1, 0 put red first for Rgba.
                ++want[static_cast<std::size_t>(Luma(Rgba{bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], 255}))];
            }
            Survey s;
            // The sink is called directly, without a picture or a palette, which BGR pixels do not
            // need. Having no alpha they count as opaque, so both backgrounds must give the same
            // histogram.
            s.PutPixels(0, 0, static_cast<std::int32_t>(n), PixelFormat::Bgr8, bgr.data());
            EXPECT_EQ(s.Histogram(Background::White), want);
            EXPECT_EQ(s.Histogram(Background::Black), want);
            EXPECT_EQ(s.Pixels(), n);
            EXPECT_EQ(s.Opaque(), n);
        }
    }
}

// Every pixel's colour as the reader gives it.
class Colours final : public picture::RowSink {
public:
    // Keeps its own copy of all kPaletteSize entries. Indexes are turned into colours as they
    // arrive, so the palette has to be set before the first indexed piece or run.
    void SetPalette(const Rgba* colours) override { std::copy(colours, colours + picture::kPaletteSize, palette); }
    void PutPixels(std::int32_t, std::int32_t, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
        std::vector<Rgba> row(static_cast<std::size_t>(count));
        picture::ExpandPixels(format, data, count, palette, row.data());
        all.insert(all.end(), row.begin(), row.end());
    }
    void PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t index) override {
        all.insert(all.end(), static_cast<std::size_t>(count), palette[index]);
    }
    Rgba palette[picture::kPaletteSize] = {};
    std::vector<Rgba> all;
};

TEST(Survey, AgreesWithEveryPixelsColourInEveryBitmapDepth) {
    // A width of 29 fills neither the last byte of a row at 1 bit nor that at 4 bits a pixel, so
    // unused bits that were counted as pixels would change the totals.
    const dwtest::Grid grid = dwtest::RandomGrid(29, 7, 5);
    const struct {
        int bpp;
        dwtest::Compression compression;
    } depths[] = {{1, dwtest::Compression::None}, {4, dwtest::Compression::None}, {4, dwtest::Compression::Rle},
                  {8, dwtest::Compression::Rle}, {24, dwtest::Compression::None}, {32, dwtest::Compression::AlphaBitFields}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.bpp);
        dwtest::BmpOptions options;
        options.bpp = d.bpp, options.compression = d.compression, options.seed = static_cast<std::uint32_t>(d.bpp);
        // The V5 header has a field for an alpha mask, which the 32-bit case needs for its
        // opacities to be read.
        if (d.compression == dwtest::Compression::AlphaBitFields) options.header = dwtest::Header::V5_124;
        auto bitmap = Load(dwtest::WriteBmp(grid, options));
        Colours colours;
        // The same bitmap is read twice, first for the plain list of colours and then for the
        // survey, so both work from the same pixels.
        bitmap->ReadFrame(0, colours);
        Survey s;
        bitmap->ReadFrame(0, s);
        Histogram white{}, black{};
        std::uint64_t opaque = 0, light = 0;
        for (const Rgba& c : colours.all) {
            auto over = [&](int bg) {
                // Composes one channel over the background, rounded to the nearest: black at alpha
                // 128 over white gives (255 x 127 + 127) / 255 = 127. Luma is taken after the
                // mixing, as rounding in the other order could give another value.
                auto mix = [&](int v) { return (v * c.a + bg * (255 - c.a) + 127) / 255; };
                return static_cast<std::size_t>((299 * mix(c.r) + 587 * mix(c.g) + 114 * mix(c.b)) / 1000);
            };
            ++white[over(255)], ++black[over(0)];
            // Lightness is judged on the colour as stored, not as composed, so it does not depend
            // on the background. Both conditions together mean opaque and not ink at the threshold
            // of 128.
            opaque += c.a >= 128, light += c.a >= 128 && (299 * c.r + 587 * c.g + 114 * c.b) / 1000 >= 128;
        }
        // All 203 pixels must be counted in each depth, including the run-length coded ones, where
        // a run counted once would make the total fall short.
        EXPECT_EQ(s.Pixels(), 29u * 7u);
        EXPECT_EQ(s.Histogram(Background::White), white);
        EXPECT_EQ(s.Histogram(Background::Black), black);
        EXPECT_EQ(s.Opaque(), opaque);
        EXPECT_EQ(s.OpaqueLight(), light);
    }
}

}  // namespace
}  // namespace dotwright::ink
