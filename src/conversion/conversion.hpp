#pragma once
// One conversion: a picture's frame through shaping, the ink rule and packing, the
// only place where the stages are put together.
#include <cstdint>
#include <memory>
#include <string>

#include "ink/ink.hpp"
#include "packing/packing.hpp"
#include "picture/picture.hpp"
#include "shaping/shaping.hpp"

namespace dotwright::conversion {

// Everything a conversion is. The stages apply in this order: fit (shaping), the ink
// rule, turn and flip (shaping), packing.
struct Conversion {
    shaping::Shaping shaping;
    ink::InkOptions ink;
    packing::Layout layout;
};

// Converts the frames of one picture, which must outlive it.
class Converter {
public:
    // Sets up the fit; throws SettingsError for a display side below 1 and the picture
    // size error for a display of more than 2^31 - 1 pixels.
    Converter(picture::Picture& picture, const Conversion& conversion);

    // The packed picture's size: fitted, then turned.
    shaping::Size Size() const { return size_; }
    std::int32_t FrameCount() const { return picture_->FrameCount(); }
    std::int32_t PackedLength() const { return length_; }

    // Packs frame `frame` into `image`, which holds PackedLength() zero bytes. The tap,
    // when given, sees every piece of ink bits the packer gets (after turns and flips).
    void Pack(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap = nullptr);
    packing::PackedImage Pack(std::int32_t frame, ink::InkSink* tap = nullptr);

private:
    picture::Picture* picture_;
    std::unique_ptr<picture::Picture> fitted_;
    Conversion conversion_;
    shaping::Size size_;
    std::int32_t length_ = 0;
};

// What the conversion does, as the generated texts' comments say it: "horizontal
// bytes, 8 pixels per byte, most significant bit first, ink: luma below 128, ...".
std::string Describe(const Conversion& conversion);

// The ink rule alone: "luma below 128", "pure black", "Atkinson dithering", ...
std::string DescribeRule(const ink::InkOptions& ink);

}  // namespace dotwright::conversion
