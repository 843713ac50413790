// Shaping: fitting a picture to a display (scale, aspect ratio, centring, area means
// with alpha, frames, sizes; expected values worked out by hand), resizing and scaling
// against an independent reference, cropping, trimming, placing and levels exactly, and
// turning and flipping its ink against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/bitmap.hpp"
#include "picture/gif.hpp"
#include "picture/picture.hpp"
#include "shaping/fit.hpp"
#include "shaping/orientation.hpp"
#include "shaping/placement.hpp"
#include "shaping/resample.hpp"
#include "shaping/shaping.hpp"
#include "platform/files.hpp"
#include "support/allocation_watch.hpp"
#include "support/bmp_writer.hpp"
#include "support/function_picture.hpp"
#include "support/gif_writer.hpp"
#include "support/ink_grid.hpp"
#include "support/reference.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

using shaping::FitPicture;
using Bytes = std::vector<std::uint8_t>;

// Every opaque test picture avoids this colour, and so do the flat colours fitted further down, so
// a canvas pixel equal to it can only be margin. A letter or flat colour with the same value would
// let picture and margin pass for each other.
constexpr Rgba kBackground{1, 2, 3, 255};

template <class... Parts>
std::string Cat(const Parts&... parts) {
    std::ostringstream s;
    (s << ... << parts);
    return s.str();
}

// Each channel goes through int{} because a std::uint8_t written to a stream comes out as a
// character, not as a number.
std::string Show(Rgba c) { return Cat('(', int{c.r}, ',', int{c.g}, ',', int{c.b}, ',', int{c.a}, ')'); }

// A picture held in memory, frame by frame; rows are handed over from the bottom up,
// each in two pieces.
class HeldPicture final : public Picture {
public:
    // Each frame must hold w x h colours, row after row from the top. Nothing here checks this,
    // and ReadFrame points straight into the vector by row number.
    HeldPicture(std::int32_t w, std::int32_t h, std::vector<std::vector<Rgba>> frames)
        : w_(w), h_(h), frames_(std::move(frames)) {}
    const char* FormatName() const override { return "PPM"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    std::int32_t FrameCount() const override { return static_cast<std::int32_t>(frames_.size()); }
    // Handing rows over from the bottom, each split in two, keeps the steps under test from
    // relying on a top-down order or on whole rows in one call. A row of 5 arrives as 2 pixels at
    // x 0 and then 3 at x 2.
    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        ++reads;
        const std::vector<Rgba>& pixels = frames_[static_cast<std::size_t>(frame)];
        for (std::int32_t y = h_ - 1; y >= 0; --y) {
            // The colours are passed on as raw bytes, so this relies on an Rgba being exactly four
            // bytes in the order r, g, b, a. The second piece below starts 4 x half bytes further
            // on for the same reason.
            const auto* row = reinterpret_cast<const std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y * w_));
            const std::int32_t half = w_ / 2;
            // A picture one pixel wide has half = 0. Its first piece would be empty, so it is left
            // out and the second piece carries the whole row.
            if (half > 0) sink.PutPixels(y, 0, half, PixelFormat::Rgba8, row);
            sink.PutPixels(y, half, w_ - half, PixelFormat::Rgba8, row + 4 * half);
        }
    }
    // Counts calls of ReadFrame over the picture's whole life. The test of several frames uses it
    // to tell reading again from keeping a copy.
    int reads = 0;

private:
    std::int32_t w_, h_;
    std::vector<std::vector<Rgba>> frames_;
};

// Claims a size and holds no pixels.
class ClaimedPicture final : public Picture {
public:
    // Sides up to 2147483647 cost no memory here. As ReadFrame hands over nothing, this picture
    // suits only checks of sizes, messages and allocations, not of pixels.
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

// Takes rows of equal length with no '/' after the last one. The step to the next row uses the
// width just read: "ab/cd" gives row "ab" at 0, then "cd" at 0 + 2 + 1 = 3, and stops at 6 with h
// = 2. A letter that kLetters lacks makes at() throw std::out_of_range.
HeldPicture Drawn(const std::string& rows) {
    std::vector<Rgba> pixels;
    std::int32_t w = 0, h = 0;
    for (std::size_t start = 0; start < rows.size(); start += static_cast<std::size_t>(w) + 1, ++h) {
        // For the last row find gives npos, and npos - start is still far longer than what is
        // left, so substr simply stops at the end of the text.
        const std::string row = rows.substr(start, rows.find('/', start) - start);
        w = static_cast<std::int32_t>(row.size());
        for (char c : row) pixels.push_back(kLetters.at(c));
    }
    return HeldPicture(w, h, {pixels});
}

// Every whole-frame read in these tests passes through here, so the way rows are delivered is
// checked along with the colours. The check is an EXPECT because an ASSERT can't be used in a
// function that returns a value. Finish has to come before violation is looked at, since only then
// is the frame known to be over.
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
        // The walk over the map finds the letter from the colour, which works because no two
        // letters share one. A colour that is slightly off, say by wrong rounding, stays '?' and
        // shows up in the compared text.
        for (const auto& [l, c] : kLetters)
            if (c == pixels[i]) letter = l;
        s += letter;
        // A '/' follows the last row too, unlike in the text Drawn takes, so the expected canvases
        // end in one.
        if ((i + 1) % static_cast<std::size_t>(fitted.Width()) == 0) s += '/';
    }
    return s;
}

// No case here enlarges the picture, however much room there is. The margin before it is half the
// spare room, rounded down: 2 x 4 on 7 x 9 leaves 5 spare both ways, so 2 columns go left and 3
// right, 2 rows above and 3 below.
TEST(FitPicture, APictureThatFitsKeepsItsSizeCentredWithTheOddPixelRightOrBelow) {
    const struct {
        const char* name;
        const char* source;
        std::int32_t w, h;
        const char* canvas;
    } cases[] = {
        {"even margins", "ab/cd", 6, 6, "....../....../..ab../..cd../....../....../"},
        {"wide source, even margins", "abcd/efab", 8, 8,
         "......../......../......../..abcd../..efab../......../......../......../"},
        {"wide source, odd margins", "abcd/efab", 7, 7,
         "......./......./.abcd../.efab../......./......./......./"},
        {"tall source, odd margins", "ab/cd/ef/ab", 7, 9,
         "......./......./..ab.../..cd.../..ef.../..ab.../......./......./......./"},
        {"one side fits exactly", "abc/def", 3, 4, ".../abc/def/.../"},
        {"already the canvas size", "abc/def", 3, 2, "abc/def/"},
        {"one pixel to a row", "a", 5, 1, "..a../"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source = Drawn(c.source);
        // The fitted picture keeps reading from source whenever it is read itself, so source must
        // live at least as long.
        auto fitted = FitPicture(source, c.w, c.h, kBackground);
        EXPECT_EQ(fitted->Width(), c.w);
        EXPECT_EQ(fitted->Height(), c.h);
        EXPECT_EQ(Letters(*fitted), c.canvas);
    }
}

// Each expected canvas follows from the area a result pixel covers, rounded to the nearest value
// with halves going up. In the two-thirds case 3 x 1 shrinks to 2 x 1 on a canvas of 2 x 2, so the
// spare row lies below and holds the background.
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
        // The sizes must agree before the loop, which indexes the expected canvas by the length of
        // what was read.
        ASSERT_EQ(got.size(), c.canvas.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.canvas[i]) << "pixel " << i << ": " << Show(got[i]) << " instead of " << Show(c.canvas[i]);
    }
}

