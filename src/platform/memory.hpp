#pragma once
#include <cstddef>
#include <cstdint>

namespace dotwright::platform {

// A large buffer of bytes, not cleared, taken from the system in a way that costs few
// page faults (huge pages where the system offers them). Throws std::bad_alloc.
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Gives the whole pages within `size` bytes from `offset` back to the system, so that
    // a buffer filled and used a part at a time holds only the part in use. Their bytes
    // are lost; the buffer stays whole, and a page written again is taken again.
    void Release(std::size_t offset, std::size_t size);

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Asks the system to back `size` bytes at `data` (already allocated, not yet touched)
// with huge pages, so that filling them costs few page faults. Advice only: where the
// system has none, nothing changes.
void AdviseHugePages(void* data, std::size_t size);

}  // namespace dotwright::platform
