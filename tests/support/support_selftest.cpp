// Checks the fixture writer and the reference against hand-made bytes and an
// independent reader, so that program tests can trust them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_watch.hpp"
#include "bmp_writer.hpp"
#include "reference.hpp"

using namespace dwtest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The picture read from a file, with counts of the unusual things met on the way. The counts let a
// test show that the writer really produced such cases, which the picture alone can't tell.
struct Decoded {
  Grid g;
  int runs = 0, literals = 0, deltas = 0, earlyEol = 0, earlyEob = 0, overruns = 0;
  int dirtyPadding = 0;     // set bits in row padding
  int blackButNonZero = 0;  // black pixels with some nonzero colour channel
  int outsideTable = 0;     // indexes past the colour table
};

// A plain reader built from the file layout alone; throws on anything it does not expect.
Decoded Decode(const Bytes& f) {
  // Every byte is read through this check, so a file that is too short ends in an exception
  // instead of a read past its end. The wider reads below are built on it, least significant byte
  // first.
  auto u8 = [&f](std::size_t at) -> std::uint32_t {
    if (at >= f.size()) throw std::runtime_error("truncated");
    return f[at];
  };
  auto u16 = [&](std::size_t at) { return u8(at) | u8(at + 1) << 8; };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (u16(0) != 0x4D42) throw std::runtime_error("magic");
  if (u32(2) != f.size()) throw std::runtime_error("file size field");
  const std::size_t off = u32(10), hs = u32(14);
  std::int64_t w, h;
  std::uint32_t bpp, comp = 0, used = 0;
  // The 12-byte header has unsigned 16-bit sizes, so its height can't be negative. The other
  // headers have signed 32-bit sizes, which is what makes the top-down form possible. Compression
  // and colour count exist from 40 bytes on and stay 0 otherwise.
  if (hs == 12) {
    w = u16(18), h = u16(20), bpp = u16(24);
  } else if (hs == 16 || hs >= 40) {
    w = static_cast<std::int32_t>(u32(18)), h = static_cast<std::int32_t>(u32(22)), bpp = u16(28);
    if (hs >= 40) comp = u32(30), used = u32(46);
  } else {
    throw std::runtime_error("header size");
  }
  const bool topDown = h < 0;
  if (topDown) h = -h;
  // From here pos marks the end of the headers and tables read so far, to be compared with the
  // pixel offset later.
  std::size_t pos = 14 + hs;
  std::array<std::uint32_t, 3> m{0, 0, 0};
  if (comp == 3 || comp == 6) {
    // Both forms start at byte 54. After a 40-byte header the masks are extra bytes, three or four
    // of them, so pos has to move on; in a longer header they are part of its own size.
    for (std::size_t i = 0; i < 3; ++i) m[i] = hs == 40 ? u32(pos + 4 * i) : u32(14 + 40 + 4 * i);
    if (hs == 40) pos += comp == 3 ? 12 : 16;
  } else if (bpp == 16) {
    m = {0x7C00, 0x3E0, 0x1F};
  } else if (bpp == 24 || bpp == 32) {
    m = {0xFF0000, 0xFF00, 0xFF};
  }
  std::vector<bool> palBlack;
  if (bpp <= 8) {
    // A count of 0 stands for a full table, so 4 bits per pixel gives 16 entries. Entries are 3
    // bytes after a 12-byte header and 4 after the others.
    const std::uint32_t count = used != 0 ? used : 1u << bpp;
    for (std::uint32_t i = 0; i < count; ++i, pos += hs == 12 ? 3 : 4)
      palBlack.push_back(u8(pos) == 0 && u8(pos + 1) == 0 && u8(pos + 2) == 0);
  }
  // Unused bytes between the tables and the pixels are accepted; only an overlap is an error.
  if (pos > off) throw std::runtime_error("pixels overlap the tables");

  Decoded d;
  d.g = BlankGrid(static_cast<int>(w), static_cast<int>(h));
  // An index past the table is counted and read as not black, so such an index can stand only for
  // a white cell.
  auto indexBlack = [&](std::uint32_t i) {
    if (i >= palBlack.size()) ++d.outsideTable;
    return i < palBlack.size() && palBlack[i];
  };
  // A value is black when each channel is below half a step of an 8-bit scale, that is c / max < 1
  // / 510. With a 10-bit channel (max 1023), 2 gives 1020 and is black, while 3 gives 1530 and is
  // not. In a 5-bit channel even 1 is too bright.
  auto valueBlack = [&](std::uint32_t v) {
    bool black = true, zero = true;
    for (std::uint32_t mask : m) {
      // An absent channel has no lowest set bit to shift by: countr_zero would give 32, too far
      // for a 32-bit shift.
      if (mask == 0) continue;
      // 64 bits are needed because a channel may fill all 32 bits, and c * 510 would then
      // overflow.
      const std::uint64_t max = mask >> std::countr_zero(mask), c = (v & mask) >> std::countr_zero(mask);
      if (c * 510 >= max) black = false;
      if (c != 0) zero = false;
    }
    if (black && !zero) ++d.blackButNonZero;
    return black;
  };
  const std::size_t W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
  // Rows are padded to whole groups of 4 bytes: 9 pixels of 1 bit take 4 bytes, 33 take 8.
  const std::size_t stride = (W * bpp + 31) / 32 * 4;

  if (comp == 1 || comp == 2) {
    if (topDown || bpp != (comp == 1 ? 8u : 4u)) throw std::runtime_error("bad RLE layout");
    // Cells that a delta or an early end skips are not in the stream. They take the colour of
    // index 0, so the whole grid is filled with it before decoding.
    const bool zeroBlack = indexBlack(0);
    for (auto& c : d.g.black) c = zeroBlack ? 1 : 0;
    // Runs may continue into the row's padding but no further. For 5 pixels of 4 bits the stored
    // row is 4 bytes, so up to 8 pixels are allowed.
    const std::size_t rowPixels = stride * 8 / bpp;
    std::size_t p = off, x = 0, r = 0;
    // Row r counts from the bottom, so it is turned over for the grid. Pixels beyond the width
    // move x on but are not drawn, and their indexes are not looked up.
    auto put = [&](std::uint32_t index) {
      if (r >= H) throw std::runtime_error("pixels past the last row");
      if (x < W) d.g.set(static_cast<int>(x), static_cast<int>(H - 1 - r), indexBlack(index));
      if (++x > rowPixels) throw std::runtime_error("run past the stored row");
    };
    for (;;) {
      const std::uint32_t a = u8(p), b = u8(p + 1);
      p += 2;
      if (a > 0) {
        // With 4 bits the two halves of the byte alternate, high half first: 7, 0x12 gives 1 2 1 2
        // 1 2 1.
        for (std::uint32_t i = 0; i < a; ++i) put(bpp == 8 ? b : (i % 2 != 0 ? b & 15 : b >> 4));
        ++d.runs;
        if (x > W) ++d.overruns;
      } else if (b == 0) {
        if (x < W) ++d.earlyEol;
        x = 0;
        // r may reach H, because an end of line can follow the last row before the end of bitmap.
        // Any pixel put there is refused by put.
        if (++r > H) throw std::runtime_error("end of line past the last row");
      } else if (b == 1) {
        // The end is on time when all rows were closed, or when the last one is full but has no
        // end of line.
        if (r < H && !(r == H - 1 && x >= W)) ++d.earlyEob;
        break;
      } else if (b == 2) {
        // The two bytes after the code are steps right and up from the current place, not a new
        // position.
        x += u8(p), r += u8(p + 1);
        p += 2;
        ++d.deltas;
        if (x >= W || r >= H) throw std::runtime_error("delta out of the picture");
      } else {
        for (std::uint32_t i = 0; i < b; ++i) put(bpp == 8 ? u8(p + i) : (u8(p + i / 2) >> (i % 2 != 0 ? 0 : 4)) & 15);
        const std::size_t bytes = bpp == 8 ? b : (b + 1) / 2;
        // Literals are padded to an even number of bytes. Three 8-bit pixels take 3 bytes and one
        // of padding; three 4-bit pixels take 2 bytes and none.
        p += bytes + bytes % 2;
        ++d.literals;
        if (x > W) ++d.overruns;
      }
    }
    // The size field counts the whole stream with its end marker. It is sure to exist here, as
    // compression is read only from headers of 40 bytes or more.
    if (p - off != u32(34)) throw std::runtime_error("size field does not match the stream");
    if (p != f.size()) throw std::runtime_error("bytes after the stream");
    return d;
  }

  if (off + stride * H != f.size()) throw std::runtime_error("pixel block size");
  // Only uncompressed pixels may leave the size field at 0; with bit fields it must be exact.
  if (hs >= 40 && u32(34) != stride * H && (comp != 0 || u32(34) != 0)) throw std::runtime_error("size field");
  for (std::size_t r = 0; r < H; ++r) {
    const std::size_t row = off + r * stride, y = topDown ? r : H - 1 - r;
    for (std::size_t x = 0; x < W; ++x) {
      bool black;
      if (bpp < 8) {
        const std::size_t bit = x * bpp;
        // The leftmost pixel sits in the top bits. With 2 bits per pixel, x = 1 starts at bit 2,
        // so the byte is shifted right by 8 - 2 - 2 = 4.
        black = indexBlack((u8(row + bit / 8) >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1));
      } else {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < bpp / 8; ++k) v |= u8(row + x * (bpp / 8) + k) << (8 * k);
        black = bpp == 8 ? indexBlack(v) : valueBlack(v);
      }
      d.g.set(static_cast<int>(x), static_cast<int>(y), black);
    }
    // What remains of the stored row after the last pixel: for 2 pixels of 1 bit, bits 2 to 31.
    for (std::size_t bit = W * bpp; bit < stride * 8; ++bit)
      if ((u8(row + bit / 8) >> (7 - bit % 8)) & 1) ++d.dirtyPadding;
  }
  return d;
}

