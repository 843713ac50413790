#pragma once
// The lumas and opacity a picture shows the rules, for choosing a threshold and for advice.
#include <array>
#include <cstdint>
#include <optional>

#include "ink/ink.hpp"
#include "picture/picture.hpp"

namespace dotwright::ink {

// What the rules would make of the pixels it is given: the composed lumas over either
// background and the pixels' opacity, for choosing a threshold and for advice. Indexed
// pixels are counted by index and weighed by their colours when the palette changes
// or the totals are asked for, so that surveying costs little beside converting.
class Survey final : public picture::RowSink {
public:
    // Counts over white and black, and over `also` (a --background of another colour).
    explicit Survey(Background also = Background::White) : also_(also) {}

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;

    std::uint64_t Pixels() const { return Totals().pixels; }
    // Pixels that are opaque (alpha kOpaqueAlpha or more), and those of them whose own
    // luma is light (kUsualThreshold or more).
    std::uint64_t Opaque() const { return Totals().opaque; }
    std::uint64_t OpaqueLight() const { return Totals().opaqueLight; }
    // Pixels whose luma over the background is below `threshold`.
    std::uint64_t Below(int threshold, Background background) const;
    // How many pixels have each luma over the background: white, black or the one
    // the survey was made for.
    std::array<std::uint64_t, 256> Histogram(Background background) const;

private:
    struct Counts {
        std::array<std::uint64_t, 256> overWhite{}, overBlack{}, overAlso{};
        std::uint64_t pixels = 0, opaque = 0, opaqueLight = 0;
        void Add(picture::Rgba colour, std::uint64_t n, Background also);
    };
    Counts Totals() const;
    void Fold();

    Counts counts_;                                   // of the pixels not indexed, and of earlier palettes
    std::array<std::uint64_t, 256> solid_{};          // opaque pixels by luma, counted into both backgrounds
    std::array<std::uint64_t, picture::kPaletteSize> byIndex_{};  // under the current palette
    picture::Rgba palette_[picture::kPaletteSize] = {};
    Background also_;
};

// Otsu's threshold of a luma histogram: the t from 1 to 255 for which "luma below t"
// splits the pixels into two classes of the greatest variance between them; of a run
// of equal greatest variances (lumas that no pixel has), the middle, rounded down.
// None when fewer than two lumas occur.
std::optional<int> OtsuThreshold(const std::array<std::uint64_t, 256>& histogram);

}  // namespace dotwright::ink
