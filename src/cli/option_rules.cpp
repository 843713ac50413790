// The rules of dotwright's options, apart from how a command line is split into them,
// so that every face of the command (the command line, the web page) checks and means
// the same words the same way.
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <utility>

#include "cli/options.hpp"
#include "cli/panels.hpp"
#include "ink/values.hpp"
#include "output/array_name.hpp"
#include "output/formats.hpp"
#include "picture/picture.hpp"

namespace dotwright::cli {
namespace {

// Turns the raw words of dotwright's options into a checked Options, or throws a UsageError at the
// first rule broken. ResolveOptions is the way in: it writes out a --panel into the options it
// stands for, then hands the words to ResolveWords. That reads single values with the small
// parsers at the top, which report a bad value through Bad and so do not return from it, and then
// checks how the options combine. The order matters there: what a pixel holds settles its bit
// count, and the text format is found before the options that depend on it.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& expected) {
    throw UsageError("invalid value '" + value + "' for " + option + ": expected " + expected);
}

// A decimal number from `low` to `high`, digits only.
std::int32_t Number(const std::string& option, const std::string& value, std::int32_t low, std::int32_t high) {
    // Built before any check because every refusal below quotes the same range, whether the fault
    // is a stray letter, too many digits or a number out of bounds.
    const std::string expected = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // Nine digits at most keep the sum within 32 bits: 999999999 is below 2147483647. The count is
    // of characters, so leading zeros use it up too, and a sign is refused by the digit test
    // below.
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
std::uint64_t MemorySize(const char* option, const std::string& value) {
    // The result is in bytes: "4G" gives 4 shifted left by 30, which is 4294967296, and a value
    // with no unit is taken as bytes already.
    const std::string expected = "a size such as 256M, 4G or a number of bytes, from 1M to 1024T";
    std::string digits = value;
    unsigned shift = 0;
    if (!digits.empty()) {
        // Clearing bit 0x20 turns a lower-case letter into its capital, so "4g" and "4G" read
        // alike. A digit becomes a control character, which is not among the units, so it stays
        // part of the number.
        const char unit = static_cast<char>(digits.back() & ~0x20);
        const std::string_view units = "KMGT";
        if (const std::size_t k = units.find(unit); k != std::string_view::npos) {
            // The place in "KMGT" gives the power of 1024: K is at 0 and shifts by 10, G is at 2
            // and shifts by 30, T is at 3 and shifts by 40.
            shift = 10 * static_cast<unsigned>(k + 1);
            digits.pop_back();
        }
    }
    // A lone unit such as "M" leaves no digits and is refused here. Sixteen digits stay below 10
    // to the 16th, which 64 bits hold, so the sum cannot wrap.
    if (digits.empty() || digits.size() > 16) Bad(option, value, expected);
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') Bad(option, value, expected);
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr std::uint64_t kMost = std::uint64_t{1} << 50;
    // The upper limit is shifted down rather than the number up, so the test itself cannot
    // overflow; it must stay on the left of the || for that. For "1024T" the limit becomes 2^50 >>
    // 40 = 1024, which passes, and "1025T" does not. At the low end 1024K equals 1M and passes,
    // while 1023K is refused.
    if (n > (kMost >> shift) || (n << shift) < (std::uint64_t{1} << 20)) Bad(option, value, expected);
    return n << shift;
}

// One of the words of `choices`, as given.
template <class T, std::size_t N>
T Choice(const std::string& option, const std::string& value, const std::array<std::pair<const char*, T>, N>& choices,
         const std::string& expected) {
    // The match is exact, capitals included. Two rows may give the same result, as "centre" and
    // "center" do for --align.
    for (const auto& [word, result] : choices)
        if (value == word) return result;
    // Bad is marked noreturn, which is why the function may end here without a value.
    Bad(option, value, expected);
}

// WIDTHxHEIGHT; sides from `low` (0 or 1) to 65535.
shaping::Size SizeValue(const std::string& option, const std::string& value, std::int32_t low = 1) {
    // There are two messages: this one for a value of the wrong shape, and the range below for
    // well-formed sides that are out of bounds. "128" gets the first, "128x70000" the second.
    const std::string expected = "WIDTHxHEIGHT, such as 128x64";
    // The first x splits the value. A second one, as in "1x2x3", lands in the height and is
    // refused there as no digit; a capital X is not a separator.
    const auto x = value.find('x');
    if (x == std::string::npos) Bad(option, value, expected);
    const std::string w = value.substr(0, x), h = value.substr(x + 1);
    const std::string range = low == 0 ? "sides from 0 to 65535, not both 0, such as 128x0"
                                       : "sides from 1 to 65535, such as 128x64";
    // Five digits at most, so the sum stops at 99999 and the range test sees the true number
    // rather than a wrapped one.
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
    // Reached with two zeros only when low is 0, as for --resize: "128x0" passes and "0x0" does
    // not.
    if (size.width == 0 && size.height == 0) Bad(option, value, range);
    return size;
}

// X,Y,WIDTH,HEIGHT: a corner from 0 and sides from 1.
shaping::Rect CropValue(const std::string& value) {
    // Only the value itself is checked here; whether the rectangle fits a picture cannot be, as no
    // picture is at hand.
    const std::string expected = "X,Y,WIDTH,HEIGHT, such as 0,8,128,48 (width and height 1 or more)";
    std::int32_t n[4] = {};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = value.find(',', start);
        // A comma must follow the first three numbers and must not follow the fourth. "0,8,128"
        // fails at the third number for want of a comma, and "0,8,128,48," fails at the fourth for
        // having one.
        if ((comma == std::string::npos) != (i == 3)) Bad("--crop", value, expected);
        const std::string digits = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (digits.empty() || digits.size() > 9) Bad("--crop", value, expected);
        for (char c : digits) {
            if (c < '0' || c > '9') Bad("--crop", value, expected);
            n[i] = n[i] * 10 + (c - '0');
        }
        // After the fourth number comma is npos and this sum wraps to 0, but the loop ends there
        // and start is not read again.
        start = comma + 1;
    }
    if (n[2] < 1 || n[3] < 1) Bad("--crop", value, expected);
    return shaping::Rect{n[0], n[1], n[2], n[3]};
}

// A whole number from -100 to 100, with an optional sign.
std::int32_t LevelValue(const std::string& option, const std::string& value) {
    const std::string expected = "a whole number from -100 to 100";
    // An empty value must not reach value[0]: it gives start 0 and empty digits, which are refused
    // before the sign is looked at again in the return.
    const std::size_t start = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    const std::string digits = value.substr(start);
    if (digits.empty() || digits.size() > 3) Bad(option, value, expected);
    std::int32_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') Bad(option, value, expected);
        n = n * 10 + (c - '0');
    }
    // The sign is put back after this test, so one limit serves both ends: "-40" is checked as 40
    // and returned as -40, and "+40" gives 40.
    if (n > shaping::kLevelLimit) Bad(option, value, expected);
    return value[0] == '-' ? -n : n;
}

