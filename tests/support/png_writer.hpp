#pragma once
// A small PNG writer for tests and fuzz seeds: any colour type, bit depth, interlace,
// transparency and IDAT splitting, with hooks that corrupt each stage on purpose.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dwtest {

// A picture as a PNG file stores it: row-major from the top, `Channels()` samples a
// pixel at the file's bit depth (palette pictures: one index a pixel).
struct PngImage {
    int w = 0, h = 0;
    int colourType = 6;  // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA
    int bitDepth = 8;
    std::vector<std::uint16_t> samples;
    std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, when not empty
    std::vector<std::uint8_t> paletteAlpha;            // tRNS of a palette picture, when not empty
    std::optional<std::array<std::uint16_t, 3>> key;   // tRNS of a gray (first value) or RGB picture

    int Channels() const;
    std::uint16_t At(int x, int y, int channel) const;
};

// The colours of a picture, row-major from the top, red, green, blue, alpha.
using Rgba8 = std::array<std::uint8_t, 4>;

// The picture that stores `colours` (w x h) as `colourType` at `bitDepth`: gray takes
// red, sub-byte depths take the top bits, 16 bits take v * 257, a palette lists the
// distinct colours in order of appearance (their alpha in tRNS unless all are opaque).
PngImage ImageFromColours(int w, int h, const std::vector<Rgba8>& colours, int colourType, int bitDepth);

struct PngChunk {
    std::string type;  // four letters, written as given
    std::vector<std::uint8_t> data;
    std::optional<std::uint32_t> length;  // written instead of the data's length
    bool badCrc = false;                  // CRC with its lowest bit flipped
};

struct PngOptions {
    bool interlaced = false;
    int filter = -1;            // 0 to 4 for every row; -1: the five in turn, row after row
    int level = 6;              // zlib compression level
    std::size_t idatSize = 0;   // compressed bytes a IDAT chunk (0: all in one)
    // Hooks, each run on what the writer has made so far.
    std::function<void(std::vector<std::uint8_t>&)> editFiltered;    // filter bytes and filtered rows
    std::function<void(std::vector<std::uint8_t>&)> editCompressed;  // the zlib stream
    std::function<void(std::vector<PngChunk>&)> editChunks;          // IHDR ... IEND
};

// The 13 bytes of an IHDR chunk.
std::vector<std::uint8_t> PngHeaderData(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType,
                                        int interlace = 0, int compression = 0, int filterMethod = 0);

// Signature and chunks, with their lengths and CRCs.
std::vector<std::uint8_t> PngFile(const std::vector<PngChunk>& chunks);

// Encodes `image`. Throws std::invalid_argument for samples the depth cannot hold or a
// depth the colour type does not allow.
std::vector<std::uint8_t> WritePng(const PngImage& image, const PngOptions& options = {});

// One frame of an animation: its pixels, of the picture's colour type and depth (a
// palette picture's indexes refer to the picture's palette), where they go, how long
// they show, and what is done before and after.
struct ApngFrame {
    PngImage image;
    int x = 0, y = 0;
    int delayNumerator = 1, delayDenominator = 10;
    int dispose = 0;  // 0 leave, 1 clear, 2 put back
    int blend = 0;    // 0 replace, 1 blend over
};

struct ApngFile {
    // The IDAT picture, which gives IHDR, PLTE and tRNS; with `defaultIsFrame` the first
    // frame is this picture (its image is not used), else it is shown by viewers
    // without animation alone.
    PngImage defaultImage;
    bool defaultIsFrame = true;
    std::vector<ApngFrame> frames;
    int plays = 0;
    int declaredFrames = -1;  // acTL's count; -1: the frames'
    PngOptions options;       // interlace, filters, idatSize (fdAT pieces too), editChunks on the whole
};

// Signature, IHDR, PLTE/tRNS, acTL, the frames' fcTL and IDAT or fdAT chunks in sequence,
// IEND.
std::vector<std::uint8_t> WriteApng(const ApngFile& file);

// A PNG of w x h zero samples (black, or transparent with alpha) at `bitDepth` and
// `colourType`, filter 0 on every row, deflated as it is made so that pictures of
// billions of pixels take little memory and a few seconds to write.
std::vector<std::uint8_t> WriteZeroPng(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType);

}  // namespace dwtest
