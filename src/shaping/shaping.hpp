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
#include <optional>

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

}  // namespace dotwright::shaping
