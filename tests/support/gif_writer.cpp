/*
 * Builds GIF files in memory for tests from frames of palette indexes, or from ready-made code
 * bytes where a frame supplies them. WriteGif emits header, tables and frames in file order; a
 * frame's indexes go through LzwEncode, which packs its codes with BitWriter, and GifSubBlocks
 * cuts the result into length-prefixed pieces. LzwEncode keeps its code width in step with what a
 * decoder expects, while the style argument steers where clear and end codes appear.
 */
#include "gif_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace dwtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Packs codes from the low bit up. Fewer than eight bits wait between calls, and a value must fit
// its width or it spills into the next code. Codes 4, 1 and 5 at three bits give 0x4C and leave a
// single 1 bit, which Finish writes as 0x01.
class BitWriter {
public:
    void Put(int value, int width) {
        acc_ |= static_cast<std::uint32_t>(value) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes Finish() {
        if (count_ > 0) bytes.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
        acc_ = 0, count_ = 0;
        return bytes;
    }
    Bytes bytes;

private:
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

// Bits of the size field for a table of `entries` (padded up to a power of 2).
int TableBits(std::size_t entries) {
    if (entries > 256) throw std::invalid_argument("a colour table holds at most 256 entries");
    // The field stands for 2 << bits entries: up to 2 give 0, 5 give 2 (a table of 8) and 256 give
    // 7.
    int bits = 0;
    while ((std::size_t{2} << bits) < entries) ++bits;
    return bits;
}

void PutTable(Bytes& out, const std::vector<GifColour>& table) {
    const std::size_t padded = std::size_t{2} << TableBits(table.size());
    for (std::size_t i = 0; i < padded; ++i) {
        const GifColour c = i < table.size() ? table[i] : GifColour{};
        out.push_back(c.r), out.push_back(c.g), out.push_back(c.b);
    }
}

}  // namespace

std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& indexes, int minCodeSize, const LzwStyle& style,
                                    LzwStats* stats) {
    if (minCodeSize < 1 || minCodeSize > 11) throw std::invalid_argument("minimum code size out of 1..11");
    const int clear = 1 << minCodeSize, end = clear + 1;
    for (std::uint8_t i : indexes)
        if (i >= clear) throw std::invalid_argument("index beyond the minimum code size");
    LzwStats local;
    LzwStats& st = stats != nullptr ? *stats : local;
    st = LzwStats{};
    BitWriter out;
    std::unordered_map<std::uint32_t, int> table;  // prefix code << 8 | pixel
    int width = minCodeSize + 1, next = clear + 2, sinceFull = 0, sinceClear = 0, lastMade = -1;
    auto put = [&](int code) {
        out.Put(code, width);
        st.widest = std::max(st.widest, width);
        if (code == clear) {
            ++st.clears;
            return;
        }
        // The newest entry is used at once, so a decoder meets its code before it has the entry.
        // With minimum size 2, pixels 1 1 1 give code 1, which makes entry 6, and then 6 itself.
        if (code == lastMade) ++st.kwkwk;
        if (next == 4096) ++st.codesWhileFull;
        lastMade = -1;  // the decoder makes it on this code
    };
    auto reset = [&] {
        // The clear code goes out at the old width, which the decoder is still using, so it must
        // come before width is reset.
        put(clear);
        table.clear();
        width = minCodeSize + 1;
        next = clear + 2;
        sinceFull = sinceClear = 0;
        lastMade = -1;
    };
    // The entry the decoder makes one code later; codes widen once it is 2^width.
    auto made = [&] {
        if (next < 4096) {
            lastMade = next++;
            // With minimum size 2, codes begin at 3 bits and entries at 6; making entry 8 moves to
            // 4 bits. The width stops at 12 bits and the entries at 4095.
            if (lastMade == 1 << width && width < 12) ++width;
        }
    };
    if (style.leadingClear) put(clear);
    if (!indexes.empty()) {
        int prefix = indexes[0];
        for (std::size_t i = 1; i < indexes.size(); ++i) {
            const std::uint8_t k = indexes[i];
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | k;
            if (auto it = table.find(key); it != table.end()) {
                prefix = it->second;
                continue;
            }
            const bool wasFull = next == 4096;
            put(prefix);
            ++sinceClear;
            if (!wasFull) {
                table.emplace(key, next);
                made();
            } else {
                ++sinceFull;
            }
            // k is a plain pixel, so it stays valid as the prefix when the table is cleared below;
            // a prefix naming a table entry would not.
            prefix = k;
            // Without deferredClear the table is cleared as soon as it fills. With it, and with
            // clearAfter and clearEvery at 0, the full table stays in use to the end.
            const bool full = next == 4096;
            if ((full && !style.deferredClear) || (full && style.clearAfter > 0 && sinceFull >= style.clearAfter) ||
                (style.clearEvery > 0 && sinceClear >= style.clearEvery))
                reset();
        }
        put(prefix);
        // No string is stored here, but the count moves on because the end code must have the
        // width a decoder expects after the last pixel code.
        made();
    }
    if (style.endCode) out.Put(end, width);
    return out.Finish();
}

