/*
 * Packs pixels into bytes and reads them back: single bits of ink through PixelPacker, values of 1
 * to 32 bits through ValuePacker, and one bit plane a palette index through PlanePacker, which
 * drives a ValuePacker for each plane. An image must first be made with the length PackedLength
 * gives, since the packers check it and then write through a bare pointer to its bytes. Many of
 * the writes are ORs, so the bytes have to start as zeros and a pixel put twice keeps the bits of
 * both. PackedBit and PackedValue repeat the packers' arithmetic for places and shifts, so a
 * change to one side needs the same change to the other.
 */
#include "packing/packing.hpp"

#include <string>

#include "errors.hpp"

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
        // Byte j of memory is pixel j; spelled by shifts, as not every library has std::bit_cast.
        for (unsigned j = 0; j < 8; ++j) {
            // Pixel 0 must be the lowest address: that is the low byte of the word on a
            // little-endian machine (shift 0) and the high byte on a big-endian one (shift 56).
            const unsigned at = std::endian::native == std::endian::little ? j : 7 - j;
            // For b = 0x81 pixels 0 and 7 are black, so the first and the last byte in memory hold
            // 1 and the six between hold 0.
            t[b] |= static_cast<std::uint64_t>((b >> (7 - j)) & 1u) << (8 * at);
        }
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
        // Loaded and stored with memcpy because out + 8 * k need not be aligned for a 64-bit
        // access.
        std::memcpy(&v, out + 8 * k, 8);
        // Each byte of the spread word is 0 or 1, so shifting by up to 7 keeps it within its own
        // byte. A shift of 8 would mark the neighbouring pixel, which is why callers drop such
        // bits first.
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

PackedImage::PackedImage(std::int32_t length) {
    const auto n = static_cast<std::size_t>(length);
    // Reserved, advised, then filled: a large picture's bytes cost few page faults.
    bytes.reserve(n);
    // The advice needs the address that reserve fixed, and has to come before resize, which is the
    // first to touch the pages.
    if (n >= (std::size_t{4} << 20)) platform::AdviseHugePages(bytes.data(), n);
    bytes.resize(n);
}

// An order asked for outright wins. Usual depends on the direction: with eight pixels a byte, the
// top pixel is in bit 0 down columns and the left pixel in bit 7 along rows.
BitOrder EffectiveBitOrder(const Layout& layout) {
    if (layout.bitOrder != BitOrder::Usual) return layout.bitOrder;
    return layout.vertical ? BitOrder::LsbFirst : BitOrder::MsbFirst;
}

std::int32_t PackedLength(std::int32_t width, std::int32_t height, const Layout& layout) {
    if (layout.pixelsPerByte < 1 || width <= 0 || height <= 0) return 0;
    // Rounded up per row, or per column when vertical, so no byte is shared by two of them. A 10 x
    // 3 picture at 8 pixels a byte takes 2 * 3 = 6 bytes along rows and 10 * 1 = 10 down columns.
    // The 64-bit product cannot overflow before the limit is tested.
    const std::int64_t p = layout.pixelsPerByte, w = width, h = height;
    const std::int64_t n = layout.vertical ? w * ((h + p - 1) / p) : ((w + p - 1) / p) * h;
    if (n > INT32_MAX) throw std::length_error("packed picture too large");
    return static_cast<std::int32_t>(n);
}

// Keeps a pointer into `image`, which must outlive the packer and not have its bytes resized.
// Members are initialised in the order the class declares them, so p_ must be declared before
// rowBytes_, which divides by it. With pixelsPerByte below 1 only an empty image passes the check,
// and putting pixels then throws.
PixelPacker::PixelPacker(std::int32_t width, std::int32_t height, const Layout& layout, PackedImage& image)
    : width_(width), height_(height), p_(layout.pixelsPerByte), vertical_(layout.vertical),
      msb_(EffectiveBitOrder(layout) == BitOrder::MsbFirst),
      rowBytes_(layout.pixelsPerByte < 1 ? 0 : (static_cast<std::int64_t>(width) + p_ - 1) / p_),
      bytes_(image.bytes.data()) {
    if (image.Length() != PackedLength(width, height, layout))
        throw std::invalid_argument("packed image of the wrong length");
}

