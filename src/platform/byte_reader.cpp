/*
 * Refills the buffer when Take runs short, and skips ahead without reading. next_ is ahead of the
 * caller by the filled_ - pos_ bytes still buffered. It never passes end_, so the unsigned
 * subtractions cannot wrap.
 */
#include "platform/byte_reader.hpp"

#include <algorithm>
#include <cstring>

namespace dotwright::platform {

ByteReader::ByteReader(InputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t capacity)
    : file_(file), next_(std::min(begin, end)), end_(end), capacity_(capacity) {}

const std::uint8_t* ByteReader::Refill(std::size_t n) {
    // No larger than what is left to read: a small picture costs a small buffer.
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, end_ - next_)));
    // Bytes not yet taken move to the front, so a request may straddle two reads: with 1 byte
    // kept, Take(2) gets it and the next one side by side.
    std::size_t kept = filled_ - pos_;
    if (kept != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
    pos_ = 0;
    filled_ = kept;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - kept, end_ - next_));
    std::size_t got = want == 0 ? 0 : file_.ReadAt(next_, buffer_.data() + kept, want);
    next_ += got;
    filled_ += got;
    if (got < want) end_ = next_;  // the file is shorter than it was
    if (filled_ < n) return nullptr;
    const std::uint8_t* p = buffer_.data() + pos_;
    pos_ += n;
    return p;
}

bool ByteReader::Skip(std::uint64_t n) {
    std::uint64_t inBuffer = filled_ - pos_;
    if (n <= inBuffer) {
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    // Only next_ moves; the next Refill reads from there.
    n -= inBuffer;
    pos_ = filled_ = 0;
    const bool whole = n <= end_ - next_;
    next_ += std::min(n, end_ - next_);
    return whole;
}

}  // namespace dotwright::platform