// Grids are compared as text so that a failed check prints both pictures in a readable form.
std::string Picture(const Grid& g) {
  std::string s;
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) s += g.at(x, y) ? '#' : '.';
    s += '\n';
  }
  return s;
}

// The reverse of Picture. The first row sets the width, so no other row may be shorter.
Grid FromRows(const std::vector<std::string>& rows) {
  Grid g = BlankGrid(rows.empty() ? 0 : static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) g.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
  return g;
}

TEST(SupportAllocationWatch, SeesTheLargestAllocation) {
  std::size_t largest = 0;
  {
    AllocationWatch watch;
    std::vector<char> small(100), big(1 << 20);
    // Taken inside the scope, so that the assertion and its own allocations come after the watch
    // has ended.
    largest = watch.Largest();
  }
  EXPECT_EQ(largest, std::size_t{1} << 20);
}

}  // namespace

// The pixel offset 62 is 14 + 40 + 8 bytes of headers and table, and 8 bytes of pixels make 70.
// Index 0 is black here, so 0x80 is a white then a black pixel in the bottom row, and 0x40 the
// reverse above it.
TEST(SupportBmpWriter, RawBuilderWritesA2x2OneBitFileByteForByte) {
  RawBmp raw;
  raw.width = 2;
  raw.height = 2;
  raw.sizeImage = 8;
  raw.clrUsed = 2;
  raw.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  raw.pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  const Bytes expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0,
      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,  // rest of the info header
      0, 0, 0, 0, 255, 255, 255, 0,                                 // colour table
      0x80, 0, 0, 0, 0x40, 0, 0, 0};                                // bottom row first
  EXPECT_EQ(raw.Bytes(), expected);
  EXPECT_EQ(Picture(Decode(raw.Bytes()).g), "#.\n.#\n");
}

