#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "picture/bitmap.hpp"
#include "platform/cores.hpp"
#include "picture/reading.hpp"

namespace dotwright::picture {
namespace {

using platform::InputFile;

// Blocks of a file read ahead by a few threads, each into a slot of its own, so that
// the kernel's copying runs on several processors beside the decoding; they are taken
// in order, as many ahead as there are slots. A block that could not be read, or
// whose reading threw, says so when it is taken, after the blocks before it.
class BlocksAhead {
public:
    // read(i, slot) fills a slot of `bytes` with block i, false when the file has too few bytes.
    using Read = std::function<bool(std::int64_t, std::uint8_t*)>;

    BlocksAhead(std::size_t bytes, std::int64_t count, int threads, Read read)
        : count_(count), read_(std::move(read)), slots_(static_cast<std::size_t>(2 * threads)) {
        for (Slot& s : slots_) s.bytes.resize(bytes);
        try {
            for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            Stop();
            throw;
        }
    }
    ~BlocksAhead() { Stop(); }
    BlocksAhead(const BlocksAhead&) = delete;
    BlocksAhead& operator=(const BlocksAhead&) = delete;

    // Block i, taken after block i - 1 (whose slot it frees); nullptr where it could not be read.
    const std::uint8_t* Take(std::int64_t i) {
        std::unique_lock lock(mutex_);
        taken_ = i;
        changed_.notify_all();
        Slot& s = slots_[static_cast<std::size_t>(i) % slots_.size()];
        changed_.wait(lock, [&] { return s.block == i; });
        if (s.error) std::rethrow_exception(s.error);
        return s.ok ? s.bytes.data() : nullptr;
    }

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        std::int64_t block = -1;  // the block it holds once read
        bool ok = false;
        std::exception_ptr error;
    };

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::int64_t i = next_++;
            if (i >= count_) return;
            const auto room = static_cast<std::int64_t>(slots_.size());
            // The slot is free once the block before it in that slot has been passed.
            changed_.wait(lock, [&] { return stop_ || i < taken_ + room; });
            if (stop_) return;
            Slot& s = slots_[static_cast<std::size_t>(i % room)];
            lock.unlock();
            bool ok = false;
            std::exception_ptr error;
            try {
                ok = read_(i, s.bytes.data());
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            s.ok = ok, s.error = error, s.block = i;
            changed_.notify_all();
        }
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    const std::int64_t count_;
    const Read read_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;
    std::int64_t taken_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Pictures with at least this many bytes of rows are read ahead by up to kAheadThreads
// threads, in the blocks that reading in turn takes, so that a file cut short gives the
// same rows before its error. On fewer than kAheadCores processors they would only
// take turns with the conversion (the diffusion beside it above all): there the rows
// are read in turn.
constexpr std::uint64_t kAheadFrom = std::uint64_t{16} << 20;
constexpr int kAheadThreads = 3;
constexpr unsigned kAheadCores = 4;


// One bit-field channel scaled to 8 bits with rounding. A zero mask is a channel
// that is always 0.
class Channel {
public:
    explicit Channel(std::uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = std::countr_zero(mask);
        max_ = static_cast<std::uint64_t>(mask) >> shift_;
    }
    std::uint8_t operator()(std::uint32_t v) const {
        if (max_ == 0) return 0;
        const std::uint64_t c = (v & mask_) >> shift_;
        return static_cast<std::uint8_t>((c * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_;
    int shift_ = 0;
    std::uint64_t max_ = 0;
};

class UncompressedDecoder {
public:
    explicit UncompressedDecoder(const BitmapFormat& f)
        : f_(f), red_(f.masks[0]), green_(f.masks[1]), blue_(f.masks[2]), alpha_(f.masks[3]) {
        if (f.bitsPerPixel == 16) {
            colours16_.resize(65536);
            for (std::uint32_t v = 0; v < 65536; ++v) colours16_[v] = Colour(v);
        }
        if (f.bitsPerPixel >= 16 && f.bitsPerPixel != 24) scratch_.resize(static_cast<std::size_t>(kPiecePixels) * 4);
        standard32_ = f.bitsPerPixel == 32 && f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF &&
                      (f.masks[3] == 0 || f.masks[3] == 0xFF000000u);
    }

    void Decode(InputFile& file, RowSink& sink) {
        const std::int32_t w = f_.width, h = f_.height;
        const auto bpp = static_cast<std::uint64_t>(f_.bitsPerPixel);
        const std::uint64_t rowBytes = (static_cast<std::uint64_t>(w) * bpp + 7) / 8;
        const PixelFormat format = Format();
        // A stream is read as it comes, bottom row first: from the top it would be held whole.
        if (!f_.topDown && !file.IsStream()) return DecodeFromTop(file, sink, rowBytes);
        ByteReader reader(file, f_.dataOffset, file.Size());
        std::int32_t r = 0;
        if (const std::int32_t per = BandRows(); per > 0) {
            const std::uint64_t stride = f_.rowStride;
            for (; r < h; r += std::min(per, h - r)) {
                const std::int32_t k = std::min(per, h - r);
                const std::uint8_t* src = reader.Take(static_cast<std::size_t>(static_cast<std::uint64_t>(k - 1) * stride + rowBytes));
                // Cut short: the rows that are there go one by one, up to the same error.
                if (src == nullptr) break;
                if (f_.topDown) PutBand(sink, r, k, src, static_cast<std::ptrdiff_t>(stride));
                else PutBand(sink, h - r - k, k, src + static_cast<std::size_t>(k - 1) * stride, -static_cast<std::ptrdiff_t>(stride));
                reader.Skip(stride - rowBytes);
            }
        }
        for (; r < h; ++r) {
            const std::int32_t y = f_.topDown ? r : h - 1 - r;
            for (std::int32_t x0 = 0; x0 < w; x0 += kPiecePixels) {
                const std::int32_t count = std::min(kPiecePixels, w - x0);
                const auto bytes = static_cast<std::size_t>((static_cast<std::uint64_t>(count) * bpp + 7) / 8);
                const std::uint8_t* src = reader.Take(bytes);
                if (src == nullptr) BitmapReadFailed();
                sink.PutPixels(y, x0, count, format, format == PixelFormat::Rgba8 ? ToRgba(src, count, scratch_.data()) : src);
            }
            reader.Skip(f_.rowStride - rowBytes);
        }
    }

private:
    // A bottom-up picture handed over from the top row down, the order error diffusion
    // streams in: blocks of rows read from the file's end, each no larger than a read
    // buffer (read ahead on other threads for large pictures); a row larger than that
    // is read alone, piece by piece.
    void DecodeFromTop(InputFile& file, RowSink& sink, std::uint64_t rowBytes) {
        const std::int32_t w = f_.width, h = f_.height;
        const std::uint64_t stride = f_.rowStride;
        const auto bpp = static_cast<std::uint64_t>(f_.bitsPerPixel);
        const PixelFormat format = Format();
        auto deliver = [&](std::int32_t y, auto&& take) {
            for (std::int32_t x0 = 0; x0 < w; x0 += kPiecePixels) {
                const std::int32_t count = std::min(kPiecePixels, w - x0);
                const std::uint8_t* src = take(x0, static_cast<std::size_t>((static_cast<std::uint64_t>(count) * bpp + 7) / 8));
                sink.PutPixels(y, x0, count, format, format == PixelFormat::Rgba8 ? ToRgba(src, count, scratch_.data()) : src);
            }
        };
        if (stride > ByteReader::kCapacity) {
            for (std::int32_t y = 0; y < h; ++y) {
                const std::uint64_t start = f_.dataOffset + static_cast<std::uint64_t>(h - 1 - y) * stride;
                ByteReader reader(file, start, start + rowBytes);
                deliver(y, [&](std::int32_t, std::size_t bytes) {
                    const std::uint8_t* src = reader.Take(bytes);
                    if (src == nullptr) BitmapReadFailed();
                    return src;
                });
            }
            return;
        }
        const std::uint64_t rowsBytes = static_cast<std::uint64_t>(h) * stride;
        const unsigned cores = rowsBytes >= kAheadFrom && file.ReadsConcurrently() ? platform::UsableCores() : 1;
        const bool ahead = cores >= kAheadCores;
        const auto perBlock = static_cast<std::int32_t>(std::min<std::uint64_t>(ByteReader::kCapacity / stride, static_cast<std::uint64_t>(h)));
        const std::size_t slot = static_cast<std::size_t>(perBlock) * static_cast<std::size_t>(stride);
        // Block i: its rows' count, and where they start in the file.
        auto rows = [&](std::int64_t i) { return std::min<std::int64_t>(perBlock, h - i * perBlock); };
        auto read = [&file, this, rowBytes, h, stride, perBlock, rows](std::int64_t i, std::uint8_t* into) {
            const std::int64_t k = rows(i);
            const std::uint64_t start = f_.dataOffset + static_cast<std::uint64_t>(h - i * perBlock - k) * stride;
            // The last row of the file may lack its padding, as sequential reading allows.
            const auto want = static_cast<std::size_t>(static_cast<std::uint64_t>(k - 1) * stride + rowBytes);
            return start <= file.Size() && file.Size() - start >= want && file.ReadAt(start, into, want) == want;
        };
        const std::int64_t blocks = (h + perBlock - 1) / perBlock;
        std::unique_ptr<BlocksAhead> readers;
        if (ahead) {
            try {
                readers = std::make_unique<BlocksAhead>(slot, blocks, std::min(kAheadThreads, static_cast<int>(cores / 2) - 1), read);
            } catch (const std::system_error&) {
                readers.reset();  // no threads: read in turn
            }
        }
        std::vector<std::uint8_t> block(readers != nullptr ? 0 : slot);
        for (std::int64_t i = 0; i < blocks; ++i) {
            const std::uint8_t* bytes = block.data();
            if (readers != nullptr) bytes = readers->Take(i);
            else if (!read(i, block.data())) bytes = nullptr;
            if (bytes == nullptr) BitmapReadFailed();
            const std::int64_t k = rows(i);
            const auto top = static_cast<std::int32_t>(i * perBlock);
            if (const std::int32_t per = BandRows(); per > 0) {
                // The block's rows lie bottom row first.
                for (std::int64_t j = 0; j < k; j += per) {
                    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(per, k - j));
                    const std::uint8_t* first = bytes + static_cast<std::size_t>(k - 1 - j) * static_cast<std::size_t>(stride);
                    PutBand(sink, top + static_cast<std::int32_t>(j), n, first, -static_cast<std::ptrdiff_t>(stride));
                }
                continue;
            }
            for (std::int64_t j = 0; j < k; ++j) {
                const std::uint8_t* row = bytes + static_cast<std::size_t>(k - 1 - j) * static_cast<std::size_t>(stride);
                deliver(top + static_cast<std::int32_t>(j), [&](std::int32_t x0, std::size_t) {
                    return row + static_cast<std::size_t>(static_cast<std::uint64_t>(x0) * bpp / 8);
                });
            }
        }
    }

    // Rows a band of narrow rows holds, 0 where rows are too wide to gain from going
    // together: a short row then costs no call through every stage.
    std::int32_t BandRows() const {
        const std::int32_t w = f_.width;
        if (w > kPiecePixels / 8 || f_.rowStride == 0 || f_.rowStride > ByteReader::kCapacity) return 0;
        return static_cast<std::int32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(kPiecePixels / w), ByteReader::kCapacity / f_.rowStride));
    }

