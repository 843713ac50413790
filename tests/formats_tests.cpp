// One picture in every format the readers take gives the same ink bits under every
// rule: the readers agree on colours, whatever the file's depth, palette or order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ink/ink.hpp"
#include "ink/rules.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"
#include "support/bmp_writer.hpp"
#include "support/ink_grid.hpp"
#include "support/gif_writer.hpp"
#include "support/png_writer.hpp"
#include "support/pnm_writer.hpp"

namespace dotwright {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dwtest::Rgba8;

// A w x h picture of `levels` greys (evenly spaced, black and white among them),
// and where `alpha` is set some pixels fully transparent.
struct Source {
    // At least 2 levels are needed, because the spacing of the greys divides by levels - 1.
    int w, h, levels;
    bool alpha;
    // This and `clear` both hold w * h entries under the same index; a transparent pixel has grey
    // 0.
    std::vector<std::uint8_t> grey;   // row-major from the top
    std::vector<std::uint8_t> clear;  // 1: transparent
};

// The generator starts from the size and the levels, so each run makes the same picture, and a
// failure can be repeated.
Source MakeSource(int w, int h, int levels, bool alpha) {
    Source s{w, h, levels, alpha, {}, {}};
    std::uint32_t state = static_cast<std::uint32_t>(w * 131 + h * 7 + levels);
    for (int i = 0; i < w * h; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes the upper bits of the state, because the low bits of such a generator repeat after
        // short periods.
        const int level = static_cast<int>((state >> 16) % static_cast<std::uint32_t>(levels));
        // Transparent pixels are black, so that a palette gains one colour for them.
        const bool clear = alpha && (state >> 8) % 5 == 0;
        // With 4 levels the greys are 0, 85, 170 and 255. For 2, 4, 16 and 256 levels the division
        // is exact, so the low PNG depths can hold the same greys without rounding.
        s.grey.push_back(clear ? std::uint8_t{0} : static_cast<std::uint8_t>(level * 255 / (levels - 1)));
        s.clear.push_back(clear ? 1 : 0);
    }
    return s;
}

std::vector<Rgba8> Colours(const Source& s) {
    std::vector<Rgba8> c;
    for (std::size_t i = 0; i < s.grey.size(); ++i) c.push_back({s.grey[i], s.grey[i], s.grey[i], s.clear[i] ? std::uint8_t{0} : std::uint8_t{255}});
    return c;
}

Bytes Bmp24(const Source& s, bool topDown) {
    dwtest::RawBmp r;
    // A negative height marks a BMP whose rows run from the top; otherwise the last row is stored
    // first, which the index below turns round.
    r.width = s.w, r.height = topDown ? -s.h : s.h, r.bpp = 24;
    // BMP rows are padded to a multiple of 4 bytes: 37 pixels take 111 bytes and so 112.
    const int stride = (s.w * 3 + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * s.h), 0);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < 3; ++c)
                r.pixels[static_cast<std::size_t>((topDown ? y : s.h - 1 - y) * stride + 3 * x + c)] =
                    s.grey[static_cast<std::size_t>(y * s.w + x)];
    return r.Bytes();
}

// 32 bits with an alpha mask, as image editors save transparent bitmaps.
Bytes Bmp32Alpha(const Source& s) {
    dwtest::RawBmp r;
    // The 124-byte header has room for an alpha mask, and compression 3 says that the masks
    // describe the pixels.
    r.headerSize = 124;
    r.width = s.w, r.height = s.h, r.bpp = 32, r.compression = 3;
    // Read as a little-endian number, a pixel has its bytes in the order blue, green, red, alpha,
    // which is the order they are appended in below. Four bytes a pixel leave no row padding to
    // add.
    r.masks[0] = 0xFF0000, r.masks[1] = 0xFF00, r.masks[2] = 0xFF, r.masks[3] = 0xFF000000u;
    for (int y = s.h - 1; y >= 0; --y)
        for (int x = 0; x < s.w; ++x) {
            const auto i = static_cast<std::size_t>(y * s.w + x);
            r.pixels.insert(r.pixels.end(), {s.grey[i], s.grey[i], s.grey[i], s.clear[i] ? std::uint8_t{0} : std::uint8_t{255}});
        }
    return r.Bytes();
}