void PixelPacker::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    // x0 must be a multiple of 8 so that whole source bytes line up with whole destination bytes
    // below. Comparing count with width_ - x0 avoids a sum that could overflow.
    if (p_ < 1 || y < 0 || y >= height_ || x0 < 0 || x0 % 8 != 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixel segment outside the picture");
    const bool msb = msb_;
    const std::int32_t bytes = (count + 7) / 8;
    if (vertical_) {
        // All pixels of one row share a bit when bytes run down columns. With 8 pixels a byte and
        // the low bit first, row 10 is bit 2 of the second band of width_ bytes.
        const std::int32_t bit = msb ? p_ - 1 - y % p_ : y % p_;
        // Layouts of more than eight pixels a byte have places without a bit; their pixels are
        // dropped, and PackedBit reads them as false.
        if (bit >= 8) return;
        SpreadInto(bytes_ + static_cast<std::int64_t>(y / p_) * width_ + x0, bits, count, bit);
        return;
    }
    std::uint8_t* row = bytes_ + rowBytes_ * y;
    if (p_ == 8) {
        if (msb) {
            // Copies whole bytes, bits beyond `count` included, so the caller's spare bits end up
            // as the row's padding.
            std::memcpy(row + x0 / 8, bits, static_cast<std::size_t>(bytes));
        } else {
            for (std::int32_t k = 0; k < bytes; ++k) row[x0 / 8 + k] = kReversed[bits[k]];
        }
        return;
    }
    // A lone pixel is in bit 0 in either bit order, as p_ - 1 - 0 is 0 too.
    if (p_ == 1) {
        SpreadInto(row + x0, bits, count, 0);
        return;
    }
    for (std::int32_t k = 0; k < bytes; ++k) {
        const std::uint8_t b = bits[k];
        if (b == 0) continue;
        // One division per byte that has ink; the pixels then step through it.
        const std::int32_t x = x0 + 8 * k;
        // At 3 pixels a byte, pixel 8 starts at q = 2, r = 2; after it r wraps to 0 and q moves to
        // 3, so no further division is needed.
        std::int32_t q = x / p_, r = x % p_;
        // Cuts the last source byte short, so bits beyond `count` are ignored on this path.
        const std::int32_t n = std::min(8, count - 8 * k);
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t bit = msb ? p_ - 1 - r : r;
            if ((b & (0x80u >> j)) != 0 && bit < 8) row[q] |= static_cast<std::uint8_t>(1u << bit);
            if (++r == p_) r = 0, ++q;
        }
    }
}

void PixelPacker::PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) {
    if (rows <= 0) return;
    if (p_ < 1 || width != width_ || y0 < 0 || y0 >= height_ || rows > height_ - y0)
        throw std::out_of_range("pixel rows outside the picture");
    // Only a picture one pixel wide is handled here, where a call a row would carry a single pixel
    // each.
    if (width != 1) return InkSink::PutRows(y0, rows, bits, width);
    // One column: the bits are the column's pixels from the top.
    if (!vertical_) {
        // A byte a row, the pixel in the first place of it; with more than eight
        // pixels a byte that place has no bit, and shifting to it would carry into
        // the next row's byte.
        const std::int32_t bit = msb_ ? p_ - 1 : 0;
        if (bit < 8) SpreadInto(bytes_ + y0, bits, rows, bit);
        return;
    }
    if (p_ == 1) {
        SpreadInto(bytes_ + y0, bits, rows, 0);
        return;
    }
    // With a width of 1 each band of p_ rows is one byte, so the band number is the byte's index.
    std::uint8_t* out = bytes_ + y0 / p_;
    // Whole bytes can be merged only when the first row is also the first place of a byte; other
    // starts take the loop at the end. The final source byte is merged whole, so its bits beyond
    // `rows` must be zero, or they would mark later rows.
    if (p_ == 8 && y0 % 8 == 0) {
        // Eight rows a byte: the bits as they are, or reversed for the top pixel in bit 0.
        const std::int32_t bytes = (rows + 7) / 8;
        if (msb_) {
            for (std::int32_t k = 0; k < bytes; ++k) out[k] |= bits[k];
        } else {
            for (std::int32_t k = 0; k < bytes; ++k) out[k] |= kReversed[bits[k]];
        }
        return;
    }
    // For y0 = 5 at 4 pixels a byte, writing starts in byte 1 at place 1, which is bit 2 with the
    // high bit first and bit 1 otherwise.
    std::int32_t place = y0 % p_;
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::int32_t bit = msb_ ? p_ - 1 - place : place;
        if ((bits[i / 8] & (0x80u >> (i % 8))) != 0 && bit < 8) *out |= static_cast<std::uint8_t>(1u << bit);
        if (++place == p_) place = 0, ++out;
    }
}

