// Any bytes as a bitmap file, through the loading, packing and text steps of a run.
// The reader's own exceptions are expected; anything else escaping, a crash or a
// sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "output/array_text.hpp"
#include "packing/packing.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/picture.hpp"

namespace {

using namespace dotwright;

// Larger pictures are legitimate, but packing them only costs time and memory per
// input; the reader still loads and checks them in full. The packed buffer never has
// more bytes than the picture has pixels, so it stays within this too.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 16;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

class NullSink : public platform::ByteSink {
public:
    void Write(const char*, std::size_t n) override { total += n; }
    std::size_t total = 0;
};

// Checks what the reader promises every sink: segments inside the picture, starting
// on a byte, zero bits after the last pixel, and no pixel delivered twice.
class ContractSink : public platform::PixelSink {
public:
    ContractSink(std::int32_t w, std::int32_t h)
        : w_(w), h_(h), stride_((static_cast<std::size_t>(w) + 7) / 8), seen_(stride_ * static_cast<std::size_t>(h)) {}
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        if (y < 0 || y >= h_ || x0 < 0 || x0 % 8 != 0 || count <= 0 || count > w_ - x0)
            Finding("segment outside the picture");
        const auto bytes = static_cast<std::size_t>(count + 7) / 8;
        const auto tail = static_cast<std::uint8_t>(count % 8 == 0 ? 0xFF : 0xFF00 >> (count % 8));
        if ((bits[bytes - 1] & ~tail & 0xFF) != 0) Finding("bits after the last pixel");
        std::uint8_t* row = seen_.data() + stride_ * static_cast<std::size_t>(y) + static_cast<std::size_t>(x0 / 8);
        for (std::size_t k = 0; k < bytes; ++k) {
            const std::uint8_t mask = k + 1 == bytes ? tail : 0xFF;
            if (row[k] & mask) Finding("pixel delivered twice");
            row[k] = static_cast<std::uint8_t>(row[k] | mask);
        }
    }

private:
    std::int32_t w_, h_;
    std::size_t stride_;
    std::vector<std::uint8_t> seen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last byte also chooses the packing and the size line, so every seed is a
    // whole bitmap file as well.
    const std::uint8_t last = size == 0 ? 0 : data[size - 1];
    const std::int32_t pixelsPerByte = last % 16 + 1;
    const bool includeSize = (last & 0x10) != 0, littleEndian = (last & 0x20) != 0, bigEndian = (last & 0x40) != 0;
    try {
        auto picture = platform::TPicture::LoadBitmap(platform::MemoryInputFile(std::vector<std::uint8_t>(data, data + size)));
        const std::int32_t w = picture->Width(), h = picture->Height();
        if (w < 0 || h < 0) Finding("negative picture size");
        const std::int32_t lengths[2] = {packing::PackedLength(w, h, pixelsPerByte, false),
                                         packing::PackedLength(w, h, pixelsPerByte, true)};
        if (std::int64_t{w} * h > kMaxPixels) return 0;
        ContractSink contract(w, h);
        picture->ReadPixels(contract);
        for (bool vertical : {false, true}) {
            const std::int32_t length = lengths[vertical ? 1 : 0];
            packing::PackedImage image(length);
            packing::PackPixels(*picture, pixelsPerByte, vertical, image);
            NullSink sink;
            output::FormatArrayText(sink, "image", w, h, image.bytes.data(), image.Length(), includeSize,
                                    littleEndian, bigEndian);
            if (sink.total < static_cast<std::size_t>(length) * 4) Finding("array text shorter than its data");
        }
    } catch (const platform::Exception&) {
    }
    return 0;
}
