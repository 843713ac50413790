#pragma once
// JPEG pictures, through the system's decoder: libjpeg-turbo, or the Windows Imaging
// Component; which one is the build's choice (jpeg_libjpeg.cpp, jpeg_wic.cpp, or
// jpeg_absent.cpp where there is none).
//
// Baseline and progressive, grey, YCbCr, RGB and CMYK (Adobe's inverted CMYK as
// Photoshop writes it), 8 bits a sample. The EXIF orientation is applied unless
// LoadOptions::orient is false. Sequential pictures are decoded a band of rows at a
// time; progressive ones, and those turned by a quarter, are held whole while read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True for FF D8 FF: a start-of-image marker and the next marker.
bool IsJpegSignature(const std::uint8_t* head, std::size_t size);

// Whether this build decodes JPEG.
bool JpegIsRead();

// Reads and checks the headers (the size, the colour space, the orientation).
std::unique_ptr<Picture> LoadJpeg(std::unique_ptr<platform::InputFile> file, const LoadOptions& options);

// The most memory a JPEG decode may take (the decoder's own buffers and a whole
// picture where one is held) when the run sets no working-memory limit; under one,
// that limit. A picture that needs more is refused before it is allocated.
inline constexpr std::uint64_t kJpegMemoryLimit = std::uint64_t{1} << 30;

// The EXIF orientation (1 to 8) in the body of an APP1 segment ("Exif\0\0" and a TIFF
// structure); 1 where it says none or is not EXIF.
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// The EXIF orientation of a whole JPEG file: from the first APP1 "Exif" segment among
// the markers before the first scan; 1 where there is none.
int JpegFileOrientation(const std::uint8_t* file, std::size_t size);

// The first frame header of a JPEG file, found by the same marker walk: its marker (FF
// C0 to FF CF but for the tables' markers) and sample precision; marker 0 where none
// comes before the first scan or the walk stops at a broken length.
struct JpegFrameHeader {
    int marker = 0;
    int precision = 0;
};
JpegFrameHeader FirstJpegFrameHeader(const std::uint8_t* file, std::size_t size);

// Lossless JPEG (frame markers C3, C7, CB and CF) and JPEG of 12-bit samples are valid
// pictures that the decoders of this build do not read: the line that says so, with a
// command that converts the file named `name` ("-" for standard input). Empty for
// every other frame.
std::string UnreadJpegAdvice(const JpegFrameHeader& frame, const std::string& name);

// Where pixel (x, y) of the picture as shown (`width` x `height` after the turn) is
// stored, for orientation 1 to 8 of a stored picture of `storedWidth` x `storedHeight`.
struct StoredAt {
    std::int32_t x, y;
};
StoredAt OrientedSource(int orientation, std::int32_t x, std::int32_t y, std::int32_t storedWidth, std::int32_t storedHeight);

}  // namespace dotwright::picture
