// Shaping: fitting a picture to a display (scale, aspect ratio, centring, area means
// with alpha, repeated pixels, frames, sizes; expected values worked out by hand), and
// turning and flipping its ink against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/bitmap.hpp"
#include "picture/picture.hpp"
#include "shaping/shaping.hpp"
#include "platform/files.hpp"
#include "support/allocation_watch.hpp"
#include "support/bmp_writer.hpp"
#include "support/ink_grid.hpp"
#include "support/reference.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

using shaping::FitPicture;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgba kBackground{1, 2, 3, 255};

template <class... Parts>
std::string Cat(const Parts&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    return s.str();
}

std::string Show(Rgba c) { return Cat('(', int{c.r}, ',', int{c.g}, ',', int{c.b}, ',', int{c.a}, ')'); }

// A picture held in memory, frame by frame; rows are handed over from the bottom up,
// each in two pieces.
class HeldPicture final : public Picture {
public:
    HeldPicture(std::int32_t w, std::int32_t h, std::vector<std::vector<Rgba>> frames)
        : w_(w), h_(h), frames_(std::move(frames)) {}
    const char* FormatName() const override { return "PPM"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    std::int32_t FrameCount() const override { return static_cast<std::int32_t>(frames_.size()); }
    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        ++reads;
        const std::vector<Rgba>& pixels = frames_[static_cast<std::size_t>(frame)];
        for (std::int32_t y = h_ - 1; y >= 0; --y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y * w_));
            const std::int32_t half = w_ / 2;
            if (half > 0) sink.PutPixels(y, 0, half, PixelFormat::Rgba8, row);
            sink.PutPixels(y, half, w_ - half, PixelFormat::Rgba8, row + 4 * half);
        }
    }
    int reads = 0;

private:
    std::int32_t w_, h_;
    std::vector<std::vector<Rgba>> frames_;
};

// Claims a size and holds no pixels.
class ClaimedPicture final : public Picture {
public:
    ClaimedPicture(std::int32_t w, std::int32_t h) : w_(w), h_(h) {}
    const char* FormatName() const override { return "BMP"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    void ReadFrame(std::int32_t, RowSink&) override {}

private:
    std::int32_t w_, h_;
};

// Colours named by letters, for pictures drawn as text: rows split by '/'.
const std::map<char, Rgba> kLetters = {
    {'a', {200, 0, 0, 255}}, {'b', {0, 200, 0, 255}}, {'c', {0, 0, 200, 255}},
    {'d', {90, 90, 0, 255}}, {'e', {0, 90, 90, 255}}, {'f', {90, 0, 90, 255}},
    {'.', kBackground},
};

HeldPicture Drawn(const std::string& rows) {
    std::vector<Rgba> pixels;
    std::int32_t w = 0, h = 0;
    for (std::size_t start = 0; start < rows.size(); start += static_cast<std::size_t>(w) + 1, ++h) {
        const std::string row = rows.substr(start, rows.find('/', start) - start);
        w = static_cast<std::int32_t>(row.size());
        for (char c : row) pixels.push_back(kLetters.at(c));
    }
    return HeldPicture(w, h, {pixels});
}

std::vector<Rgba> Read(Picture& picture, std::int32_t frame = 0) {
    dwtest::RowContract contract(picture.Width(), picture.Height());
    picture.ReadFrame(frame, contract);
    contract.Finish();
    EXPECT_EQ(contract.violation, "");
    return contract.pixels;
}

// The fitted canvas as letters, '?' for a colour no letter names.
std::string Letters(Picture& fitted) {
    const std::vector<Rgba> pixels = Read(fitted);
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        char letter = '?';
        for (const auto& [l, c] : kLetters)
            if (c == pixels[i]) letter = l;
        s += letter;
        if ((i + 1) % static_cast<std::size_t>(fitted.Width()) == 0) s += '/';
    }
    return s;
}

