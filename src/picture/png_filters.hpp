// PNG's filters that look left (1 Sub, 3 Average, 4 Paeth): each pixel waits for the
// one before it, so they are the slow part of unfiltering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace dotwright::picture::filters {

// Each byte plus a prediction from the byte to its left, the one above and the one
// above that left, for pixels of B bytes. The left and corner bytes are carried in
// registers, so no byte waits for the one just stored.
template <std::size_t B, class Predict>
void UnfilterPixels(std::uint8_t* __restrict row, const std::uint8_t* __restrict prev, std::size_t n, Predict predict) {
    std::uint8_t left[B] = {}, corner[B] = {};
    for (std::size_t i = 0; i < n; i += B) {
        for (std::size_t c = 0; c < B; ++c) {
            const std::uint8_t up = prev[i + c];
            const auto v = static_cast<std::uint8_t>(row[i + c] + predict(left[c], up, corner[c]));
            row[i + c] = v, left[c] = v, corner[c] = up;
        }
    }
}

struct Left {
    int operator()(int left, int, int) const { return left; }
};
struct Average {
    int operator()(int left, int up, int) const { return (left + up) >> 1; }
};
struct Paeth {
    int operator()(int left, int up, int corner) const {
        const int pa = std::abs(up - corner), pb = std::abs(left - corner), pc = std::abs(left + up - 2 * corner);
        return pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
    }
};

// Filter 1, 3 or 4 of a row of `n` bytes whose pixels are `bpp` bytes, all of a pixel's
// channels at once where the processor allows; false where this build has no such
// loop for that filter and pixel size (the caller then runs UnfilterPixels).
bool UnfilterWide(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp);

}  // namespace dotwright::picture::filters
