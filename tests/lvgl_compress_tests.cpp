// LVGL 9's compressed payloads: the RLE blocks and LZ4 blocks as the encoders write
// them, byte for byte where the code is short enough to follow, and read back by LVGL's
// own decoders (its lv_rle_decompress and its copy of LZ4_decompress_safe, built from
// the unmodified sources under DOTWRIGHT_THIRDPARTY) for the rest; the prefix; the
// choice of --compress auto; and what the command line refuses around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "output/lvgl_compress.hpp"
#include "output/lz4_block.hpp"

#if DWTEST_LVGL_DECODERS
extern "C" {
// These prototypes are written by hand and must match the decoders' definitions: C linkage puts no
// argument types in the symbol, so a mismatch would still link.
std::uint32_t lv_rle_decompress(const std::uint8_t* input, std::uint32_t input_buff_len, std::uint8_t* output,
                                std::uint32_t output_buff_len, std::uint8_t blk_size);
// Returns the count of bytes decoded, or a negative number for a malformed block, so its callers
// compare signed sizes.
int LZ4_decompress_safe(const char* src, char* dst, int compressedSize, int dstCapacity);
}
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using dotwright::output::Compression;

// The parentheses matter: braces would pick the vector's list constructor instead of making n
// copies of v.
Bytes Repeat(std::uint8_t v, std::size_t n) { return Bytes(n, v); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Values wrap after 255, so Counting(300) starts again at 0. Counting(73, 127) gives 127 to 199,
// the tail of Counting(200).
Bytes Counting(std::size_t n, std::uint8_t from = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// Noise with runs in it: each byte repeats the one before with the given chance.
Bytes Runs(std::size_t n, unsigned seed, int repeatPercent, int values = 256) {
    // The standard fixes mt19937's sequence for a seed, and the code draws from it with % alone,
    // so a sample has the same bytes on every platform.
    std::mt19937 random(seed);
    Bytes b(n);
    // The first byte has no predecessor and is always drawn. A chance of 0 never copies the byte
    // before, though two draws may still be equal by luck.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = i > 0 && static_cast<int>(random() % 100) < repeatPercent ? b[i - 1]
                                                                        : static_cast<std::uint8_t>(random() % static_cast<unsigned>(values));
    return b;
}

// The control byte's low 7 bits count blocks. With the top bit clear, one block follows, to be
// repeated; with it set, that many blocks follow as they are. So 0x04, 1 stands for four ones, and
// 0x82, 2, 3 for the two blocks 2 and 3.
TEST(RleBlocks, WritesEachRunAsLvglsControlByteSays) {
    struct Case {
        const char* what;
        Bytes data;
        // Size of a block in bytes. Control bytes count blocks and not bytes: with blocks of two,
        // 0x02, 7, 8 stands for four bytes.
        std::size_t block;
        Bytes want;
    };
    // Seven bits hold at most 127, so longer runs are split: 300 = 127 + 127 + 46 gives 0x7F,
    // 0x7F, 0x2E, and 200 blocks as they are give 0xFF for 127 and 0xC9 for the other 73.
    const Case cases[] = {
        {"nothing", {}, 1, {}},
        {"a repeat, then blocks as they are", {1, 1, 1, 1, 2, 3}, 1, {0x04, 1, 0x82, 2, 3}},
        {"two one-byte blocks cost less as they are", {5, 5, 6}, 1, {0x83, 5, 5, 6}},
        {"three one-byte blocks are a repeat", {5, 5, 5, 6}, 1, {0x03, 5, 0x81, 6}},
        {"two-byte blocks repeat from two", {7, 8, 7, 8, 9, 10}, 2, {0x02, 7, 8, 0x81, 9, 10}},
        {"pixels of three bytes", {1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}, 3, {0x03, 1, 2, 3, 0x81, 4, 5, 6}},
        {"a repeat of 300 in runs of 127 at most", Repeat(9, 300), 1, {0x7F, 9, 0x7F, 9, 0x2E, 9}},
        {"a repeat one longer than 127 leaves one block as it is", Repeat(9, 128), 1, {0x7F, 9, 0x81, 9}},
        {"a repeat 127 longer than one run", Repeat(9, 254), 1, {0x7F, 9, 0x7F, 9}},
        {"blocks as they are in runs of 127 at most", Counting(200),
         1, Cat({{0xFF}, Counting(127), {0xC9}, Counting(73, 127)})},
        // A last block that is not whole never ends a repeat: LVGL would drop it.
        {"a last block that is not whole, padded, after a repeat", {1, 2, 1, 2, 1, 2, 1}, 2, {0x03, 1, 2, 0x81, 1, 0}},
        {"a last block equal to the repeat once padded", {0, 0, 0, 0, 0}, 2, {0x02, 0, 0, 0x81, 0, 0}},
        {"one byte of a block of four", {6}, 4, {0x81, 6, 0, 0, 0}},
        {"a repeat of whole blocks only", Repeat(4, 10), 4, {0x02, 4, 4, 4, 4, 0x81, 4, 4, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dotwright::output::RleBlocks(c.data, c.block), c.want) << c.what;
}

TEST(CompressForLvgl, PutsThePrefixLvglsDecoderChecksBeforeTheData) {
    const auto rle = dotwright::output::CompressForLvgl(Compression::Rle, Repeat(7, 4), 1);
    EXPECT_EQ(rle.method, Compression::Rle);
    // Method 1 in the low 4 bits, then the compressed and the decompressed sizes.
    EXPECT_EQ(rle.bytes, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0x04, 7}));
    // 300 is 0x012C, so its size fills two bytes of the prefix and shows their order, low byte
    // first.
    const Bytes data = Repeat(0, 300);
    const auto lz4 = dotwright::output::CompressForLvgl(Compression::Lz4, data, 1);
    const Bytes block = dotwright::output::Lz4Block(data);
    // Fatal on a mismatch, because the slices below step 12 bytes into the result and would run
    // past the end of a shorter one.
    ASSERT_EQ(lz4.bytes.size(), block.size() + 12);
    EXPECT_EQ(Bytes(lz4.bytes.begin(), lz4.bytes.begin() + 12),
              (Bytes{2, 0, 0, 0, static_cast<std::uint8_t>(block.size()), 0, 0, 0, 0x2C, 0x01, 0, 0}));
    EXPECT_EQ(Bytes(lz4.bytes.begin() + 12, lz4.bytes.end()), block);
}

TEST(CompressForLvgl, AutoKeepsTheSmallestOfTheThree) {
    struct Case {
        const char* what;
        Bytes data;
        std::size_t block;
        Compression want;
    };
    const Case cases[] = {
        {"noise stays as it is", Runs(64, 1, 0), 1, Compression::None},
        {"long runs of one byte: RLE", Cat({Repeat(1, 40), Repeat(2, 40), Repeat(3, 40)}), 1, Compression::Rle},
        {"a pattern of four bytes again and again: LZ4", [] {
             // In blocks of two, {1, 2} and {3, 4} alternate and no neighbours are equal, so RLE
             // only adds to the 256 bytes: two control bytes and the prefix make 270. LZ4 can
             // match four bytes back.
             Bytes b;
             for (int i = 0; i < 64; ++i) b.insert(b.end(), {1, 2, 3, 4});
             return b;
         }(), 2, Compression::Lz4},
        {"too short to win anything", {1, 1, 1}, 1, Compression::None},
    };
    for (const Case& c : cases) {
        const auto p = dotwright::output::CompressForLvgl(Compression::Auto, c.data, c.block);
        EXPECT_EQ(p.method, c.want) << c.what;
        EXPECT_EQ(p.plain, c.data.size()) << c.what;
        // Both compressed sizes include the 12-byte prefix, while the plain size has none. That is
        // why {1, 1, 1} stays uncompressed: RLE needs 2 + 12 = 14 bytes against 3.
        EXPECT_EQ(p.rle, dotwright::output::RleBlocks(c.data, c.block).size() + 12) << c.what;
        EXPECT_EQ(p.lz4, dotwright::output::Lz4Block(c.data).size() + 12) << c.what;
        const std::size_t chosen = c.want == Compression::None ? p.plain : c.want == Compression::Rle ? p.rle : p.lz4;
        EXPECT_LE(chosen, std::min({p.plain, p.rle, p.lz4})) << c.what;
        // When nothing is compressed the result carries no bytes, so a caller has to write its own
        // input instead.
        EXPECT_EQ(p.bytes.size(), c.want == Compression::None ? 0 : chosen) << c.what;
    }
    // 100 zeros are one repeat, 0x64, 0, and with the prefix 14 bytes. The LZ4 size is read from
    // the result, so the expected text does not depend on what the encoder achieves.
    const auto p = dotwright::output::CompressForLvgl(Compression::Auto, Repeat(0, 100), 1);
    EXPECT_EQ(dotwright::output::DescribeCompression(Compression::Auto, p),
              "RLE, the smallest of 100 bytes uncompressed, 14 in RLE and " + std::to_string(p.lz4) + " in LZ4");
}

// Data of every shape the encoders meet: short, whole and partial blocks, runs past
// 127 blocks, noise, repeats far apart.
std::vector<std::pair<std::string, Bytes>> Samples() {
    // Twelve and thirteen bytes lie on either side of LZ4's limit, below which a block holds
    // literals only. In the last entry the 7 bytes in front make the first run start off a block
    // boundary for blocks of 2, 3 and 4, and its 1021 bytes still span over 127 blocks of four.
    std::vector<std::pair<std::string, Bytes>> s = {
        {"one byte", {42}},
        {"twelve bytes", Counting(12)},
        {"thirteen bytes", Repeat(3, 13)},
        {"zeros", Repeat(0, 4099)},
        {"noise", Runs(5000, 2, 0)},
        {"noise with runs", Runs(20011, 3, 90)},
        {"few values in long runs", Runs(30001, 4, 99, 3)},
        {"a run past 127 blocks of every size", Cat({Counting(7), Repeat(5, 1021), Counting(300), Repeat(6, 1025)})},
    };
    Bytes far = Runs(70000, 5, 50);
    // Copied out first: inserting a vector's own range into itself is not allowed, as growing it
    // invalidates the iterators being read.
    const Bytes head(far.begin(), far.begin() + 1000);
    far.insert(far.end(), head.begin(), head.end());  // a repeat more than 65535 bytes back
    s.emplace_back("a repeat beyond LZ4's reach", far);
    return s;
}

#if DWTEST_LVGL_DECODERS
TEST(RleBlocks, LvglsDecoderGivesEveryByteBack) {
    for (const auto& [what, data] : Samples())
        for (std::size_t block = 1; block <= 4; ++block) {
            const Bytes packed = dotwright::output::RleBlocks(data, block);
            // Eight spare bytes with a known value, so that a write past the data shows up below.
            Bytes out(data.size() + 8, 0xEE);
            // The capacity given is the data's true size, not the buffer's. The encoder pads a
            // last partial block, so 4099 zeros in blocks of four unpack to 4100 bytes and the
            // decoder has to stop one short.
            const std::uint32_t n = lv_rle_decompress(packed.data(), static_cast<std::uint32_t>(packed.size()), out.data(),
                                                      static_cast<std::uint32_t>(data.size()), static_cast<std::uint8_t>(block));
            ASSERT_EQ(n, data.size()) << what << ", blocks of " << block;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), data) << what << ", blocks of " << block;
            EXPECT_EQ(out[data.size()], 0xEE) << what << ": written past the end";
        }
}

