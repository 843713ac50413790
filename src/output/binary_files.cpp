// Binary files beside the texts: raw bytes behind a small header of their own, and an
// asset pack, every picture's raw bytes in one file at aligned offsets, with a C header
// that says where each one is, so that firmware reads a picture by name.
#include "output/binary_files.hpp"

#include <limits>

#include "errors.hpp"
#include "output/formats.hpp"
#include "output/writer.hpp"
#include "version.hpp"

namespace dotwright::output {
namespace {

// Low byte first: 0x12345678 goes out as 78 56 34 12. Only the low 32 bits of `v` are written, so
// a caller with a larger value must refuse it beforehand.
void Put32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

// The bytes -f raw writes for a picture: frame after frame, each frame's arrays in order.
std::uint64_t RawSize(const ConvertedPicture& p) {
    // The sum has 64 bits so that WriteRawWithHeader can see a total above its 32-bit limit
    // instead of a wrapped one. It must cover the same frames and arrays as WriteRawBytes, because
    // headers and pack offsets are computed from it before the bytes are written.
    std::uint64_t n = 0;
    for (std::size_t f = 0; f < FrameCount(p); ++f)
        for (const auto& a : p.arrays) n += a.frames.Bytes(f);
    return n;
}

// The outer loop runs over frames and the inner one over arrays, so a picture with two arrays
// gives frame 0 of both before frame 1 of either. Empty frames make no write.
void WriteRawBytes(platform::ByteSink& sink, const ConvertedPicture& p) {
    for (std::size_t f = 0; f < FrameCount(p); ++f)
        for (const auto& a : p.arrays)
            if (const auto& bytes = a.frames[f]; !bytes.empty())
                sink.Write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Where each picture of a pack starts, and where the pack ends.
std::vector<std::uint64_t> Offsets(const std::vector<ConvertedPicture>& pictures, std::uint32_t align) {
    // Holds one entry more than there are pictures. With `align` 4 and pictures of 5 and 3 bytes
    // it is 0, 8, 11.
    std::vector<std::uint64_t> at;
    std::uint64_t offset = 0;
    for (const auto& p : pictures) {
        // Rounds up to the next multiple: after 5 bytes, (5 + 3) / 4 * 4 = 8. The division works
        // for multiples that are not powers of two, but `align` must not be 0.
        offset = (offset + align - 1) / align * align;
        at.push_back(offset);
        offset += RawSize(p);
    }
    // The end is not rounded up, as WritePack adds no padding after the last picture.
    at.push_back(offset);
    return at;
}

}  // namespace

// These numbers go into written files, so changing one alters how existing files read. Each must
// agree with its words in kFormCodes. There is no default case, which lets compilers warn about a
// missing enumerator; a meaning without a case would come out as 0, the code of ink.
std::uint8_t FormCode(Meaning meaning) {
    switch (meaning) {
        case Meaning::Ink: return 0;
        case Meaning::InkLevels: return 1;
        case Meaning::Brightness: return 2;
        case Meaning::Indexes: return 3;
        case Meaning::Rgb565: return 4;
        case Meaning::Bgr565: return 5;
        case Meaning::Rgb332: return 6;
        case Meaning::Rgb888: return 7;
        case Meaning::Plane: return 8;
        case Meaning::Rgb565Swapped: return 9;
        case Meaning::Rgb666: return 10;
        case Meaning::Argb8888: return 11;
        case Meaning::Argb8888Premultiplied: return 12;
        case Meaning::Argb8565: return 13;
        case Meaning::Argb1555: return 14;
        case Meaning::Argb4444: return 15;
        case Meaning::Al88: return 16;
        case Meaning::Alpha: return 17;
        case Meaning::Rgb444: return 18;
        case Meaning::Rgb565A8: return 19;
        case Meaning::Mask: break;
    }
    return 0;  // a mask is never the first array
}

// WritePackHeader puts this text inside a C comment, so it must not contain the characters that
// close one.
const char* const kFormCodes =
    "0 one bit of ink, 1 levels of ink, 2 levels of brightness, 3 palette indexes, 4 RGB565, 5 BGR565, "
    "6 RGB332, 7 RGB888, 8 one-bit planes, 9 RGB565 byte-swapped, 10 RGB666, 11 ARGB8888, 12 ARGB8888 premultiplied, "
    "13 ARGB8565, 14 ARGB1555, 15 ARGB4444, 16 AL88, 17 alpha alone, 18 RGB444 (two pixels in three bytes), "
    "19 RGB565A8 (RGB565, then the alpha, a byte a pixel)";

// Each picture gets a header of 24 bytes and then its raw bytes. Form, depth and layout flags are
// those of the first array alone, so every picture needs at least one.
void WriteRawWithHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions&) {
    for (const auto& p : pictures) {
        const PackedArray& a = p.arrays[0];
        const std::uint64_t size = RawSize(p);
        // Checked before anything of this picture is written, because the size field has four
        // bytes and the frame count two; larger values would be cut silently.
        if (size > std::numeric_limits<std::uint32_t>::max() || FrameCount(p) > 65535)
            throw UnsupportedPicture("a raw header holds at most 4 GiB of bytes and 65535 frames: " + p.name +
                                     " takes more");
        std::vector<std::uint8_t> head{'D', 'W', 'P', 'X', 1, FormCode(a.meaning), static_cast<std::uint8_t>(a.bitsPerPixel)};
        const bool lsb = packing::EffectiveBitOrder(a.layout, a.bitsPerPixel) == packing::BitOrder::LsbFirst;
        // Bit 0 is set for a vertical layout, bit 1 for the least significant bit first, bit 2 for
        // the low byte first. The last is set only above 8 bits a pixel, where a value has more
        // than one byte. A vertical one-bit picture with the least significant bit first gives 1 +
        // 2 = 3.
        head.push_back(static_cast<std::uint8_t>((a.layout.vertical ? 1 : 0) | (lsb ? 2 : 0) |
                                                 (a.bitsPerPixel > 8 && !a.layout.bigEndian ? 4 : 0)));
        Put32(head, static_cast<std::uint32_t>(p.width));
        Put32(head, static_cast<std::uint32_t>(p.height));
        // Low byte first, like the 32-bit fields: 300 frames are written as 2C 01.
        head.push_back(static_cast<std::uint8_t>(FrameCount(p) & 0xFF));
        head.push_back(static_cast<std::uint8_t>(FrameCount(p) >> 8));
        head.push_back(static_cast<std::uint8_t>(p.arrays.size()));
        // Fills the header to 20 bytes, so that the size after it starts at a multiple of four.
        head.push_back(0);
        // Counts the picture's bytes without the header, so a reader finds the end of the data 24
        // + size bytes from the header's start.
        Put32(head, size);
        sink.Write(reinterpret_cast<const char*>(head.data()), head.size());
        WriteRawBytes(sink, p);
    }
}

void WritePack(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o) {
    // WritePackHeader computes its offsets by the same call, so both need the same pictures in the
    // same order and the same packAlign, or the header points to wrong places.
    const std::vector<std::uint64_t> at = Offsets(pictures, o.packAlign);
    std::uint64_t written = 0;
    // A gap is at most packAlign - 1 bytes, so this one buffer is enough for each.
    const std::vector<char> zeros(o.packAlign, 0);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // at[i] is the previous picture's end rounded up and so never below `written`; the
        // unsigned difference cannot wrap.
        if (at[i] > written) sink.Write(zeros.data(), static_cast<std::size_t>(at[i] - written));
        WriteRawBytes(sink, pictures[i]);
        written = at[i] + RawSize(pictures[i]);
    }
}

