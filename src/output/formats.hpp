#pragma once
// The table of text formats (a row a format, each naming its writer), and what the
// writers share.
#include <string>
#include <utility>
#include <vector>

#include "output/text.hpp"

namespace dotwright::output {

// The bytes that `format` writes for `pictures`, found from the lengths of their arrays
// and the fixed shape of the hex lines, without packing a frame or making the text.
std::uint64_t TextSize(const TextFormat& format, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);

// Every format; the first is the default.
std::span<const TextFormat> TextFormats();
const TextFormat* FindTextFormat(std::string_view name);
// The names of the formats that pass `test`, as a list: "c or arduino".
std::string TextFormatNames(bool (*test)(const TextFormat&));

// Checks a conversion against a format and puts the format's demands in place: the
// rows' common rules (one bit of ink, the layout rule) and the format's own. Returns the
// message that refuses it, or empty when the format takes it.
std::string FitFormat(const TextFormat& format, FormatRequest& request);

// NAME in capitals, for macros.
std::string Upper(const std::string& name);
// The name of one frame of one array: NAME and its suffix, then _0, _1, ... for frames.
std::string ArrayName(const ConvertedPicture& picture, const PackedArray& array, std::size_t frame);
// A --table's names: the table, its count, its widths and heights; in capitals for
// Rust's constants. None when `table` is empty.
std::vector<std::string> TableNames(const std::string& table, bool capitals);
// Frames of the picture: of each of its arrays.
std::size_t FrameCount(const ConvertedPicture& picture);
// "NAME: source, W x H pixels[, N frames]", the head of every picture's comment.
std::string Heading(const ConvertedPicture& picture);
// An empty initialiser is not C: an empty picture's array holds one zero byte.
const std::vector<std::uint8_t>& Initialiser(const std::vector<std::uint8_t>& data);
// Room for the text of every picture: at most seven bytes an entry with its share of
// the line's indent and end, and the lines around the arrays.
std::size_t ExpectedSize(const std::vector<ConvertedPicture>& pictures);

// Text that is safe inside a comment on one line of any format: no "*/", no control
// bytes, and "?" for what is not UTF-8, which Python and Rust refuse even in comments.
std::string CommentSafe(const std::string& text);

// The smallest unsigned C type of those named that holds every value: "unsigned short"
// up to 65535, else "unsigned long".
std::string CountType(const std::vector<std::int64_t>& values);
// "a, b, c".
std::string Joined(const std::vector<std::string>& items);
// "[a, b, c]": a list in Python, an array in Rust.
std::string BracketList(const std::vector<std::string>& items);

// A declaration and its initialiser, for the C texts' tables of frames and pictures:
// written "DECLARATION = INITIALISER;", or declared alone as "extern DECLARATION;".
struct Extra {
    std::string declaration, initialiser;
};
// "POINTER const NAME[COUNT]" = {entries}, `pointer` the entries' type.
Extra PointerTable(const std::string& pointer, const std::string& name, const std::string& count,
                   const std::vector<std::string>& entries);
// The frames' delays in milliseconds: NAME_delays_ms[NAME_FRAMES].
Extra DelaysTable(const ConvertedPicture& picture);
// A --table's NAME_widths and NAME_heights, when the pictures' sizes differ (none
// otherwise), each side counted in `unit`s of pixels, rounded up (8 for tiles).
std::vector<Extra> SizeTables(const std::vector<ConvertedPicture>& pictures, const std::string& table, int unit);
// A --table's one size, when every picture has it (none otherwise): NAME_WIDTH and
// NAME_HEIGHT in capitals, or NAME_TILE_WIDTH and NAME_TILE_HEIGHT counted in tiles of
// `unit` pixels (rounded up) when `unit` is not 1.
std::vector<std::pair<std::string, std::int64_t>> TableSize(const std::vector<ConvertedPicture>& pictures,
                                                           const std::string& table, int unit);
// A list of numbers, ", " between them.
std::string Numbers(const std::vector<std::int64_t>& values);
// The include guard of a header file's name: its name in capitals, "_" for the rest.
std::string GuardOf(const std::string& fileName);
// Whether every picture is as wide and as high as the first.
bool SameSizes(const std::vector<ConvertedPicture>& pictures);

}  // namespace dotwright::output
