#pragma once
#include "platform/files.hpp"
#include "platform/picture.hpp"

namespace dotwright::platform {

// Reads and checks the headers and colour table of a Windows bitmap. Throws
// EInvalidGraphic for malformed, unsupported or oversized pictures and EReadError for
// files that end before their headers, colour table or uncompressed pixel rows.
// A zero-length file, or a width or height of 0, gives an empty picture.
BitmapFormat ReadBitmapFormat(InputFile& file);

// Decodes the pixel data of `format` into `sink` (nullptr: only check the data).
// Throws EInvalidGraphic for run-length codes that leave the picture and EReadError
// for data that ends early.
void DecodeBitmapPixels(InputFile& file, const BitmapFormat& format, PixelSink* sink);

}  // namespace dotwright::platform
