#include "allocation_watch.hpp"

#include <cstdlib>
#include <new>

namespace {
std::size_t gLargest = 0;
bool gWatching = false;
}  // namespace

// Out of line, so that the compiler does not pair the malloc and free it sees inside.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (gWatching && n > gLargest) gLargest = n;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dwtest {

AllocationWatch::AllocationWatch() {
    gLargest = 0;
    gWatching = true;
}
AllocationWatch::~AllocationWatch() { gWatching = false; }
std::size_t AllocationWatch::Largest() const { return gLargest; }

}  // namespace dwtest
