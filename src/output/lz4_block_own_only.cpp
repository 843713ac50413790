// LZ4 blocks where the build has no liblz4: the encoder of our own.
#include "output/lz4_block.hpp"

namespace dotwright::output {

std::vector<std::uint8_t> Lz4Block(std::span<const std::uint8_t> data) { return Lz4BlockOwn(data); }

}  // namespace dotwright::output
