/*
 * Turns the image data chunks of a PNG, or the fdAT chunks of a frame, into one run of inflated
 * bytes. In PngDataStream, ReadUpTo asks Inflate for bytes, Inflate asks Feed for compressed
 * input, and the reason for a stop stays in `stop_` until Fail throws it. InflateAhead drives such
 * a stream from a worker thread that fills a ring of blocks while the reader empties it; the two
 * sides meet in counters and flags guarded by one mutex. Finish comes after the last row has been
 * read.
 */
#include "picture/png_stream.hpp"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>


namespace dotwright::picture {
namespace {

// Compressed bytes handed to zlib at a time, and inflated bytes asked of it at a time.
constexpr std::size_t kInputPiece = kPngReadBuffer;
// zlib counts output room in a uInt, which is narrower than size_t on 64-bit systems, so a longer
// request goes in pieces of 1 GiB.
constexpr std::size_t kOutputPiece = std::size_t{1} << 30;
constexpr std::size_t kAhead = 32 * 1024;

[[noreturn]] void FileEndsEarly(bool sequenced) { EndsEarly("PNG", sequenced ? "in chunk fdAT" : "in chunk IDAT"); }

}  // namespace

// zlib's internal state points back to its z_stream, so the struct must keep one address from
// inflateInit to inflateEnd. The zeroed fields select zlib's default allocator and an empty input,
// so the first Inflate starts with Feed.
struct PngDataStream::State {
    z_stream z{};
};

PngDataStream::PngDataStream(platform::InputFile& file, const PngFormat& format)
    : state_(std::make_unique<State>()), reader_(file, format.dataBegin, format.dataEnd, kPngReadBuffer),
      sequenced_(format.sequenced), ahead_(kAhead) {
    if (inflateInit(&state_->z) != Z_OK) throw std::bad_alloc();
    // The chunks' CRCs, checked when the file is loaded, are the check against damage:
    // they cover every stored byte, before any pixel is decoded, and also where the
    // stream stops early or runs on past the last row. The Adler-32 of the inflated
    // bytes, which are several times as many, is not computed.
    if (inflateValidate(&state_->z, 0) != Z_OK) throw std::logic_error("inflateValidate failed");
}

PngDataStream::~PngDataStream() { inflateEnd(&state_->z); }

bool PngDataStream::Feed() {
    z_stream& z = state_->z;
    for (;;) {
        if (chunkLeft_ > 0) {
            // A piece is no larger than the reader's capacity, as Take requires: a chunk of 150000
            // bytes goes over as 65536, 65536 and 18928.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, kInputPiece));
            const std::uint8_t* data = reader_.Take(n);
            if (data == nullptr) FileEndsEarly(sequenced_);
            // zlib reads straight from the reader's buffer, which the next Take may overwrite, so
            // Feed must run only when `avail_in` is 0.
            z.next_in = data;
            z.avail_in = static_cast<uInt>(n);
            chunkLeft_ -= n;
            return true;
        }
        if (crcPending_) {
            if (reader_.Take(4) == nullptr) FileEndsEarly(sequenced_);
            crcPending_ = false;
        }
        // The loader checked that this run holds only IDAT chunks, with their CRCs; or,
        // for a frame, fdAT chunks of at least their sequence number, and maybe others.
        const std::uint8_t* head = reader_.Take(8);
        if (head == nullptr) return false;
        chunkLeft_ = LoadBe32(head);
        crcPending_ = true;
        if (sequenced_) {
            const bool data = std::memcmp(head + 4, "fdAT", 4) == 0;
            // An fdAT chunk of 100 bytes drops its 4-byte sequence number and leaves 96 for zlib;
            // another kind is skipped whole, leaving 0, and the loop moves on to its CRC.
            const std::uint64_t skip = data ? 4 : chunkLeft_;
            if (!reader_.Skip(skip)) FileEndsEarly(sequenced_);
            chunkLeft_ -= skip;
        }
    }
}

std::size_t PngDataStream::Inflate(std::uint8_t* dst, std::size_t n) {
    z_stream& z = state_->z;
    std::size_t done = 0;
    while (done < n && stop_ == Stop::None) {
        if (z.avail_in == 0 && !Feed()) {
            stop_ = Stop::Cut;
            break;
        }
        const std::size_t want = std::min(n - done, kOutputPiece);
        z.next_out = dst + done;
        z.avail_out = static_cast<uInt>(want);
        const int result = inflate(&z, Z_NO_FLUSH);
        // Counted before the result is examined, so that bytes inflated ahead of an error or the
        // stream's end still reach the caller.
        done += want - z.avail_out;
        switch (result) {
            case Z_OK:
            case Z_BUF_ERROR: break;
            case Z_STREAM_END: stop_ = Stop::Ended; break;
            case Z_NEED_DICT: stop_ = Stop::NeedDictionary; break;
            case Z_DATA_ERROR:
                stop_ = Stop::BadData;
                zlibMessage_ = z.msg != nullptr ? z.msg : "invalid data";
                break;
            case Z_MEM_ERROR: throw std::bad_alloc();
            default: throw std::logic_error("inflate failed with code " + std::to_string(result));
        }
    }
    return done;
}

void PngDataStream::Fail() const {
    switch (stop_) {
        case Stop::Ended: Truncated("PNG", "the zlib stream ends before the last row");
        case Stop::Cut: Truncated("PNG", "the image data is cut before the last row");
        case Stop::NeedDictionary: Malformed("PNG", "bad compressed data (preset dictionary)");
        case Stop::BadData: Malformed("PNG", "bad compressed data (" + zlibMessage_ + ")");
        case Stop::None: break;
    }
    throw std::logic_error("inflate stopped for no reason");
}

std::size_t PngDataStream::ReadUpTo(std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        // Leftovers go first: this keeps the bytes in order and hides a stop met while inflating
        // ahead until the bytes before it are used.
        if (aheadPos_ < aheadEnd_) {
            const std::size_t k = std::min(n - got, aheadEnd_ - aheadPos_);
            std::memcpy(dst + got, ahead_.data() + aheadPos_, k);
            aheadPos_ += k, got += k;
            continue;
        }
        if (stop_ != Stop::None) break;
        // With 1000 bytes left over, a request for 100000 copies those and inflates 99000 directly
        // into `dst`; a remainder under 32768 refills the buffer instead.
        if (n - got >= ahead_.size()) {
            got += Inflate(dst + got, n - got);
        } else {
            aheadPos_ = 0;
            aheadEnd_ = Inflate(ahead_.data(), ahead_.size());
        }
    }
    return got;
}

