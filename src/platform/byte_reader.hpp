#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::platform {

// Sequential reads from a window of a file through one buffer of at most `capacity`
// bytes, and never more than the window holds.
class ByteReader {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    ByteReader(InputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t capacity = kCapacity);

    // The next `n` bytes (n <= capacity), valid until the next call; nullptr when
    // fewer than `n` remain.
    const std::uint8_t* Take(std::size_t n) {
        // Inline while the buffer holds the bytes: run-length data takes two at a time.
        if (filled_ - pos_ < n) return Refill(n);
        const std::uint8_t* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }
    // Passes over up to `n` bytes; false when fewer remained.
    bool Skip(std::uint64_t n);
    // The file offset of the next byte to be taken.
    std::uint64_t Offset() const { return next_ - (filled_ - pos_); }

private:
    const std::uint8_t* Refill(std::size_t n);

    InputFile& file_;
    std::uint64_t next_;  // file offset of the first byte not yet in the buffer
    std::uint64_t end_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace dotwright::platform
