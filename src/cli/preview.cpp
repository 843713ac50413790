/*
 * Draws packed pixel arrays as terminal text or as a PNG image. RenderPreview sends one-bit ink to
 * InkPreview, which counts ink in blocks of pixels, and averages the colours of blocks for
 * everything else; both shrink the picture by a whole factor until it fits the columns.
 * WritePreviewPng stacks several arrays in one image, enlarging each pixel, and makes its rows one
 * at a time in a callback. Both ways read values through ValueColour and ColourOf, so a stored
 * value has the same colour in text and in the PNG before any averaging.
 */
#include "cli/preview.hpp"
#include "working_memory.hpp"

#include <algorithm>
#include <optional>

#include "errors.hpp"
#include "output/png_file.hpp"

namespace dotwright::cli {

namespace {

// How much of a cell is ink, as one of five shades: none, about a quarter, a half,
// three quarters, all. Only an empty cell is 0 and only a full one 4.
int Shade(std::uint64_t ink, std::uint64_t pixels) {
    // This test also keeps a block of no pixels away from the division below.
    if (ink == 0) return 0;
    if (ink == pixels) return 4;
    // Rounds 4 * ink / pixels to the nearest whole number, then keeps it off both ends. With 1 of
    // 64 pixels inked, (8 + 64) / 128 is 0 and becomes 1; with 63, (504 + 64) / 128 is 4 and
    // becomes 3.
    return static_cast<int>(std::clamp<std::uint64_t>((8 * ink + pixels) / (2 * pixels), 1, 3));
}

std::string Title(const std::string& title, std::int32_t w, std::int32_t h, std::int32_t k, int columns) {
    std::string s = title + " (" + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    if (k > 1) s += ", shown 1:" + std::to_string(k) + " to fit " + std::to_string(columns) + " columns";
    return s + "):\n";
}

std::string InkPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                       std::int32_t height, const packing::Layout& layout, Preview style, int columns) {
    const std::int32_t w = width, h = height;
    const std::int32_t limit = std::max(columns, 1);
    // Pixels across a character at 1:1, and the whole factor that makes the picture fit.
    const std::int32_t across = style == Preview::Ascii ? 1 : 2;
    const std::int32_t cells = (w + across - 1) / across;
    // The smallest whole factor that fits, by rounding up. A picture 128 wide in 40 columns of
    // Unicode needs 64 cells, so k is (128 + 79) / 80 = 2, and each character covers 4 x 4 pixels
    // in 32 columns.
    const std::int32_t k = cells <= limit ? 1 : (w + across * limit - 1) / (across * limit);
    const std::int32_t side = across * k;
    // Ink and pixels of the k x k block whose top left is (x, y), clipped to the picture.
    struct Count {
        std::uint64_t ink = 0, pixels = 0;
    };
    // A block wholly past the right or bottom edge counts 0 of 0, which the quadrants below treat
    // as unlit.
    auto count = [&](std::int32_t x0, std::int32_t y0) {
        Count c;
        for (std::int32_t y = y0; y < std::min(h, y0 + k); ++y)
            for (std::int32_t x = x0; x < std::min(w, x0 + k); ++x) {
                c.ink += packing::PackedBit(bytes, w, layout, x, y) ? 1u : 0u;
                ++c.pixels;
            }
        return c;
    };
    std::string s = Title(title, w, h, k, limit);
    const std::int32_t cw = (w + side - 1) / side, ch = (h + side - 1) / side;
    if (style == Preview::Ascii) {
        static constexpr char kShades[] = ".:+%#";
        for (std::int32_t cy = 0; cy < ch; ++cy) {
            for (std::int32_t cx = 0; cx < cw; ++cx) {
                // In ASCII a character is a single k x k block, so at 1:1 only the first and last
                // shades appear.
                const Count c = count(cx * k, cy * k);
                s += kShades[Shade(c.ink, c.pixels)];
            }
            s += '\n';
        }
        return s;
    }
    // Indexed by the lit quadrants: 1 top left, 2 top right, 4 bottom left, 8 bottom right.
    static const char* const kQuadrants[] = {" ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C",
                                             "\u259E", "\u259B", "\u2597", "\u259A", "\u2590", "\u259C",
                                             "\u2584", "\u2599", "\u259F", "\u2588"};
    static const char* const kShades[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    for (std::int32_t cy = 0; cy < ch; ++cy) {
        for (std::int32_t cx = 0; cx < cw; ++cx) {
            unsigned lit = 0;
            bool mixed = false;
            Count all;
            for (unsigned q = 0; q < 4; ++q) {
                const Count c = count(cx * side + static_cast<std::int32_t>(q & 1) * k,
                                      cy * side + static_cast<std::int32_t>(q >> 1) * k);
                // At 1:1 a quadrant holds one pixel at most and is never mixed, so each pixel is
                // drawn exactly. Once shrunk, a single partly inked quadrant turns the whole
                // character into a shade, as the block characters cannot show a half-lit quadrant.
                if (c.ink != 0 && c.ink != c.pixels) mixed = true;
                // Top left and top right lit give 1 | 2 = 3, the upper half block.
                if (c.ink != 0 && c.ink == c.pixels) lit |= 1u << q;
                all.ink += c.ink, all.pixels += c.pixels;
            }
            s += mixed ? kShades[Shade(all.ink, all.pixels)] : kQuadrants[lit];
        }
        s += '\n';
    }
    return s;
}

// A channel of `bits` bits widened to 8 by repeating its bits, as displays show it.
std::uint8_t Widen(std::uint32_t v, int bits) {
    std::uint32_t out = 0;
    // Repeats v until at least 8 bits are there; the shift then drops the surplus low bits. Five
    // bits of 16 become 528 in ten bits, and 528 >> 2 is 132. All ones give 255 and zero gives 0.
    // v must fit in `bits`, or the copies would run into each other.
    for (int have = 0; have < 8; have += bits) out = out << bits | v;
    return static_cast<std::uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
}

// Takes a stored value apart into channels. Alpha beside a colour is ignored and the result is
// opaque; only the formats of alpha alone draw it, as a grey level.
picture::Rgba ColourOf(std::uint32_t v, ink::ColourFormat f) {
    switch (f) {
        case ink::ColourFormat::Rgb565: return {Widen(v >> 11 & 31, 5), Widen(v >> 5 & 63, 6), Widen(v & 31, 5), 255};
        case ink::ColourFormat::Bgr565: return {Widen(v & 31, 5), Widen(v >> 5 & 63, 6), Widen(v >> 11 & 31, 5), 255};
        case ink::ColourFormat::Rgb332: return {Widen(v >> 5 & 7, 3), Widen(v >> 2 & 7, 3), Widen(v & 3, 2), 255};
        case ink::ColourFormat::Rgb888:
        case ink::ColourFormat::Argb8888:
        case ink::ColourFormat::Argb8888Premultiplied:
            return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
        // Puts the two bytes back in order and decodes again: 0x00F8 becomes 0xF800, full red.
        case ink::ColourFormat::Rgb565Swapped: return ColourOf((v & 0xFF) << 8 | v >> 8, ink::ColourFormat::Rgb565);
        // Each channel sits in the upper six bits of its byte, hence shifts of 18, 10 and 2.
        case ink::ColourFormat::Rgb666: return {Widen(v >> 18 & 63, 6), Widen(v >> 10 & 63, 6), Widen(v >> 2 & 63, 6), 255};
        case ink::ColourFormat::Argb8565: return ColourOf(v & 0xFFFF, ink::ColourFormat::Rgb565);
        case ink::ColourFormat::Rgb565A8: return ColourOf(v, ink::ColourFormat::Rgb565);
        case ink::ColourFormat::Rgb444: return {Widen(v >> 8 & 15, 4), Widen(v >> 4 & 15, 4), Widen(v & 15, 4), 255};
        case ink::ColourFormat::Argb1555: return {Widen(v >> 10 & 31, 5), Widen(v >> 5 & 31, 5), Widen(v & 31, 5), 255};
        case ink::ColourFormat::Argb4444: return {Widen(v >> 8 & 15, 4), Widen(v >> 4 & 15, 4), Widen(v & 15, 4), 255};
        case ink::ColourFormat::Al88: return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 255};
        // Alpha alone draws as ink: opaque is black, as in A1 to A8 alike.
        case ink::ColourFormat::A1: return ColourOf(v ? 255 : 0, ink::ColourFormat::A8);
        case ink::ColourFormat::A2: return ColourOf(Widen(v, 2), ink::ColourFormat::A8);
        case ink::ColourFormat::A4: return ColourOf(Widen(v, 4), ink::ColourFormat::A8);
        case ink::ColourFormat::A8: {
            // Full alpha 255 gives level 0, black, and alpha 0 gives white.
            const auto level = static_cast<std::uint8_t>(255 - v);
            return {level, level, level, 255};
        }
    }
    return {};
}

// The colour a pixel of values shows.
picture::Rgba ValueColour(const std::vector<std::uint8_t>& bytes, std::int32_t width, const Look& look, std::int32_t x,
                          std::int32_t y) {
    const std::uint32_t v = packing::PackedValue(bytes, width, look.bits, look.layout, look.layout.bigEndian, x, y);
    // A colour format comes before the list of colours. Without one the value is an index into
    // that list, and an index past its end gives a default Rgba instead of a read outside it.
    if (look.colour) return ColourOf(v, *look.colour);
    return v < look.colours.size() ? look.colours[v] : picture::Rgba{};
}

std::string Escape(const char* ground, picture::Rgba c) {
    return std::string("\x1b[") + ground + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
}

}  // namespace

