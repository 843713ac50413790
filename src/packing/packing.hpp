#pragma once
// The packing stage: ink bits into bytes, in the layouts display drivers take.
#include <cstdint>
#include <vector>

#include "ink/ink.hpp"

namespace dotwright::packing {

// The packed pixels: N bytes, zero when allocated.
struct PackedImage {
    explicit PackedImage(std::int32_t length) : bytes(static_cast<std::size_t>(length), 0) {}
    std::int32_t Length() const { return static_cast<std::int32_t>(bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// Which bit of its byte the first pixel takes (the leftmost horizontally, the topmost
// vertically): bit P - 1 (most significant first) or bit 0 (least significant first).
// Usual is the order each layout has always had: most significant first along rows,
// least significant first (the top pixel in bit 0) down columns.
enum class BitOrder : std::uint8_t { Usual, MsbFirst, LsbFirst };

struct Layout {
    std::int32_t pixelsPerByte = 8;  // 1 or more; pixels whose bit would be 8 or more are dropped
    bool vertical = false;           // bytes run down columns instead of along rows
    BitOrder bitOrder = BitOrder::Usual;
};

// The bit order in effect: Usual resolved for the layout.
BitOrder EffectiveBitOrder(const Layout& layout);

// Bytes needed for a W x H picture. Rows (horizontal) or bands of rows (vertical)
// that do not fill their last byte are padded: ceil(W / P) x H horizontally,
// W x ceil(H / P) vertically. 0 for P below 1.
std::int32_t PackedLength(std::int32_t width, std::int32_t height, const Layout& layout);

// Sets the bit of every ink pixel of a W x H picture that it is given. Horizontal:
// byte x / P + ceil(W / P) x y, bit P - 1 - x mod P (most significant first); vertical:
// byte x + (y / P) x W, bit y mod P (least significant first).
class PixelPacker : public ink::InkSink {
public:
    PixelPacker(std::int32_t width, std::int32_t height, const Layout& layout, PackedImage& image);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;

private:
    std::int32_t width_, height_, p_;
    bool vertical_, msb_;
    std::int64_t rowBytes_;
    std::uint8_t* bytes_;
};

// Whether the pixel at (x, y) of a packed width x height picture is set.
bool PackedBit(const std::vector<std::uint8_t>& bytes, std::int32_t width, const Layout& layout, std::int32_t x,
               std::int32_t y);

}  // namespace dotwright::packing
