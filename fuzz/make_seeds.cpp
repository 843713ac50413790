// Writes the seed corpora of the fuzz targets: make_seeds OUT_DIR creates
// OUT_DIR/bitmap, OUT_DIR/settings, OUT_DIR/integer, OUT_DIR/png, OUT_DIR/gif, OUT_DIR/pnm,
// OUT_DIR/jpeg, OUT_DIR/webp, OUT_DIR/xpm and OUT_DIR/manifest. The
// bitmaps come from the test fixture writer, so every header size, depth, compression and
// row order is present, together with hand-made hostile files; the other formats likewise.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_writer.hpp"
#include <webp/encode.h>

#include "support/gif_writer.hpp"
#include "support/jpeg_writer.hpp"
#include "support/png_writer.hpp"
#ifdef DOTWRIGHT_SUBSET_SEEDS
#include <hb-subset.h>
#endif

#include "support/bdf_writer.hpp"
#include "support/pnm_writer.hpp"
#include "support/webp_writer.hpp"
#include "support/xpm_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Builds small input files in memory and writes them as starting points for the fuzz targets, one
// directory for each format. main gives a SeedDir to each writer function, which makes its files
// with the test writers, with encoders or from plain byte lists and hands them to Add. SeedDir
// numbers the files in the order of the calls, so that order decides the names. The writers share
// no state and could run in any order, except that WellFormed and Hostile continue one numbering
// in the bitmap directory. An exception ends the run and leaves the files already written.
class SeedDir {
public:
    // A directory that exists already is accepted and not emptied. Numbering starts at 0 again, so
    // a second run overwrites files of equal number and name, while files whose name or number has
    // changed since stay beside the new ones.
    SeedDir(const fs::path& dir) : dir_(dir) { fs::create_directories(dir_); }
    // The number in front keeps seeds of one name apart: the Integers seeds are all called
    // "int.txt" and become "0-int.txt", "1-int.txt" and so on.
    void Add(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir_ / (std::to_string(count_++) + "-" + name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open also fails the write, so this one test covers both cases.
        if (!out) throw std::runtime_error("cannot write seed " + name);
    }
    // Copies the string by its length, so NUL characters inside it reach the file.
    void Add(const std::string& name, const std::string& text) { Add(name, Bytes(text.begin(), text.end())); }
    int Count() const { return count_; }

private:
    fs::path dir_;
    // Both the number of the next file and the total that main prints.
    int count_ = 0;
};

// Taking Bytes lets callers write a code as a braced list, such as {0, 2, 255, 0}.
void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

// Two palette entries: white first, black second.
std::vector<std::array<std::uint8_t, 4>> WhiteBlack() { return {{255, 255, 255, 0}, {0, 0, 0, 0}}; }
// The opposite order of WhiteBlack, so index 0 is black here.
std::vector<std::array<std::uint8_t, 4>> BlackWhite() { return {{0, 0, 0, 0}, {255, 255, 255, 0}}; }

// Tries 8 headers, 7 depths, 4 compressions, 2 row orders and 4 grids, 1792 combinations in all,
// and keeps those that the writer accepts.
void WellFormed(SeedDir& seeds) {
    using dwtest::Compression;
    using dwtest::Header;
    // headerNames below runs parallel to this list, and the loop over hi counts to 8. A header
    // added here needs a name at the same place and a higher loop limit.
    const Header headers[] = {Header::Core12, Header::Os2v2_16, Header::Os2v2_64, Header::Info40,
                              Header::V2_52,  Header::V3_56,    Header::V4_108,   Header::V5_124};
    const char* headerNames[] = {"core12", "os2v2-16", "os2v2-64", "info40", "v2-52", "v3-56", "v4-108", "v5-124"};
    // Parallel to compressionNames, with ci as the index of both. Value 0 must stay the
    // uncompressed one, since the mask choices below test ci != 0.
    const Compression compressions[] = {Compression::None, Compression::Rle, Compression::BitFields,
                                        Compression::AlphaBitFields};
    const char* compressionNames[] = {"rgb", "rle", "bitfields", "alphabitfields"};
    const dwtest::Grid grids[] = {dwtest::RandomGrid(13, 5, 1), dwtest::RandomGrid(70, 3, 2, 20),
                                  dwtest::RandomGrid(300, 2, 3, 90), dwtest::RandomGrid(1, 1, 4)};
    // Goes up before the writer is called, so refused combinations use up a number too. A
    // combination keeps its seed even if the writer later accepts more of those before it.
    std::uint32_t seed = 1;
    for (int hi = 0; hi < 8; ++hi)
        for (int bpp : {1, 2, 4, 8, 16, 24, 32})
            for (int ci = 0; ci < 4; ++ci)
                for (bool topDown : {false, true})
                    for (int gi = 0; gi < 4; ++gi) {
                        dwtest::BmpOptions options;
                        options.header = headers[hi];
                        options.bpp = bpp;
                        options.compression = compressions[ci];
                        options.topDown = topDown;
                        options.seed = seed++;
                        // Each grid carries its own irregularity: grid 1 the junk, grid 2 the
                        // indexes out of range or the special masks, grid 3 the gap. Grid 0 has
                        // none, so every combination is also tried plain.
                        options.junk = gi == 1;
                        // Only depths up to 8 store palette indexes; deeper pixels are colours and
                        // have no range to leave.
                        options.outOfRangeIndexes = gi == 2 && bpp <= 8;
                        options.gapBytes = gi == 3 ? 6 : 0;
                        // Fields of 5, 6 and 5 bits that fill the 16 bits, so green has another
                        // width than red and blue.
                        if (gi == 2 && bpp == 16 && ci != 0) {
                            options.masks[0] = 0xF800, options.masks[1] = 0x07E0, options.masks[2] = 0x001F;
                        }
                        // Three fields of 10 bits, wider than a byte, at bits 20 to 29, 10 to 19
                        // and 0 to 9. With alpha, the top two bits make the fourth field, and all
                        // 32 bits are in use.
                        if (gi == 2 && bpp == 32 && ci != 0) {
                            options.masks[0] = 0x3FF00000, options.masks[1] = 0x000FFC00, options.masks[2] = 0x000003FF;
                            if (compressions[ci] == Compression::AlphaBitFields) options.masks[3] = 0xC0000000;
                        }
                        Bytes file;
                        // Only std::invalid_argument means a refused combination. Add stands after
                        // the try, so a failed write still reaches main and stops the run.
                        try {
                            file = dwtest::WriteBmp(grids[gi], options);
                        } catch (const std::invalid_argument&) {
                            continue;  // a combination this header cannot express
                        }
                        // Gives names such as "v3-56-32bpp-bitfields-topdown-g2.bmp", which tell
                        // the whole combination from the file alone.
                        seeds.Add(std::string(headerNames[hi]) + "-" + std::to_string(bpp) + "bpp-" +
                                      compressionNames[ci] + (topDown ? "-topdown" : "") + "-g" + std::to_string(gi) +
                                      ".bmp",
                                  file);
                    }
}

// The codes go in as they are, with no check against w and h, so callers can describe streams that
// leave the picture or stop halfway. Compression 1 is the 8-bit run-length form.
dwtest::RawBmp Rle8(std::int32_t w, std::int32_t h, Bytes codes) {
    dwtest::RawBmp b;
    b.width = w, b.height = h, b.bpp = 8, b.compression = 1;
    b.palette = BlackWhite();
    b.clrUsed = 2;
    b.pixels = std::move(codes);
    return b;
}

// Starts from the 8-bit form and changes depth, compression and palette. The new palette also has
// two entries, so the clrUsed of 2 that Rle8 set still holds.
dwtest::RawBmp Rle4(std::int32_t w, std::int32_t h, Bytes codes) {
    dwtest::RawBmp b = Rle8(w, h, std::move(codes));
    b.bpp = 4, b.compression = 2;
    b.palette = WhiteBlack();
    return b;
}

// Most blocks keep one RawBmp and change it from case to case. A field stays changed until it is
// set again, so the resets between the cases matter and moving a case can alter those after it.
void Hostile(SeedDir& seeds) {
    seeds.Add("empty.bmp", Bytes{});
    seeds.Add("magic-only.bmp", Bytes{'B', 'M'});
    {
        dwtest::RawBmp b;
        b.magic = "BA";
        b.width = 8, b.height = 1;
        b.palette = WhiteBlack();
        b.pixels = {0xAA, 0, 0, 0};
        seeds.Add("wrong-magic.bmp", b.Bytes());
        Bytes f = dwtest::RawBmp{}.Bytes();
        // 14 bytes is the length of the BMP file header, so nothing of the information header is
        // left.
        f.resize(14);
        seeds.Add("file-header-only.bmp", f);
    }
    // 11, 13 and 41 lie right beside the real header sizes 12 and 40; 0 and 0xFFFFFFFF are the
    // ends of the field.
    for (std::uint32_t size : {0u, 11u, 13u, 41u, 200u, 0xFFFFFFFFu}) {
        dwtest::RawBmp b;
        b.width = 8, b.height = 1;
        b.palette = WhiteBlack();
        b.pixels = {0xAA, 0, 0, 0};
        Bytes f = b.Bytes();
        // Offset 14 is where the information header begins, with its own size. Patching the
        // finished file changes that number alone and leaves the layout behind it as it was.
        dwtest::PutLE32(f, 14, size);
        seeds.Add("header-size-" + std::to_string(size) + ".bmp", f);
    }
    {
        dwtest::RawBmp b;
        b.width = 8, b.height = 1;
        b.palette = WhiteBlack();
        b.clrUsed = 2;
        b.pixels = {0xAA, 0, 0, 0};
        for (std::uint16_t planes : {std::uint16_t{0}, std::uint16_t{2}}) {
            b.planes = planes;
            seeds.Add("planes-" + std::to_string(planes) + ".bmp", b.Bytes());
        }
        // The loop leaves planes at 2, which would otherwise spoil all the cases below.
        b.planes = 1;
        for (std::uint16_t bpp : {std::uint16_t{0}, std::uint16_t{3}, std::uint16_t{64}}) {
            b.bpp = bpp;
            seeds.Add("bpp-" + std::to_string(bpp) + ".bmp", b.Bytes());
        }
        b.bpp = 8;
        for (std::uint32_t compression : {3u, 4u, 5u, 6u, 7u, 0xFFFFFFFFu}) {
            b.compression = compression;
            seeds.Add("bpp8-compression-" + std::to_string(compression) + ".bmp", b.Bytes());
        }
        // Back to plain 1-bit pixels, so that the next files differ by the colour count or the
        // data offset and not by the depth or compression tried before.
        b.bpp = 1, b.compression = 0;
        // At four bytes an entry this claims a table of 17179869180 bytes, far more than 32 bits
        // can count.
        b.clrUsed = 0xFFFFFFFFu;
        seeds.Add("colours-used-huge.bmp", b.Bytes());
        b.clrUsed = 2;
        // Only 16 below 2^32, so adding a row's length or more to it in 32 bits would wrap around
        // to a small offset.
        b.dataOffset = 0xFFFFFFF0u;
        seeds.Add("data-offset-past-end.bmp", b.Bytes());
        b.dataOffset = 0;
        b.width = -8;
        seeds.Add("negative-width.bmp", b.Bytes());
        // The smallest 32-bit integer has no positive counterpart, so a reader that negates a
        // top-down height in 32 bits overflows on it.
        b.width = 8, b.height = std::numeric_limits<std::int32_t>::min();
        seeds.Add("height-int-min.bmp", b.Bytes());
        b.height = -1;
        seeds.Add("top-down.bmp", b.Bytes());
    }
    {
        dwtest::RawBmp b;  // claims 46000 x 46000 at 24 bits in a tiny file
        // 46000 x 46000 is 2116000000 pixels, still within a signed 32-bit count, but at three
        // bytes each the rows take 6348000000 bytes, which is not.
        b.width = 46000, b.height = 46000, b.bpp = 24;
        b.pixels.assign(40, 0);
        seeds.Add("huge-24bpp-short.bmp", b.Bytes());
        // Exactly 2^32 pixels, a product that becomes 0 in 32 bits.
        b.width = 65536, b.height = 65536;
        seeds.Add("too-large.bmp", b.Bytes());
        // 65535 is the most that the 16-bit sides of a core header can hold.
        b.headerSize = 12, b.width = 65535, b.height = 65535;
        seeds.Add("core-huge-short.bmp", b.Bytes());
    }
    for (std::uint16_t bpp : {std::uint16_t{16}, std::uint16_t{32}}) {
        dwtest::RawBmp b;
        b.width = 3, b.height = 2, b.bpp = bpp, b.compression = 3;
        // The first mask has a gap: its bits 4 to 7 and 12 to 15 surround the second mask's 8 to
        // 11. The third channel has no bits at all.
        b.masks[0] = 0xF0F0, b.masks[1] = 0x0F00, b.masks[2] = 0;
        // Room for the two whole rows: three 16-bit pixels take 6 bytes, padded to 8, and three
        // 32-bit pixels take 12, so 16 and 24 bytes in all.
        b.pixels.assign(bpp == 16 ? 16 : 24, 0x11);
        seeds.Add("bitfields-" + std::to_string(bpp) + "-noncontiguous.bmp", b.Bytes());
        b.masks[0] = b.masks[1] = b.masks[2] = 0;
        seeds.Add("bitfields-" + std::to_string(bpp) + "-zero-masks.bmp", b.Bytes());
        // With the 64-byte OS/2 header, compression 3 stands for Huffman coding and not for bit
        // fields, so the same number has to be read by the header's size.
        b.headerSize = 64;
        seeds.Add("os2-huffman-" + std::to_string(bpp) + ".bmp", b.Bytes());
    }

    // Run-length files: 0 0 end of line, 0 1 end of bitmap, 0 2 dx dy delta, 0 n absolute.
    seeds.Add("rle8-run-past-row-end.bmp", Rle8(5, 2, {10, 1, 0, 0, 3, 1, 0, 1}).Bytes());
    // Five indexes, 1 0 1 0 1, for a row of three. The 0 after them is padding, since an absolute
    // run fills an even number of bytes; then come end of line and end of bitmap.
    seeds.Add("rle8-absolute-past-row-end.bmp", Rle8(3, 2, {0, 5, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1}).Bytes());
    seeds.Add("rle8-delta-right-outside.bmp", Rle8(4, 2, {0, 2, 5, 0, 0, 1}).Bytes());
    seeds.Add("rle8-delta-up-outside.bmp", Rle8(4, 2, {0, 2, 0, 3, 0, 1}).Bytes());
    // The delta moves to column 4 of a row with columns 0 to 3, exactly one past the end, and to
    // the last row: the limit between inside and outside.
    seeds.Add("rle8-delta-to-edge.bmp", Rle8(4, 2, {0, 2, 4, 1, 0, 1}).Bytes());
    // The end of line leaves the only row, so the run of one pixel after it has no row to go to.
    seeds.Add("rle8-code-past-last-row.bmp", Rle8(4, 1, {0, 0, 1, 1, 0, 1}).Bytes());
    seeds.Add("rle8-ends-early.bmp", Rle8(4, 3, {4, 1, 0, 0}).Bytes());
    // The stream stops between the two bytes of the delta, after dx and before dy.
    seeds.Add("rle8-ends-in-delta.bmp", Rle8(4, 3, {0, 2, 1}).Bytes());
    seeds.Add("rle8-ends-in-absolute.bmp", Rle8(8, 3, {0, 6, 1, 1}).Bytes());
    // The last 0 is the first half of a two-byte code whose second half is absent.
    seeds.Add("rle8-odd-length.bmp", Rle8(4, 1, {4, 1, 0}).Bytes());
    seeds.Add("rle8-no-end-of-bitmap.bmp", Rle8(4, 1, {4, 1}).Bytes());
    // The negative height asks for top-down rows, which the BMP format does not allow together
    // with run-length coding.
    seeds.Add("rle8-top-down.bmp", Rle8(4, -2, {0, 1}).Bytes());
    // Two bytes of codes stand for 1800000000 pixels, none of them drawn.
    seeds.Add("rle8-huge-end-of-bitmap-only.bmp", Rle8(60000, 30000, {0, 1}).Bytes());
    seeds.Add("rle8-tall-end-of-bitmap-only.bmp", Rle8(1, 0x7FFFFFFF, {0, 1}).Bytes());
    {
        Bytes codes;
        // 200 moves of 255 columns lead to column 51000 of 70000, still inside the row. The 201
        // ends of line that follow stay within the 300 rows.
        for (int i = 0; i < 200; ++i) Append(codes, {0, 2, 255, 0});
        Append(codes, {0, 0});
        for (int i = 0; i < 200; ++i) Append(codes, {0, 0});
        Append(codes, {0, 1});
        seeds.Add("rle8-many-deltas-and-lines.bmp", Rle8(70000, 300, codes).Bytes());
        codes.clear();
        // 300 runs of 255 make 76500 pixels for a row of 66000. The 259th run crosses the end of
        // the row, and no end of line comes between them.
        for (int i = 0; i < 300; ++i) Append(codes, {255, static_cast<std::uint8_t>(i % 2)});
        Append(codes, {0, 1});
        seeds.Add("rle8-wide-runs.bmp", Rle8(66000, 2, codes).Bytes());
    }
    seeds.Add("rle4-run-past-row-end.bmp", Rle4(5, 2, {9, 0x10, 0, 0, 3, 0x01, 0, 1}).Bytes());
    // Five 4-bit indexes need three bytes, so one byte of padding follows them before the end of
    // line.
    seeds.Add("rle4-absolute-past-row-end.bmp", Rle4(3, 2, {0, 5, 0x10, 0x10, 0x10, 0, 0, 0, 0, 1}).Bytes());
    // The run alternates between indexes 15 and 7, while the table has only entries 0 and 1.
    seeds.Add("rle4-index-past-table.bmp", Rle4(6, 1, {6, 0xF7, 0, 1}).Bytes());
    seeds.Add("rle4-delta-outside.bmp", Rle4(4, 2, {0, 2, 1, 2, 0, 1}).Bytes());
    seeds.Add("rle4-ends-early.bmp", Rle4(4, 3, {4, 0x11}).Bytes());
    {
        dwtest::RawBmp b = Rle8(4, 2, {4, 1, 0, 0, 4, 2, 0, 1});
        // clrUsed stays at 2, so the header promises an entry that is not stored, and the runs use
        // the indexes 1 and 2.
        b.palette.resize(1);
        seeds.Add("rle8-short-table.bmp", b.Bytes());
        // Compression 1 belongs to 8-bit pixels, so now the depth and the compression contradict
        // each other.
        b.bpp = 4;
        seeds.Add("rle8-with-4bpp.bmp", b.Bytes());
    }
    {
        // A core header with a colour table that runs into the pixels.
        dwtest::RawBmp b;
        // A core header has no field for the number of colours, so 8 bits imply 256 entries of
        // three bytes, 768 bytes. Only three entries are given.
        b.headerSize = 12, b.width = 8, b.height = 2, b.bpp = 8;
        b.palette.assign(3, {0, 0, 0, 0});
        b.pixels = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
        seeds.Add("core-short-table.bmp", b.Bytes());
    }
}

// PNG files from the test writer: every colour type, depth and interlace with and
// without tRNS, IDAT split and not, then files broken one rule at a time.
void Pngs(SeedDir& seeds) {
    using dwtest::PngChunk;
    using dwtest::PngImage;
    using dwtest::PngOptions;
    // Fills a picture with repeatable noise. Transparency means palette alpha for type 3 and a
    // colour key for types 0 and 2; types 4 and 6 have an alpha channel already, so the flag
    // changes nothing there.
    auto image = [](int type, int depth, int w, int h, std::uint32_t seed, bool transparency) {
        PngImage im;
        im.w = w, im.h = h, im.colourType = type, im.bitDepth = depth;
        im.samples.resize(static_cast<std::size_t>(w * h * im.Channels()));
        // The largest sample of the depth, such as 15 for 4 bits, used as a mask below. It also
        // gives the palette its length, so every sample of a palette picture is a valid index.
        const std::uint32_t top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
        // The shift drops the low bits of the generator, which repeat after a few steps; the
        // lowest one merely alternates.
        for (auto& v : im.samples) v = static_cast<std::uint16_t>((seed = seed * 1103515245u + 12345u) >> 8 & top);
        if (type == 3) {
            for (std::uint32_t i = 0; i <= top; ++i)
                im.palette.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i)});
            // Alpha for about half of the entries, such as 9 of 16, since PNG lets the list be
            // shorter than the palette and treats the rest as opaque.
            if (transparency) im.paletteAlpha.assign(im.palette.size() / 2 + 1, 0x80);
        } else if (transparency && (type == 0 || type == 2)) {
            // The key is the colour of the first pixel, so at least that pixel is transparent.
            // Grey uses the first value only.
            im.key = std::array<std::uint16_t, 3>{im.samples[0], type == 2 ? im.samples[1] : std::uint16_t{0},
                                                  type == 2 ? im.samples[2] : std::uint16_t{0}};
        }
        return im;
    };
    // The bit depths that PNG allows for each colour type.
    const std::pair<int, std::vector<int>> depths[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    std::uint32_t seed = 1;
    for (const auto& [type, list] : depths)
        for (int depth : list)
            for (bool interlaced : {false, true})
                for (int variant = 0; variant < 3; ++variant) {
                    // One size for each variant. The single pixel, when interlaced, leaves six of
                    // the seven passes empty; it is also the variant without transparency, and the
                    // third is the one with split data.
                    const int sizes[3][2] = {{7, 5}, {1, 1}, {19, 3}};
                    PngOptions options;
                    options.interlaced = interlaced;
                    options.idatSize = variant == 2 ? 16 : 0;
                    seeds.Add("type" + std::to_string(type) + "-depth" + std::to_string(depth) +
                                  (interlaced ? "-interlaced" : "") + "-v" + std::to_string(variant) + ".png",
                              dwtest::WritePng(image(type, depth, sizes[variant][0], sizes[variant][1], ++seed, variant != 1),
                                               options));
                }

    const PngImage base = image(2, 8, 6, 4, 99, false);
    const PngImage palette = image(3, 4, 6, 4, 98, true);
    // The edit gets the finished list of chunks before the file is written, so a case can add,
    // drop, swap or change chunks while the rest stays well formed.
    auto edited = [](const PngImage& im, std::function<void(std::vector<PngChunk>&)> edit) {
        PngOptions options;
        options.editChunks = std::move(edit);
        return dwtest::WritePng(im, options);
    };
    auto chunk = [](std::string type, Bytes data) { return PngChunk{std::move(type), std::move(data), {}, false}; };
    // Returns an edit that replaces only the header's data, so the pixel data remains that of the
    // 6 x 4 picture. The values are captured by copy because the edit runs after this call has
    // returned.
    auto header = [](std::uint32_t w, std::uint32_t h, int depth, int type, int interlace) {
        return [=](std::vector<PngChunk>& c) { c[0].data = dwtest::PngHeaderData(w, h, depth, type, interlace); };
    };
    seeds.Add("no-iend.png", edited(base, [](auto& c) { c.pop_back(); }));
    seeds.Add("bad-crc.png", edited(base, [](auto& c) { c[1].badCrc = true; }));
    // The capital first letter marks the chunk as critical, so a reader that does not know it may
    // not skip it.
    seeds.Add("unknown-critical.png", edited(base, [&](auto& c) { c.insert(c.begin() + 1, chunk("CgBI", {0, 0, 0, 0})); }));
    seeds.Add("ancillary.png", edited(palette, [&](auto& c) {
        c.insert(c.begin() + 1, chunk("gAMA", {0, 0, 0xB1, 0x8F}));
        c.insert(c.end() - 1, chunk("tEXt", {'k', 0, 'v'}));
    }));
    // The acTL chunk announces two frames, but no frame control chunk follows. The fdAT data is a
    // sequence number, a zlib header and an empty final block without its checksum.
    seeds.Add("apng.png", edited(base, [&](auto& c) {
        c.insert(c.begin() + 1, chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0}));
        c.insert(c.end() - 1, chunk("fdAT", {0, 0, 0, 2, 0x78, 0x9C, 3, 0}));
    }));
    // Whole animations: every dispose and blend op, a default image apart, interlaced.
    for (int variant = 0; variant < 3; ++variant) {
        dwtest::ApngFile a;
        a.defaultImage = image(variant == 2 ? 3 : 6, 8, 12, 9, 77u + static_cast<std::uint32_t>(variant), true);
        a.defaultIsFrame = variant != 1;
        a.options.interlaced = variant == 2;
        for (int k = 0; k < 4; ++k) {
            dwtest::ApngFrame f;
            // The first frame covers the whole 12 x 9 canvas. The others are 5 x 4 and reach
            // column 8 and row 6 at most, so all of them stay inside.
            f.image = image(a.defaultImage.colourType, 8, k == 0 ? 12 : 5, k == 0 ? 9 : 4, 91u + static_cast<std::uint32_t>(k), false);
            // An animation has one palette for the whole file, the default image's, and the frames
            // index that one.
            if (a.defaultImage.colourType == 3) f.image.palette.clear();
            f.x = k, f.y = k % 3, f.dispose = k % 3, f.blend = k % 2;
            // The third frame has the denominator 0, which APNG reads as hundredths of a second.
            f.delayNumerator = k, f.delayDenominator = k == 2 ? 0 : 25;
            a.frames.push_back(f);
        }
        seeds.Add("apng-" + std::to_string(variant) + ".png", dwtest::WriteApng(a));
    }
    seeds.Add("idat-apart.png", [&] {
        PngOptions options;
        options.idatSize = 8;
        // Without a palette the data begins at chunk 1. Pieces of 8 bytes make several chunks, so
        // index 2 puts the text between two of them, although PNG wants them in one unbroken run.
        options.editChunks = [&](std::vector<PngChunk>& c) { c.insert(c.begin() + 2, chunk("tEXt", {'a', 0})); };
        return dwtest::WritePng(base, options);
    }());
    seeds.Add("huge-claim.png", edited(base, header(2147483647, 1, 8, 0, 0)));
    // 46340 squared is 2147395600, just below 2^31, but at 8 bytes a pixel the picture would need
    // about 17 billion bytes.
    seeds.Add("huge-claim-interlaced.png", edited(base, header(46340, 46340, 16, 6, 1)));
    // Exactly 2^31 pixels, one more than a signed 32-bit integer holds.
    seeds.Add("too-large.png", edited(base, header(65536, 32768, 8, 2, 0)));
    seeds.Add("claims-more-rows.png", edited(base, header(6, 40, 8, 2, 0)));
    seeds.Add("claims-more-rows-interlaced.png", edited(base, header(6, 40, 8, 2, 1)));
    seeds.Add("palette-no-plte.png", edited(palette, [](auto& c) { c.erase(c.begin() + 1); }));
    seeds.Add("trns-before-plte.png", edited(palette, [](auto& c) { std::swap(c[1], c[2]); }));
    {
        PngOptions options;
        // A row of the base picture is a filter byte and 6 pixels of 3 bytes, 19 bytes in all, so
        // byte 19 is the filter type of the second row. PNG defines only the types 0 to 4.
        options.editFiltered = [](Bytes& f) { f[19] = 7; };
        seeds.Add("filter-7.png", dwtest::WritePng(base, options));
        options.editFiltered = [](Bytes& f) { f.resize(f.size() + 300, 1); };
        seeds.Add("extra-data.png", dwtest::WritePng(base, options));
        // Takes away exactly the last row.
        options.editFiltered = [](Bytes& f) { f.resize(f.size() - 19); };
        seeds.Add("short-data.png", dwtest::WritePng(base, options));
        // The options are used again, so a hook is cleared before the next one is set; otherwise
        // the next file would be changed in two ways.
        options.editFiltered = nullptr;
        options.editCompressed = [](Bytes& z) { z.resize(z.size() / 2); };
        seeds.Add("cut-stream.png", dwtest::WritePng(base, options));
        // A zlib stream ends with its Adler-32 checksum, so all the pixels decode before the
        // mismatch shows.
        options.editCompressed = [](Bytes& z) { z.back() ^= 1; };
        seeds.Add("bad-adler.png", dwtest::WritePng(base, options));
        options.editCompressed = nullptr;
        // Level 0 makes zlib store the data without compressing it, a kind of block that the other
        // levels seldom choose.
        options.level = 0;
        seeds.Add("stored-blocks.png", dwtest::WritePng(base, options));
    }
    {
        // A small bomb: 400 x 400 zero pixels in a few hundred bytes.
        PngImage bomb = image(0, 8, 400, 400, 5, false);
        // The helper fills the picture with noise, which hardly compresses; the zeros must replace
        // it for the file to become small.
        std::fill(bomb.samples.begin(), bomb.samples.end(), std::uint16_t{0});
        PngOptions options;
        options.level = 9;
        options.filter = 0;
        seeds.Add("bomb.png", dwtest::WritePng(bomb, options));
        options.interlaced = true;
        seeds.Add("bomb-interlaced.png", dwtest::WritePng(bomb, options));
    }
}

