// Cropping, trimming, levels and placing on a canvas: steps that keep the pixels'
// size, each streaming its source a row at a time.
#include "shaping/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "errors.hpp"
#include "shaping/rows.hpp"

namespace dotwright::shaping {
namespace {

using picture::Picture;
using picture::Rgba;
using picture::RowSink;

std::string SizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Hands over the pieces in `area` of the source, moved by the crop's corner (x, y).
class Window final : public ColourPieces {
public:
    Window(picture::Area area, std::int32_t x, std::int32_t y, RowSink& next) : area_(area), x_(x), y_(y), next_(next) {}

private:
    bool Rows(std::int32_t y) const { return y >= area_.y && y - area_.y < area_.height; }
    void Pixels(std::int32_t y, std::int32_t x0, const Rgba* pixels, std::int32_t count) override {
        // A piece may reach past the area, so its overlap is cut out. With the crop at x 10 and an
        // area from 10 to 20, a piece of 6 pixels at 8 leaves 4 from 10 on: they are read from
        // pixels + 2 and go out at column 0.
        const Span s = Within(x0, count, area_.x, std::int64_t{area_.x} + area_.width);
        if (!Rows(y) || s.count == 0) return;
        PutColours(next_, y - y_, s.x - x_, pixels + (s.x - x0), s.count);
        // PutColours writes to the same sink, so runs_ must not count on the palette it last put
        // there.
        runs_.Forget();
    }
    void Run(std::int32_t y, std::int32_t x0, std::int32_t count, Rgba colour) override {
        const Span s = Within(x0, count, area_.x, std::int64_t{area_.x} + area_.width);
        if (Rows(y)) runs_.Put(next_, y - y_, s.x - x_, s.count, colour);
    }
    picture::Area area_;
    std::int32_t x_, y_;
    RowSink& next_;
    RunPalette runs_;
};

class CroppedPicture final : public ShapedPicture {
public:
    // Takes the rectangle unchecked: CropPicture tests it first, and TrimPicture's box comes from
    // pixels that were read.
    CroppedPicture(Picture& source, Rect area) : ShapedPicture(source), area_(area) {}
    std::int32_t Width() const override { return area_.width; }
    std::int32_t Height() const override { return area_.height; }
    // `area` is in the crop's own coordinates: with the crop at (100, 50), pixel (10, 0) is asked
    // of the source as (110, 50), and Window takes the 100 and 50 off again.
    void ReadArea(std::int32_t frame, const picture::Area& area, RowSink& sink) override {
        // Only the part asked for is asked of the source.
        const picture::Area from{area_.x + area.x, area_.y + area.y, area.width, area.height};
        Window window(from, area_.x, area_.y, sink);
        source_.ReadArea(frame, from, window);
    }

private:
    Rect area_;
};

// A transparent pixel is paper whatever its colour, so where the corner is transparent every pixel
// with some alpha is ink.
bool IsPaper(Rgba p, Rgba corner) { return p.a == 0 || p == corner; }

// The first frame's top-left pixel.
class CornerSink final : public ColourPieces {
public:
    Rgba corner;

private:
    void Pixels(std::int32_t y, std::int32_t x0, const Rgba* pixels, std::int32_t) override {
        // The test keeps to the piece that starts the picture, should the source hand over more
        // than the one pixel asked for.
        if (y == 0 && x0 == 0) corner = pixels[0];
    }
    void Run(std::int32_t y, std::int32_t x0, std::int32_t, Rgba colour) override {
        if (y == 0 && x0 == 0) corner = colour;
    }
};

// The box of the pixels that are not paper, grown over every frame read.
class InkBox final : public ColourPieces {
public:
    explicit InkBox(Rgba corner) : corner_(corner) {}
    // right_ stays -1 until the first ink. Box means nothing before that, so Empty is to be asked
    // first.
    bool Empty() const { return right_ < 0; }
    // Both edges are inside the box: columns 3 to 7 give a width of 5.
    Rect Box() const { return Rect{left_, top_, right_ - left_ + 1, bottom_ - top_ + 1}; }

private:
    void Pixels(std::int32_t y, std::int32_t x0, const Rgba* pixels, std::int32_t count) override {
        std::int32_t first = 0;
        while (first < count && IsPaper(pixels[first], corner_)) ++first;
        if (first == count) return;
        // pixels[first] is ink, so the walk back stops there at the latest and needs no bound.
        std::int32_t last = count - 1;
        while (IsPaper(pixels[last], corner_)) --last;
        Ink(y, x0 + first, x0 + last);
    }
    void Run(std::int32_t y, std::int32_t x0, std::int32_t count, Rgba colour) override {
        if (!IsPaper(colour, corner_)) Ink(y, x0, x0 + count - 1);
    }
    void Ink(std::int32_t y, std::int32_t first, std::int32_t last) {
        left_ = std::min(left_, first), right_ = std::max(right_, last);
        top_ = std::min(top_, y), bottom_ = std::max(bottom_, y);
    }
    Rgba corner_;
    // Starting values beyond any pixel, so that the first Ink call sets all four sides.
    std::int32_t left_ = INT32_MAX, right_ = -1, top_ = INT32_MAX, bottom_ = -1;
};

// Levels as a table of the 256 values.
class LevelledPicture final : public ShapedPicture {
public:
    // Gamma comes first, then contrast about 128, then brightness. At gamma 2, contrast 50 and
    // brightness 10, the value 64 goes to 127.75, 127.62 and 153.12, so the table holds 153. The
    // exponent is 1 / gamma, so a gamma above 1 lightens the middle tones. LevelsPicture has
    // checked the ranges before.
    LevelledPicture(Picture& source, const Levels& levels) : ShapedPicture(source) {
        const double gamma = levels.gammaThousandths / 1000.0;
        for (int v = 0; v < 256; ++v) {
            double x = 255.0 * std::pow(v / 255.0, 1.0 / gamma);
            x = 128.0 + (x - 128.0) * (100 + levels.contrast) / 100.0;
            x += levels.brightness * 255.0 / 100.0;
            // Clamped here and not between the steps, so a value may leave the range and return:
            // at gamma 1, contrast 100 and brightness -20, 200 goes to 272 and then 221. The clamp
            // must precede the cast, which is undefined for a double outside the byte's range.
            table_[v] = static_cast<std::uint8_t>(std::clamp(std::floor(x + 0.5), 0.0, 255.0));
        }
    }
    std::int32_t Width() const override { return source_.Width(); }
    std::int32_t Height() const override { return source_.Height(); }
    void ReadArea(std::int32_t frame, const picture::Area& area, RowSink& sink) override {
        Mapper mapper(table_, area, sink);
        source_.ReadArea(frame, area, mapper);
    }

private:
    // Each piece through the table as it comes, the area's part of it.
    class Mapper final : public ColourPieces {
    public:
        Mapper(const std::uint8_t* table, const picture::Area& area, RowSink& next) : table_(table), area_(area), next_(next) {}

