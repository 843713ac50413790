// Values of more than one bit a pixel: levels of grey, colours cut to their bits, and
// indexes of the nearest palette colour, pointwise or dithered.
#include "ink/values.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "ink/diffusion.hpp"
#include "ink/kernels.hpp"
#include "ink/pixels.hpp"
#include "ink/value_diffusion.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::ink {

using picture::kPaletteSize;
using picture::kPiecePixels;
using picture::PixelFormat;
using picture::Rgba;

// These are the bits of colour only. The swapped form has the same counts as plain RGB565, because
// only its bytes change places.
ChannelBits ChannelBitsOf(ColourFormat format) {
    switch (format) {
        case ColourFormat::Rgb565:
        case ColourFormat::Bgr565: return {5, 6, 5};
        case ColourFormat::Rgb332: return {3, 3, 2};
        case ColourFormat::Rgb888: return {8, 8, 8};
        case ColourFormat::Rgb565Swapped: return {5, 6, 5};
        case ColourFormat::Rgb666: return {6, 6, 6};
        case ColourFormat::Rgb444: return {4, 4, 4};
        default: break;  // the forms with alpha, made by FormValue
    }
    return {8, 8, 8};
}

namespace {

// Bits a pixel of a form.
int FormBits(ColourFormat format) {
    switch (format) {
        case ColourFormat::Argb8888:
        case ColourFormat::Argb8888Premultiplied: return 32;
        case ColourFormat::Argb8565: return 24;
        // The alpha of Rgb565A8 is not counted, since FormValue leaves it out of the value.
        case ColourFormat::Rgb565A8:
        case ColourFormat::Argb1555:
        case ColourFormat::Argb4444:
        case ColourFormat::Al88: return 16;
        case ColourFormat::A1: return 1;
        case ColourFormat::A2: return 2;
        case ColourFormat::A4: return 4;
        case ColourFormat::A8: return 8;
        default: break;
    }
    const ChannelBits b = ChannelBitsOf(format);
    // Rgb666 carries 18 bits of colour but takes 24, because AssembleColour gives each channel a
    // byte of its own.
    return format == ColourFormat::Rgb666 ? 24 : b.red + b.green + b.blue;
}

// The value of a colour, as it is, in a form that keeps alpha.
std::uint32_t FormValue(Rgba c, ColourFormat format) {
    // Widened to unsigned 32 bits first, so that shifting an alpha of 128 or more left by 24
    // cannot overflow a signed int.
    const std::uint32_t r = c.r, g = c.g, b = c.b, a = c.a;
    switch (format) {
        case ColourFormat::Argb8888: return a << 24 | r << 16 | g << 8 | b;
        case ColourFormat::Argb8888Premultiplied: {
            // Scales a channel by the alpha, rounded to the nearest: 200 at alpha 128 gives (25600
            // + 127) / 255 = 100. At alpha 255 the channel is unchanged, at 0 it vanishes.
            const auto times = [&](std::uint32_t v) { return (v * a + 127) / 255; };
            return a << 24 | times(r) << 16 | times(g) << 8 | times(b);
        }
        case ColourFormat::Argb8565: return a << 16 | (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        case ColourFormat::Rgb565A8: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;  // the alpha goes to its own array
        // The one bit of alpha is cut at kOpaqueAlpha, the same limit that the mask and the key
        // use.
        case ColourFormat::Argb1555: return (a >= kOpaqueAlpha ? 1u : 0u) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        case ColourFormat::Argb4444: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        case ColourFormat::Al88: return a << 8 | static_cast<std::uint32_t>(Luma(c));
        case ColourFormat::A1: return a >> 7;
        case ColourFormat::A2: return a >> 6;
        case ColourFormat::A4: return a >> 4;
        case ColourFormat::A8: return a;
        default: break;
    }
    return 0;
}

}  // namespace

// The channels must already be cut to the bits of the format; nothing is masked here, so a larger
// number would spill into its neighbour. A form that keeps alpha gives 0, and ColourValue sends
// those to FormValue instead.
std::uint32_t AssembleColour(std::uint32_t r, std::uint32_t g, std::uint32_t b, ColourFormat format) {
    switch (format) {
        case ColourFormat::Rgb565: return r << 11 | g << 5 | b;
        case ColourFormat::Bgr565: return b << 11 | g << 5 | r;
        case ColourFormat::Rgb332: return r << 5 | g << 2 | b;
        case ColourFormat::Rgb888: return r << 16 | g << 8 | b;
        case ColourFormat::Rgb565Swapped: {
            const std::uint32_t v = r << 11 | g << 5 | b;
            // Exchanges the two bytes: full red, 0xF800 in plain RGB565, becomes 0x00F8.
            return (v & 0xFF) << 8 | v >> 8;
        }
        // Each channel sits in the upper six bits of its byte, so full red is 63 << 18 = 0xFC0000.
        case ColourFormat::Rgb666: return r << 18 | g << 10 | b << 2;
        case ColourFormat::Rgb444: return r << 8 | g << 4 | b;
        default: break;
    }
    return 0;
}

// Moves green by one level, up or, from the top level, down, so the result always differs from the
// value given while red and blue stay. In RGB565 black becomes 0x0020, and white, 0xFFFF, becomes
// 0xFFDF.
std::uint32_t NudgedColour(std::uint32_t value, ColourFormat format) {
    if (format == ColourFormat::Rgb565Swapped) {
        // In the swapped form green is split between the two bytes, so the value is put in plain
        // order, nudged there and swapped back.
        const std::uint32_t plain = NudgedColour((value & 0xFF) << 8 | value >> 8, ColourFormat::Rgb565);
        return (plain & 0xFF) << 8 | plain >> 8;
    }
    // Where green lies in the value, and how many bits it has.
    int shift = 5, bits = 6;
    switch (format) {
        case ColourFormat::Rgb332: shift = 2, bits = 3; break;
        case ColourFormat::Rgb888: shift = 8, bits = 8; break;
        case ColourFormat::Rgb666: shift = 10, bits = 6; break;
        case ColourFormat::Rgb444: shift = 4, bits = 4; break;
        default: break;  // RGB565 and BGR565
    }
    // The shift binds tighter than the mask, so this reads green down to bit 0 and then cuts off
    // what lies above it.
    const std::uint32_t top = (1u << bits) - 1, green = value >> shift & top;
    return (value & ~(top << shift)) | (green == top ? green - 1 : green + 1) << shift;
}

namespace {

// How far the Bayer threshold at (x, y) moves each channel before the nearest palette
// colour is taken: from +120 to -120, so that over black and white it draws the same
// pattern as one bit of ink does.
int PaletteOffset(std::int32_t x, std::int32_t y) { return 120 - 16 * kBayer[y & 3][x & 3]; }

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

struct NamedColour {
    std::string_view name;
    Rgba colour;
};

constexpr NamedColour kNamedColours[] = {
    {"black", {0, 0, 0, 255}},     {"white", {255, 255, 255, 255}}, {"red", {255, 0, 0, 255}},
    {"yellow", {255, 255, 0, 255}}, {"green", {0, 255, 0, 255}},     {"blue", {0, 0, 255, 255}},
    {"orange", {255, 128, 0, 255}},
};

// Takes digits of either case and gives -1 for any other character, which ColourByName turns into
// no colour.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Names must match exactly, in lower case; anything else has to be # and six hex digits. The
// result is opaque either way: "#ff8000" gives 255, 128, 0, the same as "orange".
std::optional<Rgba> ColourByName(std::string_view name) {
    for (const NamedColour& n : kNamedColours)
        if (n.name == name) return n.colour;
    // The length is tested first, so an empty name never has its first character read.
    if (name.size() != 7 || name[0] != '#') return std::nullopt;
    std::uint8_t channel[3];
    for (int c = 0; c < 3; ++c) {
        const int high = HexDigit(name[static_cast<std::size_t>(1 + 2 * c)]);
        const int low = HexDigit(name[static_cast<std::size_t>(2 + 2 * c)]);
        if (high < 0 || low < 0) return std::nullopt;
        channel[c] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgba{channel[0], channel[1], channel[2], 255};
}

std::string ColourName(Rgba colour) {
    // The table holds opaque colours and the comparison takes in the alpha, so a translucent red
    // would not be found as "red" without this. Only the local copy changes.
    colour.a = 255;
    for (const NamedColour& n : kNamedColours)
        if (n.colour == colour) return std::string(n.name);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t v : {colour.r, colour.g, colour.b}) s += kHex[v >> 4], s += kHex[v & 15];
    return s;
}

int BitsPerPixel(const InkOptions& o) {
    switch (o.values.kind) {
        case Values::Kind::Ink: return 1;
        case Values::Kind::Grey: return o.values.greyBits;
        case Values::Kind::Colour: return FormBits(o.values.colour);
        case Values::Kind::Palette: {
            const std::size_t n = o.values.palette.size();
            // The smallest of 1, 2, 4 and 8 bits that can hold the last index: seven colours take
            // 4 bits. A palette value therefore always fits a byte, which the byte buffers of
            // ValueConverter count on.
            return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        }
    }
    return 1;
}

// Without invert the value grows with darkness, so black gets the top level. Rounded to the
// nearest: luma 200 at 2 bits gives (55 * 3 + 127) / 255 = 1, and inverted (200 * 3 + 127) / 255 =
// 2.
std::uint8_t GreyLevel(int luma, int bits, bool invert) {
    const int top = (1 << bits) - 1;
    const int y = invert ? luma : 255 - luma;
    return static_cast<std::uint8_t>((y * top + 127) / 255);
}

// Without dither the low bits are simply dropped, not rounded. In RGB565 the colour 200, 100, 50
// is cut to 25, 25 and 6, which makes 0xCB26. The key is made this way too, so key and pixels
// compare in the same terms.
std::uint32_t ColourValue(Rgba c, ColourFormat format) {
    if (KeepsAlpha(format)) return FormValue(c, format);
    const ChannelBits b = ChannelBitsOf(format);
    const auto cut = [](std::uint8_t v, int bits) { return static_cast<std::uint32_t>(v) >> (8 - bits); };
    return AssembleColour(cut(c.r, b.red), cut(c.g, b.green), cut(c.b, b.blue), format);
}

// Compares by the sum of squared channel differences and ignores the alpha of the colour asked
// for. The index is returned as a byte, so the palette may have 256 entries at most. With no
// usable entry the answer is 0.
std::uint8_t NearestColour(Rgba c, const std::vector<Rgba>& palette) {
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    std::uint8_t index = 0;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (palette[i].a == 0) continue;  // a code left unused
        const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
        // At most 3 * 255 * 255 = 195075, well inside the type and below the starting value of
        // best, so the first usable entry is always taken.
        const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        // The strict comparison leaves a tie with the lower index, which keeps the result stable
        // when a palette repeats a colour.
        if (d < best) best = d, index = static_cast<std::uint8_t>(i);
    }
    return index;
}

// Computes value * maxLevel / 255 + (2m + 1) / 32, rounded down, in whole numbers, as 8160 is 32 *
// 255. For value 128 and maxLevel 1, m = 7 gives 7921 / 8160 = 0 and m = 8 gives 8431 / 8160 = 1.
// With m from 0 to 15 the added part stays below one level, so 0 remains 0 and 255 remains
// maxLevel.
std::uint8_t OrderedLevel(int value, int maxLevel, std::int32_t x, std::int32_t y) {
    const int m = kBayer[y & 3][x & 3];
    return static_cast<std::uint8_t>((32 * value * maxLevel + 255 * (2 * m + 1)) / 8160);
}

namespace {

// The value before the key has its say; PointValue lays the key's rules over it.
std::uint32_t UnkeyedValue(Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& o);

}  // namespace

// Keeps the key for transparent pixels alone: one below kOpaqueAlpha becomes the key whatever its
// colour, and a visible one that happens to land on the key is nudged away from it. Without the
// nudge a visible pixel would read as transparent.
std::uint32_t PointValue(Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& o) {
    if (!o.values.key) return UnkeyedValue(colour, x, y, o);
    const std::uint32_t key = ColourValue(*o.values.key, o.values.colour);
    if (colour.a < kOpaqueAlpha) return key;
    const std::uint32_t v = UnkeyedValue(colour, x, y, o);
    return v == key ? NudgedColour(v, o.values.colour) : v;
}

namespace {

std::uint32_t UnkeyedValue(Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& o) {
    // Forms with alpha return before composing and dithering, so their colour and opacity stay as
    // the picture has them.
    if (o.values.kind == Values::Kind::Colour && KeepsAlpha(o.values.colour)) return FormValue(colour, o.values.colour);
    const Rgba c = Compose(colour, o.background);
    const bool bayer = o.rule == Rule::Bayer;
    switch (o.values.kind) {
        case Values::Kind::Grey: {
            if (!bayer) return GreyLevel(Luma(c), o.values.greyBits, o.invert);
            const int top = (1 << o.values.greyBits) - 1;
            const int bright = OrderedLevel(Luma(c), top, x, y);
            // OrderedLevel grows with brightness, while values without invert grow with darkness
            // as in GreyLevel, hence the subtraction.
            return static_cast<std::uint32_t>(o.invert ? bright : top - bright);
        }
        case Values::Kind::Colour: {
            if (!bayer) return ColourValue(c, o.values.colour);
            const ChannelBits b = ChannelBitsOf(o.values.colour);
            // The three channels share the threshold of their place, so a neutral grey is pushed
            // the same way in each channel.
            return AssembleColour(OrderedLevel(c.r, (1 << b.red) - 1, x, y), OrderedLevel(c.g, (1 << b.green) - 1, x, y),
                            OrderedLevel(c.b, (1 << b.blue) - 1, x, y), o.values.colour);
        }
        case Values::Kind::Palette: {
            if (!bayer) return NearestColour(c, o.values.palette);
            const int d = PaletteOffset(x, y);
            // The shifted channels can leave 0..255 by up to 120 on either side, so they are
            // clamped before they are stored as bytes.
            return NearestColour(Rgba{Clamp(c.r + d), Clamp(c.g + d), Clamp(c.b + d), 255}, o.values.palette);
        }
        case Values::Kind::Ink: break;
    }
    throw std::logic_error("PointValue of one bit of ink");
}

}  // namespace

// Hands on diffused values with the key in place: the key where the pixel was
// transparent (a bit a pixel, as the plane was filled), and the nudged value where a
// pixel came out as the key.
class KeyedValues final : public ValueSink {
public:
    // Keeps references to the bits and to the sink, so both must outlive it; Finish holds it only
    // while DiffuseValues runs.
    KeyedValues(const std::vector<std::uint8_t>& clear, std::int32_t width, std::uint32_t key, ColourFormat format,
                ValueSink& sink)
        : clear_(clear), width_(width), key_(key), format_(format), sink_(sink) {}
    void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) override {
        // The incoming row belongs to the diffusion and is read-only, so the keyed values go to a
        // copy whose storage is reused from piece to piece.
        bytes_.assign(values, values + count);
        for (std::int32_t i = 0; i < count; ++i) bytes_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Keyed(y, x0 + i, values[i]));
        sink_.PutValues(y, x0, bytes_.data(), count);
    }
    void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) override {
        words_.assign(values, values + count);
        for (std::int32_t i = 0; i < count; ++i) words_[static_cast<std::size_t>(i)] = Keyed(y, x0 + i, values[i]);
        sink_.PutWideValues(y, x0, words_.data(), count);
    }

