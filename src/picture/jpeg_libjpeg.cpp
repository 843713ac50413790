// JPEG through libjpeg-turbo.
//
// libjpeg reports a fatal error by calling error_exit, which must not return. A C++
// exception thrown from there would unwind through libjpeg's C frames, which are not
// built to be unwound, so error_exit jumps back to a setjmp instead. The jump crosses
// only libjpeg's frames and those of small functions below that hold no object with
// a destructor: each libjpeg call runs inside Guarded(), and everything the jump must
// not skip (the file, the sink, buffers) lives outside it. The reads from the file,
// which may throw, run in a function of their own that catches everything and keeps
// the exception to be thrown again once libjpeg is left.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "errors.hpp"
#include "picture/jpeg.hpp"
#include "picture/reading.hpp"
#include "platform/memory.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

constexpr std::size_t kInputBuffer = 64 * 1024;
constexpr JDIMENSION kBandRows = 16;
// The longest body a marker segment can have: its length field counts itself.
constexpr std::size_t kSegmentBody = 0xFFFF - 2;

// One decompression and what its callbacks need. Plain data, so that a jump back
// to Guarded() leaves nothing undestroyed.
struct Decoder {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    std::jmp_buf jump;
    InputFile* file = nullptr;
    std::exception_ptr* pending = nullptr;  // a failed read's exception
    const std::string* name = nullptr;       // the file as the user named it, for advice
    std::uint64_t offset = 0;                // of the next byte to read
    bool created = false;
    bool endOfFile = false;  // libjpeg wanted bytes past the end of the file
    int code = 0;            // libjpeg's message code of the error
    char message[JMSG_LENGTH_MAX] = {};
    JSAMPROW rows[kBandRows] = {};
    JDIMENSION wanted = 0, got = 0;  // of the band read last
    bool orient = false;             // the EXIF segment is wanted
    std::size_t exifSize = 0;        // of the first EXIF segment's body, once kept
    std::uint8_t buffer[kInputBuffer];
    std::uint8_t exif[kSegmentBody];
};

Decoder& Of(j_common_ptr cinfo) { return *static_cast<Decoder*>(cinfo->client_data); }
Decoder& Of(j_decompress_ptr cinfo) { return *static_cast<Decoder*>(cinfo->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    Decoder& d = Of(cinfo);
    d.code = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, d.message);
    std::longjmp(d.jump, 1);
}

// Warnings (corrupt data that libjpeg gets past) are not printed: viewers show such files.
void OutputMessage(j_common_ptr) {}

// Fills the buffer from the file; false at its end or when the read failed.
bool ReadMore(Decoder& d) noexcept {
    std::size_t got = 0;
    try {
        got = d.file->ReadAt(d.offset, d.buffer, sizeof d.buffer);
    } catch (...) {
        *d.pending = std::current_exception();
        return false;
    }
    if (got == 0) {
        d.endOfFile = true;
        return false;
    }
    d.offset += got;
    d.source.next_input_byte = d.buffer;
    d.source.bytes_in_buffer = got;
    return true;
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    Decoder& d = Of(cinfo);
    if (!ReadMore(d)) std::longjmp(d.jump, 1);
    return TRUE;
}

// The next byte of the segment being read; the source jumps out at the end of the file.
std::uint8_t NextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr& s = *cinfo->src;
    if (s.bytes_in_buffer == 0) (*s.fill_input_buffer)(cinfo);
    --s.bytes_in_buffer;
    return *s.next_input_byte++;
}

