#pragma once
// The converter's colour arithmetic written out again, plainly, for the values tests
// expect: a colour put over white, its luma and its RGB565 word.
#include <cstdint>

#include "png_writer.hpp"

namespace dwtest {

// c' = (c a + 255 (255 - a) + 127) / 255 for each channel; opaque.
inline Rgba8 OverWhite(Rgba8 c) {
    auto mix = [&](int v) { return static_cast<std::uint8_t>((v * c[3] + 255 * (255 - c[3]) + 127) / 255); };
    return {mix(c[0]), mix(c[1]), mix(c[2]), 255};
}

// (299 R + 587 G + 114 B) / 1000 of the colour over white.
inline int Luma(Rgba8 c) {
    c = OverWhite(c);
    return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

// R >> 3, G >> 2, B >> 3 of the colour over white.
inline std::uint32_t Rgb565(Rgba8 c) {
    c = OverWhite(c);
    return static_cast<std::uint32_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
}

}  // namespace dwtest
