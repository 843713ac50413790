/*
 * Turns the headers of a bitmap file into a BitmapFormat that the pixel decoder can use without
 * reading them again. Fields are read in file order, since each step fixes where the next begins:
 * header size, then compression and depth, then masks, colour table and pixel offset. Values are
 * held in wide integers and narrowed only after the size check. Uncompressed pixel data is checked
 * by arithmetic alone, while run-length data is decoded once with no sink. Failures leave by
 * exception, so a returned format has passed these checks or is empty.
 */
#include "picture/bitmap.hpp"

#include <bit>
#include <limits>
#include <string>

#include "errors.hpp"
#include "picture/reading.hpp"

namespace dotwright::picture {

using platform::InputFile;

void BitmapNotValid() { throw InvalidPicture("Bitmap image is not valid"); }
void BitmapReadFailed() { throw TruncatedFile("Stream read error"); }

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;

// Being noreturn, this can end a switch case without a break.
[[noreturn]] void Unsupported(const std::string& kind) {
    throw UnsupportedPicture("Unsupported bitmap format: " + kind);
}

std::int32_t LoadLeSigned32(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadLe32(p)); }

// Reads exactly `n` bytes at `offset` or fails with "Stream read error".
void ReadExact(InputFile& file, std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (offset > file.Size() || file.Size() - offset < n) BitmapReadFailed();
    if (file.ReadAt(offset, dst, n) != n) BitmapReadFailed();
}

// Shifts out the low zeros, then tests that adding 1 clears every remaining bit: 0x7C00 becomes
// 0x1F, and 0x1F & 0x20 is 0, while 5 & 6 leaves 4. A zero mask passes, as a channel may be
// absent.
bool IsContiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    std::uint64_t run = static_cast<std::uint64_t>(mask) >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

bool IsKnownHeaderSize(std::uint32_t size) {
    switch (size) {
        case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
        default: return false;
    }
}

}  // namespace

