// WebP in the web page's core: the page reads it through the browser's decoder, so it is
// among the formats read, and the core itself is never handed one.
#include "errors.hpp"
#include "picture/webp.hpp"

namespace dotwright::picture {

bool WebpIsRead() { return true; }

std::unique_ptr<Picture> LoadWebp(std::unique_ptr<platform::InputFile>, const LoadOptions&) {
    throw UnsupportedPicture("Unsupported WebP image: this build reads WebP through the browser's decoder");
}

}  // namespace dotwright::picture
