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
constexpr std::size_t kOutputPiece = std::size_t{1} << 30;
constexpr std::size_t kAhead = 32 * 1024;

[[noreturn]] void FileEndsEarly() { EndsEarly("PNG", "in chunk IDAT"); }

}  // namespace

struct PngDataStream::State {
    z_stream z{};
};

PngDataStream::PngDataStream(platform::InputFile& file, const PngFormat& format)
    : state_(std::make_unique<State>()), reader_(file, format.dataBegin, format.dataEnd, kPngReadBuffer), ahead_(kAhead) {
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
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, kInputPiece));
            const std::uint8_t* data = reader_.Take(n);
            if (data == nullptr) FileEndsEarly();
            z.next_in = data;
            z.avail_in = static_cast<uInt>(n);
            chunkLeft_ -= n;
            return true;
        }
        if (crcPending_) {
            if (reader_.Take(4) == nullptr) FileEndsEarly();
            crcPending_ = false;
        }
        // The loader checked that this run holds only IDAT chunks, with their CRCs.
        const std::uint8_t* head = reader_.Take(8);
        if (head == nullptr) return false;
        chunkLeft_ = LoadBe32(head);
        crcPending_ = true;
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

void PngDataStream::Read(std::uint8_t* dst, std::size_t n) {
    while (n > 0) {
        if (aheadPos_ < aheadEnd_) {
            const std::size_t k = std::min(n, aheadEnd_ - aheadPos_);
            std::memcpy(dst, ahead_.data() + aheadPos_, k);
            aheadPos_ += k, dst += k, n -= k;
            continue;
        }
        if (stop_ != Stop::None) Fail();
        if (n >= ahead_.size()) {
            const std::size_t got = Inflate(dst, n);
            dst += got, n -= got;
        } else {
            aheadPos_ = 0;
            aheadEnd_ = Inflate(ahead_.data(), ahead_.size());
        }
    }
}

void PngDataStream::Finish() {
    if (aheadPos_ < aheadEnd_) return;  // more data than rows
    std::uint8_t extra = 0;
    if (stop_ == Stop::None && Inflate(&extra, 1) == 1) return;
    if (stop_ == Stop::BadData || stop_ == Stop::NeedDictionary) Fail();
}

}  // namespace dotwright::picture
