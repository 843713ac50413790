// Cropping, trimming, levels and placing on a canvas: steps that keep the pixels'
// size, each streaming its source a row at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.hpp"
#include "shaping/rows.hpp"
#include "shaping/shaping.hpp"

namespace dotwright::shaping {
namespace {

using picture::Picture;
using picture::Rgba;
using picture::RowSink;

std::string SizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Hands over rows [top, top + height) of the source, columns [left, left + width).
class Window final : public RowGatherer {
public:
    Window(std::int32_t sourceWidth, Rect area, RowSink& next) : RowGatherer(sourceWidth), area_(area), next_(next) {}

private:
    // With area_.y = 10 and a height of 5, source rows 10 to 14 leave as rows 0 to 4 and the
    // others are dropped. The column range is not checked here, so the area must lie within the
    // source's width.
    void Row(std::int32_t y, const Rgba* pixels) override {
        if (y < area_.y || y - area_.y >= area_.height) return;
        PutColours(next_, y - area_.y, 0, pixels + area_.x, area_.width);
    }
    Rect area_;
    RowSink& next_;
};

class CroppedPicture final : public ShapedPicture {
public:
    // Takes the area unchecked. CropPicture tests it beforehand, and TrimPicture builds it from
    // pixels it has met in the source.
    CroppedPicture(Picture& source, Rect area) : ShapedPicture(source), area_(area) {}
    std::int32_t Width() const override { return area_.width; }
    std::int32_t Height() const override { return area_.height; }
    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        Window window(source_.Width(), area_, sink);
        source_.ReadFrame(frame, window);
    }

private:
    Rect area_;
};

// A fully transparent pixel counts as paper whatever its colour.
bool IsPaper(Rgba p, Rgba corner) { return p.a == 0 || p == corner; }

// The first frame's top-left pixel.
class CornerSink final : public RowGatherer {
public:
    explicit CornerSink(std::int32_t width) : RowGatherer(width) {}
    Rgba corner;

private:
    void Row(std::int32_t y, const Rgba* pixels) override {
        // Needs a width of at least 1, which TrimPicture ensures before it reads.
        if (y == 0) corner = pixels[0];
    }
};

// The box of the pixels that are not paper, grown over every frame read.
class InkBox final : public RowGatherer {
public:
    InkBox(std::int32_t width, Rgba corner) : RowGatherer(width), width_(width), corner_(corner) {}
    // right_ starts at -1 and takes only column numbers from 0 up, so it stays negative until a
    // pixel that is not paper turns up.
    bool Empty() const { return right_ < 0; }
    // The edges are inclusive, hence the + 1: columns 2 to 5 are 4 wide. Call it only when Empty()
    // is false, as the starting values form no box.
    Rect Box() const { return Rect{left_, top_, right_ - left_ + 1, bottom_ - top_ + 1}; }

private:
    void Row(std::int32_t y, const Rgba* pixels) override {
        std::int32_t first = 0;
        while (first < width_ && IsPaper(pixels[first], corner_)) ++first;
        if (first == width_) return;
        // This scan needs no lower bound: it stops at `first` at the latest, which is known not to
        // be paper.
        std::int32_t last = width_ - 1;
        while (IsPaper(pixels[last], corner_)) --last;
        // The edges only move outwards. Ink in columns 3 to 5 of one frame and 2 to 4 of another
        // gives 2 to 5.
        left_ = std::min(left_, first), right_ = std::max(right_, last);
        top_ = std::min(top_, y), bottom_ = std::max(bottom_, y);
    }
    std::int32_t width_;
    Rgba corner_;
    std::int32_t left_ = INT32_MAX, right_ = -1, top_ = INT32_MAX, bottom_ = -1;
};

// Levels as a table of the 256 values.
class LevelledPicture final : public ShapedPicture {
public:
    // Gamma comes first, then contrast, then brightness, with no rounding or clamping in between.
    // At gamma 1, contrast 50 and brightness -20, the value 200 becomes 236, then 185.
    LevelledPicture(Picture& source, const Levels& levels) : ShapedPicture(source) {
        const double gamma = levels.gammaThousandths / 1000.0;
        for (int v = 0; v < 256; ++v) {
            // 0 and 255 stay put while a gamma above 1 lightens the values between: at gamma 2, 64
            // becomes 128.
            double x = 255.0 * std::pow(v / 255.0, 1.0 / gamma);
            // Contrast stretches the distance from 128; at -100 every value ends there, before
            // brightness is added.
            x = 128.0 + (x - 128.0) * (100 + levels.contrast) / 100.0;
            x += levels.brightness * 255.0 / 100.0;
            // Clamped before the cast, because converting a double outside the range of the target
            // type is undefined. Adding 0.5 before floor rounds to the nearest value.
            table_[v] = static_cast<std::uint8_t>(std::clamp(std::floor(x + 0.5), 0.0, 255.0));
        }
    }
    std::int32_t Width() const override { return source_.Width(); }
    std::int32_t Height() const override { return source_.Height(); }
    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        Mapper mapper(source_.Width(), table_, sink);
        source_.ReadFrame(frame, mapper);
    }

private:
    class Mapper final : public RowGatherer {
    public:
        Mapper(std::int32_t width, const std::uint8_t* table, RowSink& next)
            : RowGatherer(width), table_(table), next_(next), out_(static_cast<std::size_t>(std::max(width, 0))) {}

