#pragma once
// X BitMaps, as GIMP, ImageMagick and X11 read them.
#include <string>
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteXbm(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> XbmNames(const ConvertedPicture& picture);

}  // namespace dotwright::output
