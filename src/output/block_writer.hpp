#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::output {

// Collects text and hands it to the sink in large blocks: writes of 1 MiB cost the
// file system a third less time than writes of 64 KiB. The buffer is no larger than
// the text is expected to be, so a small picture costs a small buffer.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = 1 << 20;
    BlockWriter(platform::ByteSink& sink, std::size_t expected)
        : sink_(sink), buffer_(std::clamp<std::size_t>(expected, 4096, kBlock)) {}

    void Put(const char* text, std::size_t n) {
        if (n > buffer_.size() - used_) Flush();
        if (n > buffer_.size()) {
            sink_.Write(text, n);
            return;
        }
        std::memcpy(buffer_.data() + used_, text, n);
        used_ += n;
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    // Room for `n` (at most 4096) more bytes at once.
    char* Reserve(std::size_t n) {
        if (n > buffer_.size() - used_) Flush();
        return buffer_.data() + used_;
    }
    void Commit(std::size_t n) { used_ += n; }
    void Flush() {
        if (used_ != 0) sink_.Write(buffer_.data(), used_);
        used_ = 0;
    }

private:
    platform::ByteSink& sink_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace dotwright::output
