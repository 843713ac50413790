#pragma once
// The shaping stage: cutting, sizing and placing the picture, its levels, and turning
// and flipping its ink.
//
// A conversion shapes in this order, each step on what the one before gave:
//   1. crop: the rectangle asked for;
//   2. trim: the border of paper dropped (see TrimPicture);
//   3. levels: gamma, contrast and brightness (see Levels);
//   4. size: scale by a whole factor, resize to an exact size, or fit (shrink only);
//   5. canvas: placed on a canvas of the size asked for, margins in the paper colour;
//   6. the ink rule (the ink stage), then turns, then flips.
// Steps 1 to 5 work on colours, so that scaling averages colours and not ink and the
// margins are paper whatever the levels; turns and flips work on the ink, so that
// dither patterns keep their orientation against the picture. Steps 1 to 5 stream:
// each takes its source's pieces as they come and keeps no row of it (resizing keeps a
// few accumulator rows of its result's width, counted in the working memory), and each
// computes only the area of its result it is asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ink/ink.hpp"
#include "picture/picture.hpp"
#include "working_memory.hpp"

namespace dotwright::shaping {

struct Size {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Clockwise turns.
enum class Rotation : std::uint8_t { None, Quarter, Half, ThreeQuarters };
enum class Flip : std::uint8_t { None, Horizontal, Vertical };

struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Where a picture goes on a larger canvas (and which part stays on a smaller one).
enum class Align : std::uint8_t { Centre, TopLeft, Top, TopRight, Left, Right, BottomLeft, Bottom, BottomRight };

// Changes of the red, green and blue of every pixel, applied in this order to each
// value v from 0 to 255 (alpha is kept):
//   gamma g (0.1 to 10, 1 keeps):      v = 255 x (v / 255)^(1 / g), so g above 1 lightens
//                                      the middle tones and keeps black and white;
//   contrast c (-100 to 100, 0 keeps): v = 128 + (v - 128) x (100 + c) / 100;
//   brightness b (-100 to 100, 0 keeps): v = v + b x 255 / 100;
// then rounded to the nearest and clamped to 0 .. 255. A grey's luma goes through
// exactly this curve; a colour's luma moves the same way.
struct Levels {
    std::int32_t brightness = 0, contrast = 0;
    std::int32_t gammaThousandths = 1000;
    bool Changes() const { return brightness != 0 || contrast != 0 || gammaThousandths != 1000; }
    friend bool operator==(const Levels&, const Levels&) = default;
};

inline constexpr std::int32_t kLevelLimit = 100, kGammaLowest = 100, kGammaHighest = 10000;  // gamma in thousandths

struct Shaping {
    std::optional<Rect> crop;
    bool trim = false;
    Levels levels;
    std::int32_t scale = 1;     // a whole factor, nearest pixel
    std::optional<Size> resize; // a side of 0 keeps the aspect ratio
    std::optional<Size> fit;    // the display's size; none: the picture's own
    std::optional<Size> canvas;
    Align align = Align::Centre;
    Rotation rotation = Rotation::None;
    Flip flip = Flip::None;