TEST(SupportBmpWriter, RawBuilderCoreHeaderAndTruncation) {
  RawBmp core;
  core.headerSize = 12;
  core.width = 0x10003;  // only the low 16 bits fit
  core.height = 1;
  core.palette = {{0, 0, 0, 9}, {255, 255, 255, 9}};
  core.pixels = {0x40, 0, 0, 0};
  const Bytes expected = {'B', 'M', 36, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 3, 0, 1, 0, 1, 0, 1, 0,
                          0, 0, 0, 255, 255, 255, 0x40, 0, 0, 0};
  EXPECT_EQ(core.Bytes(), expected);

  // The file size and pixel offset are given by hand and must be written as they are, although the
  // result is only 30 bytes long.
  RawBmp os2;
  os2.headerSize = 16;
  os2.width = -1;
  os2.height = 2;
  os2.compression = 7;  // beyond a 16-byte header, so not written
  os2.fileSize = 99;
  os2.dataOffset = 5;
  const Bytes expected2 = {'B', 'M', 99, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 16, 0, 0, 0,
                           255, 255, 255, 255, 2, 0, 0, 0, 1, 0, 1, 0};
  EXPECT_EQ(os2.Bytes(), expected2);

  RawBmp fields;
  fields.bpp = 16;
  fields.compression = 3;
  fields.masks[0] = 0xF800;
  fields.masks[3] = 0xAAAA;  // a 40-byte header gets three masks only
  fields.gap = {7};
  const Bytes b = fields.Bytes();
  ASSERT_EQ(b.size(), 14u + 40 + 12 + 1);
  // Byte 10 is the low byte of the pixel offset, 67, which has to count the masks and the gap as
  // well.
  EXPECT_EQ(b[10], 14 + 40 + 12 + 1);
  EXPECT_EQ(Bytes(b.begin() + 54, b.end()), (Bytes{0x00, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
}

// The writer may choose which index is black and whether the size and colour count are given or
// left at 0. The test accepts either choice for each seed, works out the black index from the
// table and then expects exact pixel bytes: 0xC0 and 0x80 when black is 1, 0x00 and 0x40 when it
// is 0.
TEST(SupportBmpWriter, Writes2x2OneBitWithTheExpectedLayout) {
  const Grid g = FromRows({"#.", "##"});
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    BmpOptions s;
    s.seed = seed;
    const Bytes f = WriteBmp(g, s);
    ASSERT_EQ(f.size(), 70u);
    const Bytes head = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0,
                        0, 0, 0, 0};
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 34), head);
    EXPECT_TRUE(f[34] == 0 || f[34] == 8) << int(f[34]);
    EXPECT_TRUE(f[46] == 0 || f[46] == 2) << int(f[46]);
    const bool black0 = f[54] == 0 && f[55] == 0 && f[56] == 0;
    const bool black1 = f[58] == 0 && f[59] == 0 && f[60] == 0;
    ASSERT_NE(black0, black1) << "one black and one white entry";
    const unsigned b = black0 ? 0 : 1, wt = 1 - b;  // index of black / white
    EXPECT_EQ(f[62], (b << 7 | b << 6)) << "bottom row ##";
    EXPECT_EQ(f[66], (b << 7 | wt << 6)) << "top row #.";
    EXPECT_EQ(Bytes(f.begin() + 63, f.begin() + 66), Bytes(3, 0));
    EXPECT_EQ(Bytes(f.begin() + 67, f.end()), Bytes(3, 0));
  }
}