Bytes Bmp8(const Source& s) {
    dwtest::RawBmp r;
    r.width = s.w, r.height = s.h, r.bpp = 8;
    // Entry v of the palette is grey v, so the source's greys can be stored directly as indexes.
    for (int v = 0; v < 256; ++v) r.palette.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), 0});
    const int stride = (s.w + 3) / 4 * 4;
    r.pixels.assign(static_cast<std::size_t>(stride * s.h), 0);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            r.pixels[static_cast<std::size_t>((s.h - 1 - y) * stride + x)] = s.grey[static_cast<std::size_t>(y * s.w + x)];
    return r.Bytes();
}

Bytes Gif(const Source& s) {
    dwtest::GifFile g;
    g.width = s.w, g.height = s.h;
    dwtest::GifFrame f;
    f.width = s.w, f.height = s.h;
    // Maps a grey to its place in the colour table, or -1 until it is first met; the table grows
    // in order of appearance.
    std::vector<int> slot(256, -1);
    for (std::size_t i = 0; i < s.grey.size(); ++i) {
        if (s.clear[i]) {
            f.indexes.push_back(255);
            continue;
        }
        // A reference, so that the number given to a new grey is remembered for later pixels.
        int& k = slot[s.grey[i]];
        if (k < 0) {
            k = static_cast<int>(g.globalTable.size());
            g.globalTable.push_back({s.grey[i], s.grey[i], s.grey[i]});
        }
        f.indexes.push_back(static_cast<std::uint8_t>(k));
    }
    if (s.alpha) {
        // Transparent pixels use index 255, so the table must reach that far. The opaque greys
        // have to fit in the 255 entries before it, which Encodings ensures by leaving out 256
        // levels with alpha.
        g.globalTable.resize(256);
        f.transparent = 255;
    }
    g.frames.push_back(f);
    return dwtest::WriteGif(g);
}

Bytes Pnm(const Source& s, int kind, std::uint32_t maxval) {
    dwtest::PnmImage p;
    p.kind = kind, p.w = s.w, p.h = s.h, p.maxval = maxval;
    for (auto v : s.grey) {
        // Scales 0..255 to 0..maxval: grey 85 at 65535 becomes 85 * 257 = 21845. At maxval 1
        // everything below 255 becomes 0, so only a source of two levels survives it.
        const auto sample = static_cast<std::uint16_t>(v * maxval / 255);
        // In PBM a 1 is black, the reverse of the other kinds.
        if (kind == 1 || kind == 4) p.samples.push_back(v == 0 ? 1 : 0);
        else if (kind == 3 || kind == 6) p.samples.insert(p.samples.end(), {sample, sample, sample});
        else p.samples.push_back(sample);
    }
    return dwtest::WritePnm(p);
}

struct Encoding {
    std::string name;
    Bytes file;
};

// Every encoding that holds the source exactly.
std::vector<Encoding> Encodings(const Source& s) {
    std::vector<Encoding> e;
    const auto colours = Colours(s);
    for (int type : {0, 2, 3, 4, 6}) {
        for (int depth : {1, 2, 4, 8, 16}) {
            // PNG allows colour with or without alpha, and grey with alpha, only at 8 and 16 bits
            // a sample; a palette index has at most 8 bits.
            if ((type == 2 || type == 4 || type == 6) && depth < 8) continue;
            if (type == 3 && depth == 16) continue;
            if ((type == 0 || type == 2) && s.alpha) continue;  // no alpha channel (a colour key is not tested here)
            if (type == 0 && (1 << depth) < s.levels) continue;
            if (type == 0 && depth < 8 && 255 % ((1 << depth) - 1) != 0) continue;
            // Transparent pixels need a palette entry of their own: 16 levels with alpha make 17
            // colours, too many for 4 bits.
            if (type == 3 && (1 << depth) < s.levels + (s.alpha ? 1 : 0)) continue;
            for (bool interlaced : {false, true}) {
                dwtest::PngOptions o;
                o.interlaced = interlaced;
                e.push_back({"PNG type " + std::to_string(type) + " depth " + std::to_string(depth) +
                                 (interlaced ? " interlaced" : ""),
                             dwtest::WritePng(dwtest::ImageFromColours(s.w, s.h, colours, type, depth), o)});
            }
        }
    }
    if (s.levels <= 255 || !s.alpha) e.push_back({"GIF", Gif(s)});
    // The formats after this point are written without transparency, so a source with alpha ends
    // here.
    if (s.alpha) {
        e.push_back({"BMP 32-bit with alpha", Bmp32Alpha(s)});
        return e;
    }
    e.push_back({"BMP 24-bit", Bmp24(s, false)});
    e.push_back({"BMP 24-bit top-down", Bmp24(s, true)});
    e.push_back({"BMP 8-bit", Bmp8(s)});
    for (int kind : {2, 5}) e.push_back({"PGM P" + std::to_string(kind), Pnm(s, kind, 255)});
    for (int kind : {3, 6}) e.push_back({"PPM P" + std::to_string(kind), Pnm(s, kind, 255)});
    e.push_back({"PGM P5 16-bit", Pnm(s, 5, 65535)});
    // One bit, or a maxval of 1, can tell only black from white.
    if (s.levels == 2) {
        for (int kind : {1, 4}) e.push_back({"PBM P" + std::to_string(kind), Pnm(s, kind, 1)});
        e.push_back({"PGM P2 maxval 1", Pnm(s, 2, 1)});
    }
    return e;
}


