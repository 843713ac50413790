#include "picture/reading.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "errors.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {

// A `begin` past `end` gives an empty window, so `end_ - next_` cannot wrap below zero.
ByteReader::ByteReader(platform::InputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t capacity)
    : file_(file), next_(std::min(begin, end)), end_(end), capacity_(capacity) {}

bool ByteReader::Fill(std::size_t n) {
    // No larger than what is left to read: a small picture costs a small buffer.
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, end_ - next_)));
    // Untaken bytes move to the front to make room, which is why pointers from an earlier Take do
    // not outlive a refill.
    const std::size_t kept = filled_ - pos_;
    if (kept != 0) std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
    pos_ = 0;
    filled_ = kept;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - kept, end_ - next_));
    const std::size_t got = want == 0 ? 0 : file_.ReadAt(next_, buffer_.data() + kept, want);
    next_ += got;
    filled_ += got;
    // Lowering the end makes later calls stop here too.
    if (got < want) end_ = next_;  // the file is shorter than it was
    return filled_ >= n;
}

bool ByteReader::Skip(std::uint64_t n) {
    const std::uint64_t inBuffer = filled_ - pos_;
    if (n <= inBuffer) {
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    n -= inBuffer;
    // The buffered bytes are dropped and the rest is skipped by moving the offset, without
    // reading. A skip past the end stops at the end.
    pos_ = filled_ = 0;
    const bool whole = n <= end_ - next_;
    next_ += std::min(n, end_ - next_);
    return whole;
}

void Malformed(const char* format, const std::string& cause) {
    throw InvalidPicture(std::string(format) + " image is not valid: " + cause);
}

void Truncated(const char* format, const std::string& cause) {
    throw TruncatedFile(std::string(format) + " image is not valid: " + cause);
}

void EndsEarly(const char* format, const std::string& where) {
    Truncated(format, "the file ends early (" + where + ")");
}

std::vector<std::uint8_t> ReadWholeFile(platform::InputFile& file, const char* format, std::uint64_t most,
                                        std::uint64_t claimed) {
    std::uint64_t size = file.Size();
    const bool stream = size == std::numeric_limits<std::uint64_t>::max();
    if (claimed != 0 && claimed < size && !stream) size = claimed;
    const auto tooLarge = [&](const std::string& how) {
        throw UnsupportedPicture(std::string(format) + " file is too large: " + how + "more than " + std::to_string(most >> 20) + " MiB");
    };
    if (!stream) {
        if (size > most) tooLarge(std::to_string(size >> 20) + " MiB, ");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
        return bytes;
    }
    // A stream: blocks until its end or the claimed size (which it may never reach, so
    // it is not allocated ahead), one byte past the limit telling a larger one.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    if (claimed > most) tooLarge(std::to_string(claimed >> 20) + " MiB, ");
    const std::uint64_t last = claimed != 0 ? claimed : most + 1;
    // The copy is what is kept: the stream lets go of what has been copied, and the copy
    // is counted as it grows, so that a stream that never ends stops at the limit.
    file.LetGoOnceRead();
    std::vector<WorkingMemory> counted;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t have = bytes.size();
        if (have == last) return bytes;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, last - have));
        counted.emplace_back(want, "Keeping the bytes read from a stream");
        bytes.resize(have + want);
        const std::size_t got = file.ReadAt(have, bytes.data() + have, want);
        bytes.resize(have + got);
        if (bytes.size() > most) tooLarge("");
        if (got < want) return bytes;
    }
}

}  // namespace dotwright::picture
