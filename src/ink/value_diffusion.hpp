#pragma once
// Error diffusion to levels, colours and palette colours, for the value converter.
#include <cstdint>

#include "ink/ink.hpp"

namespace dotwright::ink {

// Diffuses a plane of width x height pixels from the top row down (Floyd-Steinberg or
// Atkinson, as options.rule says) and hands every row's values to `sink`. The plane
// holds lumas for grey (one byte a pixel) and composed red, green, blue otherwise.
// Each channel goes to its nearest level (a colour channel to the nearest of the
// levels the display shows for its bits, a palette pixel to the nearest colour) and
// the difference is spread.
void DiffuseValues(std::uint8_t* plane, std::int32_t width, std::int32_t height, const InkOptions& options,
                   ValueSink& sink);

}  // namespace dotwright::ink