TEST(FitPicture, PicturesOfTheCanvasSizeAreUnchangedInEveryPixelFormat) {
    // A fixed seed gives the same pixels on every run, and the calls inside a braced list are made
    // from left to right, so each channel gets the same draw every time. Alpha is random as well:
    // a step that multiplied colours by alpha and divided again would lose the colours of nearly
    // transparent pixels, and the comparison would show it.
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
            // The run-length forms of a BMP used here exist only for 4 and 8 bits a pixel, so the
            // other depths are tested uncompressed.
            if (compression == dwtest::Compression::Rle && bpp != 4 && bpp != 8) continue;
            SCOPED_TRACE(Cat(bpp, " bits", compression == dwtest::Compression::Rle ? ", run-length" : ""));
            dwtest::BmpOptions options;
            options.bpp = bpp;
            options.compression = compression;
            auto bitmap = LoadBitmap(platform::MemoryInputFile(dwtest::WriteBmp(grid, options)));
            // The bitmap's own reading is what the fitted one is compared with. That alone would
            // miss an error common to both, so the loop below also ties these pixels to the grid:
            // opaque black exactly where the grid has ink.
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
// canvas one way, or keeps its size where it fits.
TEST(FitPicture, AFlatColourStaysThatColourAtAnyScale) {
    // White with alpha 0 must keep its colour although no pixel has weight in an alpha-weighted
    // mean, and black with alpha 1 has the smallest weight there is. None of the four equals
    // kBackground, which the search for the picture's edges below relies on.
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
                // The box of picture pixels is half open: x0 and y0 are its first column and row,
                // x1 and y1 one past the last. It starts inside out, so if no pixel has the
                // colour, x1 - x0 stays at -w and the assertion on filling the canvas fails
                // instead of passing by chance.
                std::int32_t x0 = w, x1 = 0, y0 = h, y1 = 0;
                for (std::int32_t y = 0; y < h; ++y)
                    for (std::int32_t x = 0; x < w; ++x) {
                        const Rgba p = got[static_cast<std::size_t>(y * w + x)];
                        ASSERT_TRUE(p == colour || p == kBackground) << x << "," << y << ": " << Show(p);
                        if (p == colour) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                    }
                // Kept means both sides came out as they were. It must be so exactly when both
                // sides fit: 3 x 7 stays as it is on 8 x 8, but has to shrink on 13 x 4, where it
                // fills the height.
                const bool kept = x1 - x0 == sw && y1 - y0 == sh;
                ASSERT_TRUE(x1 - x0 == w || y1 - y0 == h || kept) << "neither side fills the canvas";
                ASSERT_EQ(kept, sw <= w && sh <= h) << "fitting enlarged, or kept a picture too large";
                std::int64_t inside = 0;
                // The box only gives the outermost pixels. Counting those of the colour and
                // finding as many as the box has room for shows that there are no holes in it.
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
    // Three frames that all differ, so reading the wrong one, or keeping the last one read, can't
    // go unnoticed.
    HeldPicture source(2, 1, {{p, p}, {q, q}, {p, q}});
    auto fitted = FitPicture(source, 4, 4, kBackground);
    EXPECT_EQ(fitted->FrameCount(), 3);
    EXPECT_STREQ(fitted->FormatName(), "PPM");
    const Rgba b = kBackground;
    // A 2 x 1 picture on 4 x 4 has one column of margin on the left and one row above, so its
    // pixels are numbers 1 x 4 + 1 = 5 and 6. The extra parentheses keep the commas of the braced
    // list from splitting the macro's arguments.
    EXPECT_EQ(Read(*fitted, 1), (std::vector<Rgba>{b, b, b, b, b, q, q, b, b, b, b, b, b, b, b, b}));
    // The same frame is read twice more here. With the read above that makes the three reads
    // expected of the source on the next line, and the two frames after it bring the count to
    // five.
    EXPECT_EQ(Read(*fitted, 1), Read(*fitted, 1));
    EXPECT_EQ(source.reads, 3) << "nothing is held: each frame asked for is read again";
    EXPECT_EQ(Read(*fitted, 2), (std::vector<Rgba>{b, b, b, b, b, p, q, b, b, b, b, b, b, b, b, b}));
    EXPECT_EQ(Read(*fitted, 0), (std::vector<Rgba>{b, b, b, b, b, p, p, b, b, b, b, b, b, b, b, b}));
    EXPECT_EQ(source.reads, 5);
}

TEST(FitPicture, AnEmptyPictureGivesTheBackgroundAlone) {
    // An input of no bytes is expected to load as a picture without pixels rather than to throw,
    // and fitting it must cope with that.
    auto empty = LoadBitmap(platform::MemoryInputFile({}));
    auto fitted = FitPicture(*empty, 3, 2, Rgba{9, 9, 9, 255});
    EXPECT_EQ(Read(*fitted), std::vector<Rgba>(6, Rgba{9, 9, 9, 255}));
}

// Under --ink alpha the margins must be as transparent as the paper they stand for.
TEST(FitPicture, MarginsKeepTheBackgroundsAlpha) {
    for (const std::uint8_t alpha : {std::uint8_t{0}, std::uint8_t{255}}) {
        SCOPED_TRACE(int{alpha});
        const Rgba paper{9, 8, 7, alpha};
        HeldPicture source = Drawn("ab/cd");
        std::vector<Rgba> want(16, paper);
        // A 2 x 2 picture on 4 x 4 has a margin of one all round, so its rows start at 1 x 4 + 1 =
        // 5 and 2 x 4 + 1 = 9.
        want[5] = kLetters.at('a'), want[6] = kLetters.at('b'), want[9] = kLetters.at('c'), want[10] = kLetters.at('d');
        // The temporary picture lives until the end of the whole statement, which is long enough
        // for Read. The canvas step below must give the same pixels, as a picture that fits is
        // centred and not scaled by either step.
        EXPECT_EQ(Read(*FitPicture(source, 4, 4, paper)), want);
        EXPECT_EQ(Read(*shaping::CanvasPicture(source, {4, 4}, shaping::Align::Centre, paper)), want);
    }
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
    // A side below 1 is a mistake in the settings and throws SettingsError, while a picture or
    // canvas with too many pixels throws UnsupportedPicture further down. An exception of another
    // type isn't caught here and fails the test.
    for (const auto& s : settings) {
        try {
            FitPicture(small, s.w, s.h, kBackground);
            ADD_FAILURE() << "fitted to " << s.w << " x " << s.h;
        } catch (const SettingsError& e) {
            // The expected message is a std::string so that the texts are compared. With character
            // pointers on both sides EXPECT_EQ would compare addresses, which is why the tests
            // with literal messages use EXPECT_STREQ.
            EXPECT_EQ(e.what(), s.message);
        }
    }
    // The first canvas has 65536 x 32768 = 2147483648 pixels, one more than a signed 32-bit number
    // holds. The canvas of 2147483647 x 1 further down is one pixel smaller and must be accepted.
    // The second case is refused for its source, as the canvas is small.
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
    // Nothing the size of the source is made, when fitted or read.
    ClaimedPicture large(46340, 46340);
    // The source claims 46340 x 46340 = 2147395600 pixels, just below the limit, and the canvas is
    // over two thousand million pixels wide. With 1024 bytes allowed, making the fitted picture
    // may not set aside even one row of either.
    dwtest::AllocationWatch watch;
    auto fitted = FitPicture(large, 2147483647, 1, kBackground);
    EXPECT_LE(watch.Largest(), 1024u);
    EXPECT_EQ(fitted->Width(), 2147483647);
}

TEST(Orientation, TurnsAndFlipsMatchTheReference) {
    using shaping::Flip;
    using shaping::Rotation;
    // The reference knows turns only as a number of quarters, so each named rotation is paired
    // with its number here. The flips are likewise paired with the two switches the reference
    // takes.
    const struct {
        Rotation rotation;
        int quarters;
    } turns[] = {{Rotation::None, 0}, {Rotation::Quarter, 1}, {Rotation::Half, 2}, {Rotation::ThreeQuarters, 3}};
    const struct {
        Flip flip;
        bool leftRight, topBottom;
    } flips[] = {{Flip::None, false, false}, {Flip::Horizontal, true, false}, {Flip::Vertical, false, true}};
    int checked = 0;
    // The widths cover less than a byte of ink, whole bytes, and 17, which leaves a single pixel
    // in the last byte. None but 1 x 1 is square, so swapped sides show at once.
    for (auto [w, h] : {std::pair{1, 1}, {7, 9}, {16, 8}, {17, 3}, {40, 2}}) {
        const auto g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(w * 7 + h));
        for (const auto& turn : turns) {
            for (const auto& flip : flips) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " turns " << turn.quarters << " flip "
                                                << static_cast<int>(flip.flip));
                const auto expected = dwtest::ReferenceTurn(g, turn.quarters, flip.leftRight, flip.topBottom);
                // The sink takes its size from the reference, so a quarter turn of 7 x 9 is
                // received as 9 x 7. Finish below must be called before comparing: each row of a
                // quarter turn takes a pixel from every source row, so it can't be whole before
                // the last one has arrived.
                dwtest::GridSink turned(expected.w, expected.h);
                shaping::Orientation orientation(w, h, turn.rotation, flip.flip, turned);
                dwtest::PutGrid(g, orientation, 8);
                orientation.Finish();
                ASSERT_EQ(turned.grid.black, expected.black);
                ++checked;
            }
        }
    }
    // Guards the loops themselves: 60 combinations must have been compared, so a shortened list
    // can't pass unnoticed.
    EXPECT_EQ(checked, 5 * 4 * 3);
}

