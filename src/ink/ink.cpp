// What the stage's sinks share.
#include "ink/ink.hpp"

#include <algorithm>
#include <vector>

namespace dotwright::ink {

void CopyBits(const std::uint8_t* src, std::int64_t at, std::int32_t n, std::uint8_t* dst) {
    if (n <= 0) return;
    src += at / 8;
    const unsigned shift = static_cast<unsigned>(at % 8);
    const std::int32_t bytes = (n + 7) / 8;
    if (shift == 0) {
        std::copy_n(src, bytes, dst);
    } else {
        // The byte after the last one needed is read only when some of its bits are the run's.
        const std::int64_t last = (static_cast<std::int64_t>(shift) + n - 1) / 8;
        for (std::int32_t k = 0; k < bytes; ++k) {
            const unsigned next = k + 1 <= last ? src[k + 1] : 0u;
            dst[k] = static_cast<std::uint8_t>(static_cast<unsigned>(src[k]) << shift | next >> (8 - shift));
        }
    }
    if (n % 8 != 0) dst[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (n % 8));
}

void InkSink::PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) {
    if (rows <= 0 || width <= 0) return;
    std::vector<std::uint8_t> row((static_cast<std::size_t>(width) + 7) / 8);
    for (std::int32_t i = 0; i < rows; ++i) {
        CopyBits(bits, static_cast<std::int64_t>(i) * width, width, row.data());
        PutSegment(y0 + i, 0, row.data(), width);
    }
}

}  // namespace dotwright::ink
