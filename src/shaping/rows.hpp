#pragma once
// What the streaming shaping steps share: a sink that takes the pieces of rows as
// colours, as they come, so that no step keeps a row of its source's width; and
// handing colours and runs to the next sink.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture.hpp"

namespace dotwright::shaping {

// Takes every piece of a frame as colours: pixels in pieces of at most
// picture::kPiecePixels, runs as one colour. Rows come as a reader gives them, each
// whole (within what was asked) before the next begins.
class ColourPieces : public picture::RowSink {
public:
    void SetPalette(const picture::Rgba* colours) override {
        std::copy(colours, colours + picture::kPaletteSize, palette_);
    }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override {
        if (count < 1) return;
        if (scratch_.empty()) scratch_.resize(static_cast<std::size_t>(std::min(count, picture::kPiecePixels)));
        const auto bits = static_cast<std::size_t>(picture::PixelBits(format));
        // Pieces start on whole bytes: kPiecePixels is a multiple of 8.
        for (std::int32_t i = 0; i < count; i += picture::kPiecePixels) {
            const std::int32_t n = std::min(picture::kPiecePixels, count - i);
            if (scratch_.size() < static_cast<std::size_t>(n)) scratch_.resize(static_cast<std::size_t>(n));
            picture::ExpandPixels(format, data + static_cast<std::size_t>(i) * bits / 8, n, palette_, scratch_.data());
            Pixels(y, x0 + i, scratch_.data(), n);
        }
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        if (count >= 1) Run(y, x0, count, palette_[index]);
    }

protected:
    virtual void Pixels(std::int32_t y, std::int32_t x0, const picture::Rgba* pixels, std::int32_t count) = 0;
    virtual void Run(std::int32_t y, std::int32_t x0, std::int32_t count, picture::Rgba colour) = 0;

private:
    picture::Rgba palette_[picture::kPaletteSize] = {};
    std::vector<picture::Rgba> scratch_;
};

// Row y of `count` colours to `sink`, as Rgba8 pieces of at most picture::kPiecePixels.
inline void PutColours(picture::RowSink& sink, std::int32_t y, std::int32_t x0, const picture::Rgba* pixels,
                       std::int32_t count) {
    static_assert(sizeof(picture::Rgba) == 4);
    for (std::int32_t i = 0; i < count; i += picture::kPiecePixels)
        sink.PutPixels(y, x0 + i, std::min(picture::kPiecePixels, count - i), picture::PixelFormat::Rgba8,
                       reinterpret_cast<const std::uint8_t*>(pixels + i));
}

// Runs of one colour to a sink, through a palette of that colour, given again only when
// the colour changes (or pixels given meanwhile may have used another palette).
class RunPalette {
public:
    void Put(picture::RowSink& sink, std::int32_t y, std::int32_t x0, std::int32_t count, picture::Rgba colour) {
        if (count < 1) return;
        if (!given_ || !(colour == colour_)) {
            std::fill(std::begin(palette_), std::end(palette_), colour);
            sink.SetPalette(palette_);
            colour_ = colour;
            given_ = true;
        }
        sink.PutRun(y, x0, count, 0);
    }
    // Another palette went to the sink.
    void Forget() { given_ = false; }

private:
    picture::Rgba palette_[picture::kPaletteSize] = {};
    picture::Rgba colour_;
    bool given_ = false;
};

// The part of [x0, x0 + count) within [from, to), as its start and length (0 when none).
struct Span {
    std::int32_t x = 0, count = 0;
};
inline Span Within(std::int32_t x0, std::int32_t count, std::int64_t from, std::int64_t to) {
    const std::int64_t a = std::max<std::int64_t>(x0, from), b = std::min<std::int64_t>(std::int64_t{x0} + count, to);
    return b > a ? Span{static_cast<std::int32_t>(a), static_cast<std::int32_t>(b - a)} : Span{};
}

// The whole of a picture, as an area.
inline picture::Area Whole(const picture::Picture& p) { return picture::Area{0, 0, p.Width(), p.Height()}; }

// Forwards what every step keeps of its source.
class ShapedPicture : public picture::Picture {
public:
    explicit ShapedPicture(picture::Picture& source) : source_(source) {}
    const char* FormatName() const override { return source_.FormatName(); }
    std::int32_t FrameCount() const override { return source_.FrameCount(); }
    std::int32_t FrameDelay(std::int32_t frame) const override { return source_.FrameDelay(frame); }
    void ReadFrame(std::int32_t frame, picture::RowSink& sink) override {
        if (Width() > 0 && Height() > 0) ReadArea(frame, Whole(*this), sink);
    }

protected:
    picture::Picture& source_;
};

}  // namespace dotwright::shaping
