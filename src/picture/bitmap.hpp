#pragma once
// Windows bitmaps: headers, colour table and pixel data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// Geometry and pixel format of a bitmap file, as its headers give it.
struct BitmapFormat {
    enum class Encoding { Rgb, Rle8, Rle4, BitFields };
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    Encoding encoding = Encoding::Rgb;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (0: opaque) for 16 and 32 bits
    std::vector<Rgba> palette;               // kPaletteSize colours for palette pictures
    std::uint64_t dataOffset = 0;
    std::uint64_t rowStride = 0;             // uncompressed rows
};

// True for the two bytes "BM".
bool IsBitmapSignature(const std::uint8_t* head, std::size_t size);

// Loads a Windows bitmap. A zero-length file is the empty picture.
std::unique_ptr<Picture> LoadBitmap(std::unique_ptr<platform::InputFile> file);

// Reads and checks the headers and colour table of a Windows bitmap, and the
// run-length data. Throws InvalidPicture for malformed, unsupported or oversized
// pictures and TruncatedFile for files that end before their headers, colour table or
// pixels. A zero-length file, or a width or height of 0, gives an empty picture.
BitmapFormat ReadBitmapFormat(platform::InputFile& file);

// Decodes the pixel data of `format` into `sink` (nullptr: only check the data).
// Throws InvalidPicture for run-length codes that leave the picture and TruncatedFile
// for data that ends early.
void DecodeBitmapPixels(platform::InputFile& file, const BitmapFormat& format, RowSink* sink);

// The two messages of a bad bitmap, as the classic dialogue has always given them.
[[noreturn]] void BitmapNotValid();    // InvalidPicture "Bitmap image is not valid"
[[noreturn]] void BitmapReadFailed();  // TruncatedFile "Stream read error"

}  // namespace dotwright::picture
