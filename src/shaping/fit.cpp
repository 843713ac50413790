// Fitting to a display: a shrink to the largest size that fits, if the picture does
// not fit already, then the result centred on the display's size; both stream.
#include "shaping/fit.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "errors.hpp"
#include "shaping/placement.hpp"
#include "shaping/resample.hpp"
#include "shaping/rows.hpp"

namespace dotwright::shaping {
namespace {

using picture::Picture;
using picture::Rgba;

// Owns the steps of a fit and hands over the last one's frames.
class FittedPicture final : public ShapedPicture {
public:
    FittedPicture(Picture& source, std::unique_ptr<Picture> shrunk, std::unique_ptr<Picture> placed)
        : ShapedPicture(source), shrunk_(std::move(shrunk)), placed_(std::move(placed)) {}
    std::int32_t Width() const override { return placed_->Width(); }
    std::int32_t Height() const override { return placed_->Height(); }
    void ReadArea(std::int32_t frame, const picture::Area& area, picture::RowSink& sink) override {
        placed_->ReadArea(frame, area, sink);
    }

private:
    std::unique_ptr<Picture> shrunk_;  // none where the source fits
    std::unique_ptr<Picture> placed_;
};

}  // namespace

Size FittedSize(Size source, Size display) {
    const std::int64_t w = source.width, h = source.height, width = display.width, height = display.height;
    if (w <= 0 || h <= 0 || width < 1 || height < 1 || (w <= width && h <= height)) return source;
    // Cross products compare the two scale factors exactly; all stay below 2^62.
    if (w * height >= h * width)
        return Size{display.width, static_cast<std::int32_t>(std::clamp<std::int64_t>((h * width + w / 2) / w, 1, height))};
    return Size{static_cast<std::int32_t>(std::clamp<std::int64_t>((w * height + h / 2) / h, 1, width)), display.height};
}

// How many times the fitted size a reduced decode keeps at least. At twice, the
// fitted picture of a detailed photo stays within a level of the whole decode's; six
// times keeps it within 0.2 dB, at a reduction less.
constexpr std::int64_t kFitMargin = 2;

std::int32_t FitReduction(Size source, Size display) {
    const Size fitted = FittedSize(source, display);
    if (fitted == source) return 1;
    for (const std::int32_t factor : {8, 4, 2}) {
        const std::int64_t w = (std::int64_t{source.width} + factor - 1) / factor;
        const std::int64_t h = (std::int64_t{source.height} + factor - 1) / factor;
        if (w >= kFitMargin * fitted.width && h >= kFitMargin * fitted.height) return factor;
    }
    return 1;
}

std::unique_ptr<Picture> FitPicture(Picture& source, std::int32_t width, std::int32_t height, Rgba background,
                                    std::optional<Size> whole) {
    if (width < 1 || height < 1)
        throw SettingsError("Invalid display size " + std::to_string(width) + " x " +
                                       std::to_string(height) + ": both sides must be 1 or more");
    picture::CheckPictureSize(width, height);
    const std::int64_t w = source.Width(), h = source.Height();
    std::unique_ptr<Picture> shrunk;
    if (w > 0 && h > 0) {
        // Every reader keeps to this, so the area sums stay far from overflow.
        picture::CheckPictureSize(w, h);
        const Size own{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        // A reduced decode is shrunk to the size the whole picture fits at.
        const Size size = FittedSize(whole.value_or(own), Size{width, height});
        if (size != own) shrunk = ResizePicture(source, size);
    }
    Picture& shaped = shrunk ? *shrunk : source;
    auto placed = CanvasPicture(shaped, Size{width, height}, Align::Centre, background);
    return std::make_unique<FittedPicture>(source, std::move(shrunk), std::move(placed));
}

}  // namespace dotwright::shaping
