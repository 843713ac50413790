#pragma once
// Fonts as source text: a table of font formats, each a display library's own form
// (u8g2, u8x8, Adafruit GFX) or plain glyph tables (C, raw), like the pictures' table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font/font.hpp"
#include "packing/packing.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// One converted font as the writers see it.
struct FontText {
    const font::Font* font = nullptr;
    std::string name;      // an identifier
    std::string sources;   // the files, for the comment
    packing::Layout layout;  // the bitmaps' layout, for the formats that take one
    bool compress = false;   // the bitmaps compressed, for the formats that can
};

struct FontTextOptions {
    bool crlf = false;
    std::string header;      // the header the text includes, as its #include names it; empty: none
    bool includable = false;  // the text is itself a header: a guard from `guard`, static arrays
    std::string guard;
};

// One row of the table of font formats; rows name their fields, and one left out is
// false, 0 or nullptr.
struct FontFormat {
    std::string_view name{};     // as --format takes it
    std::string_view summary{};  // what --help says of it
    unsigned depths = 0;         // bit k set: takes k bits a pixel
    bool layouts = false;        // takes --vertical, -p and --bit-order
    bool binary = false;         // bytes, not text
    bool kerning = false;        // holds kerning
    bool adafruitName = false;   // named as Adafruit's fontconvert names its fonts
    bool compresses = false;     // takes --compress rle
    bool addFonts = false;       // dotwright_add_fonts() writes it: a text that compiles into the program
    // Writes the font; throws UnsupportedPicture with the reason where the format
    // cannot hold it.
    void (*write)(platform::ByteSink& sink, const FontText& font, const FontTextOptions& options) = nullptr;
    // Writes a header declaring what the text defines; nullptr for formats without one.
    void (*writeHeader)(platform::ByteSink& sink, const FontText& font, const FontTextOptions& options,
                        const std::string& fileName) = nullptr;
    std::string_view depthsNote{};  // why it takes only the depths it takes, where that needs saying
};

// Every font format; the first is the default.
std::span<const FontFormat> FontFormats();
const FontFormat* FindFontFormat(std::string_view name);

}  // namespace dotwright::output