// A decimal from 0.1 to 10, in thousandths.
std::int32_t GammaValue(const std::string& value) {
    const std::string expected = "a number from 0.1 to 10, such as 2.2";
    const std::size_t dot = value.find('.');
    // Without a dot, find gives npos and substr takes the whole value, so "2" is the whole part
    // with no fraction.
    const std::string whole = value.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : value.substr(dot + 1);
    // Digits are needed on both sides of a dot, so ".5" and "2." are refused. Holding the fraction
    // to three digits is also what keeps 3 - part.size() below from wrapping to a huge count.
    if (whole.empty() || whole.size() > 2 || part.size() > 3 || (dot != std::string::npos && part.empty()))
        Bad("--gamma", value, expected);
    std::int32_t n = 0;
    // Padding the fraction to three digits makes thousandths without floating point: "2.2" becomes
    // "2200" and gives 2200, "0.45" becomes "0450" and gives 450. A second dot is caught here as
    // no digit.
    for (char c : whole + part + std::string(3 - part.size(), '0')) {
        if (c < '0' || c > '9') Bad("--gamma", value, expected);
        n = n * 10 + (c - '0');
    }
    if (n < shaping::kGammaLowest || n > shaping::kGammaHighest) Bad("--gamma", value, expected);
    return n;
}

// A comma-separated list of colour names and #RRGGBB; "-" keeps a code that no pixel
// takes (a panel's code that is no colour), held as a transparent entry.
std::vector<picture::Rgba> PaletteColours(const std::string& list) {
    // A colour's place in the list is kept, which is why "-" pushes an entry instead of being
    // skipped: in "black,-,white" white stays at index 2.
    std::vector<picture::Rgba> colours;
    std::size_t start = 0, real = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "-") {
            colours.push_back(ink::kUnusedCode);
        } else {
            const auto colour = ink::ColourByName(name);
            if (!colour) Bad("--palette", name, "black, white, red, yellow, green, blue, orange, #RRGGBB or - for a code left unused");
            // Colours are compared by value, not by spelling, so a name and the #RRGGBB of the
            // same colour count as a repeat. The "-" entries do not pass through this check and
            // may appear more than once.
            for (const picture::Rgba& c : colours)
                if (c == *colour) throw UsageError("--palette names " + ink::ColourName(c) + " twice");
            colours.push_back(*colour);
            ++real;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Only true colours count towards the two needed, so "black,-" is refused, whereas the limit
    // of 256 counts the unused codes too, since they take up places in the list.
    if (real < 2) throw UsageError("--palette needs two colours or more");
    if (colours.size() > 256) throw UsageError("--palette holds 256 colours at most");
    return colours;
}