    // Hands over n rows from y0, row t stored at first + t * step, as rows one after another.
    void PutBand(RowSink& sink, std::int32_t y0, std::int32_t n, const std::uint8_t* first, std::ptrdiff_t step) {
        const std::int32_t w = f_.width;
        const PixelFormat format = Format();
        if (format == PixelFormat::Rgba8) {
            const std::size_t out = 4 * static_cast<std::size_t>(w);
            for (std::int32_t t = 0; t < n; ++t) ToRgba(first + t * step, w, scratch_.data() + static_cast<std::size_t>(t) * out);
            return sink.PutRows(y0, n, w, format, scratch_.data(), out);
        }
        const auto rowBytes = static_cast<std::size_t>((static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(f_.bitsPerPixel) + 7) / 8);
        // As large as the largest band so far: a small picture costs a small buffer.
        band_.resize(std::max(band_.size(), static_cast<std::size_t>(n) * rowBytes));
        std::uint8_t* to = band_.data();
        if (rowBytes == 1) {
            for (std::int32_t t = 0; t < n; ++t) to[t] = first[t * step];
        } else {
            for (std::int32_t t = 0; t < n; ++t) std::memcpy(to + static_cast<std::size_t>(t) * rowBytes, first + t * step, rowBytes);
        }
        sink.PutRows(y0, n, w, format, to, rowBytes);
    }

