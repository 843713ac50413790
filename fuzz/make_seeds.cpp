// Writes the seed corpora of the fuzz targets: make_seeds OUT_DIR creates
// OUT_DIR/bitmap, OUT_DIR/settings, OUT_DIR/integer and OUT_DIR/pnm. The bitmaps come
// from the test fixture writer, so every header size, depth, compression and row order
// is present, together with hand-made hostile files; the netpbm files likewise.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_writer.hpp"
#include "support/pnm_writer.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SeedDir {
public:
    SeedDir(const fs::path& dir) : dir_(dir) { fs::create_directories(dir_); }
    void Add(const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir_ / (std::to_string(count_++) + "-" + name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write seed " + name);
    }
    void Add(const std::string& name, const std::string& text) { Add(name, Bytes(text.begin(), text.end())); }
    int Count() const { return count_; }

private:
    fs::path dir_;
    int count_ = 0;
};

void Append(Bytes& a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); }

// Two palette entries: white first, black second.
std::vector<std::array<std::uint8_t, 4>> WhiteBlack() { return {{255, 255, 255, 0}, {0, 0, 0, 0}}; }
std::vector<std::array<std::uint8_t, 4>> BlackWhite() { return {{0, 0, 0, 0}, {255, 255, 255, 0}}; }

void WellFormed(SeedDir& seeds) {
    using dwtest::Compression;
    using dwtest::Header;
    const Header headers[] = {Header::Core12, Header::Os2v2_16, Header::Os2v2_64, Header::Info40,
                              Header::V2_52,  Header::V3_56,    Header::V4_108,   Header::V5_124};
    const char* headerNames[] = {"core12", "os2v2-16", "os2v2-64", "info40", "v2-52", "v3-56", "v4-108", "v5-124"};
    const Compression compressions[] = {Compression::None, Compression::Rle, Compression::BitFields,
                                        Compression::AlphaBitFields};
    const char* compressionNames[] = {"rgb", "rle", "bitfields", "alphabitfields"};
    const dwtest::Grid grids[] = {dwtest::RandomGrid(13, 5, 1), dwtest::RandomGrid(70, 3, 2, 20),
                                  dwtest::RandomGrid(300, 2, 3, 90), dwtest::RandomGrid(1, 1, 4)};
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
                        options.junk = gi == 1;
                        options.outOfRangeIndexes = gi == 2 && bpp <= 8;
                        options.gapBytes = gi == 3 ? 6 : 0;
                        if (gi == 2 && bpp == 16 && ci != 0) {
                            options.masks[0] = 0xF800, options.masks[1] = 0x07E0, options.masks[2] = 0x001F;
                        }
                        if (gi == 2 && bpp == 32 && ci != 0) {
                            options.masks[0] = 0x3FF00000, options.masks[1] = 0x000FFC00, options.masks[2] = 0x000003FF;
                            if (compressions[ci] == Compression::AlphaBitFields) options.masks[3] = 0xC0000000;
                        }
                        Bytes file;
                        try {
                            file = dwtest::WriteBmp(grids[gi], options);
                        } catch (const std::invalid_argument&) {
                            continue;  // a combination this header cannot express
                        }
                        seeds.Add(std::string(headerNames[hi]) + "-" + std::to_string(bpp) + "bpp-" +
                                      compressionNames[ci] + (topDown ? "-topdown" : "") + "-g" + std::to_string(gi) +
                                      ".bmp",
                                  file);
                    }
}

dwtest::RawBmp Rle8(std::int32_t w, std::int32_t h, Bytes codes) {
    dwtest::RawBmp b;
    b.width = w, b.height = h, b.bpp = 8, b.compression = 1;
    b.palette = BlackWhite();
    b.clrUsed = 2;
    b.pixels = std::move(codes);
    return b;
}