TEST(Orientation, ValuesTurnAsInkDoes) {
    using shaping::Flip;
    using shaping::Rotation;
    // The place in this list is also the number of quarters given to the reference, because q
    // serves as both. The order must therefore stay as it is.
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
                        // The largest picture here has 7 x 9 = 63 pixels, so each number fits in a
                        // byte and no two pixels share a value. A wide value holds the number
                        // above bit 16 and 0xAB at the bottom: pixel 2 is 0x000200AB, so losing
                        // either half would show.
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
                            // With a single dot of ink, the place of the only 1 in the turned grid
                            // is where pixel (x, y) has to end up. The values are thus checked
                            // against the reference for ink without needing one of their own.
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
    // A quarter turn of 16 x 3 gives 3 x 16, so the sink has the sides swapped. The first call
    // below names row 3 when the last is row 2. The array holds 24 bits, more than the longest
    // segment asked for.
    dwtest::GridSink next(3, 16);
    shaping::Orientation orientation(16, 3, shaping::Rotation::Quarter, shaping::Flip::None, next);
    const std::uint8_t bits[3] = {0xFF, 0xFF, 0xFF};
    EXPECT_THROW(orientation.PutSegment(3, 0, bits, 8), std::out_of_range);
    EXPECT_THROW(orientation.PutSegment(0, 4, bits, 4), std::out_of_range);
    EXPECT_THROW(orientation.PutSegment(0, 8, bits, 9), std::out_of_range);
}

