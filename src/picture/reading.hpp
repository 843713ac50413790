#pragma once
// What every reader builds on: sequential reads within a checked window, the
// byte-order loads, and the messages of a malformed or cut file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::picture {

// Sequential reads from a window of a file through one buffer of at most `capacity`
// bytes, and never more than the window holds.
class ByteReader {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    ByteReader(platform::InputFile& file, std::uint64_t begin, std::uint64_t end, std::size_t capacity = kCapacity);

    // The next `n` bytes (n <= capacity), valid until the next call; nullptr when
    // fewer than `n` remain.
    const std::uint8_t* Take(std::size_t n) {
        // Inline while the buffer holds the bytes: run-length data takes two at a time.
        if (filled_ - pos_ < n && !Fill(n)) return nullptr;
        const std::uint8_t* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }
    // The next byte without taking it; -1 at the end of the window.
    int Peek() {
        if (filled_ == pos_ && !Fill(1)) return -1;
        return buffer_[pos_];
    }
    // Passes over up to `n` bytes; false when fewer remained.
    bool Skip(std::uint64_t n);
    // The file offset of the next byte to be taken.
    std::uint64_t Offset() const { return next_ - (filled_ - pos_); }

private:
    // Makes the buffer hold at least `n` bytes from pos_; false when the window has fewer.
    bool Fill(std::size_t n);

    platform::InputFile& file_;
    std::uint64_t next_;  // file offset of the first byte not yet in the buffer
    std::uint64_t end_;
    std::size_t capacity_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
};

inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint16_t LoadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Every byte of a file of at most `most` bytes, for decoders that take a picture from
// memory: a file by its size; a stream (whose Size() is unknown) in blocks as they come,
// until its end, counted in the working memory while it is read (the stream is not read
// again). `claimed`, when not 0, is how long the picture says it is (WebP's RIFF size):
// no more is read. Throws UnsupportedPicture "FORMAT file is too large: ..." past `most`.
std::vector<std::uint8_t> ReadWholeFile(platform::InputFile& file, const char* format, std::uint64_t most,
                                        std::uint64_t claimed = 0);

// InvalidPicture "FORMAT image is not valid: CAUSE".
[[noreturn]] void Malformed(const char* format, const std::string& cause);
// TruncatedFile "FORMAT image is not valid: CAUSE", for data that stops short.
[[noreturn]] void Truncated(const char* format, const std::string& cause);
// TruncatedFile "FORMAT image is not valid: the file ends early (WHERE)".
[[noreturn]] void EndsEarly(const char* format, const std::string& where);

}  // namespace dotwright::picture
