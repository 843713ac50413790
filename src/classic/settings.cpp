/*
 * Turns the texts of the settings file into a RunSettings, with a default wherever a text is no
 * integer.
 */
#include "classic/settings.hpp"

#include "classic/integer_text.hpp"
#include "classic/profile.hpp"
#include "platform/paths.hpp"

namespace dotwright::classic {

std::int32_t ReadSettingInteger(std::string_view value, std::int32_t fallback) {
    std::optional<std::int32_t> v;
    // "0x10" hands "10" to the hexadecimal reader and gives 16; a bare "0x" is too short and goes
    // to TryStrToInt.
    if (value.size() >= 3 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
        v = TryHexDigitsToInt(value.substr(2));
    else
        v = TryStrToInt(value);
    return v.value_or(fallback);
}

RunSettings LoadRunSettings(const std::string& executablePath) {
    RunSettings s;
    // Without the executable's own directory there is no settings file to read.
    if (executablePath.empty()) return s;
    const IniFile ini(std::string(platform::DirectoryPart(executablePath, platform::PathDelimiters())) +
                                 "Dotwright.ini");
    const auto v = ini.ReadStrings("General", {"PixelsPerByte", "Vertical", "IncludeSize", "LittleEndian", "BigEndian"});
    // The indexes follow the order of the names above, and the fallbacks repeat the defaults in
    // RunSettings: change them together.
    s.PixelsPerByte = ReadSettingInteger(v[0], 8);
    // Any integer but 0 switches a flag on, -1 included.
    s.Vertical = ReadSettingInteger(v[1], 0) != 0;
    s.IncludeSize = ReadSettingInteger(v[2], 0) != 0;
    s.LittleEndian = ReadSettingInteger(v[3], 0) != 0;
    s.BigEndian = ReadSettingInteger(v[4], 0) != 0;
    return s;
}

}  // namespace dotwright::classic