// PreviewPng both looks up a name here and lists the names in its refusal, and PreviewDisplays
// hands out the same rows, so a display added here is accepted and listed without a change
// elsewhere.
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
    // The first of the three dependent options that was given, or null. It matters only when there
    // is no --preview-png for them to act on.
    const char* needs = !colours.empty() ? "--preview-colours" : !zoom.empty() ? "--preview-zoom" : grid ? "--preview-grid" : nullptr;
    if (o.previewPng.empty()) {
        if (needs != nullptr) throw UsageError(std::string(needs) + " needs --preview-png");
        return;
    }
    if (o.previewPng == "-") throw UsageError("--preview-png needs a file name: a PNG file is not shown on standard output");
    // Compared with the output and header already copied into Options, so ResolveWords has to set
    // those before it calls this function.
    if (o.previewPng == o.output || o.previewPng == o.header)
        throw UsageError("--preview-png and --" + std::string(o.previewPng == o.output ? "output" : "header") +
                         " name the same file");
    PngLook& look = o.previewLook;
    if (!colours.empty()) {
        // Relies on the kind of values having been resolved already; called earlier, this would
        // see the default kind and let --preview-colours through beside --grey.
        if (o.conversion.ink.values.kind != ink::Values::Kind::Ink)
            throw UsageError("--preview-colours colours one bit of ink: --grey, --colour and --palette are drawn in "
                             "their own colours");
        std::string displays;
        bool found = false;
        // The loop runs to the end even after a match, gathering the names for the message, which
        // is needed only when nothing matched.
        for (const DisplayColours& d : kDisplays) {
            displays += std::string(displays.empty() ? "" : ", ") + d.name;
            if (colours == d.name) look.lit = d.lit, look.paper = d.paper, found = true;
        }
        if (!found) {
            const std::string expected = "LIT,PAPER (black, white, red, yellow, green, blue, orange or #RRGGBB) or a "
                                         "display: " + displays;
            // Not a display's name, so it must be a pair: "white,black" draws ink white on black
            // paper. Equal colours are refused, as the picture would not show.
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
    // Number gives 1 to 64, so a zoom of 0 can only mean that --preview-zoom was not given, and
    // that passes. A given zoom of 1 or 2 is refused with the grid.
    if (grid && look.zoom != 0 && look.zoom < 3)
        throw UsageError("--preview-grid needs --preview-zoom 3 or more, to leave room for the pixels");
}

// An identifier of every language the texts are written in, not a keyword of any and
// reserved in none, with the macros made from it: a letter first, no "__", no "_" last
// (NAME_ + WIDTH would make one).
bool IsIdentifier(const std::string& name) {
    // The prefix test comes first because back() is undefined on an empty name. The underscore
    // test is what sets a name apart from a prefix: "icon_" will do for --prefix but not for
    // --name or --table.
    return output::IsIdentifierPrefix(name) && name.back() != '_' && !output::IsNameKeyword(name);
}

// The rule of IsIdentifier in words, for the messages of --name and --table; change the two
// together.
const char* const kNameRule = "a letter, then letters, digits and single underscores, not ending in one, and not a keyword";

// Every option that takes a word or is a flag, as the command line spells it.
const OptionWord kWords[] = {
    {"-o,--output", &OptionWords::output, nullptr},
    {"--header", &OptionWords::header, nullptr},
    {"-n,--name", &OptionWords::name, nullptr},
    {"--prefix", &OptionWords::prefix, nullptr},
    {"--table", &OptionWords::table, nullptr},
    {"--lvgl-alpha", nullptr, &OptionWords::lvglAlpha},
    {"--compress", &OptionWords::compress, nullptr},
    {"--pack-align", &OptionWords::packAlign, nullptr},
    {"--vertical", nullptr, &OptionWords::vertical},
    {"-p,--pixels-per-byte", &OptionWords::pixelsPerByte, nullptr},
    {"--bit-order", &OptionWords::bitOrder, nullptr},
    {"-t,--threshold", &OptionWords::threshold, nullptr},
    {"--exact-black", nullptr, &OptionWords::exactBlack},
    {"--ink", &OptionWords::inkFrom, nullptr},
    {"--dither", &OptionWords::dither, nullptr},
    {"--invert", nullptr, &OptionWords::invert},
    {"--background", &OptionWords::background, nullptr},
    {"--grey,--gray", &OptionWords::grey, nullptr},
    {"--colour,--color", &OptionWords::colour, nullptr},
    {"--palette", &OptionWords::palette, nullptr},
    {"--key", &OptionWords::key, nullptr},
    {"--panel", &OptionWords::panel, nullptr},
    {"--mask", nullptr, &OptionWords::mask},
    {"--planes", nullptr, &OptionWords::planes},
    {"--byte-order", &OptionWords::byteOrder, nullptr},
    {"--crop", &OptionWords::crop, nullptr},
    {"--trim", nullptr, &OptionWords::trim},
    {"--brightness", &OptionWords::brightness, nullptr},
    {"--contrast", &OptionWords::contrast, nullptr},
    {"--gamma", &OptionWords::gamma, nullptr},
    {"--scale", &OptionWords::scale, nullptr},
    {"--resize", &OptionWords::resize, nullptr},
    {"--fit", &OptionWords::fit, nullptr},
    {"--canvas", &OptionWords::canvas, nullptr},
    {"--align", &OptionWords::align, nullptr},
    {"--rotate", &OptionWords::rotate, nullptr},
    {"--flip", &OptionWords::flip, nullptr},
    {"--frames", nullptr, &OptionWords::frames},
    {"--no-orient", nullptr, &OptionWords::noOrient},
    {"-f,--format", &OptionWords::format, nullptr},
    {"--size-prefix", &OptionWords::sizePrefix, nullptr},
    {"--crlf", nullptr, &OptionWords::crlf},
    {"--preview-png", &OptionWords::previewPng, nullptr},
    {"--preview-colours,--preview-colors", &OptionWords::previewColours, nullptr},
    {"--preview-zoom", &OptionWords::previewZoom, nullptr},
    {"--preview-grid", nullptr, &OptionWords::previewGrid},
    {"--recursive", nullptr, &OptionWords::recursive},
};

}  // namespace

