#include "cli/preview.hpp"

#include <algorithm>

namespace dotwright::cli {

std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const packing::Layout& layout, Preview style, int columns) {
    const std::int32_t w = width, h = height;
    const std::int32_t limit = std::max(columns, 1);
    const std::int32_t k = w <= limit ? 1 : (w + limit - 1) / limit;
    const std::int32_t cw = (w + k - 1) / k, ch = (h + k - 1) / k;
    // A shown cell is lit where any pixel of its k x k block is.
    auto lit = [&](std::int32_t cx, std::int32_t cy) {
        if (cy >= ch) return false;
        for (std::int32_t y = cy * k; y < std::min(h, cy * k + k); ++y)
            for (std::int32_t x = cx * k; x < std::min(w, cx * k + k); ++x)
                if (packing::PackedBit(bytes, w, layout, x, y)) return true;
        return false;
    };
    std::string s = title + " (" + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (k > 1) s += ", shown 1:" + std::to_string(k) + " to fit " + std::to_string(limit) + " columns";
    s += "):\n";
    if (style == Preview::Ascii) {
        for (std::int32_t cy = 0; cy < ch; ++cy) {
            for (std::int32_t cx = 0; cx < cw; ++cx) s += lit(cx, cy) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    for (std::int32_t cy = 0; cy < ch; cy += 2) {
        for (std::int32_t cx = 0; cx < cw; ++cx) {
            const bool top = lit(cx, cy), bottom = lit(cx, cy + 1);
            s += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        s += '\n';
    }
    return s;
}

}  // namespace dotwright::cli
