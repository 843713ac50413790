// Packing in both layouts, through the same segments the bitmap reader delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "errors.hpp"
#include "packing/packing.hpp"
#include "support/bmp_writer.hpp"
#include "support/ink_grid.hpp"
#include "support/reference.hpp"

namespace dotwright::packing {
namespace {

// Hands a grid to the packer in segments of `window` pixels (a multiple of 8).
std::vector<std::uint8_t> Pack(const dwtest::Grid& g, const Layout& layout, std::int32_t window = 32768) {
    // The buffer gets its full length before the packer is made, because the packer writes into it
    // and the caller reads the bytes from it afterwards.
    PackedImage image(PackedLength(g.w, g.h, layout));
    // A picture without pixels packs to nothing, and no packer is made for it.
    if (image.Length() == 0) return {};
    PixelPacker packer(g.w, g.h, layout, image);
    dwtest::PutGrid(g, packer, window);
    return image.bytes;
}

// A layout with only these two settings chosen; the bit order and the rest keep the defaults of
// Layout.
Layout Plain(std::int32_t p, bool vertical) {
    Layout layout;
    layout.pixelsPerByte = p;
    layout.vertical = vertical;
    return layout;
}

std::vector<std::uint8_t> Pack(const dwtest::Grid& g, std::int32_t p, bool vertical, std::int32_t window = 32768) {
    return Pack(g, Plain(p, vertical), window);
}

// Hands a grid to the packer in bands of whole rows from the top, as readers hand
// narrow pictures over: bands of 1, 2, 3, ... rows, so that bands start anywhere in a
// byte of a column.
std::vector<std::uint8_t> PackInBands(const dwtest::Grid& g, const Layout& layout) {
    PackedImage image(PackedLength(g.w, g.h, layout));
    if (image.Length() == 0) return {};
    PixelPacker packer(g.w, g.h, layout, image);
    // The step moves past the band just handed over and only then makes the next one a row taller.
    // A height of 8 gives bands of 1, 2, 3 and 2 rows, starting at rows 0, 1, 3 and 6.
    for (int y0 = 0, rows = 1; y0 < g.h; y0 += rows, ++rows) {
        // Cuts the last band to the rows that remain, so that nothing is read or handed over below
        // the picture.
        rows = std::min(rows, g.h - y0);
        // Rows follow each other bit by bit with no padding between them. Two rows of 10 pixels
        // take 20 bits in 3 bytes, and the second row starts at bit 10, which is mask 0x20 of byte
        // 1.
        std::vector<std::uint8_t> bits((static_cast<std::size_t>(rows) * static_cast<std::size_t>(g.w) + 7) / 8);
        for (int i = 0; i < rows * g.w; ++i)
            if (g.at(i % g.w, y0 + i / g.w)) bits[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        // The last argument is the distance in bits from one row to the next, here the bare width
        // because the rows are not padded.
        packer.PutRows(y0, rows, bits.data(), g.w);
    }
    return image.bytes;
}

dwtest::Grid Blank(int w, int h) {
    dwtest::Grid g;
    g.w = w;
    g.h = h;
    g.black.assign(static_cast<std::size_t>(w * h), 0);
    return g;
}

dwtest::Grid Black(int w, int h) {
    auto g = Blank(w, h);
    std::fill(g.black.begin(), g.black.end(), 1);
    return g;
}

// One black pixel on white. The grid holds one entry a pixel, row after row, so x and y must lie
// inside it.
dwtest::Grid Dot(int w, int h, int x, int y) {
    auto g = Blank(w, h);
    g.black[static_cast<std::size_t>(y * w + x)] = 1;
    return g;
}

std::vector<std::uint8_t> OneByte(std::size_t n, std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> v(n, 0);
    v[at] = value;
    return v;
}

TEST(Packing, Lengths) {
    EXPECT_EQ(PackedLength(128, 64, Plain(8, false)), 1024);
    EXPECT_EQ(PackedLength(128, 64, Plain(8, true)), 1024);
    // A row of 127 pixels still takes 16 bytes, the last with one bit to spare. The next check
    // does the same downwards: 63 rows make 8 bands of 127 bytes.
    EXPECT_EQ(PackedLength(127, 64, Plain(8, false)), 16 * 64);
    EXPECT_EQ(PackedLength(127, 63, Plain(8, true)), 127 * 8);
    EXPECT_EQ(PackedLength(1, 1, Plain(16, false)), 1);
    EXPECT_EQ(PackedLength(0, 64, Plain(8, false)), 0);
    EXPECT_EQ(PackedLength(64, 0, Plain(8, true)), 0);
    // 46340 is the largest side whose square, 2147395600, still fits a signed 32-bit number.
    EXPECT_EQ(PackedLength(46340, 46340, Plain(1, false)), 46340 * 46340);
}

TEST(Packing, SinglePixels) {
    const struct {
        int x, y;
        bool vertical;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {0, 0, false, 0, 0x80}, {0, 0, true, 0, 0x01}, {1, 0, false, 0, 0x40}, {1, 0, true, 1, 0x01},
        {0, 1, false, 2, 0x80}, {0, 1, true, 0, 0x02}, {15, 7, false, 15, 0x01}, {15, 7, true, 15, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.vertical ? " vertical" : " horizontal"));
        // Across, a row of 16 pixels is 2 bytes, so the pixel at 0,1 opens byte 2 with its top
        // bit. Down, a byte covers 8 rows of one column, so the same pixel is bit 1 of byte 0,
        // which is 0x02.
        EXPECT_EQ(Pack(Dot(16, 8, c.x, c.y), 8, c.vertical), OneByte(16, c.at, c.value));
    }
}

TEST(Packing, PixelsPerByte) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(Pack(Black(8, 8), 8, false), Bytes(8, 0xFF));
    EXPECT_EQ(Pack(Black(8, 8), 8, true), Bytes(8, 0xFF));
    // With fewer than 8 pixels a byte, the pixels sit in the low bits: 8 pixels by fours make two
    // bytes of 0x0F, and the high half stays clear.
    EXPECT_EQ(Pack(Black(8, 1), 4, false), (Bytes{0x0F, 0x0F}));
    EXPECT_EQ(Pack(Black(1, 8), 4, true), (Bytes{0x0F, 0x0F}));
    // Sixteen pixels share one byte, not two. An all black picture cannot show which pixels the
    // byte takes, so that is left to the comparison with the reference.
    EXPECT_EQ(Pack(Black(1, 16), 16, true), (Bytes{0xFF}));
    EXPECT_EQ(Pack(Black(16, 1), 16, false), (Bytes{0xFF}));
    EXPECT_EQ(Pack(Dot(3, 1, 1, 0), 1, false), (Bytes{0x00, 0x01, 0x00}));
    EXPECT_EQ(Pack(Dot(1, 3, 0, 1), 1, true), (Bytes{0x00, 0x01, 0x00}));
}

TEST(Packing, PartialBytesArePadded) {
    using Bytes = std::vector<std::uint8_t>;
    // 10 x 2: each row takes two bytes, its last two pixels in bits 7 and 6.
    EXPECT_EQ(Pack(Black(10, 2), 8, false), (Bytes{0xFF, 0xC0, 0xFF, 0xC0}));
    // 2 x 10 vertical: two bands, the second of two rows.
    EXPECT_EQ(Pack(Black(2, 10), 8, true), (Bytes{0xFF, 0xFF, 0x03, 0x03}));
    EXPECT_EQ(Pack(Black(1, 1), 8, false), (Bytes{0x80}));
    EXPECT_EQ(Pack(Black(1, 1), 8, true), (Bytes{0x01}));
    // Three pixels a byte use bits 2 to 0. The second byte has only two pixels, in bits 2 and 1,
    // and so is 0x06: the space left over is at the end of the group.
    EXPECT_EQ(Pack(Black(5, 1), 3, false), (Bytes{0x07, 0x06}));
}

TEST(Packing, MatchesTheReferenceAcrossSizesAndWindows) {
    // The sizes lie on, just below and just above multiples of 8, where a byte or a band begins or
    // ends.
    for (int w : {1, 2, 7, 8, 9, 15, 16, 17, 33}) {
        for (int h : {1, 7, 8, 9, 17, 40}) {
            // The seed comes from the size, so a failing size gives the same picture on each run.
            const auto g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(w * 100 + h));
            for (int p = 1; p <= 16; ++p) {
                for (bool vertical : {false, true}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " P=" << p << " vertical=" << vertical);
                    const auto expected = dwtest::ReferencePack(g, p, vertical);
                    // The same picture goes in as wide segments, as segments of 8 pixels and as
                    // bands of rows, and must give the same bytes each time: the result may not
                    // depend on how the pixels arrive.
                    ASSERT_EQ(Pack(g, p, vertical), expected);
                    ASSERT_EQ(Pack(g, p, vertical, 8), expected);
                    ASSERT_EQ(PackInBands(g, Plain(p, vertical)), expected);
                }
            }
        }
    }
}

