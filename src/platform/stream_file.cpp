/*
 * Gives random access to a stream that can only be read forwards, by holding the bytes that have
 * come so far. ReadAt has Fill pull the stream up to the end of the request, then copies out of
 * the blocks. Blocks are kept for the object's life, so earlier offsets stay readable and memory
 * grows with the furthest offset reached. Reads change this state, so calls on one object must not
 * overlap.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/files.hpp"

namespace dotwright::platform {
namespace {

class StreamFile : public InputFile {
public:
    explicit StreamFile(std::function<std::size_t(void*, std::size_t)> read) : read_(std::move(read)) {}

    // The length isn't known in advance, so the largest value stands in for it.
    std::uint64_t Size() const override { return std::numeric_limits<std::uint64_t>::max(); }
    bool IsStream() const override { return true; }

    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        // ~offset equals the maximum minus offset, so offset + n can't wrap.
        if (n > std::numeric_limits<std::uint64_t>::max() - offset) n = static_cast<std::size_t>(~offset);
        Fill(offset + n);
        if (offset >= held_) return 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, held_ - offset));
        auto* out = static_cast<std::uint8_t*>(dst);
        for (std::size_t done = 0; done < count;) {
            const std::uint64_t at = offset + done;
            const auto inBlock = static_cast<std::size_t>(at % kBlock);
            // Stops at the block's end: 100 bytes at 262100 take 44 from the first block and 56
            // from the next.
            const std::size_t take = std::min(count - done, kBlock - inBlock);
            std::memcpy(out + done, blocks_[static_cast<std::size_t>(at / kBlock)].get() + inBlock, take);
            done += take;
        }
        return count;
    }

private:
    // Blocks of a fixed size: what came stays where it is while more comes, with no
    // copy of the whole as a growing array would make.
    static constexpr std::size_t kBlock = 256 * 1024;

    // Reads until `end` bytes are held or the stream ends.
    void Fill(std::uint64_t end) {
        while (!ended_ && held_ < end) {
            const auto inBlock = static_cast<std::size_t>(held_ % kBlock);
            // At a multiple of kBlock the held bytes fill their blocks exactly, so the next ones
            // need a new block.
            if (inBlock == 0) blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlock));
            // Asks for the rest of the block, which may go past `end`. A short read just loops
            // again; only 0 ends the stream.
            const std::size_t got = read_(blocks_.back().get() + inBlock, kBlock - inBlock);
            if (got == 0) ended_ = true;
            held_ += got;
        }
    }

    std::function<std::size_t(void*, std::size_t)> read_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint64_t held_ = 0;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<InputFile> StreamInputFile(std::function<std::size_t(void* dst, std::size_t n)> read) {
    return std::make_unique<StreamFile>(std::move(read));
}

}  // namespace dotwright::platform
