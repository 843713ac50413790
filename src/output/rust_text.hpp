#pragma once
// Rust for embedded-graphics: ImageRaw data and the sizes as constants.
#include <string>
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteRust(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> RustNames(const ConvertedPicture& picture);
std::vector<std::string> RustOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitRust(FormatRequest& request);

}  // namespace dotwright::output