private:
    std::uint32_t Keyed(std::int32_t y, std::int32_t x, std::uint32_t v) const {
        // Bits are numbered by pixel along the rows, lowest bit first, as Store sets them: in a
        // picture 10 wide, x = 3 and y = 2 is pixel 23, bit 7 of byte 2.
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
        if ((clear_[at / 8] >> (at % 8) & 1) != 0) return key_;
        return v == key_ ? NudgedColour(v, format_) : v;
    }
    const std::vector<std::uint8_t>& clear_;
    std::int32_t width_;
    std::uint32_t key_;
    ColourFormat format_;
    ValueSink& sink_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> words_;
};

// Works in one of two ways. With error diffusion, pixels are composed into a plane and converted
// only in Finish; otherwise a piece is converted and handed on as it arrives. The constructor
// sizes only the buffers its way needs, and the methods rely on that choice staying fixed.
struct ValueConverter::State {
    State(std::int32_t w, std::int32_t h, const InkOptions& options, ValueSink& values, ValueSink* maskSink,
          ValueSink* alphaSink)
        : width(w), height(h), o(options), sink(values), mask(maskSink), alpha(alphaSink), bits(BitsPerPixel(options)),
          wide(bits > 8), bayer(options.rule == Rule::Bayer),
          diffuse(Diffuses(options.rule)),
          channels(options.values.kind == Values::Kind::Grey ? 1 : 3),
          // No piece is larger than the picture: a row at most, or a band of whole rows.
          piece(static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{w} * std::max(h, 1), 0, kPiecePixels))) {
        if (diffuse) {
            // Grey levels of a large plane are diffused in lanes, each with two more rows of errors.
            const std::int32_t lanes = channels == 1 && w > 0 && h > 0 ? PlanDiffusion(w, h).lanes : 1;
            // With a key, a bit a pixel says which pixels were transparent.
            const std::uint64_t clearBits =
                o.values.key ? MemoryProduct(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) / 8 + 1 : 0;
            // The total is claimed before the plane is allocated. Sixteen bytes a channel and
            // column cover Diffuse's three rows of 4-byte errors and its row of results. For 1000
            // x 500 colour pixels that is 1500000 + 1004 * 48 bytes, and with a key 62501 more.
            held = WorkingMemory(MemoryProduct(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), static_cast<std::uint64_t>(channels)) +
                                     MemoryProduct(static_cast<std::uint64_t>(w) + 4, 16 * static_cast<std::uint64_t>(channels)) +
                                     MemoryProduct(static_cast<std::uint64_t>(w) + 2, 8 * static_cast<std::uint64_t>(lanes - 1)) +
                                     clearBits,
                                 "Dithering a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
            plane = platform::LargeBuffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                          static_cast<std::size_t>(channels));
            // Despite its name clearBits is a number of bytes; the added one covers a last byte
            // that is only partly used. Zero means visible, so Store has to mark transparent
            // pixels only.
            if (o.values.key) clear.assign(static_cast<std::size_t>(clearBits), 0);
        } else {
            colours.resize(piece);
            if (wide) words.resize(piece);
            else bytes.resize(piece);
        }
        // Store needs this row as well, to find the transparent pixels when there is a key but no
        // mask sink.
        if (mask != nullptr || o.values.key) maskRow.resize(piece);
        if (alpha != nullptr) alphaRow.resize(piece);
        if (o.values.key) key = ColourValue(*o.values.key, o.values.colour);
    }

    void Check(std::int32_t y, std::int32_t x0, std::int32_t count) const {
        // Compares count with width - x0 rather than adding x0 and count, which could overflow. A
        // count of 0 at the right edge passes.
        if (y < 0 || y >= height || x0 < 0 || count < 0 || count > width - x0)
            throw std::out_of_range("pixels outside the picture");
    }

    // Works out what an index leads to once per palette, so that indexed pixels need only a
    // lookup. Must come before the pixels that use it; those already put were converted or
    // composed then and are not affected. The caller has to supply kPaletteSize entries.
    void SetPalette(const Rgba* entries) {
        std::copy(entries, entries + kPaletteSize, palette);
        for (std::size_t i = 0; i < kPaletteSize; ++i) {
            const Rgba c = Compose(entries[i], o.background);
            composedOf[i] = c;
            lumaOf[i] = static_cast<std::uint8_t>(Luma(c));
            maskOf[i] = entries[i].a >= kOpaqueAlpha ? 1 : 0;
            alphaOf[i] = entries[i].a;
            // Only here does a value depend on the colour alone, so any place will do for the
            // call: Bayer needs the position, and diffusion the errors of the neighbours. The key
            // is already worked into these values.
            if (!diffuse && !bayer) valueOf[i] = PointValue(entries[i], 0, 0, o);
        }
    }

    // The opacity of `n` pixels stored as `format`: their alpha, or with `cut` 1 where
    // it is kOpaqueAlpha or more.
    void Opacity(std::uint8_t* m, std::int32_t n, PixelFormat format, const std::uint8_t* data, bool cut) const {
        const auto count = static_cast<std::size_t>(n);
        const std::uint8_t* of = cut ? maskOf : alphaOf;
        switch (format) {
            case PixelFormat::Index1: for (std::size_t i = 0; i < count; ++i) m[i] = of[IndexAt<1>(data, i)]; break;
            case PixelFormat::Index2: for (std::size_t i = 0; i < count; ++i) m[i] = of[IndexAt<2>(data, i)]; break;
            case PixelFormat::Index4: for (std::size_t i = 0; i < count; ++i) m[i] = of[IndexAt<4>(data, i)]; break;
            case PixelFormat::Index8: for (std::size_t i = 0; i < count; ++i) m[i] = of[data[i]]; break;
            // This format stores no alpha, so its pixels count as fully opaque and the data is not
            // read.
            case PixelFormat::Bgr8: std::fill_n(m, count, std::uint8_t(cut ? 1 : 255)); break;
            case PixelFormat::Rgba8:
                if (cut) for (std::size_t i = 0; i < count; ++i) m[i] = data[4 * i + 3] >= kOpaqueAlpha ? 1 : 0;
                else for (std::size_t i = 0; i < count; ++i) m[i] = data[4 * i + 3];
                break;
        }
    }

    // The mask (and the alpha) of `n` pixels stored as `format`.
    void PutMask(std::int32_t y, std::int32_t x0, std::int32_t n, PixelFormat format, const std::uint8_t* data) {
        const auto put = [&](ValueSink& to, std::vector<std::uint8_t>& row, bool cut) {
            Opacity(row.data(), n, format, data, cut);
            // In a band n is a whole number of rows, packed with a stride of one width; otherwise
            // it is part of one row starting at x0.
            if (band) to.PutRows(y, n / width, row.data(), width);
            else to.PutValues(y, x0, row.data(), n);
        };
        if (mask != nullptr) put(*mask, maskRow, true);
        if (alpha != nullptr) put(*alpha, alphaRow, false);
    }

    // Pointwise values of `n` pixels (n <= kPiecePixels) from (x0, y).
    void Values(std::int32_t y, std::int32_t x0, std::int32_t n, PixelFormat format, const std::uint8_t* data) {
        const auto count = static_cast<std::size_t>(n);
        const bool indexed = format != PixelFormat::Bgr8 && format != PixelFormat::Rgba8;
        // Chooses the cheapest way that gives the right values: lookups for indexes, row kernels
        // for plain BGR to grey or to the simpler colour forms, and PointValue pixel by pixel for
        // the rest.
        if (indexed && !bayer) {
            auto put = [&](auto index) {
                if (wide) {
                    for (std::size_t i = 0; i < count; ++i) words[i] = valueOf[index(i)];
                } else {
                    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(valueOf[index(i)]);
                }
            };
            switch (format) {
                case PixelFormat::Index1: put([=](std::size_t i) { return IndexAt<1>(data, i); }); break;
                case PixelFormat::Index2: put([=](std::size_t i) { return IndexAt<2>(data, i); }); break;
                case PixelFormat::Index4: put([=](std::size_t i) { return IndexAt<4>(data, i); }); break;
                default: put([=](std::size_t i) { return data[i]; }); break;
            }
        } else if (format == PixelFormat::Bgr8 && !bayer && o.values.kind == Values::Kind::Grey) {
            GreyRowBgr(data, count, o.values.greyBits, o.invert, bytes.data());
        } else if (format == PixelFormat::Bgr8 && !bayer && o.values.kind == Values::Kind::Colour &&
                   o.values.colour <= ColourFormat::Rgb888) {
            // The constructor sized only one of the two buffers, by `wide`; the other is empty and
            // must not be written.
            ColourRowBgr(data, count, o.values.colour, words.data(), bytes.data());
            // Opaque pixels all: the key only moves a pixel that has its value.
            if (key && wide) {
                for (std::size_t i = 0; i < count; ++i)
                    if (words[i] == *key) words[i] = NudgedColour(*key, o.values.colour);
            } else if (key) {
                for (std::size_t i = 0; i < count; ++i)
                    if (bytes[i] == *key) bytes[i] = static_cast<std::uint8_t>(NudgedColour(*key, o.values.colour));
            }
        } else {
            // What is left includes the ordered dither, pixels with alpha, and BGR to a palette or
            // to a form with alpha. Index formats reach this point only for the ordered dither,
            // when valueOf is not filled.
            picture::ExpandPixels(format, data, n, palette, colours.data());
            // Remembering the last colour works only where the place has no influence, so Bayer is
            // excluded. The memory is by colour, not by index, and so stays valid from call to
            // call and across a change of palette.
            const bool nearest = o.values.kind == Values::Kind::Palette && !bayer;
            for (std::size_t i = 0; i < count; ++i) {
                const Rgba c = colours[i];
                std::uint32_t v;
                if (nearest && haveLast && c == last) {
                    v = lastValue;  // flat areas ask for the same colour again and again
                } else {
                    // The true column is passed on, so the pattern continues without a seam where
                    // one piece ends and the next begins.
                    v = PointValue(c, x0 + static_cast<std::int32_t>(i), y, o);
                    if (nearest) last = c, lastValue = v, haveLast = true;
                }
                if (wide) words[i] = v;
                else bytes[i] = static_cast<std::uint8_t>(v);
            }
        }
        if (band && wide) sink.PutWideRows(y, n / width, words.data(), width);
        else if (band) sink.PutRows(y, n / width, bytes.data(), width);
        else if (wide) sink.PutWideValues(y, x0, words.data(), n);
        else sink.PutValues(y, x0, bytes.data(), n);
    }

    // The composed colours (or lumas) of `n` pixels, kept for error diffusion.
    void Store(std::int32_t y, std::int32_t x0, std::int32_t n, PixelFormat format, const std::uint8_t* data) {
        // Widened before multiplying, because the byte offset into a large plane may not fit 32
        // bits.
        const auto offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x0)) *
                            static_cast<std::size_t>(channels);
        std::uint8_t* out = plane.data() + offset;
        if (!clear.empty()) {
            Opacity(maskRow.data(), n, format, data, true);
            // The offset counts three bytes a colour pixel, so this is the pixel number, the same
            // numbering that KeyedValues looks up.
            const std::size_t first = offset / 3;
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                if (maskRow[i] == 0) clear[(first + i) / 8] |= static_cast<std::uint8_t>(1u << ((first + i) % 8));
        }
        if (channels == 1) {
            // Grey keeps one byte a pixel, already composed over the background; the palette's
            // lumas are passed in for indexed pixels.
            StoreLumas(format, data, static_cast<std::size_t>(n), lumaOf, o.background, out);
            return;
        }
        const auto count = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < count; ++i) {
            Rgba c;
            switch (format) {
                case PixelFormat::Index1: c = composedOf[IndexAt<1>(data, i)]; break;
                case PixelFormat::Index2: c = composedOf[IndexAt<2>(data, i)]; break;
                case PixelFormat::Index4: c = composedOf[IndexAt<4>(data, i)]; break;
                case PixelFormat::Index8: c = composedOf[data[i]]; break;
                // Stored blue first, so the channels are turned round here; there is no alpha and
                // nothing to compose.
                case PixelFormat::Bgr8: c = Rgba{data[3 * i + 2], data[3 * i + 1], data[3 * i], 255}; break;
                case PixelFormat::Rgba8: c = Compose(RgbaAt(data + 4 * i), o.background); break;
            }
            // Red, green, blue is the order in which DiffuseValues reads the plane back.
            out[3 * i] = c.r, out[3 * i + 1] = c.g, out[3 * i + 2] = c.b;
        }
    }

    std::int32_t width, height;
    InkOptions o;
    ValueSink& sink;
    ValueSink* mask;
    ValueSink* alpha;
    // Must stay declared before `wide`, which is initialised from it: members are initialised in
    // the order of their declaration.
    int bits;
    bool wide, bayer, diffuse;
    bool band = false;  // the pixels being converted are whole rows, handed on as rows
    int channels;
    std::size_t piece;  // the most pixels converted at once
    Rgba palette[kPaletteSize] = {};
    Rgba composedOf[kPaletteSize] = {};
    std::uint8_t lumaOf[kPaletteSize] = {};
    std::uint8_t maskOf[kPaletteSize] = {};
    std::uint8_t alphaOf[kPaletteSize] = {};
    std::uint32_t valueOf[kPaletteSize] = {};
    std::vector<Rgba> colours;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> maskRow;
    std::vector<std::uint8_t> alphaRow;
    std::optional<std::uint32_t> key;  // the key's value
    std::vector<std::uint8_t> clear;   // with a key and diffusion: a bit a pixel, 1 where transparent
    Rgba last{0, 0, 0, 0};
    std::uint32_t lastValue = 0;
    // Needed because `last` starts as transparent black, a colour that a picture may really
    // contain; without the flag its first appearance would take the unset lastValue.
    bool haveLast = false;
    // Declared before the plane, so it is destroyed after it and the claim lasts as long as the
    // memory it stands for.
    WorkingMemory held;  // the plane and the rows of errors
    platform::LargeBuffer plane;
};

