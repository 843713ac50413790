// WebP where the build has no libwebp: recognised, and refused with a way to convert it.
#include <cstring>

#include "errors.hpp"
#include "picture/reading.hpp"
#include "picture/recognised.hpp"
#include "picture/webp.hpp"

namespace dotwright::picture {

bool WebpIsRead() { return false; }

std::unique_ptr<Picture> LoadWebp(std::unique_ptr<platform::InputFile> file, const LoadOptions& options) {
    // An animation says so in its VP8X chunk, the first.
    std::uint8_t head[21] = {};
    const bool animated = file->ReadAt(0, head, sizeof head) == sizeof head && std::memcmp(head + 12, "VP8X", 4) == 0 &&
                          (head[20] & 0x02) != 0;
    throw UnsupportedPicture(ConversionAdvice(animated ? "WebP animation" : "WebP", options.name));
}

}  // namespace dotwright::picture
