#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace dotwright::classic {

// The effective settings of one run.
struct RunSettings {
    std::int32_t PixelsPerByte = 8;
    bool Vertical = false;      // bytes run down columns instead of along rows
    bool IncludeSize = false;   // a line with the picture's size precedes the data
    bool LittleEndian = false;  // size line holds width and height low byte first
    bool BigEndian = false;     // size line holds width and height high byte first
};

// Reads "Dotwright.ini" in the directory of `executablePath`. Never fails: a missing
// file, section or key, or a value that is not an integer, leaves the default.
RunSettings LoadRunSettings(const std::string& executablePath);

// The value rule of the settings file: "0x" followed by hexadecimal digits, or else
// the usual integer syntax; `fallback` for anything else.
std::int32_t ReadSettingInteger(std::string_view value, std::int32_t fallback);

}  // namespace dotwright::classic
