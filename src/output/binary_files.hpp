#pragma once
// The raw bytes behind a header that says what they are, and the asset pack.
#include <cstdint>
#include <string>
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// The number of what a pixel holds, in the raw header and the asset pack's header.
std::uint8_t FormCode(Meaning meaning);
void WriteRawWithHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WritePack(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WritePackHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                     const std::string& fileName);
std::vector<std::string> PackNames(const ConvertedPicture& picture);
std::vector<std::string> PackOwnNames(const std::string& table, const ConvertedPicture& first);

}  // namespace dotwright::output
