/*
 * Keeps one process-wide count of reserved bytes and refuses a reservation that would take it past
 * the limit. A WorkingMemory object adds its bytes to the count when made and takes them off when
 * destroyed or assigned over; a move hands them on. The count and the limit are atomics and the
 * option's name sits behind a mutex, so several threads may reserve at once.
 */
#include "working_memory.hpp"

#include <atomic>
#include <limits>
#include <mutex>

namespace dotwright {
namespace {

std::atomic<std::uint64_t> limit{0};
std::atomic<std::uint64_t> held{0};
std::mutex optionLock;
std::string limitOption = "--max-memory";

// Whole MiB, rounded up, so that a need just past the limit never reads as equal to it.
std::string Mebibytes(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    return std::to_string(bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0));
}

// The limit to suggest: a power of two in GiB that holds `bytes`.
std::string Suggestion(std::uint64_t bytes) {
    std::uint64_t gib = 1;
    while (gib < (std::uint64_t{1} << 40) && gib * (std::uint64_t{1} << 30) < bytes) gib *= 2;
    return std::to_string(gib) + "G";
}

}  // namespace

void SetWorkingMemoryLimit(std::uint64_t bytes, const std::string& option) {
    limit = bytes;
    const std::lock_guard<std::mutex> hold(optionLock);
    limitOption = option;
}

std::uint64_t WorkingMemoryLimit() { return limit; }

WorkingMemory::WorkingMemory(std::uint64_t bytes, const std::string& what) {
    const std::uint64_t most = limit;
    std::uint64_t before = held.load();
    for (;;) {
        // Subtracts so that the sum cannot wrap: with a limit of 100 and 80 held, 30 more fail
        // because 80 > 100 - 30. Testing `bytes > most` first keeps the subtraction from going
        // below zero.
        const bool over = most != 0 && (bytes > most || before > most - bytes);
        if (over) {
            const std::uint64_t need = bytes > std::numeric_limits<std::uint64_t>::max() - before ? bytes : before + bytes;
            std::string option;
            {
                const std::lock_guard<std::mutex> hold(optionLock);
                option = limitOption;
            }
            throw MemoryLimitExceeded(what + " needs " + Mebibytes(need) + " MiB of working memory, more than " + option + " " +
                                      Mebibytes(most) + " MiB: give " + option + " " + Suggestion(need) +
                                      " if the machine has that much, or a smaller picture");
        }
        // A failed exchange reloads `before`, so the limit is tested again against what other
        // threads hold by now.
        if (held.compare_exchange_weak(before, before + bytes)) break;
    }
    bytes_ = bytes;
}

WorkingMemory::~WorkingMemory() { held -= bytes_; }

WorkingMemory& WorkingMemory::operator=(WorkingMemory&& other) noexcept {
    if (this != &other) {
        held -= bytes_;
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

std::uint64_t MemoryProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Dividing finds the overflow before it happens; the zero test guards the division.
    if (b != 0 && a > kMax / b) return kMax;
    const std::uint64_t ab = a * b;
    if (c != 0 && ab > kMax / c) return kMax;
    return ab * c;
}

}  // namespace dotwright
