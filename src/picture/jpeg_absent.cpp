// JPEG where the build has no decoder: recognised, and refused with a way to convert it.
#include "errors.hpp"
#include "picture/jpeg.hpp"
#include "picture/reading.hpp"
#include "picture/recognised.hpp"

namespace dotwright::picture {

bool JpegIsRead() { return false; }

std::unique_ptr<Picture> LoadJpeg(std::unique_ptr<platform::InputFile>, const LoadOptions& options) {
    throw UnsupportedPicture(ConversionAdvice("JPEG", options.name));
}

}  // namespace dotwright::picture
