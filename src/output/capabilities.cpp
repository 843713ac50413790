// Writes what the page and dotwright_add_images() take from the core's tables, so that
// neither asks a format by its name nor spells a cut of its own: `js` the formats the
// page offers and the ink's cuts, as a script the page is assembled with; `cmake` the
// formats the CMake function writes, as cmake/DotwrightFormats.cmake holds them.
#include <cstdio>
#include <string>
#include <string_view>

#include "ink/ink.hpp"
#include "output/formats.hpp"

namespace {

using dotwright::output::TextFormat;

const char* Bool(bool value) { return value ? "true" : "false"; }

// Whether the format takes --byte-order with --colour rgb565: its own checks take it,
// and it writes the values as bytes.
bool OrdersRgb565(const TextFormat& format) {
    if (format.words) return false;
    dotwright::ink::InkOptions ink;
    ink.values.kind = dotwright::ink::Values::Kind::Colour;
    ink.values.colour = dotwright::ink::ColourFormat::Rgb565;
    dotwright::packing::Layout layout;
    dotwright::output::FormatRequest request{ink, layout, false, false, "", true, false};
    return dotwright::output::FitFormat(format, request).empty();
}

std::string Script() {
    std::string s =
        "// Written from dotwright's table of text formats and its ink rules when the page is\n"
        "// built: the formats the page offers, the first the default, and what the page asks\n"
        "// of each; the usual threshold, and the alpha from which a pixel counts as opaque.\n"
        "'use strict';\n"
        "const FORMATS = {\n";
    for (const TextFormat& f : dotwright::output::TextFormats()) {
        if (!f.page) continue;
        s += "  '" + std::string(f.name) + "': { ending: '" + std::string(f.ending) + "', binary: " + Bool(f.binary) +
             ", tables: " + Bool(f.tables) + ", lvglAlpha: " + Bool(f.lvglAlpha) + ", sizePrefix: " +
             Bool(f.sizePrefix) + ", addImages: " + Bool(f.addImages) + " },\n";
    }
    s += "};\n";
    s += "const INK_CUTS = { threshold: " + std::to_string(dotwright::ink::kUsualThreshold) +
         ", opaque: " + std::to_string(dotwright::ink::kOpaqueAlpha) + " };\n";
    return s;
}

std::string CMake() {
    std::string formats, headers, lvglAlpha, rgb565;
    const auto add = [](std::string& list, std::string_view name) { list += " " + std::string(name); };
    for (const TextFormat& f : dotwright::output::TextFormats()) {
        if (!f.addImages) continue;
        add(formats, f.name);
        if (f.writeHeader != nullptr) add(headers, f.name);
        if (f.lvglAlpha) add(lvglAlpha, f.name);
        if (OrdersRgb565(f)) add(rgb565, f.name);
    }
    return "# The text formats as dotwright's table of them answers for dotwright_add_images(),\n"
           "# written by the program dotwright_capabilities (\"dotwright_capabilities cmake\");\n"
           "# a test checks that this file is what it writes.\n"
           "macro(_dotwright_formats)\n"
           "  # The formats the function writes, the first the default.\n"
           "  set(dotwright_formats" + formats + ")\n"
           "  # Those with a header that declares their arrays.\n"
           "  set(dotwright_header_formats" + headers + ")\n"
           "  # Those that take LVGL_ALPHA.\n"
           "  set(dotwright_lvgl_alpha_formats" + lvglAlpha + ")\n"
           "  # Those that take BYTE_ORDER with COLOUR rgb565.\n"
           "  set(dotwright_rgb565_byte_order_formats" + rgb565 + ")\n"
           "endmacro()\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what != "js" && what != "cmake") {
        std::fputs("usage: dotwright_capabilities js|cmake\n", stderr);
        return 2;
    }
    const std::string text = what == "js" ? Script() : CMake();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