TEST(Packing, BitOrdersMatchTheReference) {
    int checked = 0;
    for (auto [w, h] : {std::pair{1, 1}, {1, 40}, {7, 9}, {16, 8}, {17, 3}}) {
        const auto g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(w * 7 + h));
        for (int p : {1, 3, 8, 9, 16}) {
            for (bool vertical : {false, true}) {
                for (BitOrder order : {BitOrder::Usual, BitOrder::MsbFirst, BitOrder::LsbFirst}) {
                    Layout layout = Plain(p, vertical);
                    layout.bitOrder = order;
                    // The usual order depends on the direction: the first pixel is the high bit
                    // across and the low bit down. The reference takes the order as a plain yes or
                    // no, so it is settled here.
                    const bool msb = order == BitOrder::MsbFirst || (order == BitOrder::Usual && !vertical);
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " P=" << p << " vertical " << vertical
                                                    << " order " << static_cast<int>(order));
                    const auto expected = dwtest::ReferencePack(g, p, vertical, msb);
                    ASSERT_EQ(Pack(g, layout, 8), expected);
                    ASSERT_EQ(PackInBands(g, layout), expected);
                    ++checked;
                }
            }
        }
    }
    // Five sizes, five counts of pixels a byte, two directions and three orders make 150 rounds;
    // the count shows that no loop was passed over.
    EXPECT_EQ(checked, 5 * 5 * 2 * 3);
}