// An independent reference of resizing: along each axis a table of every source
// pixel's weight for every result pixel, as overlaps of intervals (shrinking), a tent
// around each result pixel's centre (growing) or one pixel (the same size, or a
// whole-factor scale), then the alpha-weighted mean over the whole source.
std::vector<std::vector<std::uint64_t>> AxisWeights(std::int64_t source, std::int64_t result, bool nearest) {
    std::vector<std::vector<std::uint64_t>> w(static_cast<std::size_t>(result),
                                             std::vector<std::uint64_t>(static_cast<std::size_t>(source)));
    for (std::int64_t i = 0; i < result; ++i) {
        for (std::int64_t k = 0; k < source; ++k) {
            std::int64_t weight = 0;
            if (nearest || source == result) {
                // The comparison gives 1 for the one source pixel used and 0 for the others.
                // Scaling 5 pixels to 10, result pixel 3 takes source pixel 3 x 5 / 10 = 1.
                weight = k == i * source / result;
            } else if (result < source) {
                // [i / result, (i + 1) / result) against [k / source, (k + 1) / source), times source x result.
                weight = std::max<std::int64_t>(0, std::min((i + 1) * source, (k + 1) * result) -
                                                       std::max(i * source, k * result));
            } else {
                // The centre of result pixel i, measured from the centre of source pixel 0 in
                // units of 1 / (2 x result) of a source pixel. Growing 2 to 4, pixel 1 lies at 3 x
                // 2 - 4 = 2, a quarter pixel in, and has weights 8 - 2 = 6 and 8 - 6 = 2. Pixel 0
                // would lie at -2; clamping it to 0 repeats the edge.
                const std::int64_t centre = std::clamp<std::int64_t>((2 * i + 1) * source - result, 0, 2 * result * (source - 1));
                weight = std::max<std::int64_t>(0, 2 * result - std::abs(centre - 2 * result * k));
            }
            w[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(weight);
        }
    }
    return w;
}

// Every result pixel sums over the whole source, most of it with weight 0. That keeps the
// reference simple, but the cost grows with the product of both pixel counts, so it suits only
// small pictures. The sums are exact in 64 bits, and each channel is rounded once.
std::vector<Rgba> ReferenceResize(std::int32_t sw, std::int32_t sh, const std::vector<Rgba>& source, std::int32_t w,
                                  std::int32_t h, bool nearest = false) {
    const auto across = AxisWeights(sw, w, nearest), down = AxisWeights(sh, h, nearest);
    std::vector<Rgba> out;
    for (std::int32_t j = 0; j < h; ++j) {
        for (std::int32_t i = 0; i < w; ++i) {
            std::uint64_t total = 0, a = 0, c[3] = {}, plain[3] = {};
            for (std::int32_t y = 0; y < sh; ++y) {
                for (std::int32_t x = 0; x < sw; ++x) {
                    const std::uint64_t weight = down[static_cast<std::size_t>(j)][static_cast<std::size_t>(y)] *
                                                 across[static_cast<std::size_t>(i)][static_cast<std::size_t>(x)];
                    const Rgba p = source[static_cast<std::size_t>(y * sw + x)];
                    const std::uint8_t channels[3] = {p.r, p.g, p.b};
                    total += weight;
                    a += weight * p.a;
                    // Two sums are kept for each channel: one weighted by alpha, for the usual
                    // case, and a plain one for when everything covered is transparent.
                    for (int n = 0; n < 3; ++n) c[n] += weight * p.a * channels[n], plain[n] += weight * channels[n];
                }
            }
            // Rounds to the nearest whole number with halves going up, in whole numbers alone: a
            // sum of 255 over 2 gives (510 + 2) / 4 = 128.
            auto mean = [](std::uint64_t sum, std::uint64_t of) { return static_cast<std::uint8_t>((2 * sum + of) / (2 * of)); };
            // With no alpha at all the weighted mean would divide by zero, so the colour is the
            // plain mean and the pixel stays transparent. In the other case the colours are
            // divided by the sum of alpha, and only alpha itself by the total weight.
            if (a == 0) {
                out.push_back(Rgba{mean(plain[0], total), mean(plain[1], total), mean(plain[2], total), 0});
            } else {
                out.push_back(Rgba{mean(c[0], a), mean(c[1], a), mean(c[2], a), mean(a, total)});
            }
        }
    }
    return out;
}

std::vector<Rgba> RandomPixels(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Rgba> pixels(static_cast<std::size_t>(w * h));
    for (Rgba& p : pixels) {
        // About one pixel in four is made fully transparent, far more than chance would give, so
        // that results mixing clear and solid pixels, or covering clear ones only, do occur. The
        // second draw is made only when the first isn't a multiple of 4, so the draws used vary
        // from pixel to pixel.
        const auto alpha = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        p = Rgba{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                 static_cast<std::uint8_t>(random()), alpha};
    }
    return pixels;
}

// Stops at the first wrong pixel to keep the output short. A failed ASSERT leaves only this
// function, so the calling test goes on with its next case.
void ExpectPixels(const std::vector<Rgba>& got, const std::vector<Rgba>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "pixel " << i << ": " << Show(got[i]) << " instead of " << Show(want[i]);
}

TEST(ResizePicture, MatchesTheReferenceShrinkingGrowingAndBoth) {
    const std::vector<Rgba> pixels = RandomPixels(12, 8, 11);
    // Whole-factor shrinks are exact block means; the rest mix area means, linear
    // interpolation and untouched axes.
    const shaping::Size sizes[] = {{4, 2}, {6, 4}, {1, 1}, {12, 4}, {3, 8}, {5, 3}, {7, 7},
                                   {24, 16}, {25, 8}, {12, 19}, {30, 3}, {2, 20}};
    for (const shaping::Size size : sizes) {
        SCOPED_TRACE(Cat(size.width, 'x', size.height));
        HeldPicture source(12, 8, {pixels});
        auto resized = shaping::ResizePicture(source, size);
        ASSERT_EQ(resized->Width(), size.width);
        ASSERT_EQ(resized->Height(), size.height);
        ExpectPixels(Read(*resized), ReferenceResize(12, 8, pixels, size.width, size.height));
    }
}

TEST(ResizePicture, WorkedValues) {
    auto gray = [](std::uint8_t v, std::uint8_t a = 255) { return Rgba{v, v, v, a}; };
    // A side of 0 in a size asks for the other side's proportion: 4 x 2 at width 2 gives height 1,
    // and 1 x 4 at height 2 would give width 1/2, which is raised to 1. Halves and quarters round
    // once at the end, as in (255 + 255 + 255 + 0) / 4 = 191.25, which gives 191.
    const struct {
        const char* name;
        std::int32_t sw, sh;
        std::vector<Rgba> source;
        shaping::Size size;
        std::vector<Rgba> want;
    } cases[] = {
        // Centres at -1/4, 1/4, 3/4 and 5/4 of the two pixels: the edges repeat.
        {"doubled", 2, 1, {gray(0), gray(200)}, {4, 1}, {gray(0), gray(50), gray(150), gray(200)}},
        // The transparent black weighs nothing in the colour, half in the alpha.
        {"red beside transparent black, grown", 2, 1, {Rgba{255, 0, 0, 255}, Rgba{0, 0, 0, 0}}, {4, 1},
         {Rgba{255, 0, 0, 255}, Rgba{255, 0, 0, 191}, Rgba{255, 0, 0, 64}, Rgba{0, 0, 0, 0}}},
        {"quartered", 4, 4,
         {gray(0), gray(100), gray(8), gray(8), gray(100), gray(0), gray(8), gray(8),
          gray(1), gray(1), gray(255), gray(255), gray(2), gray(1), gray(255), gray(0)},
         {2, 2}, {gray(50), gray(8), gray(1), gray(191)}},
        {"height kept in proportion", 4, 2, {gray(0), gray(0), gray(90), gray(90), gray(0), gray(0), gray(90), gray(90)},
         {2, 0}, {gray(0), gray(90)}},
        {"width kept in proportion, at least 1", 1, 4, {gray(10), gray(20), gray(30), gray(40)}, {0, 2},
         {gray(15), gray(35)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source(c.sw, c.sh, {c.source});
        auto resized = shaping::ResizePicture(source, c.size);
        ExpectPixels(Read(*resized), c.want);
    }
}

TEST(ScalePicture, RepeatsEachPixelInEveryPixelFormat) {
    const std::vector<Rgba> pixels = RandomPixels(5, 4, 5);
    // Factor 1 must leave the picture as it is, and 7 makes the result wider than a power of two
    // would. The reference is called with nearest set, as it would otherwise interpolate between
    // pixels when growing.
    for (std::int32_t factor : {1, 2, 3, 7}) {
        SCOPED_TRACE(factor);
        HeldPicture source(5, 4, {pixels});
        auto scaled = shaping::ScalePicture(source, factor);
        ASSERT_EQ(scaled->Width(), 5 * factor);
        ASSERT_EQ(scaled->Height(), 4 * factor);
        ExpectPixels(Read(*scaled), ReferenceResize(5, 4, pixels, 5 * factor, 4 * factor, true));
    }
    // Bitmaps hand over palette indexes of every width and runs.
    const dwtest::Grid grid = dwtest::RandomGrid(13, 6, 9);
    for (int bpp : {1, 4, 8, 24}) {
        SCOPED_TRACE(Cat(bpp, " bits"));
        dwtest::BmpOptions options;
        options.bpp = bpp;
        if (bpp == 4) options.compression = dwtest::Compression::Rle;
        auto bitmap = LoadBitmap(platform::MemoryInputFile(dwtest::WriteBmp(grid, options)));
        // The expected pixels come from the loaded bitmap itself, so an error in loading can't be
        // taken here for one in scaling.
        const std::vector<Rgba> plain = Read(*bitmap);
        auto scaled = shaping::ScalePicture(*bitmap, 2);
        ExpectPixels(Read(*scaled), ReferenceResize(13, 6, plain, 26, 12, true));
    }
}

TEST(CropPicture, KeepsTheRectangle) {
    const struct {
        const char* name;
        shaping::Rect area;
        const char* want;
    } cases[] = {
        {"inside", {1, 1, 2, 2}, "ed/ba/"},
        {"a column", {3, 0, 1, 3}, "d/f/b/"},
        {"the whole", {0, 0, 4, 3}, "abcd/fedf/cbab/"},
        {"the bottom-right pixel", {3, 2, 1, 1}, "b/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source = Drawn("abcd/fedf/cbab");
        auto cropped = shaping::CropPicture(source, c.area);
        EXPECT_EQ(Letters(*cropped), c.want);
    }
    HeldPicture source = Drawn("abcd/fedf/cbab");
    // In turn: one column too wide, a last row of 2 + 2 = 4 beyond the height of 3, a negative
    // corner, no width, and an x to which 1 can't be added in 32 bits without overflow. The last
    // one must be refused like the others.
    for (const shaping::Rect area : {shaping::Rect{0, 0, 5, 1}, shaping::Rect{3, 2, 1, 2}, shaping::Rect{-1, 0, 1, 1},
                                     shaping::Rect{0, 0, 0, 1}, shaping::Rect{2147483647, 0, 1, 1}}) {
        try {
            // The result is dropped on purpose: the rectangle has to be refused when the step is
            // made, before any pixel is read.
            shaping::CropPicture(source, area);
            ADD_FAILURE() << "cropped " << area.x << "," << area.y;
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), Cat("Cannot crop ", area.width, " x ", area.height, " pixels at ", area.x, ",", area.y,
                                    " from a picture of 4 x 3 pixels: the rectangle must lie inside it"));
        }
    }
}

TEST(CanvasPicture, PlacesThePictureAsAligned) {
    using shaping::Align;
    // Both ways of treating the odd pixel follow from one offset rounded down. Two columns centred
    // on 5 start at 3 / 2, so at 1, with the larger margin on the right. Three columns on 2 start
    // at -1/2, so at -1, and the left one is lost. Rounding towards zero would keep the left one
    // instead.
    const struct {
        Align align;
        const char* larger;   // "ab/cd" on 5 x 4
        const char* smaller;  // "abc/def/abc" on 2 x 2
    } cases[] = {
        // Centred, a larger picture loses its odd pixel on the left or at the top, as
        // a smaller one gets its odd pixel of margin on the right or below.
        {Align::Centre, "...../.ab../.cd../...../", "ef/bc/"},
        {Align::TopLeft, "ab.../cd.../...../...../", "ab/de/"},
        {Align::Top, ".ab../.cd../...../...../", "bc/ef/"},
        {Align::TopRight, "...ab/...cd/...../...../", "bc/ef/"},
        {Align::Left, "...../ab.../cd.../...../", "de/ab/"},
        {Align::Right, "...../...ab/...cd/...../", "ef/bc/"},
        {Align::BottomLeft, "...../...../ab.../cd.../", "de/ab/"},
        {Align::Bottom, "...../...../.ab../.cd../", "ef/bc/"},
        {Align::BottomRight, "...../...../...ab/...cd/", "ef/bc/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        HeldPicture larger = Drawn("ab/cd");
        auto placed = shaping::CanvasPicture(larger, {5, 4}, c.align, kBackground);
        EXPECT_EQ(Letters(*placed), c.larger);
        HeldPicture smaller = Drawn("abc/def/abc");
        auto cut = shaping::CanvasPicture(smaller, {2, 2}, c.align, kBackground);
        EXPECT_EQ(Letters(*cut), c.smaller);
    }
    // Wider but shorter: cut across, margins above and below.
    HeldPicture wide = Drawn("abcd");
    EXPECT_EQ(Letters(*shaping::CanvasPicture(wide, {2, 3}, Align::Centre, kBackground)), "../bc/../");
    HeldPicture one = Drawn("a");
    EXPECT_EQ(Letters(*shaping::CanvasPicture(one, {1, 1}, Align::BottomRight, kBackground)), "a/");
    try {
        shaping::CanvasPicture(one, {0, 4}, Align::Centre, kBackground);
        ADD_FAILURE() << "placed on nothing";
    } catch (const SettingsError& e) {
        EXPECT_STREQ(e.what(), "Invalid canvas size 0 x 4: both sides must be 1 or more");
    }
}

TEST(TrimPicture, DropsTheBorderOfPaper) {
    // Two transparent colours that differ in red, to show that a transparent pixel counts as paper
    // whatever its colour is.
    const Rgba clear{0, 0, 0, 0}, clearRed{255, 0, 0, 0};
    const Rgba a = kLetters.at('a'), b = kLetters.at('b'), dot = kBackground;
    // Paper is a pixel that is transparent or equals the top-left one; what remains is the
    // smallest box around all others. In the second case a at (1, 0) and b at (3, 2) span columns
    // 1 to 3 and rows 0 to 2, so 3 x 3. Where the corner itself is transparent, an opaque
    // background colour isn't paper and is kept.
    const struct {
        const char* name;
        std::int32_t w, h;
        std::vector<std::vector<Rgba>> frames;
        shaping::Size size;
        std::vector<Rgba> first;  // frame 0 once trimmed
    } cases[] = {
        {"the corner's colour around", 4, 3, {{dot, dot, dot, dot, dot, a, b, dot, dot, dot, dot, dot}}, {2, 1}, {a, b}},
        {"paper inside stays", 4, 3, {{dot, a, dot, dot, dot, dot, dot, dot, dot, dot, dot, b}}, {3, 3},
         {a, dot, dot, dot, dot, dot, dot, dot, b}},
        {"transparent of any colour around an opaque corner", 3, 3,
         {{dot, clear, clearRed, clearRed, a, clear, dot, clear, dot}}, {1, 1}, {a}},
        {"a transparent corner", 3, 2, {{clear, clearRed, clear, clearRed, b, dot}}, {2, 1}, {b, dot}},
        {"nothing to drop", 2, 2, {{a, b, b, a}}, {2, 2}, {a, b, b, a}},
        // The box holds every frame's pixels, so the frames keep one size.
        {"frames", 4, 2, {{dot, dot, dot, dot, dot, a, dot, dot}, {dot, dot, dot, b, dot, dot, dot, dot}}, {3, 2},
         {dot, dot, dot, a, dot, dot}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldPicture source(c.w, c.h, c.frames);
        auto trimmed = shaping::TrimPicture(source);
        EXPECT_EQ((shaping::Size{trimmed->Width(), trimmed->Height()}), c.size);
        ExpectPixels(Read(*trimmed), c.first);
    }
    // One blank picture is of a single colour, the other mixes it with transparent pixels. The
    // refusal must come when the step is made, so making a trimmed picture has to read the
    // source's pixels already.
    for (const std::vector<Rgba>& blank : {std::vector<Rgba>{dot, dot, dot, dot}, std::vector<Rgba>{dot, clear, clearRed, dot}}) {
        HeldPicture source(2, 2, {blank});
        try {
            shaping::TrimPicture(source);
            ADD_FAILURE() << "trimmed a blank picture";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(), "Nothing is left once trimmed: every pixel is transparent or the colour of the "
                                   "top-left one; convert it without trimming");
        }
    }
}

TEST(LevelsPicture, GammaContrastAndBrightnessAsDocumented) {
    // Levels lists brightness, contrast and gamma in thousandths, so 2000 is a gamma of 2 and
    // raises to the power 1/2. Contrast scales the distance from 128 by 1 + contrast / 100, so
    // -100 leaves 128 everywhere. Brightness adds its percentage of 255, which is 25.5 for 10.
    const struct {
        shaping::Levels levels;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> values;  // before, after
    } cases[] = {
        // 255 x (64 / 255)^(1/2) = 127.75; black and white stay.
        {{0, 0, 2000}, {{0, 0}, {64, 128}, {255, 255}}},
        // 255 x (128 / 255)^2 = 64.25.
        {{0, 0, 500}, {{128, 64}, {255, 255}}},
        // 128 + (200 - 128) x 1.5 = 236; 128 - 100 x 1.5 is below 0.
        {{0, 50, 1000}, {{200, 236}, {28, 0}, {128, 128}}},
        {{0, -100, 1000}, {{0, 128}, {255, 128}}},
        // 100 + 25.5 rounds up; -100 turns everything black.
        {{10, 0, 1000}, {{100, 126}, {250, 255}}},
        {{-100, 0, 1000}, {{255, 0}}},
        // Gamma, then contrast, then brightness: 127.75, 127.5, 153.
        {{10, 100, 2000}, {{64, 153}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Cat(c.levels.brightness, " ", c.levels.contrast, " ", c.levels.gammaThousandths));
        std::vector<Rgba> pixels, want;
        for (const auto& [before, after] : c.values) {
            // An alpha of 77, neither clear nor solid, shows that levels change the colour and
            // leave alpha alone.
            pixels.push_back(Rgba{before, before, before, 77});
            want.push_back(Rgba{after, after, after, 77});
        }
        HeldPicture source(static_cast<std::int32_t>(pixels.size()), 1, {pixels});
        // The case that uses all three settings also fixes when to round. Rounding 127.75 to 128
        // after gamma would lead to 128 and then to 153.5, so 154. Only rounding once at the end
        // gives the 153 expected.
        ExpectPixels(Read(*shaping::LevelsPicture(source, c.levels)), want);
    }
    HeldPicture source = Drawn("a");
    // Each of the four is one step outside its range: gamma runs from 100 to 10000 thousandths,
    // brightness and contrast from -100 to 100.
    for (const shaping::Levels levels : {shaping::Levels{101, 0, 1000}, shaping::Levels{0, -101, 1000},
                                         shaping::Levels{0, 0, 99}, shaping::Levels{0, 0, 10001}}) {
        try {
            shaping::LevelsPicture(source, levels);
            ADD_FAILURE() << "levels taken";
        } catch (const SettingsError& e) {
            EXPECT_STREQ(e.what(), "Invalid levels: brightness and contrast go from -100 to 100, gamma from 0.1 to 10");
        }
    }
}

TEST(ShapingSteps, StreamKeepingARowNotThePicture) {
    // 2000 x 2000 pixels, 16 MB as colours: each step keeps one source row, and the
    // resampling steps accumulator rows of their result's width (7 sums of 8 bytes).
    dwtest::FunctionPicture large(2000, 2000, [](std::int32_t x, std::int32_t y) {
        return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
    }, 300);
    dwtest::AllocationWatch watch;
    // Each step refers to the one before it and no pixel is computed yet. The read at the end of
    // the chain pulls the rows through all of them, so every picture named here must stay alive
    // until then.
    auto cropped = shaping::CropPicture(large, {10, 10, 1900, 1900});
    auto levelled = shaping::LevelsPicture(*cropped, {5, 5, 1200});
    auto resized = shaping::ResizePicture(*levelled, {190, 95});
    auto grown = shaping::ScalePicture(*resized, 3);
    auto placed = shaping::CanvasPicture(*grown, {600, 300}, shaping::Align::Bottom, kBackground);
    // The receiver's memory is watched as well. A frame of 600 x 300 colours at 4 bytes each would
    // take 720,000 bytes and break the limit by itself, which is why false is passed here while
    // Read leaves it out.
    dwtest::RowContract contract(600, 300, false);
    placed->ReadFrame(0, contract);
    contract.Finish();
    EXPECT_EQ(contract.violation, "");
    // The widest resampled row is 190 x 3 = 570 pixels, so the limit is 570 x 7 x 8 = 31,920
    // bytes. A source row of 2000 colours takes 8,000 bytes and passes, while a copy of the
    // picture would be 500 times over.
    EXPECT_LE(watch.Largest(), 570u * 7u * 8u);

    auto fitted = FitPicture(large, 128, 64, kBackground);
    dwtest::RowContract fittedContract(128, 64, false);
    fitted->ReadFrame(0, fittedContract);
    fittedContract.Finish();
    EXPECT_EQ(fittedContract.violation, "");
    // The watch hasn't been started afresh, so this covers the largest allocation of the chain
    // above and of the fitting together.
    EXPECT_LE(watch.Largest(), 570u * 7u * 8u) << "fitting copied the picture";
}

// --- Areas: a step asked for part of its result computes that part alone.

// A picture made by a function that gives exactly the area asked of it, rows from the
// bottom, in pieces of 7 pixels (runs where a piece is of one colour), and counts the
// pixels it computed.
class AreaPicture final : public Picture {
public:
    AreaPicture(std::int32_t w, std::int32_t h, std::int32_t frames = 1) : w_(w), h_(h), frames_(frames) {}
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    std::int32_t FrameCount() const override { return frames_; }
    // Static, so that a test can fill a HeldPicture with the same pixels and compare a source that
    // honours areas with one that gives whole rows. The colour depends on the frame and the row
    // too, so a mix-up of either changes it.
    static Rgba At(std::int32_t x, std::int32_t y, std::int32_t frame) {
        // Bands of one colour (as runs) beside varied pixels, alpha of every kind.
        if (x % 23 < 9) return Rgba{static_cast<std::uint8_t>(40 * frame), 200, static_cast<std::uint8_t>(y), 255};
        const auto v = static_cast<std::uint32_t>(x * 7 + y * 13 + frame * 29);
        return Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 3), static_cast<std::uint8_t>(v * 5),
                    static_cast<std::uint8_t>(v % 3 == 0 ? 0 : v % 3 == 1 ? 255 : v * 11)};
    }
    void ReadFrame(std::int32_t frame, RowSink& sink) override { ReadArea(frame, Area{0, 0, w_, h_}, sink); }
    void ReadArea(std::int32_t frame, const Area& area, RowSink& sink) override {
        // Runs past the picture's sides are reported but the reading goes on, so the failure names
        // the area the step asked for. A step must clip its request to its source before passing
        // it on.
        if (area.x < 0 || area.y < 0 || area.width < 1 || area.height < 1 || area.x + area.width > w_ || area.y + area.height > h_)
            ADD_FAILURE() << "area " << area.x << "," << area.y << " " << area.width << " x " << area.height << " outside";
        std::vector<Rgba> piece(7), palette(kPaletteSize);
        // The coordinates handed over are those of the whole picture, not counted from the area's
        // corner. An area starting at x 10 gives its first piece at x 10.
        for (std::int32_t y = area.y + area.height - 1; y >= area.y; --y)
            for (std::int32_t x = area.x; x < area.x + area.width; x += 7) {
                const std::int32_t n = std::min(7, area.x + area.width - x);
                for (std::int32_t i = 0; i < n; ++i) piece[static_cast<std::size_t>(i)] = At(x + i, y, frame);
                // Counted by pixel whether it goes out as a run or as colours, so the total
                // doesn't depend on how a row happens to be divided.
                computed += static_cast<std::uint64_t>(n);
                // Only the first n entries are compared, as a short last piece leaves colours from
                // the piece before behind them. From x 0, columns 0 to 6 lie in a band and become
                // a run, while 7 to 13 leave it at 9 and go out as colours.
                if (std::all_of(piece.begin(), piece.begin() + n, [&](Rgba c) { return c == piece[0]; })) {
                    // A run carries only an index, so the palette must be handed over before it.
                    // Entry 9 is rewritten for each run, which also tests that a step uses the
                    // palette in force at that moment rather than an earlier or a later one.
                    palette[9] = piece[0];
                    sink.SetPalette(palette.data());
                    sink.PutRun(y, x, n, 9);
                } else {
                    sink.PutPixels(y, x, n, PixelFormat::Rgba8, reinterpret_cast<const std::uint8_t*>(piece.data()));
                }
            }
    }
    std::uint64_t computed = 0;

private:
    std::int32_t w_, h_, frames_;
};

// Keeps the colours of an area, and says where a sink got what it did not ask for.
class AreaSink final : public RowSink {
public:
    // The members are set up in the order they are declared, so pixels_ must stay declared before
    // given_, whose size is taken from it.
    explicit AreaSink(Area area) : area_(area), pixels_(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height)),
                                   given_(pixels_.size(), false) {}
    void SetPalette(const Rgba* colours) override { palette_.assign(colours, colours + kPaletteSize); }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
        std::vector<Rgba> colours(static_cast<std::size_t>(count));
        // Any pixel format is turned into colours with the palette last set, so results can be
        // compared however a step chose to hand them over.
        ExpandPixels(format, data, count, palette_.data(), colours.data());
        for (std::int32_t i = 0; i < count; ++i) Put(y, x0 + i, colours[static_cast<std::size_t>(i)]);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        for (std::int32_t i = 0; i < count; ++i) Put(y, x0 + i, palette_[index]);
    }
    // Every pixel of the area, once; "" when all is well.
    std::string Violation() const {
        // A pixel outside or given twice is noted as it arrives, but a missing one can only be
        // known at the end. Ask once the read is over.
        if (!violation_.empty()) return violation_;
        for (bool g : given_)
            if (!g) return "a pixel of the area is missing";
        return "";
    }
    const std::vector<Rgba>& Pixels() const { return pixels_; }

private:
    void Put(std::int32_t y, std::int32_t x, Rgba c) {
        // A pixel outside the area is noted and then dropped, as storing it would write to a wrong
        // place or past the vector. Only the first fault is kept, since later ones often follow
        // from it.
        if (x < area_.x || y < area_.y || x >= area_.x + area_.width || y >= area_.y + area_.height) {
            if (violation_.empty()) violation_ = Cat("pixel ", x, ",", y, " outside the area");
            return;
        }
        // Coordinates are those of the whole picture and are made relative to the area here. For
        // an area at 3,2 that is 20 wide, pixel 5,4 goes to 2 x 20 + 2 = 42.
        const auto at = static_cast<std::size_t>(y - area_.y) * static_cast<std::size_t>(area_.width) + static_cast<std::size_t>(x - area_.x);
        if (given_[at] && violation_.empty()) violation_ = Cat("pixel ", x, ",", y, " given twice");
        given_[at] = true;
        pixels_[at] = c;
    }
    Area area_;
    std::vector<Rgba> palette_ = std::vector<Rgba>(kPaletteSize);
    std::vector<Rgba> pixels_;
    std::vector<bool> given_;
    std::string violation_;
};

