// Any bytes as a JPEG file, through libjpeg and the reader's glue around it (the
// error jumps, the source manager, the segments, the EXIF orientation, the turns), then
// the loading, ink, packing and text steps of a run, and a decode at a reduced scale.
// The reader's own exceptions are expected; anything else escaping, a broken promise, a
// crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"
#include "picture/jpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    const std::uint8_t choice = size == 0 ? 0 : data[size - 1];
    picture::LoadOptions options;
    options.orient = (choice & 0x80) == 0;
    try {
        auto picture = picture::LoadJpeg(platform::MemoryInputFile(std::vector<std::uint8_t>(data, data + size)), options);
        fuzzcheck::CheckPicture(*picture, choice, size < 2 ? 0 : data[size - 2]);
        // The picture decoded smaller, as a fit asks for it: each side divided, rounded up.
        const std::int32_t factor = 2 << (choice >> 5 & 3) % 3;
        auto smaller = picture->Reduced(factor);
        if (!smaller) fuzzcheck::Finding("no reduced decode at 1/" + std::to_string(factor));
        if (smaller->Width() != (picture->Width() + factor - 1) / factor ||
            smaller->Height() != (picture->Height() + factor - 1) / factor)
            fuzzcheck::Finding("reduced decode of another size");
        if (std::int64_t{smaller->Width()} * smaller->Height() <= fuzzcheck::kMaxPixels) {
            dwtest::RowContract contract(smaller->Width(), smaller->Height(), false);
            smaller->ReadFrame(0, contract);
            contract.Finish();
            if (!contract.violation.empty()) fuzzcheck::Finding("reduced decode: " + contract.violation);
        }
    } catch (const Failure&) {
    }
    // The EXIF parser on its own, on the same bytes.
    const int orientation = picture::ExifOrientation(data, size);
    if (orientation < 1 || orientation > 8) fuzzcheck::Finding("EXIF orientation out of 1..8");
    // And the marker walk that the Windows build reads it with.
    const int inFile = picture::JpegFileOrientation(data, size);
    if (inFile < 1 || inFile > 8) fuzzcheck::Finding("file orientation out of 1..8");
    return 0;
}