// APP1 segments: the first whose body is EXIF is kept, for its orientation; every
// other is passed over. Nothing else of them is held, so a file of many segments
// costs the time and memory of one (libjpeg's own saving appends each to a list it
// walks from the start, and keeps them all).
boolean ReadApp1(j_decompress_ptr cinfo) {
    Decoder& d = Of(cinfo);
    jpeg_source_mgr& s = *cinfo->src;
    const unsigned high = NextByte(cinfo);
    const unsigned length = high << 8 | NextByte(cinfo);
    // A length below 2 has no body: libjpeg goes on at the next byte, as for other segments.
    std::size_t left = length < 2 ? 0 : length - 2;
    // As the marker walk of jpeg_exif.cpp: a body of at least "Exif\0\0".
    if (d.orient && d.exifSize == 0 && left >= 6) {
        std::size_t got = 0;
        while (got < left) {
            if (s.bytes_in_buffer == 0) (*s.fill_input_buffer)(cinfo);
            const std::size_t n = std::min(left - got, s.bytes_in_buffer);
            std::memcpy(d.exif + got, s.next_input_byte, n);
            s.next_input_byte += n;
            s.bytes_in_buffer -= n;
            got += n;
            // Not EXIF: the rest is passed over.
            if (got >= 4 && std::memcmp(d.exif, "Exif", 4) != 0) break;
        }
        if (got == left && std::memcmp(d.exif, "Exif", 4) == 0) {
            d.exifSize = left;
            return TRUE;
        }
        left -= got;
    }
    if (left != 0) (*s.skip_input_data)(cinfo, static_cast<long>(left));
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    Decoder& d = Of(cinfo);
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (n <= d.source.bytes_in_buffer) {
        d.source.next_input_byte += n;
        d.source.bytes_in_buffer -= n;
        return;
    }
    d.offset += n - d.source.bytes_in_buffer;
    d.source.bytes_in_buffer = 0;
}

void Create(Decoder& d) {
    d.cinfo.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = ErrorExit;
    d.errors.output_message = OutputMessage;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.client_data = &d;
    d.source.init_source = InitSource;
    d.source.fill_input_buffer = FillInput;
    d.source.skip_input_data = SkipInput;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = TermSource;
    d.source.bytes_in_buffer = 0;
    d.source.next_input_byte = nullptr;
    d.cinfo.src = &d.source;
    jpeg_set_marker_processor(&d.cinfo, JPEG_APP0 + 1, ReadApp1);
}
void ReadHeader(Decoder& d) { jpeg_read_header(&d.cinfo, TRUE); }
void OutputSize(Decoder& d) { jpeg_calc_output_dimensions(&d.cinfo); }
void Start(Decoder& d) { jpeg_start_decompress(&d.cinfo); }
void ReadBand(Decoder& d) { d.got = jpeg_read_scanlines(&d.cinfo, d.rows, d.wanted); }

// Runs one libjpeg step; false when it failed (the decoder says why).
bool Guarded(Decoder& d, void (*step)(Decoder&)) {
    if (setjmp(d.jump) != 0) return false;
    step(d);
    return true;
}