// Tests the decoder itself on streams worked out by hand, since the round trip below relies on it.
// Index 2 in the first table differs from black by a single 1, so it must be read as white. The
// two cells passed over by the delta get index 0, which is white too, and the top row becomes
// ..##.
TEST(SupportBmpWriter, DecoderFollowsHandWrittenRleStreams) {
  RawBmp r8;
  r8.width = 4;
  r8.height = 3;
  r8.bpp = 8;
  r8.compression = 1;
  r8.clrUsed = 3;
  r8.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}};
  r8.pixels = {4, 1, 0, 0,                // bottom row: run of black
               0, 3, 1, 2, 1, 0, 1, 2, 0, 0,  // literal, padded, then a run of one
               0, 2, 2, 0, 2, 1, 0, 1};   // delta right by 2, run, end of bitmap
  r8.sizeImage = static_cast<std::uint32_t>(r8.pixels.size());
  const Decoded d8 = Decode(r8.Bytes());
  EXPECT_EQ(Picture(d8.g), "..##\n#.#.\n####\n");
  EXPECT_EQ(d8.runs, 3);
  EXPECT_EQ(d8.literals, 1);
  EXPECT_EQ(d8.deltas, 1);
  EXPECT_EQ(d8.earlyEob, 0);

  // Here index 0 is black, so the two cells after the early end of line come out black: the
  // literal 2 1 2 gives .#. and the row ends in ##. The run of 7 in a row of 5 is the one overrun.
  RawBmp r4;
  r4.width = 5;
  r4.height = 2;
  r4.bpp = 4;
  r4.compression = 2;
  r4.clrUsed = 3;
  r4.palette = {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
  r4.pixels = {7, 0x12, 0, 0,               // alternating run padded past the row end
               0, 3, 0x21, 0x20, 0, 0, 0, 1};  // literal, early end of line, end of bitmap
  r4.sizeImage = static_cast<std::uint32_t>(r4.pixels.size());
  const Decoded d4 = Decode(r4.Bytes());
  EXPECT_EQ(Picture(d4.g), ".#.##\n#.#.#\n");
  EXPECT_EQ(d4.overruns, 1);
  EXPECT_EQ(d4.earlyEol, 1);
}

