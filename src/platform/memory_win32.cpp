/*
 * Takes large buffers from VirtualAlloc, reserved and committed in one call, each owned by one
 * LargeBuffer. Destruction and move assignment free the block, and a move leaves its source null
 * with size 0, so no block is freed twice.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/memory.hpp"

namespace dotwright::platform {

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(p);
}

// Large pages need a privilege that programs seldom have: Windows gets no advice.
void AdviseHugePages(void*, std::size_t) {}

void LargeBuffer::Release(std::size_t offset, std::size_t size) {
    if (offset >= size_) return;
    // Cut to what lies behind offset, so that the end computed below stays inside the buffer.
    size = std::min(size, size_ - offset);
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    const auto page = static_cast<std::uintptr_t>(info.dwPageSize);
    const auto from = reinterpret_cast<std::uintptr_t>(data_) + offset;
    // Only whole pages count, since a partly covered page holds bytes still in use: with 4096-byte
    // pages, 100 to 9000 from a page boundary gives 4096 to 8192.
    const auto begin = (from + page - 1) / page * page, end = (from + size) / page * page;
    // The pages stay committed, their contents no longer kept.
    if (end > begin) ::VirtualAlloc(reinterpret_cast<void*>(begin), end - begin, MEM_RESET, PAGE_READWRITE);
}

LargeBuffer::~LargeBuffer() {
    // MEM_RELEASE demands a size of 0 and the address VirtualAlloc returned, so the block goes as
    // a whole.
    if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr) ::VirtualFree(data_, 0, MEM_RELEASE);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace dotwright::platform