// The terminal's own width comes first, then the variable's text, then 80. The text must be digits
// to its end and lie between 1 and 100000: "120" gives 120, while "120x", "0" and an empty string
// give 80.
int PreviewColumns(int terminal, const char* variable) {
    if (terminal > 0) return terminal;
    if (variable != nullptr && *variable != '\0') {
        int n = 0;
        const char* c = variable;
        // The bound on n ends the loop before a long run of digits can overflow the int.
        for (; *c >= '0' && *c <= '9' && n <= 100000; ++c) n = n * 10 + (*c - '0');
        if (*c == '\0' && n >= 1 && n <= 100000) return n;
    }
    return 80;
}

std::string RenderPreview(const std::string& title, const std::vector<std::uint8_t>& bytes, std::int32_t width,
                          std::int32_t height, const Look& look, Preview style, int columns, bool trueColour) {
    if (look.ink) return InkPreview(title, bytes, width, height, look.layout, style, columns);
    const std::int32_t w = width, h = height;
    const std::int32_t limit = std::max(columns, 1);
    // One column a pixel here, whatever the style: 320 pixels in 80 columns give (320 + 79) / 80 =
    // 4.
    const std::int32_t k = w <= limit ? 1 : (w + limit - 1) / limit;
    const std::int32_t cw = (w + k - 1) / k, ch = (h + k - 1) / k;
    auto pixel = [&](std::int32_t x, std::int32_t y) { return ValueColour(bytes, w, look, x, y); };
    // The mean colour of a shown cell's k x k block; white below the picture.
    auto cell = [&](std::int32_t cx, std::int32_t cy) {
        // Reached by the true-colour branch, which draws cells in pairs of rows and has no lower
        // cell for the last line when ch is odd.
        if (cy >= ch) return picture::Rgba{255, 255, 255, 255};
        std::uint64_t r = 0, g = 0, b = 0, n = 0;
        for (std::int32_t y = cy * k; y < std::min(h, cy * k + k); ++y)
            for (std::int32_t x = cx * k; x < std::min(w, cx * k + k); ++x) {
                const picture::Rgba c = pixel(x, y);
                r += c.r, g += c.g, b += c.b, ++n;
            }
        // Adds half the count to round to nearest. n is at least 1, since a cell within cw and ch
        // starts inside the picture.
        auto mean = [&](std::uint64_t sum) { return static_cast<std::uint8_t>((sum + n / 2) / n); };
        return picture::Rgba{mean(r), mean(g), mean(b), 255};
    };
    // How dark a cell is, from 0 (white) to 255.
    auto dark = [&](picture::Rgba c) { return 255 - ink::Luma(c); };
    std::string s = Title(title, w, h, k, limit);
    if (style == Preview::Ascii) {
        static constexpr char kRamp[] = " .:-=+*#%@";
        for (std::int32_t cy = 0; cy < ch; ++cy) {
            // Spreads darkness over the ten characters with rounding: 0 gives the space, 128 gives
            // 1279 / 255 = 5, the plus sign, and 255 gives 9, the last one.
            for (std::int32_t cx = 0; cx < cw; ++cx) s += kRamp[(dark(cell(cx, cy)) * 9 + 127) / 255];
            s += '\n';
        }
        return s;
    }
    if (trueColour) {
        // A colour is set only where it changes along the line.
        for (std::int32_t cy = 0; cy < ch; cy += 2) {
            // Empty again on each line because the line before ended with a reset. An empty
            // optional differs from any colour, so the first cell sets both.
            std::optional<picture::Rgba> fore, back;
            for (std::int32_t cx = 0; cx < cw; ++cx) {
                const picture::Rgba top = cell(cx, cy), bottom = cell(cx, cy + 1);
                if (fore != top) s += Escape("38", top), fore = top;
                if (back != bottom) s += Escape("48", bottom), back = bottom;
                s += "\u2580";
            }
            // The reset comes before the line break so that the last background does not run on
            // past the picture.
            s += "\x1b[0m\n";
        }
        return s;
    }
    static const char* const kShades[] = {" ", "\u2591", "\u2592", "\u2593", "\u2588"};
    for (std::int32_t cy = 0; cy < ch; ++cy) {
        for (std::int32_t cx = 0; cx < cw; ++cx) s += kShades[(dark(cell(cx, cy)) * 4 + 127) / 255];
        s += '\n';
    }
    return s;
}

