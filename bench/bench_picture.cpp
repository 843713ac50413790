/*
 * Draws a repeatable picture out of palette indexes and serialises it as a BMP file image in
 * memory. MakePicture seeds a generator from the size and paints layers onto a Canvas, later ones
 * covering earlier ones. EncodeBitmap then picks an encoder, which writes the headers, an optional
 * palette and the rows from the bottom up, and Finish patches in the sizes once the length is
 * known. The encoders share one constant palette, and blackness is decided by its colours, not by
 * the index.
 */
#include "bench_picture.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>

namespace dwbench {
namespace {

// Palette: index 0 and 100 are black; 2 and 3 are the darkest colours that are not.
std::array<std::array<std::uint8_t, 3>, 256> MakePalette() {
    // The offsets 60, 40 and 20 keep every computed entry away from black; index 4, for example,
    // becomes (208, 188, 232). Only the entries overwritten below can be black or nearly so.
    std::array<std::array<std::uint8_t, 3>, 256> pal{};  // r, g, b
    for (unsigned i = 0; i < 256; ++i)
        pal[i] = {static_cast<std::uint8_t>(60 + (i * 37) % 196), static_cast<std::uint8_t>(40 + (i * 91) % 216),
                  static_cast<std::uint8_t>(20 + (i * 53) % 236)};
    pal[0] = {0, 0, 0};
    pal[1] = {255, 255, 255};
    pal[2] = {1, 0, 0};
    pal[3] = {0, 0, 1};
    pal[100] = {0, 0, 0};
    return pal;
}
// Initialised before main at the latest, so the encoders must not be called from another file's
// static initialiser.
const auto kPalette = MakePalette();

// ORs the three components, so one set bit anywhere makes a colour non-black: index 2, (1, 0, 0),
// is not black, while 0 and 100 are.
bool IsBlack(std::uint8_t index) {
    const auto& c = kPalette[index];
    return (c[0] | c[1] | c[2]) == 0;
}

struct Rng {
    std::uint64_t s;
    // The state only advances by a fixed odd step; the shifts and multiplications scramble a copy
    // that never feeds back. Overflow wraps, as unsigned arithmetic does, so a seed gives the same
    // sequence on every platform.
    std::uint64_t Next() {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive, since zero would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included: Between(2, 3) is 2 + Below(2).
    int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
};

// Little-endian, low byte first, whatever the host's byte order; bits above the low 16 are
// dropped.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// File header and 40-byte info header; sizes are filled in by Finish.
std::vector<std::uint8_t> Headers(int size, int bpp, std::uint32_t compression, std::size_t paletteEntries) {
    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 0);
    Put32(b, 0);
    // Offset of the pixel data: 62 with two palette entries, 1078 with 256 and 54 with none.
    // Finish reads it back, so the caller must append exactly that many entries before any pixels.
    Put32(b, static_cast<std::uint32_t>(14 + 40 + 4 * paletteEntries));
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(size));
    Put32(b, static_cast<std::uint32_t>(size));  // bottom-up
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bpp));
    Put32(b, compression);
    Put32(b, 0);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<std::uint32_t>(paletteEntries));
    Put32(b, 0);
    return b;
}

