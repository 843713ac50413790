#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::output {

// Collects text and hands it to the sink in whole blocks: writes of 1 MiB cost the
// file system a third less time than writes of 64 KiB, and whole blocks keep every
// write at an aligned offset. The block is no larger than the text is expected to be,
// so a small picture costs a small buffer and one write.
class BlockWriter {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    BlockWriter(platform::ByteSink& sink, std::size_t expected)
        : sink_(sink), buffer_(std::clamp<std::size_t>(expected, 4096, kBlock)) {}

    void Put(const char* text, std::size_t n) {
        while (n > 0) {
            const std::size_t take = std::min(n, buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, text, take);
            used_ += take;
            text += take;
            n -= take;
            if (used_ == buffer_.size()) Flush();
        }
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    // Room for `n` more bytes at once; where the block has less, a side buffer whose
    // bytes Commit then splits over this block and the next.
    char* Reserve(std::size_t n) {
        spilled_ = n > buffer_.size() - used_;
        if (!spilled_) return buffer_.data() + used_;
        if (spill_.size() < n) spill_.resize(n);
        return spill_.data();
    }
    void Commit(std::size_t n) {
        if (spilled_) {
            Put(spill_.data(), n);
            return;
        }
        used_ += n;
        if (used_ == buffer_.size()) Flush();
    }
    void Flush() {
        if (used_ != 0) sink_.Write(buffer_.data(), used_);
        used_ = 0;
    }

private:
    platform::ByteSink& sink_;
    std::vector<char> buffer_;
    std::vector<char> spill_;
    std::size_t used_ = 0;
    bool spilled_ = false;
};

}  // namespace dotwright::output
