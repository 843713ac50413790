#pragma once
// The image data of a PNG file: the bytes of its IDAT chunks, inflated as they are read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/png.hpp"
#include "platform/files.hpp"

namespace dotwright::picture {

// Sequential reads from a window of a file through a buffer of at most 64 KiB and
// never larger than the window, so a small file costs a small buffer.
class PngReader {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    PngReader(platform::InputFile& file, std::uint64_t begin, std::uint64_t end);

    // The next `n` bytes (n <= kCapacity), valid until the next call; nullptr when
    // fewer than `n` remain.
    const std::uint8_t* Take(std::size_t n) {
        if (filled_ - pos_ < n) return Refill(n);
        const std::uint8_t* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    const std::uint8_t* Refill(std::size_t n);

    platform::InputFile& file_;
    std::uint64_t next_, end_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0, filled_ = 0;
};

class PngDataStream {
public:
    PngDataStream(platform::InputFile& file, const PngFormat& format);
    ~PngDataStream();
    PngDataStream(const PngDataStream&) = delete;
    PngDataStream& operator=(const PngDataStream&) = delete;

    // Fills `dst` with the next `n` inflated bytes. Throws EInvalidGraphic for bad
    // compressed data and EReadError when the data ends first.
    void Read(std::uint8_t* dst, std::size_t n);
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
    [[noreturn]] void Fail() const;

    struct State;
    std::unique_ptr<State> state_;
    PngReader reader_;
    std::uint64_t chunkLeft_ = 0;  // data bytes of the current IDAT chunk not yet read
    bool crcPending_ = false;      // the current chunk's CRC is still to pass over
    Stop stop_ = Stop::None;
    std::string zlibMessage_;
    // Inflated ahead, so that narrow rows do not cost a call of inflate each.
    std::vector<std::uint8_t> ahead_;
    std::size_t aheadPos_ = 0, aheadEnd_ = 0;
};

}  // namespace dotwright::picture
