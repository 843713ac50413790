#pragma once
// Cropping, trimming, levels and placing on a canvas: steps on colours.
#include <cstdint>
#include <memory>

#include "picture/picture.hpp"
#include "shaping/shaping.hpp"

namespace dotwright::shaping {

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

// The source placed on a width x height canvas without scaling, as `align` says (the
// odd pixel of a centred margin right or below); a larger source loses what falls
// outside. The margins are `background`, its alpha as given.
std::unique_ptr<picture::Picture> CanvasPicture(picture::Picture& source, Size size, Align align,
                                               picture::Rgba background);

}  // namespace dotwright::shaping
