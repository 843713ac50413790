#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dwtest {

// A picture as the tests think of it: row-major, row 0 = top row as displayed.
struct Grid {
  int w = 0, h = 0;
  std::vector<std::uint8_t> black;  // w*h cells, nonzero = black
  bool at(int x, int y) const;      // throws std::out_of_range outside the picture
  void set(int x, int y, bool isBlack);
};

Grid BlankGrid(int w, int h);  // all white
Grid RandomGrid(int w, int h, std::uint32_t seed, int blackPercent = 50);

enum class Header { Core12, Os2v2_16, Os2v2_64, Info40, V2_52, V3_56, V4_108, V5_124 };
enum class Compression { None, Rle, BitFields, AlphaBitFields };

struct BmpOptions {
  Header header = Header::Info40;
  int bpp = 1;                                   // 1,2,4,8,16,24,32
  Compression compression = Compression::None;   // Rle = RLE8 for bpp 8, RLE4 for bpp 4
  bool topDown = false;                          // negative height (uncompressed only)
  std::uint32_t masks[4] = {0, 0, 0, 0};         // R,G,B,A; all 0 = default layout for the depth
  std::uint32_t seed = 1;                        // drives every free choice of the encoder
  bool outOfRangeIndexes = false;  // palette shorter than 2^bpp and some white cells use an index past it
  bool junk = false;               // random bytes wherever a reader must not look
  std::uint32_t gapBytes = 0;      // bytes between the colour table and the pixels
};

// Encodes g so that a correct reader sees exactly g's black cells.
// Throws std::invalid_argument for combinations the chosen header cannot express.
std::vector<std::uint8_t> WriteBmp(const Grid& g, const BmpOptions& s);

// The plainest bitmap of g: 1 bit a pixel, index 0 pure white and 1 pure black, rows
// from the bottom.
std::vector<std::uint8_t> PlainBmp(const Grid& g);

// A hand-driven builder for hostile files: every field is written as given.
struct RawBmp {
  std::string magic = "BM";       // written verbatim, any length
  std::uint32_t fileSize = 0;     // 0 = actual length of the result
  std::uint32_t reserved = 0;
  std::uint32_t dataOffset = 0;   // 0 = where `pixels` actually start
  std::uint32_t headerSize = 40;  // 12 = core layout; else the 40-byte layout truncated or zero-extended
  std::int32_t width = 0, height = 0;  // the core layout keeps the low 16 bits
  std::uint16_t planes = 1, bpp = 1;
  std::uint32_t compression = 0, sizeImage = 0;
  std::int32_t xppm = 2835, yppm = 2835;
  std::uint32_t clrUsed = 0, clrImportant = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // header offset 40.., as far as headerSize reaches
  int masksAfterHeader = -1;  // masks written after the header; -1 = 3 for 40-byte BITFIELDS, 4 for ALPHABITFIELDS
  std::uint32_t csType = 0;   // header offset 56
  std::vector<std::array<std::uint8_t, 4>> palette;  // B,G,R,reserved; 3 bytes each after a 12-byte header
  std::vector<std::uint8_t> gap;                     // between colour table and pixels
  std::vector<std::uint8_t> pixels;

  std::vector<std::uint8_t> Bytes() const;
};

// A white run-length (RLE8) bitmap of width x height in a few bytes: only an
// end-of-bitmap code, so every pixel is palette entry 0; entry 1 is black.
RawBmp BlankRle8(std::int32_t width, std::int32_t height);

// Patch helpers for tests that need a field the builders compute (e.g. a literal 0 file size).
void PutLE16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v);
void PutLE32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v);

}  // namespace dwtest