    PixelFormat Format() const {
        switch (f_.bitsPerPixel) {
            case 1: return PixelFormat::Index1;
            case 2: return PixelFormat::Index2;
            case 4: return PixelFormat::Index4;
            case 8: return PixelFormat::Index8;
            case 24: return PixelFormat::Bgr8;
            default: return PixelFormat::Rgba8;
        }
    }

    Rgba Colour(std::uint32_t v) const {
        return Rgba{red_(v), green_(v), blue_(v), f_.masks[3] != 0 ? alpha_(v) : std::uint8_t{255}};
    }

    const std::uint8_t* ToRgba(const std::uint8_t* src, std::int32_t count, std::uint8_t* out) {
        const auto n = static_cast<std::size_t>(count);
        if (f_.bitsPerPixel == 16) {
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(out + 4 * i, &colours16_[static_cast<std::size_t>(src[2 * i] | src[2 * i + 1] << 8)], 4);
        } else if (standard32_) {
            const bool alpha = f_.masks[3] != 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* p = src + 4 * i;
                out[4 * i] = p[2], out[4 * i + 1] = p[1], out[4 * i + 2] = p[0];
                out[4 * i + 3] = alpha ? p[3] : 255;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t* p = src + 4 * i;
                const Rgba c = Colour(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
                std::memcpy(out + 4 * i, &c, 4);
            }
        }
        return out;
    }

