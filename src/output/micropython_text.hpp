/*
 * Declares the MicroPython output in the same shape as the Rust one: a writer to a sink, two name
 * listings, and a fit that may change the request passed to it.
 */
#pragma once
// MicroPython modules of framebuf.FrameBuffer pictures.
#include <string>
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteMicroPython(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                      const TextOptions& options);
std::vector<std::string> MicroPythonNames(const ConvertedPicture& picture);
std::vector<std::string> MicroPythonOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitMicroPython(FormatRequest& request);

}  // namespace dotwright::output
