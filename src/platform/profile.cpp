/*
 * Looks up one key in one section of an INI text, line by line, and stops at the first match.
 * ReadString opens the file afresh on each call and keeps nothing, so the next lookup sees a
 * changed file.
 */
#include "platform/profile.hpp"

#include <fstream>

namespace dotwright::platform {
namespace {

// Lines are read up to this length; the rest of a longer line is passed over.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only the letters A to Z, whatever the locale; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads one line without its line end; false at the end of the text.
bool ReadLine(std::istream& in, std::string& line) {
    line.clear();
    // Set by the line end too, so a blank line doesn't read as the end of the text, and a last
    // line without '\n' still counts.
    bool any = false;
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') break;
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

}  // namespace

std::optional<std::string> FindProfileValue(std::istream& text, std::string_view section, std::string_view key) {
    std::string raw;
    bool first = true, inSection = false, seenSection = false;
    while (ReadLine(text, raw)) {
        std::string_view line = raw;
        // A UTF-8 byte order mark would otherwise hide the "[" of a header on the first line.
        if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        first = false;
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // A header without "]" is passed over and leaves the current section in force.
            if (close == std::string_view::npos) continue;
            if (inSection) return std::nullopt;  // only the first section of that name counts
            inSection = !seenSection && SameName(Trim(line.substr(1, close - 1)), section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), key)) continue;
        // Only the first "=" splits the line: "a=b=c" gives "b=c".
        std::string_view value = Trim(line.substr(eq + 1));
        // The size test keeps a lone quote from matching itself, where size() - 2 would wrap. One
        // pair goes, and blanks inside it stay.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A copy is needed because value is a view into raw. The limit applies after the quotes
        // are gone.
        return std::string(value.substr(0, kMaxProfileValue));
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    // Binary mode leaves line ends as they are; ReadLine drops the '\r' itself.
    std::ifstream file(path_, std::ios::binary);
    if (!file) return fallback;
    auto value = FindProfileValue(file, section, key);
    // A key that is present with an empty value gives the empty text, not the fallback.
    return value ? *value : fallback;
}

}  // namespace dotwright::platform
