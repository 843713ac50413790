// u8g2's compressed fonts and u8x8's tile fonts, byte for byte as their decoders in
// u8g2_font.c and u8x8_8x8.c read them.
#include "output/font_u8g2.hpp"

#include <algorithm>
#include <array>

#include "errors.hpp"

namespace dotwright::output {
namespace {

using font::CodeName;
using font::Glyph;

// Bits appended from the lowest bit of each byte up, as u8g2 reads them.
class BitStream {
public:
    void Put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | ((value >> i) & 1u) << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

// Bits for unsigned values up to `most`; at least one.
int UnsignedBits(int most) {
    int n = 1;
    while ((1 << n) <= most) ++n;
    return n;
}

// Bits for signed values from `lo` to `hi`, stored with 2^(n-1) added.
int SignedBits(int lo, int hi) {
    int n = 1;
    while (lo < -(1 << (n - 1)) || hi > (1 << (n - 1)) - 1) ++n;
    return n;
}

// A glyph's pixels as alternating runs, paper first: zeros, ones, zeros, ...
std::vector<int> Runs(const Glyph& g) {
    std::vector<int> runs;
    bool ink = false;
    int run = 0;
    for (const std::uint8_t v : g.pixels) {
        if ((v != 0) != ink) {
            runs.push_back(run);
            run = 0;
            ink = !ink;
        }
        ++run;
    }
    runs.push_back(run);
    if (runs.size() % 2 != 0) runs.push_back(0);
    return runs;
}

// The runs as u8g2's pairs of (paper, ink) lengths, each at most what its bits hold,
// handed to `each` in order.
template <class Each>
void ForEachPair(const std::vector<int>& runs, int bits0, int bits1, Each each) {
    const int most0 = (1 << bits0) - 1, most1 = (1 << bits1) - 1;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
        int zeros = runs[i], ones = runs[i + 1];
        while (zeros > most0) {
            each(std::pair{most0, 0});
            zeros -= most0;
        }
        while (ones > most1) {
            each(std::pair{zeros, most1});
            zeros = 0;
            ones -= most1;
        }
        if (zeros != 0 || ones != 0) each(std::pair{zeros, ones});
    }
}

std::vector<std::pair<int, int>> Pairs(const std::vector<int>& runs, int bits0, int bits1) {
    std::vector<std::pair<int, int>> pairs;
    ForEachPair(runs, bits0, bits1, [&](std::pair<int, int> p) { pairs.push_back(p); });
    return pairs;
}

// The bits the pairs take: a pair's two lengths, then a 1 for each repeat of it and a 0
// (counted without holding the pairs: every choice of bits is counted for every glyph).
std::size_t PairBits(const std::vector<int>& runs, int bits0, int bits1) {
    std::size_t bits = 0;
    bool first = true;
    std::pair<int, int> previous{};
    ForEachPair(runs, bits0, bits1, [&](std::pair<int, int> p) {
        bits += !first && p == previous ? 1 : static_cast<std::size_t>(bits0 + bits1 + 1);
        first = false;
        previous = p;
    });
    return bits;
}

struct Fields {
    int width, height, x, y, advance;  // bits of each
    int zeros = 2, ones = 2;
};

std::vector<std::uint8_t> GlyphBits(const Glyph& g, const Fields& f, const std::vector<int>& runs) {
    BitStream s;
    const auto put = [&](int value, int bits, bool isSigned) {
        s.Put(static_cast<std::uint32_t>(isSigned ? value + (1 << (bits - 1)) : value), bits);
    };
    put(g.width, f.width, false);
    put(g.height, f.height, false);
    put(g.left, f.x, true);
    put(g.top - g.height, f.y, true);
    put(g.advance, f.advance, true);
    if (g.width > 0) {
        const auto pairs = Pairs(runs, f.zeros, f.ones);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0 && pairs[i] == pairs[i - 1]) {
                s.Put(1, 1);
                continue;
            }
            if (i > 0) s.Put(0, 1);
            s.Put(static_cast<std::uint32_t>(pairs[i].first), f.zeros);
            s.Put(static_cast<std::uint32_t>(pairs[i].second), f.ones);
        }
        s.Put(0, 1);
    }
    return s.Bytes();
}

[[noreturn]] void Refuse(const std::string& why) { throw UnsupportedPicture(why); }

void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Glyphs in one block of the lookup table above 0xFF.
constexpr std::size_t kBlockGlyphs = 128;

}  // namespace

