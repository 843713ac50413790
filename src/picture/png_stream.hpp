#pragma once
// The image data of a PNG file: the bytes of its IDAT chunks, inflated as they are read.
#include <cstddef>
#include <cstdint>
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
    picture::ByteReader reader_;
    std::uint64_t chunkLeft_ = 0;  // data bytes of the current IDAT chunk not yet read
    bool crcPending_ = false;      // the current chunk's CRC is still to pass over
    Stop stop_ = Stop::None;
    std::string zlibMessage_;
    // Inflated ahead, so that narrow rows do not cost a call of inflate each.
    std::vector<std::uint8_t> ahead_;
    std::size_t aheadPos_ = 0, aheadEnd_ = 0;
};

}  // namespace dotwright::picture
