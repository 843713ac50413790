// Streams read only as far as their reader asks, and files read through another owner.
#include "platform/files.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "working_memory.hpp"

namespace dotwright::platform {
namespace {

class StreamFile : public InputFile {
public:
    explicit StreamFile(std::function<std::size_t(void*, std::size_t)> read) : read_(std::move(read)) {}

    std::uint64_t Size() const override { return std::numeric_limits<std::uint64_t>::max(); }
    bool IsStream() const override { return true; }

    void LetGoOnceRead() override {
        lettingGo_ = true;
        for (Block& b : blocks_) b.visited = false;
    }

    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        if (n > std::numeric_limits<std::uint64_t>::max() - offset) n = static_cast<std::size_t>(~offset);
        Fill(offset + n);
        if (offset >= held_) return 0;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, held_ - offset));
        auto* out = static_cast<std::uint8_t*>(dst);
        for (std::size_t done = 0; done < count;) {
            const std::uint64_t at = offset + done;
            const auto inBlock = static_cast<std::size_t>(at % kBlock);
            const std::size_t take = std::min(count - done, kBlock - inBlock);
            Block& b = blocks_[static_cast<std::size_t>(at / kBlock)];
            if (!b.bytes) throw std::logic_error("a stream read again where it was let go");
            std::memcpy(out + done, b.bytes.get() + inBlock, take);
            b.visited = true;
            done += take;
        }
        if (lettingGo_) LetGoBefore(offset);
        return count;
    }

private:
    // Blocks of a fixed size: what came stays where it is while more comes, with no
    // copy of the whole as a growing array would make.
    static constexpr std::size_t kBlock = 256 * 1024;

    struct Block {
        WorkingMemory counted;
        std::unique_ptr<std::uint8_t[]> bytes;
        bool visited = false;  // read since LetGoOnceRead
    };

    // Reads until `end` bytes are held or the stream ends.
    void Fill(std::uint64_t end) {
        while (!ended_ && held_ < end) {
            const auto inBlock = static_cast<std::size_t>(held_ % kBlock);
            if (inBlock == 0) {
                // Counted before it is taken: a stream that never ends stops at the limit.
                Block b{WorkingMemory(kBlock, "Keeping the bytes read from a stream"), nullptr, false};
                b.bytes = std::make_unique<std::uint8_t[]>(kBlock);
                blocks_.push_back(std::move(b));
            }
            const std::size_t got = read_(blocks_.back().bytes.get() + inBlock, kBlock - inBlock);
            if (got == 0) ended_ = true;
            held_ += got;
        }
    }

    // A forward reader is past every block it has read that lies wholly before `offset`.
    // Blocks it has not read since it said so are kept: it may still come back for them.
    void LetGoBefore(std::uint64_t offset) {
        const auto last = static_cast<std::size_t>(offset / kBlock);
        for (std::size_t i = firstKept_; i < last; ++i) {
            Block& b = blocks_[i];
            if (!b.visited || !b.bytes) continue;
            b.bytes.reset();
            b.counted = WorkingMemory();
        }
        while (firstKept_ < last && !blocks_[firstKept_].bytes) ++firstKept_;
    }

    std::function<std::size_t(void*, std::size_t)> read_;
    std::vector<Block> blocks_;
    std::size_t firstKept_ = 0;  // blocks before it are all let go
    std::uint64_t held_ = 0;
    bool ended_ = false;
    bool lettingGo_ = false;
};

// Another owner's file, read through; it stays while either owner holds it.
class SharedFile final : public InputFile {
public:
    explicit SharedFile(std::shared_ptr<InputFile> file) : file_(std::move(file)) {}
    std::uint64_t Size() const override { return file_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override { return file_->ReadAt(offset, dst, n); }
    bool IsStream() const override { return file_->IsStream(); }
    bool ReadsConcurrently() const override { return file_->ReadsConcurrently(); }
    void LetGoOnceRead() override { file_->LetGoOnceRead(); }

private:
    std::shared_ptr<InputFile> file_;
};

}  // namespace

std::unique_ptr<InputFile> SharedInputFile(std::shared_ptr<InputFile> file) {
    return std::make_unique<SharedFile>(std::move(file));
}

std::unique_ptr<InputFile> StreamInputFile(std::function<std::size_t(void* dst, std::size_t n)> read) {
    return std::make_unique<StreamFile>(std::move(read));
}

}  // namespace dotwright::platform