void Settings(SeedDir& seeds) {
    seeds.Add("all-keys.ini",
              "[General]\r\nPixelsPerByte=8\r\nVertical=1\r\nIncludeSize=1\r\nLittleEndian=1\r\nBigEndian=0\r\n");
    // A byte order mark, other letter case, blanks around the equals sign and both kinds of
    // quotes, with bare line feeds instead of the pairs above.
    seeds.Add("bom-quotes.ini", "\xEF\xBB\xBF[general]\nPIXELSPERBYTE = \"0x10\"\nvertical='1'\n");
    seeds.Add("comments-blanks.ini", "; comment\n\t[ General ]\t\n  ; PixelsPerByte=3\n  PixelsPerByte\t=\t$7  \n");
    seeds.Add("second-section.ini", "[Other]\nVertical=1\n[General]\nIncludeSize=-1\n[General]\nBigEndian=1\n");
    seeds.Add("duplicate-keys.ini", "[General]\nVertical=0\nVertical=1\nPixelsPerByte=x1F\n");
    seeds.Add("odd-lines.ini", "[General\nnoequals\n=5\n[General]\nLittleEndian==1\nBigEndian=' 2\"\n]\n");
    // Both ends of the signed 32-bit range, in decimal and hexadecimal, next to 2147483648 and
    // 0x80000000, which are the same number and the first one above it.
    seeds.Add("numbers.ini", "[General]\nPixelsPerByte= +2147483647\nVertical=-2147483648\nIncludeSize=2147483648\n"
                             "LittleEndian=0X7fffffff\nBigEndian=0x80000000\n");
    // The value is 5000 digits long, to meet the limit on a value's length, and the last line has
    // no line end.
    seeds.Add("long-line.ini", "[General]\nPixelsPerByte=" + std::string(5000, '1') + "\nVertical=1");
    seeds.Add("cr-only.ini", "[General]\rVertical=1\rIncludeSize=1");
    // The blank after \0 ends the escape; without it, \02 would be a single character. The length
    // is passed on explicitly because a string made from the bare pointer would stop at the NUL,
    // and sizeof counts the closing one, hence the 1 taken off.
    static constexpr char kNul[] = "[General]\nVertical=1\0 2\n";
    seeds.Add("nul-bytes.ini", std::string(kNul, sizeof kNul - 1));
}