// Writes random grids in many combinations of header, depth, compression and masks, 16 seeds for
// each, and expects Decode to return the same picture. The counts are added up over all files and
// checked at the end.
TEST(SupportBmpWriter, EveryLayoutReadsBackAsTheGrid) {
  struct Case {
    Header header;
    int bpp;
    Compression comp;
    std::array<std::uint32_t, 4> masks;
  };
  const Header all[] = {Header::Core12, Header::Os2v2_16, Header::Os2v2_64, Header::Info40,
                        Header::V2_52,  Header::V3_56,    Header::V4_108,   Header::V5_124};
  std::vector<Case> cases;
  for (Header h : all)
    for (int bpp : {1, 2, 4, 8, 16, 24, 32}) cases.push_back({h, bpp, Compression::None, {}});
  // The 12-byte and 16-byte headers are left out because they have no compression field.
  for (Header h : {Header::Os2v2_64, Header::Info40, Header::V2_52, Header::V3_56, Header::V4_108, Header::V5_124})
    for (int bpp : {4, 8}) cases.push_back({h, bpp, Compression::Rle, {}});
  // Besides usual layouts, the sets cover a channel of one bit, absent channels and, in the 32-bit
  // list, channels wider than 8 bits up to one that fills the whole value.
  const std::vector<std::array<std::uint32_t, 4>> masks16 = {
      {}, {0xF800, 0x7E0, 0x1F, 0}, {0xF000, 0x0F00, 0x00F0, 0x000F}, {0x1, 0, 0, 0}, {0, 0x7FFF, 0, 0x8000}};
  const std::vector<std::array<std::uint32_t, 4>> masks32 = {{},
                                                             {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
                                                             {0x1FF, 0x1FF << 9, 0x1FF << 18, 0},
                                                             {0xFFFFFFFF, 0, 0, 0},
                                                             {0xFF, 0, 0xFF00, 0xFF000000}};
  for (Header h : {Header::Info40, Header::V2_52, Header::V3_56, Header::V4_108, Header::V5_124})
    for (Compression c : {Compression::BitFields, Compression::AlphaBitFields}) {
      // A 52-byte header has room for three masks only, so it can't carry the alpha mask.
      if (c == Compression::AlphaBitFields && h == Header::V2_52) continue;
      for (const auto& m : masks16) cases.push_back({h, 16, c, m});
      for (const auto& m : masks32) cases.push_back({h, 32, c, m});
    }

  int runs = 0, literals = 0, deltas = 0, earlyEol = 0, earlyEob = 0, overruns = 0;
  int cleanDirt = 0, junkDirt = 0, nonZeroBlack = 0;
  for (const Case& c : cases) {
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      BmpOptions s;
      s.header = c.header;
      s.bpp = c.bpp;
      s.compression = c.comp;
      std::copy(c.masks.begin(), c.masks.end(), s.masks);
      // The number of cases is part of the seed, so adding or removing a case changes the files of
      // all the others.
      s.seed = seed * 7919 + static_cast<std::uint32_t>(cases.size());
      // Run-length files have to be bottom-up, and the 12-byte header can't hold a negative
      // height.
      s.topDown = c.comp != Compression::Rle && c.header != Header::Core12 && seed % 3 == 0;
      s.junk = seed % 4 == 1;
      s.gapBytes = seed % 5 == 2 ? seed : 0;
      // An index can be out of range only when the header can state a shorter table; the two
      // smallest headers have no field for that.
      s.outOfRangeIndexes = c.bpp <= 8 && c.header != Header::Core12 && c.header != Header::Os2v2_16 && seed % 4 == 3;
      // Seeds 5 and 6 give a width and a height of 0. The other widths lie between 1 and 37 and
      // the other heights between 1 and 9: seed 1 gives 13x6, seed 3 gives 1x7.
      const int w = seed == 5 ? 0 : static_cast<int>(seed * 13 % 38), h = seed == 6 ? 0 : static_cast<int>(1 + seed * 5 % 9);
      const Grid g = RandomGrid(w, h, seed, static_cast<int>(seed % 6 * 20));
      SCOPED_TRACE(testing::Message() << "header " << int(c.header) << " bpp " << c.bpp << " comp " << int(c.comp)
                                      << " seed " << s.seed << " size " << w << "x" << h);
      Bytes f;
      ASSERT_NO_THROW(f = WriteBmp(g, s));
      Decoded d;
      ASSERT_NO_THROW(d = Decode(f));
      ASSERT_EQ(Picture(d.g), Picture(g));
      runs += d.runs, literals += d.literals, deltas += d.deltas, earlyEol += d.earlyEol, earlyEob += d.earlyEob;
      overruns += d.overruns;
      (s.junk ? junkDirt : cleanDirt) += d.dirtyPadding;
      nonZeroBlack += d.blackButNonZero;
      const bool anyWhite = std::any_of(g.black.begin(), g.black.end(), [](std::uint8_t b) { return b == 0; });
      // A grid that is all black has no cell for which such an index could be used, so nothing is
      // expected of it.
      if (s.outOfRangeIndexes && anyWhite) {
        EXPECT_GT(d.outsideTable, 0);
      }
      if (!s.outOfRangeIndexes && c.comp != Compression::Rle) {  // RLE padding may hold any index
        EXPECT_EQ(d.outsideTable, 0);
      }
    }
  }
  // Without these totals the test could pass although the writer had stopped producing some of the
  // forms. Padding bits must be set only when junk was asked for.
  EXPECT_GT(runs, 0);
  EXPECT_GT(literals, 0);
  EXPECT_GT(deltas, 0);
  EXPECT_GT(earlyEol, 0);
  EXPECT_GT(earlyEob, 0);
  EXPECT_GT(overruns, 0);
  EXPECT_EQ(cleanDirt, 0);
  EXPECT_GT(junkDirt, 0);
  EXPECT_GT(nonZeroBlack, 0);
}

