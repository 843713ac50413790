// Throughput of the converter's inner loops: packing rows, formatting the array text,
// decoding bitmap rows and deciding their ink. Each benchmark reports bytes per
// second of its input.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_picture.hpp"
#include "ink/ink.hpp"
#include "ink/rules.hpp"
#include "output/classic_text.hpp"
#include "output/text.hpp"
#include "packing/packing.hpp"
#include "picture/bitmap.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"

namespace {

using dotwright::packing::PackedImage;
using dotwright::packing::PackedLength;
using dotwright::packing::Layout;
using dotwright::packing::PixelPacker;

// A multiple of 8, so a row of one-bit pixels fills exactly 1024 bytes with no padding bits.
constexpr std::int32_t kWidth = 8192;
constexpr std::int32_t kRows = 1024;

// Rows of black bits of the test picture (8192 pixels wide, its top 1024 rows).
const std::vector<std::vector<std::uint8_t>>& PictureRows() {
    // Built on the first call and shared by later ones; BM_PutSegment asks for it before its timed
    // loop, so drawing the picture is not measured.
    static const auto rows = [] {
        const dwbench::Canvas c = dwbench::MakePicture(kWidth);
        std::vector<std::vector<std::uint8_t>> r;
        for (std::int32_t y = 0; y < kRows; ++y) {
            std::vector<std::uint8_t> bits(kWidth / 8);
            // Palette indexes 0 and 100 both count as black. The leftmost pixel takes the highest
            // bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
            for (std::int32_t x = 0; x < kWidth; ++x)
                if (c.At(x, y) == 0 || c.At(x, y) == 100) bits[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            r.push_back(std::move(bits));
        }
        return r;
    }();
    return rows;
}

// The image is allocated once and packed over in every iteration, so the time covers a new
// PixelPacker and 1024 PutSegment calls, not the allocation.
void BM_PutSegment(benchmark::State& state) {
    const bool vertical = state.range(0) != 0;
    const auto p = static_cast<std::int32_t>(state.range(1));
    const auto& rows = PictureRows();
    Layout options;
    options.pixelsPerByte = p;
    options.vertical = vertical;
    PackedImage image(PackedLength(kWidth, kRows, options));
    for (auto _ : state) {
        PixelPacker packer(kWidth, kRows, options, image);
        for (std::int32_t y = 0; y < kRows; ++y) packer.PutSegment(y, 0, rows[static_cast<std::size_t>(y)].data(), kWidth);
        // Nothing here reads the packed bytes; letting the pointer escape and clobbering memory
        // keeps the compiler from dropping the writes.
        benchmark::DoNotOptimize(image.bytes.data());
        benchmark::ClobberMemory();
    }
    // Counts the one-bit input, 8192 / 8 * 1024 = 1048576 bytes an iteration, whatever P is, so
    // the six runs compare directly.
    state.SetBytesProcessed(state.iterations() * kWidth / 8 * kRows);
}
BENCHMARK(BM_PutSegment)
    ->ArgNames({"vertical", "P"})
    ->ArgsProduct({{0, 1}, {1, 3, 8}})
    ->Unit(benchmark::kMillisecond);

// Takes the text without storing it, so formatting is measured and not file output.
class NullSink : public dotwright::platform::ByteSink {
public:
    void Write(const char* data, std::size_t n) override {
        benchmark::DoNotOptimize(data);
        bytes += n;
    }
    std::size_t bytes = 0;
};

void BM_FormatArrayText(benchmark::State& state) {
    // 8388608 bytes, just what 8192 x 8192 pixels need at eight a byte; it must agree with the
    // size passed to WriteClassicArray.
    constexpr std::int32_t kLength = 8 << 20;
    std::vector<std::uint8_t> data(kLength);
    // A fixed seed for a xorshift generator gives the same bytes in every run; it must not be
    // zero, which would yield only zeros.
    std::uint32_t s = 2463534242u;
    for (auto& v : data) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        v = static_cast<std::uint8_t>(s);
    }
    for (auto _ : state) {
        NullSink sink;
        dotwright::output::WriteClassicArray(sink, "picture", 8192, 8192, {}, data);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_FormatArrayText)->Unit(benchmark::kMillisecond);

// Counts the pixels a reader delivers and looks at nothing else.
class CountingRows : public dotwright::picture::RowSink {
public:
    void SetPalette(const dotwright::picture::Rgba*) override {}
    void PutPixels(std::int32_t, std::int32_t, std::int32_t count, dotwright::picture::PixelFormat,
                   const std::uint8_t* data) override {
        benchmark::DoNotOptimize(data);
        pixels += count;
    }
    // A run adds its length without being expanded, so the total is the same whether a reader
    // sends runs or pixels.
    void PutRun(std::int32_t, std::int32_t, std::int32_t count, std::uint8_t) override { pixels += count; }
    std::int64_t pixels = 0;
};

class NullInk : public dotwright::ink::InkSink {
public:
    void PutSegment(std::int32_t, std::int32_t, const std::uint8_t* bits, std::int32_t) override {
        benchmark::DoNotOptimize(bits);
    }
};

// Rates computes pixels from this constant, so a benchmark that calls it must decode a picture of
// this size.
constexpr int kDecodeSize = 2048;

void DecodeArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("depth");
    for (auto d : {dwbench::Depth::OneBit, dwbench::Depth::EightBit, dwbench::Depth::TwentyFourBit, dwbench::Depth::Rle8})
        b->Arg(static_cast<int>(d));
    b->Unit(benchmark::kMillisecond);
}

void Rates(benchmark::State& state, std::size_t fileSize) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fileSize));
    // File sizes differ between depths for the same picture, so pixels compare better than bytes:
    // 2048 * 2048 / 1e6 is about 4.19 Mpixel an iteration.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDecodeSize * kDecodeSize / 1e6,
                                                    benchmark::Counter::kIsRate);
}

