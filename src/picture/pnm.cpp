/*
 * Reads a netpbm picture in two stages: the header is parsed into a PnmFormat, with a check that
 * the file can hold the raster, and PnmPicture then turns the raster into pixels for a RowSink.
 * LoadPnm runs the first stage before it gives the file to the picture, which later reads from the
 * raster offset the header parse found. Bitmaps and gray pictures go out as palette indices,
 * colour ones as RGBA with alpha 255. Rows go out top down, each in windows of at most
 * kPiecePixels pixels, so memory does not grow with the picture. A sample above the maxval stops
 * the read with an exception, possibly after earlier windows have reached the sink.
 */
#include "picture/pnm.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/reading.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

// Longer numbers are refused whatever their value, so that no number needs more
// than 64 bits while it is read.
constexpr int kMaxDigits = 10;
// A header is normally a few dozen bytes, so its reader gets a small buffer; a longer one, say
// with big comments, just refills it.
constexpr std::size_t kHeaderBuffer = 4096;
constexpr std::size_t kPlainBuffer = 64 * 1024;

enum class Kind { Bitmap, Gray, Colour };

// The defaults matter for bitmaps: their header has no maxval field, so maxval stays 1, the
// largest value a bitmap pixel has.
struct PnmFormat {
    Kind kind = Kind::Bitmap;
    bool plain = false;
    std::int32_t width = 0, height = 0;
    std::uint32_t maxval = 1;
    std::uint64_t rasterOffset = 0;

    const char* Name() const { return kind == Kind::Bitmap ? "PBM" : kind == Kind::Gray ? "PGM" : "PPM"; }
    int Channels() const { return kind == Kind::Colour ? 3 : 1; }
};

// Both helpers take the format's name from `kind`, so `kind` must be set before either is called.
// Neither returns, which is what lets the switch cases below end in a call without a break.
[[noreturn]] void NotValid(const PnmFormat& f, const std::string& cause) { Malformed(f.Name(), cause); }
[[noreturn]] void EndsEarly(const PnmFormat& f, const char* where) { picture::EndsEarly(f.Name(), where); }

// A sample as 8 bits, rounded half up.
std::uint8_t Scale(std::uint32_t v, std::uint32_t maxval) {
    // Adding half the divisor first does the rounding: v 1 of maxval 2 gives (255 + 1) / 2 = 128.
    // With v and maxval at most 65535 the sum stays below 2^24, well inside 32 bits; maxval must
    // not be 0, which the header parse refuses.
    return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
}

// Takes what Peek returns, so -1 for the end of the window is neither space nor digit.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Passes over a comment from its '#' to its line end, which ends it; false when the
// file ends first.
bool SkipComment(ByteReader& s) {
    // Takes the '#' without looking at it: the caller has already peeked it.
    s.Take(1);
    for (int c = s.Peek(); c >= 0; c = s.Peek()) {
        s.Take(1);
        if (c == '\n' || c == '\r') return true;
    }
    return false;
}

// Passes over white space and comments; false at the end of the file.
bool SkipSpace(ByteReader& s) {
    for (int c = s.Peek(); c >= 0; c = s.Peek()) {
        if (c == '#') {
            // A comment cut off by the end of the file counts as the end, so callers report a file
            // that ends early.
            if (!SkipComment(s)) return false;
        } else if (IsSpace(c)) {
            s.Take(1);
        } else {
            return true;
        }
    }
    return false;
}

enum class Number { Ok, NotNumber, TooLong };

// Reads the decimal number at the scanner, which is not at white space, a comment
// or the end. A number ends at white space, a comment or the end of the file; the
// byte that ends it is not consumed.
Number ReadNumber(ByteReader& s, std::uint64_t& value) {
    int c = s.Peek();
    if (!IsDigit(c)) return Number::NotNumber;
    value = 0;
    for (int digits = 1; IsDigit(c); ++digits, c = s.Peek()) {
        // The eleventh digit is refused before it is added, and leading zeros count as digits. The
        // largest value that can come out is 9999999999, which fits 64 bits but not 32, so callers
        // must compare it with their limit before narrowing.
        if (digits > kMaxDigits) return Number::TooLong;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        s.Take(1);
    }
    // Digits followed by anything else, as in "12a", are not a number, though the digits have been
    // consumed by then.
    return c < 0 || IsSpace(c) || c == '#' ? Number::Ok : Number::NotNumber;
}

