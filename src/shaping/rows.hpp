#pragma once
// What the streaming shaping steps share: a sink that gathers each source row whole,
// and handing a row of colours to the next sink.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture.hpp"

namespace dotwright::shaping {

// Gathers the rows of a width-pixel frame one at a time (a reader finishes a row
// before it begins the next) and hands each, whole, to Row. Pieces outside the frame,
// which no reader gives, are dropped.
class RowGatherer : public picture::RowSink {
public:
    explicit RowGatherer(std::int32_t width) : width_(width), row_(static_cast<std::size_t>(std::max(width, 0))) {}

    void SetPalette(const picture::Rgba* colours) override {
        std::copy(colours, colours + picture::kPaletteSize, palette_);
    }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override {
        if (!Fits(x0, count)) return;
        picture::ExpandPixels(format, data, count, palette_, row_.data() + x0);
        Filled(y, count);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        if (!Fits(x0, count)) return;
        std::fill(row_.data() + x0, row_.data() + x0 + count, palette_[index]);
        Filled(y, count);
    }

protected:
    virtual void Row(std::int32_t y, const picture::Rgba* pixels) = 0;

private:
    bool Fits(std::int32_t x0, std::int32_t count) const { return x0 >= 0 && count >= 1 && count <= width_ - x0; }
    void Filled(std::int32_t y, std::int32_t count) {
        filled_ += count;
        if (filled_ < width_) return;
        filled_ = 0;
        Row(y, row_.data());
    }

    std::int32_t width_;
    std::int32_t filled_ = 0;
    std::vector<picture::Rgba> row_;
    picture::Rgba palette_[picture::kPaletteSize] = {};
};

// Row y of `count` colours to `sink`, as Rgba8 pieces of at most picture::kPiecePixels.
inline void PutColours(picture::RowSink& sink, std::int32_t y, std::int32_t x0, const picture::Rgba* pixels,
                       std::int32_t count) {
    static_assert(sizeof(picture::Rgba) == 4);
    for (std::int32_t i = 0; i < count; i += picture::kPiecePixels)
        sink.PutPixels(y, x0 + i, std::min(picture::kPiecePixels, count - i), picture::PixelFormat::Rgba8,
                       reinterpret_cast<const std::uint8_t*>(pixels + i));
}

// Forwards what every step keeps of its source.
class ShapedPicture : public picture::Picture {
public:
    explicit ShapedPicture(picture::Picture& source) : source_(source) {}
    const char* FormatName() const override { return source_.FormatName(); }
    std::int32_t FrameCount() const override { return source_.FrameCount(); }
    std::int32_t FrameDelay(std::int32_t frame) const override { return source_.FrameDelay(frame); }

protected:
    picture::Picture& source_;
};

}  // namespace dotwright::shaping
