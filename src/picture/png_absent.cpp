// The PNG row of a build without zlib (-DDOTWRIGHT_ZLIB=OFF): the signature is still
// known, so a PNG is named as one and refused, not taken for something else.
#include <cstring>

#include "errors.hpp"
#include "picture/png.hpp"

namespace dotwright::picture {

bool IsPngSignature(const std::uint8_t* head, std::size_t size) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return size >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

std::unique_ptr<Picture> LoadPng(std::unique_ptr<platform::InputFile>, const LoadOptions&) {
    throw UnsupportedPicture("Unsupported PNG image: this build was made without zlib (-DDOTWRIGHT_ZLIB=OFF)");
}

}  // namespace dotwright::picture
