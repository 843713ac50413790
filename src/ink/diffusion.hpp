#pragma once
// Error diffusion, for the ink converter.
#include <cstdint>
#include <vector>

#include "ink/ink.hpp"

namespace dotwright::ink {

// Error diffusion to one bit of ink (Floyd-Steinberg, or Atkinson, which drops a
// quarter of the error), fed two rows of lumas at a time from the top row down. It
// keeps only the errors waiting for the rows below, so a picture whose rows arrive in
// order never needs more than the two rows in hand.
class InkDiffusion {
public:
    InkDiffusion(std::int32_t width, bool atkinson, bool invert, InkSink& sink);
    // Diffuses rows y and y + 1 (rowB null when y is the last row), the rows after the
    // ones given before, and hands their ink to the sink; the lumas are used up.
    void Rows(std::uint8_t* rowA, std::uint8_t* rowB, std::int32_t y);

private:
    std::int32_t width_;
    bool atkinson_;
    unsigned flip_;
    InkSink& sink_;
    std::vector<std::int32_t> errors_;
    std::int32_t* r_[4];
    std::vector<std::uint8_t> bits_;
};

// Diffuses a plane of width x height lumas from the top row down, as InkDiffusion does,
// to levels of grey of `bits` bits: each pixel takes the nearest level (of ink, or of
// brightness when `invert`), and the rows go to `sink` as values. The plane is used up.
void DiffuseLevels(std::uint8_t* plane, std::int32_t width, std::int32_t height, bool atkinson, int bits, bool invert,
                   ValueSink& sink);

}  // namespace dotwright::ink
