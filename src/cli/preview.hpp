#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "packing/packing.hpp"

namespace dotwright::cli {

// How one packed array reads, and what each of its values shows.
struct Look {
    bool ink = true;              // one bit of ink a pixel, in the layout's pixels per byte: drawn as ink
    int bits = 1;                 // otherwise: bits a pixel, and
    std::vector<picture::Rgba> colours;       // the colour of each value, for values of up to 8 bits
    std::optional<ink::ColourFormat> colour;  // or the format whose channels the value holds
    packing::Layout layout;
};

// The packed picture as text art, as the display will show it: a title line, then
// the pixels. One bit of ink: with Unicode two pixel rows a character (upper and
// lower half blocks), with ASCII one pixel a character ('#' ink, '.' not). Other
// values: with Unicode and a terminal that takes 24-bit colour, half blocks in the
// pixels' colours; with Unicode otherwise, a shade a pixel (' ', light to full
// block); with ASCII a character a pixel from a ramp of ten (" .:-=+*#%@", light to
// dark). A picture wider than `columns` is shown scaled down by a whole factor: a
// character lit where any of its pixels is, or the mean of their colours.
std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const Look& look, Preview style, int columns, bool trueColour = false);

}  // namespace dotwright::cli
