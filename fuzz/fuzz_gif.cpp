// Any bytes as a GIF file, through the loading, ink, packing and text steps of a run,
// and one frame read again after the last, which replays the animation from the
// first: it must come out the same. The reader's own exceptions are expected.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.hpp"
#include "picture/gif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    try {
        auto picture = picture::LoadGif(fuzzcheck::Input(std::vector<std::uint8_t>(data, data + size)));
        fuzzcheck::CheckPicture(*picture, size == 0 ? 0 : data[size - 1], size < 2 ? 0 : data[size - 2]);
        const std::int32_t w = picture->Width(), h = picture->Height();
        const std::int32_t last = std::min(picture->FrameCount(), fuzzcheck::kMaxFrames) - 1;
        if (last < 2 || std::int64_t{w} * h > fuzzcheck::kMaxPixels) return 0;
        dwtest::RowContract inOrder(w, h), replayed(w, h), skipped(w, h, false);
        picture->ReadFrame(1, inOrder);
        picture->ReadFrame(last, skipped);
        picture->ReadFrame(1, replayed);
        if (inOrder.pixels != replayed.pixels) fuzzcheck::Finding("frame 1 differs when replayed");
    } catch (const Failure&) {
    }
    return 0;
}