dwtest::RawBmp Rle4(std::int32_t w, std::int32_t h, Bytes codes) {
    dwtest::RawBmp b = Rle8(w, h, std::move(codes));
    b.bpp = 4, b.compression = 2;
    b.palette = WhiteBlack();
    return b;
}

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
        f.resize(14);
        seeds.Add("file-header-only.bmp", f);
    }
    for (std::uint32_t size : {0u, 11u, 13u, 41u, 200u, 0xFFFFFFFFu}) {
        dwtest::RawBmp b;
        b.width = 8, b.height = 1;
        b.palette = WhiteBlack();
        b.pixels = {0xAA, 0, 0, 0};
        Bytes f = b.Bytes();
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
        b.bpp = 1, b.compression = 0;
        b.clrUsed = 0xFFFFFFFFu;
        seeds.Add("colours-used-huge.bmp", b.Bytes());
        b.clrUsed = 2;
        b.dataOffset = 0xFFFFFFF0u;
        seeds.Add("data-offset-past-end.bmp", b.Bytes());
        b.dataOffset = 0;
        b.width = -8;
        seeds.Add("negative-width.bmp", b.Bytes());
        b.width = 8, b.height = std::numeric_limits<std::int32_t>::min();
        seeds.Add("height-int-min.bmp", b.Bytes());
        b.height = -1;
        seeds.Add("top-down.bmp", b.Bytes());
    }
    {
        dwtest::RawBmp b;  // claims 46000 x 46000 at 24 bits in a tiny file
        b.width = 46000, b.height = 46000, b.bpp = 24;
        b.pixels.assign(40, 0);
        seeds.Add("huge-24bpp-short.bmp", b.Bytes());
        b.width = 65536, b.height = 65536;
        seeds.Add("too-large.bmp", b.Bytes());
        b.headerSize = 12, b.width = 65535, b.height = 65535;
        seeds.Add("core-huge-short.bmp", b.Bytes());
    }
    for (std::uint16_t bpp : {std::uint16_t{16}, std::uint16_t{32}}) {
        dwtest::RawBmp b;
        b.width = 3, b.height = 2, b.bpp = bpp, b.compression = 3;
        b.masks[0] = 0xF0F0, b.masks[1] = 0x0F00, b.masks[2] = 0;
        b.pixels.assign(bpp == 16 ? 16 : 24, 0x11);
        seeds.Add("bitfields-" + std::to_string(bpp) + "-noncontiguous.bmp", b.Bytes());
        b.masks[0] = b.masks[1] = b.masks[2] = 0;
        seeds.Add("bitfields-" + std::to_string(bpp) + "-zero-masks.bmp", b.Bytes());
        b.headerSize = 64;
        seeds.Add("os2-huffman-" + std::to_string(bpp) + ".bmp", b.Bytes());
    }

    // Run-length files: 0 0 end of line, 0 1 end of bitmap, 0 2 dx dy delta, 0 n absolute.
    seeds.Add("rle8-run-past-row-end.bmp", Rle8(5, 2, {10, 1, 0, 0, 3, 1, 0, 1}).Bytes());
    seeds.Add("rle8-absolute-past-row-end.bmp", Rle8(3, 2, {0, 5, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1}).Bytes());
    seeds.Add("rle8-delta-right-outside.bmp", Rle8(4, 2, {0, 2, 5, 0, 0, 1}).Bytes());
    seeds.Add("rle8-delta-up-outside.bmp", Rle8(4, 2, {0, 2, 0, 3, 0, 1}).Bytes());
    seeds.Add("rle8-delta-to-edge.bmp", Rle8(4, 2, {0, 2, 4, 1, 0, 1}).Bytes());
    seeds.Add("rle8-code-past-last-row.bmp", Rle8(4, 1, {0, 0, 1, 1, 0, 1}).Bytes());
    seeds.Add("rle8-ends-early.bmp", Rle8(4, 3, {4, 1, 0, 0}).Bytes());
    seeds.Add("rle8-ends-in-delta.bmp", Rle8(4, 3, {0, 2, 1}).Bytes());
    seeds.Add("rle8-ends-in-absolute.bmp", Rle8(8, 3, {0, 6, 1, 1}).Bytes());
    seeds.Add("rle8-odd-length.bmp", Rle8(4, 1, {4, 1, 0}).Bytes());
    seeds.Add("rle8-no-end-of-bitmap.bmp", Rle8(4, 1, {4, 1}).Bytes());
    seeds.Add("rle8-top-down.bmp", Rle8(4, -2, {0, 1}).Bytes());
    seeds.Add("rle8-huge-end-of-bitmap-only.bmp", Rle8(60000, 30000, {0, 1}).Bytes());
    seeds.Add("rle8-tall-end-of-bitmap-only.bmp", Rle8(1, 0x7FFFFFFF, {0, 1}).Bytes());
    {
        Bytes codes;
        for (int i = 0; i < 200; ++i) Append(codes, {0, 2, 255, 0});
        Append(codes, {0, 0});
        for (int i = 0; i < 200; ++i) Append(codes, {0, 0});
        Append(codes, {0, 1});
        seeds.Add("rle8-many-deltas-and-lines.bmp", Rle8(70000, 300, codes).Bytes());
        codes.clear();
        for (int i = 0; i < 300; ++i) Append(codes, {255, static_cast<std::uint8_t>(i % 2)});
        Append(codes, {0, 1});
        seeds.Add("rle8-wide-runs.bmp", Rle8(66000, 2, codes).Bytes());
    }
    seeds.Add("rle4-run-past-row-end.bmp", Rle4(5, 2, {9, 0x10, 0, 0, 3, 0x01, 0, 1}).Bytes());
    seeds.Add("rle4-absolute-past-row-end.bmp", Rle4(3, 2, {0, 5, 0x10, 0x10, 0x10, 0, 0, 0, 0, 1}).Bytes());
    seeds.Add("rle4-index-past-table.bmp", Rle4(6, 1, {6, 0xF7, 0, 1}).Bytes());
    seeds.Add("rle4-delta-outside.bmp", Rle4(4, 2, {0, 2, 1, 2, 0, 1}).Bytes());
    seeds.Add("rle4-ends-early.bmp", Rle4(4, 3, {4, 0x11}).Bytes());
    {
        dwtest::RawBmp b = Rle8(4, 2, {4, 1, 0, 0, 4, 2, 0, 1});
        b.palette.resize(1);
        seeds.Add("rle8-short-table.bmp", b.Bytes());
        b.bpp = 4;
        seeds.Add("rle8-with-4bpp.bmp", b.Bytes());
    }
    {
        // A core header with a colour table that runs into the pixels.
        dwtest::RawBmp b;
        b.headerSize = 12, b.width = 8, b.height = 2, b.bpp = 8;
        b.palette.assign(3, {0, 0, 0, 0});
        b.pixels = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
        seeds.Add("core-short-table.bmp", b.Bytes());
    }
}