// The lowercase-first message of libjpeg, as the cause of ours.
std::string Cause(const Decoder& d) {
    std::string text = d.message;
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string MiB(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

// Throws what the failed step of `d` means; `where` is the part of the file it read.
[[noreturn]] void Fail(const Decoder& d, std::exception_ptr pending, const char* where) {
    if (pending) std::rethrow_exception(pending);
    if (d.endOfFile) EndsEarly("JPEG", where);
    switch (d.code) {
        case JERR_NO_BACKING_STORE:
        case JERR_OUT_OF_MEMORY:
            // Not reached while the estimate below holds libjpeg's allocations.
            throw UnsupportedPicture("JPEG image is too large to decode: " + std::to_string(d.cinfo.image_width) + " x " +
                                     std::to_string(d.cinfo.image_height) + " pixels need more than " +
                                     MiB(static_cast<std::uint64_t>(d.cinfo.mem->max_memory_to_use)));
        case JERR_SOF_UNSUPPORTED:
        case JERR_BAD_PRECISION: {
            // Lossless and 12-bit pictures are valid, and other decoders read them.
            const int value = d.cinfo.err->msg_parm.i[0];
            const bool frame = d.code == JERR_SOF_UNSUPPORTED;
            const std::string advice = UnreadJpegAdvice(frame ? JpegFrameHeader{value, 0} : JpegFrameHeader{0, value}, *d.name);
            if (!advice.empty()) throw UnsupportedPicture(advice);
            // FF C8 is reserved, no frame at all; the others are hierarchical frames.
            if (frame && value == 0xC8) Malformed("JPEG", Cause(d));
            throw UnsupportedPicture("Unsupported JPEG image: " + Cause(d));
        }
        case JERR_NOT_COMPILED:
        case JERR_NOTIMPL:
        case JERR_CCIR601_NOTIMPL:
        case JERR_ARITH_NOTIMPL:
        case JERR_CONVERSION_NOTIMPL:
        case JERR_COMPONENT_COUNT:
        case JERR_IMAGE_TOO_BIG:
            throw UnsupportedPicture("Unsupported JPEG image: " + Cause(d));
        default:
            Malformed("JPEG", Cause(d));
    }
}

// What loading learnt and decoding needs again.
struct Header {
    std::int32_t width = 0, height = 0;  // as stored, and as decoded: at 1 / scale
    std::int32_t imageWidth = 0, imageHeight = 0;  // as stored, whole
    int scale = 1;                                 // of 1, 2, 4 and 8
    int orientation = 1;
    J_COLOR_SPACE out = JCS_EXT_BGR;
    bool invertedCmyk = false;  // Adobe's CMYK, 0 for full ink
    std::uint64_t held = 0;     // bytes of the whole picture held for a quarter turn
    std::uint64_t decoder = 0;  // what libjpeg allocates
    std::uint64_t need = 0;     // all that decoding holds: libjpeg's, the band, a row, the whole picture
};

// libjpeg's tables, pools and the decompression object: measured at 18 to 54 KiB.
constexpr std::uint64_t kDecoderFixed = 64 * 1024;

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; }

// What libjpeg will allocate for the decoding whose headers and output size `c` holds,
// read before it allocates any of it: with more than one scan, every coefficient (64
// of two bytes a block, blocks rounded to whole MCUs, whatever the scale); always, the
// row groups of each component with their context rows, at the size its blocks are
// decoded to (8 samples a side, fewer at a reduced scale), and the upsampler's rows.
std::uint64_t DecoderMemory(jpeg_decompress_struct& c) {
    const bool whole = jpeg_has_multiple_scans(&c) != 0;
    std::uint64_t total = kDecoderFixed;
    const auto width = static_cast<std::uint64_t>(c.output_width);
    const auto least = static_cast<std::uint64_t>(c.min_DCT_scaled_size);
    for (int i = 0; i < c.num_components; ++i) {
        const jpeg_component_info& k = c.comp_info[i];
        const std::uint64_t blocksWide = RoundUp(k.width_in_blocks, static_cast<std::uint64_t>(k.h_samp_factor));
        if (whole)
            total += MemoryProduct(blocksWide, RoundUp(k.height_in_blocks, static_cast<std::uint64_t>(k.v_samp_factor)), 128);
        // A row group is v_samp_factor blocks of DCT_scaled_size rows, over least sizes;
        // the buffer holds least + 2 groups.
        const auto side = static_cast<std::uint64_t>(k.DCT_scaled_size);
        total += MemoryProduct(blocksWide * side, static_cast<std::uint64_t>(k.v_samp_factor) * side / least * (least + 2));
        total += MemoryProduct(RoundUp(width, 8 * static_cast<std::uint64_t>(c.max_h_samp_factor)),
                               static_cast<std::uint64_t>(c.max_v_samp_factor));
    }
    return total;
}

class Decoding {
public:
    Decoding(InputFile& file, const std::string& name) : d_(std::make_unique<Decoder>()) {
        d_->file = &file;
        d_->name = &name;
        d_->pending = &pending_;
        if (!Guarded(*d_, Create)) Fail(*d_, pending_, "before the image data");
    }
    ~Decoding() {
        if (d_->created) jpeg_destroy_decompress(&d_->cinfo);
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    Decoder& operator*() { return *d_; }
    void Step(void (*step)(Decoder&), const char* where) {
        if (!Guarded(*d_, step)) Fail(*d_, pending_, where);
    }

private:
    std::unique_ptr<Decoder> d_;
    std::exception_ptr pending_;
};

// Reads the headers of a fresh decoding and chooses the colours it gives, and the
// scale: each side 1 / `scale` of the picture's (rounded up), libjpeg shrinking the
// blocks as it decodes them.
Header ReadHeaders(Decoding& decoding, bool orient, int scale = 1) {
    Decoder& d = *decoding;
    d.orient = orient;
    decoding.Step(ReadHeader, "before the image data");
    jpeg_decompress_struct& c = d.cinfo;
    Header h;
    h.imageWidth = static_cast<std::int32_t>(c.image_width);
    h.imageHeight = static_cast<std::int32_t>(c.image_height);
    CheckPictureSize(h.imageWidth, h.imageHeight);
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE: h.out = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: h.out = JCS_EXT_BGR; break;
        case JCS_CMYK:
        case JCS_YCCK:
            h.out = JCS_CMYK;
            h.invertedCmyk = c.saw_Adobe_marker != 0;
            break;
        default:
            throw UnsupportedPicture("Unsupported JPEG image: " + std::to_string(c.num_components) +
                                     " colour components of no colour space it names");
    }
    c.out_color_space = h.out;
    c.scale_num = 1;
    c.scale_denom = static_cast<unsigned>(scale);
    decoding.Step(OutputSize, "before the image data");
    h.scale = scale;
    h.width = static_cast<std::int32_t>(c.output_width);
    h.height = static_cast<std::int32_t>(c.output_height);
    if (d.exifSize != 0) h.orientation = ExifOrientation(d.exif, d.exifSize);
    const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
    const std::uint64_t outBytes = h.out == JCS_GRAYSCALE ? 1 : 3;
    if (h.orientation >= 5) h.held = pixels * outBytes;
    h.decoder = DecoderMemory(c);
    const auto w = static_cast<std::uint64_t>(h.width);
    const std::uint64_t rows = w * static_cast<std::uint64_t>(c.num_components) * kBandRows + w * outBytes + sizeof(Decoder);
    h.need = h.decoder + rows + h.held;
    // Without a run's limit, the decoder keeps one of its own.
    if (WorkingMemoryLimit() == 0 && h.need > kJpegMemoryLimit)
        throw UnsupportedPicture("JPEG image is too large to decode: " + std::to_string(h.imageWidth) + " x " +
                                 std::to_string(h.imageHeight) + " pixels need " + MiB(h.need) + ", more than " +
                                 MiB(kJpegMemoryLimit));
    // libjpeg refuses at the same figure as the run, and holds the coefficients in memory
    // or not at all (it has no backing store).
    c.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(h.decoder, LONG_MAX));
    return h;
}

