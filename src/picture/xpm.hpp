#pragma once
// XPM pictures (XPM3, the C source form): `static char* name[] = { "W H COLOURS CHARS",
// colour lines, pixel rows }`, C comments and anything outside the strings passed over.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True for "/* XPM */" at the start of the file.
bool IsXpmSignature(const std::uint8_t* head, std::size_t size);

// Loads an XPM file: the values line (width, height, colours, characters a pixel, and
// the hotspot and XPMEXT, which are passed over) and every colour line are read and
// checked; pixel rows are read by ReadFrame, a row at a time. A colour line gives a
// colour for each visual (c colour, g grey, g4 four greys, m mono; s names the colour
// for programs): the colour one is taken, else the first of the others, as X11
// displays take them on a colour screen. Colours are #RGB (each digit times 17),
// #RRGGBB, #RRRGGGBBB and #RRRRGGGGBBBB (scaled to 8 bits and rounded down, as
// ImageMagick reads them), None (transparent) and X11's names. Extensions after the rows are passed over. Throws InvalidPicture for
// a malformed file, UnsupportedPicture for a colour this reader does not know or
// more than 8 characters a pixel, TruncatedFile for a file that ends early.
std::unique_ptr<Picture> LoadXpm(std::unique_ptr<platform::InputFile> file);

// X11's colour `name` (rgb.txt's, in any case, with or without spaces, grey or gray):
// false for a name it has not.
bool X11Colour(std::string_view name, Rgba& colour);

}  // namespace dotwright::picture
