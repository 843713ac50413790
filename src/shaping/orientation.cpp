#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "shaping/shaping.hpp"

namespace dotwright::shaping {

Size TurnedSize(Size size, Rotation rotation) {
    const bool quarter = rotation == Rotation::Quarter || rotation == Rotation::ThreeQuarters;
    return quarter ? Size{size.height, size.width} : size;
}

Orientation::Orientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, ink::InkSink& next)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rotation_(rotation), flip_(flip), next_(next),
      stride_((static_cast<std::size_t>(width_) + 7) / 8),
      bits_(stride_ * static_cast<std::size_t>(height_), 0) {}

void Orientation::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    if (y < 0 || y >= height_ || x0 < 0 || x0 % 8 != 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixel segment outside the picture");
    // The bits after the last pixel are 0, so whole bytes can be copied.
    std::memcpy(bits_.data() + stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x0 / 8), bits,
                (static_cast<std::size_t>(count) + 7) / 8);
}

void Orientation::Finish() {
    const Size out = TurnedSize(Size{width_, height_}, rotation_);
    if (out.width == 0 || out.height == 0) return;
    std::vector<std::uint8_t> row((static_cast<std::size_t>(out.width) + 7) / 8);
    for (std::int32_t oy = 0; oy < out.height; ++oy) {
        // The source pixel of output pixel (ox, oy) is (sx + dx * ox, sy + dy * ox):
        // undo the flip, then the turn.
        const std::int32_t ty = flip_ == Flip::Vertical ? out.height - 1 - oy : oy;
        const bool mirrored = flip_ == Flip::Horizontal;
        std::int64_t sx = 0, sy = 0, dx = 0, dy = 0;
        switch (rotation_) {
            case Rotation::None: sx = 0, sy = ty, dx = 1; break;
            case Rotation::Quarter: sx = ty, sy = height_ - 1, dy = -1; break;
            case Rotation::Half: sx = width_ - 1, sy = height_ - 1 - ty, dx = -1; break;
            case Rotation::ThreeQuarters: sx = width_ - 1 - ty, sy = 0, dy = 1; break;
        }
        if (mirrored) {
            sx += dx * (out.width - 1), sy += dy * (out.width - 1);
            dx = -dx, dy = -dy;
        }
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        bool any = false;
        for (std::int32_t ox = 0; ox < out.width; ++ox) {
            const std::int64_t x = sx + dx * ox, y = sy + dy * ox;
            const std::uint8_t byte = bits_[stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)];
            if ((byte >> (7 - x % 8) & 1) != 0) {
                row[static_cast<std::size_t>(ox / 8)] |= static_cast<std::uint8_t>(0x80u >> (ox % 8));
                any = true;
            }
        }
        if (!any) continue;
        for (std::int32_t x0 = 0; x0 < out.width; x0 += picture::kPiecePixels)
            next_.PutSegment(oy, x0, row.data() + x0 / 8, std::min(picture::kPiecePixels, out.width - x0));
    }
}

}  // namespace dotwright::shaping
