// LVGL's fonts: lv_font_fmt_txt's glyph descriptors, cmaps, kerning and bitmaps (plain,
// or in the RLE that lv_font_fmt_txt.c decompresses), and the binary font that LVGL's
// loader (lv_binfont_loader.c in LVGL 9, lv_font_loader.c in LVGL 8) reads.
#include "output/font_lvgl.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>

#include "errors.hpp"

namespace dotwright::output {
namespace {

// Bits appended from the most significant bit of each byte down, as LVGL reads them.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    void Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i & 1u) != 0) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 0x80u >> used_);
            used_ = (used_ + 1) % 8;
            ++bits_;
        }
    }
    std::uint32_t Bits() const { return bits_; }

private:
    std::vector<std::uint8_t>& bytes_;
    int used_ = 0;
    std::uint32_t bits_ = 0;
};

// A glyph's values, rows XOR-ed with the row above (the prefilter), in LVGL's RLE: a
// value repeated once starts a run, whose next ten repeats are a 1 bit each (0 ends
// it, and a value follows), then an eleventh 1 and a 6-bit count of up to 63 more (the
// run's end brings a value of its own); the decoder knows the glyph's size, so the
// stream stops with the last pixel.
void Compress(const font::Glyph& g, int bits, BitWriter& out) {
    std::vector<std::uint8_t> v(g.pixels);
    for (std::size_t i = v.size(); i-- > static_cast<std::size_t>(g.width);)
        v[i] = static_cast<std::uint8_t>(v[i] ^ v[i - static_cast<std::size_t>(g.width)]);
    const std::size_t n = v.size();
    if (n == 0) return;
    out.Put(v[0], bits);
    std::uint8_t previous = v[0];
    std::size_t i = 1;
    while (i < n) {
        out.Put(v[i], bits);
        const bool repeated = v[i] == previous;
        previous = v[i++];
        if (!repeated) continue;
        std::size_t run = 0;
        while (i + run < n && v[i + run] == previous) ++run;
        if (run <= 10) {
            out.Put((1u << run) - 1, static_cast<int>(run));
            i += run;
            if (i < n) {
                out.Put(0, 1);
                out.Put(v[i], bits);
                previous = v[i++];
            }
        } else {
            const std::size_t more = std::min<std::size_t>(run - 10, 63);
            out.Put(0x7FF, 11);
            out.Put(static_cast<std::uint32_t>(more), 6);
            i += 10 + more;
            if (i < n) {
                out.Put(v[i], bits);
                previous = v[i++];
            }
        }
    }
}

void Plain(const font::Glyph& g, int bits, BitWriter& out) {
    for (const std::uint8_t v : g.pixels) out.Put(v, bits);
}

// The cmaps of the fewest bytes: consecutive codes in one "format 0 tiny" cmap (a
// header), or codes with gaps listed in one "sparse tiny" cmap (a header and two bytes
// a code, spanning at most 65,535 codes). Runs of consecutive codes are the units; the
// best split of the first j runs is found from the best of those before.
std::vector<LvglFont::Cmap> Cmaps(const std::vector<LvglFont::Glyph>& glyphs, std::size_t header) {
    struct Run {
        std::uint32_t first, length, firstId;
    };
    std::vector<Run> runs;
    for (std::size_t id = 1; id < glyphs.size(); ++id) {
        const std::uint32_t c = glyphs[id].code;
        if (!runs.empty() && runs.back().first + runs.back().length == c && runs.back().length < 0xFFFF) {
            ++runs.back().length;
            continue;
        }
        runs.push_back({c, 1, static_cast<std::uint32_t>(id)});
    }
    const std::size_t n = runs.size();
    // best[j]: bytes of the first j runs; count[j]: codes in them; from[j]: where the
    // last cmap of that split begins.
    std::vector<std::uint64_t> best(n + 1, 0), count(n + 1, 0);
    std::vector<std::size_t> from(n + 1, 0);
    for (std::size_t j = 0; j < n; ++j) count[j + 1] = count[j] + runs[j].length;
    // Runs i..j as one sparse cmap cost header + 2 x (count[j+1] - count[i]): the best i
    // is the one of least best[i] - 2 count[i] among those within reach.
    std::deque<std::size_t> reach;
    const auto key = [&](std::size_t i) { return static_cast<std::int64_t>(best[i]) - 2 * static_cast<std::int64_t>(count[i]); };
    for (std::size_t j = 0; j < n; ++j) {
        while (!reach.empty() && key(reach.back()) >= key(j)) reach.pop_back();
        reach.push_back(j);
        const std::uint32_t last = runs[j].first + runs[j].length - 1;
        while (last - runs[reach.front()].first >= 0xFFFF || count[j + 1] - count[reach.front()] > 0xFFFF) reach.pop_front();
        best[j + 1] = best[j] + header;
        from[j + 1] = j;
        if (!reach.empty() && reach.front() < j) {
            const std::size_t i = reach.front();
            const std::uint64_t sparse = best[i] + header + 2 * (count[j + 1] - count[i]);
            if (sparse < best[j + 1]) best[j + 1] = sparse, from[j + 1] = i;
        }
    }
    std::vector<LvglFont::Cmap> cmaps;
    for (std::size_t j = n; j > 0; j = from[j]) {
        const std::size_t i = from[j];
        LvglFont::Cmap m;
        m.first = runs[i].first;
        m.firstId = runs[i].firstId;
        m.length = runs[j - 1].first + runs[j - 1].length - m.first;
        if (j - i > 1)
            for (std::size_t r = i; r < j; ++r)
                for (std::uint32_t k = 0; k < runs[r].length; ++k)
                    m.codes.push_back(static_cast<std::uint16_t>(runs[r].first + k - m.first));
        cmaps.push_back(std::move(m));
    }
    std::reverse(cmaps.begin(), cmaps.end());
    return cmaps;
}

