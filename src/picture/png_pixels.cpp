// PNG rows: unfiltered as they are inflated, then handed over as palette indexes
// (palette and gray pictures of up to 8 bits) or as Rgba8 through a bounded scratch
// window. Interlaced pictures are gathered into one copy of at most 4 bytes a pixel.
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "picture/png.hpp"
#include "picture/png_filters.hpp"
#include "picture/png_stream.hpp"
#include "platform/cores.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

// A size of memory, or bad_alloc when this build cannot address it.
std::size_t Bytes(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw std::bad_alloc();
    return static_cast<std::size_t>(n);
}

template <std::size_t B>
void UnfilterRow(std::uint8_t filter, std::uint8_t* __restrict row, const std::uint8_t* __restrict prev, std::size_t n) {
    switch (filter) {
        case 0: return;
        case 1:
            if (!filters::UnfilterWide(filter, row, prev, n, B)) filters::UnfilterPixels<B>(row, prev, n, filters::Left{});
            return;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
            return;
        case 3:
            if (!filters::UnfilterWide(filter, row, prev, n, B)) filters::UnfilterPixels<B>(row, prev, n, filters::Average{});
            return;
        case 4:
            if (!filters::UnfilterWide(filter, row, prev, n, B)) filters::UnfilterPixels<B>(row, prev, n, filters::Paeth{});
            return;
        default: Malformed("PNG", "unknown filter type " + std::to_string(filter));
    }
}

// Undoes the filter of one row in place; `prev` is the row above (zeros for the first),
// `bpp` the bytes of a pixel (1 for pictures of fewer bits), which divides `size`.
void Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t size, std::size_t bpp) {
    switch (bpp) {
        case 1: return UnfilterRow<1>(filter, row, prev, size);
        case 2: return UnfilterRow<2>(filter, row, prev, size);
        case 3: return UnfilterRow<3>(filter, row, prev, size);
        case 4: return UnfilterRow<4>(filter, row, prev, size);
        case 6: return UnfilterRow<6>(filter, row, prev, size);
        default: return UnfilterRow<8>(filter, row, prev, size);
    }
}

// Converts `count` pixels of a stored row, from pixel `first`, to Rgba8 bytes `step`
// apart. 16-bit samples are rounded to 8 bits; the transparent key is compared first.
using RgbaConverter = void (*)(const std::uint8_t* src, std::size_t first, std::size_t count, const PngFormat& f,
                               std::uint8_t* out, std::size_t step);

template <int Depth>
std::uint32_t Sample(const std::uint8_t* src, std::size_t k) {
    if constexpr (Depth == 8) {
        return src[k];
    } else {
        return static_cast<std::uint32_t>(src[2 * k]) << 8 | src[2 * k + 1];
    }
}

