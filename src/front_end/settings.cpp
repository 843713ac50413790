/*
 * Fills the run settings from the "General" section of an ini file beside the executable, passing
 * each value through one integer parser that substitutes a default for unreadable text.
 */
#include "front_end/run_settings.hpp"
#include "platform/file_names.hpp"
#include "platform/integer_text.hpp"
#include "platform/profile.hpp"

namespace dotwright::front_end {

std::int32_t ReadSettingInteger(std::string_view value, std::int32_t fallback) {
    std::optional<std::int32_t> v;
    // At least one digit must follow the prefix: "0x1F" passes "1F" on as hexadecimal, while a
    // bare "0x" goes to the other parser.
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        v = platform::TryHexDigitsToInt(value.substr(2));
    else
        v = platform::TryStrToInt(value);
    return v.value_or(fallback);
}

RunSettings LoadRunSettings(const std::string& executablePath) {
    RunSettings s;
    // Without the executable's own directory there is no settings file to read.
    if (executablePath.empty()) return s;
    const platform::TIniFile ini(std::string(platform::DirectoryPart(executablePath, platform::PathDelimiters())) +
                                 "Dotwright.ini");
    auto integer = [&](const char* key, std::int32_t fallback) {
        return ReadSettingInteger(ini.ReadString("General", key, ""), fallback);
    };
    s.PixelsPerByte = integer("PixelsPerByte", 8);
    // Switches are integers too: 1, 2 or -1 turns one on, and text that doesn't parse leaves it
    // off.
    s.Vertical = integer("Vertical", 0) != 0;
    s.IncludeSize = integer("IncludeSize", 0) != 0;
    s.LittleEndian = integer("LittleEndian", 0) != 0;
    s.BigEndian = integer("BigEndian", 0) != 0;
    return s;
}

}  // namespace dotwright::front_end