// Needs x and y inside the picture and at least one pixel a byte, as neither is checked. For width
// 10, 8 pixels a byte along rows, high bit first, pixel (9, 2) is in byte 2 * 2 + 1 = 5, bit 6.
bool PackedBit(const std::vector<std::uint8_t>& bytes, std::int32_t width, const Layout& layout, std::int32_t x,
               std::int32_t y) {
    const std::int32_t p = layout.pixelsPerByte;
    const bool msb = EffectiveBitOrder(layout) == BitOrder::MsbFirst;
    const std::int32_t place = layout.vertical ? y % p : x % p, bit = msb ? p - 1 - place : place;
    if (bit >= 8) return false;
    const std::int64_t index = layout.vertical ? x + static_cast<std::int64_t>(y / p) * width
                                               : (static_cast<std::int64_t>(width) + p - 1) / p * y + x / p;
    // The shift binds tighter than the mask, so the bit is brought down first and then isolated.
    return (static_cast<unsigned>(bytes[static_cast<std::size_t>(index)]) >> bit & 1u) != 0;
}

std::int32_t PackedLength(std::int32_t width, std::int32_t height, int bits, const Layout& layout) {
    // Only one-bit values follow layout.pixelsPerByte; the other depths get their pixels a byte
    // from `bits`.
    if (bits == 1) return PackedLength(width, height, layout);
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t w = width, h = height;
    std::int64_t n = 0;
    if (bits == 12) {
        // Rounded once for the whole picture, not per row: 3 x 3 pixels take (27 + 1) / 2 = 14
        // bytes.
        n = (w * h * 3 + 1) / 2;  // two pixels in three bytes, rows one after another
    } else if (bits > 8) {
        n = w * h * (bits / 8);
    } else {
        const std::int64_t per = 8 / bits;
        // At 4 bits and 5 pixels a row, `per` is 2 and a row takes 3 bytes, the last one half
        // empty.
        n = layout.vertical ? w * ((h + per - 1) / per) : (w + per - 1) / per * h;
    }
    if (n > INT32_MAX)
        throw UnsupportedPicture("Picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels of " + std::to_string(bits) + " bits make more than 2147483647 bytes");
    return static_cast<std::int32_t>(n);
}

// Beyond one bit, Usual puts the first pixel in the high bits whichever way the bytes run; the
// low-bit-first habit of columns holds for single bits alone.
BitOrder EffectiveBitOrder(const Layout& layout, int bits) {
    if (bits == 1) return EffectiveBitOrder(layout);
    return layout.bitOrder == BitOrder::Usual ? BitOrder::MsbFirst : layout.bitOrder;
}

// One-bit values are placed eight a byte, whatever layout.pixelsPerByte says, so the layout should
// say 8 as well. At 12 bits rowBytes_ plays no part, because Pairs works out positions from the
// pixel's number in the whole picture. The image must outlive the packer.
ValuePacker::ValuePacker(std::int32_t width, std::int32_t height, int bits, const Layout& layout, bool bigEndian,
                         PackedImage& image)
    : width_(width), height_(height), bits_(bits), perByte_(bits <= 8 ? 8 / bits : 1), vertical_(layout.vertical),
      msb_(EffectiveBitOrder(layout, bits) == BitOrder::MsbFirst), bigEndian_(bigEndian),
      rowBytes_(bits <= 8 ? (static_cast<std::int64_t>(width) + perByte_ - 1) / perByte_
                          : static_cast<std::int64_t>(width) * (bits / 8)),
      bytes_(image.bytes.data()) {
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32)
        throw std::invalid_argument("values of " + std::to_string(bits) + " bits");
    if (bits > 8 && vertical_) throw std::invalid_argument("wide values down columns");
    if (image.Length() != PackedLength(width, height, bits, layout))
        throw std::invalid_argument("packed image of the wrong length");
}