PnmFormat ReadPnmFormat(InputFile& file) {
    std::uint8_t head[3] = {};
    // A file under 3 bytes is not read at all; the count of 0 makes the signature check refuse it.
    const std::size_t got = file.Size() < 3 ? 0 : file.ReadAt(0, head, sizeof head);
    if (!IsPnmSignature(head, got)) throw InvalidPicture("Not a picture: the file is not PBM, PGM or PPM");
    PnmFormat f;
    const int type = head[1] - '0';
    // Types 1 to 3 are the plain forms and 4 to 6 the raw ones, in the same order of kinds. So 1
    // and 4 leave remainder 1 (bitmap), 2 and 5 leave 2 (gray), 3 and 6 leave 0 (colour).
    f.kind = type % 3 == 1 ? Kind::Bitmap : type % 3 == 2 ? Kind::Gray : Kind::Colour;
    f.plain = type <= 3;

    // Starts just after the type digit, at the white space or '#' that the signature check has
    // already seen there.
    ByteReader s(file, 2, file.Size(), kHeaderBuffer);
    // Reads one header field, from 1 to `limit`. Fields have no labels in the file, so the calls
    // below must keep the order width, height, maxval.
    auto field = [&](const char* name, std::uint64_t limit) {
        if (!SkipSpace(s)) EndsEarly(f, "in the header");
        std::uint64_t value = 0;
        switch (ReadNumber(s, value)) {
            case Number::Ok: break;
            case Number::NotNumber: NotValid(f, std::string("the ") + name + " is not a number");
            case Number::TooLong:
                NotValid(f, std::string("the ") + name + " has more than " + std::to_string(kMaxDigits) + " digits");
        }
        if (value == 0) NotValid(f, std::string(name) + " of 0");
        if (value > limit) NotValid(f, std::string("the ") + name + " is larger than " + std::to_string(limit));
        return value;
    };
    const std::uint64_t width = field("width", std::numeric_limits<std::int32_t>::max());
    const std::uint64_t height = field("height", std::numeric_limits<std::int32_t>::max());
    if (f.kind != Kind::Bitmap) f.maxval = static_cast<std::uint32_t>(field("maxval", 65535));

    // One white space byte, or a comment through its line end, before the raster.
    const int c = s.Peek();
    // ReadNumber accepts a last number that runs up to the end of the file, so a header with no
    // raster after it is caught here.
    if (c < 0) EndsEarly(f, "in the header");
    if (c != '#') {
        s.Take(1);
    } else if (!SkipComment(s)) {
        EndsEarly(f, "in the header");
    }
    // The reader has usually buffered raster bytes already; Offset does not count those, so this
    // is the first byte after the separator.
    f.rasterOffset = s.Offset();

    CheckPictureSize(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    f.width = static_cast<std::int32_t>(width);
    f.height = static_cast<std::int32_t>(height);

    // At most 3 x (2^31 - 1) samples of 2 bytes: no product below overflows.
    const std::uint64_t available = file.Size() - f.rasterOffset;
    // Must follow CheckPictureSize, which bounds the product.
    const std::uint64_t samples = width * height * static_cast<std::uint64_t>(f.Channels());
    std::uint64_t needed;
    // For plain pictures this is only the least the raster can take: 4 gray samples need 4 digits
    // and 3 separators, 7 bytes. A plain file that passes can still end early while it is read.
    if (f.plain) {
        // A digit a pixel for bitmaps; otherwise a digit a sample and a separator between.
        needed = f.kind == Kind::Bitmap ? samples : 2 * samples - 1;
    } else if (f.kind == Kind::Bitmap) {
        // Each row is padded to a whole byte, so the rounding comes before the multiplication: 10
        // pixels by 3 rows take 2 x 3 = 6 bytes, not 4.
        needed = (width + 7) / 8 * height;
    } else {
        needed = samples * (f.maxval > 255 ? 2 : 1);
    }
    if (needed > available) EndsEarly(f, "in the pixels");
    return f;
}

class PnmPicture final : public Picture {
public:
    PnmPicture(std::unique_ptr<InputFile> file, const PnmFormat& format) : file_(std::move(file)), f_(format) {
        if (f_.kind == Kind::Bitmap) {
            // In a bitmap 0 is white and 1 is black. The palette is filled to its full size
            // although only two entries are used.
            palette_.assign(kPaletteSize, Rgba{255, 255, 255, 255});
            palette_[1] = Rgba{0, 0, 0, 255};
            return;
        }
        // Complete when the maxval is at most 255, and only then looked up; larger maxvals go
        // through Scale for each sample. The cap keeps the index inside the table.
        for (std::uint32_t v = 0; v <= std::min(f_.maxval, 255u); ++v) narrow_[v] = Scale(v, f_.maxval);
        if (f_.kind == Kind::Gray) {
            // Raw samples of one byte go to the sink as they are, through a palette
            // made for the maxval; every other gray sample is scaled first.
            const bool direct = !f_.plain && f_.maxval <= 255;
            palette_.assign(kPaletteSize, Rgba{255, 255, 255, 255});
            for (std::uint32_t i = 0; i < kPaletteSize; ++i) {
                // Entries above the maxval stay white and are not reached, since ReadRaw refuses
                // such samples before the sink sees them.
                if (direct && i > f_.maxval) break;
                // For a raw maxval of 3 the sample 1 is itself the index and entry 1 holds gray
                // 85. Samples scaled beforehand need the identity palette instead.
                const std::uint8_t g = direct ? narrow_[i] : static_cast<std::uint8_t>(i);
                palette_[i] = Rgba{g, g, g, 255};
            }
        }
    }

    const char* FormatName() const override { return f_.Name(); }
    std::int32_t Width() const override { return f_.width; }
    std::int32_t Height() const override { return f_.height; }

    void ReadFrame(std::int32_t, RowSink& sink) override {
        // Indices mean nothing without the palette, so it goes first. It is empty for colour
        // pictures, which send none.
        if (!palette_.empty()) sink.SetPalette(palette_.data());
        if (f_.plain) {
            ReadPlain(sink);
        } else {
            ReadRaw(sink);
        }
    }

private:
    // Sizes the buffer for one window, not one row. The pointer holds until the next call, which
    // may reallocate.
    std::uint8_t* Out(std::size_t bytesPerPixel) {
        out_.resize(static_cast<std::size_t>(std::min(f_.width, kPiecePixels)) * bytesPerPixel);
        return out_.data();
    }

    [[noreturn]] void SampleTooLarge() const { NotValid(f_, "a sample is larger than the maxval"); }

    void ReadRaw(RowSink& sink) {
        ByteReader reader(*file_, f_.rasterOffset, file_->Size());
        const bool wide = f_.maxval > 255;
        const std::size_t sampleBytes = wide ? 2 : 1;
        const std::size_t pixelBytes = sampleBytes * static_cast<std::size_t>(f_.Channels());
        // Null for bitmaps and one-byte gray, whose bytes go to the sink straight from the
        // reader's buffer.
        std::uint8_t* out = f_.kind == Kind::Colour ? Out(4) : wide ? Out(1) : nullptr;
        const std::uint32_t maxval = f_.maxval;
        for (std::int32_t y = 0; y < f_.height; ++y) {
            for (std::int32_t x0 = 0; x0 < f_.width; x0 += kPiecePixels) {
                const std::int32_t count = std::min(kPiecePixels, f_.width - x0);
                const auto n = static_cast<std::size_t>(count);
                // A window of a bitmap must start on a byte boundary, so kPiecePixels has to be a
                // multiple of 8; only the last window of a row can then end in padding bits.
                const std::size_t bytes = f_.kind == Kind::Bitmap ? (n + 7) / 8 : n * pixelBytes;
                // `src` points into the reader's buffer and holds only until the next Take, so the
                // window is used up within this pass. The largest window, 6 bytes a pixel, must
                // fit the reader's capacity.
                const std::uint8_t* src = reader.Take(bytes);
                if (src == nullptr) EndsEarly(f_, "in the pixels");
                if (f_.kind == Kind::Bitmap) {
                    sink.PutPixels(y, x0, count, PixelFormat::Index1, src);
                } else if (f_.kind == Kind::Gray && !wide) {
                    // With a maxval of 255 no byte can be too large, so the scan is skipped.
                    if (maxval < 255 && *std::max_element(src, src + n) > maxval) SampleTooLarge();
                    sink.PutPixels(y, x0, count, PixelFormat::Index8, src);
                } else if (f_.kind == Kind::Gray) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Two-byte samples are stored high byte first: 1 then 0 is 256.
                        const std::uint32_t v = static_cast<std::uint32_t>(src[2 * i] << 8 | src[2 * i + 1]);
                        if (v > maxval) SampleTooLarge();
                        out[i] = Scale(v, maxval);
                    }
                    sink.PutPixels(y, x0, count, PixelFormat::Index8, out);
                } else {
                    for (std::size_t i = 0; i < n; ++i) {
                        for (std::size_t c = 0; c < 3; ++c) {
                            const std::size_t k = 3 * i + c;
                            const std::uint32_t v =
                                wide ? static_cast<std::uint32_t>(src[2 * k] << 8 | src[2 * k + 1]) : src[k];
                            // Checked before the lookup: entries of narrow_ above the maxval were
                            // not filled in.
                            if (v > maxval) SampleTooLarge();
                            out[4 * i + c] = wide ? Scale(v, maxval) : narrow_[v];
                        }
                        out[4 * i + 3] = 255;
                    }
                    sink.PutPixels(y, x0, count, PixelFormat::Rgba8, out);
                }
            }
        }
    }

    std::uint8_t PlainSample(ByteReader& s) const {
        if (!SkipSpace(s)) EndsEarly(f_, "in the pixels");
        std::uint64_t v = 0;
        switch (ReadNumber(s, v)) {
            case Number::Ok: break;
            case Number::NotNumber: NotValid(f_, "a sample is not a number");
            case Number::TooLong: NotValid(f_, "a sample has more than " + std::to_string(kMaxDigits) + " digits");
        }
        // Compared as 64 bits, before the cast: 4294967297 cut to 32 bits would pass as 1.
        if (v > f_.maxval) SampleTooLarge();
        const auto sample = static_cast<std::uint32_t>(v);
        return f_.maxval <= 255 ? narrow_[sample] : Scale(sample, f_.maxval);
    }

    void ReadPlain(RowSink& sink) {
        // One reader serves the whole raster, so line breaks in the text need not match the
        // picture's rows.
        ByteReader s(*file_, f_.rasterOffset, file_->Size(), kPlainBuffer);
        const bool colour = f_.kind == Kind::Colour;
        std::uint8_t* out = Out(colour ? 4 : 1);
        for (std::int32_t y = 0; y < f_.height; ++y) {
            for (std::int32_t x0 = 0; x0 < f_.width; x0 += kPiecePixels) {
                const std::int32_t count = std::min(kPiecePixels, f_.width - x0);
                const auto n = static_cast<std::size_t>(count);
                if (f_.kind == Kind::Bitmap) {
                    // Digits need no white space between them.
                    for (std::size_t i = 0; i < n; ++i) {
                        // So "101" is three pixels, which is why ReadNumber is not used here: it
                        // would read one number.
                        if (!SkipSpace(s)) EndsEarly(f_, "in the pixels");
                        const int c = s.Peek();
                        if (c != '0' && c != '1') NotValid(f_, "a pixel is not 0 or 1");
                        s.Take(1);
                        out[i] = static_cast<std::uint8_t>(c - '0');
                    }
                } else if (!colour) {
                    for (std::size_t i = 0; i < n; ++i) out[i] = PlainSample(s);
                } else {
                    for (std::size_t i = 0; i < n; ++i) {
                        out[4 * i] = PlainSample(s);
                        out[4 * i + 1] = PlainSample(s);
                        out[4 * i + 2] = PlainSample(s);
                        out[4 * i + 3] = 255;
                    }
                }
                // Plain bitmaps have been unpacked to a byte a pixel, so they go out as Index8,
                // with the same two palette entries as the raw Index1 form.
                sink.PutPixels(y, x0, count, colour ? PixelFormat::Rgba8 : PixelFormat::Index8, out);
            }
        }
    }

    // Kept open for the picture's life, as each ReadFrame reads the raster again.
    std::unique_ptr<InputFile> file_;
    PnmFormat f_;
    std::vector<Rgba> palette_;       // bitmaps and gray pictures
    std::uint8_t narrow_[256] = {};    // samples to 8 bits, for maxvals up to 255
    std::vector<std::uint8_t> out_;    // one window of converted pixels
};

}  // namespace

// The size is tested first, so a shorter `head` is not read past its end.
bool IsPnmSignature(const std::uint8_t* head, std::size_t size) {
    return size >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && (IsSpace(head[2]) || head[2] == '#');
}

std::unique_ptr<Picture> LoadPnm(std::unique_ptr<InputFile> file) {
    // The header is read before the file is moved into the picture; if it throws, the file is
    // released with the parameter.
    const PnmFormat format = ReadPnmFormat(*file);
    return std::make_unique<PnmPicture>(std::move(file), format);
}

}  // namespace dotwright::picture
