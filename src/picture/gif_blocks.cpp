// The block structure of a GIF file, walked once at load: every sub-block chain is
// passed over by its lengths, so no pixel is decoded.
#include <cstring>
#include <limits>
#include <string>

#include "errors.hpp"
#include "picture/gif.hpp"

namespace dotwright::picture {


namespace {

// Turns a GIF file into a GifLayout: the screen size, the global colours and one GifFrame per
// image, with file offsets in place of pixel data. ReadGifLayout takes the signature, screen
// descriptor and global table in file order, then loops over blocks until a trailer or a second
// stream's signature. Each step starts where the last one stopped in the shared ByteReader, so
// none can be left out or moved. Errors leave by exception, so no partial layout is returned.
[[noreturn]] void GifInvalid(const std::string& cause) { Malformed("GIF", cause); }
[[noreturn]] void GifEndsEarly(const std::string& where) { EndsEarly("GIF", where); }

// Entries of the colour table that a packed field announces, 0 for none.
std::uint32_t TableEntries(std::uint8_t packed) { return (packed & 0x80) ? 2u << (packed & 7) : 0; }

// Three bytes an entry, so the largest table, 256 entries, takes 768 bytes in one piece. Entries
// past the announced count keep their earlier value.
void ReadTable(picture::ByteReader& in, std::uint32_t entries, std::array<Rgba, kPaletteSize>& table, const std::string& where) {
    const std::uint8_t* p = in.Take(3 * std::size_t{entries});
    if (p == nullptr) GifEndsEarly(where);
    for (std::size_t i = 0; i < entries; ++i) table[i] = Rgba{p[3 * i], p[3 * i + 1], p[3 * i + 2], 255};
}

// Passes over a chain of sub-blocks and its terminator; false when the file ends first.
bool SkipSubBlocks(picture::ByteReader& in) {
    // Each sub-block is a length byte and that many bytes; length 0 ends the chain. For 02 AA BB
    // 00, two bytes are passed over, then the 00 returns true.
    for (;;) {
        const std::uint8_t* size = in.Take(1);
        if (size == nullptr || !in.Skip(*size)) return false;
        if (*size == 0) return true;
    }
}

std::string Hex(std::uint8_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[v >> 4] + kDigits[v & 15];
}

}  // namespace

// The size test comes first so that a shorter head is not read past its end.
bool IsGifSignature(const std::uint8_t* head, std::size_t size) {
    return size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

GifLayout ReadGifLayout(platform::InputFile& file) {
    GifLayout layout;
    picture::ByteReader in(file, 0, file.Size(), kGifReadBuffer);
    const std::uint8_t* head = in.Take(6);
    if (head == nullptr || !IsGifSignature(head, 6))
        GifInvalid("no GIF87a or GIF89a signature");
    const std::uint8_t* screen = in.Take(7);
    if (screen == nullptr) GifEndsEarly("in the screen descriptor");
    // Sizes are stored low byte first: 40 01 is 320.
    const std::uint16_t width = LoadLe16(screen), height = LoadLe16(screen + 2);
    const std::uint8_t packed = screen[4];
    if (width == 0) GifInvalid("width of 0");
    if (height == 0) GifInvalid("height of 0");
    CheckPictureSize(width, height);
    layout.width = width;
    layout.height = height;
    // A packed byte of 0xF7 has the top bit set and 7 in the low three, giving 2 << 7 = 256
    // entries; 0x77 has the top bit clear and gives 0.
    layout.globalColours = TableEntries(packed);
    ReadTable(in, layout.globalColours, layout.global, "in the global colour table");

    // A graphic control extension applies to the image that follows it.
    int disposal = 0, transparent = -1;
    // Declared outside the loop, like the two values above, to carry over from the extension to a
    // later image block.
    std::uint16_t delay = 0;
    for (;;) {
        const std::uint8_t* introducer = in.Take(1);
        if (introducer == nullptr) GifEndsEarly("before the trailer");
        if (*introducer == 0x3B) break;
        // Files joined without the first one's trailer: viewers show the first stream.
        if (*introducer == 'G') {
            // The G is already taken as the introducer, so only the other five bytes of a
            // signature are compared.
            const std::uint8_t* rest = in.Take(5);
            if (rest != nullptr && (std::memcmp(rest, "IF87a", 5) == 0 || std::memcmp(rest, "IF89a", 5) == 0)) break;
            GifInvalid("unknown block " + Hex(*introducer));
        }
        if (*introducer == 0x21) {
            const std::uint8_t* label = in.Take(1);
            if (label == nullptr) GifEndsEarly("in an extension");
            if (*label == 0xF9) {
                const std::uint8_t* size = in.Take(1);
                if (size == nullptr) GifEndsEarly("in an extension");
                if (*size != 4) GifInvalid("graphic control extension of " + std::to_string(*size) + " bytes");
                const std::uint8_t* control = in.Take(4);
                if (control == nullptr) GifEndsEarly("in an extension");
                // With a first byte of 0x09, the disposal is (9 >> 2) & 7 = 2, and the set low bit
                // makes the fourth byte the transparent index. A later control extension before
                // the image replaces all three values.
                disposal = (control[0] >> 2) & 7;
                delay = LoadLe16(control + 1);
                transparent = (control[0] & 1) ? control[3] : -1;
            }
            // After a control extension this starts past its four bytes, normally at the
            // terminator; for other labels it starts at the first length byte.
            if (!SkipSubBlocks(in)) GifEndsEarly("in an extension");
            continue;
        }
        if (*introducer != 0x2C) GifInvalid("unknown block " + Hex(*introducer));

        if (layout.frames.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw UnsupportedPicture("Unsupported GIF image: more than 2147483647 frames");
        // Counts the frame being read, which is not in the list until the end of the pass, hence
        // the + 1.
        const auto number = [&] { return std::to_string(layout.frames.size() + 1); };
        GifFrame frame;
        const std::uint8_t* d = in.Take(9);
        if (d == nullptr) GifEndsEarly("in the image descriptor of frame " + number());
        frame.left = LoadLe16(d);
        frame.top = LoadLe16(d + 2);
        frame.width = LoadLe16(d + 4);
        frame.height = LoadLe16(d + 6);
        frame.interlaced = (d[8] & 0x40) != 0;
        frame.localColours = TableEntries(d[8]);
        // Taken before the skip, which moves the reader past the table.
        frame.localTable = in.Offset();
        if (!in.Skip(3 * std::uint64_t{frame.localColours}))
            GifEndsEarly("in the local colour table of frame " + number());
        const std::uint8_t* codeSize = in.Take(1);
        if (codeSize == nullptr) GifEndsEarly("in the image data of frame " + number());
        if (*codeSize < 1 || *codeSize > 11)
            GifInvalid("LZW code size of " + std::to_string(*codeSize) + " in frame " + number());
        frame.codeSize = *codeSize;
        // The offset of the first sub-block's length byte, just after the code size, so it must be
        // noted before the chain is skipped.
        frame.data = in.Offset();
        if (!SkipSubBlocks(in)) GifEndsEarly("in the image data of frame " + number());
        frame.disposal = static_cast<std::uint8_t>(disposal);
        frame.transparent = transparent;
        frame.delay = delay;
        // Without this reset, an image with no control extension of its own would inherit the
        // previous frame's values.
        disposal = 0, transparent = -1, delay = 0;
        layout.frames.push_back(frame);
    }
    // A file of extensions alone reaches its trailer without error, so the lack of frames is
    // caught here.
    if (layout.frames.empty()) GifInvalid("no image");
    return layout;
}

}  // namespace dotwright::picture
