/*
 * Builds a netpbm file in one string: header text first, then the raster row by row, copied out as
 * bytes at the end. The kind picks the raster form: 1 to 3 are decimal text, 4 is packed bits, 5
 * and 6 are binary samples. A bad kind or sample count throws before any output is built.
 */
#include "support/pnm_writer.hpp"

#include <stdexcept>

namespace dwtest {

std::vector<std::uint8_t> WritePnm(const PnmImage& image, const PnmLayout& layout) {
    if (image.kind < 1 || image.kind > 6) throw std::invalid_argument("netpbm kind must be 1 to 6");
    // The kinds repeat in threes: 1 and 4 leave 1 (PBM), 2 and 5 leave 2 (PGM), 3 and 6 leave 0
    // (PPM).
    const bool bitmap = image.kind % 3 == 1, plain = image.kind <= 3;
    const std::size_t channels = image.kind % 3 == 0 ? 3 : 1;
    const auto w = static_cast<std::size_t>(image.w), h = static_cast<std::size_t>(image.h);
    if (image.samples.size() != w * h * channels) throw std::invalid_argument("wrong number of samples");

    std::string out = "P";
    out += std::to_string(image.kind);
    out += layout.after[0];
    out += std::to_string(image.w);
    out += layout.after[1];
    out += std::to_string(image.h);
    out += layout.after[2];
    if (!bitmap) {
        out += std::to_string(image.maxval);
        out += layout.after[3];
    }
    auto byte = [&out](unsigned v) { out.push_back(static_cast<char>(v & 0xFF)); };
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint16_t* row = image.samples.data() + y * w * channels;
        if (plain) {
            for (std::size_t i = 0; i < w * channels; ++i) {
                if (i != 0) out += layout.sampleSeparator;
                out += std::to_string(row[i]);
            }
            out += layout.rowEnd;
        } else if (bitmap) {
            // A row of 10 pixels takes two bytes: the second holds pixels 8 and 9 in bits 7 and 6,
            // and its low six bits are padding.
            for (std::size_t x = 0; x < w; x += 8) {
                unsigned bits = 0;
                for (std::size_t k = 0; k < 8; ++k)
                    if (x + k < w ? row[x + k] != 0 : layout.setPaddingBits) bits |= 0x80u >> k;
                byte(bits);
            }
        } else {
            for (std::size_t i = 0; i < w * channels; ++i) {
                if (image.maxval > 255) byte(row[i] >> 8u);
                byte(row[i]);
            }
        }
    }
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace dwtest
