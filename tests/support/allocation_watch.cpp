#include "allocation_watch.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> gLargest{0};
std::atomic<bool> gWatching{false};
// Bytes allocated while watching and not yet freed; what was allocated before the watch
// and freed during it is not taken off.
std::atomic<std::size_t> gHeld{0}, gPeak{0};
std::atomic<std::size_t> gWatch{0};  // the watch running, to tell its allocations apart

// Each block carries its size and the watch it was counted in, ahead of what is returned.
struct Header {
    std::size_t size, watch;
    alignas(std::max_align_t) unsigned char rest[1];
};
constexpr std::size_t kHeader = offsetof(Header, rest);

void Raise(std::atomic<std::size_t>& most, std::size_t value) {
    std::size_t seen = most.load(std::memory_order_relaxed);
    while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}
}  // namespace

// Out of line, so that the compiler does not pair the malloc and free it sees inside.
[[gnu::noinline]] void* operator new(std::size_t n) {
    auto* h = static_cast<Header*>(std::malloc(kHeader + (n == 0 ? 1 : n)));
    if (h == nullptr) throw std::bad_alloc();
    h->size = n;
    h->watch = 0;
    if (gWatching.load(std::memory_order_relaxed)) {
        h->watch = gWatch.load(std::memory_order_relaxed);
        Raise(gLargest, n);
        Raise(gPeak, gHeld.fetch_add(n, std::memory_order_relaxed) + n);
    }
    return h->rest;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(p) - kHeader);
    if (h->watch != 0 && gWatching.load(std::memory_order_relaxed) && h->watch == gWatch.load(std::memory_order_relaxed))
        gHeld.fetch_sub(h->size, std::memory_order_relaxed);
    std::free(h);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace dwtest {

AllocationWatch::AllocationWatch() {
    gLargest = 0;
    gHeld = 0;
    gPeak = 0;
    ++gWatch;
    gWatching = true;
}
AllocationWatch::~AllocationWatch() { gWatching = false; }
std::size_t AllocationWatch::Largest() const { return gLargest; }
std::size_t AllocationWatch::Peak() const { return gPeak; }

}  // namespace dwtest
