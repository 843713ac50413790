#pragma once
// The ink and levels stage: the rule that decides which pixels are set, or what value
// of more than one bit each pixel takes.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::ink {

// Receives ink bits: `count` pixels of row `y` (0 = top row) from column `x0`, one bit
// each, most significant bit first, pixel x0 in the top bit of bits[0]. `x0` is a
// multiple of 8 and the bits after the last pixel are 0. Every pixel is delivered at
// most once; pixels never delivered are not ink.
class InkSink {
public:
    virtual ~InkSink() = default;
    virtual void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) = 0;
    // Rows y0 to y0 + rows - 1 whole, `width` pixels each, their bits one after another
    // with nothing between rows: pixel (x, y0 + i) is bit i x width + x, counted from the
    // top bit of bits[0]; the bits after the last pixel are 0. For narrow pictures, so
    // that a short row does not cost a call; by default each row goes to PutSegment.
    virtual void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* bits, std::int32_t width);
};

// `n` bits from bit `at` of `src` (counted from the top bit of src[0]) into `dst` from
// its top bit; the bits of dst's last byte after them are 0.
void CopyBits(const std::uint8_t* src, std::int64_t at, std::int32_t n, std::uint8_t* dst);

enum class Rule : std::uint8_t {
    ExactBlack,      // red, green and blue all 0; alpha is not looked at
    Threshold,       // luma below the threshold
    FloydSteinberg,  // error diffusion on the luma
    Atkinson,        // error diffusion that drops a quarter of the error
    Bayer,           // ordered 4 x 4 dither on the luma
    Alpha,           // alpha kOpaqueAlpha or more; the colour is not looked at
};

// Whether the rule spreads each pixel's error over the pixels after it, and so takes
// the rows in order (or a plane of them).
constexpr bool Diffuses(Rule rule) { return rule == Rule::FloydSteinberg || rule == Rule::Atkinson; }

// The usual threshold: ink is the luma below it unless another is given, and a colour
// whose luma is at least this counts as light.
inline constexpr int kUsualThreshold = 128;
// The opaque cut: a pixel whose alpha is at least this counts as opaque (ink for
// Rule::Alpha, 1 in a mask, ARGB1555's opacity bit).
inline constexpr int kOpaqueAlpha = 128;

// The colour that transparency is put over (and, when given, of the margins): any
// opaque colour, white unless asked otherwise.
struct Background {
    std::uint8_t r = 255, g = 255, b = 255;
    static const Background White, Black;
    friend bool operator==(const Background&, const Background&) = default;
};
inline constexpr Background Background::White{255, 255, 255};
inline constexpr Background Background::Black{0, 0, 0};

enum class ColourFormat : std::uint8_t {
    Rgb565,  // red in the top 5 bits of 16, green 6, blue 5
    Bgr565,  // blue in the top 5 bits
    Rgb332,  // 8 bits: red 3, green 3, blue 2
    Rgb888,  // 24 bits: red, green, blue
    Rgb565Swapped,  // RGB565 with its two bytes exchanged, as SPI takes it from a little-endian word
    Rgb666,         // 24 bits: red, green, blue, each in the top 6 bits of its byte
    // The forms below keep the pixel's alpha: the colour is not put over the background.
    Argb8888,               // 32 bits: alpha, red, green, blue
    Argb8888Premultiplied,  // the same, each channel multiplied by alpha
    Argb8565,               // 24 bits: alpha over RGB565
    Argb1555,               // 16 bits: one bit of opacity (alpha kOpaqueAlpha or more), red 5, green 5, blue 5
    Argb4444,               // 16 bits: alpha, red, green, blue, 4 bits each
    Al88,                   // 16 bits: alpha over the luma
    A1,                     // alpha alone, cut to 1, 2, 4 or 8 bits
    A2,
    A4,
    A8,
};

// Whether the form keeps the pixel's alpha, and so takes the colour as it is.
bool KeepsAlpha(ColourFormat format);

// What a pixel becomes when it is more than one bit of ink.
struct Values {
    enum class Kind : std::uint8_t {
        Ink,      // one bit, by the rule
        Grey,     // a level of ink from 0 (none) to 2^bits - 1; brightness with invert
        Colour,   // the colour, each channel cut to its bits
        Palette,  // the index of the nearest palette colour
    };
    Kind kind = Kind::Ink;
    int greyBits = 0;  // 2, 4 or 8
    ColourFormat colour = ColourFormat::Rgb565;
    std::vector<picture::Rgba> palette;  // 2 to 256 colours
};

struct InkOptions {
    // For values, Threshold is the plain rule (nearest level, cut channels, nearest
    // colour) and the other rules dither; ExactBlack is for one bit alone.
    Rule rule = Rule::Threshold;
    int threshold = kUsualThreshold;            // 0 to 256, for Rule::Threshold
    bool automatic = false;                     // the threshold is to be chosen by Otsu's method (see Survey)
    Background background = Background::White;  // what transparent pixels become, for every rule but ExactBlack
    bool invert = false;                        // the rule's verdict reversed: light becomes ink
    Values values;
};

