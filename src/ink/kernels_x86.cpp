// The loops twice on x86: for any processor, and for those with AVX2, which runs them
// about twice as fast; the choice is made once, by what the processor says it has.
#include "ink/kernels.hpp"

namespace dotwright::ink {
namespace {

bool HasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

[[gnu::target("avx2")]] void LumaAvx2(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out) {
    kernels::LumaRow(bgr, n, out);
}
void LumaPlain(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out) { kernels::LumaRow(bgr, n, out); }

[[gnu::target("avx2")]] void GreyAvx2(const std::uint8_t* bgr, std::size_t n, std::uint32_t top, bool invert,
                                      std::uint8_t* out) {
    kernels::GreyRow(bgr, n, top, invert, out);
}
void GreyPlain(const std::uint8_t* bgr, std::size_t n, std::uint32_t top, bool invert, std::uint8_t* out) {
    kernels::GreyRow(bgr, n, top, invert, out);
}

template <ColourFormat F, class Out>
[[gnu::target("avx2")]] void ColourAvx2(const std::uint8_t* bgr, std::size_t n, Out* out) {
    kernels::ColourRow<F>(bgr, n, out);
}
template <ColourFormat F, class Out>
void ColourPlain(const std::uint8_t* bgr, std::size_t n, Out* out) {
    kernels::ColourRow<F>(bgr, n, out);
}

template <ColourFormat F, class Out>
void Colour(const std::uint8_t* bgr, std::size_t n, Out* out) {
    if (HasAvx2()) ColourAvx2<F>(bgr, n, out);
    else ColourPlain<F>(bgr, n, out);
}

}  // namespace

void LumaRowBgr(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out) {
    if (HasAvx2()) LumaAvx2(bgr, n, out);
    else LumaPlain(bgr, n, out);
}

void GreyRowBgr(const std::uint8_t* bgr, std::size_t n, int bits, bool invert, std::uint8_t* out) {
    const std::uint32_t top = (1u << bits) - 1;
    if (HasAvx2()) GreyAvx2(bgr, n, top, invert, out);
    else GreyPlain(bgr, n, top, invert, out);
}

void ColourRowBgr(const std::uint8_t* bgr, std::size_t n, ColourFormat format, std::uint32_t* words,
                  std::uint8_t* bytes) {
    switch (format) {
        case ColourFormat::Rgb565: Colour<ColourFormat::Rgb565>(bgr, n, words); break;
        case ColourFormat::Bgr565: Colour<ColourFormat::Bgr565>(bgr, n, words); break;
        case ColourFormat::Rgb332: Colour<ColourFormat::Rgb332>(bgr, n, bytes); break;
        case ColourFormat::Rgb888: Colour<ColourFormat::Rgb888>(bgr, n, words); break;
    }
}

}  // namespace dotwright::ink
