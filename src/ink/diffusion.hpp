#pragma once
// Error diffusion, for the ink converter.
#include <cstdint>

#include "ink/ink.hpp"

namespace dotwright::ink {

// Diffuses a plane of width x height lumas from the top row down (Floyd-Steinberg, or
// Atkinson, which drops a quarter of the error) and hands every row's ink to `sink`.
// The plane is used up: it holds the ink flags afterwards.
void DiffusePlane(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, bool invert, InkSink& sink);

}  // namespace dotwright::ink