// The span points at a static array, so it stays valid for the whole run. A row sets either the
// member that takes a word or the flag, and leaves the other null. The words verbose, preview,
// maxMemory and maxOutput are read by ResolveWords but have no row here.
std::span<const OptionWord> OptionWordTable() { return kWords; }

// These are the rows PreviewPng accepts by name, so a list made from them matches what
// --preview-colours takes.
std::span<const DisplayColours> PreviewDisplays() { return kDisplays; }

namespace {

// Declared ahead because ResolveOptions calls it and its body comes later; the unnamed namespace
// reopened below is the same one.
Options ResolveWords(const OptionWords& w);

}  // namespace

// Takes the words by value because WithPanel is given them to change; the caller's own copy stays
// as it was typed.
Options ResolveOptions(OptionWords w) {
    if (w.panel.empty()) return ResolveWords(w);
    // Returns before the other rules run, so "--panel list" works with no picture and with other
    // words that would be refused. Apart from panelList the result holds defaults, so a caller has
    // to look at that flag first.
    if (w.panel == "list") {
        Options o;
        o.panelList = true;
        return o;
    }
    const Panel* panel = FindPanel(w.panel);
    if (panel == nullptr) {
        std::string names;
        // Each name is followed by a comma and a space, so the list runs straight on into "or
        // list" in the message.
        for (const Panel& p : Panels()) names += std::string(p.name) + ", ";
        Bad("--panel", w.panel, names + "or list (dotwright --panel list says what each stands for)");
    }
    std::vector<std::string> applied;
    WithPanel(w, *panel, applied);
    std::string words;
    for (const auto& a : applied) words += (words.empty() ? "" : " ") + a;
    Options o;
    // A panel can bring in an option that the user did not type, and a refusal naming it would
    // puzzle them. The message is thrown again with the panel's options added.
    try {
        o = ResolveWords(w);
    } catch (const UsageError& e) {
        throw UsageError(std::string(e.what()) + " (--panel " + w.panel + " stands for " + words + ")");
    }
    o.panel = "--panel " + w.panel + " (" + words + ")";
    return o;
}

