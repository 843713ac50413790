// An LZ4 block encoder of our own: greedy matches through a hash of four bytes, written
// as LZ4's block format says (a token, literals, a two-byte offset, lengths in runs of
// 255), keeping its end rules: the last five bytes are literals, and no match starts
// in the last twelve.
#include <cstring>

#include "output/lz4_block.hpp"

namespace dotwright::output {
namespace {

constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kLastLiterals = 5;
constexpr std::size_t kMatchLimit = 12;  // no match starts within this many bytes of the end
constexpr std::size_t kMaxOffset = 65535;
constexpr int kHashBits = 16;

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint32_t Hash(std::uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

void PutLength(std::vector<std::uint8_t>& out, std::size_t n) {
    for (; n >= 255; n -= 255) out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(n));
}

// A sequence: literals [from, from + literals), then a match of `match` bytes `offset`
// back (none when match is 0: the last sequence).
void Sequence(std::vector<std::uint8_t>& out, const std::uint8_t* from, std::size_t literals, std::size_t offset,
              std::size_t match) {
    const std::size_t extra = match == 0 ? 0 : match - kMinMatch;
    out.push_back(static_cast<std::uint8_t>((literals >= 15 ? 15 : literals) << 4 | (match == 0 ? 0 : extra >= 15 ? 15 : extra)));
    if (literals >= 15) PutLength(out, literals - 15);
    out.insert(out.end(), from, from + literals);
    if (match == 0) return;
    out.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    out.push_back(static_cast<std::uint8_t>(offset >> 8));
    if (extra >= 15) PutLength(out, extra - 15);
}

}  // namespace

std::vector<std::uint8_t> Lz4BlockOwn(std::span<const std::uint8_t> data) {
    const std::uint8_t* base = data.data();
    const std::size_t n = data.size();
    std::vector<std::uint8_t> out;
    out.reserve(n / 2 + 16);
    std::size_t anchor = 0;
    if (n > kMatchLimit) {
        std::vector<std::uint32_t> table(std::size_t{1} << kHashBits, 0xFFFFFFFFu);
        const std::size_t lastMatchStart = n - kMatchLimit;  // matches start before this
        const std::size_t matchEnd = n - kLastLiterals;       // and end by this
        std::size_t i = 0;
        while (i < lastMatchStart) {
            const std::uint32_t v = Load32(base + i);
            const std::uint32_t h = Hash(v);
            const std::uint32_t candidate = table[h];
            table[h] = static_cast<std::uint32_t>(i);
            if (candidate == 0xFFFFFFFFu || i - candidate > kMaxOffset || Load32(base + candidate) != v) {
                ++i;
                continue;
            }
            std::size_t length = kMinMatch;
            while (i + length < matchEnd && base[candidate + length] == base[i + length]) ++length;
            // Stretch the match back over equal literals.
            std::size_t start = i, from = candidate;
            while (start > anchor && from > 0 && base[start - 1] == base[from - 1]) --start, --from, ++length;
            Sequence(out, base + anchor, start - anchor, start - from, length);
            i = start + length;
            anchor = i;
            // The positions the match covered find later matches too.
            if (i < lastMatchStart && i >= 2) table[Hash(Load32(base + i - 2))] = static_cast<std::uint32_t>(i - 2);
        }
    }
    Sequence(out, base + anchor, n - anchor, 0, 0);
    return out;
}

}  // namespace dotwright::output