ValueConverter::ValueConverter(std::int32_t width, std::int32_t height, const InkOptions& options, ValueSink& sink,
                               ValueSink* mask, ValueSink* alpha)
    : state_(std::make_unique<State>(width, height, options, sink, mask, alpha)) {
    // Refused at once, since PointValue would otherwise throw only when the first pixel arrives.
    if (options.values.kind == Values::Kind::Ink) throw std::invalid_argument("values of one bit of ink");
}

// Defined where State is complete, which the owning pointer needs in order to delete it.
ValueConverter::~ValueConverter() = default;

void ValueConverter::SetPalette(const Rgba* colours) { state_->SetPalette(colours); }

// Splits a row into pieces that fit the buffers. The whole range is checked first, so a bad call
// throws before anything has been handed on.
void ValueConverter::PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                               const std::uint8_t* data) {
    State& s = *state_;
    s.Check(y, x0, count);
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t n = std::min(kPiecePixels, count - done);
        // A piece of packed indexes keeps its start on a whole byte: kPiecePixels is a multiple of 8.
        const std::uint8_t* at = data;
        switch (format) {
            case PixelFormat::Index1: at = data + done / 8; break;
            case PixelFormat::Index2: at = data + done / 4; break;
            case PixelFormat::Index4: at = data + done / 2; break;
            case PixelFormat::Index8: at = data + done; break;
            case PixelFormat::Bgr8: at = data + 3 * done; break;
            case PixelFormat::Rgba8: at = data + 4 * done; break;
        }
        // The mask and alpha of a piece go out before its values. With diffusion they go out
        // straight away too, while the values wait for Finish.
        if (s.mask != nullptr || s.alpha != nullptr) s.PutMask(y, x0 + done, n, format, at);
        if (s.diffuse) s.Store(y, x0 + done, n, format, at);
        else s.Values(y, x0 + done, n, format, at);
        done += n;
    }
}

