/*
 * Counts the pixels of a picture by luma, over white, over black and over one further background,
 * and picks a threshold from such counts. Pixels are tallied in the cheapest form first: by
 * palette index in byIndex_, by luma in solid_ where they are opaque, and straight into counts_
 * otherwise. Totals joins the three, and Histogram and Below answer from it. OtsuThreshold needs
 * no survey and works on a histogram alone.
 */
#include "ink/survey.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "ink/kernels.hpp"
#include "ink/pixels.hpp"

namespace dotwright::ink {
namespace {

// Pixels of a piece past which its lumas are made by the vector loop, a block at a
// time, and counted into four tables in turn, so that a run of one luma does not
// wait on one counter: a photo without ink is surveyed at the pace of its reading.
constexpr std::size_t kBlockPixels = 4096;

void CountLumasBgr(const std::uint8_t* bgr, std::size_t n, std::array<std::uint64_t, 256>& counts) {
    std::uint8_t lumas[kBlockPixels];
    std::uint32_t tables[4][256];
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = std::min(kBlockPixels, n - done);
        LumaRowBgr(bgr + 3 * done, k, lumas);
        // Clearing the tables for each block keeps their 32-bit counters far from overflow: none
        // can pass kBlockPixels before it is added to the 64-bit counts.
        std::fill_n(&tables[0][0], 4 * 256, 0u);
        std::size_t i = 0;
        for (; i + 4 <= k; i += 4) {
            ++tables[0][lumas[i]];
            ++tables[1][lumas[i + 1]];
            ++tables[2][lumas[i + 2]];
            ++tables[3][lumas[i + 3]];
        }
        for (; i < k; ++i) ++tables[0][lumas[i]];
        for (std::size_t luma = 0; luma < 256; ++luma)
            counts[luma] += std::uint64_t{tables[0][luma]} + tables[1][luma] + tables[2][luma] + tables[3][luma];
        done += k;
    }
}

}  // namespace

// Adds n pixels of one colour. Each pixel lands once in each of the three histograms, so each of
// them sums to `pixels`.
void Survey::Counts::Add(picture::Rgba c, std::uint64_t n, Background also) {
    pixels += n;
    if (c.a >= kOpaqueAlpha) {
        opaque += n;
        if (Luma(c) >= kUsualThreshold) opaqueLight += n;
    }
    overWhite[static_cast<std::size_t>(Luma(Compose(c, Background::White)))] += n;
    overBlack[static_cast<std::size_t>(Luma(Compose(c, Background::Black)))] += n;
    overAlso[static_cast<std::size_t>(Luma(Compose(c, also)))] += n;
}

// Turns index counts into colour counts, with one Add per entry in use however many pixels it has.
// Clearing them afterwards keeps Totals from counting them twice.
void Survey::Fold() {
    for (std::size_t i = 0; i < picture::kPaletteSize; ++i)
        if (byIndex_[i] != 0) counts_.Add(palette_[i], byIndex_[i], also_);
    byIndex_.fill(0);
}

// Works on a copy and clears nothing, so a survey can be read midway and then go on counting.
Survey::Counts Survey::Totals() const {
    Counts t = counts_;
    for (std::size_t i = 0; i < picture::kPaletteSize; ++i)
        if (byIndex_[i] != 0) t.Add(palette_[i], byIndex_[i], also_);
    for (std::size_t luma = 0; luma < 256; ++luma) {
        // An opaque pixel has the same luma over any background, so one count serves all three
        // histograms.
        const std::uint64_t n = solid_[luma];
        t.overWhite[luma] += n, t.overBlack[luma] += n, t.overAlso[luma] += n, t.pixels += n, t.opaque += n;
        if (luma >= kUsualThreshold) t.opaqueLight += n;
    }
    return t;
}

void Survey::SetPalette(const picture::Rgba* colours) {
    // Has to precede the copy, or pixels counted under the old palette would be given the new
    // one's colours.
    Fold();
    std::copy(colours, colours + picture::kPaletteSize, palette_);
}