void PngDataStream::Read(std::uint8_t* dst, std::size_t n) {
    if (ReadUpTo(dst, n) < n) Fail();
}

void PngDataStream::Finish() {
    if (aheadPos_ < aheadEnd_) return;  // more data than rows
    std::uint8_t extra = 0;
    // Asking for one more byte makes zlib go past the last row, where bad data may still show.
    // That byte is dropped, so nothing should be read after Finish.
    if (stop_ == Stop::None && Inflate(&extra, 1) == 1) return;
    if (stop_ == Stop::BadData || stop_ == Stop::NeedDictionary) Fail();
}

}  // namespace dotwright::picture

namespace dotwright::picture {

// The worker uses `stream` without a lock, so the stream must outlive this object and the caller
// must leave it alone meanwhile. The blocks are allocated before the thread that writes to them
// starts.
InflateAhead::InflateAhead(PngDataStream& stream, std::uint64_t total)
    : stream_(stream) {
    for (auto& block : blocks_) block.resize(kBlock);
    worker_ = std::thread([this, total] { Work(total); });
}

InflateAhead::~InflateAhead() {
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // condition and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void InflateAhead::Work(std::uint64_t total) {
    try {
        for (std::uint64_t left = total; left > 0;) {
            std::size_t slot = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // With 10 blocks made and 3 used, 7 are waiting and the next goes to slot 10 % 8 =
                // 2; at 8 waiting the ring is full and the worker sleeps.
                changed_.wait(lock, [&] { return cancel_ || made_ - used_ < kBlocks; });
                if (cancel_) return;
                slot = static_cast<std::size_t>(made_ % kBlocks);
            }
            // The slot is the worker's alone until `made_` counts it.
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            const std::size_t got = stream_.ReadUpTo(blocks_[slot].data(), want);
            sizes_[slot] = got;
            left -= got;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // This publishes the block and its size. A short block is counted before Fail
                // throws, so the reader gets its bytes ahead of the error.
                ++made_;
            }
            changed_.notify_all();
            if (got < want) stream_.Fail();
        }
        stream_.Finish();
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        error_ = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

std::size_t InflateAhead::ReadUpTo(std::uint8_t* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        // Only the reader changes `used_`, so it may read it here without the lock; `seen_` saves
        // a wait for blocks already known to be filled.
        if (used_ < seen_) {
            const auto slot = static_cast<std::size_t>(used_ % kBlocks);
            const std::size_t k = std::min(n - got, sizes_[slot] - pos_);
            std::memcpy(dst + got, blocks_[slot].data() + pos_, k);
            pos_ += k, got += k;
            // Also true at once for an empty block, made when the stream stops exactly at a block
            // boundary. Raising `used_` hands the slot back, so the copy must come first.
            if (pos_ == sizes_[slot]) {
                pos_ = 0;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    ++used_;
                }
                changed_.notify_all();
            }
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return made_ > used_ || done_; });
        seen_ = made_;
        if (used_ == seen_) break;  // the worker stopped with nothing more to give
    }
    return got;
}

void InflateAhead::Fail() {
    // The worker stopped: its error is the next byte's.
    std::unique_lock<std::mutex> lock(mutex_);
    // The last short block is published before `error_` is set, so the reader can arrive here
    // early and has to wait for `done_`.
    changed_.wait(lock, [&] { return done_; });
    if (error_) std::rethrow_exception(error_);
    throw std::logic_error("inflating ahead stopped short");
}

void InflateAhead::Read(std::uint8_t* dst, std::size_t n) {
    if (ReadUpTo(dst, n) < n) Fail();
}

void InflateAhead::Finish() {
    // The worker needs free slots to reach its end, so more than `kBlocks` unread blocks would
    // leave this waiting; read the rows first.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    if (error_) std::rethrow_exception(error_);
}

}  // namespace dotwright::picture
