#pragma once
// WebP files for tests and seeds: pictures from libwebp's encoder, put in a container
// written here chunk by chunk, so that tests choose what encoders do not: an EXIF
// chunk and its VP8X flag, animation frames with their offsets, blending and disposal,
// and chunks that no encoder should write.
#include <cstdint>
#include <string>
#include <vector>

namespace dwtest {

// One picture's chunks as libwebp's encoder writes them: "VP8L"; or "VP8 ", after
// "ALPH" where the picture has alpha.
struct WebpBitstream {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> chunks;  // each with its header and padding
};

// Encodes `rgba` (w x h, four bytes a pixel, rows from the top). Lossless keeps every
// colour; lossy at `quality` (0 to 100) keeps alpha exactly. Throws on failure.
WebpBitstream EncodeWebp(const std::vector<std::uint8_t>& rgba, int w, int h, bool lossless, int quality = 90);

struct WebpChunk {
    std::string fourcc;  // four characters, written as given
    std::vector<std::uint8_t> data;
};

// "RIFF", its size, "WEBP" and the chunks, each padded to an even length.
std::vector<std::uint8_t> WebpFile(const std::vector<WebpChunk>& chunks);

// A chunk's header, data and padding.
std::vector<std::uint8_t> WebpChunkBytes(const WebpChunk& chunk);

struct WebpAnimationFrame {
    int x = 0, y = 0;  // on the canvas; even, as the format stores half of each
    WebpBitstream picture;
    int duration = 100;    // milliseconds
    bool blend = true;     // alpha-blended over the canvas; else it replaces what it covers
    bool dispose = false;  // its rectangle cleared to transparent before the next frame
};

// An extended file (VP8X): a still picture or an animation, with an EXIF chunk where
// `exif` is not empty.
struct WebpContainer {
    int width = 0, height = 0;  // the canvas
    WebpBitstream still;        // when `frames` is empty
    std::vector<WebpAnimationFrame> frames;
    std::uint32_t background = 0xFFFFFFFF;  // ANIM's colour, as stored (blue, green, red, alpha)
    int loops = 0;
    std::vector<std::uint8_t> exif;  // the chunk's data
    bool exifFlag = true;            // VP8X says there is an EXIF chunk
    bool exifFirst = false;          // before the image data (writers put it after)
};

std::vector<std::uint8_t> WriteWebp(const WebpContainer& file);

// A TIFF structure whose first directory holds an orientation (1 to 8), little- or
// big-endian, after `prefix` (JPEG's "Exif\0\0", which some WebP writers keep).
std::vector<std::uint8_t> TiffOrientation(int orientation, bool bigEndian = false, const std::string& prefix = "");

}  // namespace dwtest
