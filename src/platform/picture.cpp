/*
 * Picks a loader by file extension, works out the bitmap's format, and keeps the open file beside
 * it so that pixels can be decoded later on request. LoadFromFile ends in LoadBitmap, which looks
 * at no extension and can be given a file opened elsewhere.
 */
#include "platform/picture.hpp"

#include <algorithm>
#include <cctype>

#include "platform/bitmap_format.hpp"
#include "platform/errors.hpp"
#include "platform/file_names.hpp"

namespace dotwright::platform {
namespace {

std::string Lower(std::string_view text) {
    std::string s(text);
    // tolower is undefined for negative values other than EOF, which bytes above 127 can be as
    // plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

TPicture::TPicture(std::unique_ptr<InputFile> file, BitmapFormat format)
    : file_(std::move(file)), format_(std::move(format)) {}

std::unique_ptr<TPicture> TPicture::LoadFromFile(const std::string& path) {
    // Kept in its own case for the messages; kind is the copy to compare.
    const std::string_view ext = ExtensionOf(path, PathDelimiters());
    const std::string kind = Lower(ext);
    // Icons and metafiles would give an array of the right size with no pixels in it.
    if (kind == "ico" || kind == "wmf" || kind == "emf")
        throw EInvalidGraphic("Pictures of type ." + std::string(ext) +
                              " cannot be converted: save the picture as a .bmp file");
    if (kind != "bmp") throw EInvalidGraphic("Unknown picture file extension (." + std::string(ext) + ")");
    return LoadBitmap(OpenInputFile(path));
}

std::unique_ptr<TPicture> TPicture::LoadBitmap(std::unique_ptr<InputFile> file) {
    BitmapFormat format = ReadBitmapFormat(*file);
    // The constructor is private, so make_unique can't reach it.
    return std::unique_ptr<TPicture>(new TPicture(std::move(file), std::move(format)));
}

void TPicture::ReadPixels(PixelSink& sink) { DecodeBitmapPixels(*file_, format_, &sink); }

}  // namespace dotwright::platform
