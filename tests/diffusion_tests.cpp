// Error diffusion on several threads: pairs of rows diffused side by side give the
// ink of the plain loop down the picture, pixel for pixel and call for call.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ink/diffusion.hpp"
#include "ink/ink.hpp"
#include "ink/rules.hpp"
#include "ink/values.hpp"
#include "picture/picture.hpp"
#include "platform/cores.hpp"
#include "support/ink_grid.hpp"
#include "working_memory.hpp"

namespace dotwright::ink {
namespace {

// Lumas from a linear congruential generator, with runs of white, black and mid grey
// so that errors pile up and cross the rows' ends.
std::vector<std::uint8_t> Lumas(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> lumas(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < lumas.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t r = seed >> 24;
        lumas[i] = static_cast<std::uint8_t>(i % 97 < 7 ? 255 : i % 89 < 5 ? 0 : i % 83 < 9 ? 128 : r);
    }
    return lumas;
}

// The textbook loop: errors in sixteenths (Floyd-Steinberg: 7 right, 3, 5 and 1 below)
// or eighths (Atkinson: 1 to each of six neighbours), shares past the picture's sides
// lost; `pick(v, shown)` gives a pixel's result for its luma plus its share and sets
// the luma that result shows.
template <class Pick>
std::vector<std::uint8_t> Textbook(const std::vector<std::uint8_t>& lumas, std::int32_t w, std::int32_t h,
                                   bool atkinson, Pick pick) {
    std::vector<std::int32_t> share(static_cast<std::size_t>(w + 4) * static_cast<std::size_t>(h + 2), 0);
    auto at = [&](std::int32_t x, std::int32_t y) -> std::int32_t& {
        return share[static_cast<std::size_t>(y) * static_cast<std::size_t>(w + 4) + static_cast<std::size_t>(x + 2)];
    };
    std::vector<std::uint8_t> out(lumas.size());
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            const std::int32_t v = lumas[i] + (at(x, y) >> (atkinson ? 3 : 4));
            std::int32_t shown = 0;
            out[i] = pick(v, shown);
            const std::int32_t e = v - shown;
            auto give = [&](std::int32_t dx, std::int32_t dy, std::int32_t weight) {
                if (x + dx >= 0 && x + dx < w) at(x + dx, y + dy) += weight * e;
            };
            if (atkinson) {
                give(1, 0, 1), give(2, 0, 1), give(-1, 1, 1), give(0, 1, 1), give(1, 1, 1), give(0, 2, 1);
            } else {
                give(1, 0, 7), give(-1, 1, 3), give(0, 1, 5), give(1, 1, 1);
            }
        }
    }
    return out;
}

// Ink (1) where a luma and its share are below 128, flipped by `invert`.
std::vector<std::uint8_t> PlainDiffusion(const std::vector<std::uint8_t>& lumas, std::int32_t w, std::int32_t h,
                                         bool atkinson, bool invert) {
    return Textbook(lumas, w, h, atkinson, [&](std::int32_t v, std::int32_t& shown) {
        shown = v >= 128 ? 255 : 0;
        return static_cast<std::uint8_t>((v < 128) != invert);
    });
}

// Every call the sink gets, in order: row, first pixel, count and bits.
class CallSink : public InkSink {
public:
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        calls.push_back(std::to_string(y) + "," + std::to_string(x0) + "," + std::to_string(count) + ":" +
                        std::string(bits, bits + (count + 7) / 8));
        if (y == failAt) throw std::runtime_error("sink full at row " + std::to_string(y));
    }
    std::vector<std::string> calls;
    std::int32_t failAt = -1;
};

// The bits of the calls, one a pixel; 0 where no call gave any.
std::vector<std::uint8_t> Flags(const std::vector<std::string>& calls, std::int32_t w, std::int32_t h) {
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (const std::string& c : calls) {
        const std::size_t comma = c.find(','), second = c.find(',', comma + 1), colon = c.find(':');
        const std::int32_t y = std::stoi(c.substr(0, comma)), x0 = std::stoi(c.substr(comma + 1, second - comma - 1));
        const std::int32_t count = std::stoi(c.substr(second + 1, colon - second - 1));
        for (std::int32_t k = 0; k < count; ++k) {
            const auto byte = static_cast<unsigned char>(c[colon + 1 + static_cast<std::size_t>(k / 8)]);
            ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0 + k)] =
                static_cast<std::uint8_t>(byte >> (7 - k % 8) & 1);
        }
    }
    return ink;
}

