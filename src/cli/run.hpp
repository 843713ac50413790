#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::cli {

// Where a run of the dotwright command reads and writes.
struct Console {
    std::function<std::unique_ptr<platform::InputFile>()> openInput;  // standard input, for the picture "-"
    platform::ByteSink& out;       // the text without -o; a failed write throws FileError
    platform::ByteSink& err;       // messages, a line each
    bool outIsTerminal = false;    // refuses raw bytes
    int errColumns = 0;            // the terminal's width behind err; 0 when it is none
    bool errTrueColour = false;    // err is a terminal that takes 24-bit colour
    std::function<void()> showUtf8;  // makes err show the preview's UTF-8, where that needs doing
    const char* columnsVariable = nullptr;  // COLUMNS from the environment; null when unset
};

// One run of the dotwright command: converts every picture, then writes the text (to
// console.out or the --output file), the header and the --preview-png picture. Messages
// go to console.err, one line each; a run that fails prints its error alone. Returns 0
// when done, 1 when a picture or an output failed (nothing is written then), 2 for a
// bad command line.
int Run(const std::vector<std::string>& args, const Console& console);

struct Options;

// One picture of an output of `dotwright build`, with the options it converts with
// (which outlive the conversion).
struct PictureJob {
    const Options* options;
    std::string path;
};

// An output's text and header, made in memory so that a build can compare them with
// the files there; `said` holds the warnings and -v lines.
struct MemoryText {
    std::string text, header, said;
};

// A failure of one file: "dotwright: PATH: MESSAGE".
struct PathFailure {
    std::string path, message;
};

// Converts the pictures, each with its own options, into the text (and header) of
// `text`'s format, table, output and header names, as a run of the command with them
// would write. Throws PathFailure, UsageError.
MemoryText ConvertToText(const std::vector<PictureJob>& jobs, const Options& text, const Console& console);

}  // namespace dotwright::cli