void Integers(SeedDir& seeds) {
    // Values at and just past the limits, and prefixes or signs with nothing proper behind them.
    // The sign decides for 80000000 in hexadecimal: with a minus it is the smallest integer,
    // without one it is out of range.
    const char* texts[] = {"0",           "8",           "-1",         "+16",        "   42",     "$FF",
                           "x7f",         "X10",         "0x1F",       "0X80000000", "-$80000000", "2147483647",
                           "-2147483648", "2147483648",  "00000000000000012", "0x",  "$",        "-",
                           " ",           "",            "1 ",         "\t1",        "1e3",      "--1",
                           "0x-1",        "$0x5",        "+-2",        "99999999999999999999"};
    for (const char* t : texts) seeds.Add("int.txt", std::string(t));
}


// GIF files from the test writer: every disposal, transparency, local tables,
// interlace, clipped rectangles, every code size and encoder style, hand-made code
// streams, and broken or hostile structures.
void Gifs(SeedDir& seeds) {
    using dwtest::GifColour;
    using dwtest::GifFrame;
    using dwtest::GifFile;
    std::uint32_t state = 9;
    // Returns the top 8 bits, the best mixed ones, as a number from 0 to 255. All frames draw from
    // this one state, so a frame added early changes the pixels of every random frame after it.
    auto next = [&state] { return state = state * 1664525u + 1013904223u, state >> 24; };
    // The value 255 - i differs for every i below 256, so no colour occurs twice in a table. A
    // shorter table is also the beginning of a longer one.
    auto table = [](int n) {
        std::vector<GifColour> t;
        for (int i = 0; i < n; ++i)
            t.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 37)});
        return t;
    };
    auto frame = [&](int left, int top, int w, int h, int colours) {
        GifFrame f;
        f.left = left, f.top = top, f.width = w, f.height = h;
        for (int i = 0; i < w * h; ++i) f.indexes.push_back(static_cast<std::uint8_t>(next() % static_cast<unsigned>(colours)));
        return f;
    };
    auto screen = [&](int w, int h, int colours) {
        GifFile s;
        s.width = w, s.height = h;
        if (colours > 0) s.globalTable = table(colours);
        return s;
    };

    // The field has three bits, so all 8 values are tried, though GIF gives a meaning only to 0 to
    // 3. The third frame reaches column 15 and row 11 of a 12 x 9 screen and has to be clipped.
    for (int disposal = 0; disposal < 8; ++disposal) {
        GifFile s = screen(12, 9, 4);
        s.frames = {frame(0, 0, 12, 9, 4), frame(2, 1, 5, 4, 4), frame(7, 5, 8, 6, 4), frame(0, 0, 3, 3, 4)};
        for (std::size_t k = 0; k < s.frames.size(); ++k) {
            s.frames[k].disposal = disposal;
            // Index 1 is transparent in the second and fourth frame; -1 stands for none.
            s.frames[k].transparent = k % 2 == 1 ? 1 : -1;
            s.frames[k].interlaced = k == 2;
        }
        s.frames[2].localTable = table(8);
        seeds.Add("disposal-" + std::to_string(disposal) + ".gif", dwtest::WriteGif(s));
    }
    {
        GifFile s = screen(16, 12, 16);
        s.frames = {frame(3, 2, 6, 5, 16), frame(0, 0, 16, 12, 16), frame(10, 8, 9, 9, 16)};
        // The first frame asks to restore what was there before it, when nothing has been drawn
        // yet.
        s.frames[0].disposal = 3, s.frames[1].disposal = 2, s.frames[1].transparent = 0, s.frames[2].disposal = 3;
        s.frames[1].before = dwtest::GifExtension(0xFE, Bytes(40, 'x'));
        s.beforeTrailer = dwtest::GifExtension(0x01, Bytes(13, 2));
        // The start of a control extension, broken off, behind the point where a reader should
        // have stopped.
        s.afterTrailer = {0x21, 0xF9, 0x04};
        seeds.Add("mixed-animation.gif", dwtest::WriteGif(s));
    }
    // Canvases of indexes and of colours: local tables that merge with the global one,
    // tables of 256 colours that do not fit one palette, a full table with a colour twice.
    for (const int colours : {16, 128, 256}) {
        // The first local table contains the colours of the global one, and the second shares none
        // with it because of the changed blue. Together they hold 32, 256 and 512 colours: well
        // within a palette of 256, exactly filling it, and beyond it.
        GifFile s = screen(14, 10, colours == 256 ? 256 : 4);
        s.frames = {frame(0, 0, 14, 10, 4), frame(3, 2, 8, 6, colours), frame(6, 4, 10, 7, colours), frame(1, 1, 5, 5, 4)};
        s.frames[1].localTable = table(colours);
        s.frames[2].localTable = table(colours);
        for (GifColour& c : s.frames[2].localTable) c.b = static_cast<std::uint8_t>(c.b ^ 0x55);
        s.frames[1].disposal = 3, s.frames[1].transparent = 2;
        s.frames[2].disposal = 2, s.frames[2].transparent = 1, s.frames[2].interlaced = true;
        // Index 200 becomes the same colour as index 3, so two different indexes must give equal
        // pixels.
        if (colours == 256) s.globalTable[200] = s.globalTable[3];
        seeds.Add("canvas-" + std::to_string(colours) + ".gif", dwtest::WriteGif(s));
    }
    const struct {
        const char* name;
        dwtest::LzwStyle style;
    } styles[] = {
        {"clear-when-full", {}},
        {"no-leading-clear", {false, true, false, 0, 0}},
        {"no-end-code", {true, false, false, 0, 0}},
        {"deferred-clear", {true, true, true, 0, 0}},
        {"deferred-then-clear", {true, true, true, 30, 0}},
        {"clear-every-code", {true, true, false, 0, 1}},
    };
    for (int codeSize = 2; codeSize <= 8; ++codeSize)
        for (const auto& st : styles) {
            // Noise large enough to fill the table where the style is about a full
            // table; elsewhere a small picture of runs.
            const bool fills = st.style.clearEvery == 0;
            // Few colours make longer strings for each code, so more pixels are needed to use up
            // the 4096 codes: 144 x 144 for 4 colours, 72 x 72 for 256.
            const int side = fills ? 72 + 12 * (8 - codeSize) : 40;
            GifFile s = screen(side, side, 1 << codeSize);
            GifFrame f = frame(0, 0, side, side, 1 << codeSize);
            // The condition on fills is part of the loop, so pictures meant to fill the table
            // remain pure noise. In the others about three pixels of four repeat the one before.
            for (std::size_t i = 1; i < f.indexes.size() && !fills; ++i)
                if (next() % 4 != 0) f.indexes[i] = f.indexes[i - 1];
            f.lzw = st.style;
            f.interlaced = codeSize % 2 == 1;
            // One file has its data in blocks of a single byte, so every code crosses or touches a
            // block's edge; 255 is the longest block GIF allows.
            f.subBlock = codeSize == 3 && !fills ? 1 : 255;
            s.frames = {f};
            seeds.Add("lzw-" + std::to_string(codeSize) + "-" + st.name + ".gif", dwtest::WriteGif(s));
        }

    // Code streams by hand, for one row of "four colours".
    const struct {
        const char* name;
        // Each pair is a code and the bits it is written with. With four colours, 4 clears the
        // table, 5 ends the data and 6 is the first new entry; the width grows to 4 bits when the
        // table reaches 8.
        std::vector<dwtest::LzwCode> codes;
        // The pixels expected in the row. In "kwkwk" code 1 gives one pixel, and 6 and 7, each
        // used before its entry is complete, give two and three: six in all. "end-too-soon" wants
        // two and gets one.
        int width;
    } streams[] = {
        {"kwkwk", {{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}}, 6},
        {"widen", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {6, 4}, {8, 4}, {5, 4}}, 7},
        {"bad-first-code", {{4, 3}, {6, 3}}, 1},
        {"code-past-next", {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {9, 4}}, 5},
        {"end-too-soon", {{4, 3}, {0, 3}, {5, 3}}, 2},
        {"garbage-after-last-pixel", {{4, 3}, {0, 3}, {1, 3}, {7, 3}, {7, 3}}, 2},
    };
    for (const auto& st : streams) {
        GifFile s = screen(st.width, 1, 4);
        GifFrame f;
        f.width = st.width, f.height = 1, f.rawData = true, f.data = dwtest::PackCodes(st.codes);
        // The same stream twice, so the second frame shows whether the decoder starts afresh after
        // the first one, broken or not.
        s.frames = {f, f};
        seeds.Add(std::string("codes-") + st.name + ".gif", dwtest::WriteGif(s));
    }

    // Broken and hostile structures.
    GifFile base = screen(4, 3, 4);
    base.frames = {frame(0, 0, 4, 3, 4)};
    // Each case changes its own copy of the base file, so the cases do not build on each other and
    // can be moved or removed freely.
    auto with = [&](const std::string& name, auto change) {
        GifFile s = base;
        change(s);
        seeds.Add(name + ".gif", dwtest::WriteGif(s));
    };
    with("huge-screen-small-frames", [&](GifFile& s) {
        s.width = 40000, s.height = 40000;
        s.frames = {frame(39990, 5, 3, 2, 4), frame(0, 0, 2, 2, 4)};
    });
    with("too-large", [](GifFile& s) { s.width = s.height = 65535; });
    // A frame of 4294836225 pixels on a 4 x 3 screen, with codes for only three of them.
    with("huge-frame-little-data", [](GifFile& s) {
        s.frames[0].width = s.frames[0].height = 65535;
        s.frames[0].rawData = true;
        s.frames[0].data = dwtest::PackCodes({{4, 3}, {0, 3}, {6, 3}});
    });
    with("zero-screen", [](GifFile& s) { s.width = 0; });
    with("zero-frame", [](GifFile& s) {
        s.frames[0].width = 0;
        s.frames[0].rawData = true;
        s.frames[0].data = {0xFF};
    });
    with("no-global-table", [](GifFile& s) { s.globalTable.clear(); });
    with("no-image", [](GifFile& s) { s.frames.clear(); });
    with("no-trailer", [](GifFile& s) { s.trailer = false; });
    // GIF blocks begin with 0x21, 0x2C or 0x3B, so 0x42 starts none; a trailer byte follows it at
    // once.
    with("unknown-block", [](GifFile& s) { s.beforeTrailer = {0x42, 0x3B}; });
    // The control extension has four bytes of data in a proper file.
    with("control-3-bytes", [](GifFile& s) { s.frames[0].before = dwtest::GifExtension(0xF9, {1, 0, 0}); });
    // The indexes run up to 255 and the transparent one is 77, while the table has two colours.
    with("index-past-table", [&](GifFile& s) {
        s.globalTable = table(2);
        s.frames[0] = frame(0, 0, 4, 3, 256);
        s.frames[0].codeSize = 8;
        s.frames[0].transparent = 77;
    });
    // Values around the range 2 to 8 that GIF uses, 12 being the widest code of all.
    for (int codeSize : {1, 9, 12}) {
        with("code-size-" + std::to_string(codeSize), [&](GifFile& s) {
            s.frames[0].rawData = true;
            s.frames[0].data = {0x44, 0x01};
            s.frames[0].codeSize = codeSize;
        });
    }
    {
        GifFile s = base;
        s.frames.push_back(frame(1, 1, 2, 2, 4));
        const Bytes whole = dwtest::WriteGif(s);
        // The first cuts fall in the 6-byte signature, in the screen descriptor that ends at byte
        // 13, in the 12 bytes of the colour table after it, and one byte into what follows the
        // table. The last one drops just the trailer.
        for (std::size_t cut : {std::size_t{5}, std::size_t{12}, std::size_t{20}, std::size_t{26}, std::size_t{40},
                                whole.size() - 8, whole.size() - 1})
            seeds.Add("cut-at-" + std::to_string(cut) + ".gif",
                      Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
}

// Every netpbm kind at maxvals of one and two bytes, laid out with comments and odd
// white space, and hostile headers.
void Pnm(SeedDir& seeds) {
    std::uint32_t state = 1;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    const dwtest::PnmLayout layouts[] = {
        {},
        {{"#c\n", "\t#w\r", "\v", "#last\n"}, "", "\r\n", true},
        {{" ", " ", " ", " "}, "\n", "", false},
    };
    for (int kind = 1; kind <= 6; ++kind)
        for (std::uint32_t maxval : {1u, 7u, 255u, 256u, 65535u}) {
            // Kinds 1 and 4 are bitmaps, whose header has no maxval, so they are written once and
            // not five times.
            if (kind % 3 == 1 && maxval != 1) continue;
            for (std::size_t l = 0; l < std::size(layouts); ++l)
                for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 5}, std::pair{70, 2}}) {
                    dwtest::PnmImage image{kind, w, h, maxval, {}};
                    // Kinds 3 and 6 are in colour and have three samples a pixel.
                    image.samples.resize(static_cast<std::size_t>(w * h * (kind % 3 == 0 ? 3 : 1)));
                    // The remainder keeps samples from 0 to maxval inclusive; at 65535 it changes
                    // nothing.
                    for (auto& v : image.samples) v = static_cast<std::uint16_t>(next() >> 8) % (maxval + 1);
                    seeds.Add("p" + std::to_string(kind) + "-" + std::to_string(maxval) + "-l" + std::to_string(l) +
                                  "-" + std::to_string(w) + "x" + std::to_string(h) + ".pnm",
                              dwtest::WritePnm(image, layouts[l]));
                }
        }
    // Several are off by one: samples of 8 for a maxval of 7, of 101 for 100 and of 1001 for 1000,
    // and a maxval of 65536. 46000 x 46000 at two bytes is 4232000000 bytes, which fits 32 bits
    // only without a sign.
    const char* hostile[] = {
        "P4 46000 46000\n\xFF\xFF",
        "P5 46000 46000 65535\n\x01\x02",
        "P6 2147483647 1 65535\n",
        "P1 46000 46000\n0101",
        "P3 1 2147483647 65535\n1 2 3",
        "P5 65536 32768 255\n",
        "P5 0 1 255\n",
        "P6 1 1 0\n",
        "P3 1 1 65536\n",
        "P5 12345678901 1 255\n",
        "P5 2 1 255#c\n\x10\x20",
        "P5 2 1 100\n\x64\x65",
        "P2 2 1 7\n7 8",
        "P1 3 1\n1#c\n02",
        "P2 2 1 255\n16 32\nP2 1 1 ## ",
        "P3 1 1 255\n1 2x 3",
        "P5 2 1",
        "P6 1 1 1000\n\x03\xE8\x03\xE8\x03\xE9",
    };
    // The string is taken up to its first NUL, so none of the binary samples above may be a zero
    // byte.
    for (const char* text : hostile) seeds.Add("hostile.pnm", std::string(text));
}

