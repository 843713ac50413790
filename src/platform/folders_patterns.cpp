// Patterns of names: what holds one, and what a name matches; portable, beside the
// OS's own folders.
#include "platform/folders.hpp"

#include <algorithm>
#include <cctype>

#include "platform/paths.hpp"

namespace dotwright::platform {
namespace {

char Folded(char c) {
    return NamesFoldCase() ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

// The set at pattern[at] ("[" already there): whether `c` is in it, and where it ends;
// npos when the "[" opens no set and stands for itself.
std::size_t MatchSet(std::string_view pattern, std::size_t at, char c, bool& in) {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    const std::size_t first = i;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']' && i > first) {
            in = found != negated;
            return i + 1;
        }
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (Folded(pattern[i]) <= Folded(c) && Folded(c) <= Folded(pattern[i + 2])) found = true;
            i += 2;
        } else if (Folded(pattern[i]) == Folded(c)) {
            found = true;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool HasPattern(std::string_view word) { return word.find_first_of("*?[") != std::string_view::npos; }

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // Greedy with one point to go back to, the last "*": linear in practice, and never
    // worse than the pattern's length times the name's.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                ++p, ++n;
                continue;
            }
            if (pattern[p] == '[') {
                bool in = false;
                const std::size_t end = MatchSet(pattern, p, name[n], in);
                if (end != std::string_view::npos) {
                    if (in) {
                        p = end, ++n;
                        continue;
                    }
                } else if (name[n] == '[') {
                    ++p, ++n;
                    continue;
                }
            } else if (Folded(pattern[p]) == Folded(name[n])) {
                ++p, ++n;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        p = star + 1;
        n = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> ExpandPattern(const std::string& pattern) {
    const std::string_view delimiters = PathDelimiters();
    // The parts of the path, each with what ends it.
    std::vector<std::string> found;
    std::vector<std::string> bases{std::string()};
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find_first_of(delimiters, start);
        const bool last = end == std::string::npos;
        if (last) end = pattern.size();
        const std::string part = pattern.substr(start, end - start);
        const std::string delimiter = last ? "" : pattern.substr(end, 1);
        std::vector<std::string> next;
        for (const std::string& base : bases) {
            if (!HasPattern(part)) {
                const std::string path = base + part;
                if (last) {
                    if (!IsFolder(path) && StampOf(path).exists) next.push_back(path);
                } else {
                    next.push_back(path + delimiter);
                }
                continue;
            }
            std::vector<FolderEntry> entries;
            try {
                entries = ListFolder(base.empty() ? "." : base);
            } catch (const std::exception&) {
                continue;  // a folder that cannot be read holds no match, as in a shell
            }
            for (const FolderEntry& e : entries) {
                if (e.name[0] == '.' && part[0] != '.') continue;
                if (!MatchesPattern(part, e.name)) continue;
                if (last && !e.folder) next.push_back(base + e.name);
                if (!last && e.folder) next.push_back(base + e.name + delimiter);
            }
        }
        bases = std::move(next);
        if (last) break;
        start = end + 1;
    }
    return bases;
}

}  // namespace dotwright::platform
