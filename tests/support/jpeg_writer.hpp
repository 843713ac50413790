#pragma once
// JPEG files for tests and seeds, written by libjpeg's own compressor: grey, YCbCr or
// CMYK (Adobe's inverted, as libjpeg writes it), baseline or progressive, with an EXIF
// orientation when asked; marker segments put into them; and, written by hand, the
// frame types that libjpeg's compressor does not write.
#include <cstddef>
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

// An RGB picture with what photos have, made from a seed: a sky that shades into a
// lit ground, shapes with hard edges and shading of their own, texture at several
// scales and a grain; quality 90 at 4:2:0, as cameras and phones save.
JpegImage PhotoLike(int width, int height, std::uint32_t seed = 1);

// The body of an EXIF APP1 segment holding one orientation tag.
std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian = false);

// A marker segment: FF, `marker`, the length (two bytes, most significant first,
// counting themselves) and `body` (at most 65533 bytes).
std::vector<std::uint8_t> JpegSegment(std::uint8_t marker, const std::vector<std::uint8_t>& body);

// `segment` `count` times over.
std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& segment, std::size_t count);

// `jpeg` with `inserted` at byte `at` (2: right after the start-of-image marker).
std::vector<std::uint8_t> Inserted(const std::vector<std::uint8_t>& jpeg, std::size_t at,
                                   const std::vector<std::uint8_t>& inserted);

// The first whole segment of marker FF `marker` before the first scan's data (FF,
// marker, length, body); empty when there is none.
std::vector<std::uint8_t> SegmentOf(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker);

// Where the first scan's entropy-coded data ends: the offset of the marker after it.
std::size_t FirstScanEnd(const std::vector<std::uint8_t>& jpeg);

// A grey picture of one flat level, half the sample range (128, or 2048 at 12 bits),
// written marker by marker, for frames libjpeg's compressor does not write: `frame`
// 0xC0 (baseline) or 0xC1 (extended) with `precision` 8 or 12, every block a DC
// difference of 0 and an end of block; or 0xC3 (lossless, left predictor), every
// sample a difference of 0. One Huffman code of one bit stands for each.
std::vector<std::uint8_t> WriteFlatJpeg(std::uint8_t frame, int precision, int width, int height);

}  // namespace dwtest
