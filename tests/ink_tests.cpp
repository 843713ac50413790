// The ink rules: which colours are ink under each rule, background and inversion, and
// what dithering must keep whatever its arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <vector>

#include "ink/ink.hpp"
#include "picture/bitmap.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"
#include "support/bmp_writer.hpp"
#include "support/ink_grid.hpp"

namespace dotwright::ink {
namespace {

using picture::PixelFormat;
using picture::Rgba;

// A picture whose colour at (x, y) comes from a function, handed over as Rgba8 rows
// from the bottom row up, in pieces of `piece` pixels.
class FunctionPicture : public picture::Picture {
public:
    FunctionPicture(std::int32_t w, std::int32_t h, std::function<Rgba(std::int32_t, std::int32_t)> colour,
                    std::int32_t piece = 1 << 20)
        : w_(w), h_(h), colour_(std::move(colour)), piece_(piece) {}
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w_) * 4);
        for (std::int32_t y = h_ - 1; y >= 0; --y) {
            for (std::int32_t x = 0; x < w_; ++x) {
                const Rgba c = colour_(x, y);
                std::uint8_t* p = row.data() + 4 * x;
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
            for (std::int32_t x0 = 0; x0 < w_; x0 += piece_)
                sink.PutPixels(y, x0, std::min(piece_, w_ - x0), PixelFormat::Rgba8, row.data() + 4 * x0);
        }
    }

private:
    std::int32_t w_, h_;
    std::function<Rgba(std::int32_t, std::int32_t)> colour_;
    std::int32_t piece_;
};


dwtest::Grid Ink(picture::Picture& p, const InkOptions& o) { return dwtest::InkOf(p, o); }

double InkShare(const dwtest::Grid& g) {
    std::size_t ink = 0;
    for (auto c : g.black) ink += c != 0;
    return static_cast<double>(ink) / static_cast<double>(g.black.size());
}

InkOptions Options(Rule rule, int threshold = 128, Background background = Background::White, bool invert = false) {
    InkOptions o;
    o.rule = rule, o.threshold = threshold, o.background = background, o.invert = invert;
    return o;
}

TEST(InkRules, LumaIsTheIntegerFormulaForEveryColour) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const Rgba c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
                ASSERT_EQ(Luma(c), (299 * r + 587 * g + 114 * b) / 1000) << r << "," << g << "," << b;
            }
}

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsInk(c.colour, 0, 0, c.options), c.ink);
        // The same verdict through every way a reader can hand the colour over.
        FunctionPicture direct(9, 2, [&](std::int32_t, std::int32_t) { return c.colour; });
        const auto g = Ink(direct, c.options);
        EXPECT_EQ(InkShare(g), c.ink ? 1.0 : 0.0);
    }
}

TEST(InkRules, GreyRampAtEveryThreshold) {
    // Row y holds the grey y; its luma is y itself.
    FunctionPicture ramp(3, 256, [](std::int32_t, std::int32_t y) {
        const auto v = static_cast<std::uint8_t>(y);
        return Rgba{v, v, v, 255};
    });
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
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        std::vector<Rgba> palette(picture::kPaletteSize, Rgba{255, 255, 255, 255});
        palette[1] = {0, 0, 0, 255};
        palette[2] = {100, 100, 100, 255};
        palette[3] = {0, 0, 0, 0};
        sink.SetPalette(palette.data());
        const std::uint8_t index1[] = {0xA5, 0x3C};          // 16 pixels of entries 0 and 1
        const std::uint8_t index2[] = {0x1B, 0xE4};          // 0 1 2 3 3 2 1 0
        const std::uint8_t index4[] = {0x12, 0x30};          // 1 2 3
        const std::uint8_t index8[] = {3, 2, 1, 0, 1};
        const std::uint8_t bgr[] = {0, 0, 0, 100, 100, 100, 255, 255, 255};
        const std::uint8_t rgba[] = {0, 0, 0, 0, 0, 0, 0, 255, 200, 200, 200, 255};
        for (std::int32_t y = 0; y < 6; ++y) {
            std::int32_t x = 0;
            auto put = [&](PixelFormat f, const std::uint8_t* d, std::int32_t n) {
                sink.PutPixels(y, x, n, f, d);
                x += n;
            };
            put(PixelFormat::Index1, index1, 13);
            put(PixelFormat::Index2, index2, 8);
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
    const std::vector<Rgba> expected = [] {
        const Rgba w{255, 255, 255, 255}, k{0, 0, 0, 255}, g{100, 100, 100, 255}, t{0, 0, 0, 0};
        std::vector<Rgba> v;
        for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}) v.push_back(bit ? k : w);
        for (Rgba c : {w, k, g, t, t, g, k, w}) v.push_back(c);
        for (int i = 0; i < 5; ++i) v.push_back(k);
        for (Rgba c : {k, g, t, t, g, k, w, k}) v.push_back(c);
        for (Rgba c : {k, g, w, t, k, Rgba{200, 200, 200, 255}}) v.push_back(c);
        for (int i = 0; i < 5; ++i) v.push_back(g);
        return v;
    }();
    ASSERT_EQ(expected.size(), 45u);
    for (Rule rule : {Rule::ExactBlack, Rule::Threshold, Rule::Bayer}) {
        for (bool invert : {false, true}) {
            for (Background bg : {Background::White, Background::Black}) {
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

TEST(Dithering, KeepsFlatGreysBlackAndWhite) {
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson, Rule::Bayer}) {
        SCOPED_TRACE(static_cast<int>(rule));
        auto flat = [](std::uint8_t v) {
            // Rows that do not end on a whole byte, an odd number of them.
            return FunctionPicture(61, 59, [v](std::int32_t, std::int32_t) { return Rgba{v, v, v, 255}; });
        };
        auto grey = flat(128);
        EXPECT_NEAR(InkShare(Ink(grey, Options(rule))), 0.5, 0.02);
        // Luma 191: a quarter of the pixels dark. Atkinson drops a quarter of the error,
        // which lightens light greys, so it only keeps the order.
        auto quarter = flat(191);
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
        EXPECT_EQ(InkShare(Ink(clear, Options(rule))), 0.0);
        EXPECT_EQ(InkShare(Ink(clear, Options(rule, 128, Background::Black))), 1.0);
    }
}

// A 24-bit bitmap of a gradient with noise, stored bottom-up or top-down.
std::vector<std::uint8_t> GradientBitmap(int w, int h, bool topDown) {
    dwtest::RawBmp r;
    r.width = w, r.height = topDown ? -h : h, r.bpp = 24;
    const int stride = (w * 3 + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * h), 0);
    for (int row = 0; row < h; ++row) {
        const int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>((x * 255 / (w - 1) + (x * 7 + y * 13) % 23) % 256);
            std::uint8_t* p = r.pixels.data() + row * stride + 3 * x;
            p[0] = v, p[1] = static_cast<std::uint8_t>(255 - v), p[2] = static_cast<std::uint8_t>(y * 255 / (h - 1));
        }
    }
    return r.Bytes();
}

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
        return (x * 31 + y * 17) % 7 < 3 ? Rgba{0, 0, 0, 255} : Rgba{250, 250, 250, 255};
    };
    FunctionPicture picture(70001, 3, colour, 997);
    const auto g = Ink(picture, Options(Rule::Threshold));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 70001; ++x) ASSERT_EQ(g.at(x, y), (x * 31 + y * 17) % 7 < 3) << x << "," << y;
}

}  // namespace
}  // namespace dotwright::ink
