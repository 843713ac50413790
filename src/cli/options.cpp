#include "cli/options.hpp"

#include <CLI/CLI.hpp>

#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <utility>

#include "picture/picture.hpp"

namespace dotwright::cli {
namespace {

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& expected) {
    throw UsageError("invalid value '" + value + "' for " + option + ": expected " + expected);
}

// A decimal number from `low` to `high`, digits only.
std::int32_t Number(const std::string& option, const std::string& value, std::int32_t low, std::int32_t high) {
    const std::string expected = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    if (value.empty() || value.size() > 9) Bad(option, value, expected);
    std::int32_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') Bad(option, value, expected);
        n = n * 10 + (c - '0');
    }
    if (n < low || n > high) Bad(option, value, expected);
    return n;
}

// Bytes, or a whole number of K, M, G or T (powers of 1024), from 1M to 1024T.
std::uint64_t MemorySize(const std::string& value) {
    const std::string expected = "a size such as 256M, 4G or a number of bytes, from 1M to 1024T";
    std::string digits = value;
    unsigned shift = 0;
    if (!digits.empty()) {
        const char unit = static_cast<char>(digits.back() & ~0x20);
        const std::string_view units = "KMGT";
        if (const std::size_t k = units.find(unit); k != std::string_view::npos) {
            shift = 10 * static_cast<unsigned>(k + 1);
            digits.pop_back();
        }
    }
    if (digits.empty() || digits.size() > 16) Bad("--max-memory", value, expected);
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') Bad("--max-memory", value, expected);
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr std::uint64_t kMost = std::uint64_t{1} << 50;
    if (n > (kMost >> shift) || (n << shift) < (std::uint64_t{1} << 20)) Bad("--max-memory", value, expected);
    return n << shift;
}

// One of the words of `choices`, as given.
template <class T, std::size_t N>
T Choice(const std::string& option, const std::string& value, const std::array<std::pair<const char*, T>, N>& choices,
         const std::string& expected) {
    for (const auto& [word, result] : choices)
        if (value == word) return result;
    Bad(option, value, expected);
}

// WIDTHxHEIGHT; sides from `low` (0 or 1) to 65535.
shaping::Size SizeValue(const std::string& option, const std::string& value, std::int32_t low = 1) {
    const std::string expected = "WIDTHxHEIGHT, such as 128x64";
    const auto x = value.find('x');
    if (x == std::string::npos) Bad(option, value, expected);
    const std::string w = value.substr(0, x), h = value.substr(x + 1);
    const std::string range = low == 0 ? "sides from 0 to 65535, not both 0, such as 128x0"
                                       : "sides from 1 to 65535, such as 128x64";
    auto side = [&](const std::string& digits) {
        if (digits.empty() || digits.size() > 5) Bad(option, value, expected);
        std::int32_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') Bad(option, value, expected);
            n = n * 10 + (c - '0');
        }
        if (n < low || n > 65535) Bad(option, value, range);
        return n;
    };
    const shaping::Size size{side(w), side(h)};
    if (size.width == 0 && size.height == 0) Bad(option, value, range);
    return size;
}

// X,Y,WIDTH,HEIGHT: a corner from 0 and sides from 1.
shaping::Rect CropValue(const std::string& value) {
    const std::string expected = "X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)";
    std::int32_t n[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = value.find(',', start);
        if ((comma == std::string::npos) != (i == 3)) Bad("--crop", value, expected);
        const std::string digits = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (digits.empty() || digits.size() > 9) Bad("--crop", value, expected);
        for (char c : digits) {
            if (c < '0' || c > '9') Bad("--crop", value, expected);
            n[i] = n[i] * 10 + (c - '0');
        }
        start = comma + 1;
    }
    if (n[2] < 1 || n[3] < 1) Bad("--crop", value, expected);
    return shaping::Rect{n[0], n[1], n[2], n[3]};
}

