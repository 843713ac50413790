// Any bytes as a PNG file, through the loading, ink, packing and text steps of a run.
// The reader's own exceptions are expected; anything else escaping, a broken promise
// of the reader or the ink stage, a crash or a sanitizer report is a finding.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.hpp"
#include "picture/png.hpp"

namespace {

// Rewrites the CRC of every whole chunk, so that mutations reach past the CRC checks.
void RepairCrcs(std::vector<std::uint8_t>& f) {
    for (std::size_t at = 8; f.size() >= 12 && at <= f.size() - 12;) {
        const std::size_t length = std::size_t{f[at]} << 24 | std::size_t{f[at + 1]} << 16 |
                                   std::size_t{f[at + 2]} << 8 | f[at + 3];
        if (length > f.size() - 12 - at) return;
        const auto crc = static_cast<std::uint32_t>(crc32(0L, f.data() + at + 4, static_cast<uInt>(length + 4)));
        for (int k = 0; k < 4; ++k) f[at + 8 + length + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    std::vector<std::uint8_t> file(data, data + size);
    if (size % 2 == 0) RepairCrcs(file);  // odd sizes keep their CRCs as they are
    try {
        // Half the inputs read an animation's frames, half its default image.
        picture::LoadOptions options;
        options.frames = (size >> 1 & 1) != 0;
        auto picture = picture::LoadPng(fuzzcheck::Input(std::move(file)), options);
        fuzzcheck::CheckPicture(*picture, size == 0 ? 0 : data[size - 1], size < 2 ? 0 : data[size - 2]);
    } catch (const Failure&) {
    }
    return 0;
}
