#pragma once
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dotwright::classic {

// Longest value text handed over; longer values are cut.
inline constexpr std::size_t kMaxProfileValue = 2047;

// Finds `key` of `section` in INI text: names compared without regard to case, blanks
// around names and values ignored, a value in a matching pair of double or single
// quotes loses them, lines beginning with ";" are comments, only the first such
// section counts and in it the first occurrence of the key. Lines of any other shape
// are passed over. A UTF-8 byte-order mark at the start is skipped.
std::optional<std::string> FindProfileValue(std::istream& text, std::string_view section, std::string_view key);

// The same for several keys of one section in a single pass over the text.
std::vector<std::optional<std::string>> FindProfileValues(std::istream& text, std::string_view section,
                                                          const std::vector<std::string_view>& keys);

// A settings file, read on each request; a file that cannot be read has no keys.
class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
    // The value text, or `fallback` when the file, the section or the key is absent.
    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
    // The value texts of `keys`, each empty when absent, from one reading of the file.
    std::vector<std::string> ReadStrings(std::string_view section, const std::vector<std::string_view>& keys) const;

private:
    std::string path_;
};

}  // namespace dotwright::classic