// Every kind of JPEG the reader takes (grey, YCbCr, CMYK; sequential and progressive;
// both chroma samplings; each orientation), a tiny picture with many scans, and cut ones;
// segments among which the EXIF one stands, and a second frame header behind them.
void Jpegs(SeedDir& seeds) {
    for (int components : {1, 3, 4})
        for (bool progressive : {false, true})
            for (int orientation : {0, 3, 6}) {
                dwtest::JpegImage im;
                // Widths of 20, 22 and 23 and heights of 11, 14 and 17: none is a multiple of 8,
                // so the last blocks are always partly outside the picture.
                im.width = 19 + components, im.height = 11 + orientation;
                im.components = components, im.progressive = progressive, im.orientation = orientation;
                // Orientation also chooses chroma sampling and quality, which gives variety
                // without more loops: 3 has full chroma and quality 70, while 0 and 6 have 40 and
                // 100.
                im.fullChroma = orientation == 3;
                im.quality = 40 + 10 * orientation;
                for (int i = 0; i < im.width * im.height * components; ++i)
                    im.samples.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
                const Bytes file = dwtest::WriteJpeg(im);
                const std::string name = "c" + std::to_string(components) + (progressive ? "-progressive" : "") + "-o" +
                                         std::to_string(orientation);
                seeds.Add(name + ".jpg", file);
                if (orientation == 6) seeds.Add(name + "-cut.jpg", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
            }
    // These are bare EXIF blocks and no JPEG files. The fuzz target also gives its whole input to
    // the EXIF parser directly, and that is where they are of use.
    for (int o = 1; o <= 8; ++o) seeds.Add("exif-" + std::to_string(o) + ".bin", dwtest::ExifWithOrientation(o, o % 2 == 0));
    dwtest::JpegImage im;
    im.width = 32, im.height = 21, im.progressive = true;
    for (int i = 0; i < im.width * im.height * 3; ++i) im.samples.push_back(static_cast<std::uint8_t>(i * 5 + i / 96));
    const Bytes plain = dwtest::WriteJpeg(im);
    // 300 empty segments of the EXIF kind come first, then one whose identifier lacks its second
    // NUL, a comment, and two real EXIF segments that disagree, 7 before 2.
    Bytes segments = dwtest::Repeated(dwtest::JpegSegment(0xE1, {}), 300);
    for (const Bytes& s : {dwtest::JpegSegment(0xE1, {'E', 'x', 'i', 'f', 0}), dwtest::JpegSegment(0xFE, Bytes(9, 'c')),
                           dwtest::JpegSegment(0xE1, dwtest::ExifWithOrientation(7)), dwtest::JpegSegment(0xE1, dwtest::ExifWithOrientation(2))})
        segments.insert(segments.end(), s.begin(), s.end());
    // Offset 2 is right behind the start marker, ahead of every other segment.
    seeds.Add("segments.jpg", dwtest::Inserted(plain, 2, segments));
    // 0xC2 marks a progressive frame header, so the picture has to be progressive for this copy to
    // exist.
    seeds.Add("two-frames.jpg", dwtest::Inserted(plain, dwtest::FirstScanEnd(plain), dwtest::SegmentOf(plain, 0xC2)));
}

// Lossy and lossless WebP, with and without alpha, from libwebp's encoder, and a cut one.
void Webps(SeedDir& seeds) {
    const int w = 23, h = 13;
    std::vector<std::uint8_t> rgba;
    // Every third pixel is fully transparent and the rest are opaque.
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 3), 90, static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 255)});
    for (bool lossless : {false, true}) {
        // libwebp allocates the result and sets this pointer, so the bytes are copied before
        // WebPFree releases them. A size of 0 reports that encoding failed.
        std::uint8_t* out = nullptr;
        const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out)
                                          : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 75, &out);
        if (size == 0) throw std::runtime_error("libwebp could not encode a seed");
        const Bytes file(out, out + size);
        WebPFree(out);
        seeds.Add(lossless ? "lossless.webp" : "lossy.webp", file);
        seeds.Add(lossless ? "lossless-cut.webp" : "lossy-cut.webp", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size / 2)));
    }
    // Turned by EXIF, and an animation whose frames blend, replace and are disposed of.
    dwtest::WebpContainer still;
    still.width = w, still.height = h;
    still.still = dwtest::EncodeWebp(rgba, w, h, true);
    for (int o : {3, 6}) {
        still.exif = dwtest::TiffOrientation(o, o == 6);
        seeds.Add("orientation-" + std::to_string(o) + ".webp", dwtest::WriteWebp(still));
    }
    dwtest::WebpContainer animation;
    animation.width = w, animation.height = h;
    for (int k = 0; k < 4; ++k) {
        dwtest::WebpAnimationFrame f;
        const int fw = k == 0 ? w : 9, fh = k == 0 ? h : 5;
        // Takes the first pixels in storage order, not a rectangle of the picture. A 9 x 5 frame
        // uses 180 of the 1196 bytes, so the copy stays in range.
        std::vector<std::uint8_t> part(rgba.begin(), rgba.begin() + fw * fh * 4);
        f.picture = dwtest::EncodeWebp(part, fw, fh, k % 2 == 0, 70);
        f.x = 2 * k, f.y = k;
        // The third frame replaces what lies under it where the others blend, and only the second
        // is disposed of. The durations are 0, 30, 60 and 90.
        f.blend = k != 2;
        f.dispose = k == 1;
        f.duration = 30 * k;
        animation.frames.push_back(f);
    }
    const Bytes animated = dwtest::WriteWebp(animation);
    seeds.Add("animation.webp", animated);
    seeds.Add("animation-cut.webp", Bytes(animated.begin(), animated.begin() + static_cast<std::ptrdiff_t>(animated.size() * 2 / 3)));
}