TEST(ShapingSteps, AnAreaHoldsWhatTheWholeFrameHoldsThere) {
    using Make = std::function<std::unique_ptr<Picture>(Picture&)>;
    // The crop and the sizes are chosen to work on the plain source of 40 x 30 and on the chained
    // one of 39 x 25 alike. Together the steps cover copying, repeating, averaging, interpolating
    // and adding margins.
    const struct {
        const char* what;
        Make make;
    } steps[] = {
        {"crop", [](Picture& p) { return shaping::CropPicture(p, {3, 2, 20, 15}); }},
        {"levels", [](Picture& p) { return shaping::LevelsPicture(p, {10, -20, 1800}); }},
        {"scale", [](Picture& p) { return shaping::ScalePicture(p, 3); }},
        {"shrink", [](Picture& p) { return shaping::ResizePicture(p, {13, 11}); }},
        {"grow", [](Picture& p) { return shaping::ResizePicture(p, {61, 47}); }},
        {"grow across, shrink down", [](Picture& p) { return shaping::ResizePicture(p, {61, 11}); }},
        {"larger canvas", [](Picture& p) { return shaping::CanvasPicture(p, {50, 40}, shaping::Align::Centre, kBackground); }},
        {"smaller canvas", [](Picture& p) { return shaping::CanvasPicture(p, {10, 8}, shaping::Align::BottomRight, kBackground); }},
        {"fit", [](Picture& p) { return FitPicture(p, 16, 9, kBackground); }},
        {"trim", [](Picture& p) { return shaping::TrimPicture(p); }},
    };
    std::vector<std::vector<Rgba>> frames(2);
    for (std::int32_t f = 0; f < 2; ++f)
        for (std::int32_t y = 0; y < 30; ++y)
            for (std::int32_t x = 0; x < 40; ++x) frames[static_cast<std::size_t>(f)].push_back(AreaPicture::At(x, y, f));
    for (const bool honours : {true, false}) {
        // A source that gives what is asked, and one that gives every row whole.
        AreaPicture asked(40, 30, 2);
        HeldPicture whole(40, 30, frames);
        // The two sources are different types with no common one for the conditional to settle on,
        // so one is cast to Picture& and the other then converts to it.
        Picture& source = honours ? static_cast<Picture&>(asked) : whole;
        for (const auto& step : steps) {
            // And the step over another that was asked for part of it.
            for (const bool chained : {false, true}) {
                SCOPED_TRACE(Cat(step.what, honours ? ", from a source that gives the area" : ", from whole rows",
                                 chained ? ", after a crop and a canvas" : ""));
                // Declared outside the branch because the canvas reads from the crop and before
                // points at the canvas: both must outlive the step made from them.
                std::unique_ptr<Picture> crop, canvas;
                Picture* before = &source;
                if (chained) {
                    crop = shaping::CropPicture(source, {1, 1, 37, 27});
                    // Placing 37 x 27 at the top right of 39 x 25 adds two columns of margin on
                    // the left and cuts two rows off the bottom. The step under test thus asks for
                    // areas that lie partly in the margin.
                    canvas = shaping::CanvasPicture(*crop, {39, 25}, shaping::Align::TopRight, kBackground);
                    before = canvas.get();
                }
                auto shaped = step.make(*before);
                const std::int32_t w = shaped->Width(), h = shaped->Height();
                for (std::int32_t frame = 0; frame < 2; ++frame) {
                    const std::vector<Rgba> all = Read(*shaped, frame);
                    // The whole, the first and the last pixel alone, a part inside, a single row
                    // and the last two columns. Their corners follow the result's size: on the
                    // canvas of 10 x 8 the inner part is 5 x 4 at 3,2.
                    for (const Area area : {Area{0, 0, w, h}, Area{0, 0, 1, 1}, Area{w - 1, h - 1, 1, 1}, Area{w / 3, h / 4, w / 2, h / 2},
                                            Area{0, h / 2, w, 1}, Area{w - 2, 0, 2, h}}) {
                        SCOPED_TRACE(Cat("frame ", frame, ", area ", area.x, ",", area.y, " ", area.width, " x ", area.height));
                        AreaSink sink(area);
                        shaped->ReadArea(frame, area, sink);
                        ASSERT_EQ(sink.Violation(), "");
                        for (std::int32_t y = 0; y < area.height; ++y)
                            for (std::int32_t x = 0; x < area.width; ++x) {
                                // The whole frame is indexed with the area's corner added, the
                                // sink's pixels without it, as AreaSink stores them relative to
                                // the area.
                                const Rgba want = all[static_cast<std::size_t>((area.y + y) * w + area.x + x)];
                                const Rgba got = sink.Pixels()[static_cast<std::size_t>(y * area.width + x)];
                                ASSERT_EQ(Show(got), Show(want)) << "at " << area.x + x << "," << area.y + y;
                            }
                    }
                }
            }
        }
    }
}