int DefaultPngZoom(std::int32_t widest, std::int32_t tallest, bool grid) {
    const std::int32_t side = std::max({widest, tallest, 1});
    const int zoom = std::clamp(1024 / side, 1, 16);
    // A grid takes one screen pixel of each zoomed pixel, so at a zoom of 1 nothing but lines
    // would be left; 3 leaves two for the colour. A side of 128 gives 1024 / 128 = 8 with or
    // without a grid.
    return grid ? std::max(zoom, 3) : zoom;
}

void WritePreviewPng(platform::ByteSink& sink, const std::vector<Shown>& arrays, const PngLook& look) {
    // A picture of no pixels takes no room; a PNG file needs one pixel at least.
    std::vector<Shown> shown;
    for (const Shown& a : arrays)
        if (a.width > 0 && a.height > 0) shown.push_back(a);
    if (shown.empty()) throw SettingsError("No pixels to draw: a PNG file needs a picture of one pixel or more");
    std::int32_t widest = 0, tallest = 0;
    for (const Shown& a : shown) widest = std::max(widest, a.width), tallest = std::max(tallest, a.height);
    // A zoom that was given is used as it is, even below the least that DefaultPngZoom keeps for a
    // grid.
    const std::int64_t zoom = look.zoom > 0 ? look.zoom : DefaultPngZoom(widest, tallest, look.grid);
    // The one extra line closes the grid at the right and at the bottom, as each pixel draws only
    // its left and top lines.
    const std::int64_t line = look.grid ? 1 : 0;
    // Each array's top row in the PNG, the gap between arrays being one zoomed pixel.
    std::vector<std::int64_t> tops;
    // Summed in 64 bits so that an oversized preview reaches the limit check below instead of
    // wrapping. Two arrays of 128 x 64 at zoom 8 with a grid are 513 rows each: the tops are 0 and
    // 521, and the height is 1034.
    std::int64_t height = 0;
    for (const Shown& a : shown) {
        if (!tops.empty()) height += zoom;
        tops.push_back(height);
        height += a.height * zoom + line;
    }
    const std::int64_t width = widest * zoom + line;
    if (width > output::kPngSideLimit || height > output::kPngSideLimit)
        throw SettingsError("The preview would be " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels, more than a PNG file holds: give a smaller --preview-zoom");
    static constexpr picture::Rgba kGap{128, 128, 128, 255};
    // For ink, the rounded midpoint between lit and paper, so black on white gives 128. The first
    // array's kind decides for the whole image.
    const picture::Rgba gridColour =
        shown[0].look->ink ? picture::Rgba{static_cast<std::uint8_t>((look.lit.r + look.paper.r + 1) / 2),
                                           static_cast<std::uint8_t>((look.lit.g + look.paper.g + 1) / 2),
                                           static_cast<std::uint8_t>((look.lit.b + look.paper.b + 1) / 2), 255}
                           : kGap;
    // The PNG's row and one row of the widest array's colours, counted before either is made.
    const WorkingMemory held(MemoryProduct(static_cast<std::uint64_t>(width), 3) + MemoryProduct(static_cast<std::uint64_t>(widest), 4),
                             "Drawing a preview of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    std::vector<picture::Rgba> colours;  // one source row
    // Only moves forward, so the rows must be asked for from the top down.
    std::size_t at = 0;
    output::WritePng(sink, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                     [&](std::int32_t y, std::uint8_t* rgb) {
                         while (at + 1 < tops.size() && y >= tops[at + 1]) ++at;
                         const Shown& a = shown[at];
                         const std::int64_t ly = y - tops[at];
                         const std::int64_t aw = a.width * zoom + line;
                         auto put = [&](std::int64_t x, picture::Rgba c) {
                             rgb[3 * x] = c.r, rgb[3 * x + 1] = c.g, rgb[3 * x + 2] = c.b;
                         };
                         // Also true on the closing line at a.height * zoom, which keeps py below
                         // the array's height when the row is decoded.
                         const bool rowLine = look.grid && ly % zoom == 0;
                         const bool inside = ly < a.height * zoom + line;
                         if (inside && !rowLine) {
                             const auto py = static_cast<std::int32_t>(ly / zoom);
                             const std::vector<std::uint8_t>& bytes = a.frames ? (*a.frames)[a.frame] : *a.bytes;
                             // Never more than the widest array, which is what the working memory
                             // above was counted for.
                             colours.resize(static_cast<std::size_t>(a.width));
                             for (std::int32_t x = 0; x < a.width; ++x)
                                 colours[static_cast<std::size_t>(x)] =
                                     a.look->ink ? (packing::PackedBit(bytes, a.width, a.look->layout, x, py) ? look.lit
                                                                                                               : look.paper)
                                                 : ValueColour(bytes, a.width, *a.look, x, py);
                         }
                         for (std::int64_t x = 0; x < width; ++x) {
                             // The order of the tests matters: the gap and the space beside a
                             // narrower array come first, as `colours` has no entry there, then
                             // the lines. With a grid, x at a.width * zoom is a line, so x / zoom
                             // stays inside the row.
                             if (!inside || x >= aw) put(x, kGap);
                             else if (rowLine || (look.grid && x % zoom == 0)) put(x, gridColour);
                             else put(x, colours[static_cast<std::size_t>(x / zoom)]);
                         }
                     });
}

}  // namespace dotwright::cli