TEST(Lz4Block, LvglsDecoderGivesEveryByteBackFromEitherEncoder) {
    // The two encoders need not choose the same matches, so their output is not compared with each
    // other, only decoded.
    for (const auto& [what, data] : Samples())
        for (const bool own : {false, true}) {
            const Bytes packed = own ? dotwright::output::Lz4BlockOwn(data) : dotwright::output::Lz4Block(data);
            Bytes out(data.size() + 8, 0xEE);
            const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(out.data()),
                                              static_cast<int>(packed.size()), static_cast<int>(data.size()));
            // Must stop the test on failure: a negative n would make the range below invalid.
            ASSERT_EQ(n, static_cast<int>(data.size())) << what << (own ? ", own encoder" : ", the build's encoder");
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), data) << what;
        }
}
#else
// Keeps the test's name in builds without the decoders, so that it is reported as skipped and does
// not silently vanish.
TEST(RleBlocks, LvglsDecoderGivesEveryByteBack) { GTEST_SKIP() << "LVGL 9.2.2 not found under DOTWRIGHT_THIRDPARTY"; }
#endif

// A match length grows by one byte for each 255 bytes covered, so 100000 zeros need about 392
// bytes, which the limit of 500 leaves room for.
TEST(Lz4BlockOwn, CompressesWhatRepeats) {
    // Not a copy with a token before it: matches, their lengths in runs of 255.
    EXPECT_LT(dotwright::output::Lz4BlockOwn(Repeat(0, 100000)).size(), 500u);
    // A byte differs from the one before in about 5% x 3/4 of cases, so runs average some 27
    // bytes.
    EXPECT_LT(dotwright::output::Lz4BlockOwn(Runs(100000, 6, 95, 4)).size(), 40000u);
    // Nothing to match: the literals with their token and lengths.
    EXPECT_EQ(dotwright::output::Lz4BlockOwn(Counting(12)), Cat({{0xC0}, Counting(12)}));
    // A token's high four bits count literals: 12 gives the 0xC0 above, and empty input still gets
    // one token, of zero.
    EXPECT_EQ(dotwright::output::Lz4BlockOwn({}), (Bytes{0x00}));
}

