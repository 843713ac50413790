// The loops twice on x86: for any processor, and for those with AVX2, which runs them
// about twice as fast; the choice is made once, by what the processor says it has.
#include "ink/kernels.hpp"

#include <cpuid.h>
#include <immintrin.h>

namespace dotwright::ink {
namespace {

// Asked of the processor on first use, not by __builtin_cpu_supports: that links in
// the compiler's feature survey, which runs before main in every run, small picture or
// not, and costs a run on a virtual machine tens of microseconds (each CPUID is a trap).
bool AskAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    // The system saves the vector registers (XMM and YMM state) across switches.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u || __get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

bool HasAvx2() {
    static const bool avx2 = AskAvx2();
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

// Sixteen bytes at p below and sixteen at p + 48 above.
[[gnu::target("avx2")]] inline __m256i LoadPair(const std::uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// Sixteen pixels (48 bytes) at a time: each byte ORed with the next two, so that a
// pixel's first byte holds the OR of its three; a shuffle gathers those bytes, in the
// order that puts pixel 0 in the top bit of the mask's first byte.
[[gnu::target("avx2")]] void BlackAvx2(const std::uint8_t* bgr, std::size_t n, bool invert, std::uint8_t* bits) {
    // Lane j of each half holds pixel 7 - j of that half; -1 takes nothing.
    const __m128i fromA = _mm_setr_epi8(-1, -1, 15, 12, 9, 6, 3, 0, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i fromB = _mm_setr_epi8(5, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 14, 11, 8);
    const __m128i fromC = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 13, 10, 7, 4, 1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const unsigned flip = invert ? 0xFFFFu : 0u;
    std::size_t i = 0;
    // Thirty-two pixels at a time, the second sixteen in the upper lanes, where the same
    // steps apply lane by lane.
    {
        const __m256i fromA2 = _mm256_broadcastsi128_si256(fromA), fromB2 = _mm256_broadcastsi128_si256(fromB),
                      fromC2 = _mm256_broadcastsi128_si256(fromC);
        const __m256i zero2 = _mm256_setzero_si256();
        const std::uint32_t flip2 = invert ? 0xFFFFFFFFu : 0u;
        for (; i + 32 <= n; i += 32, bgr += 96, bits += 4) {
            const __m256i a = LoadPair(bgr), b = LoadPair(bgr + 16), c = LoadPair(bgr + 32);
            const __m256i oa = _mm256_or_si256(a, _mm256_or_si256(_mm256_alignr_epi8(b, a, 1), _mm256_alignr_epi8(b, a, 2)));
            const __m256i ob = _mm256_or_si256(b, _mm256_or_si256(_mm256_alignr_epi8(c, b, 1), _mm256_alignr_epi8(c, b, 2)));
            const __m256i oc = _mm256_or_si256(c, _mm256_or_si256(_mm256_srli_si256(c, 1), _mm256_srli_si256(c, 2)));
            const __m256i firsts = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(oa, fromA2), _mm256_shuffle_epi8(ob, fromB2)),
                _mm256_shuffle_epi8(oc, fromC2));
            const std::uint32_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(firsts, zero2))) ^ flip2;
            std::memcpy(bits, &mask, 4);  // x86 stores the low byte first: pixels 0-7 first
        }
    }
    for (; i + 16 <= n; i += 16, bgr += 48, bits += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32));
        const __m128i oa = _mm_or_si128(a, _mm_or_si128(_mm_alignr_epi8(b, a, 1), _mm_alignr_epi8(b, a, 2)));
        const __m128i ob = _mm_or_si128(b, _mm_or_si128(_mm_alignr_epi8(c, b, 1), _mm_alignr_epi8(c, b, 2)));
        const __m128i oc = _mm_or_si128(c, _mm_or_si128(_mm_srli_si128(c, 1), _mm_srli_si128(c, 2)));
        // Pixels 0-5 from a, 6-10 from b (6 and 7 in the first half, 8-10 in the second), 11-15 from c.
        const __m128i firsts = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(oa, fromA), _mm_shuffle_epi8(ob, fromB)),
                                            _mm_shuffle_epi8(oc, fromC));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(firsts, zero))) ^ flip;
        bits[0] = static_cast<std::uint8_t>(mask);
        bits[1] = static_cast<std::uint8_t>(mask >> 8);
    }
    kernels::BlackRow(bgr, n - i, invert, bits);
}
void BlackPlain(const std::uint8_t* bgr, std::size_t n, bool invert, std::uint8_t* bits) {
    kernels::BlackRow(bgr, n, invert, bits);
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

void SpinPause() { _mm_pause(); }

void LumaRowBgr(const std::uint8_t* bgr, std::size_t n, std::uint8_t* out) {
    if (HasAvx2()) LumaAvx2(bgr, n, out);
    else LumaPlain(bgr, n, out);
}

void GreyRowBgr(const std::uint8_t* bgr, std::size_t n, int bits, bool invert, std::uint8_t* out) {
    const std::uint32_t top = (1u << bits) - 1;
    if (HasAvx2()) GreyAvx2(bgr, n, top, invert, out);
    else GreyPlain(bgr, n, top, invert, out);
}

void BlackRowBgr(const std::uint8_t* bgr, std::size_t n, bool invert, std::uint8_t* bits) {
    if (HasAvx2()) BlackAvx2(bgr, n, invert, bits);
    else BlackPlain(bgr, n, invert, bits);
}

void ColourRowBgr(const std::uint8_t* bgr, std::size_t n, ColourFormat format, std::uint32_t* words,
                  std::uint8_t* bytes) {
    switch (format) {
        case ColourFormat::Rgb565: Colour<ColourFormat::Rgb565>(bgr, n, words); break;
        case ColourFormat::Bgr565: Colour<ColourFormat::Bgr565>(bgr, n, words); break;
        case ColourFormat::Rgb332: Colour<ColourFormat::Rgb332>(bgr, n, bytes); break;
        case ColourFormat::Rgb888: Colour<ColourFormat::Rgb888>(bgr, n, words); break;
        default: break;  // the other forms are made a pixel at a time
    }
}

}  // namespace dotwright::ink