TEST(ShapingSteps, OnlyThePixelsThatReachTheResultAreComputed) {
    // Placed on a canvas, or cut by a crop, a scaled or resized picture is computed where
    // it shows, from the source pixels that reach it.
    const struct {
        const char* what;
        // The second argument takes ownership of the step in the middle. The result returned only
        // refers to it, so it would otherwise be gone before the first read.
        std::function<std::unique_ptr<Picture>(Picture&, std::unique_ptr<Picture>&)> make;
        std::uint64_t computed;
    } cases[] = {
        // 6000 x 3000 scaled, its columns 2950 to 3049 and rows 1475 to 1524 shown: source
        // columns 983 to 1016 and rows 491 to 508.
        {"--scale 3 --canvas 100x50",
         [](Picture& p, std::unique_ptr<Picture>& kept) {
             kept = shaping::ScalePicture(p, 3);
             return shaping::CanvasPicture(*kept, {100, 50}, shaping::Align::Centre, kBackground);
         },
         34 * 18},
        // 4000 x 2000 grown, columns 10 to 19 and row 7: their centres lie at source
        // columns 4.75 to 9.25 and row 3.25, between columns 4 to 10 and rows 3 and 4.
        {"--resize 4000x2000 --crop 10,7,10,1",
         [](Picture& p, std::unique_ptr<Picture>& kept) {
             kept = shaping::ResizePicture(p, {4000, 2000});
             return shaping::CropPicture(*kept, {10, 7, 10, 1});
         },
         7 * 2},
        // Levels pass on what they are asked.
        {"--gamma 2 --canvas 10x10 --align top-left",
         [](Picture& p, std::unique_ptr<Picture>& kept) {
             kept = shaping::LevelsPicture(p, {0, 0, 2000});
             return shaping::CanvasPicture(*kept, {10, 10}, shaping::Align::TopLeft, kBackground);
         },
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreaPicture source(2000, 1000);
        std::unique_ptr<Picture> kept;
        auto shaped = c.make(source, kept);
        dwtest::RowContract contract(shaped->Width(), shaped->Height());
        shaped->ReadFrame(0, contract);
        contract.Finish();
        EXPECT_EQ(contract.violation, "");
        // An exact count, so it catches repeated work as well as work in vain. In the first case
        // 50 shown rows come from 18 source rows; reading the source again for each shown row
        // would give 34 x 50 = 1700 instead of 34 x 18 = 612.
        EXPECT_EQ(source.computed, c.computed);
    }
}

// Counts what a picture gives, pixels and the lengths of runs alike.
class Counted final : public Picture {
public:
    // Holds only a reference, so the source must outlive it. The count adds up over reads until
    // the caller sets it back to 0.
    explicit Counted(Picture& source) : source_(source) {}
    const char* FormatName() const override { return source_.FormatName(); }
    std::int32_t Width() const override { return source_.Width(); }
    std::int32_t Height() const override { return source_.Height(); }
    std::int32_t FrameCount() const override { return source_.FrameCount(); }
    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        Counter counter(sink, given);
        source_.ReadFrame(frame, counter);
    }
    // Handed on as an area of the source, not as a whole frame. Without this the base class's own
    // ReadArea would run instead of the source's, and the count wouldn't show what the source
    // gives when asked for a part.
    void ReadArea(std::int32_t frame, const Area& area, RowSink& sink) override {
        Counter counter(sink, given);
        source_.ReadArea(frame, area, counter);
    }
    std::uint64_t given = 0;

private:
    class Counter final : public RowSink {
    public:
        // Shares the counter of the Counted that made it, so the total survives this object, which
        // lasts for one read only. Palettes are passed on uncounted, because the indexes that
        // follow mean nothing without them.
        Counter(RowSink& next, std::uint64_t& given) : next_(next), given_(given) {}
        void SetPalette(const Rgba* colours) override { next_.SetPalette(colours); }
        void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
            given_ += static_cast<std::uint64_t>(count);
            next_.PutPixels(y, x0, count, format, data);
        }
        void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
            given_ += static_cast<std::uint64_t>(count);
            next_.PutRun(y, x0, count, index);
        }

    private:
        RowSink& next_;
        std::uint64_t& given_;
    };
    Picture& source_;
};

