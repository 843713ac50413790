#pragma once
// The image data of a PNG file: the bytes of its IDAT chunks, inflated as they are read.
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "picture/png.hpp"
#include "picture/reading.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// The chunks are read through a buffer of at most 64 KiB, never larger than the file.
inline constexpr std::size_t kPngReadBuffer = 64 * 1024;

class PngDataStream {
public:
    PngDataStream(platform::InputFile& file, const PngFormat& format);
    ~PngDataStream();
    PngDataStream(const PngDataStream&) = delete;
    PngDataStream& operator=(const PngDataStream&) = delete;

    // Fills `dst` with the next `n` inflated bytes. Throws InvalidPicture for bad
    // compressed data and TruncatedFile when the data ends first.
    void Read(std::uint8_t* dst, std::size_t n);
    // As Read, but returns how many bytes came before inflating stopped, with no throw
    // for the stop itself; Fail then throws what Read would have.
    std::size_t ReadUpTo(std::uint8_t* dst, std::size_t n);
    [[noreturn]] void Fail() const;
    // Called after the last row. Extra data after it is tolerated and left unread, and
    // so is a stream cut right there; a stream that ends there must end cleanly, its
    // checksum included.
    void Finish();

private:
    // How inflating stopped, kept until the bytes before it are used up.
    enum class Stop { None, Ended, Cut, BadData, NeedDictionary };

    // Inflates into `dst` until it holds `n` bytes or inflating stops; returns the count.
    std::size_t Inflate(std::uint8_t* dst, std::size_t n);
    bool Feed();

    struct State;
    std::unique_ptr<State> state_;
    picture::ByteReader reader_;
    bool sequenced_;               // fdAT chunks, each with a sequence number first
    std::uint64_t chunkLeft_ = 0;  // data bytes of the current IDAT chunk not yet read
    bool crcPending_ = false;      // the current chunk's CRC is still to pass over
    Stop stop_ = Stop::None;
    std::string zlibMessage_;
    // Inflated ahead, so that narrow rows do not cost a call of inflate each.
    std::vector<std::uint8_t> ahead_;
    std::size_t aheadPos_ = 0, aheadEnd_ = 0;
};

// The first `total` bytes of a stream, inflated on a second thread a few blocks ahead
// of the reader, so that inflating and unfiltering take turns on two processors. The
// reader sees what PngDataStream's Read and Finish would give: the same bytes, and
// the same error at the same byte.
class InflateAhead {
public:
    InflateAhead(PngDataStream& stream, std::uint64_t total);
    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    void Read(std::uint8_t* dst, std::size_t n);
    // As PngDataStream's: the bytes there are before the stream stops, and its error.
    std::size_t ReadUpTo(std::uint8_t* dst, std::size_t n);
    [[noreturn]] void Fail();
    void Finish();

    // Blocks of this size, this many ahead; each its own allocation, no larger than
    // the stream's other buffers.
    static constexpr std::size_t kBlock = 64 * 1024;
    static constexpr std::size_t kBlocks = 8;

private:
    void Work(std::uint64_t total);

    PngDataStream& stream_;
    std::vector<std::uint8_t> blocks_[kBlocks];
    std::size_t sizes_[kBlocks] = {};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t made_ = 0, used_ = 0;  // blocks filled, blocks read, ever
    bool done_ = false, cancel_ = false;
    std::exception_ptr error_;
    // The reader's side: blocks known filled, and where it is in the current one.
    std::uint64_t seen_ = 0;
    std::size_t pos_ = 0;
    std::thread worker_;
};

}  // namespace dotwright::picture
