// Fitting to a display: a shrink to the largest size that fits, if the picture does
// not fit already, then the result centred on the display's size; both stream.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "errors.hpp"
#include "shaping/rows.hpp"
#include "shaping/shaping.hpp"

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

std::unique_ptr<Picture> FitPicture(Picture& source, std::int32_t width, std::int32_t height, Rgba background) {
    if (width < 1 || height < 1)
        throw SettingsError("Invalid display size " + std::to_string(width) + " x " +
                                       std::to_string(height) + ": both sides must be 1 or more");
    picture::CheckPictureSize(width, height);
    const std::int64_t w = source.Width(), h = source.Height();
    std::unique_ptr<Picture> shrunk;
    if (w > 0 && h > 0) {
        // Every reader keeps to this, so the area sums stay far from overflow.
        picture::CheckPictureSize(w, h);
        // Cross products compare the two scale factors exactly; all stay below 2^62.
        Size size{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
        if (w <= width && h <= height) {
            // Fits already: kept as it is.
        } else if (w * height >= h * width) {
            size = Size{width, static_cast<std::int32_t>(std::clamp<std::int64_t>((h * width + w / 2) / w, 1, height))};
        } else {
            size = Size{static_cast<std::int32_t>(std::clamp<std::int64_t>((w * height + h / 2) / h, 1, width)), height};
        }
        if (size.width != w || size.height != h) shrunk = ResizePicture(source, size);
    }
    Picture& shaped = shrunk ? *shrunk : source;
    auto placed = CanvasPicture(shaped, Size{width, height}, Align::Centre, background);
    return std::make_unique<FittedPicture>(source, std::move(shrunk), std::move(placed));
}

}  // namespace dotwright::shaping
