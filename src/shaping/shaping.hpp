#pragma once
// The shaping stage: fitting the picture to a display, and turning and flipping its ink.
//
// A conversion shapes in this order: the picture is fitted to the display's size (on
// its colours, before the ink rule, so that scaling averages colours and not ink),
// then the ink is turned clockwise, then flipped (on the ink, so that dither patterns
// keep their orientation against the picture).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ink/ink.hpp"
#include "picture/picture.hpp"

namespace dotwright::shaping {

struct Size {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Clockwise turns.
enum class Rotation : std::uint8_t { None, Quarter, Half, ThreeQuarters };
enum class Flip : std::uint8_t { None, Horizontal, Vertical };

struct Shaping {
    std::optional<Size> fit;  // the display's size; none: the picture's own
    Rotation rotation = Rotation::None;
    Flip flip = Flip::None;

    bool Turns() const { return rotation != Rotation::None || flip != Flip::None; }
    // Any step at all: the picture is not taken at its own size and orientation.
    bool Any() const { return fit.has_value() || Turns(); }
};

// The size of a picture once turned.
Size TurnedSize(Size size, Rotation rotation);

// The source scaled to the largest size that fits a width x height canvas with its
// aspect ratio kept (one side fills the canvas exactly, the other is rounded to the
// nearest pixel, at least 1), centred with any odd pixel of margin on the right or
// at the bottom, the margins in `background` made opaque.
//
// Shrinking gives each pixel the area-weighted mean of the source pixels it covers:
// alpha is the mean alpha, and the colour is the mean weighted by alpha as well, so
// transparent pixels do not darken edges (where every covered pixel is fully
// transparent, the colour is the plain mean). Means are rounded half up. Growing
// repeats the source pixel under each pixel's centre.
//
// ReadFrame reads the source frame into one copy of 4 bytes a pixel (kept while the
// same frame is asked for again), then hands over the canvas one row at a time from
// the top, the picture as Rgba8 pixels and the margins as runs of a palette entry.
// The source must outlive the result. Throws SettingsError for a side below 1, the
// picture size error for a canvas over 2^31 - 1 pixels, and std::bad_alloc for a
// source whose copy could not be addressed.
std::unique_ptr<picture::Picture> FitPicture(picture::Picture& source, std::int32_t width, std::int32_t height,
                                             picture::Rgba background);

// Turns and flips the ink of one frame of a width x height picture: keeps the bits it
// is given (one bit a pixel), and in Finish hands the rows of the turned picture that
// have ink to `next`, in windows of picture::kPiecePixels.
class Orientation final : public ink::InkSink {
public:
    Orientation(std::int32_t width, std::int32_t height, Rotation rotation, Flip flip, ink::InkSink& next);
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override;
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
    void Finish();

private:
    std::size_t At(std::int32_t y, std::int32_t x0, std::int32_t count) const;

    std::int32_t width_, height_;
    Rotation rotation_;
    Flip flip_;
    bool wide_;
    ink::ValueSink& next_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> words_;
};

}  // namespace dotwright::shaping