// Each case breaks one rule at a time, so that an exception can be put down to that rule.
TEST(SupportBmpWriter, RefusesWhatTheFileCannotSay) {
  const Grid g = RandomGrid(4, 4, 3);
  auto options = [](Header h, int bpp, Compression c) {
    BmpOptions s;
    s.header = h, s.bpp = bpp, s.compression = c;
    return s;
  };
  EXPECT_THROW(WriteBmp(g, options(Header::Core12, 8, Compression::Rle)), std::invalid_argument);
  EXPECT_THROW(WriteBmp(g, options(Header::Info40, 24, Compression::Rle)), std::invalid_argument);
  EXPECT_THROW(WriteBmp(g, options(Header::Info40, 8, Compression::BitFields)), std::invalid_argument);
  BmpOptions s = options(Header::Info40, 8, Compression::Rle);
  s.topDown = true;
  EXPECT_THROW(WriteBmp(g, s), std::invalid_argument);
  s = options(Header::Info40, 32, Compression::None);
  s.masks[0] = 0xFF;
  EXPECT_THROW(WriteBmp(g, s), std::invalid_argument);  // masks without bit fields
  s = options(Header::Info40, 32, Compression::BitFields);
  // 0xFF and 0x1F0 share bits 4 to 7. The next mask, 0x1100, is clear of 0xFF, so only its hole
  // between bits 8 and 12 is left to refuse.
  s.masks[0] = 0xFF, s.masks[1] = 0x1F0;
  EXPECT_THROW(WriteBmp(g, s), std::invalid_argument);  // overlap
  s.masks[1] = 0x1100;
  EXPECT_THROW(WriteBmp(g, s), std::invalid_argument);  // gap inside a mask
  s = options(Header::Info40, 16, Compression::BitFields);
  s.masks[3] = 0x8000;  // only alpha: no cell can be white
  EXPECT_THROW(WriteBmp(g, s), std::invalid_argument);
  // The same options are fine for a picture without white cells, so the refusal depends on the
  // grid as well as the layout.
  EXPECT_NO_THROW(WriteBmp(FromRows({"##"}), s));
}