void ValueConverter::PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, PixelFormat format,
                             const std::uint8_t* data, std::size_t stride) {
    State& s = *state_;
    if (rows <= 0) return;
    if (width != s.width || y0 < 0 || y0 >= s.height || rows > s.height - y0)
        throw std::out_of_range("pixels outside the picture");
    // Whole rows stored one after another are one run of pixels where the place does not
    // matter (it does for the ordered dither); the plane for diffusion holds rows so.
    const bool run = !s.bayer && width <= kPiecePixels / 8 &&
                     static_cast<std::uint64_t>(picture::PixelBits(format)) * static_cast<std::uint64_t>(width) ==
                         std::uint64_t{8} * stride;
    // Taken by the ordered dither, by rows wider than an eighth of a piece and by rows with
    // padding: 10 pixels at 1 bit fill 10 of the 16 bits of a 2-byte stride, whereas 16 pixels
    // fill it and can run on.
    if (!run) return RowSink::PutRows(y0, rows, width, format, data, stride);
    const std::int32_t per = kPiecePixels / width;
    // Switches `band` off on leaving, also when a sink throws; left on, later parts of rows would
    // be handed on as whole rows.
    struct Band {
        explicit Band(bool& on) : on_(on) { on_ = true; }
        ~Band() { on_ = false; }
        bool& on_;
    } band(s.band);
    for (std::int32_t r0 = 0; r0 < rows; r0 += per) {
        // Whole rows only, and never more than kPiecePixels or the picture itself, which is what
        // the buffers were sized for.
        const std::int32_t n = std::min(per, rows - r0) * width;
        const std::uint8_t* at = data + static_cast<std::size_t>(r0) * stride;
        if (s.mask != nullptr || s.alpha != nullptr) s.PutMask(y0 + r0, 0, n, format, at);
        if (s.diffuse) s.Store(y0 + r0, 0, n, format, at);
        else s.Values(y0 + r0, 0, n, format, at);
    }
}

