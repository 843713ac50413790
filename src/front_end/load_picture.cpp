/*
 * Chooses the reader by the file name's extension alone, before the file is opened: bmp in upper
 * or lower case goes to LoadBitmap, anything else throws.
 */
#include "front_end/load_picture.hpp"

#include <algorithm>
#include <cctype>

#include "platform/errors.hpp"
#include "platform/file_names.hpp"

namespace dotwright::front_end {
namespace {

// tolower takes an unsigned char value; a negative char passed straight in would be undefined
// behaviour.
std::string Lower(std::string_view text) {
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::unique_ptr<picture::Picture> LoadPictureByExtension(const std::string& path) {
    const std::string_view ext = platform::ExtensionOf(path, platform::PathDelimiters());
    // kind is for comparing only; the messages quote ext, which keeps the case the user typed.
    const std::string kind = Lower(ext);
    // Icons and metafiles would give an array of the right size with no pixels in it.
    if (kind == "ico" || kind == "wmf" || kind == "emf")
        throw platform::EInvalidGraphic("Pictures of type ." + std::string(ext) +
                                        " cannot be converted: save the picture as a .bmp file");
    if (kind != "bmp") throw platform::EInvalidGraphic("Unknown picture file extension (." + std::string(ext) + ")");
    return picture::LoadBitmap(platform::OpenInputFile(path));
}

}  // namespace dotwright::front_end