// Kerning in 1/64 pixel to LVGL's 1/16, rounded half away from zero.
std::int32_t Sixteenths(std::int32_t v) { return (v + (v < 0 ? -2 : 2)) / 4; }

void Kerning(const font::Font& font, LvglFont& out, LvglForm form) {
    std::int32_t most = 0;
    for (const font::KernPair& k : font.kerning) most = std::max(most, std::abs(Sixteenths(k.value26_6)));
    if (most == 0) return;
    // Values of one signed byte, scaled by kern_scale (12.4): 1 where they fit.
    out.kernScale = most <= 127 ? 16 : (most * 16 + 126) / 127;
    font::Font quantised;
    quantised.glyphs.reserve(font.glyphs.size());
    for (const font::Glyph& g : font.glyphs) {
        font::Glyph bare;
        bare.code = g.code;
        quantised.glyphs.push_back(std::move(bare));
    }
    for (const font::KernPair& k : font.kerning) {
        const std::int32_t v16 = Sixteenths(k.value26_6);
        const std::int32_t q = std::clamp((v16 * 16 + (v16 < 0 ? -out.kernScale / 2 : out.kernScale / 2)) / out.kernScale, -127, 127);
        if (q != 0) quantised.kerning.push_back({k.left, k.right, q});
    }
    if (quantised.kerning.empty()) return;
    const auto id = [&](std::uint32_t code) {
        return static_cast<std::uint16_t>(quantised.Find(code) - quantised.glyphs.data() + 1);
    };
    const std::size_t glyphs = font.glyphs.size() + 1;
    const std::size_t idBytes = glyphs <= 256 ? 1 : 2;
    const std::size_t pairsBytes = quantised.kerning.size() * (2 * idBytes + 1);
    const font::KernClasses classes = font::ClassesOf(quantised);
    const std::size_t table = static_cast<std::size_t>(classes.leftClasses - 1) * static_cast<std::size_t>(classes.rightClasses - 1);
    const std::size_t classesBytes = 2 * glyphs + table + (form == LvglForm::Text ? 4 : 0);
    if (classes.leftClasses - 1 <= 255 && classes.rightClasses - 1 <= 255 && glyphs <= 0xFFFF && classesBytes < pairsBytes) {
        out.kernClasses = true;
        out.leftClassCount = classes.leftClasses - 1;
        out.rightClassCount = classes.rightClasses - 1;
        out.leftClasses.assign(glyphs, 0);
        out.rightClasses.assign(glyphs, 0);
        for (std::size_t g = 0; g + 1 < glyphs; ++g) {
            out.leftClasses[g + 1] = static_cast<std::uint8_t>(classes.leftClass[g]);
            out.rightClasses[g + 1] = static_cast<std::uint8_t>(classes.rightClass[g]);
        }
        for (int l = 1; l < classes.leftClasses; ++l)
            for (int r = 1; r < classes.rightClasses; ++r)
                out.kernValues.push_back(static_cast<std::int8_t>(
                    classes.values26_6[static_cast<std::size_t>(l) * static_cast<std::size_t>(classes.rightClasses) + static_cast<std::size_t>(r)]));
        return;
    }
    for (const font::KernPair& k : quantised.kerning) {
        out.kernIds.push_back(id(k.left));
        out.kernIds.push_back(id(k.right));
        out.kernValues.push_back(static_cast<std::int8_t>(k.value26_6));
    }
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

void Align4(std::vector<std::uint8_t>& out) {
    while (out.size() % 4 != 0) out.push_back(0);
}

// A table's record: its size (filled in by End) and its marker.
std::size_t Begin(std::vector<std::uint8_t>& out, const char* marker) {
    const std::size_t at = out.size();
    PutLe(out, 0, 4);
    out.insert(out.end(), marker, marker + 4);
    return at;
}

void End(std::vector<std::uint8_t>& out, std::size_t at) {
    Align4(out);
    const std::uint64_t size = out.size() - at;
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i) & 0xFF);
}

