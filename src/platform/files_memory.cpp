// A file held in memory, for tests and fuzzing.
#include "platform/files.hpp"

#include <algorithm>
#include <cstring>

namespace dotwright::platform {
namespace {

// Owns its bytes and leaves them unchanged once built, so concurrent reads need no lock.
class MemoryFile : public InputFile {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool ReadsConcurrently() const override { return true; }
    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        // Checked first so that the subtraction below cannot wrap: of 10 bytes, offset 8 with n =
        // 5 gives 2, and offset 10 gives 0.
        if (offset >= bytes_.size()) return 0;
        std::size_t count = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        // A read of no bytes may carry a null dst, which memcpy does not allow even for a zero
        // count.
        if (count != 0) std::memcpy(dst, bytes_.data() + offset, count);
        return count;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryInputFile(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryFile>(std::move(bytes));
}

}  // namespace dotwright::platform