// Loading (which checks RLE data) and reading every row of a 2048 x 2048 file in memory.
void BM_DecodeRows(benchmark::State& state) {
    const auto file = dwbench::EncodeBitmap(dwbench::MakePicture(kDecodeSize), static_cast<dwbench::Depth>(state.range(0)));
    for (auto _ : state) {
        // Making the input stays outside the clock; loading and reading are timed.
        state.PauseTiming();
        auto input = dotwright::platform::MemoryInputFile(file);
        state.ResumeTiming();
        auto picture = dotwright::picture::LoadBitmap(std::move(input));
        CountingRows sink;
        picture->ReadFrame(0, sink);
        // A reader that skips rows would look fast; a total other than 4194304 marks the run as
        // failed.
        if (sink.pixels != std::int64_t{kDecodeSize} * kDecodeSize) state.SkipWithError("pixels missing");
    }
    Rates(state, file.size());
}
BENCHMARK(BM_DecodeRows)->Apply(DecodeArgs);

// The same, with every pixel's ink decided: exact black, a threshold, and dithering.
void BM_DecodeInk(benchmark::State& state, dotwright::ink::Rule rule) {
    const auto file = dwbench::EncodeBitmap(dwbench::MakePicture(kDecodeSize), static_cast<dwbench::Depth>(state.range(0)));
    dotwright::ink::InkOptions options;
    options.rule = rule;
    for (auto _ : state) {
        state.PauseTiming();
        auto input = dotwright::platform::MemoryInputFile(file);
        state.ResumeTiming();
        auto picture = dotwright::picture::LoadBitmap(std::move(input));
        NullInk sink;
        dotwright::ink::ConvertFrame(*picture, 0, options, sink);
    }
    Rates(state, file.size());
}
// Each of these lines binds one rule to the extra parameter; with four depths apiece that makes
// twelve runs.
BENCHMARK_CAPTURE(BM_DecodeInk, exact_black, dotwright::ink::Rule::ExactBlack)->Apply(DecodeArgs);
BENCHMARK_CAPTURE(BM_DecodeInk, threshold, dotwright::ink::Rule::Threshold)->Apply(DecodeArgs);
BENCHMARK_CAPTURE(BM_DecodeInk, floyd_steinberg, dotwright::ink::Rule::FloydSteinberg)->Apply(DecodeArgs);

// Run-length rows one pixel wide against rows of a whole window: each row must cost
// its own width, not a window's.
void BM_RunLengthRows(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    constexpr std::int32_t kRleRows = 60000;
    // An RLE8 file whose rows are only end-of-line codes, so every pixel is palette
    // entry 0, black.
    std::vector<std::uint8_t> file(54 + 8);
    // Stores little-endian, as bitmap headers need: 62 becomes 3E 00 00 00.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) file[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    file[0] = 'B', file[1] = 'M';
    // Pixel data starts at 62, after 14 + 40 header bytes and two 4-byte palette entries; the
    // positive height means bottom-up rows.
    put32(10, 62), put32(14, 40), put32(18, static_cast<std::uint32_t>(width)), put32(22, kRleRows);
    file[26] = 1, file[28] = 8, file[30] = 1;
    put32(46, 2);
    put32(58, 0xFFFFFF);  // entry 1 white; entry 0 stays black
    // Two bytes a row whatever the width, so both runs read a file of 120064 bytes.
    for (std::int32_t r = 0; r < kRleRows; ++r) file.insert(file.end(), {0, 0});
    file.insert(file.end(), {0, 1});
    dotwright::ink::InkOptions options;
    options.rule = dotwright::ink::Rule::ExactBlack;
    for (auto _ : state) {
        // Unlike in the decode benchmarks, making the input is timed here; the file is equally
        // long at both widths.
        auto picture = dotwright::picture::LoadBitmap(dotwright::platform::MemoryInputFile(file));
        NullInk sink;
        dotwright::ink::ConvertFrame(*picture, 0, options, sink);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRleRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunLengthRows)->ArgName("width")->Arg(1)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to the definition of main, so it stands outside the unnamed namespace.
BENCHMARK_MAIN();
