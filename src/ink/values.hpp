#pragma once
// Values of more than one bit a pixel: levels of grey, colours cut to their bits, and
// indexes of the nearest palette colour, pointwise or dithered; the named colours.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ink/ink.hpp"
#include "picture/picture.hpp"

namespace dotwright::ink {

// Bits a pixel: 1 for ink; the grey bits; 16, 8 or 24 for the colour formats; the
// least of 1, 2, 4 or 8 that holds every palette index.
int BitsPerPixel(const InkOptions& options);

// The colours that palettes may name, as "red" or as "#RRGGBB": black, white, red,
// yellow, green, blue and orange (#FF8000), the inks of e-paper panels.
std::optional<picture::Rgba> ColourByName(std::string_view name);
// The colour's name, or its six hexadecimal digits in lower case ("ff8001").
std::string ColourName(picture::Rgba colour);

// The bits of each channel of a colour format.
struct ChannelBits {
    int red, green, blue;
};

ChannelBits ChannelBitsOf(ColourFormat format);

// Channels already reduced to their bits, put together as the format has them.
std::uint32_t AssembleColour(std::uint32_t r, std::uint32_t g, std::uint32_t b, ColourFormat format);

// The level of a luma, of ink (round((255 - Y) x (2^bits - 1) / 255)) or, inverted, of
// brightness (round(Y x (2^bits - 1) / 255)).
std::uint8_t GreyLevel(int luma, int bits, bool invert);

// A composed colour's value: each channel cut to its bits.
std::uint32_t ColourValue(picture::Rgba colour, ColourFormat format);

// The value next to `value` of a form without alpha: its green one step up, or down
// where it is at the top. What a real pixel of the key's colour becomes.
std::uint32_t NudgedColour(std::uint32_t value, ColourFormat format);

// The index of the palette colour nearest to a composed colour: the least sum of the
// squared differences of red, green and blue; a tie goes to the earlier colour.
// Unused codes (kUnusedCode) are never chosen.
std::uint8_t NearestColour(picture::Rgba colour, const std::vector<picture::Rgba>& palette);

// The level of `value` (0 to 255) with `maxLevel` + 1 levels under the 4 x 4 Bayer
// threshold at (x, y): floor(value x maxLevel / 255 + (m + 1/2) / 16).
std::uint8_t OrderedLevel(int value, int maxLevel, std::int32_t x, std::int32_t y);

// The value of a colour at (x, y) under a pointwise rule (all but error diffusion),
// for options whose values are not ink.
std::uint32_t PointValue(picture::Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& options);

// Decides the value of every pixel it is given and hands the values on, and with
// `mask` a one-bit value (1 where alpha is kOpaqueAlpha or more) and with `alpha` the
// alpha itself (a byte) for every pixel. Pointwise
// rules stream; error diffusion keeps one byte (grey) or three (colour and palette)
// a pixel and runs from the top row down in Finish.
class ValueConverter final : public picture::RowSink {
public:
    ValueConverter(std::int32_t width, std::int32_t height, const InkOptions& options, ValueSink& sink,
                   ValueSink* mask, ValueSink* alpha = nullptr);
    ~ValueConverter() override;

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Converts frame `frame` of the picture to values (and a mask, and the alpha) and hands them on.
void ConvertFrameValues(picture::Picture& picture, std::int32_t frame, const InkOptions& options, ValueSink& sink,
                        ValueSink* mask, ValueSink* alpha = nullptr);

}  // namespace dotwright::ink
