/*
 * Turns a conversion's settings and planned arrays into the phrases and colour tables that the
 * generated texts carry. Describe builds one comma-joined phrase: the byte layout and ink come
 * first, through DescribeRule or DescribeValues, then each shaping setting that is not neutral.
 * TextArray handles one array, taking its wording from DescribeArray, its kind from MeaningOf and
 * its colours from ColoursOf, which itself starts from MeaningOf. DescribeArray and MeaningOf test
 * the suffix and the planes flag in the same order, and must keep doing so for wording and kind to
 * agree.
 */
#include <string>

#include "conversion/describe.hpp"
#include "ink/values.hpp"
#include "output/classic_text.hpp"

namespace dotwright::conversion {

// The threshold is printed as the options hold it, so an automatic one must be settled before the
// call: 128 then reads "luma below 128 (Otsu's method)".
std::string DescribeRule(const ink::InkOptions& o) {
    switch (o.rule) {
        case ink::Rule::ExactBlack: return "pure black";
        case ink::Rule::Threshold:
            return "luma below " + std::to_string(o.threshold) + (o.automatic ? " (Otsu's method)" : "");
        case ink::Rule::Alpha: return "alpha " + std::to_string(ink::kOpaqueAlpha) + " or more";
        case ink::Rule::FloydSteinberg: return "Floyd-Steinberg dithering";
        case ink::Rule::Atkinson: return "Atkinson dithering";
        case ink::Rule::Bayer: return "Bayer dithering";
    }
    // Reached only when o.rule holds none of the listed values. The switch has no default, so a
    // compiler can warn about a rule left out.
    return std::string();
}

namespace {

// A key as its option names it: a colour's name, or #RRGGBB.
std::string KeyName(picture::Rgba key) {
    // The name is looked up again: one that ColourByName finds goes out bare, and another is taken
    // as hexadecimal digits and gets the "#".
    const std::string name = ink::ColourName(key);
    return ink::ColourByName(name) ? name : "#" + name;
}

// The results are string literals, so nobody frees them. A value outside the list gives an empty
// text, never null.
const char* ColourFormatName(ink::ColourFormat f) {
    switch (f) {
        case ink::ColourFormat::Rgb565: return "RGB565";
        case ink::ColourFormat::Bgr565: return "BGR565";
        case ink::ColourFormat::Rgb332: return "RGB332";
        case ink::ColourFormat::Rgb888: return "RGB888";
        case ink::ColourFormat::Rgb565Swapped: return "RGB565 with its bytes swapped";
        case ink::ColourFormat::Rgb666: return "RGB666, each channel in the top 6 bits of its byte";
        case ink::ColourFormat::Rgb444: return "RGB444";
        case ink::ColourFormat::Rgb565A8: return "RGB565A8: RGB565, and the alpha in an array of its own";
        case ink::ColourFormat::Argb8888: return "ARGB8888";
        case ink::ColourFormat::Argb8888Premultiplied: return "ARGB8888, premultiplied by alpha";
        case ink::ColourFormat::Argb8565: return "ARGB8565: alpha over RGB565";
        case ink::ColourFormat::Argb1555: return "ARGB1555";
        case ink::ColourFormat::Argb4444: return "ARGB4444";
        case ink::ColourFormat::Al88: return "AL88: alpha over the luma";
        case ink::ColourFormat::A1: return "A1: alpha alone";
        case ink::ColourFormat::A2: return "A2: alpha alone";
        case ink::ColourFormat::A4: return "A4: alpha alone";
        case ink::ColourFormat::A8: return "A8: alpha alone";
    }
    return "";
}

// How bytes hold pixels of `bits` bits (up to 8).
std::string Bytes(const packing::Layout& p, int bits, std::int32_t perByte) {
    // The caller must pass a perByte that suits bits: 1 goes with 8 for a plane, 2 with 4 for
    // two-bit values.
    std::string s = p.vertical ? "vertical bytes" : "horizontal bytes";
    s += ", " + std::to_string(perByte) + (perByte == 1 ? " pixel" : " pixels") + " per byte";
    // Where one pixel fills the byte, there is no order of pixels inside it to tell.
    if (perByte > 1) {
        s += packing::EffectiveBitOrder(p, bits) == packing::BitOrder::MsbFirst ? ", most" : ", least";
        s += bits == 1 ? " significant bit first" : " significant bits first";
    }
    return s;
}

// With white, black and red in the palette, a first of 0 gives "white, black and red" and 1 gives
// "black and red". A first at or past the end gives an empty text.
std::string ColourList(const std::vector<picture::Rgba>& palette, std::size_t first) {
    std::string s;
    for (std::size_t i = first; i < palette.size(); ++i) {
        if (i != first) s += i + 1 == palette.size() ? " and " : ", ";
        // Unused codes are listed too, so that a colour's place in the list still tells its index.
        s += palette[i] == ink::kUnusedCode ? std::string("- (unused)") : ink::ColourName(palette[i]);
    }
    return s;
}

// What the pixels hold, for values of more than one bit of ink.
std::string DescribeValues(const Conversion& c) {
    const ink::Values& v = c.ink.values;
    const int bits = ink::BitsPerPixel(c.ink);
    std::string s;
    // Tested before the depth, since a plane packs one bit a pixel whatever BitsPerPixel says. The
    // first palette entry gets no plane of its own, so the palette must not be empty and the list
    // starts at 1.
    if (c.planes) {
        s = Bytes(c.layout, 1, 8) + ", a plane of one bit a pixel for each colour after " +
            ink::ColourName(v.palette[0]) + ": " + ColourList(v.palette, 1);
    } else if (bits <= 8) {
        // The pixel count comes from the depth: 4 bits give 8 / 4 = 2 pixels per byte.
        s = Bytes(c.layout, bits, 8 / bits) + ", " + std::to_string(bits) + (bits == 1 ? " bit" : " bits") + " a pixel";
    } else if (bits == 12) {
        s = "two pixels in three bytes, rows one after another, 12 bits a pixel";
    } else {
        s = "one value a pixel, rows in order, " + std::to_string(bits) + " bits a pixel";
    }
    switch (v.kind) {
        // Inversion changes what the top level means, from full ink to full brightness; ColoursOf
        // builds its greys the same way.
        case ink::Values::Kind::Grey: s += c.ink.invert ? ", levels of brightness" : ", levels of ink"; break;
        case ink::Values::Kind::Colour:
            s += std::string(", ") + ColourFormatName(v.colour);
            if (bits == 24) s += c.layout.bigEndian ? ", red byte first" : ", blue byte first";
            if (v.key)
                s += ", transparent pixels as the key " + KeyName(*v.key) + " (" +
                     output::ByteLiteral(ink::ColourValue(*v.key, v.colour)) + "), a pixel of its value moved a step of green";
            break;
        case ink::Values::Kind::Palette:
            // With planes the colours have already been listed above.
            if (!c.planes) s += ", indexes of " + ColourList(v.palette, 0);
            break;
        case ink::Values::Kind::Ink: break;
    }
    switch (c.ink.rule) {
        case ink::Rule::FloydSteinberg:
        case ink::Rule::Atkinson:
        case ink::Rule::Bayer: s += ", " + DescribeRule(c.ink); break;
        default: break;
    }
    // Inverted greys are already told by the word "brightness", so the remark is added for planes.
    if (c.planes && c.ink.invert) s += ", inverted";
    return s;
}

// The suffix is tested before the planes flag, so that in a conversion to planes a mask or alpha
// array is not described as a plane. A mask's bytes are told from the array's own layout, not the
// conversion's.
std::string DescribeArray(const Conversion& c, const ArrayPlan& a) {
    if (a.suffix == "_mask")
        return "1 where the picture is opaque (alpha " + std::to_string(ink::kOpaqueAlpha) + " or more), " +
               Bytes(a.layout, 1, 8);
    if (a.suffix == "_alpha") return "the alpha of each pixel of the picture, a byte a pixel";
    if (c.planes) return (c.ink.invert ? "0 where the pixel is " : "1 where the pixel is ") + a.what;
    return a.what;
}

// The suffix wins over the planes flag, and that over the kind of values.
output::Meaning MeaningOf(const Conversion& c, const ArrayPlan& a) {
    const ink::Values& v = c.ink.values;
    if (a.suffix == "_mask") return output::Meaning::Mask;
    if (a.suffix == "_alpha") return output::Meaning::Alpha;
    if (c.planes) return output::Meaning::Plane;
    switch (v.kind) {
        case ink::Values::Kind::Ink: return output::Meaning::Ink;
        case ink::Values::Kind::Grey: return c.ink.invert ? output::Meaning::Brightness : output::Meaning::InkLevels;
        case ink::Values::Kind::Palette: return output::Meaning::Indexes;
        case ink::Values::Kind::Colour:
            switch (v.colour) {
                case ink::ColourFormat::Rgb565: return output::Meaning::Rgb565;
                case ink::ColourFormat::Bgr565: return output::Meaning::Bgr565;
                case ink::ColourFormat::Rgb332: return output::Meaning::Rgb332;
                case ink::ColourFormat::Rgb888: return output::Meaning::Rgb888;
                case ink::ColourFormat::Rgb565Swapped: return output::Meaning::Rgb565Swapped;
                case ink::ColourFormat::Rgb666: return output::Meaning::Rgb666;
                case ink::ColourFormat::Rgb444: return output::Meaning::Rgb444;
                case ink::ColourFormat::Rgb565A8: return output::Meaning::Rgb565A8;
                case ink::ColourFormat::Argb8888: return output::Meaning::Argb8888;
                case ink::ColourFormat::Argb8888Premultiplied: return output::Meaning::Argb8888Premultiplied;
                case ink::ColourFormat::Argb8565: return output::Meaning::Argb8565;
                case ink::ColourFormat::Argb1555: return output::Meaning::Argb1555;
                case ink::ColourFormat::Argb4444: return output::Meaning::Argb4444;
                case ink::ColourFormat::Al88: return output::Meaning::Al88;
                // The four depths share one meaning; the bitsPerPixel that TextArray passes on
                // tells them apart.
                case ink::ColourFormat::A1:
                case ink::ColourFormat::A2:
                case ink::ColourFormat::A4:
                case ink::ColourFormat::A8: return output::Meaning::Alpha;
            }
    }
    return output::Meaning::Ink;
}

// An element's place is the pixel value it stands for: {white, black} shows value 0 as white and 1
// as black.
std::vector<picture::Rgba> ColoursOf(const Conversion& c, const ArrayPlan& a) {
    const picture::Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
    const ink::Values& v = c.ink.values;
    switch (MeaningOf(c, a)) {
        case output::Meaning::Ink:
        case output::Meaning::Mask: return {white, black};
        case output::Meaning::Plane: {
            // For a plane, the array's what must be a name that ColourByName knows, since the
            // result is dereferenced at once. Inversion swaps the pair, so that value 0 shows the
            // colour.
            const picture::Rgba paper = v.palette[0], colour = *ink::ColourByName(a.what);
            return c.ink.invert ? std::vector<picture::Rgba>{colour, paper} : std::vector<picture::Rgba>{paper, colour};
        }
        case output::Meaning::InkLevels:
        case output::Meaning::Brightness: {
            std::vector<picture::Rgba> greys;
            // Two grey bits give a top of 3 and, as levels of ink, the greys 255, 170, 85 and 0;
            // inverted they run 0, 85, 170, 255. greyBits must be at least 1, or the division
            // below would be by zero.
            const int top = (1 << v.greyBits) - 1;
            for (int level = 0; level <= top; ++level) {
                const auto g = static_cast<std::uint8_t>((c.ink.invert ? level : top - level) * 255 / top);
                greys.push_back(picture::Rgba{g, g, g, 255});
            }
            return greys;
        }
        case output::Meaning::Indexes: return v.palette;
        // Colour formats and alpha get an empty list, meaning that there is no table of colours.
        default: return {};
    }
}

}  // namespace

std::string Describe(const Conversion& c) {
    const packing::Layout& p = c.layout;
    std::string s;
    // Plain ink takes its pixel count from the layout, while DescribeValues derives it from the
    // depth.
    if (c.ink.values.kind == ink::Values::Kind::Ink) {
        s = p.vertical ? "vertical bytes" : "horizontal bytes";
        s += ", " + std::to_string(p.pixelsPerByte) + (p.pixelsPerByte == 1 ? " pixel" : " pixels") + " per byte, ";
        s += packing::EffectiveBitOrder(p) == packing::BitOrder::MsbFirst ? "most" : "least";
        s += " significant bit first, ink: " + DescribeRule(c.ink);
        if (c.ink.invert) s += ", inverted";
    } else {
        s = DescribeValues(c);
    }
    // A white background goes unsaid, as does any background under the ExactBlack and Alpha rules.
    if (const ink::Background& bg = c.ink.background;
        c.ink.rule != ink::Rule::ExactBlack && c.ink.rule != ink::Rule::Alpha && !(bg == ink::Background::White)) {
        const std::string name = ink::ColourName(picture::Rgba{bg.r, bg.g, bg.b, 255});
        s += ", transparent as " + (ink::ColourByName(name) ? name : "#" + name);
    }
    const shaping::Shaping& shape = c.shaping;
    auto size = [](const shaping::Size& z) { return std::to_string(z.width) + " x " + std::to_string(z.height); };
    if (const auto& r = shape.crop)
        s += ", cropped to " + size({r->width, r->height}) + " at " + std::to_string(r->x) + "," + std::to_string(r->y);
    if (shape.trim) s += ", trimmed";
    const shaping::Levels& levels = shape.levels;
    // to_string writes a minus but no plus, so 20 needs help to become "+20" while -20 is right
    // already.
    auto signed_ = [](std::int32_t n) { return (n > 0 ? "+" : "") + std::to_string(n); };
    if (levels.gammaThousandths != 1000) {
        // Adding 1000 and dropping the first digit keeps the zeros after the point: 1050 gives
        // "1." and "050", trimmed to "1.05". Trimming stops at the point, so 2000 goes from
        // "2.000" to "2." and then "2".
        std::string g = std::to_string(levels.gammaThousandths / 1000) + "." +
                        std::to_string(1000 + levels.gammaThousandths % 1000).substr(1);
        while (g.back() == '0') g.pop_back();
        if (g.back() == '.') g.pop_back();
        s += ", gamma " + g;
    }
    if (levels.contrast != 0) s += ", contrast " + signed_(levels.contrast);
    if (levels.brightness != 0) s += ", brightness " + signed_(levels.brightness);
    if (shape.scale != 1) s += ", scaled " + std::to_string(shape.scale) + " times";
    if (const auto& r = shape.resize) {
        s += ", resized to ";
        // A zero side is left out of the phrase: 64 by 0 reads "64 wide".
        s += r->height == 0 ? std::to_string(r->width) + " wide"
             : r->width == 0 ? std::to_string(r->height) + " high"
                             : size(*r);
    }
    if (shape.fit) s += ", fitted to " + size(*shape.fit);
    if (shape.canvas) {
        // Indexed by the numeric value of align, so the words must stay in the order of that
        // enumeration, counted from 0.
        static const char* const kWhere[] = {"centred",   "top left", "top",    "top right",   "left",
                                             "right",     "bottom left", "bottom", "bottom right"};
        s += ", on a canvas of " + size(*shape.canvas) + ", " + kWhere[static_cast<int>(shape.align)];
    }
    switch (shape.rotation) {
        case shaping::Rotation::None: break;
        case shaping::Rotation::Quarter: s += ", turned 90 degrees clockwise"; break;
        case shaping::Rotation::Half: s += ", turned 180 degrees"; break;
        case shaping::Rotation::ThreeQuarters: s += ", turned 270 degrees clockwise"; break;
    }
    if (shape.flip == shaping::Flip::Horizontal) s += ", flipped left to right";
    if (shape.flip == shaping::Flip::Vertical) s += ", flipped top to bottom";
    return s;
}

output::PackedArray TextArray(const Conversion& c, const ArrayPlan& a) {
    // The values go in by position, so their order must follow that of PackedArray.
    output::PackedArray array{a.suffix, DescribeArray(c, a), a.bitsPerPixel, MeaningOf(c, a), a.layout, ColoursOf(c, a), {}, {}};
    // Only an array without a suffix gets the key, set both as its value in the colour format and
    // as the colour itself.
    if (const auto& key = c.ink.values.key; key && a.suffix.empty()) array.key = ink::ColourValue(*key, c.ink.values.colour), array.keyColour = *key;
    return array;
}

}  // namespace dotwright::conversion