TEST(ShapingSteps, AGifScreenOnACanvasGivesWhatTheCanvasShows) {
    // Frames of a few pixels on a 4000 x 3000 screen, placed on a canvas of 40 x 40: each
    // frame is 1600 pixels handed over, not 12 million, and the same pixels as in full.
    dwtest::GifFile gif;
    gif.width = 4000, gif.height = 3000;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}, {200, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        dwtest::GifFrame f;
        // Each frame moves 4 right and 3 down while being 5 x 4, so it overlaps the one before in
        // a single pixel, such as (1989, 1493) for the first two. All three lie within columns
        // 1980 to 2019 and rows 1480 to 1519, the part the canvas shows.
        f.left = 1985 + 4 * k, f.top = 1490 + 3 * k, f.width = 5, f.height = 4;
        // In a GIF, disposal 1 leaves a frame in place and 2 clears its area before the next one.
        // The last screen therefore keeps what is left of the first frame but not the second,
        // which a read of a part must get right too.
        f.disposal = k == 1 ? 2 : 1;
        f.control = true;
        for (int i = 0; i < 20; ++i) f.indexes.push_back(static_cast<std::uint8_t>((i + k) % 3));
        gif.frames.push_back(f);
    }
    auto loaded = LoadGif(platform::MemoryInputFile(dwtest::WriteGif(gif)));
    Counted counted(*loaded);
    auto placed = shaping::CanvasPicture(counted, {40, 40}, shaping::Align::Centre, kBackground);
    for (std::int32_t frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Set back for each frame, so the 1600 below is what one frame hands over. The full read
        // further down goes straight to the loaded picture and isn't counted.
        counted.given = 0;
        const std::vector<Rgba> shown = Read(*placed, frame);
        EXPECT_EQ(counted.given, 1600u);
        // The screen's middle as the whole frame shows it.
        dwtest::RowContract full(4000, 3000);
        loaded->ReadFrame(frame, full);
        // The centred canvas starts at column (4000 - 40) / 2 = 1980 and row (3000 - 40) / 2 =
        // 1480 of the screen, so its pixel (0, 0) is compared with the one there.
        for (std::int32_t y = 0; y < 40; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(Show(shown[static_cast<std::size_t>(y * 40 + x)]),
                          Show(full.pixels[static_cast<std::size_t>((1480 + y) * 4000 + 1980 + x)]))
                    << x << "," << y;
    }
}

}  // namespace
}  // namespace dotwright::picture
