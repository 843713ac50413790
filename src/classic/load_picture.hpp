#pragma once
#include <memory>
#include <string>

#include "picture/picture.hpp"

namespace dotwright::classic {

// Loads the picture as the classic dialogue does: the reader is chosen by the file
// name's extension, compared without regard to case, and only bitmaps carry pixels.
std::unique_ptr<picture::Picture> LoadPictureByExtension(const std::string& path);

}  // namespace dotwright::classic
