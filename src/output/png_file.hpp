#pragma once
// Pictures written as PNG files: 8-bit RGB, deflated a row at a time, so that a
// large picture never sits whole in memory.
#include <cstdint>
#include <functional>

#include "platform/files.hpp"

namespace dotwright::output {

// The widest and tallest picture a PNG file holds (its header's sizes are 31 bits).
constexpr std::int64_t kPngSideLimit = 0x7FFFFFFF;

// Fills the `width` x 3 bytes (red, green, blue) of row `y`, top row first.
using RgbRows = std::function<void(std::int32_t y, std::uint8_t* rgb)>;

// Writes a `width` x `height` PNG file (sides from 1 to kPngSideLimit) to the sink,
// asking for each row once, in order. Write failures come from the sink.
void WritePng(platform::ByteSink& sink, std::int32_t width, std::int32_t height, const RgbRows& rows);

}  // namespace dotwright::output