void ValueConverter::PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) {
    State& s = *state_;
    s.Check(y, x0, count);
    // One block of equal indexes serves the whole run: 600 pixels go out as 256, 256 and 88. Going
    // through PutPixels gives a run the same mask, key and diffusion as any other pixels.
    std::uint8_t indexes[256];
    std::fill_n(indexes, 256, index);
    for (std::int32_t done = 0; done < count;) {
        const std::int32_t n = std::min<std::int32_t>(256, count - done);
        PutPixels(y, x0 + done, n, PixelFormat::Index8, indexes);
        done += n;
    }
}

// To be called after the last pixel, because errors flow down from the first row and the plane
// must be full. Pointwise values have already been handed on, so there is nothing left to do for
// them.
void ValueConverter::Finish() {
    State& s = *state_;
    if (!s.diffuse || s.width <= 0 || s.height <= 0) return;
    if (!s.key) return DiffuseValues(s.plane.data(), s.width, s.height, s.o, s.sink);
    // Diffusion knows nothing of the key, so its results pass through this filter on their way to
    // the sink.
    KeyedValues keyed(s.clear, s.width, *s.key, s.o.values.colour, s.sink);
    DiffuseValues(s.plane.data(), s.width, s.height, s.o, keyed);
}

void ConvertFrameValues(picture::Picture& picture, std::int32_t frame, const InkOptions& options, ValueSink& sink,
                        ValueSink* mask, ValueSink* alpha) {
    ValueConverter converter(picture.Width(), picture.Height(), options, sink, mask, alpha);
    picture.ReadFrame(frame, converter);
    // Without this call a diffused frame would deliver no values, only its mask and alpha.
    converter.Finish();
}

}  // namespace dotwright::ink
