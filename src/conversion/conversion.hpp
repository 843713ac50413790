#pragma once
// One conversion: a picture's frame through shaping, the ink rule and packing, the
// only place where the stages are put together.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ink/ink.hpp"
#include "ink/survey.hpp"
#include "packing/packing.hpp"
#include "picture/picture.hpp"
#include "shaping/shaping.hpp"
#include "working_memory.hpp"

namespace dotwright::conversion {

// Everything a conversion is. The stages apply in this order: crop, trim, levels, scale,
// resize or fit, canvas (shaping, on colours), the ink rule, turn and flip (shaping),
// packing.
struct Conversion {
    shaping::Shaping shaping;
    ink::InkOptions ink;
    packing::Layout layout;
    bool mask = false;    // with values: an array of one bit a pixel, 1 where alpha is ink::kOpaqueAlpha or more
    bool planes = false;  // with a palette: one one-bit array a colour after the first
    // The colour of the margins of fit and canvas; none: paper, whatever the rule (see
    // MarginColour).
    std::optional<picture::Rgba> margins;
};

// The margins' colour: the one asked for, or the colour that the rule makes no ink (0
// bits, no lit pixel): white, black when one bit or grey levels are inverted, and
// transparent when the ink is opacity (opaque inverted); values that are colours take
// the background.
picture::Rgba MarginColour(const Conversion& conversion);

// Whether the conversion's values come with an array of their alpha, a byte a pixel
// (RGB565A8's second array).
bool HasAlphaArray(const Conversion& conversion);

// One array that a conversion packs of every frame.
struct ArrayPlan {
    std::string suffix;    // after the picture's name: "" for the picture itself, "_mask", "_red", ...
    std::string what;      // what the array holds, for comments: "the picture", "the mask", "red"
    int bitsPerPixel = 1;
    packing::Layout layout;
    std::int32_t length = 0;  // bytes
};

// Converts the frames of one picture, which must outlive it.
class Converter {
public:
    // Sets up the shaping steps (trimming reads the frames); throws SettingsError for a
    // size, rectangle or level out of range and the picture size error for a result of
    // more than 2^31 - 1 pixels. An automatic threshold is chosen here, once for frames
    // 0 to frames - 1 together (the frames to be packed), so that every frame of an
    // animation is cut at the same luma.
    Converter(picture::Picture& picture, const Conversion& conversion, std::int32_t frames = 1);

    // The conversion as it runs: with an automatic threshold, the one chosen.
    const Conversion& Resolved() const { return conversion_; }

    // The packed picture's size: fitted, then turned.
    shaping::Size Size() const { return size_; }
    // How many times smaller the reader decoded each side of the picture for the fit
    // (shaping::FitReduction); 1 for the whole picture.
    std::int32_t Reduction() const { return reduction_; }
    std::int32_t FrameCount() const { return picture_->FrameCount(); }
    std::int32_t FrameDelay(std::int32_t frame) const { return picture_->FrameDelay(frame); }
    // The arrays of every frame: the picture (or, with planes, one a colour after the
    // paper), its alpha for RGB565A8, then the mask if asked for.
    const std::vector<ArrayPlan>& Arrays() const { return arrays_; }
    std::int32_t PackedLength() const { return arrays_[0].length; }

    // Packs frame `frame` into `images`, one an array, each holding its plan's length of
    // zero bytes. The tap, when given, sees every piece of ink bits the packer gets
    // (after turns and flips); only one bit of ink has them. The watch (a survey), when
    // given, sees the frame's pixels as the ink rule does (fitted, before turns).
    void Pack(std::int32_t frame, std::vector<packing::PackedImage>& images, ink::InkSink* tap = nullptr,
              picture::RowSink* watch = nullptr);
    // The same for a conversion of one array.
    void Pack(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap = nullptr);
    std::vector<packing::PackedImage> Pack(std::int32_t frame, ink::InkSink* tap = nullptr,
                                           picture::RowSink* watch = nullptr);

    // Reads frame `frame` as the ink rule sees it into `survey`, without packing it.
    void SurveyFrame(std::int32_t frame, ink::Survey& survey);

private:
    void PackInk(std::int32_t frame, packing::PackedImage& image, ink::InkSink* tap, picture::RowSink* watch);
    void PackValues(std::int32_t frame, std::vector<packing::PackedImage>& images);

    picture::Picture* picture_;
    std::vector<std::unique_ptr<picture::Picture>> steps_;  // each wraps the one before
    Conversion conversion_;
    shaping::Size size_;
    std::int32_t reduction_ = 1;
    std::vector<ArrayPlan> arrays_;
    WorkingMemory packed_;  // the arrays of a frame
};

}  // namespace dotwright::conversion