TEST(Packing, RefusesSegmentsOutsideThePicture) {
    PackedImage image(PackedLength(16, 2, Plain(8, false)));
    PixelPacker packer(16, 2, Plain(8, false), image);
    // The bits are all set, so anything written by a refused call would show in the check at the
    // end.
    const std::uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The arguments are the row, the first column, the bits and their number. Row 2 is just below
    // the picture, and 9 pixels from column 8 end one past its width of 16. The segment at column
    // 4 lies inside the picture but is still refused, as a segment must begin at a multiple of 8.
    EXPECT_THROW(packer.PutSegment(2, 0, bits, 8), std::out_of_range);
    EXPECT_THROW(packer.PutSegment(-1, 0, bits, 8), std::out_of_range);
    EXPECT_THROW(packer.PutSegment(0, 8, bits, 9), std::out_of_range);
    EXPECT_THROW(packer.PutSegment(0, 4, bits, 4), std::out_of_range);
    EXPECT_EQ(image.bytes, std::vector<std::uint8_t>(4, 0));
}

// Random values of `bits` bits for a w x h picture.
std::vector<std::uint32_t> RandomValues(int w, int h, int bits, std::uint32_t seed) {
    std::vector<std::uint32_t> v(static_cast<std::size_t>(w * h));
    // Shifting a 32-bit number by 32 is undefined in C++, so the full mask is written out for that
    // width.
    const std::uint32_t mask = bits == 32 ? ~0u : (1u << bits) - 1;
    for (auto& x : v) {
        // A xorshift step, which turns any seed but 0 into another one that is not 0. A seed of 0
        // would stay 0 and make all the values 0.
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        x = seed & mask;
    }
    return v;
}

// Hands the values to a packer row by row from the bottom, in pieces of 1, 2, 3, ...
// pixels, so that pieces start anywhere in a byte.
std::vector<std::uint8_t> PackValues(const std::vector<std::uint32_t>& values, int w, int h, int bits, const Layout& layout) {
    PackedImage image(PackedLength(w, h, bits, layout));
    if (image.Length() == 0) return {};
    ValuePacker packer(w, h, bits, layout, layout.bigEndian, image);
    for (int y = h - 1; y >= 0; --y) {
        int x = 0;
        // The pieces start over at 1 pixel on each row: a width of 7 is handed over as 1, 2, 3 and
        // 1.
        for (int piece = 1; x < w; ++piece) {
            const int n = std::min(piece, w - x);
            std::vector<std::uint8_t> bytes;
            std::vector<std::uint32_t> words;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t v = values[static_cast<std::size_t>(y * w + x + i)];
                bytes.push_back(static_cast<std::uint8_t>(v));
                words.push_back(v);
            }
            // Values of up to 8 bits go in as bytes and wider ones as 32-bit words. Both lists are
            // filled, but for wide values the byte list holds only their low 8 bits and is not
            // used.
            if (bits > 8) packer.PutWideValues(y, x, words.data(), n);
            else packer.PutValues(y, x, bytes.data(), n);
            x += n;
        }
    }
    return image.bytes;
}

