#include "shaping/shaping.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "errors.hpp"

namespace dotwright::shaping {
namespace {

using picture::kPaletteSize;
using picture::PixelFormat;
using picture::Picture;
using picture::Rgba;
using picture::RowSink;

static_assert(sizeof(Rgba) == 4);


// The source pixels that one scaled pixel takes, along one axis: first to last, the
// first and last with their own weights and those between with `middle`.
struct Span {
    std::int64_t first, last;
    std::uint64_t firstWeight, lastWeight, middle;
    std::uint64_t Weight(std::int64_t k) const { return k == first ? firstWeight : k == last ? lastWeight : middle; }
};

// One direction of the scaling, from `source` pixels to `scaled` ones.
class Axis {
public:
    Axis(std::int64_t source, std::int64_t scaled) : source_(source), scaled_(scaled), area_(scaled < source) {}

    // The weights of a span add up to this.
    std::uint64_t Total() const { return area_ ? static_cast<std::uint64_t>(source_) : 1; }
    bool Nearest() const { return !area_; }

    Span At(std::int64_t i) const {
        if (!area_) {
            // The source pixel under the centre of scaled pixel i.
            const std::int64_t k = (2 * i + 1) * source_ / (2 * scaled_);
            return {k, k, 1, 1, 1};
        }
        // In units of 1 / scaled source pixels: pixel i covers [i * source, (i + 1) *
        // source), source pixel k covers [k * scaled, (k + 1) * scaled).
        const std::int64_t begin = i * source_, end = begin + source_;
        Span s{begin / scaled_, (end - 1) / scaled_, 0, 0, static_cast<std::uint64_t>(scaled_)};
        s.firstWeight = static_cast<std::uint64_t>(std::min((s.first + 1) * scaled_, end) - begin);
        s.lastWeight = s.last == s.first ? s.firstWeight : static_cast<std::uint64_t>(end - s.last * scaled_);
        return s;
    }

private:
    std::int64_t source_, scaled_;
    bool area_;
};

// Keeps the colour of every pixel of a source frame.
class CopySink final : public RowSink {
public:
    CopySink(std::vector<Rgba>& pixels, std::int32_t width, std::int32_t height)
        : pixels_(pixels), width_(width), height_(height) {}

    void SetPalette(const Rgba* colours) override { std::copy(colours, colours + kPaletteSize, palette_); }

    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                   const std::uint8_t* data) override {
        Rgba* out = Target(y, x0, count);
        if (out == nullptr) return;
        picture::ExpandPixels(format, data, count, palette_, out);
    }

    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        Rgba* out = Target(y, x0, count);
        if (out != nullptr) std::fill(out, out + count, palette_[index]);
    }

private:
    // Where a piece goes; nullptr for one outside the frame, which a reader never gives.
    Rgba* Target(std::int32_t y, std::int32_t x0, std::int32_t count) {
        if (y < 0 || y >= height_ || x0 < 0 || count < 1 || count > width_ - x0) return nullptr;
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(x0);
    }

    std::vector<Rgba>& pixels_;
    std::int32_t width_, height_;
    Rgba palette_[kPaletteSize] = {};
};

class FittedPicture final : public Picture {
public:
    FittedPicture(Picture& source, std::int32_t width, std::int32_t height, Rgba background)
        : source_(source), width_(width), height_(height), background_(background) {
        background_.a = 255;
        const std::int64_t w = source.Width(), h = source.Height();
        if (w <= 0 || h <= 0) return;  // an empty picture: nothing but background
        // Every reader keeps to this, so the area sums below stay far from overflow.
        picture::CheckPictureSize(w, h);
        const auto copyLimit = static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(Rgba);
        if (static_cast<std::uint64_t>(w * h) > copyLimit) throw std::bad_alloc();
        // Cross products compare the two scale factors exactly; all stay below 2^62.
        if (w <= width && h <= height) {
            scaledWidth_ = static_cast<std::int32_t>(w);
            scaledHeight_ = static_cast<std::int32_t>(h);
        } else if (w * height >= h * width) {
            scaledWidth_ = width;
            scaledHeight_ = static_cast<std::int32_t>(std::clamp<std::int64_t>((h * width + w / 2) / w, 1, height));
        } else {
            scaledHeight_ = height;
            scaledWidth_ = static_cast<std::int32_t>(std::clamp<std::int64_t>((w * height + h / 2) / h, 1, width));
        }
        left_ = (width - scaledWidth_) / 2;
        top_ = (height - scaledHeight_) / 2;
    }

