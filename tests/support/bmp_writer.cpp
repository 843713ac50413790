/*
 * Builds BMP files in memory for tests from a grid of black and white cells, varying the encoding
 * by seeded random choice. WriteBmp refuses option sets that cannot be expressed, turns each cell
 * into a palette index or packed pixel, has PackRows or EncodeRle store those, and fills a RawBmp
 * whose Bytes lays out the file. One Rng is threaded through the encoding steps, so a seed fixes
 * the output and the order of draws is part of it. PlainBmp and BlankRle8 fill a RawBmp directly,
 * without randomness.
 */
#include "bmp_writer.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace dwtest {
namespace {

// Own generator so fixtures are identical across standard libraries.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
  bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }
  template <class T>
  T Pick(std::initializer_list<T> options) {
    return options.begin()[Below(options.size())];
  }

 private:
  std::uint64_t state_;
};

[[noreturn]] void Refuse(const char* why) { throw std::invalid_argument(why); }

std::size_t Cells(int w, int h) { return static_cast<std::size_t>(w) * static_cast<std::size_t>(h); }

std::uint32_t HeaderBytes(Header h) {
  switch (h) {
    case Header::Core12: return 12;
    case Header::Os2v2_16: return 16;
    case Header::Os2v2_64: return 64;
    case Header::Info40: return 40;
    case Header::V2_52: return 52;
    case Header::V3_56: return 56;
    case Header::V4_108: return 108;
    case Header::V5_124: return 124;
  }
  Refuse("unknown header");
}

// The 12- and 16-byte headers end before offset 32, where the colour count sits, so with them a
// table must hold all 2^bpp entries.
bool HasColourCount(Header h) { return h != Header::Core12 && h != Header::Os2v2_16; }
bool HasMaskFields(Header h) { return HeaderBytes(h) >= 52 && h != Header::Os2v2_64; }

// One colour or alpha channel of a packed pixel, holding values 0..max that start at bit shift.
// Mask 0x7C00 gives shift 10 and max 31.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // 0 = channel absent
  // Largest value that still scales to 0 in 8 bits, and the smallest that does not.
  std::uint64_t MaxBlack() const { return max == 0 ? 0 : (max - 1) / 510; }
  // Rounding v * 255 / max to the nearest integer gives 0 while v * 510 < max. For a 10-bit
  // channel, max 1023, MaxBlack is 1022 / 510 = 2 and MinLit is 1532 / 510 = 3; for 5 bits they
  // are 0 and 1.
  std::uint64_t MinLit() const { return (max + 509) / 510; }
  std::uint32_t Place(std::uint64_t v) const { return static_cast<std::uint32_t>(v << shift); }
};

Channel MakeChannel(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask != 0) {
    c.shift = std::countr_zero(mask);
    c.max = std::uint64_t{mask} >> c.shift;
  }
  return c;
}

void CheckMasks(const std::array<std::uint32_t, 4>& m, int bpp) {
  const std::uint64_t room = (std::uint64_t{1} << bpp) - 1;
  std::uint32_t seen = 0;
  for (std::uint32_t mask : m) {
    if ((mask & ~room) != 0) Refuse("mask wider than the pixel");
    if ((mask & seen) != 0) Refuse("masks overlap");
    const std::uint64_t run = mask == 0 ? 0 : std::uint64_t{mask} >> std::countr_zero(mask);
    // A run of ones moved down to bit 0 shares no bit with itself plus one: 0b0111 & 0b1000 is 0,
    // whereas 0b0101 & 0b0110 leaves 0b0100.
    if ((run & (run + 1)) != 0) Refuse("mask is not contiguous");
    seen |= mask;
  }
}

// For a channel of 8 bits or fewer MaxBlack is 0, so all three cases give 0.
std::uint64_t BlackValue(const Channel& c, Rng& rng) {
  switch (rng.Below(3)) {
    case 0: return 0;
    case 1: return c.MaxBlack();  // nonzero for 9+ bit channels, yet black after scaling
    default: return rng.Below(c.MaxBlack() + 1);
  }
}

