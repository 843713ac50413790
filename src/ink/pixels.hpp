#pragma once
// What the converters of the ink stage share: lumas, palette indexes, the Bayer matrix.
#include <array>
#include <cstddef>
#include <cstdint>

#include "ink/ink.hpp"

namespace dotwright::ink {

// The 4 x 4 Bayer matrix; one bit of ink is set where the luma is below 16 m + 8.
inline constexpr std::uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline int BayerLimit(std::int32_t x, std::int32_t y) { return 16 * kBayer[y & 3][x & 3] + 8; }

// Palette index of pixel i of packed or byte indexes.
template <int Bits>
std::uint8_t IndexAt(const std::uint8_t* data, std::size_t i) {
    if constexpr (Bits == 8) {
        return data[i];
    } else {
        constexpr std::size_t perByte = 8 / Bits;
        const unsigned shift = static_cast<unsigned>(8 - Bits * (1 + i % perByte));
        return static_cast<std::uint8_t>((static_cast<unsigned>(data[i / perByte]) >> shift) & ((1u << Bits) - 1));
    }
}

inline picture::Rgba RgbaAt(const std::uint8_t* p) { return picture::Rgba{p[0], p[1], p[2], p[3]}; }

// Each channel's share of the luma sum of a BGR pixel, for every byte value: 114 B,
// then 587 G, then 299 R. Three loads keep pace with the bytes where three multiplies
// do not.
inline constexpr std::array<std::uint32_t, 3 * 256> kWeights = [] {
    std::array<std::uint32_t, 3 * 256> t{};
    for (std::uint32_t v = 0; v < 256; ++v) t[v] = 114 * v, t[256 + v] = 587 * v, t[512 + v] = 299 * v;
    return t;
}();

inline std::uint32_t LumaSumBgr(const std::uint8_t* p) {
    return kWeights[p[0]] + kWeights[256 + p[1]] + kWeights[512 + p[2]];
}

// The composed luma of `n` pixels stored as `format`, into `out`; `lumaOf` holds each
// palette entry's.
void StoreLumas(picture::PixelFormat format, const std::uint8_t* data, std::size_t n, const std::uint8_t* lumaOf,
                Background background, std::uint8_t* out);

}  // namespace dotwright::ink
