#pragma once
// LVGL 9's compressed images: the payload (palette and pixels) in RLE or LZ4 blocks
// behind the 12-byte prefix its image decoder reads.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dotwright::output {

enum class Compression : std::uint8_t {
    None,
    Rle,   // LVGL's own run-length code
    Lz4,   // one LZ4 block
    Auto,  // the smallest of none, RLE and LZ4
};

// RLE as lv_rle_decompress reads it: blocks of `block` bytes (the last one padded with
// zeros), each run a control byte then its blocks: 0x80 | n before n blocks as they
// are, n before one block said n times; n from 1 to 127. Data that is not a whole
// number of blocks ends in a run as they are, since LVGL drops the last block of a
// run said several times when that block is not whole.
std::vector<std::uint8_t> RleBlocks(std::span<const std::uint8_t> data, std::size_t block);

// The payload as an LVGL 9 image holds it.
struct LvglPayload {
    Compression method = Compression::None;  // None, Rle or Lz4: what was chosen
    std::vector<std::uint8_t> bytes;         // the prefix and the compressed data; empty for None
    // The sizes compared, for Auto's comment: as they are, RLE and LZ4 with the prefix.
    std::size_t plain = 0, rle = 0, lz4 = 0;
};

// Compresses `payload` as asked, `block` the bytes of LVGL's RLE block for the form:
// the prefix (the method in the low 4 bits of a little-endian word, the compressed
// size, the size the payload had, each 32 bits little-endian), then the data. Auto
// keeps the smallest, the payload as it is on a tie.
LvglPayload CompressForLvgl(Compression asked, std::span<const std::uint8_t> payload, std::size_t block);

// What CompressForLvgl can give at the most for a payload of `size` bytes: zeros of a
// length no compression of such a payload passes, with Auto's sizes each at their
// most, so that a text measured with it is never shorter than the text written.
LvglPayload CompressionBound(Compression asked, std::size_t size, std::size_t block);

// "RLE" or "LZ4", and for Auto the sizes it chose among.
std::string DescribeCompression(Compression asked, const LvglPayload& payload);

}  // namespace dotwright::output