// A packed pixel that is black, or one that is barely not black.
std::uint32_t TrueColour(bool black, const std::array<Channel, 4>& ch, std::uint32_t spare, bool junk,
                         Rng& rng) {
  // The channel chosen here gets a value that scales to 1 or more, which alone makes the pixel not
  // black. For a black pixel it stays -1, so no channel matches it in the loop below.
  int lit = -1;
  if (!black) {
    std::vector<int> present;
    for (int i = 0; i < 3; ++i)
      if (ch[static_cast<std::size_t>(i)].max != 0) present.push_back(i);
    if (present.empty()) Refuse("masks leave no colour channel, so nothing can be white");
    lit = present[static_cast<std::size_t>(rng.Below(present.size()))];
  }
  std::uint32_t v = 0;
  for (int i = 0; i < 3; ++i) {
    const Channel& c = ch[static_cast<std::size_t>(i)];
    if (c.max == 0) continue;
    std::uint64_t x;
    if (i == lit)
      x = rng.Chance(50) ? c.MinLit() : c.MinLit() + rng.Below(c.max - c.MinLit() + 1);
    else if (!black && rng.Chance(20))
      x = rng.Below(c.max + 1);
    else
      x = BlackValue(c, rng);
    v |= c.Place(x);
  }
  if (ch[3].max != 0) v |= ch[3].Place(rng.Below(ch[3].max + 1));
  if (junk) v |= static_cast<std::uint32_t>(rng.Next()) & spare;
  return v;
}

std::array<std::uint8_t, 4> LitEntry(Rng& rng) {  // B,G,R,reserved, never (0,0,0)
  std::array<std::uint8_t, 4> e{0, 0, 0, 0};
  switch (rng.Below(4)) {
    case 0: e[rng.Below(3)] = 1; break;  // the darkest colour that is not black
    case 1: e[rng.Below(3)] = static_cast<std::uint8_t>(1 + rng.Below(255)); break;
    case 2: e = {255, 255, 255, 0}; break;
    default:
      e = {rng.Byte(), rng.Byte(), rng.Byte(), 0};
      // Three random bytes can all be 0, which would make the entry black and break the caller's
      // split into black and lit indexes.
      if (e[0] == 0 && e[1] == 0 && e[2] == 0) e[1] = 1;
  }
  return e;
}

// Uncompressed rows, bottom-up unless topDown, each padded to 4 bytes.
std::vector<std::uint8_t> PackRows(const std::vector<std::uint32_t>& cells, int w, int h, int bpp, bool topDown,
                                   bool junk, Rng& rng) {
  // Rows are rounded up to whole 32-bit words: 5 pixels at 4 bpp are 20 bits, (20 + 31) / 32 = 1
  // word, so 4 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(h), 0);
  // Noise goes in first and the pixels then overwrite their own bits, so it survives only in the
  // row padding.
  if (junk) std::generate(out.begin(), out.end(), [&rng] { return rng.Byte(); });
  const std::size_t ubpp = static_cast<std::size_t>(bpp);
  for (int r = 0; r < h; ++r) {
    const int y = topDown ? r : h - 1 - r;
    std::uint8_t* row = out.data() + stride * static_cast<std::size_t>(r);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = cells[Cells(w, y) + static_cast<std::size_t>(x)];
      const std::size_t ux = static_cast<std::size_t>(x);
      if (bpp < 8) {
        const std::size_t bit = ux * ubpp;
        // The leftmost pixel takes the highest bits: at 2 bpp, x = 5 starts at bit 10, which is
        // byte 1 with shift 8 - 2 - 2 = 4.
        const unsigned shift = static_cast<unsigned>(8 - ubpp - bit % 8);
        const unsigned mask = ((1u << bpp) - 1) << shift;
        row[bit / 8] = static_cast<std::uint8_t>((row[bit / 8] & ~mask) | (v << shift));
      } else {
        for (std::size_t k = 0; k < ubpp / 8; ++k) row[ux * (ubpp / 8) + k] = static_cast<std::uint8_t>(v >> (8 * k));
      }
    }
  }
  return out;
}

