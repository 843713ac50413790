#pragma once
// The texts the dotwright command writes: C, Arduino, XBM, raw bytes, the classic text
// and a header declaring the arrays.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::output {

enum class Format : std::uint8_t { C, Arduino, Xbm, Raw, Classic };

// The size line of the classic text.
enum class SizePrefix : std::uint8_t { None, LittleEndian, BigEndian, Both, Empty };

// One converted picture: one array, or one array a frame (NAME_0, NAME_1, ...).
struct ConvertedPicture {
    std::string name;         // a C identifier
    std::string source;       // where the picture came from, for the comment
    std::int32_t width = 0;   // as packed (after any turn)
    std::int32_t height = 0;
    std::string description;  // layout and ink rule, for the comment
    bool frames = false;      // one array a frame, and NAME_FRAMES
    std::vector<std::vector<std::uint8_t>> data;  // the packed bytes, one entry a frame
};

struct TextOptions {
    Format format = Format::C;
    bool crlf = false;               // CR LF line ends (the classic text always has them)
    std::string header;              // file name of the header the text includes; empty: none
    SizePrefix sizePrefix = SizePrefix::None;
};

// The names a picture's arrays and macros take (NAME or NAME_0..., NAME_WIDTH, ...),
// so that clashes between pictures can be found before anything is written.
std::vector<std::string> DeclaredNames(const ConvertedPicture& picture, Format format);

// Writes the text of every picture in the chosen format.
void WriteSource(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);

// Writes a header that declares every array with its size macros under an include
// guard made from `fileName` (its file-name part).
void WriteHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                 const std::string& fileName);

// Text that is safe inside a /* */ comment on one line: no "*/", no control bytes.
std::string CommentSafe(const std::string& text);

}  // namespace dotwright::output