int UnsignedBits(std::uint32_t most) {
    int n = 0;
    while (n < 32 && (most >> n) != 0) ++n;
    return n;
}

// At least one: the loader's sign extension of 0 bits would shift by -1.
int SignedBits(int lo, int hi) {
    int n = 1;
    while (lo < -(1 << (n - 1)) || hi > (1 << (n - 1)) - 1) ++n;
    return n;
}

}  // namespace

LvglFont LvglFontOf(const font::Font& font, bool compress, LvglForm form) {
    LvglFont out;
    out.bitsPerPixel = font.bitsPerPixel;
    out.compressed = compress;
    out.pixelSize = font.pixelSize;
    out.glyphs.emplace_back();
    for (const font::Glyph& g : font.glyphs) {
        LvglFont::Glyph e;
        e.code = g.code;
        e.advance16 = static_cast<std::uint32_t>(std::max(0, (g.advance26_6 + 2) / 4));
        e.width = g.width;
        e.height = g.height;
        e.left = g.left;
        e.bottom = g.top - g.height;
        e.bitmapIndex = static_cast<std::uint32_t>(out.bitmaps.size());
        BitWriter glyph(out.bitmaps);  // from a byte of its own
        if (compress) Compress(g, font.bitsPerPixel, glyph);
        else Plain(g, font.bitsPerPixel, glyph);
        e.bitmapBits = glyph.Bits();
        if (e.width > 255 || e.height > 255 || e.left < -128 || e.left > 127 || e.bottom < -128 || e.bottom > 127 ||
            e.advance16 > 0xFFF)
            out.large = true;
        out.glyphs.push_back(e);
    }
    // The decoder reads a byte ahead of the bit it is at.
    if (compress) out.bitmaps.push_back(0);
    if (out.bitmaps.size() > 0xFFFFF) out.large = true;
    out.cmaps = Cmaps(out.glyphs, form == LvglForm::Text ? 24 : 16);
    Kerning(font, out, form);
    // The line holds every glyph's ink, as LVGL's line height means, unless asked.
    const font::Font::Box box = font.InkBox();
    const bool ink = std::any_of(font.glyphs.begin(), font.glyphs.end(), [](const font::Glyph& g) { return g.width > 0 && g.height > 0; });
    const int top = font.ascentGiven || !ink ? font.ascent : box.top;
    out.baseLine = font.descentGiven || !ink ? font.descent : -box.bottom;
    out.lineHeight = font.lineHeightGiven ? font.lineHeight : top + out.baseLine;
    out.underlinePosition = std::clamp(font.underlinePosition, -128, 127);
    out.underlineThickness = std::clamp(font.underlineThickness, 0, 127);
    return out;
}