void Settings(SeedDir& seeds) {
    seeds.Add("all-keys.ini",
              "[General]\r\nPixelsPerByte=8\r\nVertical=1\r\nIncludeSize=1\r\nLittleEndian=1\r\nBigEndian=0\r\n");
    seeds.Add("bom-quotes.ini", "\xEF\xBB\xBF[general]\nPIXELSPERBYTE = \"0x10\"\nvertical='1'\n");
    seeds.Add("comments-blanks.ini", "; comment\n\t[ General ]\t\n  ; PixelsPerByte=3\n  PixelsPerByte\t=\t$7  \n");
    seeds.Add("second-section.ini", "[Other]\nVertical=1\n[General]\nIncludeSize=-1\n[General]\nBigEndian=1\n");
    seeds.Add("duplicate-keys.ini", "[General]\nVertical=0\nVertical=1\nPixelsPerByte=x1F\n");
    seeds.Add("odd-lines.ini", "[General\nnoequals\n=5\n[General]\nLittleEndian==1\nBigEndian=' 2\"\n]\n");
    seeds.Add("numbers.ini", "[General]\nPixelsPerByte= +2147483647\nVertical=-2147483648\nIncludeSize=2147483648\n"
                             "LittleEndian=0X7fffffff\nBigEndian=0x80000000\n");
    seeds.Add("long-line.ini", "[General]\nPixelsPerByte=" + std::string(5000, '1') + "\nVertical=1");
    seeds.Add("cr-only.ini", "[General]\rVertical=1\rIncludeSize=1");
    static constexpr char kNul[] = "[General]\nVertical=1\0 2\n";
    seeds.Add("nul-bytes.ini", std::string(kNul, sizeof kNul - 1));
}

void Integers(SeedDir& seeds) {
    const char* texts[] = {"0",           "8",           "-1",         "+16",        "   42",     "$FF",
                           "x7f",         "X10",         "0x1F",       "0X80000000", "-$80000000", "2147483647",
                           "-2147483648", "2147483648",  "00000000000000012", "0x",  "$",        "-",
                           " ",           "",            "1 ",         "\t1",        "1e3",      "--1",
                           "0x-1",        "$0x5",        "+-2",        "99999999999999999999"};
    for (const char* t : texts) seeds.Add("int.txt", std::string(t));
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
            if (kind % 3 == 1 && maxval != 1) continue;
            for (std::size_t l = 0; l < std::size(layouts); ++l)
                for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 5}, std::pair{70, 2}}) {
                    dwtest::PnmImage image{kind, w, h, maxval, {}};
                    image.samples.resize(static_cast<std::size_t>(w * h * (kind % 3 == 0 ? 3 : 1)));
                    for (auto& v : image.samples) v = static_cast<std::uint16_t>(next() >> 8) % (maxval + 1);
                    seeds.Add("p" + std::to_string(kind) + "-" + std::to_string(maxval) + "-l" + std::to_string(l) +
                                  "-" + std::to_string(w) + "x" + std::to_string(h) + ".pnm",
                              dwtest::WritePnm(image, layouts[l]));
                }
        }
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
    for (const char* text : hostile) seeds.Add("hostile.pnm", std::string(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        SeedDir bitmaps(out / "bitmap"), settings(out / "settings"), integers(out / "integer"), pnm(out / "pnm");
        WellFormed(bitmaps);
        Hostile(bitmaps);
        Settings(settings);
        Integers(integers);
        Pnm(pnm);
        std::printf("seeds: %d bitmap, %d settings, %d integer, %d pnm\n", bitmaps.Count(), settings.Count(),
                    integers.Count(), pnm.Count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