namespace {

// Fills a fresh Options from the words and leaves the words alone. A refusal throws, so a caller
// does not get a half-filled result. Blocks further down read what earlier ones stored, so moving
// one can change what is checked.
Options ResolveWords(const OptionWords& w) {
    Options o;
    o.pictures = w.pictures;
    o.output = w.output;
    o.header = w.header;
    o.name = w.name;
    o.prefix = w.prefix;
    o.frames = w.frames;
    o.verbose = w.verbose;
    o.previewPng = w.previewPng;

    o.orient = !w.noOrient;
    // These two can be unset, unlike the plain strings below, where an empty word means the option
    // was not given. An empty size that was given therefore reaches MemorySize and is refused.
    if (w.maxMemory) o.maxMemory = MemorySize("--max-memory", *w.maxMemory);
    if (w.maxOutput) o.maxOutput = MemorySize("--max-output", *w.maxOutput);

    packing::Layout& layout = o.conversion.layout;
    layout.vertical = w.vertical;
    // An empty word leaves the default held by Options in place, and so it goes for most options
    // below: the parsers run only on words that were given.
    if (!w.pixelsPerByte.empty()) layout.pixelsPerByte = Number("--pixels-per-byte", w.pixelsPerByte, 1, 8);
    if (!w.bitOrder.empty())
        layout.bitOrder = Choice("--bit-order", w.bitOrder,
                                 std::array{std::pair{"msb", packing::BitOrder::MsbFirst},
                                            std::pair{"lsb", packing::BitOrder::LsbFirst}},
                                 "msb or lsb");

    // Ink.
    ink::InkOptions& ink = o.conversion.ink;
    // Counts the options that choose a rule, so that the blocks below may set ink.rule one after
    // another without one overwriting another's choice.
    const int inkRules = (w.threshold.empty() ? 0 : 1) + (w.exactBlack ? 1 : 0) + (w.dither.empty() ? 0 : 1);
    if (inkRules > 1) throw UsageError("--threshold, --exact-black and --dither choose the ink rule: give one of them");
    ink.rule = ink::Rule::Threshold;
    // "auto" has to be caught before Number, which would refuse it as not being digits.
    if (w.threshold == "auto") ink.automatic = true;
    else if (!w.threshold.empty()) ink.threshold = Number("--threshold", w.threshold, 0, 256);
    if (w.exactBlack) ink.rule = ink::Rule::ExactBlack;
    if (!w.dither.empty())
        ink.rule = Choice("--dither", w.dither,
                          std::array{std::pair{"floyd-steinberg", ink::Rule::FloydSteinberg},
                                     std::pair{"atkinson", ink::Rule::Atkinson},
                                     std::pair{"bayer", ink::Rule::Bayer}},
                          "floyd-steinberg, atkinson or bayer");
    if (!w.inkFrom.empty()) {
        // Called for its check alone: a word other than "alpha" throws, and the result is dropped.
        Choice("--ink", w.inkFrom, std::array{std::pair{"alpha", 0}}, "alpha");
        const char* rule = !w.threshold.empty() ? "--threshold" : w.exactBlack ? "--exact-black" : !w.dither.empty() ? "--dither" : nullptr;
        // The count above let through one rule at most, so the option named here is the only one
        // that clashes. Without this check the Alpha rule set below would silently replace it.
        if (rule != nullptr)
            throw UsageError(std::string("--ink alpha takes the ink from opacity alone: ") + rule + " cannot be used with it");
        if (!w.background.empty())
            throw UsageError("--background has no effect with --ink alpha, which does not look at colours");
        ink.rule = ink::Rule::Alpha;
    }
    // True when no option chose how ink is told from paper. --invert and --background do not count
    // as choosing.
    o.defaultInk = inkRules == 0 && w.inkFrom.empty();
    ink.invert = w.invert;
    if (!w.background.empty()) {
        const auto colour = ink::ColourByName(w.background);
        if (!colour) Bad("--background", w.background, "black, white, red, yellow, green, blue, orange or #RRGGBB");
        ink.background = ink::Background{colour->r, colour->g, colour->b};
        if (w.exactBlack) throw UsageError("--background has no effect with --exact-black, which does not look at transparency");
        // Given, it colours the margins too; otherwise they are paper.
        o.conversion.margins = picture::Rgba{colour->r, colour->g, colour->b, 255};
    }

    // What a pixel holds.
    ink::Values& values = ink.values;
    const int kinds = (w.grey.empty() ? 0 : 1) + (w.colour.empty() ? 0 : 1) + (w.palette.empty() ? 0 : 1);
    if (kinds > 1) throw UsageError("--grey, --colour and --palette choose what a pixel holds: give one of them");
    // Falls through to "--palette" when none of the three was given, so it means something only
    // where hasValues is true.
    const std::string kind = !w.grey.empty() ? "--grey" : !w.colour.empty() ? "--colour" : "--palette";
    if (!w.grey.empty()) {
        values.kind = ink::Values::Kind::Grey;
        values.greyBits = Choice("--grey", w.grey, std::array{std::pair{"2", 2}, std::pair{"4", 4}, std::pair{"8", 8}},
                                 "2, 4 or 8");
    }
    if (!w.colour.empty()) {
        values.kind = ink::Values::Kind::Colour;
        values.colour = Choice("--colour", w.colour,
                               std::array{std::pair{"rgb565", ink::ColourFormat::Rgb565},
                                          std::pair{"bgr565", ink::ColourFormat::Bgr565},
                                          std::pair{"rgb332", ink::ColourFormat::Rgb332},
                                          std::pair{"rgb888", ink::ColourFormat::Rgb888},
                                          std::pair{"rgb565-swapped", ink::ColourFormat::Rgb565Swapped},
                                          std::pair{"rgb666", ink::ColourFormat::Rgb666},
                                          std::pair{"rgb444", ink::ColourFormat::Rgb444},
                                          std::pair{"rgb565a8", ink::ColourFormat::Rgb565A8},
                                          std::pair{"argb8888", ink::ColourFormat::Argb8888},
                                          std::pair{"argb8888-premultiplied", ink::ColourFormat::Argb8888Premultiplied},
                                          std::pair{"argb8565", ink::ColourFormat::Argb8565},
                                          std::pair{"argb1555", ink::ColourFormat::Argb1555},
                                          std::pair{"argb4444", ink::ColourFormat::Argb4444},
                                          std::pair{"al88", ink::ColourFormat::Al88},
                                          std::pair{"a1", ink::ColourFormat::A1},
                                          std::pair{"a2", ink::ColourFormat::A2},
                                          std::pair{"a4", ink::ColourFormat::A4},
                                          std::pair{"a8", ink::ColourFormat::A8}},
                               "rgb565, bgr565, rgb332, rgb888, rgb565-swapped, rgb666, rgb444, rgb565a8, argb8888, "
                               "argb8888-premultiplied, argb8565, argb1555, argb4444, al88, a1, a2, a4 or a8");
        // Formats that keep alpha refuse both --dither and --background, while --colour rgb565,
        // for one, may have either. KeepsAlpha reads the format just chosen, so these tests must
        // follow the Choice above.
        if (ink::KeepsAlpha(values.colour) && !w.dither.empty())
            throw UsageError("--colour " + w.colour + " keeps each pixel's alpha, which dithering does not spread: "
                             "--dither cannot be used with it");
        if (ink::KeepsAlpha(values.colour) && !w.background.empty())
            throw UsageError("--background has no effect with --colour " + w.colour +
                             ", which keeps each pixel's alpha rather than putting it over a background");
        if (w.invert) throw UsageError("--invert cannot be used with --colour, which keeps the colours as they are");
    }
    if (!w.key.empty()) {
        // The message ends with the second reason only if --colour was given: with --grey 4 there
        // is no colour format to name, so the tail is left empty.
        if (values.kind != ink::Values::Kind::Colour || ink::KeepsAlpha(values.colour))
            throw UsageError("--key needs --colour rgb565, bgr565, rgb332, rgb888, rgb565-swapped, rgb666 or rgb444" +
                             (w.colour.empty() ? std::string() : ": --colour " + w.colour + " keeps its alpha itself"));
        const auto colour = ink::ColourByName(w.key);
        if (!colour) Bad("--key", w.key, "black, white, red, yellow, green, blue, orange or #RRGGBB");
        values.key = *colour;
    }
    if (!w.palette.empty()) {
        values.kind = ink::Values::Kind::Palette;
        values.palette = PaletteColours(w.palette);
        // --invert is settled separately for each kind: refused with --colour, tied to --planes
        // here, and left alone with --grey.
        if (w.invert && !w.planes)
            throw UsageError("--invert with --palette needs --planes: it makes 0 the ink of every plane");
    }
    // More than one kind has thrown already, so kinds is 0 or 1 here. --dither is missing from the
    // refusals below on purpose of the rules: it may go with --grey, --palette and the colour
    // formats without alpha.
    const bool hasValues = kinds == 1;
    if (hasValues) {
        if (!w.threshold.empty()) throw UsageError("--threshold cuts one bit a pixel: it cannot be used with " + kind);
        if (w.exactBlack) throw UsageError("--exact-black chooses one bit a pixel: it cannot be used with " + kind);
        if (!w.inkFrom.empty()) throw UsageError("--ink alpha chooses one bit a pixel: it cannot be used with " + kind);
        if (!w.pixelsPerByte.empty())
            throw UsageError("--pixels-per-byte packs one bit a pixel: it cannot be used with " + kind);
    }
    // Read only once the rule and the values are settled. The count decides the checks of
    // --vertical and --byte-order below, and of the 16-bit words further on.
    const int bits = ink::BitsPerPixel(ink);
    if (bits > 8 && w.vertical)
        throw UsageError("--colour " + w.colour + " writes one " + std::to_string(bits) +
                         "-bit value a pixel, rows in order: --vertical cannot be used with it");
    if (w.mask) {
        if (values.kind != ink::Values::Kind::Grey && values.kind != ink::Values::Kind::Colour)
            throw UsageError("--mask needs --grey or --colour");
        o.conversion.mask = true;
    }
    if (w.planes) {
        if (values.kind != ink::Values::Kind::Palette) throw UsageError("--planes needs --palette");
        // Each colour of the list becomes a plane of its own, so a "-" entry, which stands for no
        // colour, would have none to draw.
        for (const picture::Rgba& c : values.palette)
            if (c == ink::kUnusedCode) throw UsageError("--planes makes a plane of every colour: --palette cannot leave a code unused (-) with it");
        o.conversion.planes = true;
    }
    if (!w.byteOrder.empty()) {
        // Tested before the general case because 12 is more than 8 and would pass it: two pixels
        // of 12 bits share three bytes, so there is no whole value whose bytes could be swapped.
        if (bits == 12)
            throw UsageError("--byte-order cannot be used with --colour rgb444, which packs two pixels into three bytes "
                             "in the order panels read them");
        if (bits <= 8) throw UsageError("--byte-order needs --colour rgb565, bgr565 or rgb888, whose values take more than a byte");
        layout.bigEndian = Choice("--byte-order", w.byteOrder, std::array{std::pair{"be", true}, std::pair{"le", false}},
                                  "be or le");
    }

    // Shaping.
    shaping::Shaping& shape = o.conversion.shaping;
    if (!w.crop.empty()) shape.crop = CropValue(w.crop);
    shape.trim = w.trim;
    if (!w.brightness.empty()) shape.levels.brightness = LevelValue("--brightness", w.brightness);
    if (!w.contrast.empty()) shape.levels.contrast = LevelValue("--contrast", w.contrast);
    if (!w.gamma.empty()) shape.levels.gammaThousandths = GammaValue(w.gamma);
    // One of the three at most may set the size. --crop, --trim and --canvas are not counted and
    // can go with any of them.
    const int sizes = (w.fit.empty() ? 0 : 1) + (w.resize.empty() ? 0 : 1) + (w.scale.empty() ? 0 : 1);
    if (sizes > 1) throw UsageError("--scale, --resize and --fit each set the size: give one of them");
    if (!w.scale.empty()) shape.scale = Number("--scale", w.scale, 1, 64);
    // The low limit of 0 lets one side be 0, as in "128x0"; --fit and --canvas keep the default of
    // 1 and refuse it.
    if (!w.resize.empty()) shape.resize = SizeValue("--resize", w.resize, 0);
    if (!w.fit.empty()) shape.fit = SizeValue("--fit", w.fit);
    if (!w.canvas.empty()) shape.canvas = SizeValue("--canvas", w.canvas);
    if (!w.align.empty()) {
        if (w.canvas.empty()) throw UsageError("--align places the picture on a canvas: give --canvas WxH too");
        using shaping::Align;
        shape.align = Choice("--align", w.align,
                             std::array{std::pair{"centre", Align::Centre}, std::pair{"center", Align::Centre},
                                        std::pair{"top-left", Align::TopLeft}, std::pair{"top", Align::Top},
                                        std::pair{"top-right", Align::TopRight}, std::pair{"left", Align::Left},
                                        std::pair{"right", Align::Right}, std::pair{"bottom-left", Align::BottomLeft},
                                        std::pair{"bottom", Align::Bottom},
                                        std::pair{"bottom-right", Align::BottomRight}},
                             "centre, top-left, top, top-right, left, right, bottom-left, bottom or bottom-right");
    }
    if (!w.rotate.empty())
        shape.rotation = Choice("--rotate", w.rotate,
                                std::array{std::pair{"90", shaping::Rotation::Quarter},
                                           std::pair{"180", shaping::Rotation::Half},
                                           std::pair{"270", shaping::Rotation::ThreeQuarters}},
                                "90, 180 or 270");
    if (!w.flip.empty())
        shape.flip = Choice("--flip", w.flip,
                            std::array{std::pair{"horizontal", shaping::Flip::Horizontal},
                                       std::pair{"vertical", shaping::Flip::Vertical}},
                            "horizontal or vertical");

    // Text.
    if (!w.format.empty()) {
        // The lookup gives null for an unknown name, and the format is dereferenced right after
        // this block, so the refusal must come first. Without --format the default in Options
        // stands.
        o.format = output::FindTextFormat(w.format);
        if (o.format == nullptr) Bad("--format", w.format, output::TextFormatNames([](const output::TextFormat&) { return true; }));
    }
    const output::TextFormat& f = *o.format;
    // The formats named in the message are picked by the same flag that is tested, here and in the
    // similar checks below, so the list stays right when a format gains or loses a feature.
    if (w.lvglAlpha && !f.lvglAlpha)
        throw UsageError("--lvgl-alpha needs --format " +
                         output::TextFormatNames([](const output::TextFormat& t) { return t.lvglAlpha; }));
    if (!w.packAlign.empty()) {
        if (!f.packAlign)
            throw UsageError("--pack-align needs --format " +
                             output::TextFormatNames([](const output::TextFormat& t) { return t.packAlign; }));
        const std::int32_t align = Number("--pack-align", w.packAlign, 1, 65536);
        // A power of two has a single bit set, so taking 1 away leaves no bit in common: 64 & 63
        // is 0, while 48 & 47 is 32 and is refused. Zero would pass this test, but Number has
        // already kept it out.
        if ((align & (align - 1)) != 0) Bad("--pack-align", w.packAlign, "a power of two from 1 to 65536");
        o.text.packAlign = static_cast<std::uint32_t>(align);
    }
    if (!w.compress.empty()) {
        if (!f.compresses)
            throw UsageError("--compress needs --format " +
                             output::TextFormatNames([](const output::TextFormat& t) { return t.compresses; }));
        o.text.compress = Choice("--compress", w.compress,
                                 std::array{std::pair{"rle", output::Compression::Rle},
                                            std::pair{"lz4", output::Compression::Lz4},
                                            std::pair{"auto", output::Compression::Auto}},
                                 "rle, lz4 or auto");
    }
    // Passes the words for pixels per byte and byte order beside the layout, as the layout holds
    // their values but not whether they were given. An empty answer from FitFormat means the
    // format takes the request; otherwise the answer is the message.
    output::FormatRequest request{ink, layout, w.mask, w.planes, w.pixelsPerByte, !w.byteOrder.empty(), w.lvglAlpha};
    if (const std::string refusal = output::FitFormat(f, request); !refusal.empty()) throw UsageError(refusal);
    o.text.lvglAlpha = w.lvglAlpha;
    // Only 16-bit values are refused here, since such a format writes them as whole words; 24-bit
    // ones, such as rgb888, pass this check.
    if (!w.byteOrder.empty() && bits == 16 && f.words)
        throw UsageError("--byte-order orders the bytes of --format raw: --format " + std::string(f.name) +
                         " writes each 16-bit value as one word");
    if (!w.sizePrefix.empty()) {
        if (!f.sizePrefix)
            throw UsageError("--size-prefix needs --format " +
                             output::TextFormatNames([](const output::TextFormat& t) { return t.sizePrefix; }));
        // The pair says which byte orders the size is written in. "empty" gives neither, yet still
        // sets the first field of SizePrefix to true, which keeps it apart from the option not
        // being given.
        const auto [le, be] = Choice("--size-prefix", w.sizePrefix,
                                     std::array{std::pair{"le", std::pair{true, false}},
                                                std::pair{"be", std::pair{false, true}},
                                                std::pair{"both", std::pair{true, true}},
                                                std::pair{"empty", std::pair{false, false}}},
                                     "le, be, both or empty");
        o.text.sizePrefix = output::SizePrefix{true, le, be};
    }
    if (w.crlf && f.binary)
        throw UsageError("--crlf cannot be used with --format " + std::string(f.name) + ", which has no lines");
    // A format with alwaysCrlf gets these line ends without the option. The refusal above looks at
    // --crlf itself, not at this result.
    o.text.crlf = w.crlf || f.alwaysCrlf;
    if (!o.header.empty() && f.writeHeader == nullptr)
        throw UsageError("--header needs --format " +
                         output::TextFormatNames([](const output::TextFormat& t) { return t.writeHeader != nullptr; }));
    if (!w.preview.empty())
        o.preview = Choice("--preview", w.preview,
                           std::array{std::pair{"unicode", Preview::Unicode}, std::pair{"ascii", Preview::Ascii}},
                           "unicode or ascii");

    // Stands after the output, the header and the ink values are filled in, because PreviewPng
    // reads all three from the Options.
    PreviewPng(o, w.previewColours, w.previewZoom, w.previewGrid);

    // Pictures and names. A picture given to --table is the slip of a table without a name.
    std::string table = w.table;
    // For "icons=wifi,bell" the loop stores wifi and bell as entry names, and the cut at the
    // equals sign leaves "icons" as the table's name. "icons=" gives one empty entry, which is
    // refused as no identifier.
    if (const std::size_t equals = table.find('='); equals != std::string::npos) {
        // NAME=ENTRY,ENTRY,...: the table's name, then each picture's.
        for (std::size_t start = equals + 1;;) {
            const std::size_t comma = table.find(',', start);
            const std::string entry = table.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!IsIdentifier(entry)) Bad("--table", w.table, "NAME=ENTRY,ENTRY,... with a name for each picture, each " + std::string(kNameRule));
            o.entryNames.push_back(entry);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        table.resize(equals);
        if (table.empty()) Bad("--table", w.table, "NAME=ENTRY,ENTRY,..., the table's name first");
        // NameOf finds a picture's place in the list and takes the entry at the same index, so
        // with fewer entries than pictures it would read past the end.
        if (o.entryNames.size() != w.pictures.size())
            throw UsageError("--table " + w.table + " names " + std::to_string(o.entryNames.size()) +
                             (o.entryNames.size() == 1 ? " entry" : " entries") + " for " + std::to_string(w.pictures.size()) +
                             (w.pictures.size() == 1 ? " picture" : " pictures") + ": give one name a picture, in their order");
        // NameOf would let --name win over the entry, so giving both is refused rather than
        // dropping one unseen.
        if (!w.name.empty()) throw UsageError("--name and --table " + w.table + " both name the pictures: give one of them");
    }
    // Comes before the check for no pictures: in "--table wifi.png" the file was taken as the
    // table's name, and "no picture given" would hide that slip.
    if (!table.empty() && table.find_first_of("./\\") != std::string::npos)
        throw UsageError("--table takes a name for the table, not a picture: give it one before the pictures, such as "
                         "--table icons " + table);
    if (o.pictures.empty()) throw UsageError("no picture given");
    if (f.onePicture && o.pictures.size() > 1)
        throw UsageError("--format " + std::string(f.name) + " holds one picture a file: give one picture");
    if (f.onePicture && o.frames)
        throw UsageError("--format " + std::string(f.name) + " holds one frame: --frames cannot be used with it");
    std::size_t stdinCount = 0;
    // A "-" reads standard input, which is used up by the first reading, so two of them cannot
    // both have a picture.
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
        // Tests the name with the entries cut off but quotes the word as typed, so the user sees
        // what they wrote.
        if (!IsIdentifier(table)) Bad("--table", w.table, kNameRule);
        if (o.frames) throw UsageError("--table lists pictures of one frame each: it cannot be used with --frames");
        if (w.planes) throw UsageError("--table lists one array a picture: it cannot be used with --planes");
        // Set only after the checks of the table have passed, so a table name in the result is an
        // identifier and goes with a format that has tables.
        o.text.table = table;
    }
    if (o.output.empty()) throw UsageError("--output needs a file name, or - for standard output");
    // Two "-" are equal as well, so the text and its header cannot both go to standard output.
    if (!o.header.empty() && o.header == o.output) throw UsageError("--header and --output name the same file");
    return o;
}

}  // namespace

}  // namespace dotwright::cli
