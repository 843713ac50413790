/*
 * Holds the size check shared by the readers and the conversion of stored pixels to Rgba values;
 * both are plain functions that keep no state.
 */
#include "picture/picture.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "errors.hpp"

namespace dotwright::picture {

void CheckPictureSize(std::int64_t width, std::int64_t height) {
    // Divides rather than multiplies, so nothing can overflow: at height 65536 the widest picture
    // accepted is 32767. Sizes of zero or less pass, which also keeps zero from being the divisor.
    if (width > 0 && height > 0 && width > std::numeric_limits<std::int32_t>::max() / height)
        throw UnsupportedPicture("Picture is too large: " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
}

void ExpandPixels(PixelFormat format, const std::uint8_t* data, std::int32_t count, const Rgba* palette, Rgba* out) {
    const auto n = static_cast<std::size_t>(count);
    // Pixel i of indexes packed `bits` to a byte, the first in the top bits.
    auto packed = [&](unsigned bits) {
        // With 2 bits, four pixels share a byte and the mask is 3; pixel 5 is then data[1] shifted
        // right by 8 - 2 * (1 + 1) = 4.
        const std::size_t perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = palette[(static_cast<unsigned>(data[i / perByte]) >> (8 - bits * (1 + i % perByte))) & mask];
    };
    switch (format) {
        case PixelFormat::Index1: packed(1); break;
        case PixelFormat::Index2: packed(2); break;
        case PixelFormat::Index4: packed(4); break;
        case PixelFormat::Index8:
            for (std::size_t i = 0; i < n; ++i) out[i] = palette[data[i]];
            break;
        case PixelFormat::Bgr8:
            for (std::size_t i = 0; i < n; ++i) out[i] = Rgba{data[3 * i + 2], data[3 * i + 1], data[3 * i], 255};
            break;
        case PixelFormat::Rgba8:
            for (std::size_t i = 0; i < n; ++i) out[i] = Rgba{data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
            break;
    }
}

}  // namespace dotwright::picture
