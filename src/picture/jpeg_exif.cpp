// What every JPEG decoder of the build shares: the signature, the EXIF orientation,
// the frames that no decoder reads, and where each turn takes a pixel from.
#include <cstring>

#include "picture/jpeg.hpp"
#include "picture/reading.hpp"
#include "picture/recognised.hpp"

namespace dotwright::picture {

bool IsJpegSignature(const std::uint8_t* head, std::size_t size) {
    return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const std::uint8_t* tiff = data + 6;
    const std::size_t n = size - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    const auto u16 = [&](std::size_t at) { return little ? LoadLe16(tiff + at) : LoadBe16(tiff + at); };
    const auto u32 = [&](std::size_t at) { return little ? LoadLe32(tiff + at) : LoadBe32(tiff + at); };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const std::size_t entries = u16(ifd);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t at = ifd + 2 + 12 * k;
        if (at > n || n - at < 12) return 1;
        // Tag 0x0112, a SHORT, one value, held in the entry itself.
        if (u16(at) == 0x0112) {
            const unsigned value = u16(at + 2) == 3 && u32(at + 4) == 1 ? u16(at + 8) : 1;
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

int JpegFileOrientation(const std::uint8_t* file, std::size_t size) {
    std::size_t at = 2;
    while (at + 4 <= size && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill bytes
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the first scan, or the end
        const std::size_t length = LoadBe16(file + at + 2);
        if (length < 2 || length > size - at - 2) break;
        if (marker == 0xE1 && length >= 8 && std::memcmp(file + at + 4, "Exif", 4) == 0)
            return ExifOrientation(file + at + 4, length - 2);
        at += 2 + length;
    }
    return 1;
}

JpegFrameHeader FirstJpegFrameHeader(const std::uint8_t* file, std::size_t size) {
    std::size_t at = 2;
    while (at + 4 <= size && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill bytes
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length = LoadBe16(file + at + 2);
        if (length < 2 || length > size - at - 2) break;
        // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) are no frames.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return JpegFrameHeader{marker, length > 2 ? file[at + 4] : 0};
        at += 2 + length;
    }
    return {};
}

std::string UnreadJpegAdvice(const JpegFrameHeader& frame, const std::string& name) {
    const int m = frame.marker;
    if (m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF) return ConversionAdvice("lossless JPEG", name);
    if (frame.precision == 12) return ConversionAdvice("12-bit JPEG", name);
    return {};
}

StoredAt OrientedSource(int orientation, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    switch (orientation) {
        case 2: return {w - 1 - x, y};          // mirrored left to right
        case 3: return {w - 1 - x, h - 1 - y};  // turned half round
        case 4: return {x, h - 1 - y};          // mirrored top to bottom
        case 5: return {y, x};                  // mirrored along the main diagonal
        case 6: return {y, h - 1 - x};          // to be turned a quarter clockwise
        case 7: return {w - 1 - y, h - 1 - x};  // mirrored along the other diagonal
        case 8: return {w - 1 - y, x};          // to be turned a quarter anticlockwise
        default: return {x, y};
    }
}

}  // namespace dotwright::picture
