#pragma once
// The picture stage: decoders turn a file into rows of colour.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace dotwright::picture {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// How the pixels handed to a RowSink are stored.
enum class PixelFormat : std::uint8_t {
    Index1,  // palette indexes, eight to a byte, first pixel in the most significant bit
    Index2,  // four to a byte, first pixel in the top two bits
    Index4,  // two to a byte, first pixel in the top four bits
    Index8,  // one palette index per byte
    Bgr8,    // blue, green, red bytes; opaque
    Rgba8,   // red, green, blue, alpha bytes
};

// Bits of one pixel stored as `format`.
constexpr int PixelBits(PixelFormat format) {
    switch (format) {
        case PixelFormat::Index1: return 1;
        case PixelFormat::Index2: return 2;
        case PixelFormat::Index4: return 4;
        case PixelFormat::Index8: return 8;
        case PixelFormat::Bgr8: return 24;
        case PixelFormat::Rgba8: return 32;
    }
    return 32;
}

// Palettes always hold this many colours; decoders fill the entries a file lacks.
inline constexpr std::size_t kPaletteSize = 256;

// The pixels that readers and the stages after them handle at a time: a multiple of
// 32, so that a piece of a row of any depth starts on a whole byte.
inline constexpr std::int32_t kPiecePixels = 32768;

// Receives one frame of a picture. Rows come in any order, each exactly once and
// whole before the next begins; a row's pixels come in order from column 0 to its
// last, split into pieces of any size, so every pixel has exactly one colour.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The colours that index pixels refer to, kPaletteSize of them; given before the
    // first indexed piece, and again between pieces when later ones mean other colours.
    virtual void SetPalette(const Rgba* colours) = 0;
    // `count` pixels of row `y` from column `x0`, stored as `format` from the start
    // of `data` (for packed indexes, pixel x0 is in the top bits of data[0]).
    virtual void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format,
                           const std::uint8_t* data) = 0;
    // `count` pixels of row `y` from column `x0`, all of palette entry `index`.
    virtual void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) = 0;
    // Rows y0 to y0 + rows - 1 whole, `width` pixels each (the frame's width), stored as
    // `format`, row y0 + i from data + i * stride. Readers of narrow pictures give many
    // rows at once, so that a short row does not cost a call through every stage; sinks
    // that gain nothing from it take each row as PutPixels.
    virtual void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, PixelFormat format,
                         const std::uint8_t* data, std::size_t stride) {
        for (std::int32_t i = 0; i < rows; ++i, data += stride) PutPixels(y0 + i, 0, width, format, data);
    }
};

// A part of a frame: columns x to x + width - 1 of rows y to y + height - 1.
struct Area {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The colours of `count` pixels stored as `format` from the start of `data`, into
// `out`; `palette` (kPaletteSize colours) for indexed pixels.
void ExpandPixels(PixelFormat format, const std::uint8_t* data, std::int32_t count, const Rgba* palette, Rgba* out);

// A loaded picture. Loading reads and checks the headers (and whatever else can be
// checked without decoding), so sizes are known before any pixel is delivered.
class Picture {
public:
    virtual ~Picture() = default;
    // "BMP", "PNG", "GIF", "JPEG", "WebP", "PBM", "PGM" or "PPM": the name that messages use.
    virtual const char* FormatName() const = 0;
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;
    // Frames of an animation, each a whole Width() x Height() picture; 1 otherwise.
    virtual std::int32_t FrameCount() const { return 1; }
    // How long frame `frame` shows, in milliseconds, as browsers show it; 0 when unknown.
    virtual std::int32_t FrameDelay(std::int32_t) const { return 0; }
    // The memory that reading frames 0 to frames - 1 holds beyond a few pieces of rows
    // (the rows of a very wide picture, a whole copy, a canvas), so that a run can refuse
    // a picture before it allocates anything.
    virtual std::uint64_t ReadingMemory(std::int32_t /*frames*/) const { return 0; }
    // Whether rows come from the top down (error diffusion then needs no whole plane).
    virtual bool RowsFromTheTop() const { return true; }
    // The picture decoded smaller, each side 1 / `factor` of this one's rounded up
    // (factor 2, 4 or 8), for a shrink that would only average the pixels it spares:
    // a decoder that can (JPEG's) shrinks as it decodes, at a fraction of the cost.
    // nullptr where the format cannot. It reads this picture's file: this must outlive it.
    virtual std::unique_ptr<Picture> Reduced(std::int32_t /*factor*/) { return nullptr; }
    // Delivers every pixel of frame `frame` (0 first). Frames are cheapest read in order.
    virtual void ReadFrame(std::int32_t frame, RowSink& sink) = 0;
    // Delivers at least the pixels of frame `frame` in `area` (inside the frame, not
    // empty): each of its rows from column area.x to the area's last, as ReadFrame gives
    // rows. A picture that cannot choose gives more (whole rows, every row), which the
    // sink passes over; the shaping steps compute only what is asked of them.
    virtual void ReadArea(std::int32_t frame, const Area& /*area*/, RowSink& sink) { ReadFrame(frame, sink); }
};

// What loading needs beyond the file's bytes.
struct LoadOptions {
    // Turn and flip the picture as its EXIF orientation says (JPEG, WebP), as viewers show it.
    bool orient = true;
    // Read an animation's frames (--frames), where a format keeps a still picture apart
    // from them (APNG's default image); otherwise the still picture alone.
    bool frames = false;
    // The file as the user named it ("-" for standard input), for the commands that
    // messages suggest.
    std::string name = "-";
};

// The message for more than 2^31 - 1 pixels, and the check behind it.
void CheckPictureSize(std::int64_t width, std::int64_t height);

}  // namespace dotwright::picture
