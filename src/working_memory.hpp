#pragma once
// The working memory of a run: what readers and steps hold beyond a few rows (row
// buffers of very wide pictures, planes, canvases, packed arrays), checked against a
// limit before it is allocated, so that a small file claiming a huge picture is refused
// with one line instead of exhausting the machine.
#include <cstdint>
#include <string>

#include "errors.hpp"

namespace dotwright {

// A picture that is valid but would take more working memory than the run allows.
class MemoryLimitExceeded : public UnsupportedPicture {
public:
    using UnsupportedPicture::UnsupportedPicture;
};

// The most working memory a run may hold at once, in bytes, and the option that sets
// it, for the message ("--max-memory"); 0 for no limit (the default).
void SetWorkingMemoryLimit(std::uint64_t bytes, const std::string& option);
std::uint64_t WorkingMemoryLimit();

// Working memory held while the object lives. Throws MemoryLimitExceeded "WHAT needs
// N MiB of working memory, more than OPTION M MiB: ..." when what is held already
// and `bytes` together pass the limit.
class WorkingMemory {
public:
    WorkingMemory() = default;
    WorkingMemory(std::uint64_t bytes, const std::string& what);
    ~WorkingMemory();
    WorkingMemory(WorkingMemory&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    WorkingMemory& operator=(WorkingMemory&& other) noexcept;
    WorkingMemory(const WorkingMemory&) = delete;
    WorkingMemory& operator=(const WorkingMemory&) = delete;

private:
    std::uint64_t bytes_ = 0;
};

// `a` times `b` (and `c`), or UINT64_MAX when that does not fit: sizes that a limit
// then refuses.
std::uint64_t MemoryProduct(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

}  // namespace dotwright
