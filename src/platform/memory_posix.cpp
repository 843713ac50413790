/*
 * Maps large buffers straight from the system with mmap, each owned by one LargeBuffer that unmaps
 * it when destroyed or assigned over. Moves hand the mapping on and leave the source empty.
 * Release and AdviseHugePages pass madvise only the whole pages inside a range.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include <new>
#include <utility>

#include "platform/memory.hpp"

namespace dotwright::platform {

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
    // mmap refuses a length of zero, so an empty buffer keeps a null pointer and the destructor
    // skips it.
    if (size == 0) return;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Advice only: where the system has no huge pages the buffer still works.
    ::madvise(p, size, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(p);
}

void AdviseHugePages(void* data, std::size_t size) {
    // madvise takes whole pages: the ones that lie wholly inside the range.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end down: with 4096-byte pages, address 5000 and size 10000 give
    // 8192 to 12288, one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void LargeBuffer::Release(std::size_t offset, std::size_t size) {
    if (offset >= size_) return;
    // Trimmed by subtraction, since offset + size could overflow; the test above keeps size_ -
    // offset from wrapping.
    size = std::min(size, size_ - offset);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(data_) + offset;
    const auto begin = (from + page - 1) / page * page, end = (from + size) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

LargeBuffer::~LargeBuffer() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        // The old mapping goes first, as its address is about to be overwritten; the self test
        // keeps a buffer from unmapping its own memory.
        if (data_ != nullptr) ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace dotwright::platform
