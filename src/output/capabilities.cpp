// Writes what the page and the CMake functions take from the core's tables, so that
// none asks a format by its name nor spells a cut of its own: `js` the formats and the
// ink's cuts, as a script the page is assembled with; `cmake` the formats that
// dotwright_add_images() and dotwright_add_fonts() write, as cmake/DotwrightFormats.cmake
// holds them.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "ink/ink.hpp"
#include "output/font_formats.hpp"
#include "output/formats.hpp"

namespace {

using dotwright::output::TextFormat;

// Spells the words JavaScript expects; std::to_string would turn a bool into 1 or 0.
const char* Bool(bool value) { return value ? "true" : "false"; }

// Whether the format takes --byte-order with --colour rgb565: its own checks take it,
// and it writes the values as bytes.
bool OrdersRgb565(const TextFormat& format) {
    // Formats that write words are ruled out here, before their own checks are asked.
    if (format.words) return false;
    dotwright::ink::InkOptions ink;
    ink.values.kind = dotwright::ink::Values::Kind::Colour;
    ink.values.colour = dotwright::ink::ColourFormat::Rgb565;
    dotwright::packing::Layout layout;
    // The values are given by position, so a change to the order of FormatRequest's fields must be
    // followed here. FitFormat answers with a text, and an empty one means that the format takes
    // the request.
    dotwright::output::FormatRequest request{ink, layout, false, false, "", true, false};
    return dotwright::output::FitFormat(format, request).empty();
}

// Builds the script from the table itself, so a new row appears in the page without a change here.
// A new property of a row, though, has to be added to the loop by hand.
std::string Script() {
    std::string s =
        "// Written from dotwright's table of text formats and its ink rules when the page is\n"
        "// built: every format, the first the default, and what the page asks of each; the\n"
        "// usual threshold, and the alpha from which a pixel counts as opaque.\n"
        "'use strict';\n"
        "const FORMATS = {\n";
    // The rows keep the table's order, on which the default rests, as it is the first. Names and
    // endings go between single quotes unescaped, so they must contain neither a quote nor a
    // backslash. JavaScript allows the comma after the last row.
    for (const TextFormat& f : dotwright::output::TextFormats())
        s += "  '" + std::string(f.name) + "': { ending: '" + std::string(f.ending) + "', binary: " + Bool(f.binary) +
             ", tables: " + Bool(f.tables) + ", lvglAlpha: " + Bool(f.lvglAlpha) + ", compresses: " +
             Bool(f.compresses) + ", packAlign: " + Bool(f.packAlign) + ", sizePrefix: " + Bool(f.sizePrefix) +
             ", addImages: " + Bool(f.addImages) + " },\n";
    s += "};\n";
    s += "const INK_CUTS = { threshold: " + std::to_string(dotwright::ink::kUsualThreshold) +
         ", opaque: " + std::to_string(dotwright::ink::kOpaqueAlpha) + " };\n";
    return s;
}

// " a b c": the names of the rows that pass `test`, for a CMake list.
template <class Row, class Test>
std::string Names(std::span<const Row> rows, Test test) {
    // Each name brings its own space in front, so the list can follow a variable's name in set()
    // directly. If no row passes, the call becomes set(name), which leaves the variable unset, and
    // it expands to nothing.
    std::string list;
    for (const Row& row : rows)
        if (test(row)) list += " " + std::string(row.name);
    return list;
}

std::string CMake() {
    using dotwright::output::FontFormat;
    // The two helpers below add the addImages or addFonts condition to every test, so the tests
    // passed to them ask only for the one property and cannot let in a format that the CMake
    // functions do not write.
    const auto formats = dotwright::output::TextFormats();
    const auto images = [&](auto test) {
        return Names(formats, [&](const TextFormat& f) { return f.addImages && test(f); });
    };
    const auto fonts = [&](auto test) {
        return Names(dotwright::output::FontFormats(), [&](const FontFormat& f) { return f.addFonts && test(f); });
    };
    // The lists are set in a macro and not in a function, because a CMake macro sets variables in
    // its caller's scope, while those of a function would vanish on return.
    return "# The text formats as dotwright's tables of them answer for dotwright_add_images()\n"
           "# and dotwright_add_fonts(), written by the program dotwright_capabilities\n"
           "# (\"dotwright_capabilities cmake\"); a test checks that this file is what it writes.\n"
           "macro(_dotwright_formats)\n"
           "  # The formats dotwright_add_images() writes, the first the default.\n"
           "  set(dotwright_formats" + images([](const TextFormat&) { return true; }) + ")\n"
           "  # Those that are bytes, not lines of text.\n"
           "  set(dotwright_binary_formats" + images([](const TextFormat& f) { return f.binary; }) + ")\n"
           "  # Those with a header that declares their arrays.\n"
           "  set(dotwright_header_formats" + images([](const TextFormat& f) { return f.writeHeader != nullptr; }) + ")\n"
           "  # Those that hold one picture of one frame.\n"
           "  set(dotwright_one_picture_formats" + images([](const TextFormat& f) { return f.onePicture; }) + ")\n"
           "  # Those that take LVGL_ALPHA, COMPRESS and PACK_ALIGN.\n"
           "  set(dotwright_lvgl_alpha_formats" + images([](const TextFormat& f) { return f.lvglAlpha; }) + ")\n"
           "  set(dotwright_compress_formats" + images([](const TextFormat& f) { return f.compresses; }) + ")\n"
           "  set(dotwright_pack_align_formats" + images([](const TextFormat& f) { return f.packAlign; }) + ")\n"
           "  # Those that take BYTE_ORDER with COLOUR rgb565.\n"
           "  set(dotwright_rgb565_byte_order_formats" + images(OrdersRgb565) + ")\n"
           "  # The font formats dotwright_add_fonts() writes, the first the default, and those\n"
           "  # that take COMPRESS.\n"
           "  set(dotwright_font_formats" + fonts([](const FontFormat&) { return true; }) + ")\n"
           "  set(dotwright_font_compress_formats" + fonts([](const FontFormat& f) { return f.compresses; }) + ")\n"
           "endmacro()\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Any other number of arguments ends in the usage message too, with exit code 2, apart from
    // the 1 of a failed write.
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what != "js" && what != "cmake") {
        std::fputs("usage: dotwright_capabilities js|cmake\n", stderr);
        return 2;
    }
    const std::string text = what == "js" ? Script() : CMake();
    // The flush belongs to the check: output is buffered, so a full disk may show only there. A
    // build step then sees the failure instead of taking a cut file for a whole one.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
