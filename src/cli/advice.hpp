#pragma once
// Packing a picture's frames with the advice a run gives on them: no ink, all ink, only
// an outline, a picture too large for a display. The command and the web page say the
// same.
#include <cstdint>
#include <string>

#include "cli/options.hpp"
#include "conversion/conversion.hpp"
#include "output/text.hpp"

namespace dotwright::cli {

// Packs the first `frames` frames of `converter` into the arrays of `c` (and their
// delays with --frames). Gives the warnings and notes, a line each, as
// "dotwright: SOURCE: warning: ...".
std::string PackFrames(conversion::Converter& converter, const Options& o, output::ConvertedPicture& c,
                       std::int32_t frames);

}  // namespace dotwright::cli
