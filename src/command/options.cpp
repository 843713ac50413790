/*
 * Turns the argument list into a checked Options value, and holds the help text. CLI11 only splits
 * the arguments: options with a value are first taken as plain strings, and the helpers here
 * convert them, so that every bad value gets the same style of message. An empty string stands for
 * an option that was not given. ParseOptions then works through layout, ink, text, pictures and
 * names, and throws UsageError at the first conflict. Later steps rely on earlier ones, above all
 * on the chosen format.
 */
#include "command/options.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cctype>
#include <utility>

#include "output/array_name.hpp"

namespace dotwright::command {
namespace {

// Does not return, which lets Choice end with a call to it and no return value.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& expected) {
    throw UsageError("invalid value '" + value + "' for " + option + ": expected " + expected);
}

// A decimal number from `low` to `high`, digits only.
std::int32_t Number(const std::string& option, const std::string& value, std::int32_t low, std::int32_t high) {
    const std::string expected = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // Nine digits reach at most 999999999, which fits in 32 signed bits, so the loop cannot
    // overflow and the range is tested once at the end.
    if (value.empty() || value.size() > 9) Bad(option, value, expected);
    std::int32_t n = 0;
    for (char c : value) {
        // Signs, spaces and prefixes fail here. "128" builds up as 1, 12, 128, and leading zeros
        // are accepted: "007" is 7.
        if (c < '0' || c > '9') Bad(option, value, expected);
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) Bad(option, value, expected);
    return n;
}

// One of the words of `choices`, as given.
template <class T, std::size_t N>
T Choice(const std::string& option, const std::string& value, const std::array<std::pair<const char*, T>, N>& choices,
         const std::string& expected) {
    // The comparison is exact, so case matters and shortened words are refused.
    for (const auto& [word, result] : choices)
        if (value == word) return result;
    Bad(option, value, expected);
}

// Reads a size such as "128x64": the first 'x' splits it into "128" and "64". A second 'x' lands
// in the height, as in "128x64x2", and fails there as a non-digit.
packing::Size FitSize(const std::string& value) {
    const std::string expected = "WIDTHxHEIGHT, such as 128x64";
    const auto x = value.find('x');
    if (x == std::string::npos) Bad("--fit", value, expected);
    const std::string w = value.substr(0, x), h = value.substr(x + 1);
    auto side = [&](const std::string& digits) {
        // Five digits allow up to 99999, so that a side slightly too large, such as 70000, reaches
        // the range message below. Six digits or more get the message about the form.
        if (digits.empty() || digits.size() > 5) Bad("--fit", value, expected);
        std::int32_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') Bad("--fit", value, expected);
            n = n * 10 + (c - '0');
        }
        if (n < 1 || n > 65535) Bad("--fit", value, "sides from 1 to 65535, such as 128x64");
        return n;
    };
    // Braces evaluate from left to right, so a bad width is reported before a bad height.
    return packing::Size{side(w), side(h)};
}

// Tests the characters first, then asks DeriveArrayName, which must hand the name back unchanged.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    // The cast is needed because std::isalnum is undefined for negative values, which a plain char
    // can have for bytes above 127.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return output::DeriveArrayName(name) == name;  // not a keyword
}

// The first option that CLI11 did not know; it keeps "--" among them too.
std::string Unknown(const std::vector<std::string>& rest) {
    // An empty result means that nothing unknown was found, and ParseOptions reads it so.
    for (const auto& a : rest)
        if (a != "--") return a;
    return std::string();
}

}  // namespace

