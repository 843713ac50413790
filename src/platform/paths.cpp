#include "platform/paths.hpp"

namespace dotwright::platform {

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
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::string_view StemOf(std::string_view path, std::string_view delimiters) {
    auto name = FileNamePart(path, delimiters);
    auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

}  // namespace dotwright::platform
