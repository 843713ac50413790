// The chunk walk of a PNG file: signature, IHDR, PLTE, tRNS, the run of IDAT chunks and
// IEND, every CRC checked, before anything sized by the picture is allocated.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "picture/png.hpp"
#include "picture/png_stream.hpp"

namespace dotwright::picture {

using platform::InputFile;

namespace {

// Walks a PNG chunk by chunk and gathers what decoding needs: size, depth, palette, transparent
// colour, where the compressed data lies, and the frames of an animation if asked for.
// ReadPngFormat drives the walk; each chunk's length and position are judged first, then its data
// is run through the CRC while the few bytes worth keeping are copied to a small buffer, and only
// after the CRC matches are those bytes interpreted. Stage records where the walk stands relative
// to the IDAT run, and AnimationWalk follows the animation chunks alongside. Pixel data is not
// inflated here, only measured against the least the picture could need.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The longest chunk length accepted, and also the largest width or height, so that both sides fit
// the signed 32-bit fields of PngFormat.
constexpr std::uint32_t kMaxLength = 0x7FFFFFFF;
// Deflate writes at most 258 bytes for a length and distance code of one bit each.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Chunk data is read (and its CRC computed) in pieces of at most this many bytes.
constexpr std::size_t kPiece = kPngReadBuffer;

// Does not return, so the code after each check can rely on the checked condition without an else
// branch.
[[noreturn]] void NotValid(const std::string& cause) { Malformed("PNG", cause); }
[[noreturn]] void FileEndsEarly(const std::string& where) { EndsEarly("PNG", where); }

// Plain ASCII ranges, because isalpha depends on the current locale.
bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The default case stands for types 2, 4 and 6 only because the IHDR code refuses unknown colour
// types before it asks; called earlier, this would accept type 5 at depth 8.
bool DepthAllowed(int type, int depth) {
    switch (type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        default: return depth == 8 || depth == 16;
    }
}

// Used for the tRNS length message, which palette pictures never reach, so type 3 has no wording
// of its own here and would fall into the default.
const char* TypeName(int type) {
    switch (type) {
        case 0: return "a gray picture";
        case 2: return "an RGB picture";
        default: return "a picture with alpha";
    }
}

// Moves forward only: the first IDAT sets InData, and the next chunk of another type sets
// AfterData, after which a further IDAT is refused.
enum class Stage { BeforeData, InData, AfterData };

}  // namespace

// Samples per pixel; the default covers gray and palette pictures, whose pixels are one sample
// each.
int PngFormat::Channels() const {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Rounds up to whole bytes, since a row starts on a byte boundary: 10 pixels of 1 bit take (10 +
// 7) / 8 = 2 bytes. The product is formed in 64 bits, as a wide row of 64-bit pixels would
// overflow 32.
std::uint64_t PngRowBytes(const PngFormat& format, std::int64_t width) {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(format.BitsPerPixel()) + 7) / 8;
}

// Adds one filter byte to each stored row and divides the total by the best ratio, rounding up. A
// 1000 x 1000 RGB picture of 8 bits has 1000 * 3001 = 3001000 filtered bytes, so it needs at least
// 2908 compressed ones.
std::uint64_t PngLeastCompressedBytes(const PngFormat& f) {
    const auto w = static_cast<std::int64_t>(f.width), h = static_cast<std::int64_t>(f.height);
    std::uint64_t filtered = 0;
    if (!f.interlaced) {
        filtered = static_cast<std::uint64_t>(h) * (1 + PngRowBytes(f, w));
    } else {
        for (const auto& p : kAdam7) {
            // Counts the columns and rows a pass picks, rounding up. With width 5, the second pass
            // (first column 4, step 8) has (5 - 4 + 7) / 8 = 1 column; with width 4 it has 0.
            const std::int64_t pw = (w - p[0] + p[2] - 1) / p[2], ph = (h - p[1] + p[3] - 1) / p[3];
            // An empty pass stores nothing, not even filter bytes, so a pass with rows but no
            // columns must not be counted.
            if (pw > 0 && ph > 0) filtered += static_cast<std::uint64_t>(ph) * (1 + PngRowBytes(f, pw));
        }
    }
    return (filtered + kMaxInflateRatio - 1) / kMaxInflateRatio;
}

bool IsPngSignature(const std::uint8_t* head, std::size_t size) {
    return size >= sizeof kSignature && std::memcmp(head, kSignature, sizeof kSignature) == 0;
}

namespace {

// An animation's chunks as they come, checked where its frames are asked for: a valid
// acTL before the image data makes the file an animation; fcTL and fdAT chunks share
// one sequence from 0.
class AnimationWalk {
public:
    explicit AnimationWalk(bool wanted) : wanted_(wanted) {}

    // How many bytes of the chunk's data it keeps, before the CRC is checked.
    std::size_t Keep(const std::string& type, std::uint32_t length, Stage stage) {
        // Returning 0 means the chunk is only run through the CRC and Take is not called for it,
        // which is how a broken animation goes unnoticed when only the still picture is wanted.
        if (!wanted_) return 0;
        if (type == "acTL") {
            if (stage != Stage::BeforeData || declared_ >= 0) return 0;  // not an animation, or a second one
            if (length != 8) NotValid("acTL chunk of " + std::to_string(length) + " bytes, not 8");
            return 8;
        }
        // Without an accepted acTL before them, fcTL and fdAT are skipped like other ancillary
        // chunks, and their sequence numbers are not counted.
        if (declared_ < 0) return 0;
        if (type == "fcTL") {
            if (length != 26) NotValid("fcTL chunk of " + std::to_string(length) + " bytes, not 26");
            return 26;
        }
        if (type == "fdAT") {
            // The sequence number takes 4 bytes; this check also keeps the subtraction of 4 in
            // Take from wrapping around.
            if (length < 4) NotValid("fdAT chunk of " + std::to_string(length) + " bytes");
            if (stage == Stage::BeforeData) NotValid("fdAT chunk before IDAT");
            return 4;
        }
        return 0;
    }

    // The chunk whose data `small` holds, once its CRC is checked; `at` is its offset.
    void Take(const std::string& type, const std::uint8_t* small, std::uint32_t length, std::uint64_t at, Stage stage,
              const PngFormat& f) {
        // The conditions match those in Keep, so `small` holds 8 fresh bytes here. The second
        // number in them, the play count, is not read.
        if (type == "acTL" && stage == Stage::BeforeData && declared_ < 0 && wanted_) {
            const std::uint32_t frames = LoadBe32(small);
            if (frames == 0 || frames > 0x7FFFFFFF) NotValid("acTL chunk of " + std::to_string(frames) + " frames");
            declared_ = static_cast<std::int64_t>(frames);
            return;
        }
        if (declared_ < 0) return;
        if (type == "fcTL") {
            Sequence(type, small);
            PngFrame frame;
            const std::uint32_t w = LoadBe32(small + 4), h = LoadBe32(small + 8), x = LoadBe32(small + 12), y = LoadBe32(small + 16);
            const std::string number = std::to_string(frames_.size() + 1);
            if (w == 0 || h == 0) NotValid("frame " + number + " of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
            // The sums are made in 64 bits: x = 0xFFFFFFFF with w = 1 would wrap to 0 in 32 bits
            // and pass. Once this holds, all four values fit the signed fields filled below.
            if (std::uint64_t{x} + w > static_cast<std::uint64_t>(f.width) || std::uint64_t{y} + h > static_cast<std::uint64_t>(f.height))
                NotValid("frame " + number + " of " + std::to_string(w) + " x " + std::to_string(h) + " at " + std::to_string(x) +
                         ", " + std::to_string(y) + " passes the " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                         " picture");
            frame.width = static_cast<std::int32_t>(w), frame.height = static_cast<std::int32_t>(h);
            frame.x = static_cast<std::int32_t>(x), frame.y = static_cast<std::int32_t>(y);
            frame.delayNumerator = LoadBe16(small + 20);
            frame.delayDenominator = LoadBe16(small + 22);
            frame.dispose = small[24];
            frame.blend = small[25];
            if (frame.dispose > 2) NotValid("dispose op " + std::to_string(frame.dispose) + " in frame " + number);
            if (frame.blend > 1) NotValid("blend op " + std::to_string(frame.blend) + " in frame " + number);
            if (stage == Stage::BeforeData) {
                // The default image is the first frame: the whole picture.
                if (frame.x != 0 || frame.y != 0 || frame.width != f.width || frame.height != f.height)
                    NotValid("the first frame is not the whole picture, and is its image data");
                // Its data is the IDAT run, whose end is not known yet, so Frames fills in the
                // range later.
                defaultIsFrame_ = true;
            } else if (!frames_.empty() && frames_.back().dataBegin == 0 && !(defaultIsFrame_ && frames_.size() == 1)) {
                // A new fcTL closes the previous frame, which must have had data by now. A
                // dataBegin of 0 can mean "none" because the signature keeps chunk offsets at 8 or
                // more; the default image is exempt, since its range is still unset.
                NotValid("frame " + std::to_string(frames_.size()) + " has no fdAT chunk");
            }
            frames_.push_back(frame);
            return;
        }
        if (type == "fdAT") {
            Sequence(type, small);
            // When the default image is the only frame so far, its pixels come from IDAT, so an
            // fdAT needs another fcTL before it.
            if (frames_.empty() || (defaultIsFrame_ && frames_.size() == 1)) NotValid("fdAT chunk before a frame's fcTL");
            PngFrame& frame = frames_.back();
            if (frame.dataBegin == 0) frame.dataBegin = at;
            // The 12 bytes are length, type and CRC, 4 each. A chunk of length 104 at offset 1000
            // ends at 1116 and adds 100 bytes of compressed data, its sequence number left out.
            frame.dataEnd = at + 12 + length;
            frame.dataBytes += length - 4;
            frame.sequenced = true;
        }
    }

    // The frames, once the walk has passed the image data: none where the file is no
    // animation, or its frames were not asked for.
    std::vector<PngFrame> Frames(const PngFormat& f) {
        if (declared_ < 0) return {};
        // The same test as in Take, for the last frame, which no later fcTL closes.
        if (!frames_.empty() && frames_.back().dataBegin == 0 && !(defaultIsFrame_ && frames_.size() == 1))
            NotValid("frame " + std::to_string(frames_.size()) + " has no fdAT chunk");
        // Comes before the default frame is filled in; as acTL declares at least one frame,
        // equality also proves that the list is not empty.
        if (static_cast<std::int64_t>(frames_.size()) != declared_)
            NotValid("acTL chunk of " + std::to_string(declared_) + " frames, and " + std::to_string(frames_.size()) + " fcTL chunks");
        if (defaultIsFrame_) {
            // Takes the IDAT range from `f`, so this must run after the walk has passed the last
            // IDAT. dataBytes stays 0 for this frame.
            frames_[0].dataBegin = f.dataBegin, frames_[0].dataEnd = f.dataEnd;
            frames_[0].sequenced = false;
        }
        return frames_;
    }

private:
    // fcTL and fdAT both begin with this number and draw on one counter, so a run such as fcTL 0,
    // fdAT 1, fdAT 2, fcTL 3 is accepted, while a gap, repeat or swap is refused.
    void Sequence(const std::string& type, const std::uint8_t* small) {
        const std::uint32_t number = LoadBe32(small);
        if (number != next_)
            NotValid("chunk " + type + " out of sequence: number " + std::to_string(number) + ", not " + std::to_string(next_));
        ++next_;
    }

    bool wanted_;
    std::int64_t declared_ = -1;  // frames acTL says, -1 for no animation
    std::uint32_t next_ = 0;      // the sequence number the next fcTL or fdAT must have
    // Set when an fcTL comes before IDAT; frames_[0] is then the default image, without fdAT
    // chunks of its own.
    bool defaultIsFrame_ = false;
    std::vector<PngFrame> frames_;
};

}  // namespace

PngFormat ReadPngFormat(InputFile& file, bool frames) {
    const std::uint64_t size = file.Size();
    std::uint8_t signature[8] = {};
    const std::size_t got = file.ReadAt(0, signature, static_cast<std::size_t>(std::min<std::uint64_t>(size, 8)));
    // Compares only the bytes that were read, so a file cut off inside a correct signature is
    // reported as ending early rather than as having a bad one.
    if (std::memcmp(signature, kSignature, got) != 0) NotValid("bad signature");
    if (got < 8) FileEndsEarly("in the signature");

    PngFormat f;
    bool seenHeader = false, seenPalette = false, seenAlpha = false;
    int paletteEntries = 0;
    Stage stage = Stage::BeforeData;
    std::uint64_t dataBytes = 0;
    // Start of the current chunk, kept in step with `reader` by hand and advanced only once the
    // chunk is fully read, because the data ranges are recorded from it.
    std::uint64_t offset = 8;
    picture::ByteReader reader(file, offset, size, kPngReadBuffer);
    std::uint8_t small[768];  // the data of IHDR, PLTE, tRNS, acTL or fcTL, lengths checked first
    AnimationWalk animation(frames);

    for (;;) {
        // A stream's end is known only when it comes.
        if (offset == size || reader.Peek() < 0) {
            // A missing IEND after the image data is tolerated, as viewers do.
            if (stage == Stage::BeforeData) FileEndsEarly("before the image data");
            break;
        }
        if (size - offset < 8) FileEndsEarly("in a chunk header");
        const std::uint8_t* head = reader.Take(8);
        if (head == nullptr) FileEndsEarly("in a chunk header");
        const std::uint32_t length = LoadBe32(head);
        char name[5] = {};
        std::memcpy(name, head + 4, 4);
        // Checked before `type` is made, so it has exactly four letters, with no zero byte to cut
        // it short in comparisons or messages.
        if (!IsLetter(head[4]) || !IsLetter(head[5]) || !IsLetter(head[6]) || !IsLetter(head[7]))
            NotValid("a chunk type that is not four letters");
        const std::string type = name;
        if (length > kMaxLength) NotValid("chunk " + type + " longer than 2^31 - 1 bytes");
        // Room for the data and its CRC. The subtraction cannot wrap, as at least 8 bytes were
        // found above: with 20 bytes left, a length of 8 just fits and 9 does not.
        if (size - offset - 8 < std::uint64_t{length} + 4) FileEndsEarly("in chunk " + type);

        const bool isData = type == "IDAT";
        // The rules below depend on colourType, which would still read as 0, gray, without an
        // IHDR.
        if (!seenHeader && type != "IHDR") NotValid("the first chunk is " + type + ", not IHDR");
        // Any other chunk ends the IDAT run, ancillary ones included.
        if (stage == Stage::InData && !isData) stage = Stage::AfterData;
        std::size_t keep = 0;  // bytes of data kept in `small`
        if (type == "IHDR") {
            if (seenHeader) NotValid("a second IHDR chunk");
            if (length != 13) NotValid("IHDR chunk of " + std::to_string(length) + " bytes, not 13");
            keep = 13;
        } else if (type == "PLTE") {
            if (f.colourType == 0 || f.colourType == 4) NotValid("PLTE chunk in a gray picture");
            if (seenPalette) NotValid("a second PLTE chunk");
            if (stage != Stage::BeforeData) NotValid("PLTE chunk after IDAT");
            // Concerns RGB pictures: in a palette picture, a tRNS is accepted only after PLTE, so
            // a later PLTE is already refused as a second one.
            if (seenAlpha) NotValid("PLTE chunk after tRNS");
            if (length % 3 != 0) NotValid("PLTE chunk of " + std::to_string(length) + " bytes, not a multiple of 3");
            if (length == 0) NotValid("PLTE chunk with no entries");
            // 256 entries of 3 bytes are 768, exactly the size of `small`.
            if (length > 3 * kPaletteSize)
                NotValid("PLTE chunk of " + std::to_string(length / 3) + " entries, more than 256");
            seenPalette = true;
            keep = length;
        } else if (type == "tRNS") {
            if (f.colourType == 4 || f.colourType == 6) NotValid("tRNS chunk in a picture with alpha");
            if (seenAlpha) NotValid("a second tRNS chunk");
            if (stage != Stage::BeforeData) NotValid("tRNS chunk after IDAT");
            if (f.colourType == 3) {
                if (!seenPalette) NotValid("tRNS chunk before PLTE");
                // Fewer entries than colours are fine; the remaining colours keep the alpha of 255
                // that PLTE gave them.
                if (length > static_cast<std::uint32_t>(paletteEntries))
                    NotValid("tRNS chunk of " + std::to_string(length) + " entries for a palette of " +
                             std::to_string(paletteEntries));
            } else {
                // Two bytes for each sample whatever the depth: one gray sample, or three for RGB.
                const std::uint32_t want = f.colourType == 0 ? 2 : 6;
                if (length != want)
                    NotValid("tRNS chunk of " + std::to_string(length) + " bytes in " + TypeName(f.colourType) +
                             ", not " + std::to_string(want));
            }
            seenAlpha = true;
            keep = length;
        } else if (isData) {
            if (stage == Stage::AfterData) NotValid("IDAT chunks that are not consecutive");
            if (f.colourType == 3 && !seenPalette) NotValid("no PLTE chunk in a palette picture");
            if (stage == Stage::BeforeData) f.dataBegin = offset;
            stage = Stage::InData;
            // `keep` stays 0 for IDAT: its bytes are counted and go through the CRC, and the range
            // is what the decoder reads from later.
            dataBytes += length;
            f.dataEnd = offset + 12 + length;
        } else if (type == "IEND") {
            if (length != 0) NotValid("IEND chunk of " + std::to_string(length) + " bytes, not 0");
            if (stage == Stage::BeforeData) NotValid("no IDAT chunk");
        } else if (head[4] >= 'A' && head[4] <= 'Z') {
            NotValid("unknown critical chunk " + type);
        } else {
            keep = animation.Keep(type, length, stage);
        }

        // The CRC covers the type and the data; every chunk's is checked, even ignored ones.
        uLong crc = crc32(0L, head + 4, 4);
        for (std::uint32_t left = length; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint32_t>(left, kPiece));
            const std::uint8_t* data = reader.Take(n);
            if (data == nullptr) FileEndsEarly("in chunk " + type);
            const std::size_t at = length - left;
            // Copies the part of this piece that falls within the first `keep` bytes. For an fdAT
            // that is 4 bytes of the first piece; later pieces start past `keep`, and testing that
            // first stops keep - at from wrapping.
            if (at < keep) std::memcpy(small + at, data, std::min(n, keep - at));
            crc = crc32(crc, data, static_cast<uInt>(n));
            left -= static_cast<std::uint32_t>(n);
        }
        const std::uint8_t* stored = reader.Take(4);
        if (stored == nullptr) FileEndsEarly("in chunk " + type);
        if (LoadBe32(stored) != static_cast<std::uint32_t>(crc)) NotValid("bad CRC in chunk " + type);
        if (keep != 0 && !isData && type != "IHDR" && type != "PLTE" && type != "tRNS")
            animation.Take(type, small, length, offset, stage, f);
        // Must follow animation.Take, which needs the offset of the chunk's own header.
        offset += std::uint64_t{length} + 12;

        if (type == "IHDR") {
            const std::uint32_t width = LoadBe32(small), height = LoadBe32(small + 4);
            const int depth = small[8], colourType = small[9];
            if (width == 0 || width > kMaxLength) NotValid("width of " + std::to_string(width));
            if (height == 0 || height > kMaxLength) NotValid("height of " + std::to_string(height));
            if (colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 && colourType != 6)
                NotValid("unknown colour type " + std::to_string(colourType));
            // Relies on the colour type check just above.
            if (!DepthAllowed(colourType, depth))
                NotValid("bit depth " + std::to_string(depth) + " with colour type " + std::to_string(colourType));
            if (small[10] != 0) NotValid("unknown compression method " + std::to_string(small[10]));
            if (small[11] != 0) NotValid("unknown filter method " + std::to_string(small[11]));
            if (small[12] > 1) NotValid("unknown interlace method " + std::to_string(small[12]));
            // Limits the pixel count before the sizes are stored, so the row and pass arithmetic
            // that follows works on bounded numbers.
            CheckPictureSize(width, height);
            f.width = static_cast<std::int32_t>(width);
            f.height = static_cast<std::int32_t>(height);
            f.bitDepth = depth;
            f.colourType = colourType;
            f.interlaced = small[12] == 1;
            seenHeader = true;
        } else if (type == "PLTE" && f.colourType == 3) {
            // Entries past PLTE are opaque black; a suggested palette of RGB pictures is ignored.
            paletteEntries = static_cast<int>(length / 3);
            for (int i = 0; i < paletteEntries; ++i) {
                const std::uint8_t* e = small + 3 * i;
                f.palette[static_cast<std::size_t>(i)] = Rgba{e[0], e[1], e[2], 255};
            }
        } else if (type == "tRNS") {
            if (f.colourType == 3) {
                for (std::uint32_t i = 0; i < length; ++i) f.palette[i].a = small[i];
            } else {
                // Compared with the samples as stored; a value past the depth's range matches none.
                f.hasKey = true;
                for (std::size_t c = 0; c < length / 2; ++c) f.key[c] = LoadBe16(small + 2 * c);
            }
        } else if (type == "IEND") {
            break;  // whatever follows IEND is not part of the picture
        }
    }

    if (f.colourType == 0 && f.bitDepth <= 8) {
        const int top = (1 << f.bitDepth) - 1;
        for (int v = 0; v <= top; ++v) {
            // Spreads the samples evenly over 0 to 255; at 2 bits, `top` is 3 and the ramp is 0,
            // 85, 170, 255. The division is exact at depths 1, 2, 4 and 8.
            const auto g = static_cast<std::uint8_t>(v * 255 / top);
            f.palette[static_cast<std::size_t>(v)] = Rgba{g, g, g, 255};
        }
        // Makes the key colour transparent in the ramp itself. A key above `top`, such as 5 at 2
        // bits, matches no sample and would otherwise alter an entry outside the ramp.
        if (f.hasKey && f.key[0] <= top) f.palette[f.key[0]].a = 0;
    }
    // Refuses a tiny file that claims huge dimensions. Passing shows only that the data could be
    // enough; whether it is comes out in decoding.
    if (PngLeastCompressedBytes(f) > dataBytes)
        Truncated("PNG", "the image data is too short for " + std::to_string(f.width) + " x " +
                             std::to_string(f.height) + " pixels");
    f.frames = animation.Frames(f);
    for (std::size_t k = 0; k < f.frames.size(); ++k) {
        // A copy with the frame's size keeps the depth, colour type and interlacing, which frames
        // share with the picture, so the same estimate applies.
        PngFormat frame = f;
        frame.width = f.frames[k].width, frame.height = f.frames[k].height;
        // A default image frame is left out, as its IDAT data was measured above and its own
        // dataBytes is 0.
        if (f.frames[k].sequenced && PngLeastCompressedBytes(frame) > f.frames[k].dataBytes)
            Truncated("PNG", "the image data of frame " + std::to_string(k + 1) + " is too short for " +
                                 std::to_string(frame.width) + " x " + std::to_string(frame.height) + " pixels");
    }
    return f;
}

}  // namespace dotwright::picture