std::vector<std::uint8_t> U8g2FontBytes(const font::Font& font) {
    if (font.bitsPerPixel != 1) Refuse("u8g2 fonts hold one bit a pixel");
    int maxWidth = 0, maxHeight = 0, lowX = 0, highX = 0, lowY = 0, highY = 0, lowD = 0, highD = 0;
    for (const Glyph& g : font.glyphs) {
        if (g.code > 0xFFFF)
            Refuse("u8g2 takes codes up to U+FFFF: remap " + CodeName(g.code) + " below it (such as 0x" +
                   [&] {
                       std::string hex = CodeName(g.code).substr(2);
                       return hex;
                   }() + "=>0xE000)");
        if (g.width > 255 || g.height > 255)
            Refuse("glyph " + CodeName(g.code) + " is " + std::to_string(g.width) + " x " + std::to_string(g.height) +
                   " pixels, more than u8g2's 255 a side: give a smaller --size");
        maxWidth = std::max(maxWidth, g.width), maxHeight = std::max(maxHeight, g.height);
        lowX = std::min(lowX, g.left), highX = std::max(highX, g.left);
        lowY = std::min(lowY, g.top - g.height), highY = std::max(highY, g.top - g.height);
        lowD = std::min(lowD, g.advance), highD = std::max(highD, g.advance);
    }
    Fields f{UnsignedBits(maxWidth), UnsignedBits(maxHeight), SignedBits(lowX, highX), SignedBits(lowY, highY),
             SignedBits(lowD, highD)};
    if (f.x > 8 || f.y > 8 || f.advance > 8)
        Refuse("the glyphs' offsets or advances pass u8g2's -128 to 127 pixels: give a smaller --size");
    // The run lengths' bits that make the smallest font.
    std::vector<std::vector<int>> runs;
    for (const Glyph& g : font.glyphs) runs.push_back(Runs(g));
    std::size_t best = SIZE_MAX;
    for (int zeros = 1; zeros <= 8; ++zeros)
        for (int ones = 1; ones <= 8; ++ones) {
            std::size_t bytes = 0;
            for (std::size_t k = 0; k < runs.size(); ++k)
                if (font.glyphs[k].width > 0) bytes += (PairBits(runs[k], zeros, ones) + 1 + 7) / 8;
            if (bytes < best) best = bytes, f.zeros = zeros, f.ones = ones;
        }

    const font::Font::Box box = font.InkBox();
    const auto byteOf = [](int v, bool isSigned, const char* what) {
        if (isSigned ? (v < -128 || v > 127) : (v < 0 || v > 255))
            Refuse(std::string("the font's ") + what + " of " + std::to_string(v) +
                   " pixels does not fit u8g2's header: give a smaller --size");
        return static_cast<std::uint8_t>(v & 0xFF);
    };
    const auto topOf = [&](std::uint32_t code, int otherwise) {
        const Glyph* g = font.Find(code);
        return g != nullptr && g->height > 0 ? g->top : otherwise;
    };
    const auto bottomOf = [&](std::uint32_t code, int otherwise) {
        const Glyph* g = font.Find(code);
        return g != nullptr && g->height > 0 ? g->top - g->height : otherwise;
    };
    std::vector<std::uint8_t> out(23, 0);
    out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(font.glyphs.size(), 255));
    out[1] = 0;  // proportional: each glyph its own box
    out[2] = static_cast<std::uint8_t>(f.zeros);
    out[3] = static_cast<std::uint8_t>(f.ones);
    out[4] = static_cast<std::uint8_t>(f.width);
    out[5] = static_cast<std::uint8_t>(f.height);
    out[6] = static_cast<std::uint8_t>(f.x);
    out[7] = static_cast<std::uint8_t>(f.y);
    out[8] = static_cast<std::uint8_t>(f.advance);
    out[9] = byteOf(box.right - box.left, false, "width");
    out[10] = byteOf(box.top - box.bottom, false, "height");
    out[11] = byteOf(box.left, true, "left edge");
    out[12] = byteOf(box.bottom, true, "lowest row");
    out[13] = byteOf(topOf('A', font.ascent), true, "ascent");
    out[14] = byteOf(bottomOf('g', -font.descent), true, "descent");
    out[15] = byteOf(topOf('(', box.top), true, "ascent");
    out[16] = byteOf(bottomOf(')', box.bottom), true, "descent");

    const auto record = [&](std::size_t k, bool wide) {
        const Glyph& g = font.glyphs[k];
        const std::vector<std::uint8_t> bits = GlyphBits(g, f, runs[k]);
        const std::size_t size = bits.size() + (wide ? 3 : 2);
        if (size > 255)
            Refuse("glyph " + CodeName(g.code) + " takes " + std::to_string(size) +
                   " bytes in u8g2's format, more than the 255 a glyph may: give a smaller --size");
        if (wide) out.push_back(static_cast<std::uint8_t>(g.code >> 8));
        out.push_back(static_cast<std::uint8_t>(g.code & 0xFF));
        out.push_back(static_cast<std::uint8_t>(size));
        out.insert(out.end(), bits.begin(), bits.end());
    };
    // Glyphs up to 0xFF, with where the search for 'A' and for 'a' may begin.
    std::size_t k = 0;
    std::size_t upperA = SIZE_MAX, lowerA = SIZE_MAX;
    for (; k < font.glyphs.size() && font.glyphs[k].code <= 0xFF; ++k) {
        if (upperA == SIZE_MAX && font.glyphs[k].code >= 'A') upperA = out.size() - 23;
        if (lowerA == SIZE_MAX && font.glyphs[k].code >= 'a') lowerA = out.size() - 23;
        record(k, false);
    }
    if (upperA == SIZE_MAX) upperA = out.size() - 23;
    if (lowerA == SIZE_MAX) lowerA = out.size() - 23;
    out.push_back(0);
    out.push_back(0);
    const std::size_t unicode = out.size() - 23;
    if (unicode > 0xFFFF) Refuse("the glyphs up to 0xFF take more than u8g2's 64 KiB: give a smaller --size");
    PutWord(out, 17, upperA);
    PutWord(out, 19, lowerA);
    PutWord(out, 21, unicode);
    // The lookup table: for each block, the bytes from the last block's start (from the
    // table's own start for the first) and its last code, 0xFFFF for the last block.
    const std::size_t wide = font.glyphs.size() - k;
    const std::size_t blocks = std::max<std::size_t>(1, (wide + kBlockGlyphs - 1) / kBlockGlyphs);
    const std::size_t table = out.size();
    out.resize(table + 4 * blocks, 0);
    std::size_t previous = table;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t start = out.size();
        const std::size_t end = std::min(font.glyphs.size(), k + kBlockGlyphs);
        for (; k < end; ++k) record(k, true);
        const std::size_t step = (b == 0 ? start - table : start - previous);
        if (step > 0xFFFF) Refuse("a block of glyphs passes u8g2's 64 KiB steps: give a smaller --size");
        PutWord(out, table + 4 * b, step);
        PutWord(out, table + 4 * b + 2, b + 1 == blocks ? 0xFFFF : font.glyphs[k - 1].code);
        previous = start;
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::vector<std::uint8_t> U8x8FontBytes(const font::Font& font) {
    if (font.bitsPerPixel != 1) Refuse("u8x8 fonts hold one bit a pixel");
    if (font.glyphs.empty()) Refuse("no glyphs to write");
    for (const Glyph& g : font.glyphs)
        if (g.code > 0xFF)
            Refuse("u8x8 draws codes up to 0xFF (a byte a character): remap " + CodeName(g.code) +
                   " and the codes above 0xFF into 0x80-0xFF, such as 0x" + CodeName(g.code).substr(2) + "=>0x80");
    // A cell holds the widest advance and every glyph's ink from the pen; the rows
    // above the baseline hold the font's ascent and every glyph's top.
    const font::Font::Box box = font.InkBox();
    int right = box.right, above = std::max(font.ascent, box.top), below = std::max(font.descent, -box.bottom);
    for (const Glyph& g : font.glyphs) right = std::max(right, g.advance);
    const int across = std::max(1, (right + 7) / 8), down = std::max(1, (above + below + 7) / 8);
    if (across * down > 255) Refuse("a glyph would take more than u8x8's 255 tiles: give a smaller --size");
    const std::uint32_t first = font.glyphs.front().code, last = font.glyphs.back().code;
    const std::size_t tiles = static_cast<std::size_t>(across) * static_cast<std::size_t>(down);
    if ((last - first + 1) * tiles * 8 + 4 > 0xFFFF)
        Refuse("the tiles pass u8x8's 64 KiB: take fewer codes or a smaller --size");
    std::vector<std::uint8_t> out(4 + (last - first + 1) * tiles * 8, 0);
    out[0] = static_cast<std::uint8_t>(first);
    out[1] = static_cast<std::uint8_t>(last);
    out[2] = static_cast<std::uint8_t>(across);
    out[3] = static_cast<std::uint8_t>(down);
    for (const Glyph& g : font.glyphs) {
        const std::size_t base = 4 + (g.code - first) * tiles * 8;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (g.At(x, y) == 0) continue;
                const int cx = g.left + x, cy = above - g.top + y;
                if (cx < 0 || cx >= across * 8 || cy < 0 || cy >= down * 8) continue;
                const std::size_t tile = static_cast<std::size_t>(cy / 8 * across + cx / 8);
                out[base + tile * 8 + static_cast<std::size_t>(cx % 8)] |= static_cast<std::uint8_t>(1 << (cy % 8));
            }
    }
    return out;
}

}  // namespace dotwright::output
