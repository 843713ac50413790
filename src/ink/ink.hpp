#pragma once
// The ink and levels stage: the rule that decides which pixels are set, or what value
// of more than one bit each pixel takes. Here are the stage's options and sinks; the
// rules of one bit are in rules.hpp, the values of more in values.hpp, the survey
// that chooses a threshold in survey.hpp.
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/picture.hpp"

namespace dotwright::ink {

// Receives ink bits: `count` pixels of row `y` (0 = top row) from column `x0`, one bit
// each, most significant bit first, pixel x0 in the top bit of bits[0]. `x0` is a
// multiple of 8 and the bits after the last pixel are 0. Every pixel is delivered at
// most once; pixels never delivered are not ink.
class InkSink {
public:
    virtual ~InkSink() = default;
    virtual void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) = 0;
    // Rows y0 to y0 + rows - 1 whole, `width` pixels each, their bits one after another
    // with nothing between rows: pixel (x, y0 + i) is bit i x width + x, counted from the
    // top bit of bits[0]; the bits after the last pixel are 0. For narrow pictures, so
    // that a short row does not cost a call; by default each row goes to PutSegment.
    virtual void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width);
};

// `n` bits from bit `at` of `src` (counted from the top bit of src[0]) into `dst` from
// its top bit; the bits of dst's last byte after them are 0.
void CopyBits(const std::uint8_t* src, std::int64_t at, std::int32_t n, std::uint8_t* dst);

enum class Rule : std::uint8_t {
    ExactBlack,      // red, green and blue all 0; alpha is not looked at
    Threshold,       // luma below the threshold
    FloydSteinberg,  // error diffusion on the luma
    Atkinson,        // error diffusion that drops a quarter of the error
    Bayer,           // ordered 4 x 4 dither on the luma
    Alpha,           // alpha kOpaqueAlpha or more; the colour is not looked at
};

// Whether the rule spreads each pixel's error over the pixels after it, and so takes
// the rows in order (or a plane of them).
constexpr bool Diffuses(Rule rule) { return rule == Rule::FloydSteinberg || rule == Rule::Atkinson; }

// The usual threshold: ink is the luma below it unless another is given, and a colour
// whose luma is at least this counts as light.
inline constexpr int kUsualThreshold = 128;
// The opaque cut: a pixel whose alpha is at least this counts as opaque (ink for
// Rule::Alpha, 1 in a mask, ARGB1555's opacity bit).
inline constexpr int kOpaqueAlpha = 128;

// The colour that transparency is put over (and, when given, of the margins): any
// opaque colour, white unless asked otherwise.
struct Background {
    std::uint8_t r = 255, g = 255, b = 255;
    static const Background White, Black;
    friend bool operator==(const Background&, const Background&) = default;
};
inline constexpr Background Background::White{255, 255, 255};
inline constexpr Background Background::Black{0, 0, 0};

enum class ColourFormat : std::uint8_t {
    Rgb565,  // red in the top 5 bits of 16, green 6, blue 5
    Bgr565,  // blue in the top 5 bits
    Rgb332,  // 8 bits: red 3, green 3, blue 2
    Rgb888,  // 24 bits: red, green, blue
    Rgb565Swapped,  // RGB565 with its two bytes exchanged, as SPI takes it from a little-endian word
    Rgb666,         // 24 bits: red, green, blue, each in the top 6 bits of its byte
    Rgb444,         // 12 bits: red, green, blue, 4 bits each; two pixels in three bytes
    // The forms below keep the pixel's alpha: the colour is not put over the background.
    Argb8888,               // 32 bits: alpha, red, green, blue
    Argb8888Premultiplied,  // the same, each channel multiplied by alpha
    Argb8565,               // 24 bits: alpha over RGB565
    Rgb565A8,               // 16 bits of RGB565, and the alpha in an array of its own, a byte a pixel
    Argb1555,               // 16 bits: one bit of opacity (alpha kOpaqueAlpha or more), red 5, green 5, blue 5
    Argb4444,               // 16 bits: alpha, red, green, blue, 4 bits each
    Al88,                   // 16 bits: alpha over the luma
    A1,                     // alpha alone, cut to 1, 2, 4 or 8 bits
    A2,
    A4,
    A8,
};

