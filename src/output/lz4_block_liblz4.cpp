// LZ4 blocks through liblz4's high-compression encoder.
#include <lz4.h>
#include <lz4hc.h>

#include <limits>
#include <stdexcept>

#include "errors.hpp"
#include "output/lz4_block.hpp"

namespace dotwright::output {

std::vector<std::uint8_t> Lz4Block(std::span<const std::uint8_t> data) {
    if (data.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE))
        throw UnsupportedPicture("LZ4 compresses at most " + std::to_string(LZ4_MAX_INPUT_SIZE) +
                                 " bytes at once: this image takes " + std::to_string(data.size()));
    const int size = static_cast<int>(data.size());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(LZ4_compressBound(size)));
    // The default level: within a few per cent of the smallest, at several times its speed.
    const int n = LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data()), size,
                                  static_cast<int>(out.size()), LZ4HC_CLEVEL_DEFAULT);
    if (n <= 0 && size > 0) throw std::runtime_error("LZ4 compression failed");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace dotwright::output