std::vector<std::string> OneThread(std::vector<std::uint8_t> lumas, std::int32_t w, std::int32_t h, bool atkinson,
                                   bool invert) {
    CallSink sink;
    InkDiffusion diffusion(w, atkinson, invert, sink);
    for (std::int32_t y = 0; y < h; y += 2) {
        std::uint8_t* rowA = lumas.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        diffusion.Rows(rowA, y + 1 < h ? rowA + w : nullptr, y);
    }
    return sink.calls;
}

// Hands the lumas over in blocks of `rows` rows to `lanes` lanes; the sink may fail.
void Beside(const std::vector<std::uint8_t>& lumas, std::int32_t w, std::int32_t h, bool atkinson, bool invert,
            std::int32_t lanes, std::int32_t rows, CallSink& sink) {
    InkDiffusion diffusion(w, atkinson, invert, sink, lanes);
    ASSERT_EQ(diffusion.Lanes(), lanes);
    DiffusionBeside beside(diffusion, w, rows);
    for (std::int32_t y = 0; y < h; y += rows) {
        const std::int32_t count = std::min(rows, h - y);
        std::copy_n(lumas.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w),
                    static_cast<std::size_t>(count) * static_cast<std::size_t>(w), beside.Block());
        beside.Hand(y, count);
    }
    beside.Drain();
}

TEST(Wavefront, PairsSideBySideGiveThePlainLoopsInk) {
    // Widths around the stretches between two looks at the row above (256 pixels) and
    // heights around the blocks and the lanes' turns; blocks of fewer pairs than lanes.
    const struct {
        std::int32_t w, h, lanes, rows;
    } cases[] = {
        {1, 37, 2, 4},     {300, 1, 3, 2},    {3, 5, 2, 2},      {3, 5, 4, 6},      {1000, 777, 4, 64},
        {1000, 777, 3, 10}, {255, 40, 2, 8},  {256, 41, 3, 12},  {257, 33, 4, 2},   {513, 30, 7, 30},
        {2, 9, 3, 4},      {1025, 18, 2, 18}, {770, 63, 5, 62},  {129, 100, 4, 100}, {4, 3, 2, 4},
    };
    std::uint32_t seed = 7;
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> lumas = Lumas(c.w, c.h, seed++);
        for (bool atkinson : {false, true}) {
            for (bool invert : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", " << c.lanes << " lanes, blocks of "
                                                << c.rows << (atkinson ? ", Atkinson" : ", Floyd-Steinberg")
                                                << (invert ? ", inverted" : ""));
                const std::vector<std::string> plain = OneThread(lumas, c.w, c.h, atkinson, invert);
                ASSERT_EQ(Flags(plain, c.w, c.h), PlainDiffusion(lumas, c.w, c.h, atkinson, invert));
                CallSink sink;
                Beside(lumas, c.w, c.h, atkinson, invert, c.lanes, c.rows, sink);
                EXPECT_EQ(sink.calls, plain);
                // Held whole from row 0, and from a row after the first pairs.
                for (std::int32_t from : {0, std::min(c.rows, c.h - c.h % 2)}) {
                    CallSink held;
                    std::vector<std::uint8_t> plane = lumas;
                    InkDiffusion diffusion(c.w, atkinson, invert, held, c.lanes);
                    for (std::int32_t y = 0; y < from; y += 2)
                        diffusion.Rows(plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(c.w),
                                       plane.data() + static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(c.w), y);
                    diffusion.Plane(plane.data() + static_cast<std::size_t>(from) * static_cast<std::size_t>(c.w), from,
                                    c.h - from);
                    EXPECT_EQ(held.calls, plain) << "held from row " << from;
                }
            }
        }
    }
}

