// JPEG in the web page's core: the page reads it through the browser's decoder, so it is
// among the formats read, and the core itself is never handed one.
#include "errors.hpp"
#include "picture/jpeg.hpp"

namespace dotwright::picture {

bool JpegIsRead() { return true; }

std::unique_ptr<Picture> LoadJpeg(std::unique_ptr<platform::InputFile>, const LoadOptions&) {
    throw UnsupportedPicture("Unsupported JPEG image: this build reads JPEG through the browser's decoder");
}

}  // namespace dotwright::picture
