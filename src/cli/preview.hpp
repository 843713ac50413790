#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "output/text.hpp"
#include "packing/packing.hpp"
#include "platform/files.hpp"

namespace dotwright::cli {

// How one packed array reads, and what each of its values shows.
struct Look {
    bool ink = true;              // one bit of ink a pixel, in the layout's pixels per byte: drawn as ink
    int bits = 1;                 // otherwise: bits a pixel, and
    std::vector<picture::Rgba> colours;       // the colour of each value, for values of up to 8 bits
    std::optional<ink::ColourFormat> colour;  // or the format whose channels the value holds
    packing::Layout layout;
};

// The columns a preview may take: the terminal's width (`terminal`, 0 when standard
// error is none), else COLUMNS (`variable`, null when unset) when it is a whole number
// from 1 up, else 80.
int PreviewColumns(int terminal, const char* variable);

// The packed picture as text art, as the display will show it: a title line, then
// the pixels.
//
// One bit of ink, with Unicode: quadrant blocks, 2 x 2 pixels a character, so 128
// pixels take 64 columns; with ASCII a character a pixel ('#' ink, '.' not). A picture
// wider than `columns` takes is shown scaled down by a whole factor k, each quadrant
// (or ASCII character) standing for k x k pixels. A character whose quadrants are each
// all ink or all paper is still drawn as quadrants; any other is a shade of how much
// of it is ink (' ' none, U+2591, U+2592, U+2593 about a quarter, a half, three
// quarters, U+2588 all; in ASCII '.', ':', '+', '%', '#'), so a shade never claims
// more or less than is there: blank only without ink, full only when all is ink.
//
// Other values, one pixel a column: with Unicode and a terminal that takes 24-bit
// colour, half blocks in the pixels' colours; with Unicode otherwise, a shade a pixel
// (' ', light to full block); with ASCII a character a pixel from a ramp of ten
// (" .:-=+*#%@", light to dark). Wider than `columns`: the mean colour of each k x k
// block.
std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const Look& look, Preview style, int columns, bool trueColour = false);

// One array as --preview-png draws it: `bytes`, or frame `frame` of `frames`, packed
// as its rows are drawn.
struct Shown {
    const std::vector<std::uint8_t>* bytes;
    std::int32_t width, height;
    const Look* look;
    const output::PackedFrames* frames = nullptr;
    std::size_t frame = 0;
};

// The zoom for pictures `widest` pixels wide and `tallest` high when none is given: the
// largest up to 16 that keeps each within 1024 x 1024 pixels, at least 1, and at least 3
// for a grid.
int DefaultPngZoom(std::int32_t widest, std::int32_t tallest, bool grid);

// The arrays as their display shows them, as a PNG file: ink in `look.lit`, paper in
// `look.paper`, other values in their own colours, each pixel zoom x zoom; with a
// grid a line of one pixel between the pixels and around them. Several arrays are
// stacked top to bottom, a zoomed pixel of grey apart; arrays without pixels are left
// out. Throws SettingsError when no pixel is left, or when the PNG would be larger
// than a PNG file holds.
void WritePreviewPng(platform::ByteSink& sink, const std::vector<Shown>& shown, const PngLook& look);

}  // namespace dotwright::cli