// One pixel in the corner of a 16x8 grid shows both bit orders, 0x80 along rows and 0x01 down
// columns. Both directions give 16 bytes: 2 for each of 8 rows, or 1 for each of 16 columns.
TEST(SupportReference, PacksOnePixelPerBit) {
  Grid g = BlankGrid(16, 8);
  g.set(0, 0, true);
  const Bytes h = ReferencePack(g, 8, false), v = ReferencePack(g, 8, true);
  ASSERT_EQ(h.size(), 16u);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(h[0], 0x80);
  EXPECT_EQ(v[0], 0x01);
  EXPECT_EQ(std::count(h.begin(), h.end(), 0), 15);
  EXPECT_EQ(std::count(v.begin(), v.end(), 0), 15);

  g = BlankGrid(9, 2);
  g.set(8, 1, true);  // second byte of the second row
  EXPECT_EQ(ReferencePack(g, 8, false), (Bytes{0, 0, 0, 0x80}));
  // Four pixels in groups of 3 make two bands: a full one, 0x07, and one with a single pixel in
  // bit 0.
  EXPECT_EQ(ReferencePack(FromRows({"#", "#", "#", "#"}), 3, true), (Bytes{0x07, 0x01}));
}

// With fewer than 8 pixels a byte the group sits in the low bits: #. in pairs is 0x02, and a lone
// last # is padded to the same value. With 10 a byte the first pixel belongs in bit 9, so a row
// with only that one set gives 0x00.
TEST(SupportReference, NarrowAndWideGroups) {
  EXPECT_EQ(ReferencePack(FromRows({"########"}), 4, false), (Bytes{0x0F, 0x0F}));
  EXPECT_EQ(ReferencePack(FromRows({"#.#"}), 2, false), (Bytes{0x02, 0x02}));
  EXPECT_EQ(ReferencePack(FromRows({"##########"}), 10, false), (Bytes{0xFF}));  // bits 9 and 8 are lost
  EXPECT_EQ(ReferencePack(FromRows({"#........."}), 10, false), (Bytes{0x00}));
  EXPECT_EQ(ReferencePack(FromRows({"##", ".#"}), 1, true), (Bytes{1, 1, 0, 1}));
  EXPECT_TRUE(ReferencePack(BlankGrid(0, 5), 8, false).empty());
  EXPECT_THROW(ReferencePack(BlankGrid(1, 1), 0, false), std::invalid_argument);
}

// Seventeen bytes are one more than a line holds, which shows both line ends: a full line ends in
// a comma without a space, a short last one in a comma and a space.
TEST(SupportReference, TextLayout) {
  const std::string head =
      "//" + std::string(78, '-') + "\r\n// File generated by Dotwright\r\n// https://x.example\r\n//" +
      std::string(78, '-') + "\r\n\r\nconst unsigned char Pic [] = {\r\n";
  Bytes data(17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 15);
  EXPECT_EQ(ReferenceText("Pic", 300, 2, data, false, false, false, "https://x.example"),
            head +
                "0x00, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1,\r\n"
                "0xF0, \r\n};\r\n");
  // 300 is 0x012C, so the size appears as 2C 01 in little endian and 01 2C in big endian; with
  // both flags set, the little endian form comes first.
  EXPECT_EQ(ReferenceText("Pic", 300, 2, {0xAB}, true, true, true, "https://x.example"),
            head + "0x2C, 0x01, 0x02, 0x00, 0x01, 0x2C, 0x00, 0x02, \r\n0xAB, \r\n};\r\n");
  // The upper part of a size is not cut to one byte: 65536 divided by 256 is written as 0x100.
  EXPECT_EQ(ReferenceText("Pic", 65536, 1, {}, true, false, true, "https://x.example"),
            head + "0x100, 0x00, 0x00, 0x01, \r\n\r\n};\r\n");
  // Asking for the size without choosing a byte order writes no size values, only the empty line.
  EXPECT_EQ(ReferenceText("Pic", 1, 1, {}, true, false, false, "https://x.example"), head + "\r\n\r\n};\r\n");
  const std::string sixteen = ReferenceText("Pic", 1, 1, Bytes(16, 0xFF), false, false, false, "https://x.example");
  std::string line;
  for (int i = 0; i < 15; ++i) line += "0xFF, ";
  EXPECT_EQ(sixteen.substr(head.size()), line + "0xFF\r\n};\r\n");  // a full last line gets no comma
}