// A whole number from -100 to 100, with an optional sign.
std::int32_t LevelValue(const std::string& option, const std::string& value) {
    const std::string expected = "a whole number from -100 to 100";
    const std::size_t start = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    const std::string digits = value.substr(start);
    if (digits.empty() || digits.size() > 3) Bad(option, value, expected);
    std::int32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') Bad(option, value, expected);
        n = n * 10 + (c - '0');
    }
    if (n > shaping::kLevelLimit) Bad(option, value, expected);
    return value[0] == '-' ? -n : n;
}

// A decimal from 0.1 to 10, in thousandths.
std::int32_t GammaValue(const std::string& value) {
    const std::string expected = "a number from 0.1 to 10, such as 2.2";
    const std::size_t dot = value.find('.');
    const std::string whole = value.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : value.substr(dot + 1);
    if (whole.empty() || whole.size() > 2 || part.size() > 3 || (dot != std::string::npos && part.empty()))
        Bad("--gamma", value, expected);
    std::int32_t n = 0;
    for (char c : whole + part + std::string(3 - part.size(), '0')) {
        if (c < '0' || c > '9') Bad("--gamma", value, expected);
        n = n * 10 + (c - '0');
    }
    if (n < shaping::kGammaLowest || n > shaping::kGammaHighest) Bad("--gamma", value, expected);
    return n;
}

// A comma-separated list of colour names and #RRGGBB.
std::vector<picture::Rgba> PaletteColours(const std::string& list) {
    std::vector<picture::Rgba> colours;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto colour = ink::ColourByName(name);
        if (!colour) Bad("--palette", name, "black, white, red, yellow, green, blue, orange or #RRGGBB");
        for (const picture::Rgba& c : colours)
            if (c == *colour) throw UsageError("--palette names " + ink::ColourName(c) + " twice");
        colours.push_back(*colour);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (colours.size() < 2) throw UsageError("--palette needs two colours or more");
    if (colours.size() > 256) throw UsageError("--palette holds 256 colours at most");
    return colours;
}

// The displays --preview-colours names: their lit pixels and their paper.
struct DisplayColours {
    const char* name;
    picture::Rgba lit, paper;
};
constexpr DisplayColours kDisplays[] = {
    {"oled-white", {255, 255, 255, 255}, {0, 0, 0, 255}},
    {"oled-blue", {48, 160, 255, 255}, {0, 0, 0, 255}},
    {"oled-yellow", {255, 224, 0, 255}, {0, 0, 0, 255}},
    {"lcd", {32, 48, 28, 255}, {168, 184, 144, 255}},
    {"epaper", {32, 32, 32, 255}, {230, 230, 220, 255}},
    {"epaper-red", {192, 0, 0, 255}, {230, 230, 220, 255}},
};

// --preview-png and the options that say how it draws.
void PreviewPng(Options& o, const std::string& colours, const std::string& zoom, bool grid) {
    const char* needs = !colours.empty() ? "--preview-colours" : !zoom.empty() ? "--preview-zoom" : grid ? "--preview-grid" : nullptr;
    if (o.previewPng.empty()) {
        if (needs != nullptr) throw UsageError(std::string(needs) + " needs --preview-png");
        return;
    }
    if (o.previewPng == "-") throw UsageError("--preview-png needs a file name: a PNG file is not shown on standard output");
    if (o.previewPng == o.output || o.previewPng == o.header)
        throw UsageError("--preview-png and --" + std::string(o.previewPng == o.output ? "output" : "header") +
                         " name the same file");
    PngLook& look = o.previewLook;
    if (!colours.empty()) {
        if (o.conversion.ink.values.kind != ink::Values::Kind::Ink)
            throw UsageError("--preview-colours colours one bit of ink: --grey, --colour and --palette are drawn in "
                             "their own colours");
        std::string displays;
        bool found = false;
        for (const DisplayColours& d : kDisplays) {
            displays += std::string(displays.empty() ? "" : ", ") + d.name;
            if (colours == d.name) look.lit = d.lit, look.paper = d.paper, found = true;
        }
        if (!found) {
            const std::string expected = "LIT,PAPER (black, white, red, yellow, green, blue, orange or #RRGGBB) or a "
                                         "display: " + displays;
            const auto comma = colours.find(',');
            if (comma == std::string::npos) Bad("--preview-colours", colours, expected);
            const auto lit = ink::ColourByName(colours.substr(0, comma)), paper = ink::ColourByName(colours.substr(comma + 1));
            if (!lit || !paper) Bad("--preview-colours", colours, expected);
            if (*lit == *paper) throw UsageError("--preview-colours gives ink and paper the same colour");
            look.lit = *lit, look.paper = *paper;
        }
    }
    if (!zoom.empty()) look.zoom = Number("--preview-zoom", zoom, 1, 64);
    look.grid = grid;
    if (grid && look.zoom != 0 && look.zoom < 3)
        throw UsageError("--preview-grid needs --preview-zoom 3 or more, to leave room for the pixels");
}