// Whether the form keeps the pixel's alpha, and so takes the colour as it is.
constexpr bool KeepsAlpha(ColourFormat format) { return format >= ColourFormat::Argb8888; }

// A palette entry that no pixel takes: a code of a panel's that is no colour, kept so
// that the colours after it keep their codes.
inline constexpr picture::Rgba kUnusedCode{0, 0, 0, 0};

// What a pixel becomes when it is more than one bit of ink.
struct Values {
    enum class Kind : std::uint8_t {
        Ink,      // one bit, by the rule
        Grey,     // a level of ink from 0 (none) to 2^bits - 1; brightness with invert
        Colour,   // the colour, each channel cut to its bits
        Palette,  // the index of the nearest palette colour
    };
    Kind kind = Kind::Ink;
    int greyBits = 0;  // 2, 4 or 8
    ColourFormat colour = ColourFormat::Rgb565;
    std::vector<picture::Rgba> palette;  // 2 to 256 colours
    // Colours without alpha: pixels with alpha below kOpaqueAlpha take the key's value, and a
    // pixel whose value is the key's is moved a step of green so that it stays seen.
    std::optional<picture::Rgba> key;
};

struct InkOptions {
    // For values, Threshold is the plain rule (nearest level, cut channels, nearest
    // colour) and the other rules dither; ExactBlack is for one bit alone.
    Rule rule = Rule::Threshold;
    int threshold = kUsualThreshold;            // 0 to 256, for Rule::Threshold
    bool automatic = false;                     // the threshold is to be chosen by Otsu's method (see Survey)
    Background background = Background::White;  // what transparent pixels become, for every rule but ExactBlack
    bool invert = false;                        // the rule's verdict reversed: light becomes ink
    Values values;
};

// Receives values of more than one bit of ink (and one-bit masks and planes): `count`
// pixels of row `y` from column `x0`, one value each. Every pixel is given exactly
// once. Values of up to 8 bits come as bytes, wider ones as words.
class ValueSink {
public:
    virtual ~ValueSink() = default;
    virtual void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) = 0;
    virtual void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) = 0;
    // Rows y0 to y0 + rows - 1 whole, `width` values each, one row after another: the
    // value of (x, y0 + i) at i x width + x. For narrow pictures; by default each row
    // goes to PutValues (PutWideValues).
    virtual void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) {
        for (std::int32_t i = 0; i < rows; ++i) PutValues(y0 + i, 0, values + static_cast<std::ptrdiff_t>(i) * width, width);
    }
    virtual void PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) {
        for (std::int32_t i = 0; i < rows; ++i)
            PutWideValues(y0 + i, 0, values + static_cast<std::ptrdiff_t>(i) * width, width);
    }
};

// (299 R + 587 G + 114 B) / 1000 without a division: for sums up to 255000 the quotient
// is exactly ((sum / 8) * 33555) >> 22.
inline std::uint8_t LumaOfSum(std::uint32_t sum) { return static_cast<std::uint8_t>(((sum >> 3) * 33555u) >> 22); }

// Y = (299 R + 587 G + 114 B) / 1000, in integers.
inline int Luma(picture::Rgba c) { return LumaOfSum(299u * c.r + 587u * c.g + 114u * c.b); }

// The colour seen over the background (alpha 255: itself; alpha 0: the background).
inline picture::Rgba Compose(picture::Rgba c, Background background) {
    if (c.a == 255) return c;
    auto mix = [&](std::uint8_t v, std::uint8_t bg) {
        return static_cast<std::uint8_t>((v * c.a + bg * (255 - c.a) + 127) / 255);
    };
    return picture::Rgba{mix(c.r, background.r), mix(c.g, background.g), mix(c.b, background.b), 255};
}

}  // namespace dotwright::ink