    private:
        Rgba Map(Rgba p) const { return Rgba{table_[p.r], table_[p.g], table_[p.b], p.a}; }
        bool Rows(std::int32_t y) const { return y >= area_.y && y - area_.y < area_.height; }
        void Pixels(std::int32_t y, std::int32_t x0, const Rgba* pixels, std::int32_t count) override {
            const Span s = Within(x0, count, area_.x, std::int64_t{area_.x} + area_.width);
            if (!Rows(y) || s.count == 0) return;
            out_.resize(std::max(out_.size(), static_cast<std::size_t>(s.count)));
            for (std::int32_t i = 0; i < s.count; ++i) out_[static_cast<std::size_t>(i)] = Map(pixels[s.x - x0 + i]);
            PutColours(next_, y, s.x, out_.data(), s.count);
            runs_.Forget();
        }
        void Run(std::int32_t y, std::int32_t x0, std::int32_t count, Rgba colour) override {
            const Span s = Within(x0, count, area_.x, std::int64_t{area_.x} + area_.width);
            if (Rows(y)) runs_.Put(next_, y, s.x, s.count, Map(colour));
        }
        const std::uint8_t* table_;
        picture::Area area_;
        RowSink& next_;
        RunPalette runs_;
        std::vector<Rgba> out_;  // a piece, at most picture::kPiecePixels
    };