// Bits a pixel: 1 for ink; the grey bits; 16, 8 or 24 for the colour formats; the
// least of 1, 2, 4 or 8 that holds every palette index.
int BitsPerPixel(const InkOptions& options);

// The colours that palettes may name, as "red" or as "#RRGGBB": black, white, red,
// yellow, green, blue and orange (#FF8000), the inks of e-paper panels.
std::optional<picture::Rgba> ColourByName(std::string_view name);
// The colour's name, or its six hexadecimal digits in lower case ("ff8001").
std::string ColourName(picture::Rgba colour);

// Receives values of more than one bit of ink (and one-bit masks and planes): `count`
// pixels of row `y` from column `x0`, one value each. Every pixel is given exactly
// once. Values of up to 8 bits come as bytes, wider ones as words.
class ValueSink {
public:
    virtual ~ValueSink() = default;
    virtual void PutValues(std::int32_t y, std::int32_t x0, const std::uint8_t* values, std::int32_t count) = 0;
    virtual void PutWideValues(std::int32_t y, std::int32_t x0, const std::uint32_t* values, std::int32_t count) = 0;
    // Rows y0 to y0 + rows - 1 whole, `width` values each, one row after another: the
    // value of (x, y0 + i) at i x width + x. For narrow pictures; by default each row
    // goes to PutValues (PutWideValues).
    virtual void PutRows(std::int32_t y0, std::int32_t rows, const std::uint8_t* values, std::int32_t width) {
        for (std::int32_t i = 0; i < rows; ++i) PutValues(y0 + i, 0, values + static_cast<std::ptrdiff_t>(i) * width, width);
    }
    virtual void PutWideRows(std::int32_t y0, std::int32_t rows, const std::uint32_t* values, std::int32_t width) {
        for (std::int32_t i = 0; i < rows; ++i)
            PutWideValues(y0 + i, 0, values + static_cast<std::ptrdiff_t>(i) * width, width);
    }
};

// Y = (299 R + 587 G + 114 B) / 1000, in integers.
int Luma(picture::Rgba colour);

// The colour seen over the background (alpha 255: itself; alpha 0: the background).
picture::Rgba Compose(picture::Rgba colour, Background background);

// The ink of a colour at (x, y) under a pointwise rule (all but error diffusion).
bool IsInk(picture::Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& options);

// The level of a luma, of ink (round((255 - Y) x (2^bits - 1) / 255)) or, inverted, of
// brightness (round(Y x (2^bits - 1) / 255)).
std::uint8_t GreyLevel(int luma, int bits, bool invert);

// A composed colour's value: each channel cut to its bits.
std::uint32_t ColourValue(picture::Rgba colour, ColourFormat format);

// The index of the palette colour nearest to a composed colour: the least sum of the
// squared differences of red, green and blue; a tie goes to the earlier colour.
std::uint8_t NearestColour(picture::Rgba colour, const std::vector<picture::Rgba>& palette);

// The level of `value` (0 to 255) with `maxLevel` + 1 levels under the 4 x 4 Bayer
// threshold at (x, y): floor(value x maxLevel / 255 + (m + 1/2) / 16).
std::uint8_t OrderedLevel(int value, int maxLevel, std::int32_t x, std::int32_t y);

// The value of a colour at (x, y) under a pointwise rule (all but error diffusion),
// for options whose values are not ink.
std::uint32_t PointValue(picture::Rgba colour, std::int32_t x, std::int32_t y, const InkOptions& options);

class InkDiffusion;
class DiffusionBeside;

// Decides the ink of every pixel it is given and hands the bits on. Rules that look at
// one pixel at a time stream; so does error diffusion while rows arrive from the top
// row down, each whole before the next; rows out of that order make it keep a byte
// per pixel of the rows not yet diffused, diffused in Finish.
class InkConverter final : public picture::RowSink {
public:
    InkConverter(std::int32_t width, std::int32_t height, const InkOptions& options, InkSink& sink);
    ~InkConverter() override;

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;
    // Hands over what is still held back; call once every pixel is given.
    void Finish();

private:
    // A reader that breaks its promise must not make the stage write out of bounds.
    void Check(std::int32_t y, std::int32_t x0, std::int32_t count) const;
    void Open(std::int32_t y, std::int32_t x0);
    void Flush();
    void Classify(std::int32_t y, std::int32_t x, std::int32_t count, picture::PixelFormat format,
                  const std::uint8_t* data, std::int32_t first, std::uint8_t* bits) const;
    // Where the lumas of `count` pixels of row y from x0 go; Stored() once they are there.
    std::uint8_t* LumasFor(std::int32_t y, std::int32_t x0, std::int32_t count);
    void Stored();
    // Keeps the rows not yet diffused in a plane, for rows that came out of order.
    void HoldRest();
    std::string Doing() const;  // for the working memory's message