BitmapFormat ReadBitmapFormat(InputFile& file) {
    BitmapFormat f;
    const std::uint64_t size = file.Size();
    if (size == 0) return f;

    std::uint8_t fileHeader[kFileHeaderSize + 4];
    ReadExact(file, 0, fileHeader, kFileHeaderSize);
    // Tested before the header size is read, so a 14-byte file with another signature is invalid
    // rather than truncated.
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') BitmapNotValid();
    const std::uint32_t offBits = LoadLe32(fileHeader + 10);
    ReadExact(file, kFileHeaderSize, fileHeader + kFileHeaderSize, 4);
    const std::uint32_t headerSize = LoadLe32(fileHeader + kFileHeaderSize);
    if (!IsKnownHeaderSize(headerSize)) BitmapNotValid();

    // Holds the longest header IsKnownHeaderSize accepts, which is what bounds the read below. The
    // zeros stand in for fields of shorter headers.
    std::uint8_t h[124] = {};
    ReadExact(file, kFileHeaderSize, h, headerSize);
    const bool core = headerSize == 12;
    const bool os2 = headerSize == 16 || headerSize == 64;

    // 64 bits, because negating a height of -2^31 below would overflow 32.
    std::int64_t width, height;
    std::uint16_t planes, bpp;
    std::uint32_t compression = 0, colorsUsed = 0;
    if (core) {
        // These sides are unsigned 16-bit values, so such a picture is never top-down.
        width = LoadLe16(h + 4);
        height = LoadLe16(h + 6);
        planes = LoadLe16(h + 8);
        bpp = LoadLe16(h + 10);
    } else {
        width = LoadLeSigned32(h + 4);
        height = LoadLeSigned32(h + 8);
        planes = LoadLe16(h + 12);
        bpp = LoadLe16(h + 14);
        compression = LoadLe32(h + 16);  // fields a 16-byte header lacks read as 0
        colorsUsed = LoadLe32(h + 32);
    }
    if (planes != 1) BitmapNotValid();

    using Encoding = BitmapFormat::Encoding;
    bool fourMasks = false;
    switch (compression) {
        case 0: f.encoding = Encoding::Rgb; break;
        case 1: f.encoding = Encoding::Rle8; break;
        case 2: f.encoding = Encoding::Rle4; break;
        case 3:
            if (os2) Unsupported("OS/2 Huffman compression");
            f.encoding = Encoding::BitFields;
            break;
        case 4:
            if (os2) Unsupported("OS/2 RLE24 compression");
            Unsupported("JPEG compression");
        case 5: Unsupported("PNG compression");
        case 6:
            f.encoding = Encoding::BitFields;
            fourMasks = true;
            break;
        default: BitmapNotValid();
    }
    switch (bpp) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        case 64: Unsupported("64 bits per pixel");
        default: BitmapNotValid();
    }
    if ((f.encoding == Encoding::Rle8 && bpp != 8) || (f.encoding == Encoding::Rle4 && bpp != 4) ||
        (f.encoding == Encoding::BitFields && bpp != 16 && bpp != 32))
        BitmapNotValid();
    if (width < 0) BitmapNotValid();
    const bool topDown = height < 0;
    if (topDown) {
        // RowWriter counts run-length rows from the bottom only.
        if (f.encoding == Encoding::Rle8 || f.encoding == Encoding::Rle4) BitmapNotValid();
        height = -height;
    }

    // Bit-field masks sit inside the longer headers, or right after a 40-byte one.
    std::uint64_t tableStart = kFileHeaderSize + headerSize;
    // Default masks, kept for Rgb and overwritten for BitFields.
    if (bpp == 16) {
        f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
    } else if (bpp == 32) {
        f.masks[0] = 0xFF0000, f.masks[1] = 0x00FF00, f.masks[2] = 0x0000FF;
    }
    if (f.encoding == Encoding::BitFields) {
        const std::uint8_t* m = h + 40;
        std::uint8_t after[16];
        if (headerSize < 52) {
            std::size_t count = fourMasks ? 16 : 12;
            // The masks push the colour table back: after a 40-byte header it starts at 66 or 70
            // instead of 54.
            ReadExact(file, tableStart, after, count);
            tableStart += count;
            m = after;
        }
        for (int c = 0; c < 3; ++c) {
            f.masks[c] = LoadLe32(m + 4 * c);
            if (!IsContiguous(f.masks[c])) BitmapNotValid();
        }
        // Alpha: the fourth mask of the longer headers or of alpha bit fields. A mask
        // that is not one run of bits cannot be read and leaves the pixels opaque.
        if (fourMasks || (headerSize >= 56 && !os2)) {
            const std::uint32_t alpha = LoadLe32(m + 12);
            if (IsContiguous(alpha)) f.masks[3] = alpha;
        }
    }

    // Colour table: only palette pictures use it; in others it must be present but is
    // skipped. Indexes past the table are white.
    const std::uint64_t entrySize = core ? 3 : 4;
    std::uint64_t entries = colorsUsed;
    if (bpp <= 8) {
        const std::uint64_t full = std::uint64_t{1} << bpp;
        if (entries == 0) entries = full;
        // A short table ends where the pixels begin: with offBits 32 and tableStart 26, (32 - 26)
        // / 3 gives 2 entries.
        if (core && offBits > tableStart) entries = std::min(entries, (offBits - tableStart) / entrySize);
    }
    if (tableStart + entries * entrySize > size) BitmapReadFailed();
    if (bpp <= 8) {
        // Extra entries are not loaded but still count towards the table's length: 300 entries at
        // 8 bits load 256, and a zero offBits puts the pixels after all 300.
        const std::uint64_t used = std::min(entries, std::uint64_t{1} << bpp);
        std::uint8_t table[256 * 4];
        ReadExact(file, tableStart, table, static_cast<std::size_t>(used * entrySize));
        f.palette.assign(kPaletteSize, Rgba{255, 255, 255, 255});
        for (std::uint64_t i = 0; i < used; ++i) {
            const std::uint8_t* e = table + i * entrySize;
            // Entries are stored blue, green, red; a fourth byte is ignored.
            f.palette[static_cast<std::size_t>(i)] = Rgba{e[2], e[1], e[0], 255};
        }
    }
    f.dataOffset = offBits != 0 ? offBits : tableStart + entries * entrySize;
    f.bitsPerPixel = bpp;
    f.topDown = topDown;

    // Comes after the header and table checks, so an empty picture with a bad header still throws.
    if (width == 0 || height == 0) return BitmapFormat{};
    CheckPictureSize(width, height);
    f.width = static_cast<std::int32_t>(width);
    f.height = static_cast<std::int32_t>(height);

    if (f.encoding == Encoding::Rgb || f.encoding == Encoding::BitFields) {
        // Rows are padded to 4 bytes; the last row's padding may be missing.
        const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * bpp;
        // For 5 pixels of 24 bits, 120 bits round up to a stride of 16 bytes. Three such rows need
        // 2 * 16 + 15 = 47 bytes.
        f.rowStride = (rowBits + 31) / 32 * 4;
        const std::uint64_t needed = f.rowStride * static_cast<std::uint64_t>(height - 1) + (rowBits + 7) / 8;
        if (f.dataOffset > size || size - f.dataOffset < needed) BitmapReadFailed();
    } else {
        // Needs the sides and dataOffset set above, since a zero side makes the decoder return at
        // once.
        DecodeBitmapPixels(file, f, nullptr);
    }
    return f;
}

}  // namespace dotwright::picture