// Must run last, when all pixel bytes are in place. An 8 x 8 one-bit file has 62 + 8 * 4 = 94
// bytes, so 94 goes to offset 2 and 94 - 62 = 32 to offset 34.
void Finish(std::vector<std::uint8_t>& b) {
    const auto size = static_cast<std::uint32_t>(b.size());
    const std::uint32_t offBits = static_cast<std::uint32_t>(b[10] | b[11] << 8 | b[12] << 16) | static_cast<std::uint32_t>(b[13]) << 24;
    const std::uint32_t image = size - offBits;
    for (unsigned i = 0; i < 4; ++i) {
        b[2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
        b[34 + i] = static_cast<std::uint8_t>(image >> (8 * i));
    }
}

// Pads a row to a multiple of four bytes, counted from the row's own start because the pixel data
// may begin at an offset such as 62. Five 24-bit pixels take 15 bytes and get one zero.
void PadRow(std::vector<std::uint8_t>& b, std::size_t rowStart) {
    while ((b.size() - rowStart) % 4 != 0) b.push_back(0);
}

// Entries are stored blue, green, red and a zero byte, the reverse of kPalette's order.
void PutPalette(std::vector<std::uint8_t>& b) {
    for (const auto& e : kPalette) b.insert(b.end(), {e[2], e[1], e[0], 0});
}

std::vector<std::uint8_t> OneBit(const Canvas& c) {
    const int n = c.Size();
    auto b = Headers(n, 1, 0, 2);
    b.insert(b.end(), {0, 0, 0, 0, 255, 255, 255, 0});  // 0 = black, 1 = white
    for (int y = n - 1; y >= 0; --y) {
        const std::size_t start = b.size();
        for (int x = 0; x < n; x += 8) {
            unsigned byte = 0;
            // The leftmost pixel ends up in the highest bit. The bound is tested before At, which
            // checks nothing itself; with n = 10 the second byte holds two pixels and six zero
            // bits.
            for (int j = 0; j < 8; ++j) byte = byte << 1 | (x + j < n && !IsBlack(c.At(x + j, y)) ? 1u : 0u);
            b.push_back(static_cast<std::uint8_t>(byte));
        }
        PadRow(b, start);
    }
    return b;
}

std::vector<std::uint8_t> EightBit(const Canvas& c) {
    const int n = c.Size();
    auto b = Headers(n, 8, 0, 256);
    PutPalette(b);
    for (int y = n - 1; y >= 0; --y) {
        const std::size_t start = b.size();
        // Indexes are copied unchanged, so both 0 and 100 occur and a reader has to look up the
        // colour to find black.
        for (int x = 0; x < n; ++x) b.push_back(c.At(x, y));
        PadRow(b, start);
    }
    return b;
}

std::vector<std::uint8_t> TwentyFourBit(const Canvas& c) {
    const int n = c.Size();
    auto b = Headers(n, 24, 0, 0);
    for (int y = n - 1; y >= 0; --y) {
        const std::size_t start = b.size();
        for (int x = 0; x < n; ++x) {
            const auto& e = kPalette[c.At(x, y)];
            b.insert(b.end(), {e[2], e[1], e[0]});
        }
        PadRow(b, start);
    }
    return b;
}

// Runs of 2 or more as encoded pairs, everything else as absolute runs of 3 or more,
// as common encoders do.
std::vector<std::uint8_t> Rle8(const Canvas& c) {
    const int n = c.Size();
    auto b = Headers(n, 8, 1, 256);
    PutPalette(b);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(n));
    const std::size_t w = row.size();
    auto runAt = [&](std::size_t i) {
        // A run is at least 1 and stops at 255, the largest count that fits in one byte; 300 equal
        // pixels become runs of 255 and 45.
        std::size_t k = i + 1;
        while (k < w && k - i < 255 && row[k] == row[i]) ++k;
        return k - i;
    };
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) row[static_cast<std::size_t>(x)] = c.At(x, y);
        std::size_t x = 0;
        while (x < w) {
            const std::size_t run = runAt(x);
            if (run >= 2) {
                b.insert(b.end(), {static_cast<std::uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            // Collects pixels until a run of two or more starts. The row 7 7 7 5 6 5 9 9 becomes 3
            // 7, then 0 3 5 6 5 0, then 2 9.
            std::size_t end = x;
            while (end < w && end - x < 255 && runAt(end) < 2) ++end;
            const std::size_t count = end - x;
            // After a zero byte, the values 0, 1 and 2 are escape codes, so one or two literal
            // pixels have to be written as runs of length 1.
            if (count < 3) {
                for (std::size_t i = x; i < end; ++i) b.insert(b.end(), {1, row[i]});
            } else {
                b.insert(b.end(), {0, static_cast<std::uint8_t>(count)});
                b.insert(b.end(), row.begin() + static_cast<std::ptrdiff_t>(x), row.begin() + static_cast<std::ptrdiff_t>(end));
                // Absolute runs are padded to an even number of bytes; the count does not include
                // the padding.
                if (count % 2 != 0) b.push_back(0);
            }
            x = end;
        }
        b.insert(b.end(), {0, 0});
    }
    // End of bitmap, which follows the last row's own end-of-line code.
    b.insert(b.end(), {0, 1});
    return b;
}

}  // namespace

