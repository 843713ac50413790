#pragma once
// JPEG files for tests and seeds, written by libjpeg's own compressor: grey, YCbCr or
// CMYK (Adobe's inverted, as libjpeg writes it), baseline or progressive, with an EXIF
// orientation when asked.
#include <cstdint>
#include <vector>

namespace dwtest {

struct JpegImage {
    int width = 0, height = 0;
    int components = 3;                 // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
    std::vector<std::uint8_t> samples;  // width * height * components, rows from the top
    int quality = 95;
    bool progressive = false;
    bool fullChroma = false;  // 4:4:4 rather than libjpeg's 4:2:0
    int orientation = 0;      // an EXIF segment with this orientation; 0: none
};

std::vector<std::uint8_t> WriteJpeg(const JpegImage& image);

// The body of an EXIF APP1 segment holding one orientation tag.
std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian = false);

}  // namespace dwtest