    bool Turns() const { return rotation != Rotation::None || flip != Flip::None; }
    // Any step at all: the picture is not taken as it is. Every field is asked, so that
    // one answer serves every question of "was it shaped".
    bool Any() const {
        return crop.has_value() || trim || levels.Changes() || scale != 1 || resize.has_value() || fit.has_value() ||
               canvas.has_value() || Turns();
    }
};

// Each of these wraps `source`, which must outlive it, and hands over its frames row by
// row (or the area asked of it), asking its source for the pixels that reach it; sizes
// and settings are checked when it is made.

// The rectangle `area` of the source; throws SettingsError where it is not inside it.
std::unique_ptr<picture::Picture> CropPicture(picture::Picture& source, Rect area);

// The source without its border of paper: the outermost rows and columns where every
// pixel is fully transparent or has exactly the colour (red, green, blue and alpha) of
// the first frame's top-left pixel. The box kept is the smallest holding every other
// pixel of every frame, so all frames keep one size. The frames are read when it is
// made (the first twice); throws SettingsError where nothing but paper is left.
std::unique_ptr<picture::Picture> TrimPicture(picture::Picture& source);

// The source with its colours through `levels`.
std::unique_ptr<picture::Picture> LevelsPicture(picture::Picture& source, const Levels& levels);

// The source enlarged `factor` times, each pixel repeated; factor from 1 to 64.
std::unique_ptr<picture::Picture> ScalePicture(picture::Picture& source, std::int32_t factor);

// The source at exactly width x height (a side of 0: from the other, keeping the
// aspect ratio, rounded to the nearest pixel and at least 1). Along each axis a
// smaller size takes the area mean of the source pixels each pixel covers, a larger
// one interpolates linearly between the two nearest pixel centres (the edges repeat
// the edge pixels). As with FitPicture, alpha is the weighted mean of alpha and the
// colour the mean weighted by alpha as well (the plain mean where every pixel taken is
// fully transparent), rounded half up; whole-factor shrinks are exact means. An empty
// source stays empty. Throws SettingsError for sides below 0 or both 0, the picture
// size error for more than 2^31 - 1 pixels.
std::unique_ptr<picture::Picture> ResizePicture(picture::Picture& source, Size size);

// The source placed on a width x height canvas without scaling, as `align` says (the
// odd pixel of a centred margin right or below); a larger source loses what falls
// outside. The margins are `background`, its alpha as given.
std::unique_ptr<picture::Picture> CanvasPicture(picture::Picture& source, Size size, Align align,
                                               picture::Rgba background);

// The size of a picture once turned.
Size TurnedSize(Size size, Rotation rotation);

// The source on a width x height canvas, centred with any odd pixel of margin on the
// right or at the bottom, the margins in `background` (its alpha as given). A source larger
// than the canvas either way is shrunk to the largest size that fits with its aspect
// ratio kept (one side fills the canvas exactly, the other is rounded to the nearest
// pixel, at least 1); a source that fits keeps its size: fitting never enlarges.
//
// Shrinking gives each pixel the area-weighted mean of the source pixels it covers:
// alpha is the mean alpha, and the colour is the mean weighted by alpha as well, so
// transparent pixels do not darken edges (where every covered pixel is fully
// transparent, the colour is the plain mean). Means are rounded half up.
//
// It is a shrink as ResizePicture makes it and a centred CanvasPicture, streaming as
// they do: each frame asked for is read from the source again. The source must
// outlive the result. Throws SettingsError for a side below 1 and the picture size
// error for a canvas or a source over 2^31 - 1 pixels.
//
// `whole`, where the source is a picture decoded smaller (Picture::Reduced, by
// FitReduction), is the size of the picture it stands for: the source is shrunk to
// the size that one fits at, so the result has the same size either way.
std::unique_ptr<picture::Picture> FitPicture(picture::Picture& source, std::int32_t width, std::int32_t height,
                                             picture::Rgba background, std::optional<Size> whole = std::nullopt);

// The size FitPicture shrinks a picture of `source` to for `display` (`source` where
// it fits already, or where a side of the display is below 1).
Size FittedSize(Size source, Size display);

// How many times smaller a decoder may make each side of a picture of `source` (8, 4
// or 2, a side of n pixels becoming n / factor rounded up) for FitPicture to shrink to
// `display` from: the largest that still leaves at least twice the fitted size along
// both sides, so that the area mean has two or more pixels a side to average; 1 where
// none does, or where the picture fits already.
std::int32_t FitReduction(Size source, Size display);

// Turns and flips the ink of one frame of a width x height picture: keeps the bits it
// is given (one bit a pixel), and in Finish hands the rows of the turned picture that
// have ink to `next`, in windows of picture::kPiecePixels.
class Orientation final : public ink::InkSink {
public:
    Orientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, ink::InkSink& next);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override;
    void Finish();

private:
    std::int32_t width_, height_;
    Rotation rotation_;
    Flip flip_;
    ink::InkSink& next_;
    std::size_t stride_;
    std::vector<std::uint8_t> bits_;  // the frame as given, rows of stride_ bytes
};

// The same for values of more than one bit: keeps one byte a pixel (a word where
// `wide`), and in Finish hands every row of the turned picture to `next`.
class ValueOrientation final : public ink::ValueSink {
public:
    ValueOrientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, bool wide,
                     ink::ValueSink& next);
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override;
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override;
    void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) override;
    void PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) override;
    void Finish();

private:
    std::size_t RowsAt(std::int32_t y0, std::int32_t rows, std::int32_t width) const;
    std::size_t At(std::int32_t y, std::int32_t x0, std::int32_t count) const;

    std::int32_t width_, height_;
    Rotation rotation_;
    Flip flip_;
    bool wide_;
    ink::ValueSink& next_;
    WorkingMemory held_;  // checked before the copy is allocated
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> words_;
};

}  // namespace dotwright::shaping