void Survey::PutPixels(std::int32_t, std::int32_t, std::int32_t count, picture::PixelFormat format,
                       const std::uint8_t* data) {
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    switch (format) {
        case picture::PixelFormat::Index1: {
            // Ones by bit count, whole bytes first; the rest are zeros.
            std::uint64_t ones = 0;
            for (std::size_t k = 0; k < n / 8; ++k) ones += static_cast<std::uint64_t>(std::popcount(data[k]));
            // For n = 11 one whole byte is counted above and pixels 8 to 10 here, so the padding
            // bits of the last byte are never counted.
            for (std::size_t i = n / 8 * 8; i < n; ++i) ones += IndexAt<1>(data, i);
            byIndex_[1] += ones;
            byIndex_[0] += n - ones;
            break;
        }
        case picture::PixelFormat::Index2: for (std::size_t i = 0; i < n; ++i) ++byIndex_[IndexAt<2>(data, i)]; break;
        case picture::PixelFormat::Index4: for (std::size_t i = 0; i < n; ++i) ++byIndex_[IndexAt<4>(data, i)]; break;
        case picture::PixelFormat::Index8: for (std::size_t i = 0; i < n; ++i) ++byIndex_[data[i]]; break;
        case picture::PixelFormat::Bgr8:
            // The tables are used from 1024 pixels on. They have 4 x 256 = 1024 counters to clear
            // and add up, more than a shorter piece has pixels.
            if (n >= kBlockPixels / 4) {
                CountLumasBgr(data, n, solid_);
                break;
            }
            for (std::size_t i = 0; i < n; ++i) ++solid_[LumaOfSum(LumaSumBgr(data + 3 * i))];
            break;
        case picture::PixelFormat::Rgba8:
            for (std::size_t i = 0; i < n; ++i) {
                const picture::Rgba c = RgbaAt(data + 4 * i);
                // Full alpha needs no composing, so the luma is counted directly; other pixels are
                // composed with each background in Add.
                if (c.a == 255) ++solid_[LumaOfSum(299u * c.r + 587u * c.g + 114u * c.b)];
                else counts_.Add(c, 1, also_);
            }
            break;
    }
}

void Survey::PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t index) {
    if (count > 0) byIndex_[index] += static_cast<std::uint64_t>(count);
}

void Survey::PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                     const std::uint8_t* data, std::size_t stride) {
    // Where rows follow one another with nothing between them, they are counted as one run.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(rows, 0)) * static_cast<std::uint64_t>(std::max(width, 0));
    // The limit also keeps the product within the 32-bit count that PutPixels takes.
    if (pixels <= static_cast<std::uint64_t>(picture::kPiecePixels) &&
        static_cast<std::uint64_t>(picture::PixelBits(format)) * static_cast<std::uint64_t>(width) == std::uint64_t{8} * stride) {
        PutPixels(y0, 0, static_cast<std::int32_t>(pixels), format, data);
        return;
    }
    RowSink::PutRows(y0, rows, width, format, data, stride);
}

// White and black can always be asked for; any other background must be the one the survey was
// made with.
std::array<std::uint64_t, 256> Survey::Histogram(Background background) const {
    Counts t = Totals();
    if (background == Background::White) return t.overWhite;
    if (background == Background::Black) return t.overBlack;
    if (background == also_) return t.overAlso;
    throw std::invalid_argument("a survey made for another background");
}

// The threshold itself is not included. Zero or less gives 0, and 256 or more gives all pixels.
std::uint64_t Survey::Below(int threshold, Background background) const {
    const auto h = Histogram(background);
    std::uint64_t n = 0;
    for (int luma = 0; luma < threshold && luma < 256; ++luma) n += h[static_cast<std::size_t>(luma)];
    return n;
}

// Returns nothing when fewer than two different lumas occur, since no threshold then leaves pixels
// on both sides.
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
        // The strict comparison keeps the lowest of equally good thresholds, which the search for
        // `last` below starts from.
        if (between > best) best = between, first = t;
    }
    if (first == 0) return std::nullopt;
    // Thresholds past `first` split the same way while the lumas they add are absent.
    int last = first;
    while (last < 255 && h[static_cast<std::size_t>(last)] == 0) ++last;
    // With pixels only at lumas 10 and 200, `first` is 11 and `last` stops at 200, so the result
    // is 105, midway in the gap.
    return (first + last) / 2;
}

}  // namespace dotwright::ink