// RLE8/RLE4 stream. Pixels it never writes show palette entry 0, so it only
// leaves out cells whose blackness matches that entry (and keeps every index
// past the table, so those are sure to reach the reader).
std::vector<std::uint8_t> EncodeRle(const std::vector<std::uint32_t>& cells, const Grid& g, int bpp,
                                    bool entry0Black, std::uint32_t tableSize, bool junk, Rng& rng) {
  const int w = g.w, h = g.h;
  const std::size_t total = Cells(w, h);
  auto index = [&](int x, int r) { return cells[Cells(w, h - 1 - r) + static_cast<std::size_t>(x)]; };
  // skippable[p]: how many pixels from stored position p (bottom row first) may stay unwritten.
  std::vector<std::size_t> skippable(total + 1, 0);
  // Goes backwards so that each count can build on the one after it; the extra last element is the
  // 0 that ends the chain.
  for (std::size_t p = total; p-- > 0;) {
    const int x = static_cast<int>(p % static_cast<std::size_t>(w)), r = static_cast<int>(p / static_cast<std::size_t>(w));
    const bool same = g.at(x, h - 1 - r) == entry0Black && index(x, r) < tableSize;
    skippable[p] = same ? skippable[p + 1] + 1 : 0;
  }
  const int rowPixels = (w * bpp + 31) / 32 * 32 / bpp;  // stored row width; runs may pad up to it
  // The odds are drawn once per file, so some streams hold no deltas or early line ends while
  // others use them often.
  const int pDelta = rng.Pick({0, 15, 50}), pEarly = rng.Pick({0, 30, 90});
  const int pOverrun = rng.Pick({0, 50}), pLiteral = rng.Pick({10, 40});
  const std::uint64_t indexes = std::uint64_t{1} << bpp;

  std::vector<std::uint8_t> out;
  auto emit = [&out](std::uint64_t a, std::uint64_t b) {
    out.push_back(static_cast<std::uint8_t>(a));
    out.push_back(static_cast<std::uint8_t>(b));
  };
  auto overrun = [&](int x, int n) {  // maybe pad a run that ends the row into the stored width
    // The run keeps its length unless it ends exactly at the picture's edge, the stored row has
    // padding and the one-byte count has room.
    if (x + n != w || rowPixels <= w || n >= 255 || !rng.Chance(pOverrun)) return n;
    // Adds between 1 and min(rowPixels - w, 255 - n) pixels: with w = 5, rowPixels = 8 and n = 5
    // the result is 6..8.
    return n + 1 + static_cast<int>(rng.Below(static_cast<std::uint64_t>(std::min(rowPixels - w, 255 - n))));
  };

  // The position a decoder would have reached, with r counting up from the bottom row. An overrun
  // leaves x above w, so the row-end test must be >= and not ==.
  int x = 0, r = 0;
  while (r < h) {
    if (x >= w) {
      if (r == h - 1 && rng.Chance(50)) break;  // end of bitmap may replace the last end of line
      emit(0, 0);
      ++r;
      x = 0;
      continue;
    }
    const std::size_t p = Cells(w, r) + static_cast<std::size_t>(x);
    if (skippable[p] == total - p && rng.Chance(pEarly)) break;
    if (skippable[p] >= static_cast<std::size_t>(w - x) && rng.Chance(pEarly)) {
      emit(0, 0);
      ++r;
      x = 0;
      continue;
    }
    if (skippable[p] > 0 && rng.Chance(pDelta)) {
      bool moved = false;
      for (int attempt = 0; attempt < 4 && !moved; ++attempt) {
        // t lies in p + 1 .. p + skippable[p], so each pixel jumped over may stay unwritten, while
        // the one landed on may be one that must be written. The cap of 4 * w + 8 keeps a jump to
        // a few rows.
        std::size_t t = p + 1 + rng.Below(std::min(skippable[p], Cells(4, w) + 8));
        if (t >= total) continue;
        const int tr = static_cast<int>(t / static_cast<std::size_t>(w));
        int tx = static_cast<int>(t % static_cast<std::size_t>(w));
        if (tx < x) {  // a delta cannot move left
          // With w = 10, a jump from column 7 of row 0 to t = 12 means column 2 of row 1. The
          // target moves right to column 7, t = 17, which passes over 10 pixels, so the limit has
          // to be checked again.
          tx = x;
          t = Cells(w, tr) + static_cast<std::size_t>(tx);
          if (t - p > skippable[p] || t >= total) continue;
        }
        if (tx - x > 255 || tr - r > 255) continue;
        emit(0, 2);
        emit(static_cast<std::uint64_t>(tx - x), static_cast<std::uint64_t>(tr - r));
        x = tx;
        r = tr;
        moved = true;
      }
      // When all four attempts fail, control falls through to an ordinary literal or run, so the
      // loop still moves forward.
      if (moved) continue;
    }

    const int left = w - x;
    const std::uint32_t a = index(x, r);
    const std::uint32_t b = bpp == 4 && left > 1 ? index(x + 1, r) : a;  // RLE4 runs alternate two colours
    // Even offsets are compared with a and odd ones with b. At 8 bpp the two are equal and this is
    // a plain run; at 4 bpp a run covers at least two pixels if two are left.
    int run = 1;
    while (run < left && run < 255 && index(x + run, r) == (run % 2 != 0 ? b : a)) ++run;

    // A literal needs at least 3 pixels, because a 0 byte followed by 0, 1 or 2 means end of line,
    // end of bitmap or delta. Runs shorter than 3 go this way more often.
    if (left >= 3 && rng.Chance(run < 3 ? 70 : pLiteral)) {
      const int n = overrun(x, 3 + static_cast<int>(rng.Below(static_cast<std::uint64_t>(std::min(left, 255) - 2))));
      auto lit = [&](int i) { return i < left ? index(x + i, r) : static_cast<std::uint32_t>(rng.Below(indexes)); };
      emit(0, static_cast<std::uint64_t>(n));
      std::size_t bytes = 0;
      if (bpp == 8) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(lit(i)));
        bytes = static_cast<std::size_t>(n);
      } else {
        for (int i = 0; i < n; i += 2) {
          // An odd count leaves the last low nibble unused. For n = 5 three bytes are written, and
          // a fourth pads them to 16 bits.
          const std::uint32_t lo = i + 1 < n ? lit(i + 1) : (junk ? rng.Byte() & 15u : 0u);
          out.push_back(static_cast<std::uint8_t>(lit(i) << 4 | lo));
        }
        bytes = static_cast<std::size_t>(n + 1) / 2;
      }
      if (bytes % 2 != 0) out.push_back(junk ? rng.Byte() : std::uint8_t{0});  // literals end on a 16-bit boundary
      x += n;
    } else {
      const int n = overrun(x, run);
      // n is at least 1 here, which matters because a 0 first byte would be read as an escape.
      emit(static_cast<std::uint64_t>(n), bpp == 8 ? a : (a << 4 | b));
      x += n;
    }
  }
  emit(0, 1);
  return out;
}

}  // namespace