    const BitmapFormat& f_;
    Channel red_, green_, blue_, alpha_;
    bool standard32_ = false;
    std::vector<Rgba> colours16_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> band_;
};

// Hands the pixels of a run-length picture to the sink row by row. Pixels that no
// code paints have the colour of palette entry 0.
class RowWriter {
public:
    RowWriter(RowSink* sink, std::int32_t width, std::int32_t height)
        : sink_(sink), width_(width), height_(height) {}

    // Stored rows from the bottom; Row() == height once every row is done.
    std::int32_t Row() const { return r_; }
    std::int32_t X() const { return x_; }
    std::int32_t Left() const { return width_ - x_; }

    void Run(std::int32_t count, std::uint8_t index) {
        if (sink_ != nullptr && count > 0) sink_->PutRun(Y(), x_, count, index);
        x_ += count;
    }
    void Pixels(std::int32_t count, PixelFormat format, const std::uint8_t* data) {
        if (sink_ != nullptr && count > 0) sink_->PutPixels(Y(), x_, count, format, data);
        x_ += count;
    }
    // Moves right over pixels that keep entry 0; past the last row there is nothing
    // to paint, only the position to keep for later codes.
    void Skip(std::int32_t count) {
        if (r_ < height_) Run(count, 0);
        else x_ += count;
    }
    // Ends the row, its unpainted pixels in entry 0.
    void NextRow() {
        Run(width_ - x_, 0);
        ++r_;
        x_ = 0;
    }

private:
    std::int32_t Y() const { return height_ - 1 - r_; }

