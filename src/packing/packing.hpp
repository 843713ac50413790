#pragma once
// The packing stage: ink bits into bytes, in the layouts display drivers take.
#include <cstdint>
#include <span>
#include <vector>

#include "ink/ink.hpp"
#include "platform/memory.hpp"

namespace dotwright::packing {

// The packed pixels: N bytes, zero when allocated.
struct PackedImage {
    explicit PackedImage(std::int32_t length);
    std::int32_t Length() const { return static_cast<std::int32_t>(bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// Which bit of its byte the first pixel takes (the leftmost horizontally, the topmost
// vertically): bit P - 1 (most significant first) or bit 0 (least significant first).
// Usual is the order each layout has always had: most significant first along rows,
// least significant first (the top pixel in bit 0) down columns.
enum class BitOrder : std::uint8_t { Usual, MsbFirst, LsbFirst };

struct Layout {
    std::int32_t pixelsPerByte = 8;  // one bit of ink: 1 or more; pixels whose bit would be 8 or more are dropped
    bool vertical = false;           // bytes run down columns instead of along rows
    BitOrder bitOrder = BitOrder::Usual;
    bool bigEndian = true;           // values of 16 and 24 bits: the most significant byte first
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
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override;

private:
    std::int32_t width_, height_, p_;
    bool vertical_, msb_;
    std::int64_t rowBytes_;
    std::uint8_t* bytes_;
};

// Bytes needed for a W x H picture of `bits` bits a pixel (1, 2, 4, 8, 12, 16, 24 or 32).
// Up to 8 bits: 8 / bits pixels a byte, rows (or bands of rows) padded to whole bytes;
// 16, 24 and 32 bits: 2, 3 or 4 bytes a pixel, rows in order; 12 bits: two pixels in
// three bytes, rows one after another without padding, a last odd pixel padded with 4
// zero bits. Throws UnsupportedPicture when
// that is more than 2^31 - 1 bytes.
std::int32_t PackedLength(std::int32_t width, std::int32_t height, int bits, const Layout& layout);

// The bit order of values of `bits` bits: one bit keeps each layout's usual order;
// wider values put the first pixel in the most significant bits unless asked otherwise.
BitOrder EffectiveBitOrder(const Layout& layout, int bits);

// Packs values of `bits` bits a pixel of a W x H picture, each given once, as
// PackedLength says: along rows, or down columns with layout.vertical (up to 8 bits
// only); 16 and 24 bits most significant byte first when `bigEndian`.
class ValuePacker : public ink::ValueSink {
public:
    ValuePacker(std::int32_t width, std::int32_t height, int bits, const Layout& layout, bool bigEndian,
                PackedImage& image);
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override;
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override;
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) override;
    void PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) override;

private:
    void Check(std::int32_t y, std::int32_t x0, std::int32_t count) const;
    void CheckRows(std::int32_t y0, std::int32_t rows, std::int32_t width) const;
    void Wide(std::uint8_t* out, const std::uint32_t* values, std::size_t count) const;
    void Pairs(std::int64_t first, const std::uint32_t* values, std::size_t count) const;

    std::int32_t width_, height_;
    int bits_, perByte_;
    bool vertical_, msb_, bigEndian_;
    std::int64_t rowBytes_;
    std::uint8_t* bytes_;
};

// Packs palette indexes as one one-bit picture a colour after the first (the paper):
// plane k - 1 has a 1 where the index is k (a 0 there, and 1 elsewhere, when
// `invert`), each packed as a ValuePacker of one bit does.
class PlanePacker : public ink::ValueSink {
public:
    PlanePacker(std::int32_t width, std::int32_t height, const Layout& layout, bool invert,
                std::span<PackedImage> planes);
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override;
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override;

private:
    bool invert_;
    std::vector<ValuePacker> packers_;
    std::vector<std::uint8_t> flags_;
};

// The value at (x, y) of a packed width x height picture of `bits` bits a pixel.
std::uint32_t PackedValue(const std::vector<std::uint8_t>& bytes, std::int32_t width, int bits, const Layout& layout,
                          bool bigEndian, std::int32_t x, std::int32_t y);

// Whether the pixel at (x, y) of a packed width x height picture is set.
bool PackedBit(const std::vector<std::uint8_t>& bytes, std::int32_t width, const Layout& layout, std::int32_t x,
               std::int32_t y);

}  // namespace dotwright::packing