void ValuePacker::Check(std::int32_t y, std::int32_t x0, std::int32_t count) const {
    if (y < 0 || y >= height_ || x0 < 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("values outside the picture");
}

void ValuePacker::PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) {
    Check(y, x0, count);
    // Values that came as bytes are widened one at a time, so the byte order and the 12-bit
    // pairing stay in one place.
    if (bits_ > 8) {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::uint32_t v = values[i];
            PutWideValues(y, x0 + i, &v, 1);
        }
        return;
    }
    // Drops the bits above the depth, which would otherwise run into the neighbouring pixel's.
    const unsigned mask = (1u << bits_) - 1;
    if (vertical_) {
        const std::int32_t slot = y % perByte_;
        // At 2 bits, slots 0 to 3 shift by 6, 4, 2, 0 with the high bits first and by 0, 2, 4, 6
        // otherwise.
        const int shift = msb_ ? 8 - bits_ * (slot + 1) : bits_ * slot;
        std::uint8_t* out = bytes_ + static_cast<std::int64_t>(y / perByte_) * width_ + x0;
        for (std::int32_t i = 0; i < count; ++i) out[i] |= static_cast<std::uint8_t>((values[i] & mask) << shift);
        return;
    }
    std::uint8_t* row = bytes_ + rowBytes_ * y;
    if (bits_ == 8) {
        std::memcpy(row + x0, values, static_cast<std::size_t>(count));
        return;
    }
    std::int32_t i = 0;
    // For x0 = 3 and four values, the first goes in the low nibble of byte 1, the next two fill
    // byte 2, and the last is left to the loop below, which puts it in the high nibble of byte 3.
    if (bits_ == 4 && msb_) {
        // Two pixels a byte, the left in the high nibble: the shape grey OLEDs take.
        if (x0 % 2 != 0 && count > 0) row[x0 / 2] |= static_cast<std::uint8_t>(values[i++] & 15);
        std::uint8_t* out = row + (x0 + i) / 2;
        // A plain store suffices, since both nibbles of the byte are given here.
        for (; i + 2 <= count; i += 2) *out++ = static_cast<std::uint8_t>((values[i] & 15) << 4 | (values[i + 1] & 15));
    }
    for (; i < count; ++i) {
        const std::int32_t x = x0 + i, slot = x % perByte_;
        const int shift = msb_ ? 8 - bits_ * (slot + 1) : bits_ * slot;
        row[x / perByte_] |= static_cast<std::uint8_t>((values[i] & mask) << shift);
    }
}

// Callers return on zero or negative `rows` beforehand, so only the upper end needs testing here.
void ValuePacker::CheckRows(std::int32_t y0, std::int32_t rows, std::int32_t width) const {
    if (width != width_ || y0 < 0 || y0 >= height_ || rows > height_ - y0)
        throw std::out_of_range("values outside the picture");
}

void ValuePacker::PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) {
    if (rows <= 0) return;
    CheckRows(y0, rows, width);
    if (width != 1 || bits_ > 8) return ValueSink::PutRows(y0, rows, values, width);
    // One column: a byte a row along rows, perByte_ rows a byte down columns.
    const unsigned mask = (1u << bits_) - 1;
    auto shift = [&](std::int32_t slot) { return msb_ ? 8 - bits_ * (slot + 1) : bits_ * slot; };
    if (!vertical_) {
        // One pixel a row still takes a whole byte, so row y is byte y, and its value sits in slot
        // 0.
        std::uint8_t* out = bytes_ + y0;
        if (bits_ == 8) {
            std::memcpy(out, values, static_cast<std::size_t>(rows));
            return;
        }
        const int at = shift(0);
        for (std::int32_t i = 0; i < rows; ++i) out[i] |= static_cast<std::uint8_t>((values[i] & mask) << at);
        return;
    }
    std::uint8_t* out = bytes_ + y0 / perByte_;
    std::int32_t slot = y0 % perByte_, i = 0;
    // Fills up a byte begun by earlier rows, so that the loop after it starts on a byte's edge. At
    // 2 bits with y0 = 3 and six rows, one value ends byte 0, four fill byte 1 and one opens byte
    // 2.
    for (; i < rows && slot != 0; ++i) {
        *out |= static_cast<std::uint8_t>((values[i] & mask) << shift(slot));
        if (++slot == perByte_) slot = 0, ++out;
    }
    // Whole bytes of perByte_ rows, each shift known.
    int shifts[8] = {};
    // At most eight entries are used, for one-bit values.
    for (std::int32_t k = 0; k < perByte_; ++k) shifts[k] = shift(k);
    for (; i + perByte_ <= rows; i += perByte_, ++out) {
        unsigned byte = 0;
        for (std::int32_t k = 0; k < perByte_; ++k) byte |= (values[i + k] & mask) << shifts[k];
        *out |= static_cast<std::uint8_t>(byte);
    }
    // The remaining values start at slot 0: either the first loop stopped at a byte's edge, or it
    // used up the rows and nothing is left.
    for (std::int32_t k = 0; i < rows; ++i, ++k) *out |= static_cast<std::uint8_t>((values[i] & mask) << shifts[k]);
}

