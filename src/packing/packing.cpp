#include "packing/packing.hpp"

#include <cstring>
#include <stdexcept>

namespace dotwright::packing {

std::int32_t PackedLength(std::int32_t width, std::int32_t height, std::int32_t pixelsPerByte, bool vertical) {
    if (pixelsPerByte < 1 || width <= 0 || height <= 0) return 0;
    const std::int64_t p = pixelsPerByte;
    const std::int64_t n = vertical ? width * ((height + p - 1) / p) : ((width + p - 1) / p) * height;
    if (n > INT32_MAX) throw std::length_error("packed picture too large");
    return static_cast<std::int32_t>(n);
}

PixelPacker::PixelPacker(std::int32_t width, std::int32_t height, std::int32_t pixelsPerByte, bool vertical,
                         PackedImage& image)
    : width_(width), height_(height), p_(pixelsPerByte), vertical_(vertical),
      rowBytes_(pixelsPerByte < 1 ? 0 : (static_cast<std::int64_t>(width) + pixelsPerByte - 1) / pixelsPerByte),
      out_(image.bytes.data()) {
    if (image.Length() != PackedLength(width, height, pixelsPerByte, vertical))
        throw std::invalid_argument("packed image of the wrong length");
}

void PixelPacker::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    if (p_ < 1 || y < 0 || y >= height_ || x0 < 0 || x0 % 8 != 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixel segment outside the picture");
    const std::int32_t bytes = (count + 7) / 8;
    if (!vertical_ && p_ == 8) {
        std::memcpy(out_ + rowBytes_ * y + x0 / 8, bits, static_cast<std::size_t>(bytes));
        return;
    }
    if (vertical_) {
        const std::int32_t bit = y % p_;
        if (bit >= 8) return;
        std::uint8_t* band = out_ + static_cast<std::int64_t>(y / p_) * width_ + x0;
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        for (std::int32_t k = 0; k < bytes; ++k) {
            const std::uint8_t b = bits[k];
            if (b == 0) continue;
            for (int j = 0; j < 8; ++j)
                if (b & (0x80u >> j)) band[8 * k + j] |= mask;
        }
        return;
    }
    std::uint8_t* row = out_ + rowBytes_ * y;
    for (std::int32_t k = 0; k < bytes; ++k) {
        const std::uint8_t b = bits[k];
        if (b == 0) continue;
        for (int j = 0; j < 8; ++j) {
            if (!(b & (0x80u >> j))) continue;
            const std::int32_t x = x0 + 8 * k + j;
            const std::int32_t bit = p_ - 1 - x % p_;
            if (bit < 8) row[x / p_] |= static_cast<std::uint8_t>(1u << bit);
        }
    }
}

void PackPixels(platform::TPicture& picture, std::int32_t pixelsPerByte, bool vertical, PackedImage& image) {
    if (image.Length() == 0) return;
    PixelPacker packer(picture.Width(), picture.Height(), pixelsPerByte, vertical, image);
    picture.ReadPixels(packer);
}

}  // namespace dotwright::packing
