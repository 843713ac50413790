#pragma once
// Netpbm pictures: PBM (P1, P4), PGM (P2, P5) and PPM (P3, P6), plain and raw.
#include <memory>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True when `head` (the file's first bytes) starts with P1 to P6 and a white space
// byte or '#'.
bool IsPnmSignature(const std::uint8_t* head, std::size_t size);

// Loads the first picture of a netpbm file; what follows it is ignored. Reads and
// checks the header, and for raw pictures that the file holds the whole raster;
// plain rasters and raw samples are checked as they are read. Throws InvalidPicture
// for malformed files and TruncatedFile for files that end early.
std::unique_ptr<Picture> LoadPnm(std::unique_ptr<platform::InputFile> file);

}  // namespace dotwright::picture
