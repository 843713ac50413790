#include "output/lvgl_compress.hpp"

#include <algorithm>
#include <limits>

#include "errors.hpp"
#include "output/lz4_block.hpp"

namespace dotwright::output {
namespace {

constexpr std::size_t kMostBlocks = 127;  // of a run: the control byte's low 7 bits

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> RleBlocks(std::span<const std::uint8_t> data, std::size_t block) {
    std::vector<std::uint8_t> out;
    if (data.empty() || block == 0) return out;
    const std::size_t count = (data.size() + block - 1) / block;
    // A last block that is not whole is copied into a padded one.
    const std::size_t partial = data.size() % block;
    std::vector<std::uint8_t> last(block, 0);
    if (partial != 0) std::copy(data.end() - static_cast<std::ptrdiff_t>(partial), data.end(), last.begin());
    const auto at = [&](std::size_t k) {
        return partial != 0 && k + 1 == count ? last.data() : data.data() + k * block;
    };
    const auto same = [&](std::size_t a, std::size_t b) { return std::equal(at(a), at(a) + block, at(b)); };
    // A repeat costs a control byte and a block; a block taken into a run as it is costs
    // its bytes alone, so short repeats of one-byte blocks stay there.
    const std::size_t worth = block == 1 ? 3 : 2;
    // The blocks a repeat may take: never a last block that is not whole.
    const std::size_t repeatable = partial != 0 ? count - 1 : count;
    std::size_t literalStart = 0, literalCount = 0;
    const auto flushLiterals = [&] {
        while (literalCount > 0) {
            const std::size_t n = std::min(literalCount, kMostBlocks);
            out.push_back(static_cast<std::uint8_t>(0x80 | n));
            for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), at(literalStart + k), at(literalStart + k) + block);
            literalStart += n;
            literalCount -= n;
        }
    };
    std::size_t k = 0;
    while (k < count) {
        std::size_t run = 1;
        if (k < repeatable)
            while (k + run < repeatable && same(k, k + run)) ++run;
        if (run < worth) {
            if (literalCount == 0) literalStart = k;
            literalCount += run;
            k += run;
            continue;
        }
        flushLiterals();
        while (run >= worth) {
            const std::size_t n = std::min(run, kMostBlocks);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), at(k), at(k) + block);
            k += n;
            run -= n;
        }
        // What is left of the run, too short to repeat, starts the next run as it is.
        if (run > 0) {
            literalStart = k;
            literalCount = run;
            k += run;
        }
    }
    flushLiterals();
    return out;
}

LvglPayload CompressForLvgl(Compression asked, std::span<const std::uint8_t> payload, std::size_t block) {
    if (payload.size() > std::numeric_limits<std::uint32_t>::max())
        throw UnsupportedPicture("LVGL's compressed images hold at most 4 GiB");
    LvglPayload result;
    result.plain = payload.size();
    std::vector<std::uint8_t> rle, lz4;
    const bool tryRle = asked == Compression::Rle || asked == Compression::Auto;
    const bool tryLz4 = asked == Compression::Lz4 || asked == Compression::Auto;
    if (tryRle) rle = RleBlocks(payload, block), result.rle = rle.size() + 12;
    if (tryLz4) lz4 = Lz4Block(payload), result.lz4 = lz4.size() + 12;
    Compression method = asked;
    if (asked == Compression::Auto) {
        method = Compression::None;
        std::size_t best = result.plain;
        if (result.rle < best) method = Compression::Rle, best = result.rle;
        if (result.lz4 < best) method = Compression::Lz4;
    }
    result.method = method;
    if (method == Compression::None) return result;
    const std::vector<std::uint8_t>& data = method == Compression::Rle ? rle : lz4;
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        throw UnsupportedPicture("LVGL's compressed images hold at most 4 GiB");
    result.bytes.reserve(data.size() + 12);
    Put32(result.bytes, method == Compression::Rle ? 1 : 2);
    Put32(result.bytes, static_cast<std::uint32_t>(data.size()));
    Put32(result.bytes, static_cast<std::uint32_t>(payload.size()));
    result.bytes.insert(result.bytes.end(), data.begin(), data.end());
    return result;
}

LvglPayload CompressionBound(Compression asked, std::size_t size, std::size_t block) {
    LvglPayload bound;
    bound.plain = size;
    // RLE: a repeat never costs more than the blocks it stands for, and saves a byte at
    // least, which pays the control byte of the run that follows it; every 127 blocks
    // as they are take one more.
    const std::size_t blocks = block == 0 ? 0 : (size + block - 1) / block;
    bound.rle = 12 + blocks * block + blocks / kMostBlocks + 2;
    // LZ4's own bound for a block.
    bound.lz4 = 12 + size + size / 255 + 16;
    bound.method = asked == Compression::Lz4 || (asked == Compression::Auto && bound.lz4 > bound.rle) ? Compression::Lz4
                                                                                                     : Compression::Rle;
    bound.bytes.assign(bound.method == Compression::Lz4 ? bound.lz4 : bound.rle, 0);
    return bound;
}

std::string DescribeCompression(Compression asked, const LvglPayload& p) {
    const std::string chosen = p.method == Compression::Rle ? "RLE" : p.method == Compression::Lz4 ? "LZ4" : "uncompressed";
    if (asked != Compression::Auto) return chosen;
    return chosen + ", the smallest of " + std::to_string(p.plain) + " bytes uncompressed, " + std::to_string(p.rle) +
           " in RLE and " + std::to_string(p.lz4) + " in LZ4";
}

}  // namespace dotwright::output