// XPM as editors and ImageMagick write it: every characters-a-pixel count that files
// use, every key and colour form, hotspot and extensions, and cut ones.
void Xpms(SeedDir& seeds) {
    const std::vector<std::string> keys = {"c None", "c #FF0000", "c #0F8", "c #12345678ABCD", "c #ABCDEF012", "c light blue",
                                           "c gray37", "m black c NavajoWhite", "g white", "s name g4 black m white"};
    for (int chars : {1, 2, 3}) {
        dwtest::XpmFile f;
        f.chars = chars;
        f.width = 11, f.height = 6;
        // The pixel names start at "!" and step by 3 up to "<", which passes over the double quote
        // that would end an XPM string. More colours or another step need this checked again.
        for (std::size_t k = 0; k < keys.size(); ++k)
            f.colours.push_back({std::string(static_cast<std::size_t>(chars), static_cast<char>(' ' + 3 * k + 1)), keys[k]});
        for (int y = 0; y < f.height; ++y) {
            std::string row;
            // The 10 is the number of keys, and the values line below states it once more; both
            // must follow when a key is added.
            for (int x = 0; x < f.width; ++x) row += f.colours[static_cast<std::size_t>((x * 3 + y) % 10)].chars;
            f.rows.push_back(row);
        }
        const std::string plain = dwtest::WriteXpm(f);
        seeds.Add("chars-" + std::to_string(chars) + ".xpm", Bytes(plain.begin(), plain.end()));
        seeds.Add("chars-" + std::to_string(chars) + "-cut.xpm", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() * 3 / 4)));
        // Spells out the whole first line: width, height, colours and characters a pixel, then the
        // hotspot 2 3 and the word that announces extensions. It repeats the sizes set above and
        // has to agree with them.
        f.values = "11 6 10 " + std::to_string(chars) + " 2 3 XPMEXT";
        f.extensions = {"XPMEXT note one", "XPMENDEXT"};
        f.comments = false;
        const std::string extended = dwtest::WriteXpm(f);
        seeds.Add("chars-" + std::to_string(chars) + "-extended.xpm", Bytes(extended.begin(), extended.end()));
    }
    dwtest::XpmFile many;
    many.chars = 2, many.width = 20, many.height = 16;
    // More colours than an 8-bit index can tell apart. The name is k counted in base 90, so all
    // 300 differ: 200 gives remainder 20 and quotient 2, which is "5#".
    for (int k = 0; k < 300; ++k) {
        char hex[16];
        // Colours k and k + 256 have the same red and green; the third part, 0 or 90, keeps them
        // different.
        std::snprintf(hex, sizeof hex, "c #%02X%02X%02X", k % 256, k * 7 % 256, k / 256 * 90);
        many.colours.push_back({std::string{static_cast<char>('!' + k % 90), static_cast<char>('!' + k / 90)}, hex});
    }
    for (int y = 0; y < many.height; ++y) {
        std::string row;
        // The 320 pixels use each of the 300 colours at least once, and the first 20 twice.
        for (int x = 0; x < many.width; ++x) row += many.colours[static_cast<std::size_t>(y * 20 + x) % 300].chars;
        many.rows.push_back(row);
    }
    const std::string wide = dwtest::WriteXpm(many);
    seeds.Add("colours-300.xpm", Bytes(wide.begin(), wide.end()));
}

