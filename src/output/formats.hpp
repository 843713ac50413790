#pragma once
// The writers behind the table of text formats, and what they share.
#include <string>
#include <vector>

#include "output/text.hpp"

namespace dotwright::output {

// NAME in capitals, for macros.
std::string Upper(const std::string& name);
// The name of one frame of one array: NAME and its suffix, then _0, _1, ... for frames.
std::string ArrayName(const ConvertedPicture& picture, const PackedArray& array, std::size_t frame);
// Frames of the picture: of each of its arrays.
std::size_t FrameCount(const ConvertedPicture& picture);
// An empty initialiser is not C: an empty picture's array holds one zero byte.
const std::vector<std::uint8_t>& Initialiser(const std::vector<std::uint8_t>& data);
// Room for the text of every picture: at most seven bytes an entry with its share of
// the line's indent and end, and the lines around the arrays.
std::size_t ExpectedSize(const std::vector<ConvertedPicture>& pictures);

void WriteC(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteArduino(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteCHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                  const std::string& fileName);
void WriteArduinoHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                        const TextOptions& options, const std::string& fileName);
std::vector<std::string> CNames(const ConvertedPicture& picture);

void WriteXbm(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> XbmNames(const ConvertedPicture& picture);

}  // namespace dotwright::output