template <int Depth>
std::uint8_t Reduce(std::uint32_t v) {
    if constexpr (Depth == 8) {
        return static_cast<std::uint8_t>(v);
    } else {
        return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
}

template <int Type, int Depth>
void ToRgba(const std::uint8_t* src, std::size_t first, std::size_t count, const PngFormat& f, std::uint8_t* out,
            std::size_t step) {
    constexpr std::size_t channels = Type == 0 ? 1 : Type == 2 ? 3 : Type == 4 ? 2 : 4;
    for (std::size_t i = 0; i < count; ++i, out += step) {
        const std::size_t k = (first + i) * channels;
        if constexpr (Type == 0) {
            const std::uint32_t v = Sample<Depth>(src, k);
            out[0] = out[1] = out[2] = Reduce<Depth>(v);
            out[3] = f.hasKey && v == f.key[0] ? 0 : 255;
        } else if constexpr (Type == 2) {
            const std::uint32_t r = Sample<Depth>(src, k), g = Sample<Depth>(src, k + 1), b = Sample<Depth>(src, k + 2);
            out[0] = Reduce<Depth>(r), out[1] = Reduce<Depth>(g), out[2] = Reduce<Depth>(b);
            out[3] = f.hasKey && r == f.key[0] && g == f.key[1] && b == f.key[2] ? 0 : 255;
        } else if constexpr (Type == 4) {
            out[0] = out[1] = out[2] = Reduce<Depth>(Sample<Depth>(src, k));
            out[3] = Reduce<Depth>(Sample<Depth>(src, k + 1));
        } else {
            for (std::size_t c = 0; c < 4; ++c) out[c] = Reduce<Depth>(Sample<Depth>(src, k + c));
        }
    }
}

RgbaConverter ConverterFor(const PngFormat& f) {
    const bool wide = f.bitDepth == 16;
    switch (f.colourType) {
        case 0: return ToRgba<0, 16>;
        case 2: return wide ? ToRgba<2, 16> : ToRgba<2, 8>;
        case 4: return wide ? ToRgba<4, 16> : ToRgba<4, 8>;
        default: return wide ? ToRgba<6, 16> : ToRgba<6, 8>;
    }
}

// Opaque RGB pixels as the BGR bytes that the ink stage's fast loops take.
void SwapRedAndBlue(const std::uint8_t* __restrict rgb, std::size_t n, std::uint8_t* __restrict bgr) {
    for (std::size_t i = 0; i < n; ++i) bgr[3 * i] = rgb[3 * i + 2], bgr[3 * i + 1] = rgb[3 * i + 1], bgr[3 * i + 2] = rgb[3 * i];
}

PixelFormat IndexFormat(int depth) {
    switch (depth) {
        case 1: return PixelFormat::Index1;
        case 2: return PixelFormat::Index2;
        case 4: return PixelFormat::Index4;
        default: return PixelFormat::Index8;
    }
}

// How an interlaced picture's copy keeps a pixel: as stored for indexes; otherwise as
// little of its colour as the later stages can tell apart (no alpha where it is opaque).
enum class Kept : std::uint8_t { Indexes, Grey, Bgr, Rgba };

Kept KeptAs(const PngFormat& f) {
    if (f.Indexed()) return Kept::Indexes;
    if (f.hasKey || f.colourType == 4 || f.colourType == 6) return Kept::Rgba;
    return f.colourType == 0 ? Kept::Grey : Kept::Bgr;
}

// The bytes of a row of an interlaced picture's copy.
std::uint64_t Stride(const PngFormat& f, std::uint64_t rowBytes) {
    const auto w = static_cast<std::uint64_t>(f.width);
    switch (KeptAs(f)) {
        case Kept::Indexes: return rowBytes;
        case Kept::Grey: return w;
        case Kept::Bgr: return 3 * w;
        default: return 4 * w;
    }
}

// The two rows the filters need, and an interlaced picture's copy.
std::uint64_t Need(const PngFormat& f) {
    const std::uint64_t row = PngRowBytes(f, f.width), rows = MemoryProduct(2, 8 + row);
    if (!f.interlaced) return rows;
    const std::uint64_t copy = MemoryProduct(Stride(f, row), static_cast<std::uint64_t>(f.height));
    return copy > UINT64_MAX - rows ? UINT64_MAX : rows + copy;
}

class PngDecoder {
public:
    PngDecoder(InputFile& file, const PngFormat& f, RowSink& sink)
        : f_(f), sink_(sink), rows_(Need(f), "Reading a PNG of " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels"),
          stream_(file, f), convert_(f.Indexed() ? nullptr : ConverterFor(f)),
          rgbaAsStored_(f.colourType == 6 && f.bitDepth == 8), opaqueRgb_(f.colourType == 2 && f.bitDepth == 8 && !f.hasKey),
          bpp_(static_cast<std::size_t>(std::max(1, f.BitsPerPixel() / 8))),
          rowBytes_(Bytes(PngRowBytes(f, f.width))) {
        // Rows of either buffer start `bpp_` zero bytes in.
        cur_.assign(bpp_ + rowBytes_, 0);
        prev_.assign(bpp_ + rowBytes_, 0);
    }

    void Decode() {
        if (f_.interlaced) return DecodeInterlaced();
        if (f_.Indexed()) sink_.SetPalette(f_.palette.data());
        if (convert_ != nullptr && !rgbaAsStored_)
            scratch_.resize(static_cast<std::size_t>(std::min(f_.width, kPiecePixels)) * 4);
        // Large pictures are inflated beside the unfiltering and the conversion; where a
        // second thread cannot be had, or has no processor of its own, in turn as small
        // ones are.
        const std::uint64_t total = (std::uint64_t{rowBytes_} + 1) * static_cast<std::uint64_t>(f_.height);
        if (total >= InflateAhead::kBlock * InflateAhead::kBlocks && platform::UsableCores() > 1) {
            try {
                ahead_ = std::make_unique<InflateAhead>(stream_, total);
            } catch (const std::system_error&) {
                ahead_.reset();
            }
        }
        if (f_.width <= kBandWidth) {
            DecodeBands();
        } else {
            DecodeRows();
        }
        if (ahead_ != nullptr) return ahead_->Finish();
        stream_.Finish();
    }

private:
    // Narrower rows than this are inflated, unfiltered and handed over many at a time.
    static constexpr std::int32_t kBandWidth = kPiecePixels / 8;

    void DecodeRows() {
        for (std::int32_t y = 0; y < f_.height; ++y) {
            const std::uint8_t* row = NextRow(rowBytes_);
            if (convert_ == nullptr || rgbaAsStored_) {
                Deliver(y, row);
                continue;
            }
            for (std::int32_t x0 = 0; x0 < f_.width; x0 += kPiecePixels) {
                const std::int32_t n = std::min(kPiecePixels, f_.width - x0);
                if (opaqueRgb_) {
                    SwapRedAndBlue(row + 3 * static_cast<std::size_t>(x0), static_cast<std::size_t>(n), scratch_.data());
                    sink_.PutPixels(y, x0, n, PixelFormat::Bgr8, scratch_.data());
                    continue;
                }
                convert_(row, static_cast<std::size_t>(x0), static_cast<std::size_t>(n), f_, scratch_.data(), 4);
                sink_.PutPixels(y, x0, n, PixelFormat::Rgba8, scratch_.data());
            }
        }
    }

    // Up to a window of pixels of whole rows at a time: inflated together, unfiltered
    // into rows that follow one another with no filter byte between them, then handed
    // over in one call. Rows before a bad filter type or the end of the data are still
    // handed over first, as row by row.
    void DecodeBands() {
        const std::size_t n = rowBytes_, stored = n + 1;
        // No more rows than the picture has: a small one's band is sized to it.
        const std::int32_t per = std::min(kPiecePixels / f_.width, f_.height);
        const auto w = static_cast<std::size_t>(f_.width);
        block_.resize(static_cast<std::size_t>(per) * stored);
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(per) * n);
        if (convert_ != nullptr && !rgbaAsStored_) scratch_.resize(static_cast<std::size_t>(per) * w * 4);
        std::vector<std::uint8_t> above(n, 0);  // the row before the band
        for (std::int32_t y0 = 0; y0 < f_.height;) {
            const std::int32_t want = std::min(per, f_.height - y0);
            const std::size_t got = ahead_ != nullptr ? ahead_->ReadUpTo(block_.data(), static_cast<std::size_t>(want) * stored)
                                                      : stream_.ReadUpTo(block_.data(), static_cast<std::size_t>(want) * stored);
            const auto whole = static_cast<std::int32_t>(got / stored);
            std::int32_t done = 0;
            int bad = -1;
            if (n == bpp_) {
                done = UnfilterPixelRows(block_.data(), rows.data(), above.data(), whole, n, bad);
            } else {
                const std::uint8_t* prev = above.data();
                for (; done < whole; ++done) {
                    const std::uint8_t* in = block_.data() + static_cast<std::size_t>(done) * stored;
                    std::uint8_t* out = rows.data() + static_cast<std::size_t>(done) * n;
                    if (in[0] > 4) {
                        bad = in[0];
                        break;
                    }
                    std::memcpy(out, in + 1, n);
                    Unfilter(in[0], out, prev, n, bpp_);
                    prev = out;
                }
            }
            if (done > 0) {
                std::copy_n(rows.data() + static_cast<std::size_t>(done - 1) * n, n, above.data());
                DeliverBand(y0, done, rows.data());
            }
            if (bad >= 0) Malformed("PNG", "unknown filter type " + std::to_string(bad));
            if (whole < want) {
                if (ahead_ != nullptr) ahead_->Fail();
                stream_.Fail();
            }
            y0 += want;
        }
    }

    // Unfilters `count` stored rows of one pixel of `n` bytes from `in` into `out`, one
    // after another; `above` is the row before them. The pixel to the left is zero, so
    // each filter adds nothing, the byte above or half of it. Stops before a row of an
    // unknown filter type, which it puts in `bad`; returns the rows done.
    static std::int32_t UnfilterPixelRows(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                          const std::uint8_t* above, std::int32_t count, std::size_t n, int& bad) {
        if (n == 1) {
            std::uint8_t up = above[0];
            for (std::int32_t r = 0; r < count; ++r, in += 2) {
                const std::uint8_t filter = in[0];
                if (filter > 4) {
                    bad = filter;
                    return r;
                }
                const std::uint8_t add = filter < 2 ? 0 : filter == 3 ? static_cast<std::uint8_t>(up >> 1) : up;
                up = static_cast<std::uint8_t>(in[1] + add);
                out[r] = up;
            }
            return count;
        }
        const std::uint8_t* prev = above;
        for (std::int32_t r = 0; r < count; ++r, in += n + 1, out += n) {
            const std::uint8_t filter = in[0];
            if (filter > 4) {
                bad = filter;
                return r;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t add = filter < 2 ? 0 : filter == 3 ? static_cast<std::uint8_t>(prev[i] >> 1) : prev[i];
                out[i] = static_cast<std::uint8_t>(in[1 + i] + add);
            }
            prev = out;
        }
        return count;
    }

    // Hands over `count` unfiltered rows from y0, stored one after another.
    void DeliverBand(std::int32_t y0, std::int32_t count, const std::uint8_t* rows) {
        const std::size_t pixels = static_cast<std::size_t>(count) * static_cast<std::size_t>(f_.width);
        if (f_.Indexed()) return sink_.PutRows(y0, count, f_.width, IndexFormat(f_.bitDepth), rows, rowBytes_);
        if (rgbaAsStored_) return sink_.PutRows(y0, count, f_.width, PixelFormat::Rgba8, rows, rowBytes_);
        // Samples of 8 and 16 bits fill their rows exactly: the band is one run of pixels.
        if (opaqueRgb_) {
            SwapRedAndBlue(rows, pixels, scratch_.data());
            return sink_.PutRows(y0, count, f_.width, PixelFormat::Bgr8, scratch_.data(), 3 * static_cast<std::size_t>(f_.width));
        }
        convert_(rows, 0, pixels, f_, scratch_.data(), 4);
        sink_.PutRows(y0, count, f_.width, PixelFormat::Rgba8, scratch_.data(), 4 * static_cast<std::size_t>(f_.width));
    }

    // Inflates and unfilters the next stored row of `n` bytes; valid until the next call.
    const std::uint8_t* NextRow(std::size_t n) {
        std::swap(cur_, prev_);
        std::uint8_t* row = cur_.data() + bpp_;
        // The filter byte lands in the last zero byte before the row.
        if (ahead_ != nullptr) {
            ahead_->Read(row - 1, n + 1);
        } else {
            stream_.Read(row - 1, n + 1);
        }
        const std::uint8_t filter = row[-1];
        row[-1] = 0;
        Unfilter(filter, row, prev_.data() + bpp_, n, bpp_);
        return row;
    }

    // Hands over a whole row stored as the sink takes it: indexes, or Rgba8.
    void Deliver(std::int32_t y, const std::uint8_t* row) {
        const PixelFormat format = f_.Indexed() ? IndexFormat(f_.bitDepth) : PixelFormat::Rgba8;
        const std::size_t bits = f_.Indexed() ? static_cast<std::size_t>(f_.bitDepth) : 32;
        for (std::int32_t x0 = 0; x0 < f_.width; x0 += kPiecePixels)
            sink_.PutPixels(y, x0, std::min(kPiecePixels, f_.width - x0), format,
                            row + static_cast<std::size_t>(x0) * bits / 8);
    }

    void DecodeInterlaced() {
        // The copy holds rows as Deliver takes them: packed indexes, or Rgba8.
        const std::uint64_t stride = Stride(f_, rowBytes_);
        std::vector<std::uint8_t> picture(Bytes(stride * static_cast<std::uint64_t>(f_.height)), 0);
        const auto depth = static_cast<std::size_t>(f_.bitDepth);
        const Kept kept = KeptAs(f_);
        const std::size_t keptBytes = kept == Kept::Grey ? 1 : 3;
        if (kept == Kept::Grey || kept == Kept::Bgr) scratch_.resize(static_cast<std::size_t>(std::min(f_.width, kPiecePixels)) * 4);
        for (const auto& pass : kAdam7) {
            const std::int64_t pw = (std::int64_t{f_.width} - pass[0] + pass[2] - 1) / pass[2];
            const std::int64_t ph = (std::int64_t{f_.height} - pass[1] + pass[3] - 1) / pass[3];
            if (pw <= 0 || ph <= 0) continue;
            // Each pass is filtered on its own: its first row has a row of zeros above it.
            std::fill(cur_.begin(), cur_.end(), std::uint8_t{0});
            const std::size_t n = Bytes(PngRowBytes(f_, pw));
            const auto x0 = static_cast<std::size_t>(pass[0]), dx = static_cast<std::size_t>(pass[2]);
            const auto count = static_cast<std::size_t>(pw);
            for (std::int64_t r = 0; r < ph; ++r) {
                const std::uint8_t* row = NextRow(n);
                const auto y = static_cast<std::size_t>(pass[1] + r * pass[3]);
                std::uint8_t* out = picture.data() + y * static_cast<std::size_t>(stride);
                if (kept == Kept::Rgba) {
                    convert_(row, 0, count, f_, out + 4 * x0, 4 * dx);
                } else if (kept != Kept::Indexes) {
                    for (std::size_t i0 = 0; i0 < count; i0 += kPiecePixels) {
                        const std::size_t m = std::min<std::size_t>(kPiecePixels, count - i0);
                        convert_(row, i0, m, f_, scratch_.data(), 4);
                        for (std::size_t i = 0; i < m; ++i) {
                            const std::uint8_t* p = scratch_.data() + 4 * i;
                            std::uint8_t* q = out + (x0 + (i0 + i) * dx) * keptBytes;
                            if (keptBytes == 1) {
                                q[0] = p[0];
                            } else {
                                q[0] = p[2], q[1] = p[1], q[2] = p[0];
                            }
                        }
                    }
                } else if (depth == 8) {
                    for (std::size_t i = 0; i < count; ++i) out[x0 + i * dx] = row[i];
                } else {
                    const std::size_t perByte = 8 / depth;
                    const auto mask = static_cast<std::uint8_t>((1u << depth) - 1);
                    for (std::size_t i = 0; i < count; ++i) {
                        const std::size_t x = x0 + i * dx;
                        const auto v = static_cast<std::uint8_t>(
                            (row[i / perByte] >> (8 - depth * (i % perByte + 1))) & mask);
                        out[x / perByte] = static_cast<std::uint8_t>(out[x / perByte] |
                                                                     v << (8 - depth * (x % perByte + 1)));
                    }
                }
            }
        }
        stream_.Finish();
        if (kept == Kept::Indexes) {
            sink_.SetPalette(f_.palette.data());
            for (std::int32_t y = 0; y < f_.height; ++y)
                Deliver(y, picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
            return;
        }
        if (kept == Kept::Grey) {
            Rgba grey[kPaletteSize];
            for (std::size_t i = 0; i < kPaletteSize; ++i) {
                const auto v = static_cast<std::uint8_t>(i);
                grey[i] = Rgba{v, v, v, 255};
            }
            sink_.SetPalette(grey);
        }
        const PixelFormat format = kept == Kept::Grey ? PixelFormat::Index8 : kept == Kept::Bgr ? PixelFormat::Bgr8 : PixelFormat::Rgba8;
        const std::size_t bytes = kept == Kept::Rgba ? 4 : keptBytes;
        for (std::int32_t y = 0; y < f_.height; ++y)
            for (std::int32_t x0 = 0; x0 < f_.width; x0 += kPiecePixels)
                sink_.PutPixels(y, x0, std::min(kPiecePixels, f_.width - x0), format,
                                picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                                    static_cast<std::size_t>(x0) * bytes);
    }

    const PngFormat& f_;
    RowSink& sink_;
    WorkingMemory rows_;  // checked before the rows are allocated
    PngDataStream stream_;
    std::unique_ptr<InflateAhead> ahead_;  // after stream_, which it reads from, so that it stops first
    RgbaConverter convert_;
    bool rgbaAsStored_;
    bool opaqueRgb_;  // 8-bit RGB with no transparent key: handed over as BGR, three bytes a pixel
    std::size_t bpp_;  // bytes a pixel, at least 1: how far back the filters look
    std::size_t rowBytes_;
    std::vector<std::uint8_t> cur_, prev_, scratch_, block_;
};

class PngPicture final : public Picture {
public:
    PngPicture(std::unique_ptr<InputFile> file, const PngFormat& format) : file_(std::move(file)), format_(format) {}
    const char* FormatName() const override { return "PNG"; }
    std::int32_t Width() const override { return format_.width; }
    std::int32_t Height() const override { return format_.height; }
    std::uint64_t ReadingMemory(std::int32_t) const override { return Need(format_); }
    void ReadFrame(std::int32_t, RowSink& sink) override { DecodePngPixels(*file_, format_, sink); }

private:
    std::unique_ptr<InputFile> file_;
    PngFormat format_;
};

// A canvas that no frame has drawn: white, so that no rule that ignores alpha takes it
// for ink, as a GIF's.
constexpr Rgba kBlankCanvas{255, 255, 255, 0};

// Draws a frame's rows on the canvas at its place, replacing or blending over.
class FrameOnCanvas final : public RowSink {
public:
    FrameOnCanvas(std::vector<Rgba>& canvas, std::int32_t canvasWidth, const PngFrame& frame)
        : canvas_(canvas), width_(static_cast<std::size_t>(canvasWidth)), frame_(frame) {}

    void SetPalette(const Rgba* colours) override { std::copy_n(colours, kPaletteSize, palette_.begin()); }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, PixelFormat format, const std::uint8_t* data) override {
        piece_.resize(static_cast<std::size_t>(count));
        ExpandPixels(format, data, count, palette_.data(), piece_.data());
        Rgba* out = At(y, x0);
        for (std::size_t i = 0; i < piece_.size(); ++i) Draw(out[i], piece_[i]);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        Rgba* out = At(y, x0);
        for (std::int32_t i = 0; i < count; ++i) Draw(out[i], palette_[index]);
    }

private:
    Rgba* At(std::int32_t y, std::int32_t x) const {
        return canvas_.data() + static_cast<std::size_t>(frame_.y + y) * width_ + static_cast<std::size_t>(frame_.x + x);
    }
    // Blending over is the format's own rule, in whole numbers.
    void Draw(Rgba& d, const Rgba& s) const {
        if (frame_.blend == 0 || s.a == 255 || (s.a != 0 && d.a == 0)) {
            d = s;
        } else if (s.a != 0) {
            const unsigned u = s.a * 255u, v = (255u - s.a) * d.a, all = 255u * 255u - (255u - s.a) * (255u - d.a);
            d = Rgba{static_cast<std::uint8_t>((s.r * u + d.r * v) / all), static_cast<std::uint8_t>((s.g * u + d.g * v) / all),
                     static_cast<std::uint8_t>((s.b * u + d.b * v) / all), static_cast<std::uint8_t>(all / 255)};
        }
    }

    std::vector<Rgba>& canvas_;
    std::size_t width_;
    const PngFrame& frame_;
    std::array<Rgba, kPaletteSize> palette_{};
    std::vector<Rgba> piece_;
};

// An animation's frames, composed on a canvas of colours kept between reads; reading an
// earlier frame than the one shown starts again from the first.
class ApngPicture final : public Picture {
public:
    ApngPicture(std::unique_ptr<InputFile> file, PngFormat format) : file_(std::move(file)), format_(std::move(format)) {}

    const char* FormatName() const override { return "PNG"; }
    std::int32_t Width() const override { return format_.width; }
    std::int32_t Height() const override { return format_.height; }
    std::int32_t FrameCount() const override { return static_cast<std::int32_t>(format_.frames.size()); }
    std::int32_t FrameDelay(std::int32_t frame) const override {
        if (frame < 0 || frame >= FrameCount()) return 0;
        const PngFrame& f = format_.frames[static_cast<std::size_t>(frame)];
        const std::uint32_t per = f.delayDenominator == 0 ? 100 : f.delayDenominator;
        return static_cast<std::int32_t>((std::uint32_t{f.delayNumerator} * 1000 + per / 2) / per);
    }
    // The canvas, what a frame that puts back what it covered saves, and the largest
    // frame's rows (or copy, interlaced), which its decoder counts while it runs.
    std::uint64_t ReadingMemory(std::int32_t) const override {
        std::uint64_t rows = 0;
        for (const PngFrame& f : format_.frames) rows = std::max(rows, Need(FrameFormat(f)));
        const std::uint64_t colours = CanvasMemory();
        return colours > UINT64_MAX - rows ? UINT64_MAX : colours + rows;
    }

    void ReadFrame(std::int32_t frame, RowSink& sink) override {
        if (frame < 0 || frame >= FrameCount()) throw std::out_of_range("PNG frame " + std::to_string(frame));
        if (canvas_.empty()) {
            held_ = WorkingMemory(CanvasMemory(), "Composing PNG frames of " + std::to_string(format_.width) + " x " +
                                                      std::to_string(format_.height) + " pixels");
            canvas_.resize(Bytes(static_cast<std::uint64_t>(format_.width) * static_cast<std::uint64_t>(format_.height)));
            shown_ = kCleared;
        }
        if (shown_ < kBlank || shown_ >= frame) {
            std::fill(canvas_.begin(), canvas_.end(), kBlankCanvas);
            shown_ = kBlank;
        }
        while (shown_ < frame) {
            const std::int32_t k = shown_ + 1;
            if (shown_ != kBlank) Dispose(shown_);
            shown_ = kCleared;  // until frame k is whole
            const PngFrame& f = format_.frames[static_cast<std::size_t>(k)];
            if (f.dispose == 2 && k != 0) Save(f);
            FrameOnCanvas on(canvas_, format_.width, f);
            DecodePngPixels(*file_, FrameFormat(f), on);
            shown_ = k;
        }
        const auto w = static_cast<std::size_t>(format_.width);
        for (std::int32_t y = 0; y < format_.height; ++y)
            for (std::int32_t x = 0; x < format_.width; x += kPiecePixels)
                sink.PutPixels(y, x, std::min(kPiecePixels, format_.width - x), PixelFormat::Rgba8,
                               reinterpret_cast<const std::uint8_t*>(canvas_.data() + static_cast<std::size_t>(y) * w +
                                                                     static_cast<std::size_t>(x)));
    }

private:
    static constexpr std::int32_t kBlank = -1;    // shown_ of a blank canvas
    static constexpr std::int32_t kCleared = -2;  // the canvas must be made blank first

    // The canvas and the largest rectangle a frame that puts back what it covered saves.
    std::uint64_t CanvasMemory() const {
        std::uint64_t saved = 0;
        for (const PngFrame& f : format_.frames)
            if (f.dispose == 2) saved = std::max(saved, static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height));
        const std::uint64_t canvas = static_cast<std::uint64_t>(format_.width) * static_cast<std::uint64_t>(format_.height);
        return MemoryProduct(canvas + saved, sizeof(Rgba));
    }

    // The picture's format with the frame's size and data.
    PngFormat FrameFormat(const PngFrame& f) const {
        PngFormat frame;
        frame.width = f.width, frame.height = f.height;
        frame.bitDepth = format_.bitDepth, frame.colourType = format_.colourType, frame.interlaced = format_.interlaced;
        frame.palette = format_.palette, frame.hasKey = format_.hasKey, frame.key = format_.key;
        frame.dataBegin = f.dataBegin, frame.dataEnd = f.dataEnd, frame.sequenced = f.sequenced;
        return frame;
    }

    Rgba* Row(const PngFrame& f, std::int32_t y) {
        return canvas_.data() + static_cast<std::size_t>(f.y + y) * static_cast<std::size_t>(format_.width) + static_cast<std::size_t>(f.x);
    }

    // What the frame shown last leaves for the next: 1 (and 2 for the first frame, which
    // has nothing to put back) clears its place, 2 puts back what was there, 0 leaves it.
    void Dispose(std::int32_t index) {
        const PngFrame& f = format_.frames[static_cast<std::size_t>(index)];
        if (f.dispose == 0) return;
        const auto span = static_cast<std::size_t>(f.width);
        for (std::int32_t y = 0; y < f.height; ++y) {
            if (f.dispose == 2 && index != 0) std::copy_n(saved_.data() + static_cast<std::size_t>(y) * span, span, Row(f, y));
            else std::fill_n(Row(f, y), span, kBlankCanvas);
        }
    }

    void Save(const PngFrame& f) {
        const auto span = static_cast<std::size_t>(f.width);
        saved_.resize(span * static_cast<std::size_t>(f.height));
        for (std::int32_t y = 0; y < f.height; ++y) std::copy_n(Row(f, y), span, saved_.data() + static_cast<std::size_t>(y) * span);
    }

    std::unique_ptr<InputFile> file_;
    PngFormat format_;
    WorkingMemory held_;  // the canvas and the saved pixels
    std::vector<Rgba> canvas_, saved_;
    std::int32_t shown_ = kCleared;
};

}  // namespace

void DecodePngPixels(InputFile& file, const PngFormat& format, RowSink& sink) {
    PngDecoder(file, format, sink).Decode();
}

std::unique_ptr<Picture> LoadPng(std::unique_ptr<InputFile> file, const LoadOptions& options) {
    PngFormat format = ReadPngFormat(*file, options.frames);
    if (!format.frames.empty()) return std::make_unique<ApngPicture>(std::move(file), std::move(format));
    return std::make_unique<PngPicture>(std::move(file), format);
}

}  // namespace dotwright::picture