// Fonts: BDF fonts from the writer, whole and cut, and small TrueType fonts that
// HarfBuzz's subsetter cuts from Debian's fonts where they are installed.
void Fonts(SeedDir& seeds) {
    std::vector<std::uint32_t> codes;
    // Every third code, 32 in all, so the font has gaps between its characters.
    for (std::uint32_t c = 0x20; c <= 0x7E; c += 3) codes.push_back(c);
    const std::string bdf = dwtest::WriteBdf(dwtest::SampleBdf(codes));
    seeds.Add("sample.bdf", bdf);
    seeds.Add("sample-cut.bdf", bdf.substr(0, bdf.size() / 2));
#ifdef DOTWRIGHT_SUBSET_SEEDS
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                             "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf"}) {
        hb_blob_t* blob = hb_blob_create_from_file_or_fail(path);
        // A font that is not installed is passed over, so the number of font seeds depends on the
        // machine.
        if (blob == nullptr) continue;
        hb_face_t* face = hb_face_create(blob, 0);
        hb_subset_input_t* input = hb_subset_input_create_or_fail();
        // Latin letters, a full stop, a space, one Cyrillic letter and one private-use code. A
        // code that a font lacks is simply absent from its subset.
        for (const std::uint32_t c : {0x41u, 0x56u, 0x61u, 0x67u, 0x2Eu, 0x20u, 0x416u, 0xF240u})
            hb_set_add(hb_subset_input_unicode_set(input), c);
        if (hb_face_t* cut = hb_subset_or_fail(face, input)) {
            hb_blob_t* bytes = hb_face_reference_blob(cut);
            unsigned length = 0;
            const char* data = hb_blob_get_data(bytes, &length);
            // The data belongs to the blob, so it is copied before the blob is destroyed.
            const Bytes file(data, data + length);
            const std::string name = fs::path(path).stem().string();
            seeds.Add(name + ".ttf", file);
            seeds.Add(name + "-cut.ttf", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 4)));
            hb_blob_destroy(bytes);
            hb_face_destroy(cut);
        }
        hb_subset_input_destroy(input);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
