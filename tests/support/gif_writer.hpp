#pragma once
// GIF files for tests and seeds: frames with rectangles, local tables, transparency,
// disposal and interlace, an LZW encoder with the choices encoders differ in, and
// ways to write what no encoder should (hand-made code streams, raw blocks).
#include <cstdint>
#include <string>
#include <vector>

namespace dwtest {

struct GifColour {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Where LZW encoders differ.
struct LzwStyle {
    bool leadingClear = true;    // a clear code first
    bool endCode = true;         // an end code last
    bool deferredClear = false;  // a full table is kept and codes go on at 12 bits, instead of a clear
    int clearAfter = 0;          // with deferredClear: a clear this many codes after the table is full (0: never)
    int clearEvery = 0;          // a clear after this many codes, full or not (0: never)
};

// What an encoding went through, so that tests can tell they reached an edge.
struct LzwStats {
    int clears = 0;          // clear codes written, the leading one included
    int codesWhileFull = 0;  // codes written while the table was full
    int kwkwk = 0;           // codes for the entry the decoder has yet to make
    int widest = 0;          // widest code, in bits
};

// The code bytes of `indexes` (each below 2^minCodeSize), before they are cut into
// sub-blocks. Codes widen once the entry 2^width is made; minCodeSize 1, which
// readers refuse or read differently, is written by that rule too.
std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& indexes, int minCodeSize,
                                    const LzwStyle& style = {}, LzwStats* stats = nullptr);

// A code stream by hand: each code at its width, from the least significant bit.
struct LzwCode {
    int value, width;
};
std::vector<std::uint8_t> PackCodes(const std::vector<LzwCode>& codes);

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> indexes;  // width * height, rows from the top as shown
    std::vector<GifColour> localTable;  // none when empty; padded with black to a power of 2
    int transparent = -1;               // -1: none
    int disposal = 0;
    int delay = 10;          // hundredths of a second, in the graphic control extension
    bool control = false;    // a graphic control extension even without transparency or disposal
    bool interlaced = false;
    int codeSize = 0;        // LZW minimum code size; 0: the smallest for the table (at least 2)
    LzwStyle lzw;
    bool rawData = false;    // write `data` as the code bytes instead of encoding `indexes`
    std::vector<std::uint8_t> data;
    int subBlock = 255;      // data sub-block length, 1 to 255
    std::vector<std::uint8_t> before;  // raw bytes ahead of the frame's own blocks
};

struct GifFile {
    std::string signature = "GIF89a";
    int width = 0, height = 0;
    std::vector<GifColour> globalTable;  // none when empty; padded as local tables
    std::uint8_t background = 0;
    std::vector<GifFrame> frames;
    std::vector<std::uint8_t> beforeTrailer;  // raw bytes after the last frame
    bool trailer = true;
    std::vector<std::uint8_t> afterTrailer;
};

std::vector<std::uint8_t> WriteGif(const GifFile& gif);

// `data` cut into sub-blocks of `size` bytes and the terminator.
std::vector<std::uint8_t> GifSubBlocks(const std::vector<std::uint8_t>& data, int size = 255);
// An extension: introducer, label, `data` as sub-blocks.
std::vector<std::uint8_t> GifExtension(std::uint8_t label, const std::vector<std::uint8_t>& data);
// A graphic control extension.
std::vector<std::uint8_t> GifControl(int disposal, int transparent, int delay = 10);

// Rows in the order an interlaced image stores them.
std::vector<int> GifInterlacedRows(int height);

}  // namespace dwtest
