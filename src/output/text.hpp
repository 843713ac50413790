#pragma once
// The output stage: packed pictures as source text, in the formats of a table.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ink/ink.hpp"
#include "output/lvgl_compress.hpp"
#include "packing/packing.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

// The classic text's size line: whether there is one, and the byte orders it holds
// (neither: an empty line; both: low byte first, then high byte first).
struct SizePrefix {
    bool line = false;
    bool littleEndian = false;
    bool bigEndian = false;
};

// What the values of an array stand for, for the formats whose types say so.
enum class Meaning : std::uint8_t {
    Ink,         // one bit, 1 for ink
    InkLevels,   // levels of grey, 0 for none
    Brightness,  // levels of grey, 0 for black
    Indexes,     // palette indexes
    Rgb565,
    Bgr565,
    Rgb332,
    Rgb888,
    Mask,   // one bit, 1 where opaque
    Plane,  // one bit, 1 (or 0, inverted) where the pixel is one palette colour
    Rgb565Swapped,
    Rgb666,
    Argb8888,
    Argb8888Premultiplied,
    Argb8565,
    Argb1555,
    Argb4444,
    Al88,
    Alpha,  // alpha alone, in 1, 2, 4 or 8 bits
    Rgb444,    // two pixels in three bytes
    Rgb565A8,  // RGB565, its alpha the next array
};

// Packs the frames of a picture as a text asks for them.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The bytes of array `array` of frame `frame`; valid until another frame of the
    // same picture is asked for.
    virtual const std::vector<std::uint8_t>& Frame(std::size_t array, std::size_t frame) = 0;
};

// The packed bytes of an array, one entry a frame: held, or packed on demand by a
// source, so that a text of many frames needs one frame's bytes at a time. Frames are
// cheapest asked for in order.
class PackedFrames {
public:
    PackedFrames() = default;
    PackedFrames(std::initializer_list<std::vector<std::uint8_t>> held) : held_(held) {}
    // `count` frames of `length` bytes each, array `array` of `source`.
    PackedFrames(std::shared_ptr<FrameSource> source, std::size_t array, std::size_t count, std::size_t length)
        : source_(std::move(source)), array_(array), count_(count), length_(length) {}

    std::size_t size() const { return source_ ? count_ : held_.size(); }
    bool empty() const { return size() == 0; }
    // A source's frame stays valid until another frame of the picture is asked for.
    const std::vector<std::uint8_t>& operator[](std::size_t frame) const {
        return source_ ? source_->Frame(array_, frame) : held_[frame];
    }
    // Held frames only.
    std::vector<std::uint8_t>& operator[](std::size_t frame) { return held_.at(frame); }
    void push_back(std::vector<std::uint8_t> bytes) { held_.push_back(std::move(bytes)); }
    // The bytes of a frame, without packing it.
    std::size_t Bytes(std::size_t frame) const { return source_ ? length_ : held_[frame].size(); }
    // Packed already, rather than on demand.
    bool Held() const { return !source_; }

private:
    std::vector<std::vector<std::uint8_t>> held_;
    std::shared_ptr<FrameSource> source_;
    std::size_t array_ = 0, count_ = 0, length_ = 0;
};

// One array of a converted picture: the picture itself, its mask or a plane.
struct PackedArray {
    std::string suffix;      // after the picture's name: "", "_mask", "_red", ...
    std::string what;        // what it holds, for comments
    int bitsPerPixel = 1;    // 16: the bytes are 16-bit values, written as words
    Meaning meaning = Meaning::Ink;
    packing::Layout layout;  // how the bytes hold the pixels, 16- and 24-bit values' byte order too
    std::vector<picture::Rgba> colours;  // values of up to 8 bits: the colour each stands for
    PackedFrames frames;  // the packed bytes, one entry a frame
    std::optional<std::uint32_t> key;  // keyed colours: the value that transparent pixels take
    picture::Rgba keyColour{};         // and the colour it was given as
};

// One converted picture: its arrays, each one array or one array a frame (NAME_0,
// NAME_1, ...).
struct ConvertedPicture {
    std::string name;         // an identifier
    std::string source;       // where the picture came from, for the comment
    std::int32_t width = 0;   // as packed (after any turn)
    std::int32_t height = 0;
    std::string description;  // layout and ink rule, for the comment
    bool frames = false;      // one array a frame, NAME_FRAMES, the frames' table and delays
    std::vector<std::int32_t> delays;  // how long each frame shows, in milliseconds, with frames
    std::vector<PackedArray> arrays;   // at least one; the first is the picture (or its first plane)
};

