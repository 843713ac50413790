#pragma once
// Ink bits as a grid, both ways: a sink that collects what the ink stage (or the
// shaping after it) hands on, and a source that hands a grid to a sink.
#include <cstdint>
#include <vector>

#include "bmp_writer.hpp"
#include "ink/ink.hpp"
#include "picture/picture.hpp"

namespace dwtest {

// Collects ink bits, checking the promise made to the packer on the way: every
// segment inside the picture and starting on a byte, 0 bits after its last pixel, no
// pixel twice. A broken promise is a test failure.
class GridSink : public dotwright::ink::InkSink {
public:
    GridSink(std::int32_t w, std::int32_t h);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;
    Grid grid;
    std::vector<bool> seen;
};

// Collects values of more than one bit, checking that every pixel is given once and
// only once; a broken promise is a test failure.
class ValueGridSink : public dotwright::ink::ValueSink {
public:
    ValueGridSink(std::int32_t w, std::int32_t h);
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override;
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override;
    // Every pixel given: call once the conversion is done.
    void ExpectWhole() const;
    std::uint32_t At(std::int32_t x, std::int32_t y) const;
    std::int32_t w, h;
    std::vector<std::uint32_t> values;
    std::vector<bool> seen;

private:
    void Put(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint32_t (*at)(const void*, std::int32_t),
             const void* data);
};

// The values (and, with `mask`, the mask) of one frame under `options`.
ValueGridSink ValuesOf(dotwright::picture::Picture& picture, const dotwright::ink::InkOptions& options,
                       ValueGridSink* mask = nullptr);

// Hands the grid's ink to `sink` in segments of `window` pixels (a multiple of 8),
// rows from the bottom up, as most files store them.
void PutGrid(const Grid& g, dotwright::ink::InkSink& sink, std::int32_t window = 32768);

// The ink of one frame of a picture under `options`.
Grid InkOf(dotwright::picture::Picture& picture, const dotwright::ink::InkOptions& options, std::int32_t frame = 0);

}  // namespace dwtest
