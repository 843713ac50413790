// WebP where the build has no libwebp: recognised, and refused with a way to convert it.
#include "errors.hpp"
#include "picture/reading.hpp"
#include "picture/webp.hpp"

namespace dotwright::picture {

bool WebpIsRead() { return false; }

std::unique_ptr<Picture> LoadWebp(std::unique_ptr<platform::InputFile>, const LoadOptions& options) {
    throw UnsupportedPicture(ConversionAdvice("WebP", options.name));
}

}  // namespace dotwright::picture