void ValuePacker::PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) {
    if (rows <= 0) return;
    CheckRows(y0, rows, width);
    if (bits_ <= 8) throw std::invalid_argument("wide values for narrow packing");
    // Rows of wide values follow one another in the array with nothing between them.
    if (bits_ == 12) return Pairs(static_cast<std::int64_t>(y0) * width_, values, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
    // Since no padding separates the rows, all of them can go out as one run.
    Wide(bytes_ + rowBytes_ * y0, values, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width));
}

void ValuePacker::PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) {
    Check(y, x0, count);
    if (bits_ <= 8) throw std::invalid_argument("wide values for narrow packing");
    // The pixel's number runs on across rows, so with an odd width a row can begin in the middle
    // of a pair: at width 3, row 1 starts with pixel 3, the second of its pair.
    if (bits_ == 12) return Pairs(static_cast<std::int64_t>(y) * width_ + x0, values, static_cast<std::size_t>(count));
    Wide(bytes_ + rowBytes_ * y + static_cast<std::int64_t>(x0) * (bits_ / 8), values, static_cast<std::size_t>(count));
}

// Pixel i of the picture, in reading order, takes 12 bits from bit 12 i: the first of
// two in the first byte and the high nibble of the second, the other in the low
// nibble and the third byte, as panels read RGB444.
void ValuePacker::Pairs(std::int64_t first, const std::uint32_t* values, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t k = first + static_cast<std::int64_t>(i);
        // Two pixels share each group of three bytes; pixels 2 and 3 both start from byte 3.
        std::uint8_t* out = bytes_ + k / 2 * 3;
        const std::uint32_t v = values[i] & 0xFFF;
        // Values 0xABC and 0xDEF become the bytes AB CD EF. The middle byte belongs to both pixels
        // and is therefore ORed, while the outer ones have one owner and are stored. A last pixel
        // without a partner touches two bytes only, which is all that PackedLength allows for it.
        if (k % 2 == 0) out[0] = static_cast<std::uint8_t>(v >> 4), out[1] |= static_cast<std::uint8_t>((v & 15) << 4);
        else out[1] |= static_cast<std::uint8_t>(v >> 8), out[2] = static_cast<std::uint8_t>(v & 0xFF);
    }
}

void ValuePacker::Wide(std::uint8_t* out, const std::uint32_t* values, std::size_t count) const {
    const int size = bits_ / 8;
    // The size and byte order are settled once, outside the loop, and each choice gets a loop of
    // its own with its store built in.
    auto put = [&](auto store) {
        for (std::size_t i = 0; i < count; ++i, out += size) store(out, values[i]);
    };
    auto byte = [](std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); };
    // At 24 bits, 0x123456 is stored as 12 34 56 when big-endian and as 56 34 12 otherwise. The
    // last two cases are left with 4 bytes, the constructor having refused other sizes.
    if (size == 2 && bigEndian_) put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 8), p[1] = byte(v, 0); });
    else if (size == 2) put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 0), p[1] = byte(v, 8); });
    else if (size == 3 && bigEndian_) put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 16), p[1] = byte(v, 8), p[2] = byte(v, 0); });
    else if (size == 3) put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 0), p[1] = byte(v, 8), p[2] = byte(v, 16); });
    else if (bigEndian_) put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 24), p[1] = byte(v, 16), p[2] = byte(v, 8), p[3] = byte(v, 0); });
    else put([&](std::uint8_t* p, std::uint32_t v) { p[0] = byte(v, 0), p[1] = byte(v, 8), p[2] = byte(v, 16), p[3] = byte(v, 24); });
}

