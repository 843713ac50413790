// The left-looking filters with a pixel's channels side by side in 16-bit lanes (SSE2):
// a pixel still waits for the one before it, but for one chain of operations instead
// of one a channel.
#include "picture/png_filters.hpp"

#include <cpuid.h>
#include <immintrin.h>

namespace dotwright::picture::filters {
namespace {

// Asked of the processor on first use (see ink/kernels_x86.cpp for why not
// __builtin_cpu_supports); every 64-bit x86 has it.
bool HasSse2() {
    static const bool sse2 = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
    }();
    return sse2;
}

// Up to four bytes, read and written as one integer so that the vector stays in a
// register (a vector stored and reloaded through memory stalls each pixel).
inline std::uint32_t Get(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return v;
}
inline void Put(std::uint8_t* p, std::uint32_t v, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A pixel of B bytes (3, 4, 6 or 8) widened to 16-bit lanes.
template <std::size_t B>
[[gnu::target("sse2")]] inline __m128i Load(const std::uint8_t* p) {
    __m128i v;
    if constexpr (B == 8) {
        v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (B == 6) {
        v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(Get(p, 4))), static_cast<int>(Get(p + 4, 2)), 2);
    } else {
        v = _mm_cvtsi32_si128(static_cast<int>(Get(p, B)));
    }
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

template <std::size_t B>
[[gnu::target("sse2")]] inline void Store(std::uint8_t* p, __m128i v) {
    const __m128i packed = _mm_packus_epi16(v, v);
    if constexpr (B == 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
    } else if constexpr (B == 6) {
        Put(p, static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed)), 4);
        Put(p + 4, static_cast<std::uint32_t>(_mm_extract_epi16(packed, 2)), 2);
    } else {
        Put(p, static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed)), B);
    }
}

[[gnu::target("sse2")]] inline __m128i Abs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Lanes of `yes` where `mask` is set, of `no` elsewhere.
[[gnu::target("sse2")]] inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <std::size_t B, int Filter>
[[gnu::target("sse2")]] void Run(std::uint8_t* __restrict row, const std::uint8_t* __restrict prev, std::size_t n) {
    __m128i left = _mm_setzero_si128(), corner = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += B) {
        const __m128i up = Load<B>(prev + i);
        __m128i predicted;
        if constexpr (Filter == 1) {
            predicted = left;
        } else if constexpr (Filter == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(left, up), 1);
        } else {
            // As Paeth{}: the left byte when nearest (pa no more than pb and pc), then
            // the one above (pb no more than pc), then the corner. Masks of "greater
            // than" instead of a minimum keep the chain through `left` short.
            const __m128i pa = _mm_sub_epi16(up, corner), pb = _mm_sub_epi16(left, corner);
            const __m128i aa = Abs(pa), ab = Abs(pb), ac = Abs(_mm_add_epi16(pa, pb));
            const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(aa, ab), _mm_cmpgt_epi16(aa, ac));
            predicted = Select(notLeft, Select(_mm_cmpgt_epi16(ab, ac), corner, up), left);
        }
        // The lanes' high bytes are zero, so bytewise sums wrap as the filters do.
        left = _mm_add_epi8(Load<B>(row + i), predicted);
        corner = up;
        Store<B>(row + i, left);
    }
}

template <std::size_t B>
bool RunFilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
    switch (filter) {
        case 1: Run<B, 1>(row, prev, n); return true;
        case 3: Run<B, 3>(row, prev, n); return true;
        case 4: Run<B, 4>(row, prev, n); return true;
        default: return false;
    }
}

}  // namespace

bool UnfilterWide(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp) {
    if (!HasSse2()) return false;
    switch (bpp) {
        case 3: return RunFilter<3>(filter, row, prev, n);
        case 4: return RunFilter<4>(filter, row, prev, n);
        case 6: return RunFilter<6>(filter, row, prev, n);
        case 8: return RunFilter<8>(filter, row, prev, n);
        default: return false;
    }
}

}  // namespace dotwright::picture::filters
