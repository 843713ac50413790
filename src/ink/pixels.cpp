/*
 * Turns a run of pixels of each stored format into one luma byte per pixel: indexed formats look
 * it up in the caller's table of palette lumas, BGR goes through the row kernel, and RGBA is
 * composed with the background first.
 */
#include "ink/pixels.hpp"

#include "ink/kernels.hpp"

namespace dotwright::ink {

using picture::PixelFormat;

void StoreLumas(PixelFormat format, const std::uint8_t* data, std::size_t n, const std::uint8_t* lumaOf,
                Background background, std::uint8_t* out) {
    switch (format) {
        case PixelFormat::Index1: for (std::size_t i = 0; i < n; ++i) out[i] = lumaOf[IndexAt<1>(data, i)]; break;
        case PixelFormat::Index2: for (std::size_t i = 0; i < n; ++i) out[i] = lumaOf[IndexAt<2>(data, i)]; break;
        case PixelFormat::Index4: for (std::size_t i = 0; i < n; ++i) out[i] = lumaOf[IndexAt<4>(data, i)]; break;
        case PixelFormat::Index8: for (std::size_t i = 0; i < n; ++i) out[i] = lumaOf[data[i]]; break;
        // No background is needed here, since BGR carries no alpha.
        case PixelFormat::Bgr8: LumaRowBgr(data, n, out); break;
        case PixelFormat::Rgba8:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(Luma(Compose(RgbaAt(data + 4 * i), background)));
            break;
    }
}

}  // namespace dotwright::ink