TEST(Wavefront, ASinkThatFailsEndsTheRunWithItsMessage) {
    // Failing in the first block, in a later one, and on the last row; the lanes finish
    // the block in hand and stop.
    const std::int32_t w = 700, h = 90;
    const std::vector<std::uint8_t> lumas = Lumas(w, h, 99);
    for (std::int32_t failAt : {3, 41, 89}) {
        CallSink sink;
        sink.failAt = failAt;
        std::string message;
        try {
            Beside(lumas, w, h, false, false, 3, 16, sink);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "sink full at row " + std::to_string(failAt));
        const std::vector<std::string> plain = OneThread(lumas, w, h, false, false);
        ASSERT_LE(sink.calls.size(), plain.size());
        EXPECT_EQ(sink.calls, std::vector<std::string>(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(sink.calls.size())));
        EXPECT_EQ(sink.calls.back().substr(0, sink.calls.back().find(',')), std::to_string(failAt));
    }
}

TEST(Wavefront, OnlyLargePicturesOfWideRowsTakeMoreLanes) {
    // A lane for every 1024 pixels of a row, up to four, where a mebipixel or more
    // has eight processors or more, half of them for the lanes.
    const struct {
        std::int32_t w, h;
        unsigned cores;
        std::int32_t lanes;
    } cases[] = {
        {8192, 8192, 16, 4}, {8192, 8192, 9, 4},  {8192, 8192, 8, 4},   {8192, 8192, 7, 1},   {8192, 8192, 4, 1},
        {8192, 8192, 2, 1},  {8192, 8192, 1, 1},  {2048, 512, 16, 2},   {65536, 16, 16, 4},   {3072, 2048, 16, 3},
        {3072, 2048, 8, 3},  {5120, 1024, 10, 4}, {1024, 1024, 16, 1},  {2047, 4096, 16, 1},  {65537, 64, 16, 1},
        {4096, 255, 16, 1},  {300, 300, 16, 1},   {1, 1 << 22, 16, 1},
    };
    for (const auto& c : cases) {
        const DiffusionPlan plan = PlanDiffusion(c.w, c.h, c.cores);
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " on " << c.cores);
        EXPECT_EQ(plan.lanes, c.lanes);
        EXPECT_EQ(plan.rows % 2, 0);
        EXPECT_GE(plan.rows, 2);
        EXPECT_LE(plan.rows, c.h + 1);
        EXPECT_LE(static_cast<std::int64_t>(plan.rows) * c.w, std::max<std::int64_t>(256 * 1024, 2 * c.w));
    }
}

// A picture of lumas handed over top-down, a row at a time, as grey BGR pixels.
class GreyRows : public picture::Picture {
public:
    GreyRows(std::int32_t w, std::int32_t h, const std::vector<std::uint8_t>& lumas) : w_(w), h_(h), lumas_(lumas) {}
    const char* FormatName() const override { return "test"; }
    std::int32_t Width() const override { return w_; }
    std::int32_t Height() const override { return h_; }
    void ReadFrame(std::int32_t, picture::RowSink& sink) override {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w_) * 3);
        for (std::int32_t y = 0; y < h_; ++y) {
            for (std::size_t x = 0; x < static_cast<std::size_t>(w_); ++x)
                std::fill_n(row.data() + 3 * x, 3, lumas_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + x]);
            sink.PutPixels(y, 0, w_, picture::PixelFormat::Bgr8, row.data());
        }
    }

private:
    std::int32_t w_, h_;
    const std::vector<std::uint8_t>& lumas_;
};

TEST(Wavefront, ALargePictureGivesThePlainLoopsInk) {
    // Large enough for every lane the machine offers, of an odd height.
    const std::int32_t w = 4100, h = 301;
    const std::vector<std::uint8_t> lumas = Lumas(w, h, 2024);
    for (Rule rule : {Rule::FloydSteinberg, Rule::Atkinson}) {
        InkOptions o;
        o.rule = rule;
        GreyRows picture(w, h, lumas);
        dwtest::GridSink sink(w, h);
        ConvertFrame(picture, 0, o, sink);
        std::vector<std::uint8_t> got(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (std::size_t i = 0; i < got.size(); ++i) got[i] = sink.grid.black[i] != 0;
        EXPECT_EQ(got, PlainDiffusion(lumas, w, h, rule == Rule::Atkinson, false)) << static_cast<int>(rule);
    }
}

// Collects values a pixel each; a pixel given twice or never fails the test.
class LevelSink : public ValueSink {
public:
    LevelSink(std::int32_t w, std::int32_t h) : w_(w), values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xFFFF) {}
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* v, std::int32_t count) override {
        for (std::int32_t k = 0; k < count; ++k) {
            std::uint32_t& cell = values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x0 + k)];
            EXPECT_EQ(cell, 0xFFFFu) << "given twice: " << x0 + k << "," << y;
            cell = v[k];
        }
    }
    void PutWideValues(std::int32_t, std::int32_t, const std::uint32_t*, std::int32_t) override {
        ADD_FAILURE() << "levels of grey come as bytes";
    }