std::vector<std::uint8_t> LvglBinaryFont(const LvglFont& font) {
    std::vector<std::uint8_t> out;
    const std::size_t ids = font.glyphs.size();
    // The glyphs' fields take the fewest bits that hold every glyph's; an advance of
    // whole pixels is stored as pixels, else in 1/16.
    bool whole = true;
    std::uint32_t widest = 0, advance = 0;
    int lo = 0, hi = 0;
    for (const LvglFont::Glyph& g : font.glyphs) {
        whole = whole && g.advance16 % 16 == 0;
        widest = std::max(widest, static_cast<std::uint32_t>(std::max(g.width, g.height)));
        advance = std::max(advance, g.advance16);
        lo = std::min({lo, g.left, g.bottom});
        hi = std::max({hi, g.left, g.bottom});
    }
    const int advanceBits = UnsignedBits(whole ? advance / 16 : advance);
    const int xyBits = SignedBits(lo, hi), whBits = UnsignedBits(widest);
    // glyf first, to know loca's offsets.
    std::vector<std::uint8_t> glyf;
    const std::size_t glyfAt = Begin(glyf, "glyf");
    std::vector<std::uint32_t> offsets;
    for (const LvglFont::Glyph& g : font.glyphs) {
        offsets.push_back(static_cast<std::uint32_t>(glyf.size() - glyfAt));
        std::vector<std::uint8_t> record;
        BitWriter b(record);
        b.Put(whole ? g.advance16 / 16 : g.advance16, advanceBits);
        b.Put(static_cast<std::uint32_t>(g.left), xyBits);
        b.Put(static_cast<std::uint32_t>(g.bottom), xyBits);
        b.Put(static_cast<std::uint32_t>(g.width), whBits);
        b.Put(static_cast<std::uint32_t>(g.height), whBits);
        for (std::uint32_t k = 0; k < g.bitmapBits; ++k)
            b.Put(static_cast<std::uint32_t>(font.bitmaps[g.bitmapIndex + k / 8] >> (7 - k % 8)) & 1u, 1);
        glyf.insert(glyf.end(), record.begin(), record.end());
    }
    End(glyf, glyfAt);
    const bool longOffsets = glyf.size() > 0xFFFF;

    const std::size_t head = Begin(out, "head");
    PutLe(out, 1, 4);                                   // version
    PutLe(out, font.kernValues.empty() ? 3 : 4, 2);     // tables after the head
    PutLe(out, static_cast<std::uint32_t>(font.pixelSize), 2);
    PutLe(out, static_cast<std::uint16_t>(font.lineHeight - font.baseLine), 2);  // ascent
    PutLe(out, static_cast<std::uint16_t>(-font.baseLine), 2);                   // descent, negative
    PutLe(out, static_cast<std::uint16_t>(font.lineHeight - font.baseLine), 2);  // typographic ascent
    PutLe(out, static_cast<std::uint16_t>(-font.baseLine), 2);
    PutLe(out, 0, 2);                                                            // line gap
    PutLe(out, static_cast<std::uint16_t>(-font.baseLine), 2);                   // min y
    PutLe(out, static_cast<std::uint16_t>(font.lineHeight - font.baseLine), 2);  // max y
    PutLe(out, 0, 2);                                   // default advance (every glyph has its own)
    PutLe(out, static_cast<std::uint32_t>(font.kernScale), 2);
    out.push_back(longOffsets ? 1 : 0);
    out.push_back(ids > 256 ? 1 : 0);
    out.push_back(whole ? 0 : 1);
    out.push_back(static_cast<std::uint8_t>(font.bitsPerPixel));
    out.push_back(static_cast<std::uint8_t>(xyBits));
    out.push_back(static_cast<std::uint8_t>(whBits));
    out.push_back(static_cast<std::uint8_t>(advanceBits));
    out.push_back(font.compressed ? 1 : 0);             // RLE with the rows' XOR
    out.push_back(0);                                   // no subpixels
    out.push_back(0);
    PutLe(out, static_cast<std::uint16_t>(font.underlinePosition), 2);
    PutLe(out, static_cast<std::uint32_t>(font.underlineThickness), 2);
    End(out, head);

    const std::size_t cmap = Begin(out, "cmap");
    PutLe(out, font.cmaps.size(), 4);
    std::vector<std::uint8_t> data;
    const std::size_t dataAt = 12 + 16 * font.cmaps.size();
    for (const LvglFont::Cmap& m : font.cmaps) {
        PutLe(out, m.codes.empty() ? 0 : dataAt + data.size(), 4);
        PutLe(out, m.first, 4);
        PutLe(out, m.length, 2);
        PutLe(out, m.firstId, 2);
        PutLe(out, m.codes.size(), 2);
        out.push_back(m.codes.empty() ? 2 : 3);  // format 0 tiny, sparse tiny
        out.push_back(0);
        for (const std::uint16_t c : m.codes) PutLe(data, c, 2);
        Align4(data);
    }
    out.insert(out.end(), data.begin(), data.end());
    End(out, cmap);

    const std::size_t loca = Begin(out, "loca");
    PutLe(out, ids, 4);
    for (const std::uint32_t o : offsets) PutLe(out, o, longOffsets ? 4 : 2);
    End(out, loca);

    out.insert(out.end(), glyf.begin(), glyf.end());

    if (!font.kernValues.empty()) {
        const std::size_t kern = Begin(out, "kern");
        out.push_back(font.kernClasses ? 3 : 0);
        out.insert(out.end(), {0, 0, 0});
        if (font.kernClasses) {
            PutLe(out, font.leftClasses.size(), 2);
            out.push_back(static_cast<std::uint8_t>(font.leftClassCount));
            out.push_back(static_cast<std::uint8_t>(font.rightClassCount));
            out.insert(out.end(), font.leftClasses.begin(), font.leftClasses.end());
            out.insert(out.end(), font.rightClasses.begin(), font.rightClasses.end());
        } else {
            PutLe(out, font.kernValues.size(), 4);
            for (const std::uint16_t id : font.kernIds) PutLe(out, id, ids > 256 ? 2 : 1);
        }
        for (const std::int8_t v : font.kernValues) out.push_back(static_cast<std::uint8_t>(v));
        End(out, kern);
    }
    return out;
}

}  // namespace dotwright::output