std::vector<std::uint8_t> PackCodes(const std::vector<LzwCode>& codes) {
    BitWriter out;
    for (const LzwCode& c : codes) out.Put(c.value, c.width);
    return out.Finish();
}

// Data of 300 bytes at size 255 becomes blocks of 255 and 45 and then the 0 terminator; empty data
// gives the terminator alone.
std::vector<std::uint8_t> GifSubBlocks(const std::vector<std::uint8_t>& data, int size) {
    if (size < 1 || size > 255) throw std::invalid_argument("sub-block size out of 1..255");
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += static_cast<std::size_t>(size)) {
        const std::size_t n = std::min(data.size() - at, static_cast<std::size_t>(size));
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> GifExtension(std::uint8_t label, const std::vector<std::uint8_t>& data) {
    Bytes out{0x21, label};
    Append(out, GifSubBlocks(data));
    return out;
}

std::vector<std::uint8_t> GifControl(int disposal, int transparent, int delay) {
    // Disposal sits in bits 2 to 4 and the transparency flag in bit 0, so disposal 2 with a
    // transparent index gives 9. A negative index clears the flag.
    const auto packed = static_cast<std::uint8_t>((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0));
    return GifExtension(0xF9, {packed, static_cast<std::uint8_t>(delay & 0xFF), static_cast<std::uint8_t>(delay >> 8 & 0xFF),
                               static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0)});
}

// For height 5 the passes give row 0, then 4, then 2, then 1 and 3.
std::vector<int> GifInterlacedRows(int height) {
    std::vector<int> rows;
    const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& p : passes)
        for (int y = p[0]; y < height; y += p[1]) rows.push_back(y);
    return rows;
}

std::vector<std::uint8_t> WriteGif(const GifFile& gif) {
    Bytes out(gif.signature.begin(), gif.signature.end());
    Put16(out, gif.width);
    Put16(out, gif.height);
    const bool global = !gif.globalTable.empty();
    out.push_back(static_cast<std::uint8_t>(global ? 0xF0 | TableBits(gif.globalTable.size()) : 0x70));
    out.push_back(gif.background);
    out.push_back(0);
    if (global) PutTable(out, gif.globalTable);
    for (const GifFrame& f : gif.frames) {
        Append(out, f.before);
        if (f.control || f.transparent >= 0 || f.disposal != 0 || f.delay != 10)
            Append(out, GifControl(f.disposal, f.transparent, f.delay));
        out.push_back(0x2C);
        Put16(out, f.left);
        Put16(out, f.top);
        Put16(out, f.width);
        Put16(out, f.height);
        const bool local = !f.localTable.empty();
        out.push_back(static_cast<std::uint8_t>((local ? 0x80 | TableBits(f.localTable.size()) : 0) |
                                                (f.interlaced ? 0x40 : 0)));
        if (local) PutTable(out, f.localTable);
        const std::size_t entries = local ? f.localTable.size() : gif.globalTable.size();
        // A table of 16 entries gives 3 + 1 = 4 bits; one of 2 entries would give 1, which is
        // raised to 2.
        const int codeSize = f.codeSize != 0 ? f.codeSize : std::max(2, TableBits(entries) + 1);
        out.push_back(static_cast<std::uint8_t>(codeSize));
        Bytes codes = f.data;
        if (!f.rawData) {
            if (f.indexes.size() != static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height))
                throw std::invalid_argument("frame indexes are not width x height");
            std::vector<std::uint8_t> stored;
            if (f.interlaced) {
                for (int y : GifInterlacedRows(f.height))
                    stored.insert(stored.end(), f.indexes.begin() + y * f.width, f.indexes.begin() + (y + 1) * f.width);
            } else {
                stored = f.indexes;
            }
            codes = LzwEncode(stored, codeSize, f.lzw);
        }
        Append(out, GifSubBlocks(codes, f.subBlock));
    }
    Append(out, gif.beforeTrailer);
    if (gif.trailer) out.push_back(0x3B);
    Append(out, gif.afterTrailer);
    return out;
}

}  // namespace dwtest
