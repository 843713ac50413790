#pragma once
// PNG pictures: the chunk layout, the compressed image data and its rows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True for the eight bytes of the PNG signature.
bool IsPngSignature(const std::uint8_t* head, std::size_t size);

// Loads a PNG file. Loading walks every chunk, checks its CRC and the chunk rules,
// and refuses image data too short for the picture; pixels are decoded by ReadFrame.
// Tolerated, as viewers do: a missing IEND after the image data, anything after IEND,
// inflated data past the last row (not inflated further), a zlib stream cut right
// after the last row, bytes after the zlib stream's end, a PLTE longer than the depth
// needs. Palette indexes past PLTE are opaque black. Other ancillary chunks (gamma,
// colour profiles, text) are skipped. An animation (APNG) reads as its default image,
// or, with LoadOptions::frames, as its frames composed as browsers show them: on a
// canvas that starts transparent, each frame replacing what it covers or blended over
// it, then its rectangle left, cleared or put back as it was before the frame. A
// broken animation is refused only where its frames are asked for.
std::unique_ptr<Picture> LoadPng(std::unique_ptr<platform::InputFile> file, const LoadOptions& options = {});

// One frame of an animation, as its fcTL chunk says, and where its data is.
struct PngFrame {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::uint16_t delayNumerator = 0, delayDenominator = 0;  // seconds; a denominator of 0 means 100
    std::uint8_t dispose = 0;  // 0 leave, 1 clear to transparent, 2 put back what was there
    std::uint8_t blend = 0;    // 0 replace, 1 blend over
    // Its data chunks (fdAT, or the IDAT run for the default image), as PngFormat's.
    std::uint64_t dataBegin = 0, dataEnd = 0, dataBytes = 0;
    bool sequenced = false;  // fdAT: each chunk's data starts with a sequence number
};

// What the chunks before the pixels say, as checked by ReadPngFormat.
struct PngFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitDepth = 0;     // of one sample: 1, 2, 4, 8 or 16
    int colourType = 0;   // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA
    bool interlaced = false;
    // The colours of index pixels (palette pictures, and gray of 1 to 8 bits as a ramp),
    // tRNS alpha included.
    std::array<Rgba, kPaletteSize> palette{};
    // The one gray or RGB sample value that is transparent, at the file's bit depth.
    bool hasKey = false;
    std::array<std::uint16_t, 3> key{};
    // The run of IDAT chunks: offset of the first one's header, offset after the last one.
    std::uint64_t dataBegin = 0;
    std::uint64_t dataEnd = 0;
    // The data chunks are fdAT, whose data starts with a sequence number; other chunks
    // among them are passed over.
    bool sequenced = false;
    // An animation's frames, read where they were asked for; empty otherwise.
    std::vector<PngFrame> frames;

    int Channels() const;
    int BitsPerPixel() const { return Channels() * bitDepth; }
    // Pixels handed over as palette indexes (else as Rgba8).
    bool Indexed() const { return colourType == 3 || (colourType == 0 && bitDepth <= 8); }
};

// The seven Adam7 passes: first column, first row, column step, row step.
inline constexpr int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Bytes of one stored row of `width` pixels, filter byte not counted.
std::uint64_t PngRowBytes(const PngFormat& format, std::int64_t width);

// The compressed data bytes the whole picture needs at the least: every filtered row
// of every pass, divided by the largest ratio deflate reaches.
std::uint64_t PngLeastCompressedBytes(const PngFormat& format);

// Reads and checks the signature and every chunk (see LoadPng), and an animation's
// frames where `frames` asks for them. Throws InvalidPicture for malformed files and
// oversized pictures, TruncatedFile for files that end early.
PngFormat ReadPngFormat(platform::InputFile& file, bool frames = false);

// Decodes the image data of `format` into `sink`. Throws InvalidPicture for bad
// compressed data or filter types and TruncatedFile for image data that ends early.
void DecodePngPixels(platform::InputFile& file, const PngFormat& format, RowSink& sink);

}  // namespace dotwright::picture
