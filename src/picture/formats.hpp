#pragma once
// The table of picture formats and LoadPicture, which chooses a reader by the file's
// first bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// One row of the table of the formats that LoadPicture tells apart.
struct PictureFormat {
    // The names that messages and the help use: "BMP", or "PBM", "PGM" and "PPM".
    std::span<const std::string_view> names;
    // Whether a file's first bytes (kSignatureBytes, or all of a shorter file) are this format's.
    bool (*signature)(const std::uint8_t* head, std::size_t size);
    // Reads and checks the headers; throws InvalidPicture, UnsupportedPicture or TruncatedFile.
    std::unique_ptr<Picture> (*load)(std::unique_ptr<platform::InputFile> file, const LoadOptions& options);
    // Whether this build reads the format (false: it is recognised, and `load` says how
    // to convert it); nullptr for always.
    bool (*built)() = nullptr;
};

inline constexpr std::size_t kSignatureBytes = 16;

// Every format, in the order their signatures are tried.
std::span<const PictureFormat> PictureFormats();

// The names of every format this build reads as a list: "BMP, PNG, GIF, JPEG, WebP,
// PBM, PGM or PPM".
std::string PictureFormatNames();

// Loads a picture of any format of the table, chosen by the file's first bytes.
std::unique_ptr<Picture> LoadPicture(std::unique_ptr<platform::InputFile> file, const LoadOptions& options = {});

}  // namespace dotwright::picture
