/*
 * Finds values in INI text in one forward pass that stops as soon as every key has its value.
 * FindValues holds the rules and takes its bytes from a callable, so a stream and a file read in
 * blocks are treated alike; ReadLine cuts those bytes into lines for it. IniFile keeps only a path
 * and opens the file anew on each request, so several keys are cheaper through one ReadStrings
 * call than through several ReadString calls.
 */
#include "classic/profile.hpp"

#include "errors.hpp"
#include "platform/files.hpp"

namespace dotwright::classic {
namespace {

// Lines are read up to this length; the rest of a longer line is passed over.
constexpr std::size_t kMaxLine = 64 * 1024;

// The result is a view into the same characters and lasts only as long as they do.
std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds the letters A to Z only, whatever the locale; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads one line without its line end; false at the end of the text. `next` gives
// the next byte, or a negative value at the end.
template <class Next>
bool ReadLine(Next& next, std::string& line) {
    line.clear();
    // Tells an empty line from the end: "\n" alone gives true with an empty `line`, no byte at all
    // gives false. A last line without a line end still counts.
    bool any = false;
    for (int c; (c = next()) >= 0;) {
        any = true;
        if (c == '\n') break;
        // The excess is still read, so the next call starts at the next line and not inside this
        // one.
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The bytes of a file in blocks; the end at a read error, as a stream would end.
class FileBytes {
public:
    explicit FileBytes(platform::InputFile& file) : file_(file) {}
    int operator()() {
        if (pos_ == filled_) {
            pos_ = 0;
            try {
                // Once the end is met the file is not read again: pos_ and filled_ both stay 0, so
                // later calls come back here and return -1.
                filled_ = end_ ? 0 : file_.ReadAt(offset_, block_, sizeof block_);
            } catch (const Failure&) {
                filled_ = 0;
            }
            offset_ += filled_;
            end_ = filled_ == 0;
            if (end_) return -1;
        }
        // Without the cast a byte such as 0xFF could come out negative, which ReadLine takes for
        // the end.
        return static_cast<unsigned char>(block_[pos_++]);
    }

private:
    platform::InputFile& file_;
    char block_[4096];
    std::uint64_t offset_ = 0;
    std::size_t pos_ = 0, filled_ = 0;
    bool end_ = false;
};

template <class Next>
std::vector<std::optional<std::string>> FindValues(Next& next, std::string_view section,
                                                   const std::vector<std::string_view>& keys) {
    std::vector<std::optional<std::string>> values(keys.size());
    std::size_t missing = keys.size();
    std::string raw;
    bool first = true, inSection = false, seenSection = false;
    while (missing != 0 && ReadLine(next, raw)) {
        std::string_view line = raw;
        if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        first = false;
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // A header without "]" is passed over and the current section goes on.
            if (close == std::string_view::npos) continue;
            if (inSection) break;  // only the first section of that name counts
            // Text after the "]" is ignored. For "[General]" `close` is 8, so the 7 characters
            // from index 1 are the name.
            inSection = !seenSection && SameName(Trim(line.substr(1, close - 1)), section);
            seenSection = seenSection || inSection;
            continue;
        }
        if (!inSection) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The first "=" divides the line: "a=b=c" gives the name "a" and the value "b=c".
        const std::string_view name = Trim(line.substr(0, eq));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // A filled value is kept, so the first occurrence wins. The loop runs on after a
            // match, so a key listed twice in `keys` gets both its places filled.
            if (values[k] || !SameName(name, keys[k])) continue;
            std::string_view value = Trim(line.substr(eq + 1));
            // The size test keeps a lone quote, which is its own front and back, as it is. Blanks
            // inside the quotes survive, since trimming came first.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            values[k] = std::string(value.substr(0, kMaxProfileValue));
            --missing;
        }
    }
    return values;
}

// The values in the file at `path`; none when it cannot be opened.
std::vector<std::optional<std::string>> FindFileValues(const std::string& path, std::string_view section,
                                                       const std::vector<std::string_view>& keys) {
    const auto file = platform::TryOpenInputFile(path);
    if (!file) return std::vector<std::optional<std::string>>(keys.size());
    FileBytes next(*file);
    return FindValues(next, section, keys);
}

}  // namespace

std::vector<std::optional<std::string>> FindProfileValues(std::istream& text, std::string_view section,
                                                          const std::vector<std::string_view>& keys) {
    auto next = [&text] { return text.get(); };
    return FindValues(next, section, keys);
}

std::optional<std::string> FindProfileValue(std::istream& text, std::string_view section, std::string_view key) {
    return FindProfileValues(text, section, {key})[0];
}

std::vector<std::string> IniFile::ReadStrings(std::string_view section,
                                               const std::vector<std::string_view>& keys) const {
    std::vector<std::string> texts(keys.size());
    auto values = FindFileValues(path_, section, keys);
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (values[k]) texts[k] = std::move(*values[k]);
    // An absent key and an empty value look the same here.
    return texts;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
    auto value = FindFileValues(path_, section, {key})[0];
    // "Key=" gives an empty text and not `fallback`, which is for an absent key.
    return value ? *value : fallback;
}

}  // namespace dotwright::classic