bool Grid::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) throw std::out_of_range("Grid::at");
  return black.at(Cells(w, y) + static_cast<std::size_t>(x)) != 0;
}

void Grid::set(int x, int y, bool isBlack) {
  if (x < 0 || y < 0 || x >= w || y >= h) throw std::out_of_range("Grid::set");
  black.at(Cells(w, y) + static_cast<std::size_t>(x)) = static_cast<std::uint8_t>(isBlack ? 1 : 0);
}

Grid BlankGrid(int w, int h) {
  if (w < 0 || h < 0) Refuse("negative size");
  Grid g;
  g.w = w;
  g.h = h;
  g.black.assign(Cells(w, h), 0);
  return g;
}

Grid RandomGrid(int w, int h, std::uint32_t seed, int blackPercent) {
  Grid g = BlankGrid(w, h);
  // The upper half of the starting state differs from the one WriteBmp uses, so a grid and a file
  // made from the same seed do not begin with the same draws.
  Rng rng(0x4752494400000000ull ^ seed);
  for (auto& c : g.black) c = static_cast<std::uint8_t>(rng.Chance(blackPercent) ? 1 : 0);
  return g;
}

void PutLE16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
  f.at(at) = static_cast<std::uint8_t>(v);
  f.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void PutLE32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) f.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> RawBmp::Bytes() const {
  // The size field keeps headerSize as given, but the bytes made for the header are held to
  // 4..65536. A header claiming gigabytes costs little memory, and one claiming 0 still has room
  // for the field itself.
  std::vector<std::uint8_t> head(std::clamp<std::uint32_t>(headerSize, 4, 65536), 0);
  // Fields past the end of a short header are simply cut off, byte by byte.
  auto put = [&head](std::size_t at, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n && at + i < head.size(); ++i) head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, headerSize, 4);
  if (headerSize == 12) {
    put(4, static_cast<std::uint16_t>(width), 2);
    put(6, static_cast<std::uint16_t>(height), 2);
    put(8, planes, 2);
    put(10, bpp, 2);
  } else {
    put(4, static_cast<std::uint32_t>(width), 4);
    put(8, static_cast<std::uint32_t>(height), 4);
    put(12, planes, 2);
    put(14, bpp, 2);
    put(16, compression, 4);
    put(20, sizeImage, 4);
    put(24, static_cast<std::uint32_t>(xppm), 4);
    put(28, static_cast<std::uint32_t>(yppm), 4);
    put(32, clrUsed, 4);
    put(36, clrImportant, 4);
    for (std::size_t i = 0; i < 4; ++i) put(40 + 4 * i, masks[i], 4);
    put(56, csType, 4);
  }
  int after = masksAfterHeader;
  // When left at -1, masks follow only a 40-byte header, since the longer ones carry them inside
  // from offset 40.
  if (after < 0) after = headerSize == 40 && compression == 3 ? 3 : headerSize == 40 && compression == 6 ? 4 : 0;

  std::vector<std::uint8_t> f(magic.begin(), magic.end());
  const std::size_t fields = f.size();
  f.resize(fields + 12, 0);
  f.insert(f.end(), head.begin(), head.end());
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::min(after, 4)); ++i) {
    f.resize(f.size() + 4);
    PutLE32(f, f.size() - 4, masks[i]);
  }
  for (const auto& e : palette) f.insert(f.end(), e.begin(), e.begin() + (headerSize == 12 ? 3 : 4));
  f.insert(f.end(), gap.begin(), gap.end());
  const std::size_t pixelStart = f.size();
  f.insert(f.end(), pixels.begin(), pixels.end());
  PutLE32(f, fields, fileSize != 0 ? fileSize : static_cast<std::uint32_t>(f.size()));
  PutLE32(f, fields + 4, reserved);
  // For a 1 bpp file with a 40-byte header, two palette entries and no gap, the computed offset is
  // 14 + 40 + 8 = 62.
  PutLE32(f, fields + 8, dataOffset != 0 ? dataOffset : static_cast<std::uint32_t>(pixelStart));
  return f;
}

