#pragma once
#include <cstdint>
#include <vector>

#include "platform/picture.hpp"

namespace dotwright::packing {

// The packed pixels: N bytes, zero when allocated.
struct PackedImage {
    explicit PackedImage(std::int32_t length) : bytes(static_cast<std::size_t>(length), 0) {}
    std::int32_t Length() const { return static_cast<std::int32_t>(bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// Bytes needed for a W x H picture at `pixelsPerByte` (1 or more). Rows (horizontal)
// or bands of rows (vertical) that do not fill their last byte are padded:
// ceil(W / P) x H horizontally, W x ceil(H / P) vertically.
std::int32_t PackedLength(std::int32_t width, std::int32_t height, std::int32_t pixelsPerByte, bool vertical);

// Sets the bit of every black pixel that it is given. Horizontal: byte x / P +
// ceil(W / P) x y, bit P - 1 - x mod P. Vertical: byte x + (y / P) x W, bit y mod P.
// Pixels whose bit would be 8 or more are dropped.
class PixelPacker : public platform::PixelSink {
public:
    PixelPacker(std::int32_t width, std::int32_t height, std::int32_t pixelsPerByte, bool vertical, PackedImage& image);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;

private:
    std::int32_t width_, height_, p_;
    bool vertical_;
    std::int64_t rowBytes_;
    std::uint8_t* out_;
};

// Fills the zero-filled `image` from the picture's pixels.
void PackPixels(platform::TPicture& picture, std::int32_t pixelsPerByte, bool vertical, PackedImage& image);

}  // namespace dotwright::packing