PlanePacker::PlanePacker(std::int32_t width, std::int32_t height, const Layout& layout, bool invert,
                         std::span<PackedImage> planes)
    : invert_(invert), flags_(static_cast<std::size_t>(picture::kPiecePixels)) {
    // Each plane is packed as one-bit values, for which the byte order passed as true has no
    // effect. The images behind `planes` must outlive this packer.
    packers_.reserve(planes.size());
    for (PackedImage& plane : planes) packers_.emplace_back(width, height, 1, layout, true, plane);
}

// Plane k marks the pixels of value k + 1, so value 0 belongs to no plane. With two planes, value
// 2 gives 0 and 1, or 1 and 0 when inverted; value 0 inverted gives 1 in both.
void PlanePacker::PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) {
    const auto flip = static_cast<std::uint8_t>(invert_ ? 1 : 0);
    for (std::int32_t done = 0; done < count;) {
        // flags_ holds one piece, so longer runs are cut up, and it is refilled for each plane
        // before that plane's packer reads it.
        const std::int32_t n = std::min(picture::kPiecePixels, count - done);
        for (std::size_t k = 0; k < packers_.size(); ++k) {
            const auto colour = static_cast<std::uint8_t>(k + 1);
            for (std::int32_t i = 0; i < n; ++i)
                flags_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((values[done + i] == colour ? 1 : 0) ^ flip);
            packers_[k].PutValues(y, x0 + done, flags_.data(), n);
        }
        done += n;
    }
}

void PlanePacker::PutWideValues(std::int32_t, std::int32_t, const std::uint32_t*, std::int32_t) {
    // Planes are chosen by comparing byte values, so wide ones are refused rather than narrowed.
    throw std::invalid_argument("planes of wide values");
}

std::uint32_t PackedValue(const std::vector<std::uint8_t>& bytes, std::int32_t width, int bits, const Layout& layout,
                          bool bigEndian, std::int32_t x, std::int32_t y) {
    if (bits == 12) {
        const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        const std::uint8_t* in = bytes.data() + k / 2 * 3;
        // Undoes Pairs: from AB CD EF the even pixel gives 0xAB << 4 | 0xC and the odd one 0xD <<
        // 8 | 0xEF.
        return k % 2 == 0 ? static_cast<std::uint32_t>(in[0]) << 4 | in[1] >> 4
                          : static_cast<std::uint32_t>(in[1] & 15) << 8 | in[2];
    }
    if (bits > 8) {
        const int size = bits / 8;
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                               static_cast<std::size_t>(size);
        std::uint32_t v = 0;
        // The first byte is the highest when big-endian: at 3 bytes the shifts run 16, 8, 0,
        // otherwise 0, 8, 16.
        for (int k = 0; k < size; ++k)
            v |= static_cast<std::uint32_t>(bytes[at + static_cast<std::size_t>(k)]) << (8 * (bigEndian ? size - 1 - k : k));
        return v;
    }
    // Must match ValuePacker's slots and shifts. One-bit values count eight a byte here too, where
    // PackedBit goes by the layout. Coordinates are not checked.
    const std::int32_t per = 8 / bits;
    const bool msb = EffectiveBitOrder(layout, bits) == BitOrder::MsbFirst;
    const std::int32_t slot = layout.vertical ? y % per : x % per;
    const int shift = msb ? 8 - bits * (slot + 1) : bits * slot;
    const std::int64_t index = layout.vertical ? x + static_cast<std::int64_t>(y / per) * width
                                               : (static_cast<std::int64_t>(width) + per - 1) / per * y + x / per;
    return (static_cast<unsigned>(bytes[static_cast<std::size_t>(index)]) >> shift) & ((1u << bits) - 1);
}

}  // namespace dotwright::packing