    std::int32_t width_, height_;
    InkOptions options_;
    InkSink& sink_;
    bool diffuse_;
    std::uint8_t inkOf_[picture::kPaletteSize] = {};   // per palette entry, pointwise colour rules
    std::uint8_t lumaOf_[picture::kPaletteSize] = {};  // per palette entry, composed luma
    std::vector<std::uint8_t> bits_;                   // the window being filled
    std::vector<std::uint8_t> scratch_;                // bits of a piece that starts inside a byte
    std::vector<std::uint8_t> band_;                   // the bits of rows given together
    mutable std::vector<std::uint8_t> lumas_;          // the lumas of a piece, for a threshold
    std::int32_t y_ = -1, x0_ = 0;
    bool dirty_ = false;
    std::unique_ptr<InkDiffusion> diffusion_;
    std::unique_ptr<DiffusionBeside> beside_;          // after diffusion_, which it runs, so that it stops first
    std::vector<std::uint8_t> pair_;                   // the lumas of the next two rows to diffuse
    std::int32_t diffused_ = 0;                        // rows above this one are diffused
    std::int32_t nextY_ = 0, nextX_ = 0;               // the pixel expected next, in order
    WorkingMemory memory_;                             // the rows that diffusion keeps
    WorkingMemory held_;                               // the plane, once it is needed
    platform::LargeBuffer plane_;                      // lumas from row diffused_ on, out of order
};

// Converts frame `frame` of the picture to ink bits and hands them to `sink`, and
// shows every piece of pixels to `watch` when one is given.
void ConvertFrame(picture::Picture& picture, std::int32_t frame, const InkOptions& options, InkSink& sink,
                  picture::RowSink* watch = nullptr);

// What the rules would make of the pixels it is given: the composed lumas over either
// background and the pixels' opacity, for choosing a threshold and for advice. Indexed
// pixels are counted by index and weighed by their colours when the palette changes
// or the totals are asked for, so that surveying costs little beside converting.
class Survey final : public picture::RowSink {
public:
    // Counts over white and black, and over `also` (a --background of another colour).
    explicit Survey(Background also = Background::White) : also_(also) {}

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;

    std::uint64_t Pixels() const { return Totals().pixels; }
    // Pixels that are opaque (alpha kOpaqueAlpha or more), and those of them whose own
    // luma is light (kUsualThreshold or more).
    std::uint64_t Opaque() const { return Totals().opaque; }
    std::uint64_t OpaqueLight() const { return Totals().opaqueLight; }
    // Pixels whose luma over the background is below `threshold`.
    std::uint64_t Below(int threshold, Background background) const;
    // How many pixels have each luma over the background: white, black or the one
    // the survey was made for.
    std::array<std::uint64_t, 256> Histogram(Background background) const;

private:
    struct Counts {
        std::array<std::uint64_t, 256> overWhite{}, overBlack{}, overAlso{};
        std::uint64_t pixels = 0, opaque = 0, opaqueLight = 0;
        void Add(picture::Rgba colour, std::uint64_t n, Background also);
    };
    Counts Totals() const;
    void Fold();

    Counts counts_;                                   // of the pixels not indexed, and of earlier palettes
    std::array<std::uint64_t, 256> solid_{};          // opaque pixels by luma, counted into both backgrounds
    std::array<std::uint64_t, picture::kPaletteSize> byIndex_{};  // under the current palette
    picture::Rgba palette_[picture::kPaletteSize] = {};
    Background also_;
};

// Otsu's threshold of a luma histogram: the t from 1 to 255 for which "luma below t"
// splits the pixels into two classes of the greatest variance between them; of a run
// of equal greatest variances (lumas that no pixel has), the middle, rounded down.
// None when fewer than two lumas occur.
std::optional<int> OtsuThreshold(const std::array<std::uint64_t, 256>& histogram);

// Decides the value of every pixel it is given and hands the values on, and with
// `mask` a one-bit value (1 where alpha is kOpaqueAlpha or more) for every pixel. Pointwise
// rules stream; error diffusion keeps one byte (grey) or three (colour and palette)
// a pixel and runs from the top row down in Finish.
class ValueConverter final : public picture::RowSink {
public:
    ValueConverter(std::int32_t width, std::int32_t height, const InkOptions& options, ValueSink& sink,
                   ValueSink* mask);
    ~ValueConverter() override;

    void SetPalette(const picture::Rgba* colours) override;
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override;
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override;
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override;
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Converts frame `frame` of the picture to values (and a mask) and hands them on.
void ConvertFrameValues(picture::Picture& picture, std::int32_t frame, const InkOptions& options, ValueSink& sink,
                        ValueSink* mask);

}  // namespace dotwright::ink
