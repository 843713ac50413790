/*
 * Cuts paths at their last delimiter and spells one path relative to the folder of another. The
 * cutting functions return views into the caller's text, valid only as long as that text. PathFrom
 * makes both paths absolute before it compares them part by part.
 */
#include "platform/paths.hpp"

#include <vector>

namespace dotwright::platform {
namespace {

// The parts of a path between its delimiters.
std::vector<std::string> Parts(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (PathDelimiters().find(c) != std::string_view::npos) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // Added even when empty, so the result has at least one part: "/a/" gives "", "a", "".
    parts.push_back(part);
    return parts;
}

}  // namespace

std::string PathFrom(const std::string& from, const std::string& path) {
    // DirectoryPart's view points into the temporary from FullPath, which lives until Parts has
    // copied from it.
    const std::vector<std::string> base = Parts(DirectoryPart(FullPath(from), PathDelimiters()));
    const std::vector<std::string> target = Parts(FullPath(path));
    // base ends with the empty part after its last delimiter.
    const std::size_t folders = base.size() - 1;
    // Counts the leading folders both paths share, by exact comparison. The last part of target is
    // left out, so the file name still gets spelled.
    std::size_t same = 0;
    while (same < folders && same + 1 < target.size() && base[same] == target[same]) ++same;
    std::string spelled;
    if (same == 0) {
        // Another drive: the whole path, as #include takes it.
        spelled = FullPath(path);
        for (char& c : spelled)
            if (c == '\\') c = '/';
        return spelled;
    }
    // From /p/src/img.c to /p/inc/img.h, folders is 3 and same is 2: one "../", then "inc/img.h".
    for (std::size_t i = same; i < folders; ++i) spelled += "../";
    for (std::size_t i = same; i < target.size(); ++i) spelled += target[i] + (i + 1 < target.size() ? "/" : "");
    return spelled;
}

std::string_view FileNamePart(std::string_view path, std::string_view delimiters) {
    auto cut = path.find_last_of(delimiters);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view DirectoryPart(std::string_view path, std::string_view delimiters) {
    auto cut = path.find_last_of(delimiters);
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

std::string_view ExtensionOf(std::string_view path, std::string_view delimiters) {
    auto name = FileNamePart(path, delimiters);
    // Searched in the name alone, so a dot in a folder name doesn't count.
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view StemOf(std::string_view path, std::string_view delimiters) {
    auto name = FileNamePart(path, delimiters);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace dotwright::platform