class JpegPicture final : public Picture {
public:
    // Reads `file`, which a picture at another scale may own and share.
    JpegPicture(InputFile& file, const Header& header, std::string name, std::unique_ptr<InputFile> owned = nullptr)
        : owned_(std::move(owned)), file_(file), header_(header), name_(std::move(name)) {}

    const char* FormatName() const override { return "JPEG"; }
    std::int32_t Width() const override { return header_.orientation >= 5 ? header_.height : header_.width; }
    std::int32_t Height() const override { return header_.orientation >= 5 ? header_.width : header_.height; }
    std::uint64_t ReadingMemory(std::int32_t) const override { return header_.need; }

    // libjpeg decodes each block straight to its reduced size (at 1/8, its mean).
    std::unique_ptr<Picture> Reduced(std::int32_t factor) override {
        if (header_.scale != 1 || (factor != 2 && factor != 4 && factor != 8)) return nullptr;
        Decoding decoding(file_, name_);
        const Header h = ReadHeaders(decoding, header_.orientation != 1, factor);
        if (h.imageWidth != header_.imageWidth || h.imageHeight != header_.imageHeight ||
            h.orientation != header_.orientation || h.out != header_.out)
            Malformed("JPEG", "the file changed while it was read");
        return std::make_unique<JpegPicture>(file_, h, name_);
    }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame != 0) throw std::out_of_range("JPEG frame " + std::to_string(frame));
        const bool turned = header_.orientation >= 5;
        std::string what = "Reading a JPEG of " + std::to_string(turned ? header_.imageHeight : header_.imageWidth) + " x " +
                           std::to_string(turned ? header_.imageWidth : header_.imageHeight) + " pixels";
        if (header_.scale != 1) what += " at 1/" + std::to_string(header_.scale) + " scale";
        const WorkingMemory held(header_.need, what);
        Decoding decoding(file_, name_);
        Decoder& d = *decoding;
        const Header h = ReadHeaders(decoding, header_.orientation != 1, header_.scale);
        if (h.width != header_.width || h.height != header_.height || h.out != header_.out)
            Malformed("JPEG", "the file changed while it was read");
        decoding.Step(Start, "in the image data");
        if (h.out == JCS_GRAYSCALE) {
            Rgba grey[kPaletteSize];
            for (std::size_t i = 0; i < kPaletteSize; ++i) {
                const auto v = static_cast<std::uint8_t>(i);
                grey[i] = Rgba{v, v, v, 255};
            }
            sink.SetPalette(grey);
        }
        const std::size_t w = static_cast<std::size_t>(h.width);
        const std::size_t channels = static_cast<std::size_t>(d.cinfo.output_components);
        const std::size_t outBytes = h.out == JCS_GRAYSCALE ? 1 : 3;
        const PixelFormat format = h.out == JCS_GRAYSCALE ? PixelFormat::Index8 : PixelFormat::Bgr8;
        std::vector<std::uint8_t> band(w * channels * kBandRows), row(w * outBytes);
        platform::LargeBuffer whole;
        if (header_.orientation >= 5) whole = platform::LargeBuffer(static_cast<std::size_t>(h.held));
        const int o = header_.orientation;
        const bool mirror = o == 2 || o == 3, upsideDown = o == 3 || o == 4;
        std::int32_t y = 0;
        while (y < h.height) {
            d.wanted = std::min<JDIMENSION>(kBandRows, static_cast<JDIMENSION>(h.height - y));
            for (JDIMENSION k = 0; k < d.wanted; ++k) d.rows[k] = band.data() + k * w * channels;
            decoding.Step(ReadBand, "in the image data");
            if (d.got == 0) EndsEarly("JPEG", "in the image data");
            for (JDIMENSION k = 0; k < d.got; ++k, ++y) {
                const std::uint8_t* in = d.rows[k];
                std::uint8_t* out = o >= 5 ? whole.data() + static_cast<std::size_t>(y) * w * outBytes : row.data();
                Convert(h, in, out, w);
                if (o >= 5) continue;
                if (mirror) Mirror(out, w, outBytes);
                Put(sink, upsideDown ? h.height - 1 - y : y, out, h.width, format, outBytes);
            }
        }
        if (o >= 5) Turn(sink, h, whole.data(), format, outBytes);
    }

