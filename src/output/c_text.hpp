#pragma once
// C and Arduino's texts: arrays, their sizes as macros, and a header declaring them.
#include <string>
#include <vector>

#include "output/text.hpp"
#include "output/writer.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteC(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteArduino(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteCHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                  const std::string& fileName);
void WriteArduinoHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                        const TextOptions& options, const std::string& fileName);
std::vector<std::string> CNames(const ConvertedPicture& picture);
std::vector<std::string> COwnNames(const std::string& table, const ConvertedPicture& first);
std::vector<std::string> ArduinoOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitArduino(FormatRequest& request);

// The lines that make PROGMEM keep the arrays in flash on AVR, where Adafruit GFX reads
// them from there; elsewhere it means nothing.
void ProgmemGuard(TextWriter& t);

}  // namespace dotwright::output
