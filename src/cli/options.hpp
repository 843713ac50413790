#pragma once
// The dotwright command line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "errors.hpp"
#include "output/formats.hpp"
#include "output/text.hpp"

namespace dotwright::cli {

// A command line that cannot be run: status 2.
class UsageError : public Failure {
public:
    using Failure::Failure;
};

enum class Preview : std::uint8_t { None, Unicode, Ascii };

// How --preview-png draws the arrays.
struct PngLook {
    picture::Rgba lit{0, 0, 0, 255};        // a pixel of ink (1)
    picture::Rgba paper{255, 255, 255, 255};  // a pixel without (0)
    int zoom = 0;                           // screen pixels a side a pixel; 0: chosen for the picture
    bool grid = false;                      // a line between the pixels
};

struct Options {
    std::vector<std::string> pictures;  // paths; "-" is standard input
    std::string output = "-";           // "-" is standard output
    std::string header;                 // empty: none
    std::string name;                   // empty: from the file name
    std::string prefix;                 // before every name derived from a file
    std::vector<std::string> entryNames;  // --table NAME=A,B,...: each picture's name, in order
    conversion::Conversion conversion;
    bool defaultInk = false;  // no option chose the ink rule: the usual threshold
    bool frames = false;
    bool orient = true;  // turn pictures as their EXIF orientation says
    const output::TextFormat* format = &output::TextFormats()[0];
    output::TextOptions text;
    Preview preview = Preview::None;
    std::string previewPng;  // empty: none
    PngLook previewLook;
    std::uint64_t maxMemory = std::uint64_t{1} << 30;  // working memory, bytes
    std::uint64_t maxOutput = std::uint64_t{256} << 20;  // the text, bytes
    bool verbose = false;
    bool help = false;
    bool version = false;
    bool panelList = false;  // --panel list
    std::string panel;       // "--panel NAME (OPTIONS)": the panel and the options of it in effect, for the comment
};

// The options' words as given: each value ("" where not given) and each flag.
struct OptionWords {
    std::vector<std::string> pictures;
    std::string output = "-", header, name, prefix, table, pixelsPerByte, bitOrder, threshold, inkFrom, dither,
        background, crop, brightness, contrast, gamma, scale, resize, fit, canvas, align, rotate, flip, format,
        sizePrefix, preview, previewPng, previewColours, previewZoom, grey, colour, palette, byteOrder,
        compress, packAlign, key, panel;
    bool vertical = false, exactBlack = false, invert = false, crlf = false, mask = false, planes = false,
         lvglAlpha = false, trim = false, frames = false, noOrient = false, previewGrid = false, verbose = false,
         recursive = false;
    std::optional<std::string> maxMemory;  // given, even empty, or not
    std::optional<std::string> maxOutput;
};

// One option of the table: its spellings ("-t,--threshold") and the word it fills,
// a value or a flag.
struct OptionWord {
    const char* names;
    std::string OptionWords::*text;
    bool OptionWords::*flag;
};

// Every option with a value or a flag but --help, --version, --preview and --verbose.
std::span<const OptionWord> OptionWordTable();

// The displays --preview-colours names: their lit pixels and their paper.
struct DisplayColours {
    const char* name;
    picture::Rgba lit, paper;
};
std::span<const DisplayColours> PreviewDisplays();

// Checks the words against each other and gives what they mean. Throws UsageError
// with the message that follows "dotwright: ".
Options ResolveOptions(OptionWords words);

// Reads the arguments after the program's name. Throws UsageError with the message
// that follows "dotwright: ".
Options ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

}  // namespace dotwright::cli
