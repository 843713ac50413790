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

// Hands the grid's ink to `sink` in segments of `window` pixels (a multiple of 8),
// rows from the bottom up, as most files store them.
void PutGrid(const Grid& g, dotwright::ink::InkSink& sink, std::int32_t window = 32768);

// The ink of one frame of a picture under `options`.
Grid InkOf(dotwright::picture::Picture& picture, const dotwright::ink::InkOptions& options, std::int32_t frame = 0);

}  // namespace dwtest