std::vector<std::uint8_t> WriteBmp(const Grid& g, const BmpOptions& s) {
  if (g.w < 0 || g.h < 0 || g.black.size() != Cells(g.w, g.h)) Refuse("grid size does not match its cells");
  const int bpp = s.bpp;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Refuse("bad depth");
  const bool fields = s.compression == Compression::BitFields || s.compression == Compression::AlphaBitFields;
  const bool rle = s.compression == Compression::Rle;
  if (s.header == Header::Core12 && (g.w > 0xFFFF || g.h > 0xFFFF)) Refuse("core header holds 16-bit sizes");
  if (s.header == Header::Core12 && s.topDown) Refuse("core header has unsigned height");
  if ((s.header == Header::Core12 || s.header == Header::Os2v2_16) && s.compression != Compression::None)
    Refuse("header has no compression field");
  if (s.header == Header::Os2v2_64 && fields) Refuse("OS/2 gives compression 3 another meaning");
  if (rle && bpp != 4 && bpp != 8) Refuse("RLE needs 4 or 8 bpp");
  if (rle && s.topDown) Refuse("RLE is bottom-up only");
  if (fields && bpp != 16 && bpp != 32) Refuse("bit fields need 16 or 32 bpp");
  if (s.compression == Compression::AlphaBitFields && s.header == Header::V2_52) Refuse("52-byte header has no alpha mask");
  if (s.outOfRangeIndexes && (bpp > 8 || !HasColourCount(s.header))) Refuse("no short colour table possible");

  // Adding, removing or reordering a draw from this generator changes the choices after it, so the
  // same seed would then give another file.
  Rng rng(0x424D500000000000ull ^ s.seed);
  RawBmp raw;
  raw.headerSize = HeaderBytes(s.header);
  raw.width = g.w;
  raw.height = s.topDown ? -g.h : g.h;
  raw.bpp = static_cast<std::uint16_t>(bpp);
  raw.xppm = rng.Pick({0, 2835, 3780});
  raw.yppm = raw.xppm;
  if (s.header == Header::V4_108 || s.header == Header::V5_124) raw.csType = rng.Chance(50) ? 0x73524742u : 0u;  // 'sRGB'

  std::vector<std::uint32_t> cells(g.black.size());
  bool entry0Black = false;
  std::array<std::uint32_t, 4> given{s.masks[0], s.masks[1], s.masks[2], s.masks[3]};
  const bool masksGiven = std::any_of(given.begin(), given.end(), [](std::uint32_t m) { return m != 0; });
  if (masksGiven && !fields) Refuse("masks need bit-field compression");

  if (bpp <= 8) {
    const std::uint64_t full = std::uint64_t{1} << bpp;
    // The table size n becomes 1..full - 1 when some indexes must fall outside it, may become
    // 2..full when the header can state a count, and is full otherwise. At 4 bpp those are 1..15,
    // 2..16 and 16.
    std::uint64_t n = full;
    if (s.outOfRangeIndexes)
      n = 1 + rng.Below(full - 1);
    else if (HasColourCount(s.header) && rng.Chance(50))
      n = 2 + rng.Below(full - 1);
    std::vector<bool> isBlack(n, false);
    const std::uint64_t first = rng.Below(n);
    isBlack[first] = true;
    // The offset 1..n - 1 cannot land on first again, and n >= 3 leaves at least one entry that is
    // not black.
    if (n >= 3 && rng.Chance(30)) isBlack[(first + 1 + rng.Below(n - 1)) % n] = true;
    std::vector<std::uint32_t> blackIdx, litIdx;
    for (std::uint64_t i = 0; i < n; ++i) {
      auto e = isBlack[i] ? std::array<std::uint8_t, 4>{0, 0, 0, 0} : LitEntry(rng);
      if (s.junk) e[3] = rng.Byte();
      raw.palette.push_back(e);
      (isBlack[i] ? blackIdx : litIdx).push_back(static_cast<std::uint32_t>(i));
    }
    entry0Black = isBlack[0];
    // A short table must be declared, or a reader would take the bytes that follow it for more
    // colours.
    raw.clrUsed = static_cast<std::uint32_t>(n < full || rng.Chance(50) ? n : 0);  // 0 = all 2^bpp
    raw.clrImportant = rng.Chance(25) ? static_cast<std::uint32_t>(rng.Below(n + 1)) : 0;

    // The first white cell cannot be a copy, as the cell before it is black or absent, so it is
    // the one that takes an outside index. An all-black grid gets none.
    bool forceOutside = s.outOfRangeIndexes;  // guarantees at least one such cell
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool b = g.black[i] != 0;
      if (i > 0 && (g.black[i - 1] != 0) == b && rng.Chance(70)) {  // repeats make runs for RLE
        cells[i] = cells[i - 1];
      } else if (b) {
        cells[i] = blackIdx[rng.Below(blackIdx.size())];
      } else if (forceOutside || litIdx.empty() || (s.outOfRangeIndexes && rng.Chance(30))) {
        // Gives n..full - 1. With n = 1 the single entry is black, so each new white index has to
        // come from here.
        cells[i] = static_cast<std::uint32_t>(n + rng.Below(full - n));
        forceOutside = false;
      } else {
        cells[i] = litIdx[rng.Below(litIdx.size())];
      }
    }
  } else {
    std::array<std::uint32_t, 4> m{};
    if (bpp == 24) m = {0xFF0000, 0xFF00, 0xFF, 0};
    else if (masksGiven) m = given;
    else if (bpp == 16) m = {0x7C00, 0x3E0, 0x1F, s.compression == Compression::AlphaBitFields ? 0x8000u : 0u};
    else m = {0xFF0000, 0xFF00, 0xFF, s.compression == Compression::AlphaBitFields ? 0xFF000000u : 0u};
    CheckMasks(m, bpp);
    std::array<Channel, 4> ch{MakeChannel(m[0]), MakeChannel(m[1]), MakeChannel(m[2]), MakeChannel(m[3])};
    const std::uint32_t spare = static_cast<std::uint32_t>(((std::uint64_t{1} << bpp) - 1) & ~std::uint64_t{m[0] | m[1] | m[2] | m[3]});
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool b = g.black[i] != 0;
      if (i > 0 && (g.black[i - 1] != 0) == b && rng.Chance(70))
        cells[i] = cells[i - 1];
      else
        cells[i] = TrueColour(b, ch, spare, s.junk, rng);
    }
    // Bit-field files must state their masks. Uncompressed 16 and 32 bpp files with room for masks
    // state them only sometimes, and then they match the default layout the pixels were packed
    // with.
    if (fields || (bpp != 24 && HasMaskFields(s.header) && rng.Chance(50)))  // unused masks may be left 0
      std::copy(m.begin(), m.end(), raw.masks);
  }

  if (rle) {
    raw.compression = bpp == 8 ? 1 : 2;
    raw.pixels = EncodeRle(cells, g, bpp, entry0Black, static_cast<std::uint32_t>(raw.palette.size()), s.junk, rng);
    raw.sizeImage = static_cast<std::uint32_t>(raw.pixels.size());
  } else {
    raw.compression = s.compression == Compression::BitFields ? 3 : s.compression == Compression::AlphaBitFields ? 6 : 0;
    raw.pixels = PackRows(cells, g.w, g.h, bpp, s.topDown, s.junk, rng);
    // Uncompressed data may leave the size at 0 because it follows from the dimensions; the length
    // of an RLE stream does not, so that branch always states it.
    raw.sizeImage = !fields && rng.Chance(25) ? 0 : static_cast<std::uint32_t>(raw.pixels.size());
  }
  for (std::uint32_t i = 0; i < s.gapBytes; ++i) raw.gap.push_back(s.junk ? rng.Byte() : 0);
  return raw.Bytes();
}

std::vector<std::uint8_t> PlainBmp(const Grid& g) {
  RawBmp r;
  r.width = g.w, r.height = g.h, r.bpp = 1;
  r.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  const int stride = (g.w + 31) / 32 * 4;
  r.pixels.assign(static_cast<std::size_t>(stride * g.h), 0);
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (g.at(x, y)) r.pixels[static_cast<std::size_t>((g.h - 1 - y) * stride + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return r.Bytes();
}

// Bytes turns the result into 14 + 40 + 8 + 2 = 64 bytes whatever the dimensions. Returning the
// RawBmp lets a caller change fields before that step.
RawBmp BlankRle8(std::int32_t width, std::int32_t height) {
  RawBmp raw;
  raw.width = width;
  raw.height = height;
  raw.bpp = 8;
  raw.compression = 1;
  raw.clrUsed = 2;
  raw.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  raw.pixels = {0, 1};
  return raw;
}

}  // namespace dwtest
