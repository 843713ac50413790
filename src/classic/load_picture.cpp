/*
 * Picks the reader from the file name alone: a refused extension is reported before the file is
 * opened. The extension is lowered for the comparison but quoted in messages as it was given.
 */
#include "classic/load_picture.hpp"

#include <algorithm>
#include <cctype>

#include "errors.hpp"
#include "picture/bitmap.hpp"
#include "platform/paths.hpp"

namespace dotwright::classic {
namespace {

std::string Lower(std::string_view text) {
    std::string s(text);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::unique_ptr<picture::Picture> LoadPictureByExtension(const std::string& path) {
    const std::string_view ext = platform::ExtensionOf(path, platform::PathDelimiters());
    const std::string kind = Lower(ext);
    // Icons and metafiles would give an array of the right size with no pixels in it.
    if (kind == "ico" || kind == "wmf" || kind == "emf")
        throw UnsupportedPicture("Pictures of type ." + std::string(ext) +
                                 " cannot be converted: save the picture as a .bmp file");
    if (kind != "bmp") throw InvalidPicture("Unknown picture file extension (." + std::string(ext) + ")");
    return picture::LoadBitmap(platform::OpenInputFile(path));
}

}  // namespace dotwright::classic