// Returns options that agree with each other, or throws UsageError. With --help or --version it
// returns early, and then only the fields that CLI11 fills directly are set.
Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    // These are kept as text until after parsing, when their values are checked and turned into
    // enumerators or numbers.
    std::string pixelsPerByte, bitOrder, threshold, dither, background, fit, rotate, flip, format, sizePrefix,
        preview;
    bool vertical = false, exactBlack = false, invert = false, crlf = false;

    CLI::App app("dotwright", "dotwright");
    // Called without a name, this removes CLI11's built-in help flag, which would throw from
    // parse. The -h below is then an ordinary flag that Execute answers.
    app.set_help_flag();
    // Unknown options are collected instead of failing the parse, so that the message about them
    // can be worded here.
    app.allow_extras();
    // Paths begin with "/" on POSIX hosts, and under Wine too: "/x" is never an option.
    app.allow_windows_style_options(false);
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    app.add_option("-o,--output", o.output);
    app.add_option("--header", o.header);
    app.add_option("-n,--name", o.name);
    app.add_flag("--vertical", vertical);
    app.add_option("-p,--pixels-per-byte", pixelsPerByte);
    app.add_option("--bit-order", bitOrder);
    app.add_option("-t,--threshold", threshold);
    app.add_flag("--exact-black", exactBlack);
    app.add_option("--dither", dither);
    app.add_flag("--invert", invert);
    app.add_option("--background", background);
    app.add_option("--fit", fit);
    app.add_option("--rotate", rotate);
    app.add_option("--flip", flip);
    app.add_flag("--frames", o.frames);
    app.add_option("-f,--format", format);
    app.add_option("--size-prefix", sizePrefix);
    app.add_flag("--crlf", crlf);
    // A value only with "=": "--preview logo.png" previews logo.png.
    app.add_flag("--preview{unicode}", preview);
    app.add_flag("-v,--verbose", o.verbose);
    app.add_option("PICTURE", o.pictures);

    // CLI11's parse of a vector takes the arguments from the back, so the last one has to come
    // first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--output: 1 required TEXT missing": an option given last, without its value.
        const std::string what = e.what();
        // Keeps what stands before the colon: "--output: 1 required TEXT missing" becomes
        // "--output needs a value". The clause must precede the one for ParseError, its base
        // class.
        throw UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (const std::string unknown = Unknown(app.remaining()); !unknown.empty())
        throw UsageError("unknown option '" + unknown + "'");
    // Leaves before the checks below, so --help works without a picture and beside a bad value. An
    // unknown option is still reported first.
    if (o.help || o.version) return o;

    // Layout.
    o.pack.vertical = vertical;
    if (!pixelsPerByte.empty()) o.pack.pixelsPerByte = Number("--pixels-per-byte", pixelsPerByte, 1, 8);
    if (!bitOrder.empty())
        o.pack.bitOrder = Choice("--bit-order", bitOrder,
                                 std::array{std::pair{"msb", packing::BitOrder::MsbFirst},
                                            std::pair{"lsb", packing::BitOrder::LsbFirst}},
                                 "msb or lsb");
    if (!rotate.empty())
        o.pack.rotation = Choice("--rotate", rotate,
                                 std::array{std::pair{"90", packing::Rotation::Quarter},
                                            std::pair{"180", packing::Rotation::Half},
                                            std::pair{"270", packing::Rotation::ThreeQuarters}},
                                 "90, 180 or 270");
    if (!flip.empty())
        o.pack.flip = Choice("--flip", flip,
                             std::array{std::pair{"horizontal", packing::Flip::Horizontal},
                                        std::pair{"vertical", packing::Flip::Vertical}},
                             "horizontal or vertical");

    // Ink.
    const int inkRules = (threshold.empty() ? 0 : 1) + (exactBlack ? 1 : 0) + (dither.empty() ? 0 : 1);
    // Counts the rules asked for: --threshold 100 with --dither bayer gives 2 and is refused, even
    // though either would be valid alone.
    if (inkRules > 1) throw UsageError("--threshold, --exact-black and --dither choose the ink rule: give one of them");
    o.ink.rule = ink::Rule::Threshold;
    // The top is 256 and not 255 because ink is luma below N: only 256 takes in a luma of 255. At
    // the other end, 0 takes in nothing.
    if (!threshold.empty()) o.ink.threshold = Number("--threshold", threshold, 0, 256);
    if (exactBlack) o.ink.rule = ink::Rule::ExactBlack;
    if (!dither.empty())
        o.ink.rule = Choice("--dither", dither,
                            std::array{std::pair{"floyd-steinberg", ink::Rule::FloydSteinberg},
                                       std::pair{"atkinson", ink::Rule::Atkinson},
                                       std::pair{"bayer", ink::Rule::Bayer}},
                            "floyd-steinberg, atkinson or bayer");
    o.ink.invert = invert;
    if (!background.empty()) {
        o.ink.background = Choice("--background", background,
                                  std::array{std::pair{"white", ink::Background::White},
                                             std::pair{"black", ink::Background::Black}},
                                  "white or black");
        // Comes after Choice, so a misspelt colour is reported before the conflict.
        if (exactBlack) throw UsageError("--background has no effect with --exact-black, which does not look at transparency");
    }
    if (!fit.empty()) o.fit = FitSize(fit);

    // Text.
    if (!format.empty())
        o.text.format = Choice("--format", format,
                               std::array{std::pair{"c", output::Format::C}, std::pair{"arduino", output::Format::Arduino},
                                          std::pair{"xbm", output::Format::Xbm}, std::pair{"raw", output::Format::Raw},
                                          std::pair{"classic", output::Format::Classic}},
                               "c, arduino, xbm, raw or classic");
    // Read after --format has been applied; the checks from here on depend on it.
    const output::Format f = o.text.format;
    if (!sizePrefix.empty()) {
        // The other formats have no size line, so the option is refused and not quietly ignored.
        if (f != output::Format::Classic) throw UsageError("--size-prefix needs --format classic");
        o.text.sizePrefix = Choice("--size-prefix", sizePrefix,
                                   std::array{std::pair{"le", output::SizePrefix::LittleEndian},
                                              std::pair{"be", output::SizePrefix::BigEndian},
                                              std::pair{"both", output::SizePrefix::Both},
                                              std::pair{"empty", output::SizePrefix::Empty}},
                                   "le, be, both or empty");
    }
    // XBM fixes the layout, so options that ask for another are refused and not overridden.
    if (f == output::Format::Xbm) {
        if (vertical) throw UsageError("--format xbm runs bytes along rows: --vertical cannot be used with it");
        if (o.pack.bitOrder == packing::BitOrder::MsbFirst)
            throw UsageError("--format xbm puts the first pixel in the least significant bit: --bit-order msb cannot be used with it");
        if (o.pack.pixelsPerByte != 8)
            throw UsageError("--format xbm packs 8 pixels a byte: --pixels-per-byte " + pixelsPerByte + " cannot be used with it");
        // Set outright, because bytes along rows otherwise start at the most significant bit.
        o.pack.bitOrder = packing::BitOrder::LsbFirst;
    }
    if (crlf && f == output::Format::Raw) throw UsageError("--crlf cannot be used with --format raw, which has no lines");
    // The classic format gets CR LF with or without --crlf; the others only when asked.
    o.text.crlf = crlf || f == output::Format::Classic;
    // Only these two formats can be paired with a header, so Write never has to look at the format
    // when it creates one.
    if (!o.header.empty() && f != output::Format::C && f != output::Format::Arduino)
        throw UsageError("--header needs --format c or arduino");
    if (!preview.empty())
        o.preview = Choice("--preview", preview,
                           std::array{std::pair{"unicode", Preview::Unicode}, std::pair{"ascii", Preview::Ascii}},
                           "unicode or ascii");

    // Pictures and names.
    if (o.pictures.empty()) throw UsageError("no picture given");
    std::size_t stdinCount = 0;
    for (const auto& p : o.pictures) stdinCount += p == "-" ? 1u : 0u;
    // The first reading uses up the stream, so "dotwright - -" would have nothing left for the
    // second picture.
    if (stdinCount > 1) throw UsageError("standard input ('-') can be read only once");
    if (!o.name.empty()) {
        // One name cannot serve several arrays. With --frames it is still allowed, since the
        // frames of one picture are told apart by number.
        if (o.pictures.size() != 1) throw UsageError("--name needs exactly one picture");
        if (!IsIdentifier(o.name)) Bad("--name", o.name, "a C identifier that is not a keyword");
    }
    if (o.output.empty()) throw UsageError("--output needs a file name, or - for standard output");
    if (!o.header.empty() && o.header == o.output) throw UsageError("--header and --output name the same file");
    return o;
}

