#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/bitmap_format.hpp"
#include "platform/byte_reader.hpp"
#include "platform/errors.hpp"

namespace dotwright::platform {
namespace {

// Pixels handed to the sink at a time; a multiple of 32 so that every window of
// every depth starts on a whole byte.
constexpr std::int32_t kWindow = 32768;

[[noreturn]] void NotValid() { throw EInvalidGraphic("Bitmap image is not valid"); }
[[noreturn]] void ReadFailed() { throw EReadError("Stream read error"); }

// Per channel, a pixel is black when its masked value is below the limit: the channel
// scaled to 8 bits, rounded to nearest, is then 0 (value * 510 < max). A zero mask
// is a channel that is always 0.
struct ChannelTest {
    std::uint32_t mask[3];
    std::uint64_t limit[3];

    explicit ChannelTest(const std::uint32_t (&masks)[3]) {
        for (int c = 0; c < 3; ++c) {
            mask[c] = masks[c];
            if (masks[c] == 0) {
                limit[c] = 1;
                continue;
            }
            int shift = std::countr_zero(masks[c]);
            std::uint64_t max = static_cast<std::uint64_t>(masks[c]) >> shift;
            limit[c] = ((max + 509) / 510) << shift;
        }
    }
    bool Black(std::uint32_t v) const {
        return (v & mask[0]) < limit[0] && (v & mask[1]) < limit[1] && (v & mask[2]) < limit[2];
    }
};

// Stores the black flags of pixels 0 to n - 1, eight to a byte, the first pixel in
// the most significant bit; the bits after the last pixel are 0. `black` should
// capture plain pointers by value: stores through `bits` could otherwise change
// what a captured reference points at, and every flag would reload it.
template <class Black>
void PackFlags(std::size_t n, std::uint8_t* bits, Black black) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned acc = 0;
        for (std::size_t j = 0; j < 8; ++j) acc = acc << 1 | (black(i + j) ? 1u : 0u);
        *bits++ = static_cast<std::uint8_t>(acc);
    }
    if (i == n) return;
    unsigned acc = 0;
    const unsigned rest = static_cast<unsigned>(n - i);
    for (; i < n; ++i) acc = acc << 1 | (black(i) ? 1u : 0u);
    *bits = static_cast<std::uint8_t>(acc << (8 - rest));
}

class UncompressedDecoder {
public:
    UncompressedDecoder(const BitmapFormat& f) : f_(f), channels_(f.masks) {
        if (f.bitsPerPixel == 1) {
            const std::uint8_t zero = f.paletteBlack[0] ? 0xFF : 0x00;
            const std::uint8_t one = f.paletteBlack[1] ? 0xFF : 0x00;
            for (unsigned b = 0; b < 256; ++b)
                byteTable_[b] = static_cast<std::uint8_t>((b & one) | (~b & zero));
        } else if (f.bitsPerPixel == 16) {
            black16_.resize(65536);
            for (std::uint32_t v = 0; v < 65536; ++v) black16_[v] = channels_.Black(v);
        }
    }

    // Converts `count` pixels starting at `src` into black bits.
    void Convert(const std::uint8_t* src, std::int32_t count, std::uint8_t* bits) const {
        const auto n = static_cast<std::size_t>(count);
        const std::uint8_t* palette = f_.paletteBlack.data();
        switch (f_.bitsPerPixel) {
            case 1: {
                std::size_t bytes = (n + 7) / 8;
                for (std::size_t i = 0; i < bytes; ++i) bits[i] = byteTable_[src[i]];
                if (n % 8 != 0) bits[bytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (n % 8));
                return;
            }
            case 2:
                PackFlags(n, bits, [=](std::size_t i) { return palette[(src[i / 4] >> (6 - 2 * (i % 4))) & 3] != 0; });
                break;
            case 4:
                PackFlags(n, bits, [=](std::size_t i) { return palette[(src[i / 2] >> (i % 2 ? 0 : 4)) & 15] != 0; });
                break;
            case 8: PackFlags(n, bits, [=](std::size_t i) { return palette[src[i]] != 0; }); break;
            case 16: {
                const std::uint8_t* black16 = black16_.data();
                PackFlags(n, bits, [=](std::size_t i) { return black16[static_cast<std::size_t>(src[2 * i] | src[2 * i + 1] << 8)] != 0; });
                break;
            }
            case 24:
                PackFlags(n, bits, [=](std::size_t i) { return (src[3 * i] | src[3 * i + 1] | src[3 * i + 2]) == 0; });
                break;
            case 32: {
                const ChannelTest channels = channels_;
                PackFlags(n, bits, [=](std::size_t i) {
                    const std::uint8_t* p = src + 4 * i;
                    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
                    return channels.Black(v);
                });
                break;
            }
        }
    }