TEST(Packing, ValuesOfEveryDepthMatchTheReference) {
    int checked = 0;
    for (int bits : {1, 2, 4, 8, 16, 24}) {
        for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {7, 9}, {16, 8}, {17, 3}, {33, 2}}) {
            const auto values = RandomValues(w, h, bits, static_cast<std::uint32_t>(bits * 1000 + w * 7 + h));
            for (bool vertical : {false, true}) {
                // Values wider than a byte are tested across only.
                if (bits > 8 && vertical) continue;
                for (BitOrder order : {BitOrder::Usual, BitOrder::MsbFirst, BitOrder::LsbFirst}) {
                    for (bool bigEndian : {true, false}) {
                        // Byte order makes no difference to a value that fits in one byte, so
                        // those depths run once and not twice.
                        if (bits <= 8 && !bigEndian) continue;
                        Layout layout = Plain(8, vertical);
                        layout.bitOrder = order, layout.bigEndian = bigEndian;
                        // One bit keeps its layouts' usual orders; wider values put the first pixel high.
                        const bool msb = order == BitOrder::MsbFirst || (order == BitOrder::Usual && !(bits == 1 && vertical));
                        SCOPED_TRACE(testing::Message() << bits << " bits " << w << "x" << h << " vertical " << vertical
                                                        << " order " << static_cast<int>(order) << " be " << bigEndian);
                        const auto packed = PackValues(values, w, h, bits, layout);
                        ASSERT_EQ(packed, dwtest::ReferencePackValues(values, w, h, bits, vertical, msb, bigEndian));
                        // Reads each pixel back from the packed bytes, so PackedValue is held to
                        // being the reverse of the packer and not just the packer to the
                        // reference.
                        for (int y = 0; y < h; ++y)
                            for (int x = 0; x < w; ++x)
                                ASSERT_EQ(PackedValue(packed, w, bits, layout, bigEndian, x, y),
                                          values[static_cast<std::size_t>(y * w + x)]);
                        ++checked;
                    }
                }
            }
        }
    }
    // The four depths up to 8 bits run in 6 sizes, 2 directions and 3 orders, which is 144 rounds;
    // the two wide ones run in 6 sizes, 3 orders and 2 byte orders, which is 72.
    EXPECT_EQ(checked, 6 * (4 * 2 * 3) + 2 * 6 * 3 * 2);
    // A grey OLED's two pixels a byte: the left one in the high nibble.
    EXPECT_EQ(PackValues({0x1, 0x2, 0xF, 0x0, 0x7}, 5, 1, 4, Layout{}), (std::vector<std::uint8_t>{0x12, 0xF0, 0x70}));
    EXPECT_EQ(PackValues({0xF800, 0x001F}, 2, 1, 16, Layout{}), (std::vector<std::uint8_t>{0xF8, 0x00, 0x00, 0x1F}));
}

TEST(Packing, PlanesHoldOneColourEach) {
    // Indexes of white (paper), black and red.
    const std::vector<std::uint32_t> indexes = {0, 1, 2, 1, 0, 2, 2, 2, 0, 0};
    // Three colours need only two planes: paper has none of its own and is where neither plane has
    // a bit.
    std::vector<PackedImage> planes;
    planes.emplace_back(PackedLength(10, 1, 1, Layout{}));
    planes.emplace_back(PackedLength(10, 1, 1, Layout{}));
    for (bool invert : {false, true}) {
        // Both rounds use the same buffers, so they are cleared to keep the bits of the first out
        // of the second.
        for (auto& p : planes) std::fill(p.bytes.begin(), p.bytes.end(), 0);
        PlanePacker packer(10, 1, Layout{}, invert, planes);
        std::vector<std::uint8_t> bytes(indexes.begin(), indexes.end());
        packer.PutValues(0, 0, bytes.data(), 10);
        const std::uint8_t flip = invert ? 0xFF : 0x00;
        // Index 1 stands at pixels 1 and 3, which gives 0x50, and index 2 at pixels 2, 5, 6 and 7,
        // which gives 0x27. Inverting turns over only real pixels: the second byte holds two of
        // them, so it becomes 0xC0 and its padding stays clear.
        EXPECT_EQ(planes[0].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x50 ^ flip), static_cast<std::uint8_t>(0x00 ^ (flip & 0xC0))}));
        EXPECT_EQ(planes[1].bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x27 ^ flip), static_cast<std::uint8_t>(0x00 ^ (flip & 0xC0))}));
    }
}

TEST(Packing, WideValuesAreTooLargeBeforeTheyOverflow) {
    try {
        // One byte a pixel makes 2147441940 bytes, just under the limit of 2147483647, so this
        // call has to return. If it threw, its message would name other numbers and fail the check
        // in the handler.
        PackedLength(46341, 46340, 8, Layout{});
        SUCCEED();
        // Three bytes a pixel make 2700000000, which no longer fits a signed 32-bit number, so the
        // refusal has to come from a wider calculation or a check made beforehand.
        PackedLength(30000, 30000, 24, Layout{});
        ADD_FAILURE() << "no refusal";
    } catch (const UnsupportedPicture& e) {
        EXPECT_STREQ(e.what(), "Picture is too large: 30000 x 30000 pixels of 24 bits make more than 2147483647 bytes");
    }
}

}  // namespace
}  // namespace dotwright::packing
