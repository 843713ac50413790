// The table of picture formats: a new reader is a file of its own and a row here.
#include <cstring>

#include "errors.hpp"
#include "picture/bitmap.hpp"
#include "picture/gif.hpp"
#include "picture/picture.hpp"
#include "picture/png.hpp"
#include "picture/pnm.hpp"

namespace dotwright::picture {
namespace {

constexpr std::string_view kBitmapNames[] = {"BMP"};
constexpr std::string_view kPngNames[] = {"PNG"};
constexpr std::string_view kGifNames[] = {"GIF"};
constexpr std::string_view kPnmNames[] = {"PBM", "PGM", "PPM"};

const PictureFormat kFormats[] = {
    {kBitmapNames, IsBitmapSignature, LoadBitmap},
    {kPngNames, IsPngSignature, LoadPng},
    {kGifNames, IsGifSignature, LoadGif},
    {kPnmNames, IsPnmSignature, LoadPnm},
};

}  // namespace

std::span<const PictureFormat> PictureFormats() { return kFormats; }

std::string PictureFormatNames() {
    std::vector<std::string_view> names;
    for (const PictureFormat& format : kFormats) names.insert(names.end(), format.names.begin(), format.names.end());
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) list += i + 1 == names.size() ? " or " : ", ";
        list += names[i];
    }
    return list;
}

std::unique_ptr<Picture> LoadPicture(std::unique_ptr<platform::InputFile> file) {
    std::uint8_t head[kSignatureBytes] = {};
    // The first bytes alone decide: a stream that is no picture is refused before more is read.
    const std::size_t got = file->ReadAt(0, head, sizeof head);
    if (got == 0) throw InvalidPicture("Not a picture: the file is empty");
    for (const PictureFormat& format : kFormats)
        if (format.signature(head, got)) return format.load(std::move(file));
    throw InvalidPicture("Not a picture: the file is not " + PictureFormatNames());
}

}  // namespace dotwright::picture