TEST(FitPicture, GrowingRepeatsPixelsAndCentresWithTheOddPixelRightOrBelow) {
    const struct {
        const char* name;
        const char* source;
        std::int32_t w, h;
        const char* canvas;
    } cases[] = {
        {"three times", "ab/cd", 6, 6, "aaabbb/aaabbb/aaabbb/cccddd/cccddd/cccddd/"},
        {"wide source, even margins", "abcd/efab", 8, 8,
         "......../......../aabbccdd/aabbccdd/eeffaabb/eeffaabb/......../......../"},
        {"wide source, odd margins", "abcd/efab", 8, 7,
         "......../aabbccdd/aabbccdd/eeffaabb/eeffaabb/......../......../"},
        {"tall source, odd margins", "ab/cd/ef/ab", 7, 8,
         ".aabb../.aabb../.ccdd../.ccdd../.eeff../.eeff../.aabb../.aabb../"},
        // 4 / 3 wide: the height 2 x 4 / 3 = 2.67 rounds to 3; each pixel takes the
        // source pixel under its centre.
        {"by four thirds", "abc/def", 4, 4, "abbc/deef/deef/..../"},
        {"already the canvas size", "abc/def", 3, 2, "abc/def/"},
        {"one pixel to a row", "a", 5, 1, "..a../"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source = Drawn(c.source);
        auto fitted = FitPicture(source, c.w, c.h, Rgba{kBackground.r, kBackground.g, kBackground.b, 0});
        EXPECT_EQ(fitted->Width(), c.w);
        EXPECT_EQ(fitted->Height(), c.h);
        EXPECT_EQ(Letters(*fitted), c.canvas);
    }
}

TEST(FitPicture, ShrinkingAveragesTheAreaEachPixelCovers) {
    auto gray = [](std::uint8_t v, std::uint8_t a = 255) { return Rgba{v, v, v, a}; };
    const Rgba p{10, 20, 30, 255}, q{50, 60, 70, 255};
    const struct {
        const char* name;
        std::int32_t sw, sh;
        std::vector<Rgba> source;
        std::int32_t w, h;
        std::vector<Rgba> canvas;
    } cases[] = {
        {"checker halved", 4, 2, {p, q, p, q, q, p, q, p}, 2, 1, {Rgba{30, 40, 50, 255}, Rgba{30, 40, 50, 255}}},
        // 127.5 rounds up.
        {"black and white checker to one pixel", 2, 2, {gray(0), gray(255), gray(255), gray(0)}, 1, 1, {gray(128)}},
        // Pixel 0 covers [0, 1.5): (30 + 60 / 2) / 1.5 = 40; pixel 1 (60 / 2 + 90) / 1.5 = 80.
        {"by two thirds", 3, 1, {gray(30), gray(60), gray(90)}, 2, 2, {gray(40), gray(80), kBackground, kBackground}},
        // Pixel (0, 0) covers [0, 1.5) x [0, 1.5): weights 1, 1/2, 1/2, 1/4 out of 9/4.
        {"both ways by two thirds", 3, 3,
         {gray(0), gray(90), gray(180), gray(90), gray(180), gray(90), gray(180), gray(90), gray(0)}, 2, 2,
         {gray(60), gray(140), gray(140), gray(60)}},
        // Alpha is the mean, 127.5 up; the colour is weighted by alpha, so the
        // transparent black leaves red as it is.
        {"transparent black beside red", 2, 1, {Rgba{255, 0, 0, 255}, Rgba{0, 0, 0, 0}}, 1, 1,
         {Rgba{255, 0, 0, 128}}},
        // Red: 200 x 255 / 340 = 150; blue: 200 x 85 / 340 = 50; alpha 340 / 2.
        {"opaque beside a third opaque", 2, 1, {Rgba{200, 0, 0, 255}, Rgba{0, 0, 200, 85}}, 1, 1,
         {Rgba{150, 0, 50, 170}}},
        {"nothing but transparent pixels: the plain mean", 2, 1, {Rgba{255, 255, 255, 0}, Rgba{0, 0, 0, 0}}, 1, 1,
         {Rgba{128, 128, 128, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source(c.sw, c.sh, {c.source});
        auto fitted = FitPicture(source, c.w, c.h, kBackground);
        const std::vector<Rgba> got = Read(*fitted);
        ASSERT_EQ(got.size(), c.canvas.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.canvas[i]) << "pixel " << i << ": " << Show(got[i]) << " instead of " << Show(c.canvas[i]);
    }
}

TEST(FitPicture, PicturesOfTheCanvasSizeAreUnchangedInEveryPixelFormat) {
    std::mt19937 random(3);
    std::vector<Rgba> pixels(7 * 5);
    for (Rgba& p : pixels)
        p = Rgba{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                 static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    HeldPicture held(7, 5, {pixels});
    auto fitted = FitPicture(held, 7, 5, kBackground);
    EXPECT_EQ(Read(*fitted), pixels);

    // Bitmaps hand over palette indexes of every width, runs and BGR pixels.
    const dwtest::Grid grid = dwtest::RandomGrid(13, 6, 5);
    for (int bpp : {1, 2, 4, 8, 16, 24, 32}) {
        for (auto compression : {dwtest::Compression::None, dwtest::Compression::Rle}) {
            if (compression == dwtest::Compression::Rle && bpp != 4 && bpp != 8) continue;
            SCOPED_TRACE(Cat(bpp, " bits", compression == dwtest::Compression::Rle ? ", run-length" : ""));
            dwtest::BmpOptions options;
            options.bpp = bpp;
            options.compression = compression;
            auto bitmap = LoadBitmap(platform::MemoryInputFile(dwtest::WriteBmp(grid, options)));
            const std::vector<Rgba> want = Read(*bitmap);
            auto same = FitPicture(*bitmap, 13, 6, kBackground);
            EXPECT_EQ(Read(*same), want);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 13; ++x)
                    ASSERT_EQ(want[static_cast<std::size_t>(y * 13 + x)] == (Rgba{0, 0, 0, 255}), grid.at(x, y)) << x << "," << y;
        }
    }
}

// A flat colour is that colour at any scale, in a centred rectangle that fills the
// canvas one way.
TEST(FitPicture, AFlatColourStaysThatColourAtAnyScale) {
    const Rgba colours[] = {{12, 200, 99, 255}, {255, 255, 255, 0}, {40, 80, 120, 77}, {0, 0, 0, 1}};
    const std::pair<std::int32_t, std::int32_t> sources[] = {{1, 1}, {3, 7}, {10, 10}, {17, 5}, {64, 3}, {300, 2}};
    const std::pair<std::int32_t, std::int32_t> canvases[] = {{1, 1}, {2, 5}, {8, 8}, {13, 4}, {128, 64}, {5, 300}};
    for (const Rgba colour : colours) {
        for (const auto& [sw, sh] : sources) {
            HeldPicture source(sw, sh, {std::vector<Rgba>(static_cast<std::size_t>(sw * sh), colour)});
            for (const auto& [w, h] : canvases) {
                SCOPED_TRACE(Cat(sw, 'x', sh, " on ", w, 'x', h, ", ", Show(colour)));
                auto fitted = FitPicture(source, w, h, kBackground);
                const std::vector<Rgba> got = Read(*fitted);
                std::int32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
                for (std::int32_t y = 0; y < h; ++y)
                    for (std::int32_t x = 0; x < w; ++x) {
                        const Rgba p = got[static_cast<std::size_t>(y * w + x)];
                        ASSERT_TRUE(p == colour || p == kBackground) << x << "," << y << ": " << Show(p);
                        if (p == colour) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                    }
                ASSERT_TRUE(x1 - x0 == w || y1 - y0 == h) << "neither side fills the canvas";
                std::int64_t inside = 0;
                for (const Rgba& p : got) inside += p == colour;
                EXPECT_EQ(inside, std::int64_t{x1 - x0} * (y1 - y0)) << "not a rectangle";
                // Centred: margins differ by at most one, the larger right or below.
                const std::int32_t right = w - x1, bottom = h - y1;
                EXPECT_TRUE(right == x0 || right == x0 + 1) << "left " << x0 << " right " << right;
                EXPECT_TRUE(bottom == y0 || bottom == y0 + 1) << "top " << y0 << " bottom " << bottom;
            }
        }
    }
}

TEST(FitPicture, EveryFrameOfTheSourceIsFittedOnItsOwn) {
    const Rgba p{10, 20, 30, 255}, q{70, 80, 90, 255};
    HeldPicture source(2, 1, {{p, p}, {q, q}, {p, q}});
    auto fitted = FitPicture(source, 4, 4, kBackground);
    EXPECT_EQ(fitted->FrameCount(), 3);
    EXPECT_STREQ(fitted->FormatName(), "PPM");
    const Rgba b = kBackground;
    EXPECT_EQ(Read(*fitted, 1), (std::vector<Rgba>{b, b, b, b, q, q, q, q, q, q, q, q, b, b, b, b}));
    EXPECT_EQ(Read(*fitted, 1), Read(*fitted, 1));
    EXPECT_EQ(source.reads, 1) << "the frame held is read once";
    EXPECT_EQ(Read(*fitted, 2), (std::vector<Rgba>{b, b, b, b, p, p, q, q, p, p, q, q, b, b, b, b}));
    EXPECT_EQ(Read(*fitted, 0), (std::vector<Rgba>{b, b, b, b, p, p, p, p, p, p, p, p, b, b, b, b}));
    EXPECT_EQ(source.reads, 3);
}

TEST(FitPicture, AnEmptyPictureGivesTheBackgroundAlone) {
    auto empty = LoadBitmap(platform::MemoryInputFile({}));
    auto fitted = FitPicture(*empty, 3, 2, Rgba{9, 9, 9, 0});
    EXPECT_EQ(Read(*fitted), std::vector<Rgba>(6, Rgba{9, 9, 9, 255}));
}

TEST(FitPicture, SizesAreCheckedBeforeAnythingIsAllocated) {
    ClaimedPicture small(2, 2);
    const struct {
        std::int32_t w, h;
        std::string message;
    } settings[] = {
        {0, 5, "Invalid display size 0 x 5: both sides must be 1 or more"},
        {128, -64, "Invalid display size 128 x -64: both sides must be 1 or more"},
    };
    for (const auto& s : settings) {
        try {
            FitPicture(small, s.w, s.h, kBackground);
            ADD_FAILURE() << "fitted to " << s.w << " x " << s.h;
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), s.message);
        }
    }
    const struct {
        std::int32_t sw, sh, w, h;
        std::string message;
    } tooLarge[] = {
        {2, 2, 65536, 32768, "Picture is too large: 65536 x 32768 pixels"},
        {2147483647, 2147483647, 128, 64, "Picture is too large: 2147483647 x 2147483647 pixels"},
    };
    for (const auto& t : tooLarge) {
        ClaimedPicture source(t.sw, t.sh);
        try {
            FitPicture(source, t.w, t.h, kBackground);
            ADD_FAILURE() << "fitted";
        } catch (const UnsupportedPicture& e) {
            EXPECT_EQ(e.what(), t.message);
        }
    }
    // The copy of a large source is made when a frame is read, not before.
    ClaimedPicture large(46340, 46340);
    dwtest::AllocationWatch watch;
    auto fitted = FitPicture(large, 2147483647, 1, kBackground);
    EXPECT_LE(watch.Largest(), 1024u);
    EXPECT_EQ(fitted->Width(), 2147483647);
}

TEST(Orientation, TurnsAndFlipsMatchTheReference) {
    using shaping::Flip;
    using shaping::Rotation;
    const struct {
        Rotation rotation;
        int quarters;
    } turns[] = {{Rotation::None, 0}, {Rotation::Quarter, 1}, {Rotation::Half, 2}, {Rotation::ThreeQuarters, 3}};
    const struct {
        Flip flip;
        bool leftRight, topBottom;
    } flips[] = {{Flip::None, false, false}, {Flip::Horizontal, true, false}, {Flip::Vertical, false, true}};
    int checked = 0;
    for (auto [w, h] : {std::pair{1, 1}, {7, 9}, {16, 8}, {17, 3}, {40, 2}}) {
        const auto g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(w * 7 + h));
        for (const auto& turn : turns) {
            for (const auto& flip : flips) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " turns " << turn.quarters << " flip "
                                                << static_cast<int>(flip.flip));
                const auto expected = dwtest::ReferenceTurn(g, turn.quarters, flip.leftRight, flip.topBottom);
                dwtest::GridSink turned(expected.w, expected.h);
                shaping::Orientation orientation(w, h, turn.rotation, flip.flip, turned);
                dwtest::PutGrid(g, orientation, 8);
                orientation.Finish();
                ASSERT_EQ(turned.grid.black, expected.black);
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 5 * 4 * 3);
}

TEST(Orientation, ValuesTurnAsInkDoes) {
    using shaping::Flip;
    using shaping::Rotation;
    const Rotation turns[] = {Rotation::None, Rotation::Quarter, Rotation::Half, Rotation::ThreeQuarters};
    const struct {
        Flip flip;
        bool leftRight, topBottom;
    } flips[] = {{Flip::None, false, false}, {Flip::Horizontal, true, false}, {Flip::Vertical, false, true}};
    for (auto [w, h] : {std::pair{1, 1}, {7, 9}, {17, 3}}) {
        for (int q = 0; q < 4; ++q) {
            for (const auto& flip : flips) {
                for (bool wide : {false, true}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " turns " << q << " flip " << static_cast<int>(flip.flip)
                                                    << (wide ? " wide" : ""));
                    const shaping::Size out = shaping::TurnedSize(shaping::Size{w, h}, turns[q]);
                    dwtest::ValueGridSink turned(out.width, out.height);
                    shaping::ValueOrientation orientation(w, h, turns[q], flip.flip, wide, turned);
                    // Each pixel holds its own number (wide ones past 16 bits), given a row at a time.
                    for (int y = 0; y < h; ++y) {
                        std::vector<std::uint8_t> bytes;
                        std::vector<std::uint32_t> words;
                        for (int x = 0; x < w; ++x) {
                            bytes.push_back(static_cast<std::uint8_t>(y * w + x));
                            words.push_back(static_cast<std::uint32_t>(y * w + x) << 16 | 0xAB);
                        }
                        if (wide) orientation.PutWideValues(y, 0, words.data(), w);
                        else orientation.PutValues(y, 0, bytes.data(), w);
                    }
                    orientation.Finish();
                    turned.ExpectWhole();
                    // Where the reference turns a single dot of ink, the value must be.
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            dwtest::Grid dot = dwtest::BlankGrid(w, h);
                            dot.set(x, y, true);
                            const dwtest::Grid moved = dwtest::ReferenceTurn(dot, q, flip.leftRight, flip.topBottom);
                            const auto at = std::find(moved.black.begin(), moved.black.end(), 1) - moved.black.begin();
                            const std::uint32_t n = static_cast<std::uint32_t>(y * w + x);
                            ASSERT_EQ(turned.values[static_cast<std::size_t>(at)], wide ? n << 16 | 0xAB : n);
                        }
                    }
                }
            }
        }
    }
}

TEST(Orientation, RefusesSegmentsOutsideThePicture) {
    dwtest::GridSink next(3, 16);
    shaping::Orientation orientation(16, 3, shaping::Rotation::Quarter, shaping::Flip::None, next);
    const std::uint8_t bits[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_THROW(orientation.PutSegment(3, 0, bits, 8), std::out_of_range);
    EXPECT_THROW(orientation.PutSegment(0, 4, bits, 4), std::out_of_range);
    EXPECT_THROW(orientation.PutSegment(0, 8, bits, 9), std::out_of_range);
}

}  // namespace
}  // namespace dotwright::picture
