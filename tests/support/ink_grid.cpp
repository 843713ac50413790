/*
 * Turns what the ink stage hands on into arrays that tests can compare, and a grid back into
 * packed bits. Both sinks keep a `seen` flag for each cell, so a second delivery fails even when
 * it carries the same value. InkOf and ValuesOf size a sink from the picture, run one conversion
 * into it and return what it gathered; ValuesOf also demands that no pixel was left out. PutGrid
 * needs no picture and drives a sink directly.
 */
#include "support/ink_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ink/rules.hpp"
#include "ink/values.hpp"

namespace dwtest {

GridSink::GridSink(std::int32_t w, std::int32_t h)
    : grid(BlankGrid(w, h)), seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}

// A failed ASSERT returns from this call only, so the rest of the segment is dropped and the
// caller carries on with the next one.
void GridSink::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    ASSERT_TRUE(y >= 0 && y < grid.h && x0 >= 0 && x0 % 8 == 0 && count > 0 && x0 + count <= grid.w)
        << "segment y " << y << " x0 " << x0 << " count " << count;
    // With count 11 the last byte holds three pixels: the mask is 0xFF >> 3 = 0x1F, so its low
    // five bits must be 0. With a multiple of 8, bits[count / 8] would lie past the segment.
    if (count % 8 != 0) {
        ASSERT_EQ(bits[count / 8] & (0xFF >> (count % 8)), 0) << "bits after the last pixel";
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.w) + static_cast<std::size_t>(x0 + i);
        ASSERT_FALSE(seen[cell]) << "pixel " << x0 + i << "," << y << " delivered twice";
        seen[cell] = true;
        grid.set(x0 + i, y, (bits[i / 8] >> (7 - i % 8)) & 1);
    }
}

void PutGrid(const Grid& g, dotwright::ink::InkSink& sink, std::int32_t window) {
    for (std::int32_t y = g.h - 1; y >= 0; --y) {
        // Steps of a multiple of 8 keep each x0 on a byte: width 20 with window 8 gives starts 0,
        // 8, 16 and counts 8, 8, 4.
        for (std::int32_t x0 = 0; x0 < g.w; x0 += window) {
            const std::int32_t count = std::min(window, g.w - x0);
            // Zeroed anew for each segment, which leaves the bits after its last pixel 0.
            std::vector<std::uint8_t> bits(static_cast<std::size_t>((count + 7) / 8));
            for (std::int32_t i = 0; i < count; ++i)
                if (g.at(x0 + i, y)) bits[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            sink.PutSegment(y, x0, bits.data(), count);
        }
    }
}

Grid InkOf(dotwright::picture::Picture& picture, const dotwright::ink::InkOptions& options, std::int32_t frame) {
    GridSink sink(picture.Width(), picture.Height());
    dotwright::ink::ConvertFrame(picture, frame, options, sink);
    return sink.grid;
}

// `seen` takes its size from `values`, so `values` must stay declared before it in the class.
ValueGridSink::ValueGridSink(std::int32_t width, std::int32_t height)
    : w(width), h(height), values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      seen(values.size()) {}

// `at` reads element i from untyped data, so that byte and 32-bit values go through the same
// checks.
void ValueGridSink::Put(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint32_t (*at)(const void*, std::int32_t),
                        const void* data) {
    ASSERT_TRUE(y >= 0 && y < h && x0 >= 0 && count > 0 && x0 + count <= w)
        << "values y " << y << " x0 " << x0 << " count " << count;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0 + i);
        ASSERT_FALSE(seen[cell]) << "pixel " << x0 + i << "," << y << " given twice";
        seen[cell] = true;
        values[cell] = at(data, i);
    }
}

void ValueGridSink::PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* data, std::int32_t count) {
    Put(y, x0, count, [](const void* d, std::int32_t i) -> std::uint32_t { return static_cast<const std::uint8_t*>(d)[i]; },
        data);
}

void ValueGridSink::PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* data, std::int32_t count) {
    Put(y, x0, count, [](const void* d, std::int32_t i) { return static_cast<const std::uint32_t*>(d)[i]; }, data);
}

void ValueGridSink::ExpectWhole() const {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "pixels never given";
}

std::uint32_t ValueGridSink::At(std::int32_t x, std::int32_t y) const {
    return values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
}

// A `mask` sink must have the picture's size and be unused, since its own `seen` flags are checked
// too.
ValueGridSink ValuesOf(dotwright::picture::Picture& picture, const dotwright::ink::InkOptions& options,
                       ValueGridSink* mask) {
    ValueGridSink sink(picture.Width(), picture.Height());
    dotwright::ink::ConvertFrameValues(picture, 0, options, sink, mask);
    sink.ExpectWhole();
    if (mask != nullptr) mask->ExpectWhole();
    return sink;
}

}  // namespace dwtest
