#pragma once
// Scaling by a whole factor and resizing to an exact size: steps on colours.
#include <cstdint>
#include <memory>

#include "picture/picture.hpp"
#include "shaping/shaping.hpp"

namespace dotwright::shaping {

// Each of these wraps `source`, which must outlive it, and hands over its frames row by
// row (or the area asked of it), asking its source for the pixels that reach it; sizes
// and settings are checked when it is made.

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

}  // namespace dotwright::shaping