private:
    // The decoder's samples of a row as the pixel format handed on.
    static void Convert(const Header& h, const std::uint8_t* in, std::uint8_t* out, std::size_t w) {
        if (h.out != JCS_CMYK) {
            std::memcpy(out, in, w * (h.out == JCS_GRAYSCALE ? 1 : 3));
            return;
        }
        // Ink to light: each channel is what its ink and black leave, (255 - C)(255 - K).
        const auto times = [](unsigned a, unsigned b) {
            const unsigned t = a * b + 128;
            return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
        };
        for (std::size_t x = 0; x < w; ++x, in += 4, out += 3) {
            const unsigned c = h.invertedCmyk ? in[0] : 255u - in[0], m = h.invertedCmyk ? in[1] : 255u - in[1],
                           yl = h.invertedCmyk ? in[2] : 255u - in[2], k = h.invertedCmyk ? in[3] : 255u - in[3];
            out[0] = times(yl, k), out[1] = times(m, k), out[2] = times(c, k);
        }
    }

    static void Mirror(std::uint8_t* row, std::size_t w, std::size_t bytes) {
        for (std::size_t a = 0, b = w - 1; a < b; ++a, --b)
            std::swap_ranges(row + a * bytes, row + a * bytes + bytes, row + b * bytes);
    }

    static void Put(RowSink& sink, std::int32_t y, const std::uint8_t* pixels, std::int32_t width, PixelFormat format,
                    std::size_t bytes) {
        for (std::int32_t x = 0; x < width; x += kPiecePixels)
            sink.PutPixels(y, x, std::min(kPiecePixels, width - x), format, pixels + static_cast<std::size_t>(x) * bytes);
    }

    // The rows of a picture turned by a quarter, gathered from the whole stored one.
    void Turn(RowSink& sink, const Header& h, const std::uint8_t* stored, PixelFormat format, std::size_t bytes) {
        const std::int32_t width = Width(), height = Height();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * bytes);
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                const StoredAt at = OrientedSource(h.orientation, x, y, h.width, h.height);
                std::memcpy(row.data() + static_cast<std::size_t>(x) * bytes,
                            stored + (static_cast<std::size_t>(at.y) * static_cast<std::size_t>(h.width) +
                                      static_cast<std::size_t>(at.x)) * bytes,
                            bytes);
            }
            Put(sink, y, row.data(), width, format, bytes);
        }
    }

    std::unique_ptr<InputFile> owned_;  // none at a reduced scale: the whole picture's file
    InputFile& file_;
    Header header_;
    std::string name_;
};

}  // namespace

bool JpegIsRead() { return true; }

std::unique_ptr<Picture> LoadJpeg(std::unique_ptr<InputFile> file, const LoadOptions& options) {
    Header header;
    {
        Decoding decoding(*file, options.name);
        header = ReadHeaders(decoding, options.orient);
    }
    InputFile& read = *file;
    return std::make_unique<JpegPicture>(read, header, options.name, std::move(file));
}

}  // namespace dotwright::picture
