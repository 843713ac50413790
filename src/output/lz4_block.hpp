#pragma once
// LZ4 blocks (the block format, without a frame), as LZ4_decompress_safe reads them.
#include <cstdint>
#include <span>
#include <vector>

namespace dotwright::output {

// `data` as one LZ4 block. Built on liblz4's high-compression encoder where the build
// has it (lz4_block_liblz4.cpp), on an encoder of our own elsewhere (lz4_block_own.cpp).
std::vector<std::uint8_t> Lz4Block(std::span<const std::uint8_t> data);

// The encoder of our own, for builds without liblz4 and for the tests that hold it to
// LZ4's decoder: greedy matches found through a hash of four bytes.
std::vector<std::uint8_t> Lz4BlockOwn(std::span<const std::uint8_t> data);

}  // namespace dotwright::output
