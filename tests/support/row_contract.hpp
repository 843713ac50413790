/*
 * Acts as a small state machine behind the sink interface. Both pixel calls first go through
 * Piece, which tracks the open row and the next column expected; the first broken rule lands in
 * violation, and later pieces are then ignored. Accepted pixels are turned into colours at once
 * and stored, unless nothing is to be kept. Finish has to come last, since missing rows show only
 * then.
 */
#pragma once
// Checks what every picture reader promises a RowSink, and keeps the colours it was
// given: rows whole, one after another, each once, pieces in order from column 0,
// a palette before any indexed piece. Used by the tests and the fuzz targets.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture.hpp"

namespace dwtest {

class RowContract : public dotwright::picture::RowSink {
public:
    using PixelFormat = dotwright::picture::PixelFormat;
    using Rgba = dotwright::picture::Rgba;

    // Keeps every pixel's colour when `keep` (small pictures only).
    RowContract(std::int32_t w, std::int32_t h, bool keep = true)
        : w_(w), h_(h), done_(static_cast<std::size_t>(h > 0 ? h : 0), false) {
        // Only done_ guards against a negative height, so keeping pixels needs w and h of 0 or
        // more.
        if (keep) pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    }

    // Copies kPaletteSize entries, so the caller's array must be that long. A later palette
    // affects only the pieces that follow, because stored pixels are already colours.
    void SetPalette(const Rgba* colours) override {
        palette_.assign(colours, colours + dotwright::picture::kPaletteSize);
    }

    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        if (!Piece(y, x0, count)) return;
        if (Indexed(format) && palette_.empty()) return Fail("indexed pixels before a palette");
        // Without kept pixels the rules above are still checked; only the storing is left out.
        if (pixels.empty()) return;
        dotwright::picture::ExpandPixels(format, data, count, palette_.data(),
                                         pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) +
                                             static_cast<std::size_t>(x0));
    }

    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        if (!Piece(y, x0, count)) return;
        if (palette_.empty()) return Fail("a palette run before a palette");
        if (pixels.empty()) return;
        for (std::int32_t i = 0; i < count; ++i) Keep(y, x0 + i, palette_[index]);
    }

    // Call when the frame is read: every row must be complete.
    void Finish() {
        if (row_ >= 0) return Fail("row " + std::to_string(row_) + " left unfinished");
        for (std::size_t y = 0; y < done_.size(); ++y)
            if (!done_[y]) return Fail("row " + std::to_string(y) + " never delivered");
    }

    // Needs kept pixels and a position inside the picture; there is no bounds check.
    Rgba At(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)];
    }

    std::string violation;  // the first broken promise, empty when none
    std::vector<Rgba> pixels;

private:
    // Every format but the two named here counts as indexed, so a new direct colour format has to
    // be added.
    static bool Indexed(PixelFormat f) { return f != PixelFormat::Bgr8 && f != PixelFormat::Rgba8; }

    void Keep(std::int32_t y, std::int32_t x, Rgba c) {
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)] = c;
    }

    // Admits a piece and moves the state on. In a picture 5 wide, pieces of 3 and 2 pixels move
    // next_ to 3 and then 5, which marks the row done and closes it. Rows may come in any order,
    // but one must be complete before another begins.
    bool Piece(std::int32_t y, std::int32_t x0, std::int32_t count) {
        if (!violation.empty()) return false;
        if (y < 0 || y >= h_) return Fail("row " + std::to_string(y) + " outside the picture"), false;
        // Subtracting from the width avoids the overflow that x0 + count could have.
        if (count < 1 || x0 < 0 || count > w_ - x0) return Fail("piece outside row " + std::to_string(y)), false;
        if (row_ < 0) {
            if (done_[static_cast<std::size_t>(y)]) return Fail("row " + std::to_string(y) + " delivered twice"), false;
            if (x0 != 0) return Fail("row " + std::to_string(y) + " does not start at column 0"), false;
            row_ = y;
            next_ = 0;
        }
        if (y != row_) return Fail("row " + std::to_string(y) + " begins inside row " + std::to_string(row_)), false;
        if (x0 != next_) return Fail("a gap or overlap in row " + std::to_string(y)), false;
        next_ = x0 + count;
        if (next_ == w_) {
            done_[static_cast<std::size_t>(y)] = true;
            row_ = -1;
        }
        return true;
    }

    void Fail(const std::string& what) {
        if (violation.empty()) violation = what;
    }

    std::int32_t w_, h_;
    std::vector<bool> done_;
    std::vector<Rgba> palette_;
    // row_ is -1 between rows; next_ has a meaning only while a row is open.
    std::int32_t row_ = -1, next_ = 0;
};

}  // namespace dwtest