    void Decode(InputFile& file, PixelSink& sink) const {
        const std::int32_t w = f_.width, h = f_.height;
        const auto bpp = static_cast<std::uint64_t>(f_.bitsPerPixel);
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(w) * bpp + 7) / 8;
        ByteReader reader(file, f_.dataOffset, file.Size());
        std::vector<std::uint8_t> bits(kWindow / 8);
        for (std::int32_t r = 0; r < h; ++r) {
            const std::int32_t y = f_.topDown ? r : h - 1 - r;
            for (std::int32_t x0 = 0; x0 < w; x0 += kWindow) {
                const std::int32_t count = std::min(kWindow, w - x0);
                const auto bytes = static_cast<std::size_t>((static_cast<std::uint64_t>(count) * bpp + 7) / 8);
                const std::uint8_t* src = reader.Take(bytes);
                if (src == nullptr) ReadFailed();
                Convert(src, count, bits.data());
                sink.PutSegment(y, x0, bits.data(), count);
            }
            reader.Skip(f_.rowStride - rowBytes);
        }
    }

private:
    const BitmapFormat& f_;
    ChannelTest channels_;
    std::array<std::uint8_t, 256> byteTable_{};
    std::vector<std::uint8_t> black16_;
};

// Builds one row of a run-length picture in windows. Positions only grow, so each
// window is complete once a later one is touched. Pixels no code paints keep the
// colour of palette entry 0.
class RowPainter {
public:
    RowPainter(PixelSink* sink, std::int32_t width, bool background)
        : sink_(sink), width_(width), background_(background), bits_(sink ? kWindow / 8 : 0) {}

    void StartRow(std::int32_t y) {
        y_ = y;
        Open(0);
    }

    // Paints `count` pixels from column `x`; the caller keeps x + count <= width.
    void Paint(std::int32_t x, std::int32_t count, bool black) {
        if (sink_ == nullptr) return;
        while (count > 0) {
            while (x >= x0_ + kWindow) Next();
            std::int32_t n = std::min(count, x0_ + kWindow - x);
            if (black != background_) {
                Fill(x - x0_, x - x0_ + n, black);
                dirty_ = true;
            }
            x += n;
            count -= n;
        }
    }

    // Paints `count` pixels from column `x`, pixel i black when black[index(i)] is 1;
    // the caller keeps x + count <= width. Each pixel of a row is painted at most once,
    // so its bit still holds the background and can simply be set to its colour.
    template <class Index>
    void PaintEach(std::int32_t x, std::int32_t count, const std::uint8_t* black, Index index) {
        if (sink_ == nullptr) return;
        const unsigned background = background_ ? 1u : 0u;
        for (std::int32_t i = 0; i < count;) {
            while (x + i >= x0_ + kWindow) Next();
            const std::int32_t end = std::min(count, x0_ + kWindow - x);
            std::uint8_t* bits = bits_.data();
            unsigned differs = 0;
            for (; i < end; ++i) {
                const unsigned flag = black[index(i)];
                differs |= flag ^ background;
                const auto pos = static_cast<unsigned>(x + i - x0_);
                const unsigned mask = 0x80u >> (pos % 8);
                bits[pos / 8] = static_cast<std::uint8_t>((bits[pos / 8] & ~mask) | (flag != 0 ? mask : 0u));
            }
            if (differs != 0) dirty_ = true;
        }
    }

    void FinishRow() {
        if (sink_ == nullptr) return;
        for (;;) {
            Flush();
            if (x0_ + kWindow >= width_) return;
            Open(x0_ + kWindow);
        }
    }

private:
    // Sets (black) or clears the bits of window pixels from..to-1, a byte at a time.
    void Fill(std::int32_t from, std::int32_t to, bool black) {
        std::uint8_t* first = bits_.data() + from / 8;
        std::uint8_t* last = bits_.data() + (to - 1) / 8;
        auto head = static_cast<std::uint8_t>(0xFFu >> (from % 8));
        const auto tail = static_cast<std::uint8_t>(0xFF00u >> ((to - 1) % 8 + 1));
        auto apply = [black](std::uint8_t& byte, std::uint8_t mask) {
            byte = static_cast<std::uint8_t>(black ? byte | mask : byte & ~mask);
        };
        if (first == last) {
            apply(*first, static_cast<std::uint8_t>(head & tail));
            return;
        }
        apply(*first, head);
        std::fill(first + 1, last, black ? 0xFF : 0x00);
        apply(*last, tail);
    }

