// Any bytes as a netpbm file, through the loading, ink, packing and text steps of a
// run, and fitted to a small display through the row contract. The reader's own exceptions are expected;
// anything else escaping, a broken promise, a crash or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_checks.hpp"
#include "shaping/fit.hpp"
#include "shaping/shaping.hpp"
#include "picture/pnm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dotwright;
    try {
        auto picture = picture::LoadPnm(fuzzcheck::Input(std::vector<std::uint8_t>(data, data + size)));
        const std::uint8_t choice = size == 0 ? 0 : data[size - 1];
        fuzzcheck::CheckPicture(*picture, choice, size < 2 ? 0 : data[size - 2]);
        if (std::int64_t{picture->Width()} * picture->Height() > fuzzcheck::kMaxPixels) return 0;
        auto fitted = shaping::FitPicture(*picture, 1 + choice % 61, 1 + choice / 61 * 11, picture::Rgba{9, 8, 7, 0});
        dwtest::RowContract contract(fitted->Width(), fitted->Height(), false);
        fitted->ReadFrame(0, contract);
        contract.Finish();
        if (!contract.violation.empty()) fuzzcheck::Finding("fitted: " + contract.violation);
    } catch (const Failure&) {
    }
    return 0;
}
