#pragma once
// Error diffusion, for the ink converter.
#include <cstdint>

#include "ink/ink.hpp"

namespace dotwright::ink {

// Diffuses a plane of width x height lumas from the top row down (Floyd-Steinberg, or
// Atkinson, which drops a quarter of the error) and hands every row's ink to `sink`.
// The plane is used up: it holds the ink flags afterwards.
void DiffusePlane(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, bool invert, InkSink& sink);

// The same to levels of grey of `bits` bits: each pixel takes the nearest level (of
// ink, or of brightness when `invert`), and the rows go to `sink` as values.
void DiffuseLevels(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, int bits, bool invert,
                   ValueSink& sink);

}  // namespace dotwright::ink