struct TextOptions {
    bool crlf = false;       // CR LF line ends (the classic text always has them)
    std::string header;      // the header the text includes, as its #include names it; empty: none
    // The text is itself a header, to be included from several files: an include guard
    // made from `guard` (a file name), and arrays that are static.
    bool includable = false;
    std::string guard;
    SizePrefix sizePrefix;   // for the classic text
    std::string table;       // the name of a table of every picture; empty: none
    bool lvglAlpha = false;  // LVGL: one bit a pixel as opacity (A1) rather than two colours (I1)
    Compression compress = Compression::None;  // LVGL 9's compressed images
    std::uint32_t packAlign = 1;  // an asset pack's pictures start at multiples of this
    // The text is measured before its frames are packed: they are zeros of their
    // lengths, and what depends on their bytes (compression) is written at its most.
    bool measuring = false;
};

// What a format demands of the layout; an empty field takes any value.
struct LayoutRule {
    std::optional<bool> vertical;
    std::optional<packing::BitOrder> bitOrder;
    std::optional<std::int32_t> pixelsPerByte;
};

// A conversion as a format sees it before anything is converted, for its checks and
// demands.
struct FormatRequest {
    ink::InkOptions& ink;
    packing::Layout& layout;
    bool mask = false;
    bool planes = false;
    std::string pixelsPerByte;  // as given; empty when not
    bool byteOrder = false;     // --byte-order given
    bool lvglAlpha = false;
};

// One row of the table of text formats. Each field answers one question about the
// format, so that nothing else asks a format by its name: the options' rules and the
// run ask the row, and the page and the CMake functions take its answers from what
// dotwright_capabilities writes. Rows name their fields; one left out is false, empty
// or nullptr.
struct TextFormat {
    std::string_view name{};     // as --format takes it
    std::string_view summary{};  // what --help says of it, after its name; may be empty
    std::string_view ending{};   // the ending of the file the page names for its text: ".c", ".h", ".bin"
    // What its drawing call reads of one bit of ink: bytes along rows or down columns,
    // the bit of the first pixel, the pixels a byte.
    LayoutRule layout{};
    bool binary = false;       // bytes, not lines of text: --crlf has no lines to end
    bool alwaysCrlf = false;   // lines end in CR LF whatever is asked
    bool sizePrefix = false;   // takes a size line (--size-prefix)
    bool oneBit = false;       // holds one bit of ink a pixel, in one array: no depths, masks or planes
    bool tables = false;       // has pointers, for the frames' table and --table
    bool classicNames = false; // names arrays by the classic rule
    // Writes each 16-bit value as one word of the compiler's byte order, so that
    // --byte-order has no bytes of them to order.
    bool words = false;
    bool lvglAlpha = false;    // takes --lvgl-alpha: one bit a pixel as LVGL's opacity
    bool compresses = false;   // takes --compress
    bool packAlign = false;    // takes --pack-align
    bool onePicture = false;   // holds one picture of one frame, as a file of its own
    bool addImages = false;    // dotwright_add_images() writes it: a source the target compiles, or a file it reads
    // Writes the text of every picture.
    void (*write)(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options) =
        nullptr;
    // Writes a header declaring the arrays (--header); nullptr for formats without one.
    void (*writeHeader)(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures,
                        const TextOptions& options, const std::string& fileName) = nullptr;
    // The names the text declares for a picture, so that clashes are found before writing.
    std::vector<std::string> (*names)(const ConvertedPicture& picture) = nullptr;
    // The names the text declares or uses besides the pictures': those of a --table
    // `table` (empty: none) whose first picture is `first`, and the types, macros and
    // modules that the text names itself.
    std::vector<std::string> (*ownNames)(const std::string& table, const ConvertedPicture& first) = nullptr;
    // Checks a conversion beyond the rows' common rules and makes its demands of it (a
    // byte order, a bit order, the sense of grey levels): the depths, colour forms and
    // arrays its library takes. Returns the refusal, or empty. nullptr: none.
    std::string (*fit)(FormatRequest& request) = nullptr;
    // What to warn of a picture that the format's library draws otherwise than it is
    // (the words after "warning: "); empty: nothing. nullptr: never anything.
    std::string (*caution)(const ConvertedPicture& picture) = nullptr;
    // The colour each value of an array shows when the format's library draws it, for
    // the preview, where that is not the colour the value stands for; nullptr: those.
    std::vector<picture::Rgba> (*shown)(const PackedArray& array) = nullptr;
};

// The size of every write the texts make but the last.
inline constexpr std::size_t kTextBlock = std::size_t{1} << 20;

}  // namespace dotwright::output