// Starts out white, index 1. The sides are widened before multiplying so that large pictures do
// not overflow int.
Canvas::Canvas(int size) : n_(size), px_(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 1) {}

// Points outside the canvas are ignored, unlike in At, which needs valid coordinates.
void Canvas::Set(int x, int y, std::uint8_t v) {
    if (x >= 0 && y >= 0 && x < n_ && y < n_) px_[Index(x, y)] = v;
}

void Canvas::Rect(int x0, int y0, int w, int h, std::uint8_t v) {
    for (int y = std::max(0, y0); y < std::min(n_, y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(n_, x0 + w); ++x) px_[Index(x, y)] = v;
}

void Canvas::Disc(int cx, int cy, int r, int thickness, std::uint8_t v) {
    const long long outer = static_cast<long long>(r) * r;
    // For a solid disc, -1 lets even the centre, at distance 0, pass the test d > inner. A ring
    // with r = 5 and thickness 2 keeps squared distances above 9 and up to 25. Thickness should
    // not exceed r, because the square grows again beyond it.
    const long long inner = thickness > 0 ? static_cast<long long>(r - thickness) * (r - thickness) : -1;
    for (int y = std::max(0, cy - r); y <= std::min(n_ - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min(n_ - 1, cx + r); ++x) {
            const long long dx = x - cx, dy = y - cy;
            const long long d = dx * dx + dy * dy;
            if (d <= outer && d > inner) px_[Index(x, y)] = v;
        }
}

void Canvas::Line(int x0, int y0, int x1, int y1, int width, std::uint8_t v) {
    // One step per pixel of the longer axis leaves no gaps; the minimum of 1 avoids dividing by
    // zero when both ends coincide. From (0, 0) to (10, 4), step 5 stamps a square around (5, 2).
    const int steps = std::max(1, std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
    for (int i = 0; i <= steps; ++i) {
        const int x = x0 + static_cast<int>(static_cast<long long>(x1 - x0) * i / steps);
        const int y = y0 + static_cast<int>(static_cast<long long>(y1 - y0) * i / steps);
        Rect(x - width / 2, y - width / 2, width, width, v);
    }
}

Canvas MakePicture(int n) {
    Canvas c(n);
    // All randomness comes from this one generator, so adding, removing or reordering a draw
    // changes everything painted after it.
    Rng rng{std::uint64_t{0x5EED0000u} + static_cast<unsigned>(n)};
    // Lengths are given for an 8192-pixel picture: 1024 becomes 256 at n = 2048. The minimum of 1
    // keeps shapes visible and the tile loops advancing.
    auto scaled = [n](int v) { return std::max(1, v * n / 8192); };
    auto colour = [&rng] {
        // Index 100 is black, so it is replaced by its neighbour.
        const int v = rng.Between(4, 255);
        return static_cast<std::uint8_t>(v == 100 ? 101 : v);
    };
    auto black = [&rng] { return static_cast<std::uint8_t>(rng.Below(2) ? 0 : 100); };
    auto position = [&rng, n] { return rng.Below(n); };

    // Background tiles in light colours, some in the near-black ones.
    const int tile = scaled(1024);
    for (int ty = 0; ty < n; ty += tile)
        for (int tx = 0; tx < n; tx += tile)
            c.Rect(tx, ty, tile, tile, rng.Below(6) == 0 ? static_cast<std::uint8_t>(rng.Between(2, 3)) : colour());

    for (int i = 0; i < 60; ++i) {
        // Separate declarators are initialised from left to right, which fixes the order of the
        // draws; as arguments of one call their order would be unspecified.
        const int x = position(), y = position(), w = scaled(rng.Between(40, 900)), h = scaled(rng.Between(40, 900));
        c.Rect(x, y, w, h, rng.Below(3) ? black() : colour());
    }
    for (int i = 0; i < 40; ++i) {
        const int x = position(), y = position(), r = scaled(rng.Between(30, 600));
        c.Disc(x, y, r, 0, rng.Below(3) ? black() : colour());
    }
    for (int i = 0; i < 40; ++i) {
        const int x = position(), y = position(), r = scaled(rng.Between(60, 700)), t = scaled(rng.Between(3, 20));
        c.Disc(x, y, r, t, black());
    }
    for (int i = 0; i < 80; ++i) {
        const int x0 = position(), y0 = position(), x1 = position(), y1 = position(), w = scaled(rng.Between(1, 12));
        c.Line(x0, y0, x1, y1, w, rng.Below(4) ? black() : colour());
    }

    // Text: blocks of lines of glyphs from a small random 5 x 7 font, drawn 2x.
    std::array<std::uint64_t, 64> font{};
    // Keeps 35 bits, one for each cell of a 5 x 7 glyph.
    for (auto& g : font) g = rng.Next() & ((1ull << 35) - 1);
    // Text grows in number of blocks, not in glyph size: 12 blocks below n = 4096 and 48 at 8192.
    for (int block = 0; block < 12 * std::max(1, n / 2048); ++block) {
        const int bx = position(), by = position();
        const int cols = rng.Between(20, 120), lines = rng.Between(5, 60);
        for (int line = 0; line < lines; ++line)
            for (int col = 0; col < cols; ++col) {
                if (rng.Below(7) == 0) continue;  // a blank between words
                const std::uint64_t g = font[static_cast<std::size_t>(rng.Below(64))];
                // Bit gy * 5 + gx holds a cell, so column 3 of row 2 is bit 13. Rect clips glyphs
                // that run off the edge.
                for (int gy = 0; gy < 7; ++gy)
                    for (int gx = 0; gx < 5; ++gx)
                        if ((g >> static_cast<unsigned>(gy * 5 + gx)) & 1u) c.Rect(bx + col * 12 + gx * 2, by + line * 18 + gy * 2, 2, 2, 0);
            }
    }

    // Noise: every pixel random, half of them black.
    for (int i = 0; i < 6; ++i) {
        const int x0 = position(), y0 = position(), w = scaled(rng.Between(100, 1000)), h = scaled(rng.Between(100, 1000));
        for (int y = y0; y < std::min(n, y0 + h); ++y)
            for (int x = x0; x < std::min(n, x0 + w); ++x) c.Set(x, y, rng.Below(2) ? black() : colour());
    }

    // A ramp dithered with a 4 x 4 ordered pattern.
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int rx = n / 8, ry = n / 2, rw = n / 2, rh = scaled(600);
    // The level rises from 0 to 15 across the ramp, and a pixel is white where it exceeds the
    // pattern's cell. Level 0 is all black; level 8 whitens the cells 0 to 7, half of them.
    for (int y = ry; y < std::min(n, ry + rh); ++y)
        for (int x = rx; x < std::min(n, rx + rw); ++x)
            c.Set(x, y, (x - rx) * 16 / rw > kBayer[y % 4][x % 4] ? 1 : 0);
    return c;
}

std::vector<std::uint8_t> EncodeBitmap(const Canvas& c, Depth depth) {
    std::vector<std::uint8_t> b;
    switch (depth) {
        case Depth::OneBit: b = OneBit(c); break;
        case Depth::EightBit: b = EightBit(c); break;
        case Depth::TwentyFourBit: b = TwentyFourBit(c); break;
        case Depth::Rle8: b = Rle8(c); break;
    }
    // Reads and writes header bytes up to offset 37, so one of the cases must have filled b.
    Finish(b);
    return b;
}

}  // namespace dwbench