// An identifier of every language the texts are written in, not a keyword of any and
// reserved in none, with the macros made from it: a letter first, no "__", no "_" last
// (NAME_ + WIDTH would make one).
bool IsIdentifier(const std::string& name) {
    return output::IsIdentifierPrefix(name) && name.back() != '_' && !output::IsNameKeyword(name);
}

const char* const kNameRule = "a letter, then letters, digits and single underscores, not ending in one, and not a keyword";

// The first option that CLI11 did not know; it keeps "--" among them too.
std::string Unknown(const std::vector<std::string>& rest) {
    for (const auto& a : rest)
        if (a != "--") return a;
    return std::string();
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
    Options o;
    std::string pixelsPerByte, bitOrder, threshold, inkFrom, dither, background, fit, rotate, flip, format, sizePrefix,
        preview, grey, colour, palette, byteOrder, table, crop, scale, resize, canvas, align, brightness, contrast,
        gamma, previewColours, previewZoom;
    bool vertical = false, exactBlack = false, invert = false, crlf = false, mask = false, planes = false,
         lvglAlpha = false, trim = false, previewGrid = false;

    CLI::App app("dotwright", "dotwright");
    app.set_help_flag();
    app.allow_extras();
    // Paths begin with "/" on POSIX hosts, and under Wine too: "/x" is never an option.
    app.allow_windows_style_options(false);
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    app.add_option("-o,--output", o.output);
    app.add_option("--header", o.header);
    app.add_option("-n,--name", o.name);
    app.add_option("--prefix", o.prefix);
    app.add_option("--table", table);
    app.add_flag("--lvgl-alpha", lvglAlpha);
    app.add_flag("--vertical", vertical);
    app.add_option("-p,--pixels-per-byte", pixelsPerByte);
    app.add_option("--bit-order", bitOrder);
    app.add_option("-t,--threshold", threshold);
    app.add_flag("--exact-black", exactBlack);
    app.add_option("--ink", inkFrom);
    app.add_option("--dither", dither);
    app.add_flag("--invert", invert);
    app.add_option("--background", background);
    app.add_option("--grey,--gray", grey);
    app.add_option("--colour,--color", colour);
    app.add_option("--palette", palette);
    app.add_flag("--mask", mask);
    app.add_flag("--planes", planes);
    app.add_option("--byte-order", byteOrder);
    app.add_option("--crop", crop);
    app.add_flag("--trim", trim);
    app.add_option("--brightness", brightness);
    app.add_option("--contrast", contrast);
    app.add_option("--gamma", gamma);
    app.add_option("--scale", scale);
    app.add_option("--resize", resize);
    app.add_option("--fit", fit);
    app.add_option("--canvas", canvas);
    app.add_option("--align", align);
    app.add_option("--rotate", rotate);
    app.add_option("--flip", flip);
    app.add_flag("--frames", o.frames);
    bool noOrient = false;
    app.add_flag("--no-orient", noOrient);
    app.add_option("-f,--format", format);
    app.add_option("--size-prefix", sizePrefix);
    app.add_flag("--crlf", crlf);
    // A value only with "=": "--preview logo.png" previews logo.png.
    app.add_flag("--preview{unicode}", preview);
    app.add_option("--preview-png", o.previewPng);
    app.add_option("--preview-colours,--preview-colors", previewColours);
    app.add_option("--preview-zoom", previewZoom);
    app.add_flag("--preview-grid", previewGrid);
    std::string maxMemory;
    const CLI::Option* maxMemoryGiven = app.add_option("--max-memory", maxMemory);
    app.add_flag("-v,--verbose", o.verbose);
    app.add_option("PICTURE", o.pictures);

    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--output: 1 required TEXT missing": an option given last, without its value.
        const std::string what = e.what();
        throw UsageError(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (const std::string unknown = Unknown(app.remaining()); !unknown.empty())
        throw UsageError("unknown option '" + unknown + "'");
    if (o.help || o.version) return o;
    o.orient = !noOrient;
    if (maxMemoryGiven->count() > 0) o.maxMemory = MemorySize(maxMemory);

    packing::Layout& layout = o.conversion.layout;
    layout.vertical = vertical;
    if (!pixelsPerByte.empty()) layout.pixelsPerByte = Number("--pixels-per-byte", pixelsPerByte, 1, 8);
    if (!bitOrder.empty())
        layout.bitOrder = Choice("--bit-order", bitOrder,
                                 std::array{std::pair{"msb", packing::BitOrder::MsbFirst},
                                            std::pair{"lsb", packing::BitOrder::LsbFirst}},
                                 "msb or lsb");

    // Ink.
    ink::InkOptions& ink = o.conversion.ink;
    const int inkRules = (threshold.empty() ? 0 : 1) + (exactBlack ? 1 : 0) + (dither.empty() ? 0 : 1);
    if (inkRules > 1) throw UsageError("--threshold, --exact-black and --dither choose the ink rule: give one of them");
    ink.rule = ink::Rule::Threshold;
    if (threshold == "auto") ink.automatic = true;
    else if (!threshold.empty()) ink.threshold = Number("--threshold", threshold, 0, 256);
    if (exactBlack) ink.rule = ink::Rule::ExactBlack;
    if (!dither.empty())
        ink.rule = Choice("--dither", dither,
                          std::array{std::pair{"floyd-steinberg", ink::Rule::FloydSteinberg},
                                     std::pair{"atkinson", ink::Rule::Atkinson},
                                     std::pair{"bayer", ink::Rule::Bayer}},
                          "floyd-steinberg, atkinson or bayer");
    if (!inkFrom.empty()) {
        Choice("--ink", inkFrom, std::array{std::pair{"alpha", 0}}, "alpha");
        const char* rule = !threshold.empty() ? "--threshold" : exactBlack ? "--exact-black" : !dither.empty() ? "--dither" : nullptr;
        if (rule != nullptr)
            throw UsageError(std::string("--ink alpha takes the ink from opacity alone: ") + rule + " cannot be used with it");
        if (!background.empty())
            throw UsageError("--background has no effect with --ink alpha, which does not look at colours");
        ink.rule = ink::Rule::Alpha;
    }
    o.defaultInk = inkRules == 0 && inkFrom.empty();
    ink.invert = invert;
    if (!background.empty()) {
        ink.background = Choice("--background", background,
                                std::array{std::pair{"white", ink::Background::White},
                                           std::pair{"black", ink::Background::Black}},
                                "white or black");
        if (exactBlack) throw UsageError("--background has no effect with --exact-black, which does not look at transparency");
    }

    // What a pixel holds.
    ink::Values& values = ink.values;
    const int kinds = (grey.empty() ? 0 : 1) + (colour.empty() ? 0 : 1) + (palette.empty() ? 0 : 1);
    if (kinds > 1) throw UsageError("--grey, --colour and --palette choose what a pixel holds: give one of them");
    const std::string kind = !grey.empty() ? "--grey" : !colour.empty() ? "--colour" : "--palette";
    if (!grey.empty()) {
        values.kind = ink::Values::Kind::Grey;
        values.greyBits = Choice("--grey", grey, std::array{std::pair{"2", 2}, std::pair{"4", 4}, std::pair{"8", 8}},
                                 "2, 4 or 8");
    }
    if (!colour.empty()) {
        values.kind = ink::Values::Kind::Colour;
        values.colour = Choice("--colour", colour,
                               std::array{std::pair{"rgb565", ink::ColourFormat::Rgb565},
                                          std::pair{"bgr565", ink::ColourFormat::Bgr565},
                                          std::pair{"rgb332", ink::ColourFormat::Rgb332},
                                          std::pair{"rgb888", ink::ColourFormat::Rgb888}},
                               "rgb565, bgr565, rgb332 or rgb888");
        if (invert) throw UsageError("--invert cannot be used with --colour, which keeps the colours as they are");
    }
    if (!palette.empty()) {
        values.kind = ink::Values::Kind::Palette;
        values.palette = PaletteColours(palette);
        if (invert && !planes)
            throw UsageError("--invert with --palette needs --planes: it makes 0 the ink of every plane");
    }
    const bool hasValues = kinds == 1;
    if (hasValues) {
        if (!threshold.empty()) throw UsageError("--threshold cuts one bit a pixel: it cannot be used with " + kind);
        if (exactBlack) throw UsageError("--exact-black chooses one bit a pixel: it cannot be used with " + kind);
        if (!inkFrom.empty()) throw UsageError("--ink alpha chooses one bit a pixel: it cannot be used with " + kind);
        if (!pixelsPerByte.empty())
            throw UsageError("--pixels-per-byte packs one bit a pixel: it cannot be used with " + kind);
    }
    const int bits = ink::BitsPerPixel(ink);
    if (bits > 8 && vertical)
        throw UsageError("--colour " + colour + " writes one " + std::to_string(bits) +
                         "-bit value a pixel, rows in order: --vertical cannot be used with it");
    if (mask) {
        if (values.kind != ink::Values::Kind::Grey && values.kind != ink::Values::Kind::Colour)
            throw UsageError("--mask needs --grey or --colour");
        o.conversion.mask = true;
    }
    if (planes) {
        if (values.kind != ink::Values::Kind::Palette) throw UsageError("--planes needs --palette");
        o.conversion.planes = true;
    }
    if (!byteOrder.empty()) {
        if (bits <= 8) throw UsageError("--byte-order needs --colour rgb565, bgr565 or rgb888, whose values take more than a byte");
        layout.bigEndian = Choice("--byte-order", byteOrder, std::array{std::pair{"be", true}, std::pair{"le", false}},
                                  "be or le");
    }

    // Shaping.
    shaping::Shaping& shape = o.conversion.shaping;
    if (!crop.empty()) shape.crop = CropValue(crop);
    shape.trim = trim;
    if (!brightness.empty()) shape.levels.brightness = LevelValue("--brightness", brightness);
    if (!contrast.empty()) shape.levels.contrast = LevelValue("--contrast", contrast);
    if (!gamma.empty()) shape.levels.gammaThousandths = GammaValue(gamma);
    const int sizes = (fit.empty() ? 0 : 1) + (resize.empty() ? 0 : 1) + (scale.empty() ? 0 : 1);
    if (sizes > 1) throw UsageError("--scale, --resize and --fit each set the size: give one of them");
    if (!scale.empty()) shape.scale = Number("--scale", scale, 1, 64);
    if (!resize.empty()) shape.resize = SizeValue("--resize", resize, 0);
    if (!fit.empty()) shape.fit = SizeValue("--fit", fit);
    if (!canvas.empty()) shape.canvas = SizeValue("--canvas", canvas);
    if (!align.empty()) {
        if (canvas.empty()) throw UsageError("--align places the picture on a canvas: give --canvas WxH too");
        using shaping::Align;
        shape.align = Choice("--align", align,
                             std::array{std::pair{"centre", Align::Centre}, std::pair{"center", Align::Centre},
                                        std::pair{"top-left", Align::TopLeft}, std::pair{"top", Align::Top},
                                        std::pair{"top-right", Align::TopRight}, std::pair{"left", Align::Left},
                                        std::pair{"right", Align::Right}, std::pair{"bottom-left", Align::BottomLeft},
                                        std::pair{"bottom", Align::Bottom},
                                        std::pair{"bottom-right", Align::BottomRight}},
                             "centre, top-left, top, top-right, left, right, bottom-left, bottom or bottom-right");
    }
    if (!rotate.empty())
        shape.rotation = Choice("--rotate", rotate,
                                std::array{std::pair{"90", shaping::Rotation::Quarter},
                                           std::pair{"180", shaping::Rotation::Half},
                                           std::pair{"270", shaping::Rotation::ThreeQuarters}},
                                "90, 180 or 270");
    if (!flip.empty())
        shape.flip = Choice("--flip", flip,
                            std::array{std::pair{"horizontal", shaping::Flip::Horizontal},
                                       std::pair{"vertical", shaping::Flip::Vertical}},
                            "horizontal or vertical");

    // Text.
    if (!format.empty()) {
        o.format = output::FindTextFormat(format);
        if (o.format == nullptr) Bad("--format", format, output::TextFormatNames([](const output::TextFormat&) { return true; }));
    }
    const output::TextFormat& f = *o.format;
    if (lvglAlpha && f.name != "lvgl" && f.name != "lvgl8")
        throw UsageError("--lvgl-alpha needs --format lvgl or lvgl8");
    output::FormatRequest request{ink, layout, mask, planes, pixelsPerByte, !byteOrder.empty(), lvglAlpha};
    if (const std::string refusal = output::FitFormat(f, request); !refusal.empty()) throw UsageError(refusal);
    o.text.lvglAlpha = lvglAlpha;
    if (!byteOrder.empty() && bits == 16 && (f.name == "c" || f.name == "arduino"))
        throw UsageError("--byte-order orders the bytes of --format raw: --format " + std::string(f.name) +
                         " writes each 16-bit value as one word");
    if (!sizePrefix.empty()) {
        if (!f.sizePrefix)
            throw UsageError("--size-prefix needs --format " +
                             output::TextFormatNames([](const output::TextFormat& t) { return t.sizePrefix; }));
        const auto [le, be] = Choice("--size-prefix", sizePrefix,
                                     std::array{std::pair{"le", std::pair{true, false}},
                                                std::pair{"be", std::pair{false, true}},
                                                std::pair{"both", std::pair{true, true}},
                                                std::pair{"empty", std::pair{false, false}}},
                                     "le, be, both or empty");
        o.text.sizePrefix = output::SizePrefix{true, le, be};
    }
    if (crlf && f.binary)
        throw UsageError("--crlf cannot be used with --format " + std::string(f.name) + ", which has no lines");
    o.text.crlf = crlf || f.alwaysCrlf;
    if (!o.header.empty() && f.writeHeader == nullptr)
        throw UsageError("--header needs --format " +
                         output::TextFormatNames([](const output::TextFormat& t) { return t.writeHeader != nullptr; }));
    if (!preview.empty())
        o.preview = Choice("--preview", preview,
                           std::array{std::pair{"unicode", Preview::Unicode}, std::pair{"ascii", Preview::Ascii}},
                           "unicode or ascii");

    PreviewPng(o, previewColours, previewZoom, previewGrid);

    // Pictures and names.
    if (o.pictures.empty()) throw UsageError("no picture given");
    std::size_t stdinCount = 0;
    for (const auto& p : o.pictures) stdinCount += p == "-" ? 1u : 0u;
    if (stdinCount > 1) throw UsageError("standard input ('-') can be read only once");
    if (!o.name.empty()) {
        if (o.pictures.size() != 1) throw UsageError("--name needs exactly one picture");
        if (!IsIdentifier(o.name)) Bad("--name", o.name, kNameRule);
    }
    if (!o.prefix.empty() && !output::IsIdentifierPrefix(o.prefix))
        Bad("--prefix", o.prefix, "a letter, then letters, digits and single underscores");
    if (!table.empty()) {
        if (!f.tables)
            throw UsageError("--table needs --format " +
                             output::TextFormatNames([](const output::TextFormat& t) { return t.tables; }));
        if (!IsIdentifier(table)) Bad("--table", table, kNameRule);
        if (o.frames) throw UsageError("--table lists pictures of one frame each: it cannot be used with --frames");
        if (planes) throw UsageError("--table lists one array a picture: it cannot be used with --planes");
        o.text.table = table;
    }
    if (o.output.empty()) throw UsageError("--output needs a file name, or - for standard output");
    if (!o.header.empty() && o.header == o.output) throw UsageError("--header and --output name the same file");
    return o;
}

namespace {

// Words filled into lines of at most `width` columns, every line but the first
// indented by `indent` blanks.
std::string Wrap(const std::string& text, std::size_t first, std::size_t indent, std::size_t width) {
    std::string out, line;
    std::size_t room = width - first;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            room = width - indent;
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

}  // namespace

std::string HelpText() {
    std::string formats;
    const auto table = output::TextFormats();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i != 0) formats += i + 1 == table.size() ? " or " : ", ";
        formats += table[i].name;
        if (!table[i].summary.empty()) formats += " " + std::string(table[i].summary);
    }
    const std::string pictures = "PICTURE is a " + picture::PictureFormatNames() +
                                 " file (told apart by its content), or - for standard input. The text goes to "
                                 "standard output unless -o names a file.";
    return R"(dotwright: turn pictures into C arrays of packed pixels for displays

Usage: dotwright [OPTIONS] PICTURE...

)" + Wrap(pictures, 0, 0, 82) + R"(

Output:
  -o, --output FILE         write the text to FILE, complete or not at all
      --header FILE         also write a header declaring the arrays and their size
                            macros; the text then includes it
  -f, --format FORMAT       )" + Wrap(formats, 28, 28, 80) + R"(
  -n, --name NAME           the array's name (one picture); by default the file
                            name made into an identifier, 'image' for standard input
      --prefix TEXT         put TEXT before every name made from a file name
      --frames              one array per frame of an animated GIF (NAME_0,
                            NAME_1, ...), NAME_FRAMES, a table of them and their
                            delays; otherwise the first frame
      --table NAME          also an array of every picture, and NAME_COUNT
      --lvgl-alpha          with --format lvgl or lvgl8: one bit as opacity (A1)
      --crlf                end lines with CR LF
      --size-prefix ORDER   with --format classic: a size line, le, be, both or empty

Layout:
      --vertical            bytes run down columns, as page-addressed controllers
                            (SSD1306, SH1106, ST7565, PCD8544) take them
  -p, --pixels-per-byte N   1 to 8 (default 8)
      --bit-order ORDER     msb or lsb: the bit of the first pixel of each byte
                            (default msb along rows, lsb down columns)

Ink (which pixels are 1):
  -t, --threshold N         luma below N, 0 to 256 (default 128); auto: Otsu's
                            method chooses N for each picture (-v says it)
      --exact-black         pure black only, as DotwrightCMD
      --ink alpha           ink where the pixel is opaque (alpha 128 or more), for
                            single-colour icons and light art on transparency
      --dither METHOD       floyd-steinberg, atkinson or bayer
      --invert              the other pixels: light becomes ink (for light-on-dark
                            art on an OLED, or panels whose 1 is white)
      --background COLOUR   white (default) or black: what transparent pixels are

More than one bit a pixel (--dither applies; --threshold does not):
      --grey BITS           2, 4 or 8: levels of ink (of brightness with
                            --invert), for grey OLEDs and e-paper
      --colour FORMAT       rgb565, bgr565, rgb332 or rgb888, for colour TFTs
      --palette COLOURS     the index of the nearest of a list such as
                            white,black,red (black, white, red, yellow, green,
                            blue, orange or #RRGGBB), in the fewest bits that hold it
      --planes              with --palette: a one-bit array for each colour after
                            the first (the paper), as three-colour e-paper takes
      --mask                with --grey or --colour: NAME_mask, 1 where opaque
      --byte-order ORDER    be (default) or le: the bytes of 16- and 24-bit values

Shaping (in this order; margins are the background):
      --crop X,Y,W,H        keep the W x H pixels from column X, row Y
      --trim                drop the border of paper: outer rows and columns that
                            are all transparent or the top-left pixel's colour
      --gamma G             0.1 to 10 (default 1): above 1 lightens middle tones
      --contrast C          -100 to 100 (default 0): v = 128 + (v - 128)(100 + C)/100
      --brightness B        -100 to 100 (default 0): v = v + B x 2.55
      --scale N             enlarge pixel art N times (1 to 64), each pixel repeated
      --resize WxH          exactly W x H (a side of 0 keeps the aspect): area means
                            down, linear between pixels up
      --fit WxH             shrink to fit W x H, never enlarging, centred on W x H
      --canvas WxH          place on W x H without scaling (larger is cut)
      --align WHERE         with --canvas: centre (default), top-left, top,
                            top-right, left, right, bottom-left, bottom, bottom-right
      --no-orient           keep a JPEG as stored, not turned as its EXIF
                            orientation says (before every other step)
      --rotate DEGREES      90, 180 or 270, clockwise (on the ink)
      --flip DIRECTION      horizontal or vertical (on the ink)

Other:
      --preview[=ascii]     show each result on standard error: quadrant
                            blocks (2 x 2 pixels a character), or # and .;
                            scaled down to the terminal's width, COLUMNS or
                            80, each character shaded by its share of ink
      --preview-png FILE    also write the result as a PNG of the display
      --preview-colours LOOK
                            ink and paper, LIT,PAPER (such as white,black) or
                            a display: oled-white, oled-blue, oled-yellow,
                            lcd, epaper, epaper-red (default black,white)
      --preview-zoom N      each pixel N x N, 1 to 64 (default the most, up
                            to 16, that keeps the PNG within 1024 pixels)
      --preview-grid        a line between the pixels
      --max-memory SIZE     the most working memory a picture may take, such as
                            256M, 4G or bytes (default 1G); larger pictures are
                            refused before anything is allocated
  -v, --verbose             one line per picture on standard error
  -h, --help                this text
      --version             the version

Examples:
  dotwright logo.png -o logo.c
  dotwright --vertical --fit 128x64 logo.png -o logo.c              SSD1306 OLED
  dotwright --trim --scale 2 --canvas 128x64 icon.png -o icon.c     pixel art
  dotwright -f arduino --dither atkinson photo.png -o photo.h       drawBitmap
  dotwright -v --threshold auto icon.png -o icon.c                  the split it chose
  dotwright --ink alpha --fit 128x64 icon.png -o icon.c             icon on transparency
  dotwright --grey 4 --invert photo.png -o photo.c                  SSD1322 OLED
  dotwright -f arduino --colour rgb565 --mask icon.png -o icon.h    drawRGBBitmap
  dotwright --palette white,black,red --planes tag.png -o tag.c     3-colour e-paper
  dotwright -f u8g2 --table icons wifi.png battery.png -o icons.h   u8g2's drawXBMP
  dotwright -f lvgl --colour rgb565 logo.png -o logo.c              LVGL 9
  dotwright -f xbm icon.gif > icon.xbm
  dotwright --frames --header spinner.h -o spinner.c spinner.gif
  dotwright --preview logo.png -o logo.c
  dotwright --preview-png oled.png --preview-colours oled-white logo.png -o logo.c

Status: 0 done, 1 a picture or the output failed (nothing is written), 2 a bad
command line.
)";
}

}  // namespace dotwright::cli
