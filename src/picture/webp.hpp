#pragma once
// WebP pictures, through libwebp where the build has it (webp_libwebp.cpp), or
// recognised and refused with a way to convert them (webp_absent.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True for "RIFF", a size, "WEBP".
inline bool IsWebpSignature(const std::uint8_t* head, std::size_t size) {
    return size >= 12 && head[0] == 'R' && head[1] == 'I' && head[2] == 'F' && head[3] == 'F' && head[8] == 'W' &&
           head[9] == 'E' && head[10] == 'B' && head[11] == 'P';
}

// Whether this build decodes WebP.
bool WebpIsRead();

// Reads and checks the headers. An animation's frames are composed as browsers show
// them; the EXIF orientation is applied unless LoadOptions::orient is false.
std::unique_ptr<Picture> LoadWebp(std::unique_ptr<platform::InputFile> file, const LoadOptions& options);

// The largest WebP file read (libwebp decodes from memory, so it is read whole; its RIFF
// size may claim 4 GiB, far more than a picture of at most 16383 x 16383 pixels needs),
// and, when the run sets no working-memory limit, the most memory decoding may take
// (the file, the pixels and libwebp's own); under one, that limit counts them all.
inline constexpr std::uint64_t kWebpFileLimit = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kWebpMemoryLimit = std::uint64_t{1} << 30;

}  // namespace dotwright::picture
