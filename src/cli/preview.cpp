#include "cli/preview.hpp"

#include <algorithm>
#include <optional>

namespace dotwright::cli {

namespace {

std::string InkPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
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

// A channel of `bits` bits widened to 8 by repeating its bits, as displays show it.
std::uint8_t Widen(std::uint32_t v, int bits) {
    std::uint32_t out = 0;
    for (int have = 0; have < 8; have += bits) out = out << bits | v;
    return static_cast<std::uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
}

picture::Rgba ColourOf(std::uint32_t v, ink::ColourFormat f) {
    switch (f) {
        case ink::ColourFormat::Rgb565: return {Widen(v >> 11 & 31, 5), Widen(v >> 5 & 63, 6), Widen(v & 31, 5), 255};
        case ink::ColourFormat::Bgr565: return {Widen(v & 31, 5), Widen(v >> 5 & 63, 6), Widen(v >> 11 & 31, 5), 255};
        case ink::ColourFormat::Rgb332: return {Widen(v >> 5 & 7, 3), Widen(v >> 2 & 7, 3), Widen(v & 3, 2), 255};
        case ink::ColourFormat::Rgb888:
            return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
    }
    return {};
}

std::string Escape(const char* ground, picture::Rgba c) {
    return std::string("\x1b[") + ground + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
}

}  // namespace

std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const Look& look, Preview style, int columns, bool trueColour) {
    if (look.ink) return InkPreview(title, bytes, width, height, look.layout, style, columns);
    const std::int32_t w = width, h = height;
    const std::int32_t limit = std::max(columns, 1);
    const std::int32_t k = w <= limit ? 1 : (w + limit - 1) / limit;
    const std::int32_t cw = (w + k - 1) / k, ch = (h + k - 1) / k;
    auto pixel = [&](std::int32_t x, std::int32_t y) {
        const std::uint32_t v = packing::PackedValue(bytes, w, look.bits, look.layout, look.layout.bigEndian, x, y);
        if (look.colour) return ColourOf(v, *look.colour);
        return v < look.colours.size() ? look.colours[v] : picture::Rgba{};
    };
    // The mean colour of a shown cell's k x k block; white below the picture.
    auto cell = [&](std::int32_t cx, std::int32_t cy) {
        if (cy >= ch) return picture::Rgba{255, 255, 255, 255};
        std::uint64_t r = 0, g = 0, b = 0, n = 0;
        for (std::int32_t y = cy * k; y < std::min(h, cy * k + k); ++y)
            for (std::int32_t x = cx * k; x < std::min(w, cx * k + k); ++x) {
                const picture::Rgba c = pixel(x, y);
                r += c.r, g += c.g, b += c.b, ++n;
            }
        auto mean = [&](std::uint64_t sum) { return static_cast<std::uint8_t>((sum + n / 2) / n); };
        return picture::Rgba{mean(r), mean(g), mean(b), 255};
    };
    // How dark a cell is, from 0 (white) to 255.
    auto dark = [&](picture::Rgba c) { return 255 - ink::Luma(c); };
    std::string s = title + " (" + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (k > 1) s += ", shown 1:" + std::to_string(k) + " to fit " + std::to_string(limit) + " columns";
    s += "):\n";
    if (style == Preview::Ascii) {
        static constexpr char kRamp[] = " .:-=+*#%@";
        for (std::int32_t cy = 0; cy < ch; ++cy) {
            for (std::int32_t cx = 0; cx < cw; ++cx) s += kRamp[(dark(cell(cx, cy)) * 9 + 127) / 255];
            s += '\n';
        }
        return s;
    }
    if (trueColour) {
        // A colour is set only where it changes along the line.
        for (std::int32_t cy = 0; cy < ch; cy += 2) {
            std::optional<picture::Rgba> fore, back;
            for (std::int32_t cx = 0; cx < cw; ++cx) {
                const picture::Rgba top = cell(cx, cy), bottom = cell(cx, cy + 1);
                if (fore != top) s += Escape("38", top), fore = top;
                if (back != bottom) s += Escape("48", bottom), back = bottom;
                s += "\u2580";
            }
            s += "\x1b[0m\n";
        }
        return s;
    }
    static const char* const kShades[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    for (std::int32_t cy = 0; cy < ch; ++cy) {
        for (std::int32_t cx = 0; cx < cw; ++cx) s += kShades[(dark(cell(cx, cy)) * 4 + 127) / 255];
        s += '\n';
    }
    return s;
}

}  // namespace dotwright::cli
