#pragma once
// The advice a run gives on the frames it packs: no ink, all ink, only an outline, a
// picture too large for a display. The command and the web page say the same.
#include <cstdint>
#include <string>

#include "cli/options.hpp"
#include "conversion/conversion.hpp"
#include "ink/ink.hpp"
#include "ink/survey.hpp"
#include "output/text.hpp"

namespace dotwright::cli {

// Counts the ink pixels on their way to the packer, and all the pixels.
class InkCounter final : public ink::InkSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t count) override;
    void PutRows(std::int32_t, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override;
    // Some pixels are ink and some are not: no warning of no ink or all ink can come.
    bool Mixed() const { return ink != 0 && ink != pixels; }
    std::uint64_t ink = 0, pixels = 0;
};

// Surveys the pixels for the advice on no ink or all ink, in the pass that packs them,
// until the counter has seen both ink and paper: a picture with ink is not read twice,
// nor one without.
class SurveyUntilMixed final : public picture::RowSink {
public:
    SurveyUntilMixed(ink::Survey& survey, const InkCounter& counter) : survey_(survey), counter_(counter) {}
    void SetPalette(const picture::Rgba* colours) override { survey_.SetPalette(colours); }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override {
        if (!counter_.Mixed()) survey_.PutPixels(y, x0, count, format, data);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        if (!counter_.Mixed()) survey_.PutRun(y, x0, count, index);
    }
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override {
        if (!counter_.Mixed()) survey_.PutRows(y0, rows, width, format, data, stride);
    }

private:
    ink::Survey& survey_;
    const InkCounter& counter_;
};

// What one frame's packing is watched for: its ink counted and its lumas surveyed (all
// of them for the usual threshold, else until the ink is mixed); then the frame's
// warning line, if any.
struct FrameWatch {
    FrameWatch(const conversion::Converter& converter, const Options& o);
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;
    ink::InkSink* Tap() { return counted ? &counter : nullptr; }
    picture::RowSink* Survey() {
        if (outlines) return &survey;
        return counted && alongside ? &untilMixed : nullptr;
    }
    // "dotwright: WHERE: warning: ...\n", or empty.
    std::string Warning(conversion::Converter& converter, std::int32_t frame, const std::string& where);

    bool counted = false, outlines = false;
    // The rule hands the ink to the counter as it reads the pixels, on the same thread
    // (error diffusion hands it on later, on another): the survey can stop once mixed.
    bool alongside = false;
    InkCounter counter;
    ink::Survey survey;
    SurveyUntilMixed untilMixed{survey, counter};
};

// SOURCE, or "SOURCE, frame N" (from 1) for a frame of several.
std::string FrameWhere(const std::string& source, std::int32_t frame, std::int32_t frames);

// The note on a picture whose arrays take `bytes`, past 1 MiB with no shaping, or empty.
std::string LargeNote(const Options& o, const std::string& source, std::uint64_t bytes);

// The refusal of a text of `bytes` longer than --max-output, or empty.
std::string OutputLimitRefusal(const Options& o, std::uint64_t bytes);

// The warning on an animation of `count` frames converted without --frames, or empty.
std::string FramesNote(const Options& o, const std::string& source, std::int32_t count);

// The warning of the format on a picture its library draws otherwise than it is (a
// line), or empty.
std::string FormatCaution(const Options& o, const output::ConvertedPicture& c);

// Packs the first `frames` frames of `converter` into the arrays of `c` (and their
// delays with --frames), holding them all; gives the warnings, the note and the
// format's caution, a line each.
std::string PackFrames(conversion::Converter& converter, const Options& o, output::ConvertedPicture& c,
                       std::int32_t frames);

}  // namespace dotwright::cli
