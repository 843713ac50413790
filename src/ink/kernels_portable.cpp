// The loops as the compiler builds them for any processor.
#include "ink/kernels.hpp"

namespace dotwright::ink {

// Does nothing, so a waiting loop simply goes round again at full speed.
void SpinPause() {}

void LumaRowBgr(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out) { kernels::LumaRow(bgr, n, out); }

void GreyRowBgr(const std::uint8_t* bgr, std::size_t n, int bits, bool invert, std::uint8_t* out) {
    // The top level is the largest value the bits can hold: 1 bit gives 1, 4 bits give 15, 8 bits
    // give 255.
    kernels::GreyRow(bgr, n, (1u << bits) - 1, invert, out);
}

void BlackRowBgr(const std::uint8_t* bgr, std::size_t n, bool invert, std::uint8_t* bits) {
    kernels::BlackRow(bgr, n, invert, bits);
}

void ColourRowBgr(const std::uint8_t* bgr, std::size_t n, ColourFormat format, std::uint32_t* words,
                  std::uint8_t* bytes) {
    switch (format) {
        case ColourFormat::Rgb565: kernels::ColourRow<ColourFormat::Rgb565>(bgr, n, words); break;
        case ColourFormat::Bgr565: kernels::ColourRow<ColourFormat::Bgr565>(bgr, n, words); break;
        case ColourFormat::Rgb332: kernels::ColourRow<ColourFormat::Rgb332>(bgr, n, bytes); break;
        case ColourFormat::Rgb888: kernels::ColourRow<ColourFormat::Rgb888>(bgr, n, words); break;
        default: break;  // the other forms are made a pixel at a time
    }
}

}  // namespace dotwright::ink
