#pragma once
// A file in memory that records how a reader reads it, for hostile-input tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/files.hpp"

namespace dwtest {

class WatchedFile : public dotwright::platform::InputFile {
public:
    struct Log {
        std::size_t reads = 0;
        std::uint64_t bytes = 0;
        bool pastEnd = false;  // a read asked for bytes beyond the file's size
    };
    WatchedFile(std::vector<std::uint8_t> bytes, Log& log) : bytes_(std::move(bytes)), log_(&log) {}
    // Only whether a read passed the end.
    WatchedFile(std::vector<std::uint8_t> bytes, bool& pastEnd) : bytes_(std::move(bytes)), log_(&own_), pastEnd_(&pastEnd) {}

    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        ++log_->reads;
        if (offset > bytes_.size() || bytes_.size() - offset < n) {
            log_->pastEnd = true;
            if (pastEnd_ != nullptr) *pastEnd_ = true;
        }
        if (offset >= bytes_.size()) return 0;
        const std::size_t count = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(dst, bytes_.data() + offset, count);
        log_->bytes += count;
        return count;
    }
    // Cuts the file short, as another program might after it was loaded.
    void Truncate(std::size_t size) { bytes_.resize(std::min(size, bytes_.size())); }

private:
    std::vector<std::uint8_t> bytes_;
    Log own_;
    Log* log_;
    bool* pastEnd_ = nullptr;
};

}  // namespace dwtest
