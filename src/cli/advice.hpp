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

// Counts the ink pixels on their way to the packer.
class InkCounter final : public ink::InkSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t count) override;
    void PutRows(std::int32_t, std::int32_t rows, const std::uint8_t* bits, std::int32_t width) override;
    std::uint64_t ink = 0;
};

// What one frame's packing is watched for: its ink counted and, for the usual
// threshold, its lumas surveyed; then the frame's warning line, if any.
struct FrameWatch {
    FrameWatch(const conversion::Converter& converter, const Options& o);
    ink::InkSink* Tap() { return counted ? &counter : nullptr; }
    ink::Survey* Survey() { return outlines ? &survey : nullptr; }
    // "dotwright: WHERE: warning: ...\n", or empty.
    std::string Warning(conversion::Converter& converter, std::int32_t frame, const std::string& where);

    bool counted = false, outlines = false;
    InkCounter counter;
    ink::Survey survey;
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