    RowSink* sink_;
    std::int32_t width_, height_;
    std::int32_t r_ = 0, x_ = 0;
};

void DecodeRunLength(InputFile& file, const BitmapFormat& f, RowSink* sink) {
    const bool four = f.encoding == BitmapFormat::Encoding::Rle4;
    const std::int32_t w = f.width, h = f.height;
    RowWriter row(sink, w, h);
    ByteReader reader(file, f.dataOffset, file.Size());
    std::array<std::uint8_t, 128> pair{};  // a run of two alternating nibbles
    for (;;) {
        const std::uint8_t* code = reader.Take(2);
        if (code == nullptr) {
            if (row.Row() == h || (row.Row() == h - 1 && row.X() == w)) break;
            BitmapReadFailed();
        }
        const std::uint8_t count = code[0], value = code[1];
        if (count > 0) {
            if (row.Row() == h) BitmapNotValid();
            const std::int32_t n = std::min<std::int32_t>(count, row.Left());
            if (!four) {
                row.Run(n, value);
            } else if ((value >> 4) == (value & 15)) {
                row.Run(n, value & 15);
            } else {
                pair.fill(value);
                row.Pixels(n, PixelFormat::Index4, pair.data());
            }
        } else if (value == 0) {
            if (row.Row() < h) row.NextRow();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            const std::uint8_t* delta = reader.Take(2);
            if (delta == nullptr) BitmapReadFailed();
            const std::int32_t nx = row.X() + delta[0], nr = row.Row() + delta[1];
            if (nx > w || nr > h) BitmapNotValid();
            while (row.Row() < nr) row.NextRow();
            row.Skip(nx - row.X());
        } else {
            if (row.Row() == h) BitmapNotValid();
            const std::size_t stored = four ? (value + 1u) / 2 : value;
            const std::uint8_t* src = reader.Take(stored + stored % 2);
            if (src == nullptr) BitmapReadFailed();
            const std::int32_t n = std::min<std::int32_t>(value, row.Left());
            row.Pixels(n, four ? PixelFormat::Index4 : PixelFormat::Index8, src);
        }
    }
    // Only checking: the rows left hold nothing to check, and there may be 2^31 of them.
    if (sink == nullptr) return;
    while (row.Row() < h) row.NextRow();
}

}  // namespace

void DecodeBitmapPixels(InputFile& file, const BitmapFormat& format, RowSink* sink) {
    if (format.width == 0 || format.height == 0) return;
    if (sink != nullptr && format.bitsPerPixel <= 8) sink->SetPalette(format.palette.data());
    switch (format.encoding) {
        case BitmapFormat::Encoding::Rle8:
        case BitmapFormat::Encoding::Rle4: DecodeRunLength(file, format, sink); break;
        default:
            if (sink != nullptr) UncompressedDecoder(format).Decode(file, *sink);
            break;
    }
}

namespace {

class BitmapPicture final : public Picture {
public:
    BitmapPicture(std::unique_ptr<InputFile> file, BitmapFormat format)
        : file_(std::move(file)), format_(std::move(format)) {}
    const char* FormatName() const override { return "BMP"; }
    std::int32_t Width() const override { return format_.width; }
    std::int32_t Height() const override { return format_.height; }
    bool RowsFromTheTop() const override {
        return format_.encoding != BitmapFormat::Encoding::Rle8 && format_.encoding != BitmapFormat::Encoding::Rle4 &&
               (format_.topDown || !file_->IsStream());
    }
    void ReadFrame(std::int32_t, RowSink& sink) override { DecodeBitmapPixels(*file_, format_, &sink); }

private:
    std::unique_ptr<InputFile> file_;
    BitmapFormat format_;
};

}  // namespace

bool IsBitmapSignature(const std::uint8_t* head, std::size_t size) {
    return size >= 2 && head[0] == 'B' && head[1] == 'M';
}

std::unique_ptr<Picture> LoadBitmap(std::unique_ptr<InputFile> file) {
    BitmapFormat format = ReadBitmapFormat(*file);
    return std::make_unique<BitmapPicture>(std::move(file), std::move(format));
}

}  // namespace dotwright::picture