    private:
        // Alpha bypasses the table, so levels never change transparency.
        void Row(std::int32_t y, const Rgba* pixels) override {
            for (std::size_t i = 0; i < out_.size(); ++i)
                out_[i] = Rgba{table_[pixels[i].r], table_[pixels[i].g], table_[pixels[i].b], pixels[i].a};
            PutColours(next_, y, 0, out_.data(), static_cast<std::int32_t>(out_.size()));
        }
        const std::uint8_t* table_;
        RowSink& next_;
        std::vector<Rgba> out_;
    };

    std::uint8_t table_[256] = {};
};

// Where the source's first column (or row) lands on a canvas side of `canvas` pixels:
// may be negative, where the source is larger.
std::int32_t Offset(std::int32_t canvas, std::int32_t source, int where) {
    // Worked out in 64 bits, as a difference of two sides. Centred, 7 pixels on 10 leave room 3
    // and start at 1, with 2 free after them. 10 pixels on 7 give room -3 and start at -2, which
    // cuts 2 before and 1 after; plain division would give -1.
    const std::int64_t room = std::int64_t{canvas} - source;
    if (where < 0) return 0;
    if (where > 0) return static_cast<std::int32_t>(room);
    // Centred, the odd pixel right or below; floor division where the source is larger.
    return static_cast<std::int32_t>(room >= 0 ? room / 2 : -((-room + 1) / 2));
}

class PlacedPicture final : public ShapedPicture {
public:
    PlacedPicture(Picture& source, Size size, Align align, Rgba background)
        : ShapedPicture(source), size_(size), background_(background) {
        // -1 the start, 0 the middle, 1 the end of each axis.
        int across = 0, down = 0;
        // A case sets only the axis that leaves the middle, so Top stays centred across.
        switch (align) {
            case Align::Centre: break;
            case Align::TopLeft: across = -1, down = -1; break;
            case Align::Top: down = -1; break;
            case Align::TopRight: across = 1, down = -1; break;
            case Align::Left: across = -1; break;
            case Align::Right: across = 1; break;
            case Align::BottomLeft: across = -1, down = 1; break;
            case Align::Bottom: down = 1; break;
            case Align::BottomRight: across = 1, down = 1; break;
        }
        left_ = Offset(size.width, source.Width(), across);
        top_ = Offset(size.height, source.Height(), down);
    }
    std::int32_t Width() const override { return size_.width; }
    std::int32_t Height() const override { return size_.height; }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        const std::int32_t sw = source_.Width(), sh = source_.Height();
        // Each palette entry is the background, so the runs of index 0 here and in Placer paint
        // it. The sink must have the palette before the first run.
        std::vector<Rgba> palette(picture::kPaletteSize, background_);
        sink.SetPalette(palette.data());
        // The rows no source row reaches, first.
        for (std::int32_t y = 0; y < size_.height; ++y) {
            // k is the source row that falls on canvas row y. With top_ = 1, 7 source rows and a
            // canvas 10 high, rows 0, 8 and 9 are filled here and rows 1 to 7 are left to Placer.
            const std::int64_t k = std::int64_t{y} - top_;
            if (k < 0 || k >= sh) sink.PutRun(y, 0, size_.width, 0);
        }
        if (sw <= 0 || sh <= 0) return;
        Placer placer(*this, sink);
        source_.ReadFrame(frame, placer);
    }

