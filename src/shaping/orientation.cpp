/*
 * Holds one frame of ink bits or values in memory and sends it on turned and flipped. The Put
 * methods check where each piece lies and copy it, unturned, into the frame. Finish then walks the
 * output rows, asks SourceOf for the start and step of each through the held frame, gathers the
 * row and hands it to the next sink in pieces. Nothing reaches that sink before Finish, because a
 * quarter turn draws one output row from every source row, so Finish must come once, after the
 * last Put call.
 */
#include "shaping/orientation.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dotwright::shaping {
namespace {

// Where the pixels of one output row come from: output pixel (ox, oy) is source
// pixel (x + dx * ox, y + dy * ox). The flip is undone first, then the turn.
struct SourceRow {
    std::int64_t x = 0, y = 0, dx = 0, dy = 0;
};

// Flips act on the turned picture. For a source 3 wide and 2 high under Quarter, the output is 2 x
// 3 and its row 0 starts at (0, 1) with step (0, -1): the left column read upwards, a clockwise
// turn. ThreeQuarters starts row 0 at (2, 0) and reads the right column downwards.
SourceRow SourceOf(std::int32_t oy, Size source, Size out, Rotation rotation, Flip flip) {
    const std::int32_t ty = flip == Flip::Vertical ? out.height - 1 - oy : oy;
    SourceRow r;
    switch (rotation) {
        case Rotation::None: r = {0, ty, 1, 0}; break;
        case Rotation::Quarter: r = {ty, source.height - 1, 0, -1}; break;
        case Rotation::Half: r = {source.width - 1, source.height - 1 - ty, -1, 0}; break;
        case Rotation::ThreeQuarters: r = {source.width - 1 - ty, 0, 0, 1}; break;
    }
    // Starts at the far end of the row and walks back. In the 3 x 2 example under Quarter the
    // start (0, 1) moves to (0, 0) and the step becomes (0, 1).
    if (flip == Flip::Horizontal) {
        r.x += r.dx * (out.width - 1), r.y += r.dy * (out.width - 1);
        r.dx = -r.dx, r.dy = -r.dy;
    }
    return r;
}

}  // namespace

Size TurnedSize(Size size, Rotation rotation) {
    const bool quarter = rotation == Rotation::Quarter || rotation == Rotation::ThreeQuarters;
    return quarter ? Size{size.height, size.width} : size;
}

// Sides below 0 count as 0. A row takes whole bytes, 2 for 13 pixels; bits_ is sized from stride_,
// which works because the class declares stride_ first.
Orientation::Orientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, ink::InkSink& next)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rotation_(rotation), flip_(flip), next_(next),
      stride_((static_cast<std::size_t>(width_) + 7) / 8),
      bits_(stride_ * static_cast<std::size_t>(height_), 0) {}

void Orientation::PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) {
    // x0 must start a byte because whole bytes are copied without shifting. Comparing count with
    // width_ - x0 also refuses an x0 past the right edge, and cannot overflow as x0 + count could.
    if (y < 0 || y >= height_ || x0 < 0 || x0 % 8 != 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("pixel segment outside the picture");
    // The bits after the last pixel are 0, so whole bytes can be copied.
    std::memcpy(bits_.data() + stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x0 / 8), bits,
                (static_cast<std::size_t>(count) + 7) / 8);
}

void Orientation::PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) {
    if (rows <= 0) return;
    if (width != width_ || y0 < 0 || y0 >= height_ || rows > height_ - y0)
        throw std::out_of_range("pixel rows outside the picture");
    // The rows come with no padding between them: at width 13, row 1 starts at bit 13 of the
    // input, yet at a new byte of bits_.
    for (std::int32_t i = 0; i < rows; ++i)
        ink::CopyBits(bits, static_cast<std::int64_t>(i) * width, width,
                      bits_.data() + stride_ * static_cast<std::size_t>(y0 + i));
}

