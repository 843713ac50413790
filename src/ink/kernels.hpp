#pragma once
// The per-pixel loops that large pictures spend their time in, for rows of BGR
// pixels. Where the processor has wider vector instructions (AVX2 on x86) the same
// loops run compiled for them, chosen once at run time; the results are the same
// bytes either way.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ink/ink.hpp"

namespace dotwright::ink {

// The luma (299 R + 587 G + 114 B) / 1000 of each pixel.
void LumaRowBgr(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out);

// The grey level of each pixel's luma, as GreyLevel gives it.
void GreyRowBgr(const std::uint8_t* bgr, std::size_t n, int bits, bool invert, std::uint8_t* out);

// The value of each pixel in a colour format: words for 16 and 24 bits, bytes for 8.
void ColourRowBgr(const std::uint8_t* bgr, std::size_t n, ColourFormat format, std::uint32_t* words,
                  std::uint8_t* bytes);

// One bit a pixel, eight to a byte from the top bit: 1 for each pixel whose three
// bytes are all 0 (0 for them with `invert`); the bits after the last pixel are 0.
void BlackRowBgr(const std::uint8_t* bgr, std::size_t n, bool invert, std::uint8_t* bits);

// Tells the processor that the thread is waiting for another in a loop (x86: pause),
// which spares the other's work and the power of spinning.
void SpinPause();

namespace kernels {

// The loops themselves, inlined into each compiled variant.
[[gnu::always_inline]] inline std::uint32_t Luma(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
    return (((114 * b + 587 * g + 299 * r) >> 3) * 33555u) >> 22;
}

[[gnu::always_inline]] inline void LumaRow(const std::uint8_t* __restrict src, std::size_t n,
                                           std::uint8_t* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(Luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
}

// (v + 1 + (v >> 8)) >> 8 is v / 255 for every v below 65535.
[[gnu::always_inline]] inline void GreyRow(const std::uint8_t* __restrict src, std::size_t n, std::uint32_t top,
                                           bool invert, std::uint8_t* __restrict out) {
    const std::uint32_t flip = invert ? 0 : 255;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t y = Luma(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
        const std::uint32_t v = (flip ^ y) * top + 127;
        out[i] = static_cast<std::uint8_t>((v + 1 + (v >> 8)) >> 8);
    }
}

template <ColourFormat F>
[[gnu::always_inline]] inline std::uint32_t Colour(std::uint32_t b, std::uint32_t g, std::uint32_t r) {
    if constexpr (F == ColourFormat::Rgb565) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    else if constexpr (F == ColourFormat::Bgr565) return (b >> 3) << 11 | (g >> 2) << 5 | r >> 3;
    else if constexpr (F == ColourFormat::Rgb332) return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
    else return r << 16 | g << 8 | b;
}

template <ColourFormat F, class Out>
[[gnu::always_inline]] inline void ColourRow(const std::uint8_t* __restrict src, std::size_t n, Out* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Out>(Colour<F>(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
}

// Eight pixels at a time: their bytes ORed into one word, whose zero bytes are the
// black pixels; a byte's 0 or 1 then moves to its bit with one multiply, as byte k of
// the word lands in bit 7 - k of the top byte without carries.
[[gnu::always_inline]] inline void BlackRow(const std::uint8_t* __restrict src, std::size_t n, bool invert,
                                            std::uint8_t* __restrict bits) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
    const unsigned flip = invert ? 0x00u : 0xFFu;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8, src += 24) {
        std::uint8_t any[8];
        for (std::size_t j = 0; j < 8; ++j) any[j] = static_cast<std::uint8_t>(src[3 * j] | src[3 * j + 1] | src[3 * j + 2]);
        std::uint64_t v;
        std::memcpy(&v, any, 8);
        const std::uint64_t set = ((((v & kLow7) + kLow7) | v) & kHigh) >> 7;
        *bits++ = static_cast<std::uint8_t>(((set * 0x8040201008040201ull) >> 56) ^ flip);
    }
    if (i == n) return;
    unsigned acc = 0;
    for (std::size_t k = 0; i + k < n; ++k) acc |= ((src[3 * k] | src[3 * k + 1] | src[3 * k + 2]) == 0 ? 1u : 0u) << (7 - k);
    if (invert) acc ^= 0xFFu;
    *bits = static_cast<std::uint8_t>(acc & (0xFF00u >> (n - i)));
}

}  // namespace kernels
}  // namespace dotwright::ink
