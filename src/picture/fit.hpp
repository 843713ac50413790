#pragma once
// Fitting a picture to a display before the ink rule.
#include <cstdint>
#include <memory>

#include "picture/picture.hpp"

namespace dotwright::picture {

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
// The source must outlive the result. Throws ESettingsError for a side below 1, the picture
// size error for a canvas over 2^31 - 1 pixels, and std::bad_alloc for a source
// whose copy could not be addressed.
std::unique_ptr<Picture> FitPicture(Picture& source, std::int32_t width, std::int32_t height, Rgba background);

}  // namespace dotwright::picture