void Orientation::Finish() {
    const Size out = TurnedSize(Size{width_, height_}, rotation_);
    if (out.width == 0 || out.height == 0) return;
    std::vector<std::uint8_t> row((static_cast<std::size_t>(out.width) + 7) / 8);
    for (std::int32_t oy = 0; oy < out.height; ++oy) {
        const SourceRow from = SourceOf(oy, Size{width_, height_}, out, rotation_, flip_);
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        bool any = false;
        for (std::int32_t ox = 0; ox < out.width; ++ox) {
            const std::int64_t x = from.x + from.dx * ox, y = from.y + from.dy * ox;
            const std::uint8_t byte = bits_[stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)];
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1, and output pixel
            // 10 is set in the same place by 0x80 >> 2.
            if ((byte >> (7 - x % 8) & 1) != 0) {
                row[static_cast<std::size_t>(ox / 8)] |= static_cast<std::uint8_t>(0x80u >> (ox % 8));
                any = true;
            }
        }
        if (!any) continue;
        // x0 / 8 is a piece's first byte, which needs kPiecePixels to be a multiple of 8.
        for (std::int32_t x0 = 0; x0 < out.width; x0 += picture::kPiecePixels)
            next_.PutSegment(oy, x0, row.data() + x0 / 8, std::min(picture::kPiecePixels, out.width - x0));
    }
}

ValueOrientation::ValueOrientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, bool wide,
                                   ink::ValueSink& next)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rotation_(rotation), flip_(flip), wide_(wide),
      next_(next) {
    held_ = WorkingMemory(MemoryProduct(static_cast<std::uint64_t>(width_), static_cast<std::uint64_t>(height_), wide_ ? 4 : 1),
                          "Turning a picture of " + std::to_string(width_) + " x " + std::to_string(height_) + " pixels");
    const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // One of the two vectors holds the picture and the other stays empty, so wide_ decides which
    // one each method may touch.
    if (wide_) words_.assign(pixels, 0);
    else bytes_.assign(pixels, 0);
}

std::size_t ValueOrientation::At(std::int32_t y, std::int32_t x0, std::int32_t count) const {
    if (y < 0 || y >= height_ || x0 < 0 || count < 0 || count > width_ - x0)
        throw std::out_of_range("values outside the picture");
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x0);
}

void ValueOrientation::PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) {
    const std::size_t at = At(y, x0, count);
    // Bytes given to a wide picture are widened to words, so both kinds of call may fill it.
    if (wide_) std::copy_n(values, count, words_.begin() + static_cast<std::ptrdiff_t>(at));
    else std::copy_n(values, count, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ValueOrientation::PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) {
    const std::size_t at = At(y, x0, count);
    // The reverse is refused, as a word may not fit the byte kept for it.
    if (!wide_) throw std::invalid_argument("wide values for a narrow picture");
    std::copy_n(values, count, words_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::size_t ValueOrientation::RowsAt(std::int32_t y0, std::int32_t rows, std::int32_t width) const {
    if (width != width_ || y0 < 0 || rows < 0 || rows > height_ - y0) throw std::out_of_range("values outside the picture");
    return static_cast<std::size_t>(y0) * static_cast<std::size_t>(width_);
}

// Whole rows are kept one after another, as they come.
void ValueOrientation::PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) {
    const std::size_t at = RowsAt(y0, rows, width);
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width);
    if (wide_) std::copy_n(values, n, words_.begin() + static_cast<std::ptrdiff_t>(at));
    else std::copy_n(values, n, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ValueOrientation::PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) {
    const std::size_t at = RowsAt(y0, rows, width);
    if (!wide_) throw std::invalid_argument("wide values for a narrow picture");
    std::copy_n(values, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width),
                words_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ValueOrientation::Finish() {
    const Size out = TurnedSize(Size{width_, height_}, rotation_);
    if (out.width == 0 || out.height == 0) return;
    std::vector<std::uint8_t> bytes(wide_ ? 0 : static_cast<std::size_t>(out.width));
    std::vector<std::uint32_t> words(wide_ ? static_cast<std::size_t>(out.width) : 0);
    for (std::int32_t oy = 0; oy < out.height; ++oy) {
        const SourceRow from = SourceOf(oy, Size{width_, height_}, out, rotation_, flip_);
        for (std::int32_t ox = 0; ox < out.width; ++ox) {
            // Under Quarter from.dy is -1, so i drops by width_ with each output pixel, moving up
            // one source column.
            const auto i = static_cast<std::size_t>(from.y + from.dy * ox) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(from.x + from.dx * ox);
            if (wide_) words[static_cast<std::size_t>(ox)] = words_[i];
            else bytes[static_cast<std::size_t>(ox)] = bytes_[i];
        }
        for (std::int32_t x0 = 0; x0 < out.width; x0 += picture::kPiecePixels) {
            const std::int32_t n = std::min(picture::kPiecePixels, out.width - x0);
            if (wide_) next_.PutWideValues(oy, x0, words.data() + x0, n);
            else next_.PutValues(oy, x0, bytes.data() + x0, n);
        }
    }
}

}  // namespace dotwright::shaping