// Execute writes this text as it stands, line breaks included. The choices, ranges and defaults in
// it are set in ParseOptions and in the option types, not taken from them, so a change there has
// to be repeated here.
std::string HelpText() {
    return R"(dotwright: turn pictures into C arrays of packed one-bit pixels for monochrome displays

Usage: dotwright [OPTIONS] PICTURE...

PICTURE is a BMP, PNG, GIF, PBM, PGM or PPM file (told apart by its content), or -
for standard input. The text goes to standard output unless -o names a file.

Output:
  -o, --output FILE         write the text to FILE, complete or not at all
      --header FILE         also write a header declaring the arrays and their size
                            macros; the text then includes it
  -f, --format FORMAT       c (default), arduino (PROGMEM, for Adafruit GFX's
                            drawBitmap), xbm, raw (the bytes alone) or classic
                            (DotwrightCMD's text)
  -n, --name NAME           the array's name (one picture); by default the file
                            name made into a C identifier, 'image' for standard input
      --frames              one array per frame of an animated GIF (NAME_0,
                            NAME_1, ...) and NAME_FRAMES; otherwise the first frame
      --crlf                end lines with CR LF
      --size-prefix ORDER   with --format classic: a size line, le, be, both or empty

Layout:
      --vertical            bytes run down columns, as page-addressed controllers
                            (SSD1306, SH1106, ST7565, PCD8544) take them
  -p, --pixels-per-byte N   1 to 8 (default 8)
      --bit-order ORDER     msb or lsb: the bit of the first pixel of each byte
                            (default msb along rows, lsb down columns)

Ink (which pixels are 1):
  -t, --threshold N         luma below N, 0 to 256 (default 128)
      --exact-black         pure black only, as DotwrightCMD
      --dither METHOD       floyd-steinberg, atkinson or bayer
      --invert              the other pixels: light becomes ink (lit OLED pixels)
      --background COLOUR   white (default) or black: what transparent pixels are

Shaping (in this order):
      --fit WxH             scale to fit W x H pixels, centred on the background
      --rotate DEGREES      90, 180 or 270, clockwise
      --flip DIRECTION      horizontal or vertical

Other:
      --preview[=ascii]     show each result on standard error (half blocks, or #)
  -v, --verbose             one line per picture on standard error
  -h, --help                this text
      --version             the version

Examples:
  dotwright logo.png -o logo.c
  dotwright --vertical --fit 128x64 --invert logo.png -o logo.c     SSD1306 OLED
  dotwright -f arduino --dither atkinson photo.png -o photo.h       drawBitmap
  dotwright -f xbm icon.gif > icon.xbm
  dotwright --frames --header spinner.h -o spinner.c spinner.gif
  dotwright --preview logo.png -o logo.c

Status: 0 done, 1 a picture or the output failed (nothing is written), 2 a bad
command line.
)";
}

}  // namespace dotwright::command
