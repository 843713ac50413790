#include "picture/picture.hpp"

#include <cstring>
#include <limits>
#include <string>

#include "picture/png.hpp"
#include "picture/gif.hpp"
#include "picture/pnm.hpp"
#include "platform/errors.hpp"

namespace dotwright::picture {

void CheckPictureSize(std::int64_t width, std::int64_t height) {
    if (width > 0 && height > 0 && width > std::numeric_limits<std::int32_t>::max() / height)
        throw platform::EInvalidGraphic("Picture is too large: " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
}

std::unique_ptr<Picture> LoadPicture(std::unique_ptr<platform::InputFile> file) {
    std::uint8_t head[8] = {};
    const std::size_t got = file->Size() == 0 ? 0 : file->ReadAt(0, head, sizeof head);
    if (got == 0) throw platform::EInvalidGraphic("Not a picture: the file is empty");
    if (got >= 2 && head[0] == 'B' && head[1] == 'M') return LoadBitmap(std::move(file));
    if (got == 8 && std::memcmp(head, "\x89PNG\r\n\x1A\n", 8) == 0) return LoadPng(std::move(file));
    if (got >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return LoadGif(std::move(file));
    if (IsPnmSignature(head, got)) return LoadPnm(std::move(file));
    throw platform::EInvalidGraphic("Not a picture: the file is not BMP, PNG, GIF, PBM, PGM or PPM");
}

}  // namespace dotwright::picture