// The loader gets the bytes alone, with no file name, so it has to recognise the format by its
// content.
dwtest::Grid Ink(const Bytes& file, const ink::InkOptions& o) {
    auto picture = picture::LoadPicture(platform::MemoryInputFile(file));
    return dwtest::InkOf(*picture, o);
}

TEST(EveryFormat, GivesTheSameInkBits) {
    std::vector<ink::InkOptions> rules;
    for (ink::Rule rule : {ink::Rule::Threshold, ink::Rule::FloydSteinberg, ink::Rule::Atkinson, ink::Rule::Bayer}) {
        for (ink::Background bg : {ink::Background::White, ink::Background::Black}) {
            ink::InkOptions o;
            o.rule = rule, o.background = bg, o.threshold = 100;
            rules.push_back(o);
        }
    }
    int compared = 0;
    for (int levels : {2, 4, 16, 256}) {
        for (bool alpha : {false, true}) {
            // A width of 37 is no multiple of 4 or 8, so rows end inside a byte at low depths and
            // BMP rows other than 32-bit ones need padding.
            const Source s = MakeSource(37, 23, levels, alpha);
            // The reference: the ink rule applied to the source's own colours.
            for (const auto& o : rules) {
                dwtest::Grid want = dwtest::BlankGrid(s.w, s.h);
                // These two rules decide a pixel from its own colour and position, so the expected
                // bits can be computed without any reader.
                if (o.rule == ink::Rule::Threshold || o.rule == ink::Rule::Bayer) {
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x) {
                            const auto i = static_cast<std::size_t>(y * s.w + x);
                            want.set(x, y, ink::IsInk(picture::Rgba{s.grey[i], s.grey[i], s.grey[i], s.clear[i] ? std::uint8_t{0} : std::uint8_t{255}}, x, y, o));
                        }
                } else {
                    // Error diffusion carries over from pixel to pixel, so the reference is the
                    // ink of one encoding, 8-bit RGBA PNG. For these rules the test shows that the
                    // formats agree; the other two tie them to the source's colours.
                    want = Ink(dwtest::WritePng(dwtest::ImageFromColours(s.w, s.h, Colours(s), 6, 8)), o);
                }
                for (const auto& e : Encodings(s)) {
                    SCOPED_TRACE(e.name + ", " + std::to_string(levels) + " levels" + (alpha ? " with alpha" : "") +
                                 ", rule " + std::to_string(static_cast<int>(o.rule)) + ", background " +
                                 (o.background == ink::Background::White ? "white" : "black"));
                    ASSERT_EQ(Ink(e.file, o).black, want.black);
                    ++compared;
                }
            }
        }
    }
    // Guards against conditions in Encodings that quietly leave out most cases. The loops now make
    // 186 files, each under 8 rule settings, so 1488 comparisons.
    EXPECT_GT(compared, 800);
}

}  // namespace
}  // namespace dotwright