    void Open(std::int32_t x0) {
        x0_ = x0;
        dirty_ = false;
        if (sink_ == nullptr) return;
        std::int32_t count = std::min(kWindow, width_ - x0_);
        // Only the window's own bytes: a narrow picture must not cost a whole window per row.
        std::fill(bits_.begin(), bits_.begin() + (count + 7) / 8, 0);
        if (background_) {
            std::fill(bits_.begin(), bits_.begin() + count / 8, 0xFF);
            if (count % 8 != 0) bits_[static_cast<std::size_t>(count / 8)] = static_cast<std::uint8_t>(0xFF00 >> (count % 8));
        }
    }
    void Next() {
        Flush();
        Open(x0_ + kWindow);
    }
    // Untouched windows of a non-black background hold no black pixel to hand over.
    void Flush() {
        if (dirty_ || background_) sink_->PutSegment(y_, x0_, bits_.data(), std::min(kWindow, width_ - x0_));
    }

    PixelSink* sink_;
    std::int32_t width_;
    bool background_;
    std::vector<std::uint8_t> bits_;
    std::int32_t y_ = 0;
    std::int32_t x0_ = 0;
    bool dirty_ = false;
};

void DecodeRunLength(InputFile& file, const BitmapFormat& f, PixelSink* sink) {
    const bool four = f.encoding == BitmapFormat::Encoding::Rle4;
    const std::int32_t w = f.width, h = f.height;
    const auto& black = f.paletteBlack;
    RowPainter painter(sink, w, black[0] != 0);
    ByteReader reader(file, f.dataOffset, file.Size());
    // r counts stored rows from the bottom; r == h means every row is done.
    std::int32_t r = 0, x = 0;
    painter.StartRow(h - 1);
    auto nextRow = [&] {
        painter.FinishRow();
        if (++r < h) painter.StartRow(h - 1 - r);
        x = 0;
    };
    for (;;) {
        const std::uint8_t* code = reader.Take(2);
        if (code == nullptr) {
            if (r == h || (r == h - 1 && x == w)) break;
            ReadFailed();
        }
        const std::uint8_t count = code[0], value = code[1];
        if (count > 0) {
            if (r == h) NotValid();
            const std::int32_t n = std::min<std::int32_t>(count, w - x);
            if (four && (value >> 4) != (value & 15)) {
                painter.PaintEach(x, n, black.data(), [value](std::int32_t i) { return i % 2 ? value & 15 : value >> 4; });
            } else {
                painter.Paint(x, n, black[four ? value & 15 : value]);
            }
            x += n;
        } else if (value == 0) {
            if (r < h) nextRow();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const std::uint8_t* delta = reader.Take(2);
            if (delta == nullptr) ReadFailed();
            const std::int32_t nx = x + delta[0], nr = r + delta[1];
            if (nx > w || nr > h) NotValid();
            while (r < nr) nextRow();
            x = nx;
        } else {
            if (r == h) NotValid();
            const std::size_t stored = four ? (value + 1u) / 2 : value;
            const std::uint8_t* src = reader.Take(stored + stored % 2);
            if (src == nullptr) ReadFailed();
            const std::int32_t n = std::min<std::int32_t>(value, w - x);
            if (four)
                painter.PaintEach(x, n, black.data(), [src](std::int32_t i) {
                    const auto k = static_cast<std::size_t>(i);
                    return (src[k / 2] >> (k % 2 ? 0 : 4)) & 15;
                });
            else
                painter.PaintEach(x, n, black.data(), [src](std::int32_t i) { return src[i]; });
            x += n;
        }
    }
    // Only checking: the rows left hold nothing to check, and there may be 2^31 of them.
    if (sink == nullptr) return;
    while (r < h) nextRow();
}

}  // namespace

void DecodeBitmapPixels(InputFile& file, const BitmapFormat& format, PixelSink* sink) {
    if (format.width == 0 || format.height == 0) return;
    switch (format.encoding) {
        case BitmapFormat::Encoding::Rle8:
        case BitmapFormat::Encoding::Rle4: DecodeRunLength(file, format, sink); break;
        default:
            if (sink != nullptr) UncompressedDecoder(format).Decode(file, *sink);
            break;
    }
}

}  // namespace dotwright::platform