TEST(CompressOption, IsRefusedWhereLvgl9DoesNotReadIt) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--compress", "rle", "a.png"}, "--compress needs --format lvgl or lvgl-bin"},
        {{"-f", "lvgl8", "--compress", "lz4", "a.png"}, "--compress needs --format lvgl or lvgl-bin"},
        {{"-f", "lvgl", "--compress", "zip", "a.png"}, "invalid value 'zip' for --compress: expected rle, lz4 or auto"},
        {{"-f", "lvgl-bin", "a.png", "b.png"}, "--format lvgl-bin holds one picture a file: give one picture"},
        {{"-f", "lvgl8-bin", "--frames", "a.gif"}, "--format lvgl8-bin holds one frame: --frames cannot be used with it"},
        {{"-f", "lvgl-bin", "--table", "t", "a.png"}, "--table needs --format c, arduino, u8g2, u8x8, lvgl, lvgl8, micropython, rust or pack"},
        {{"-f", "raw", "--lvgl-alpha", "a.png"}, "--lvgl-alpha needs --format lvgl, lvgl8, lvgl-bin or lvgl8-bin"},
    };
    // The whole message is compared, so rewording an error in the option parser means changing it
    // here too.
    for (const Case& c : cases) {
        try {
            dotwright::cli::ParseOptions(c.args);
            // Reached only when the parser accepts the arguments. An exception of another type is
            // not caught here and fails the test through gtest.
            ADD_FAILURE() << c.message << ": taken";
        } catch (const dotwright::cli::UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The accepted counterparts: both LVGL 9 formats take the option, and its value arrives in the
    // text options.
    EXPECT_EQ(dotwright::cli::ParseOptions({"-f", "lvgl", "--compress", "auto", "a.png"}).text.compress, Compression::Auto);
    EXPECT_EQ(dotwright::cli::ParseOptions({"-f", "lvgl-bin", "--compress", "lz4", "a.png"}).text.compress, Compression::Lz4);
}

}  // namespace