void WritePackHeader(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& o,
                     const std::string& fileName) {
    const std::vector<std::uint64_t> at = Offsets(pictures, o.packAlign);
    const std::string pack = o.table.empty() ? "assets" : o.table, upper = Upper(pack), guard = GuardOf(fileName);
    TextWriter t(sink, 512 * pictures.size() + 2048, o.crlf);
    t.Line(std::string("/* Generated by dotwright ") + kVersion + " */");
    t.Line("#ifndef " + guard);
    t.Line("#define " + guard);
    t.Line();
    t.Line("/* Where each picture of the pack lies: its offset from the pack's start (a multiple of " +
           upper + "_ALIGN), its size in bytes (as -f raw writes it: frame after frame, each frame's arrays in "
           "order), its size in pixels and its form (" + kFormCodes + "). */");
    t.Line("#define " + upper + "_COUNT " + std::to_string(pictures.size()));
    t.Line("#define " + upper + "_ALIGN " + std::to_string(o.packAlign));
    // The suffix matches the unsigned long fields of the entry struct below.
    t.Line("#define " + upper + "_SIZE " + std::to_string(at.back()) + "UL");
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ConvertedPicture& p = pictures[i];
        const PackedArray& a = p.arrays[0];
        const std::string name = Upper(p.name);
        t.Line();
        t.Line("/* " + Heading(p) + ", " + p.description + " */");
        t.Line("#define " + name + "_OFFSET " + std::to_string(at[i]) + "UL");
        t.Line("#define " + name + "_SIZE " + std::to_string(RawSize(p)) + "UL");
        t.Line("#define " + name + "_WIDTH " + std::to_string(p.width));
        t.Line("#define " + name + "_HEIGHT " + std::to_string(p.height));
        t.Line("#define " + name + "_FORM " + std::to_string(FormCode(a.meaning)));
        t.Line("#define " + name + "_BITS_PER_PIXEL " + std::to_string(a.bitsPerPixel));
        // PackNames lists these two macros under the same condition; change both together.
        if (p.frames) {
            t.Line("#define " + name + "_FRAMES " + std::to_string(FrameCount(p)));
            // Guards the division when there are no frames. The quotient is the size of each frame
            // if all have equally many bytes: 384 bytes in 3 frames give 128.
            t.Line("#define " + name + "_FRAME_SIZE " + std::to_string(FrameCount(p) == 0 ? 0 : RawSize(p) / FrameCount(p)) + "UL");
        }
        // Collected here and written after the loop, since the struct and its index follow all the
        // macros. The values stand in the order of the struct's fields, and the name keeps its own
        // spelling, unlike in the macros.
        entries.push_back("{" + std::to_string(at[i]) + "UL, " + std::to_string(RawSize(p)) + "UL, " +
                          std::to_string(p.width) + "UL, " + std::to_string(p.height) + "UL, " +
                          std::to_string(FormCode(a.meaning)) + ", " + std::to_string(a.bitsPerPixel) + ", \"" +
                          p.name + "\"}");
    }
    t.Line();
    t.Line("/* Every picture in the pack's order, to be looked up by name at run time. */");
    t.Line("struct " + pack + "_entry {");
    t.Line("    unsigned long offset, size, width, height;");
    t.Line("    unsigned char form, bits_per_pixel;");
    t.Line("    const char* name;");
    t.Line("};");
    t.Line("static const struct " + pack + "_entry " + pack + "_index[" + upper + "_COUNT] = {");
    for (std::size_t i = 0; i < entries.size(); ++i) t.Line("    " + entries[i] + (i + 1 < entries.size() ? "," : ""));
    t.Line("};");
    t.Line();
    t.Line("#endif /* " + guard + " */");
    t.Flush();
}

// Must list the names WritePackHeader forms from the table's name, with the same default "assets".
// They do not depend on the picture, which is why that parameter has no name.
std::vector<std::string> PackOwnNames(const std::string& table, const ConvertedPicture&) {
    const std::string pack = table.empty() ? "assets" : table, upper = Upper(pack);
    return {upper + "_COUNT", upper + "_ALIGN", upper + "_SIZE", pack + "_entry", pack + "_index"};
}

// Must match the macros that WritePackHeader defines for each picture; a new one there needs its
// suffix here.
std::vector<std::string> PackNames(const ConvertedPicture& p) {
    const std::string name = Upper(p.name);
    std::vector<std::string> names;
    for (const char* suffix : {"_OFFSET", "_SIZE", "_WIDTH", "_HEIGHT", "_FORM", "_BITS_PER_PIXEL"}) names.push_back(name + suffix);
    if (p.frames) names.insert(names.end(), {name + "_FRAMES", name + "_FRAME_SIZE"});
    return names;
}

}  // namespace dotwright::output