private:
    class Placer final : public RowGatherer {
    public:
        Placer(const PlacedPicture& placed, RowSink& next)
            : RowGatherer(placed.source_.Width()), placed_(placed), next_(next) {}

    private:
        void Row(std::int32_t k, const Rgba* pixels) override {
            const std::int64_t y = std::int64_t{k} + placed_.top_;
            const std::int32_t width = placed_.size_.width;
            // Where the source is higher than the canvas, its rows above and below the canvas are
            // dropped.
            if (y < 0 || y >= placed_.size_.height) return;
            const std::int64_t left = placed_.left_;
            // Canvas columns from `from` up to, but not including, `to` show the source. For 10
            // pixels centred on 7, left is -2, so the range is 0 to 7 and the colours start at
            // source pixel 2.
            const std::int64_t from = std::max<std::int64_t>(0, left);
            const std::int64_t to = std::min<std::int64_t>(width, left + placed_.source_.Width());
            const auto row = static_cast<std::int32_t>(y);
            if (from >= to) {
                next_.PutRun(row, 0, width, 0);
                return;
            }
            // Background, colours and background together cover the row once: 7 pixels at column 1
            // of 10 give a run of 1, 7 colours and a run of 2.
            if (from > 0) next_.PutRun(row, 0, static_cast<std::int32_t>(from), 0);
            PutColours(next_, row, static_cast<std::int32_t>(from), pixels + (from - left),
                       static_cast<std::int32_t>(to - from));
            if (to < width) next_.PutRun(row, static_cast<std::int32_t>(to), static_cast<std::int32_t>(width - to), 0);
        }
        const PlacedPicture& placed_;
        RowSink& next_;
    };

    Size size_;
    Rgba background_;
    std::int32_t left_ = 0, top_ = 0;
};

}  // namespace

// The right and bottom edges are summed in 64 bits, since a large x plus a large width could
// overflow 32 and slip past the test.
std::unique_ptr<Picture> CropPicture(Picture& source, Rect area) {
    const std::int64_t w = source.Width(), h = source.Height();
    if (area.width < 1 || area.height < 1 || area.x < 0 || area.y < 0 || area.x + std::int64_t{area.width} > w ||
        area.y + std::int64_t{area.height} > h)
        throw SettingsError("Cannot crop " + SizeText(area.width, area.height) + " pixels at " +
                            std::to_string(area.x) + "," + std::to_string(area.y) + " from a picture of " +
                            SizeText(w, h) + " pixels: the rectangle must lie inside it");
    return std::make_unique<CroppedPicture>(source, area);
}

// Reads the source at once, not when the result is read: frame 0 for the corner, then each frame
// for the box. The frames share one box, so they keep a common size and position. Reading the
// result later reads the source's frames again.
std::unique_ptr<Picture> TrimPicture(Picture& source) {
    const std::int32_t w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) throw SettingsError("Nothing to trim: the picture has no pixels");
    CornerSink corner(w);
    source.ReadFrame(0, corner);
    InkBox box(w, corner.corner);
    for (std::int32_t frame = 0; frame < source.FrameCount(); ++frame) source.ReadFrame(frame, box);
    if (box.Empty())
        throw SettingsError("Nothing is left once trimmed: every pixel is transparent or the colour of the "
                            "top-left one; convert it without trimming");
    return std::make_unique<CroppedPicture>(source, box.Box());
}

// The range is checked before the table is built, as the constructor divides by gamma. Gamma is
// held in thousandths, so 2.2 is given as 2200.
std::unique_ptr<Picture> LevelsPicture(Picture& source, const Levels& levels) {
    if (levels.brightness < -kLevelLimit || levels.brightness > kLevelLimit || levels.contrast < -kLevelLimit ||
        levels.contrast > kLevelLimit || levels.gammaThousandths < kGammaLowest ||
        levels.gammaThousandths > kGammaHighest)
        throw SettingsError("Invalid levels: brightness and contrast go from -100 to 100, gamma from 0.1 to 10");
    return std::make_unique<LevelledPicture>(source, levels);
}

// Only the source's sides are read here; its pixels are fetched in ReadFrame, so the source has to
// outlive the result. FitPicture meets this by keeping the shrunk picture next to the placed one.
std::unique_ptr<Picture> CanvasPicture(Picture& source, Size size, Align align, Rgba background) {
    if (size.width < 1 || size.height < 1)
        throw SettingsError("Invalid canvas size " + SizeText(size.width, size.height) +
                            ": both sides must be 1 or more");
    picture::CheckPictureSize(size.width, size.height);
    return std::make_unique<PlacedPicture>(source, size, align, background);
}

}  // namespace dotwright::shaping
