#include "packing/packing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace dotwright::packing {
namespace {

// Per byte of black bits, eight bytes (in memory order) holding 1 for each black
// pixel, most significant bit first: one 64-bit OR sets eight output bytes.
constexpr std::array<std::uint64_t, 256> MakeSpread() {
    std::array<std::uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        std::array<std::uint8_t, 8> bytes{};
        for (unsigned j = 0; j < 8; ++j) bytes[j] = static_cast<std::uint8_t>((b >> (7 - j)) & 1u);
        t[b] = std::bit_cast<std::uint64_t>(bytes);
    }
    return t;
}
constexpr auto kSpread = MakeSpread();

// Sets bit `bit` of out[x] for every black pixel x of the `count` pixels of `bits`.
void SpreadInto(std::uint8_t* out, const std::uint8_t* bits, std::int32_t count, std::int32_t bit) {
    const std::int32_t whole = count / 8;
    for (std::int32_t k = 0; k < whole; ++k) {
        const std::uint8_t b = bits[k];
        if (b == 0) continue;
        std::uint64_t v;
        std::memcpy(&v, out + 8 * k, 8);
        v |= kSpread[b] << bit;
        std::memcpy(out + 8 * k, &v, 8);
    }
    // The last byte's pixels one by one: the eight bytes after them may lie past the buffer.
    for (std::int32_t j = 0; j < count % 8; ++j)
        if (bits[whole] & (0x80u >> j)) out[8 * whole + j] |= static_cast<std::uint8_t>(1u << bit);
}

// Every byte value with its bits in the opposite order.
constexpr std::array<std::uint8_t, 256> MakeReversed() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned r = 0;
        for (unsigned j = 0; j < 8; ++j) r |= ((b >> j) & 1u) << (7 - j);
        t[b] = static_cast<std::uint8_t>(r);
    }
    return t;
}
constexpr auto kReversed = MakeReversed();

}  // namespace

BitOrder EffectiveBitOrder(const Layout& layout) {
    if (layout.bitOrder != BitOrder::Usual) return layout.bitOrder;
    return layout.vertical ? BitOrder::LsbFirst : BitOrder::MsbFirst;
}

std::int32_t PackedLength(std::int32_t width, std::int32_t height, const Layout& layout) {
    if (layout.pixelsPerByte < 1 || width <= 0 || height <= 0) return 0;
    const std::int64_t p = layout.pixelsPerByte, w = width, h = height;
    const std::int64_t n = layout.vertical ? w * ((h + p - 1) / p) : ((w + p - 1) / p) * h;
    if (n > INT32_MAX) throw std::length_error("packed picture too large");
    return static_cast<std::int32_t>(n);
}

PixelPacker::PixelPacker(std::int32_t width, std::int32_t height, const Layout& layout, PackedImage& image)
    : width_(width), height_(height), p_(layout.pixelsPerByte), vertical_(layout.vertical),
      msb_(EffectiveBitOrder(layout) == BitOrder::MsbFirst),
      rowBytes_(layout.pixelsPerByte < 1 ? 0 : (static_cast<std::int64_t>(width) + p_ - 1) / p_),
      bytes_(image.bytes.data()) {
    if (image.Length() != PackedLength(width, height, layout))
        throw std::invalid_argument("packed image of the wrong length");
}

void PixelPacker::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    if (p_ < 1 || y < 0 || y >= height_ || x0 < 0 || x0 % 8 != 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixel segment outside the picture");
    const bool msb = msb_;
    const std::int32_t bytes = (count + 7) / 8;
    if (vertical_) {
        const std::int32_t bit = msb ? p_ - 1 - y % p_ : y % p_;
        if (bit >= 8) return;
        SpreadInto(bytes_ + static_cast<std::int64_t>(y / p_) * width_ + x0, bits, count, bit);
        return;
    }
    std::uint8_t* row = bytes_ + rowBytes_ * y;
    if (p_ == 8) {
        if (msb) {
            std::memcpy(row + x0 / 8, bits, static_cast<std::size_t>(bytes));
        } else {
            for (std::int32_t k = 0; k < bytes; ++k) row[x0 / 8 + k] = kReversed[bits[k]];
        }
        return;
    }
    if (p_ == 1) {
        SpreadInto(row + x0, bits, count, 0);
        return;
    }
    for (std::int32_t k = 0; k < bytes; ++k) {
        const std::uint8_t b = bits[k];
        if (b == 0) continue;
        // One division per byte that has ink; the pixels then step through it.
        const std::int32_t x = x0 + 8 * k;
        std::int32_t q = x / p_, r = x % p_;
        const std::int32_t n = std::min(8, count - 8 * k);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t bit = msb ? p_ - 1 - r : r;
            if ((b & (0x80u >> j)) != 0 && bit < 8) row[q] |= static_cast<std::uint8_t>(1u << bit);
            if (++r == p_) r = 0, ++q;
        }
    }
}

bool PackedBit(const std::vector<std::uint8_t>& bytes, std::int32_t width, const Layout& layout, std::int32_t x,
               std::int32_t y) {
    const std::int32_t p = layout.pixelsPerByte;
    const bool msb = EffectiveBitOrder(layout) == BitOrder::MsbFirst;
    const std::int32_t place = layout.vertical ? y % p : x % p, bit = msb ? p - 1 - place : place;
    if (bit >= 8) return false;
    const std::int64_t index = layout.vertical ? x + static_cast<std::int64_t>(y / p) * width
                                               : (static_cast<std::int64_t>(width) + p - 1) / p * y + x / p;
    return (static_cast<unsigned>(bytes[static_cast<std::size_t>(index)]) >> bit & 1u) != 0;
}

}  // namespace dotwright::packing
