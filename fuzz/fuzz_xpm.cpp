// Any bytes as an XPM file, through the loading, ink, packing and text steps of a run.
// The reader's own exceptions are expected; anything else escaping, a broken promise
// of the reader, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.hpp"
#include "picture/xpm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    try {
        auto picture = picture::LoadXpm(fuzzcheck::Input(std::vector<std::uint8_t>(data, data + size)));
        fuzzcheck::CheckPicture(*picture, size == 0 ? 0 : data[size - 1], size < 2 ? 0 : data[size - 2]);
    } catch (const Failure&) {
    }
    return 0;
}
