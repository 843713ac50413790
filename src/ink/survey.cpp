#include "ink/ink.hpp"

#include <algorithm>

namespace dotwright::ink {

void Survey::SetPalette(const picture::Rgba* colours) { std::copy(colours, colours + picture::kPaletteSize, palette_); }

void Survey::Count(picture::Rgba c, std::uint64_t n) {
    pixels_ += n;
    if (c.a >= 128) {
        opaque_ += n;
        if (Luma(c) >= 128) opaqueLight_ += n;
    }
    if (c.a == 255) {
        const int luma = Luma(c);
        overWhite_[static_cast<std::size_t>(luma)] += n;
        overBlack_[static_cast<std::size_t>(luma)] += n;
        return;
    }
    overWhite_[static_cast<std::size_t>(Luma(Compose(c, Background::White)))] += n;
    overBlack_[static_cast<std::size_t>(Luma(Compose(c, Background::Black)))] += n;
}

void Survey::PutPixels(std::int32_t, std::int32_t, std::int32_t count, picture::PixelFormat format,
                       const std::uint8_t* data) {
    if (count <= 0) return;
    row_.resize(static_cast<std::size_t>(count));
    picture::ExpandPixels(format, data, count, palette_, row_.data());
    for (const picture::Rgba& c : row_) Count(c, 1);
}

void Survey::PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t index) {
    if (count > 0) Count(palette_[index], static_cast<std::uint64_t>(count));
}

std::uint64_t Survey::Below(int threshold, Background background) const {
    const auto& h = Histogram(background);
    std::uint64_t n = 0;
    for (int luma = 0; luma < threshold && luma < 256; ++luma) n += h[static_cast<std::size_t>(luma)];
    return n;
}

std::optional<int> OtsuThreshold(const std::array<std::uint64_t, 256>& h) {
    double total = 0, sum = 0;
    for (std::size_t i = 0; i < 256; ++i) total += static_cast<double>(h[i]), sum += static_cast<double>(i) * static_cast<double>(h[i]);
    // Between-class variance times total^2: (total s0 - n0 sum)^2 / (n0 n1), for the
    // class of lumas below t holding n0 pixels of luma sum s0.
    double n0 = 0, s0 = 0, best = -1;
    int first = 0;
    for (int t = 1; t <= 255; ++t) {
        n0 += static_cast<double>(h[static_cast<std::size_t>(t - 1)]);
        s0 += static_cast<double>(t - 1) * static_cast<double>(h[static_cast<std::size_t>(t - 1)]);
        const double n1 = total - n0;
        if (n0 == 0 || n1 == 0) continue;
        const double d = total * s0 - n0 * sum;
        const double between = d / n0 * d / n1;
        if (between > best) best = between, first = t;
    }
    if (first == 0) return std::nullopt;
    // Thresholds past `first` split the same way while the lumas they add are absent.
    int last = first;
    while (last < 255 && h[static_cast<std::size_t>(last)] == 0) ++last;
    return (first + last) / 2;
}

}  // namespace dotwright::ink