private:
    std::int32_t w_;

public:
    std::vector<std::uint32_t> values;
};

TEST(Wavefront, LargeGreyPlanesGiveThePlainLoopsLevels) {
    // Levels of 1, 2 and 4 bits, of ink or inverted, on planes large enough for lanes
    // where the machine has them, and on one that stays on this thread.
    const struct {
        std::int32_t w, h;
    } sizes[] = {{2100, 501}, {4096, 300}, {300, 41}};
    for (const auto& size : sizes) {
        const std::vector<std::uint8_t> lumas = Lumas(size.w, size.h, static_cast<std::uint32_t>(size.w));
        for (bool atkinson : {false, true}) {
            for (int bits : {1, 2, 4}) {
                for (bool invert : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << (atkinson ? " Atkinson" : " Floyd-Steinberg")
                                                    << ", " << bits << " bits" << (invert ? ", inverted" : ""));
                    const int top = (1 << bits) - 1;
                    const std::vector<std::uint8_t> want = Textbook(lumas, size.w, size.h, atkinson, [&](std::int32_t v, std::int32_t& shown) {
                        const int bright = (std::clamp(v, 0, 255) * top + 127) / 255;
                        shown = bright * 255 / top;
                        return static_cast<std::uint8_t>(invert ? bright : top - bright);
                    });
                    std::vector<std::uint8_t> plane = lumas;
                    LevelSink sink(size.w, size.h);
                    DiffuseLevels(plane.data(), size.w, size.h, atkinson, bits, invert, sink);
                    ASSERT_TRUE(std::equal(sink.values.begin(), sink.values.end(), want.begin(), want.end()));
                }
            }
        }
    }
}

TEST(Wavefront, GreyLanesCountTheirRowsOfErrors) {
    // The run holds the plane of lumas and a ring of error rows, two more for each lane
    // past the first: a limit a byte below the two refuses it before anything is held.
    const std::int32_t w = 4096, h = 300;
    const std::int32_t lanes = PlanDiffusion(w, h).lanes;
    if (lanes == 1) GTEST_SKIP() << "one lane on " << platform::UsableCores() << " usable processors";
    const std::uint64_t held = std::uint64_t{w} * h + sizeof(std::int32_t) * ErrorRing(w, lanes).store.size();
    const std::vector<std::uint8_t> lumas = Lumas(w, h, 77);
    InkOptions o;
    o.rule = Rule::FloydSteinberg;
    o.values.kind = Values::Kind::Grey;
    o.values.greyBits = 4;
    const std::string message = "Dithering a picture of 4096 x 300 pixels needs 2 MiB of working memory, more than --max-memory";
    for (std::uint64_t limit : {held - 1, held + 64}) {
        SCOPED_TRACE(limit);
        SetWorkingMemoryLimit(limit, "--max-memory");
        GreyRows picture(w, h, lumas);
        LevelSink sink(w, h);
        if (limit < held) {
            try {
                ConvertFrameValues(picture, 0, o, sink, nullptr);
                ADD_FAILURE() << "not refused";
            } catch (const MemoryLimitExceeded& e) {
                EXPECT_EQ(std::string(e.what()).substr(0, message.size()), message);
            }
            EXPECT_EQ(std::count(sink.values.begin(), sink.values.end(), 0xFFFFu), std::ptrdiff_t{w} * h);
        } else {
            EXPECT_NO_THROW(ConvertFrameValues(picture, 0, o, sink, nullptr));
            EXPECT_EQ(std::count(sink.values.begin(), sink.values.end(), 0xFFFFu), 0);
        }
        SetWorkingMemoryLimit(0, "--max-memory");
    }
}

}  // namespace
}  // namespace dotwright::ink
