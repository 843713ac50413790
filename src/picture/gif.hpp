#pragma once
// GIF pictures: the block structure, the LZW decoder and the frames as a viewer
// composes them.
//
// Frames are drawn as browsers show them: over a canvas that starts transparent,
// clipped to the screen; disposal 2 makes the frame's rectangle transparent (not the
// background colour), disposal 3 puts back what was under it (for the first frame,
// the transparent canvas). The canvas covers the frames' bounding box and holds a
// palette index a pixel when every colour the frames can draw and the blank canvas fit
// 256 entries, colours (four bytes) otherwise.
//
// Choices where files go beyond what the format defines:
// - an LZW minimum code size of 1 to 11 is read (the format has 2 to 8); with 1,
//   codes stay 2 bits wide, as Pillow reads them (readers disagree); above 8, a
//   literal past 255 is past the colour table (opaque black), or a bad code when
//   the table has all 256 colours;
// - a frame with no colour table at all (no local and no global one) gets a grey
//   ramp, index i the colour (i, i, i), as Pillow shows it;
// - image data that ends (end code or no more bytes) before the frame's last pixel
//   is an error; codes after the last pixel are not read;
// - indexes past the colour table are opaque black;
// - disposal methods 4 to 7 leave the frame in place, as 0 and 1 do;
// - a graphic control extension applies to the next image, even past a plain text
//   extension, which is not drawn;
// - a byte between blocks that starts no block, or a missing trailer, is an error;
//   bytes after the trailer are not read, nor is a second GIF stream where a block
//   would start (files joined without the first one's trailer): the first stream's
//   frames are the picture, as viewers show it.
// Frames are counted from 1 in messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "picture/reading.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// True for "GIF87a" or "GIF89a".
bool IsGifSignature(const std::uint8_t* head, std::size_t size);

// Loads a GIF file: the whole block structure is read and checked, no pixel decoded.
std::unique_ptr<Picture> LoadGif(std::unique_ptr<platform::InputFile> file);

// Canvas that no frame has drawn: white so that no rule that ignores alpha takes it
// for ink. A transparent index keeps its own colour, with alpha 0.
inline constexpr Rgba kGifTransparent{255, 255, 255, 0};

struct GifFrame {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::uint8_t disposal = 0;       // as stored, 0 to 7
    std::uint16_t delay = 0;         // how long the frame shows, in hundredths of a second
    std::int32_t transparent = -1;   // index, -1 for none
    std::uint32_t localColours = 0;  // entries of the local table, 0 for none
    std::uint64_t localTable = 0;    // file offset of the local table
    int codeSize = 0;                // LZW minimum code size
    std::uint64_t data = 0;          // file offset of the first data sub-block
};

struct GifLayout {
    std::int32_t width = 0, height = 0;
    std::uint32_t globalColours = 0;  // 0 for none
    std::array<Rgba, kPaletteSize> global{};
    std::vector<GifFrame> frames;
};

// Reads and checks the structure of a GIF file. Throws InvalidPicture for a
// malformed or oversized file and TruncatedFile for one that ends before its trailer.
GifLayout ReadGifLayout(platform::InputFile& file);

// The block structure is read through a small buffer: its pieces are at most 768 bytes.
inline constexpr std::size_t kGifReadBuffer = 8192;

// Where the LZW decoder gets its bytes: one span after another, false at the end.
class GifCodeBytes {
public:
    virtual ~GifCodeBytes() = default;
    virtual bool Next(const std::uint8_t*& data, std::size_t& size) = 0;
};

// The variable-length LZW of GIF image data, codes of up to 12 bits.
class LzwDecoder {
public:
    enum class Status { Reading, Ended, BadCode };

    // A new image of the given minimum code size (1 to 11); literals past 255 become
    // `pastTable`, or a bad code where it is -1.
    void Start(int minCodeSize, int pastTable = -1);
    // Up to `n` pixel indexes to `out`; fewer only when the status is no longer
    // Reading. Reads no code beyond the one that completes the n-th pixel.
    std::size_t Read(GifCodeBytes& bytes, std::uint8_t* out, std::size_t n);
    Status State() const { return status_; }

private:
    static constexpr int kMaxCodes = 4096;

    int NextCode(GifCodeBytes& bytes);
    std::uint8_t Literal(int code) const { return static_cast<std::uint8_t>(code > 255 ? pastTable_ : code); }

    int pastTable_ = -1;
    int clear_ = 0, minWidth_ = 0, width_ = 0, next_ = 0, prev_ = -1;
    std::uint8_t first_ = 0;  // first pixel of prev_'s string
    Status status_ = Status::Ended;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pending_ = kMaxCodes;  // start of the unread part of stack_
    std::array<std::uint16_t, kMaxCodes> prefix_{};
    std::array<std::uint8_t, kMaxCodes> suffix_{};
    std::array<std::uint8_t, kMaxCodes> stack_{};  // one string, stored from the end
};

}  // namespace dotwright::picture
