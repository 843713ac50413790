#pragma once
// Fitting to a display: shrinking, never enlarging, onto a centred canvas.
#include <cstdint>
#include <memory>
#include <optional>

#include "picture/picture.hpp"
#include "shaping/shaping.hpp"

namespace dotwright::shaping {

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

}  // namespace dotwright::shaping
