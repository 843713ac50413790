#pragma once
// The writers behind the table of text formats, and what they share.
#include <string>
#include <utility>
#include <vector>

#include "output/text.hpp"

namespace dotwright::output {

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

void WriteC(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteArduino(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteCHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                  const std::string& fileName);
void WriteArduinoHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                        const TextOptions& options, const std::string& fileName);
std::vector<std::string> CNames(const ConvertedPicture& picture);
std::vector<std::string> COwnNames(const std::string& table, const ConvertedPicture& first);
std::vector<std::string> ArduinoOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitArduino(FormatRequest& request);

void WriteXbm(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> XbmNames(const ConvertedPicture& picture);

void WriteU8g2(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> U8g2Names(const ConvertedPicture& picture);
std::vector<std::string> U8g2OwnNames(const std::string& table, const ConvertedPicture& first);
void WriteU8x8(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> U8x8Names(const ConvertedPicture& picture);
std::vector<std::string> U8x8OwnNames(const std::string& table, const ConvertedPicture& first);

void WriteLvgl9(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteLvgl8(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> LvglNames(const ConvertedPicture& picture);
std::vector<std::string> LvglOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitLvgl9(FormatRequest& request);
// An LVGL image of a picture's first array: its form, as lvgl_text.cpp chooses it for
// the texts and the .bin files alike. Throws UnsupportedPicture past LVGL's limits.
struct LvglImage {
    std::string cf;           // LVGL's name of the form
    std::uint8_t code = 0;    // its number
    std::int64_t stride = 0;  // bytes a row
    std::size_t block = 1;    // bytes of an RLE block: of a pixel, rounded up
    std::vector<std::uint8_t> palette;  // indexed forms: the head of the data
    bool widened = false;     // LVGL 8's 32-bit colours, made from the packed three bytes
};
LvglImage LvglImageOf(const ConvertedPicture& picture, bool v9, bool alpha);
// The palette, then the pixels: the data LVGL reads, and what it compresses.
std::vector<std::uint8_t> LvglPayloadOf(const LvglImage& image, const std::vector<std::uint8_t>& pixels,
                                        const std::vector<std::uint8_t>& alpha = {});
// The number of what a pixel holds, in the raw header and the asset pack's header.
std::uint8_t FormCode(Meaning meaning);
void WriteRawWithHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WritePack(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WritePackHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options,
                     const std::string& fileName);
std::vector<std::string> PackNames(const ConvertedPicture& picture);
std::vector<std::string> PackOwnNames(const std::string& table, const ConvertedPicture& first);
void WriteLvgl9Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
void WriteLvgl8Bin(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::string FitLvgl8(FormatRequest& request);
std::string CautionLvgl8(const ConvertedPicture& picture);
std::vector<picture::Rgba> ShownLvgl9(const PackedArray& array);
std::vector<picture::Rgba> ShownLvgl8(const PackedArray& array);

void WriteMicroPython(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                      const TextOptions& options);
std::vector<std::string> MicroPythonNames(const ConvertedPicture& picture);
std::vector<std::string> MicroPythonOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitMicroPython(FormatRequest& request);

void WriteRust(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> RustNames(const ConvertedPicture& picture);
std::vector<std::string> RustOwnNames(const std::string& table, const ConvertedPicture& first);
std::string FitRust(FormatRequest& request);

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
