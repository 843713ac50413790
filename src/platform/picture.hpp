#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::platform {

// Receives a picture's pixels as black flags: `count` pixels of row `y` (0 = top row)
// from column `x0` on, one bit each, most significant bit first, pixel x0 in the top
// bit of bits[0]. `x0` is a multiple of 8 and the bits after the last pixel are 0.
// Every pixel is delivered at most once; pixels never delivered are not black.
class PixelSink {
public:
    virtual ~PixelSink() = default;
    virtual void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) = 0;
};

// Geometry and pixel format of a bitmap file, as its headers give it.
struct BitmapFormat {
    enum class Encoding { Rgb, Rle8, Rle4, BitFields };
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    Encoding encoding = Encoding::Rgb;
    std::uint32_t masks[3] = {0, 0, 0};     // red, green, blue for 16 and 32 bits per pixel
    std::vector<std::uint8_t> paletteBlack;  // per palette index: 1 when the entry is black
    std::uint64_t dataOffset = 0;
    std::uint64_t rowStride = 0;             // uncompressed rows
};

// A loaded picture. Loading checks the whole file, so reading the pixels afterwards
// fails only when the file changes in between.
class TPicture {
public:
    // Chooses the reader by the file's extension and loads the file.
    static std::unique_ptr<TPicture> LoadFromFile(const std::string& path);
    // Loads a Windows bitmap from an open file.
    static std::unique_ptr<TPicture> LoadBitmap(std::unique_ptr<InputFile> file);

    std::int32_t Width() const { return format_.width; }
    std::int32_t Height() const { return format_.height; }
    const BitmapFormat& Format() const { return format_; }

    // Delivers every pixel to `sink`, in the file's row order.
    void ReadPixels(PixelSink& sink);

private:
    TPicture(std::unique_ptr<InputFile> file, BitmapFormat format);

    std::unique_ptr<InputFile> file_;
    BitmapFormat format_;
};

}  // namespace dotwright::platform