    const char* FormatName() const override { return source_.FormatName(); }
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    std::int32_t FrameCount() const override { return source_.FrameCount(); }
    std::int32_t FrameDelay(std::int32_t frame) const override { return source_.FrameDelay(frame); }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        const std::int32_t w = source_.Width(), h = source_.Height();
        if (scaledWidth_ > 0 && frame != heldFrame_) {
            heldFrame_ = -1;  // until the source has delivered the whole frame
            pixels_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            CopySink copy(pixels_, w, h);
            source_.ReadFrame(frame, copy);
            heldFrame_ = frame;
            out_.resize(static_cast<std::size_t>(std::min(scaledWidth_, picture::kPiecePixels)) * 4);
        }
        std::vector<Rgba> palette(kPaletteSize, background_);
        sink.SetPalette(palette.data());
        const Axis xAxis(w, scaledWidth_), yAxis(h, scaledHeight_);
        for (std::int32_t y = 0; y < height_; ++y) {
            const std::int32_t j = y - top_;
            if (j < 0 || j >= scaledHeight_) {
                sink.PutRun(y, 0, width_, 0);
                continue;
            }
            if (left_ > 0) sink.PutRun(y, 0, left_, 0);
            const Span rows = yAxis.At(j);
            for (std::int32_t i0 = 0; i0 < scaledWidth_; i0 += picture::kPiecePixels) {
                const std::int32_t count = std::min(picture::kPiecePixels, scaledWidth_ - i0);
                if (xAxis.Nearest() && yAxis.Nearest()) {
                    Repeat(rows.first, i0, count, xAxis);
                } else {
                    Average(rows, yAxis.Total(), i0, count, xAxis);
                }
                sink.PutPixels(y, left_ + i0, count, PixelFormat::Rgba8, out_.data());
            }
            const std::int32_t right = width_ - left_ - scaledWidth_;
            if (right > 0) sink.PutRun(y, left_ + scaledWidth_, right, 0);
        }
    }

private:
    const Rgba* SourceRow(std::int64_t k) const {
        return pixels_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(source_.Width());
    }

    void Store(std::int32_t i, Rgba c) {
        std::uint8_t* p = out_.data() + 4 * static_cast<std::size_t>(i);
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }

    // Scaled pixels i0 .. i0 + count - 1 of a row taken from source row k alone.
    void Repeat(std::int64_t k, std::int32_t i0, std::int32_t count, const Axis& xAxis) {
        const Rgba* row = SourceRow(k);
        for (std::int32_t i = 0; i < count; ++i) Store(i, row[xAxis.At(i0 + i).first]);
    }

    void Average(const Span& rows, std::uint64_t rowTotal, std::int32_t i0, std::int32_t count, const Axis& xAxis) {
        const std::uint64_t total = rowTotal * xAxis.Total();  // at most the source's pixel count
        for (std::int32_t i = 0; i < count; ++i) {
            const Span cols = xAxis.At(i0 + i);
            // Sums of alpha and of colour times alpha, each times its area.
            std::uint64_t a = 0, ra = 0, ga = 0, ba = 0;
            for (std::int64_t ky = rows.first; ky <= rows.last; ++ky) {
                const Rgba* row = SourceRow(ky);
                const std::uint64_t wy = rows.Weight(ky);
                for (std::int64_t kx = cols.first; kx <= cols.last; ++kx) {
                    const Rgba p = row[kx];
                    const std::uint64_t alpha = p.a * wy * cols.Weight(kx);
                    a += alpha;
                    ra += p.r * alpha, ga += p.g * alpha, ba += p.b * alpha;
                }
            }
            auto mean = [](std::uint64_t sum, std::uint64_t weight) {
                return static_cast<std::uint8_t>((sum + weight / 2) / weight);
            };
            if (a != 0) {
                Store(i, Rgba{mean(ra, a), mean(ga, a), mean(ba, a), mean(a, total)});
                continue;
            }
            // Nothing but transparent pixels: the plain mean of their colours.
            std::uint64_t r = 0, g = 0, b = 0;
            for (std::int64_t ky = rows.first; ky <= rows.last; ++ky) {
                const Rgba* row = SourceRow(ky);
                const std::uint64_t wy = rows.Weight(ky);
                for (std::int64_t kx = cols.first; kx <= cols.last; ++kx) {
                    const Rgba p = row[kx];
                    const std::uint64_t area = wy * cols.Weight(kx);
                    r += p.r * area, g += p.g * area, b += p.b * area;
                }
            }
            Store(i, Rgba{mean(r, total), mean(g, total), mean(b, total), 0});
        }
    }

    Picture& source_;
    std::int32_t width_, height_;
    Rgba background_;
    std::int32_t scaledWidth_ = 0, scaledHeight_ = 0, left_ = 0, top_ = 0;
    std::vector<Rgba> pixels_;       // the source frame
    std::int32_t heldFrame_ = -1;    // which frame pixels_ holds, -1 for none
    std::vector<std::uint8_t> out_;  // one window of a canvas row
};

}  // namespace

std::unique_ptr<Picture> FitPicture(Picture& source, std::int32_t width, std::int32_t height, Rgba background) {
    if (width < 1 || height < 1)
        throw SettingsError("Invalid display size " + std::to_string(width) + " x " +
                                       std::to_string(height) + ": both sides must be 1 or more");
    picture::CheckPictureSize(width, height);
    return std::make_unique<FittedPicture>(source, width, height, background);
}

}  // namespace dotwright::shaping
