// Throughput of the converter's inner loops: packing rows, formatting the array text
// and decoding bitmap rows. Each benchmark reports bytes per second of its input.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_picture.hpp"
#include "output/array_text.hpp"
#include "packing/packing.hpp"
#include "platform/files.hpp"
#include "platform/picture.hpp"

namespace {

using dotwright::packing::PackedImage;
using dotwright::packing::PackedLength;
using dotwright::packing::PixelPacker;

constexpr std::int32_t kWidth = 8192;
constexpr std::int32_t kRows = 1024;

// Rows of black bits of the test picture (8192 pixels wide, its top 1024 rows).
const std::vector<std::vector<std::uint8_t>>& PictureRows() {
    static const auto rows = [] {
        const dwbench::Canvas c = dwbench::MakePicture(kWidth);
        std::vector<std::vector<std::uint8_t>> r;
        for (std::int32_t y = 0; y < kRows; ++y) {
            std::vector<std::uint8_t> bits(kWidth / 8);
            for (std::int32_t x = 0; x < kWidth; ++x)
                if (c.At(x, y) == 0 || c.At(x, y) == 100) bits[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            r.push_back(std::move(bits));
        }
        return r;
    }();
    return rows;
}

void BM_PutSegment(benchmark::State& state) {
    const bool vertical = state.range(0) != 0;
    const auto p = static_cast<std::int32_t>(state.range(1));
    const auto& rows = PictureRows();
    PackedImage image(PackedLength(kWidth, kRows, p, vertical));
    for (auto _ : state) {
        PixelPacker packer(kWidth, kRows, p, vertical, image);
        for (std::int32_t y = 0; y < kRows; ++y) packer.PutSegment(y, 0, rows[static_cast<std::size_t>(y)].data(), kWidth);
        benchmark::DoNotOptimize(image.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth / 8 * kRows);
}
BENCHMARK(BM_PutSegment)
    ->ArgNames({"vertical", "P"})
    ->ArgsProduct({{0, 1}, {1, 3, 8}})
    ->Unit(benchmark::kMillisecond);

class NullSink : public dotwright::platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override {
        benchmark::DoNotOptimize(data);
        bytes += n;
    }
    std::size_t bytes = 0;
};

void BM_FormatArrayText(benchmark::State& state) {
    constexpr std::int32_t kLength = 8 << 20;
    std::vector<std::uint8_t> data(kLength);
    std::uint32_t s = 2463534242u;
    for (auto& v : data) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        v = static_cast<std::uint8_t>(s);
    }
    for (auto _ : state) {
        NullSink sink;
        dotwright::output::FormatArrayText(sink, "picture", 8192, 8192, data.data(), kLength, false, false, false);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_FormatArrayText)->Unit(benchmark::kMillisecond);

class NullPixels : public dotwright::platform::PixelSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t count) override {
        benchmark::DoNotOptimize(bits);
        pixels += count;
    }
    std::int64_t pixels = 0;
};

// Loading (which checks RLE data) and reading every row of a 2048 x 2048 file in memory.
void BM_DecodeRows(benchmark::State& state) {
    constexpr int kSize = 2048;
    const auto depth = static_cast<dwbench::Depth>(state.range(0));
    const auto file = dwbench::EncodeBitmap(dwbench::MakePicture(kSize), depth);
    for (auto _ : state) {
        state.PauseTiming();
        auto input = dotwright::platform::MemoryInputFile(file);
        state.ResumeTiming();
        auto picture = dotwright::platform::TPicture::LoadBitmap(std::move(input));
        NullPixels sink;
        picture->ReadPixels(sink);
        if (sink.pixels != std::int64_t{kSize} * kSize) state.SkipWithError("pixels missing");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize / 1e6,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRows)
    ->ArgName("depth")
    ->Arg(static_cast<int>(dwbench::Depth::OneBit))
    ->Arg(static_cast<int>(dwbench::Depth::EightBit))
    ->Arg(static_cast<int>(dwbench::Depth::TwentyFourBit))
    ->Arg(static_cast<int>(dwbench::Depth::Rle8))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
