#include "conversion/conversion.hpp"

#include <optional>

namespace dotwright::conversion {
namespace {

// Hands the ink on to the packer and shows it to the tap.
class Tee final : public ink::InkSink {
public:
    Tee(ink::InkSink& first, ink::InkSink& second) : first_(first), second_(second) {}
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        first_.PutSegment(y, x0, bits, count);
        second_.PutSegment(y, x0, bits, count);
    }

private:
    ink::InkSink& first_;
    ink::InkSink& second_;
};

}  // namespace

Converter::Converter(picture::Picture& picture, const Conversion& conversion)
    : picture_(&picture), conversion_(conversion) {
    if (const auto& fit = conversion.shaping.fit) {
        const std::uint8_t bg = conversion.ink.background == ink::Background::White ? 255 : 0;
        fitted_ = shaping::FitPicture(picture, fit->width, fit->height, picture::Rgba{bg, bg, bg, 255});
        picture_ = fitted_.get();
    }
    size_ = shaping::TurnedSize(shaping::Size{picture_->Width(), picture_->Height()}, conversion.shaping.rotation);
    length_ = packing::PackedLength(size_.width, size_.height, conversion.layout);
}

void Converter::Pack(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap) {
    if (length_ == 0) return;
    packing::PixelPacker packer(size_.width, size_.height, conversion_.layout, image);
    std::optional<Tee> tee;
    ink::InkSink* packed = &packer;
    if (tap != nullptr) packed = &tee.emplace(packer, *tap);
    const shaping::Shaping& shape = conversion_.shaping;
    if (!shape.Turns()) {
        ink::ConvertFrame(*picture_, frame, conversion_.ink, *packed);
        return;
    }
    shaping::Orientation turned(picture_->Width(), picture_->Height(), shape.rotation, shape.flip, *packed);
    ink::ConvertFrame(*picture_, frame, conversion_.ink, turned);
    turned.Finish();
}

packing::PackedImage Converter::Pack(std::int32_t frame, ink::InkSink* tap) {
    packing::PackedImage image(length_);
    Pack(frame, image, tap);
    return image;
}

}  // namespace dotwright::conversion