#endif
}

}  // namespace

static void Manifests(SeedDir& seeds) {
    seeds.Add("assets.toml",
              "# Every picture's options\nthreshold = 100\nvertical = true\n\n[output.icons]\noutput = \"icons.c\"\n"
              "header = 'icons.h'\ntable = \"icons\"\n\n[picture.wifi]\nfile = \"icons/wifi.png\"\ninto = \"icons\"\n"
              "palette = [\"white\", \"black\",\n  \"red\", # the third\n]\ngamma = 2.2\nbrightness = -10\n");
    // The backslashes are doubled for C++. The file itself holds a short and a long Unicode
    // escape, a tab, a backslash and a quote, after a byte order mark and a quoted table name.
    seeds.Add("escapes.toml", "\xEF\xBB\xBF[\"quoted key\" . 'b']\r\nname = \"\\u00e9\\U0001F600\\t\\\\\\\"\"\r\n");
    // Each line is valid in full TOML. The last one nests an array in an array, which the fuzz
    // target reports if the parser ever reads it.
    seeds.Add("refused.toml", "[[picture]]\na.b = 1\nc = {x = 1}\nd = 0x10\ne = 1979-05-27\nf = \"\"\"x\"\"\"\ng = [[1]]\n");
    // An open bracket, a key without a value, an unclosed string, an unknown escape, numbers with
    // a leading zero and a trailing underscore, a UTF-8 lead byte with no continuation, and a lone
    // carriage return.
    seeds.Add("broken.toml", "[output.\nkey\nkey = \"unclosed\nk = \"\\q\"\nk = 01\nk = 1_\n\xC3\x28\n\r");
    // A parser that called itself for each bracket would go 4000 levels deep.
    seeds.Add("deep.toml", "a = " + std::string(4000, '[') + "\n");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
        return 2;
    }
    // Creating the directories is inside the try as well, so an unusable output path ends with a
    // message and status 1; a wrong number of arguments gives 2.
    try {
        const fs::path out = argv[1];
        SeedDir bitmaps(out / "bitmap"), settings(out / "settings"), integers(out / "integer");
        SeedDir pngs(out / "png"), gifs(out / "gif"), pnm(out / "pnm"), jpegs(out / "jpeg"), webps(out / "webp"), xpms(out / "xpm");
        Xpms(xpms);
        SeedDir fonts(out / "font");
        Fonts(fonts);
        Jpegs(jpegs);
        Webps(webps);
        Pngs(pngs);
        Gifs(gifs);
        Pnm(pnm);
        WellFormed(bitmaps);
        Hostile(bitmaps);
        Settings(settings);
        Integers(integers);
        SeedDir manifests(out / "manifest");
        Manifests(manifests);
        // The counts must stand in the order of the words in the format, since the compiler sees
        // only a row of equal integers.
        std::printf("seeds: %d bitmap, %d settings, %d integer, %d png, %d gif, %d pnm, %d jpeg, %d webp, %d xpm, %d font, "
                    "%d manifest\n",
                    bitmaps.Count(), settings.Count(), integers.Count(), pngs.Count(), gifs.Count(), pnm.Count(),
                    jpegs.Count(), webps.Count(), xpms.Count(), fonts.Count(), manifests.Count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