    std::uint8_t table_[256] = {};
};

// Where the source's first column (or row) lands on a canvas side of `canvas` pixels:
// may be negative, where the source is larger.
std::int32_t Offset(std::int32_t canvas, std::int32_t source, int where) {
    // Centring 7 pixels on 10 leaves 3 and starts at 1, with 2 after. Centring 10 on 7 gives -3
    // and starts at -2, where plain division would give -1: two columns are cut on the left and
    // one on the right.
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

    // Only the source's pixels that land in `area` are asked of it; the rest is margin.
    void ReadArea(std::int32_t frame, const picture::Area& area, RowSink& sink) override {
        const std::int64_t sw = source_.Width(), sh = source_.Height();
        // The overlap of the area and the placed source, in canvas coordinates. A source 6 wide at
        // left_ = 2 on a canvas of 10, asked for whole, gives 2 to 8: columns 0 and 1 are margin
        // before it, 8 and 9 after.
        const std::int64_t x0 = std::max<std::int64_t>(area.x, left_), x1 = std::min<std::int64_t>(std::int64_t{area.x} + area.width, left_ + sw);
        const std::int64_t y0 = std::max<std::int64_t>(area.y, top_), y1 = std::min<std::int64_t>(std::int64_t{area.y} + area.height, top_ + sh);
        const bool reached = x1 > x0 && y1 > y0;
        // Every entry is the background, so index 0 paints the margin. The Placer keeps a pointer
        // to this table, which therefore has to last until the source has been read.
        std::vector<Rgba> palette(picture::kPaletteSize, background_);
        sink.SetPalette(palette.data());
        // The rows the source does not reach, first.
        for (std::int32_t y = area.y; y < area.y + area.height; ++y)
            if (!reached || y < y0 || y >= y1) sink.PutRun(y, area.x, area.width, 0);
        if (!reached) return;
        // Back in the source's coordinates. With left_ = -2 and the area at 0, from.x is 2, so the
        // cut-off columns are not asked for.
        const picture::Area from{static_cast<std::int32_t>(x0 - left_), static_cast<std::int32_t>(y0 - top_),
                                 static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
        Placer placer(*this, area, from, palette.data(), sink);
        source_.ReadArea(frame, from, placer);
    }

private:
    // Each row of the source's part: the margin before it, its pieces, the margin after.
    class Placer final : public ColourPieces {
    public:
        Placer(const PlacedPicture& placed, const picture::Area& area, const picture::Area& from, const Rgba* margin,
               RowSink& next)
            : placed_(placed), area_(area), from_(from), margin_(margin), next_(next) {}

    private:
        void Pixels(std::int32_t k, std::int32_t x0, const Rgba* pixels, std::int32_t count) override {
            // Begin sends the margin on the left ahead of a row's first piece, and Done the one on
            // the right once the row is full, so the margins go out in order around the pieces.
            const Span s = Begin(k, x0, count);
            if (s.count == 0) return;
            PutColours(next_, k + placed_.top_, s.x + placed_.left_, pixels + (s.x - x0), s.count);
            runs_.Forget();
            Done(k, s.count);
        }
        void Run(std::int32_t k, std::int32_t x0, std::int32_t count, Rgba colour) override {
            const Span s = Begin(k, x0, count);
            if (s.count == 0) return;
            runs_.Put(next_, k + placed_.top_, s.x + placed_.left_, s.count, colour);
            Done(k, s.count);
        }
        // The piece's part within the source's part, the margin before it once a row begins.
        Span Begin(std::int32_t k, std::int32_t x0, std::int32_t count) {
            if (k < from_.y || k - from_.y >= from_.height) return Span{};
            const Span s = Within(x0, count, from_.x, std::int64_t{from_.x} + from_.width);
            // A row begins when k changes, or when the same k comes again after its row was
            // filled. filled_ tracks one row at a time, so the source has to finish a row before
            // it starts another.
            if (s.count != 0 && (k != row_ || filled_ == from_.width)) {
                row_ = k;
                filled_ = 0;
                Margin(k, area_.x, from_.x + placed_.left_);
            }
            return s;
        }
        void Done(std::int32_t k, std::int32_t count) {
            filled_ += count;
            // filled_ counts pixels, not positions: with from_.width 6, pieces of 4 and 2 bring
            // the margin after the second.
            if (filled_ == from_.width) Margin(k, from_.x + from_.width + placed_.left_, area_.x + area_.width);
        }
        void Margin(std::int32_t k, std::int64_t from, std::int64_t to) {
            if (to <= from) return;
            // The pieces before may have put their own palette on the sink, so the background's is
            // set again, and runs_ must forget the one it believes is there.
            next_.SetPalette(margin_);
            runs_.Forget();
            next_.PutRun(k + placed_.top_, static_cast<std::int32_t>(from), static_cast<std::int32_t>(to - from), 0);
        }
        const PlacedPicture& placed_;
        picture::Area area_, from_;  // asked of this step; asked of the source
        const Rgba* margin_;
        RowSink& next_;
        RunPalette runs_;
        std::int32_t row_ = -1, filled_ = 0;
    };

    Size size_;
    Rgba background_;
    std::int32_t left_ = 0, top_ = 0;
};

}  // namespace

std::unique_ptr<Picture> CropPicture(Picture& source, Rect area) {
    const std::int64_t w = source.Width(), h = source.Height();
    // The sums are made in 64 bits, as an x near the top of the 32-bit range plus a width would
    // overflow.
    if (area.width < 1 || area.height < 1 || area.x < 0 || area.y < 0 || area.x + std::int64_t{area.width} > w ||
        area.y + std::int64_t{area.height} > h)
        throw SettingsError("Cannot crop " + SizeText(area.width, area.height) + " pixels at " +
                            std::to_string(area.x) + "," + std::to_string(area.y) + " from a picture of " +
                            SizeText(w, h) + " pixels: the rectangle must lie inside it");
    return std::make_unique<CroppedPicture>(source, area);
}

std::unique_ptr<Picture> TrimPicture(Picture& source) {
    const std::int32_t w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) throw SettingsError("Nothing to trim: the picture has no pixels");
    CornerSink corner;
    source.ReadArea(0, picture::Area{0, 0, 1, 1}, corner);
    InkBox box(corner.corner);
    // One box over all frames, so each is cut alike and an animation keeps its place. This reads
    // the whole source once before any output; the crop reads it again.
    for (std::int32_t frame = 0; frame < source.FrameCount(); ++frame) source.ReadFrame(frame, box);
    if (box.Empty())
        throw SettingsError("Nothing is left once trimmed: every pixel is transparent or the colour of the "
                            "top-left one; convert it without trimming");
    return std::make_unique<CroppedPicture>(source, box.Box());
}

std::unique_ptr<Picture> LevelsPicture(Picture& source, const Levels& levels) {
    // The check keeps gamma away from 0, which LevelledPicture divides by.
    if (levels.brightness < -kLevelLimit || levels.brightness > kLevelLimit || levels.contrast < -kLevelLimit ||
        levels.contrast > kLevelLimit || levels.gammaThousandths < kGammaLowest ||
        levels.gammaThousandths > kGammaHighest)
        throw SettingsError("Invalid levels: brightness and contrast go from -100 to 100, gamma from 0.1 to 10");
    return std::make_unique<LevelledPicture>(source, levels);
}

std::unique_ptr<Picture> CanvasPicture(Picture& source, Size size, Align align, Rgba background) {
    if (size.width < 1 || size.height < 1)
        throw SettingsError("Invalid canvas size " + SizeText(size.width, size.height) +
                            ": both sides must be 1 or more");
    // A source larger than the canvas is not refused: PlacedPicture leaves out what falls outside.
    picture::CheckPictureSize(size.width, size.height);
    return std::make_unique<PlacedPicture>(source, size, align, background);
}

}  // namespace dotwright::shaping
