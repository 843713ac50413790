// The whole conversion in process, from bitmap bytes to the C text, against the
// independent reference: every bitmap variant, sizes around multiples of 8, every
// PixelsPerByte from 1 to 16, both layouts; and the shaping in its order.
#include <gtest/gtest.h>

#include "conversion/conversion.hpp"
#include "output/text.hpp"
#include "picture/bitmap.hpp"
#include "support/bmp_writer.hpp"
#include "support/function_picture.hpp"
#include "support/reference.hpp"
#include "support/sinks.hpp"
#include "version.hpp"

namespace dotwright {
namespace {

using dwtest::Compression;
using dwtest::Header;

std::string Convert(const std::vector<std::uint8_t>& file, int p, bool vertical) {
    auto picture = picture::LoadBitmap(platform::MemoryInputFile(file));
    conversion::Conversion c;
    c.layout.pixelsPerByte = p;
    c.layout.vertical = vertical;
    c.ink.rule = ink::Rule::ExactBlack;
    conversion::Converter converter(*picture, c);
    const packing::PackedImage image = std::move(converter.Pack(0)[0]);
    dwtest::StringSink sink;
    output::WriteClassicArray(sink, "pic", picture->Width(), picture->Height(), output::SizePrefix{true, true, true},
                              image.bytes);
    return sink.text;
}

TEST(Pipeline, ByteExactForEveryVariant) {
    const Header headers[] = {Header::Core12, Header::Os2v2_16, Header::Os2v2_64, Header::Info40,
                              Header::V2_52,  Header::V3_56,    Header::V4_108,   Header::V5_124};
    const struct {
        int bpp;
        Compression compression;
        bool topDown;
    } formats[] = {
        {1, Compression::None, false},      {1, Compression::None, true},       {2, Compression::None, false},
        {4, Compression::None, false},      {4, Compression::Rle, false},       {8, Compression::None, true},
        {8, Compression::Rle, false},       {16, Compression::None, false},     {16, Compression::BitFields, true},
        {16, Compression::AlphaBitFields, false}, {24, Compression::None, false}, {24, Compression::None, true},
        {32, Compression::None, false},     {32, Compression::BitFields, false}, {32, Compression::AlphaBitFields, true},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 9}, {8, 8}, {9, 16}, {16, 17}, {17, 7}};
    int checked = 0;
    for (Header header : headers) {
        for (const auto& f : formats) {
            for (auto [w, h] : sizes) {
                dwtest::BmpOptions options;
                options.header = header;
                options.bpp = f.bpp;
                options.compression = f.compression;
                options.topDown = f.topDown;
                options.seed = static_cast<std::uint32_t>(w * 31 + h);
                const auto grid = dwtest::RandomGrid(w, h, options.seed);
                std::vector<std::uint8_t> file;
                try {
                    file = dwtest::WriteBmp(grid, options);
                } catch (const std::invalid_argument&) {
                    continue;  // not expressible with this header
                }
                for (int p = 1; p <= 16; ++p) {
                    for (bool vertical : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "header " << static_cast<int>(header) << " bpp " << f.bpp
                                                        << " compression " << static_cast<int>(f.compression) << " "
                                                        << w << "x" << h << " P=" << p << " vertical=" << vertical);
                        ASSERT_EQ(Convert(file, p, vertical),
                                  dwtest::ReferenceText("pic", w, h, dwtest::ReferencePack(grid, p, vertical), true,
                                                        true, true, kHomePage));
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST(Conversion, PlanesOfAPictureInWhiteBlackAndRed) {
    // White paper, a black row, a red row, and a pink pixel that is nearest to red.
    const picture::Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{255, 0, 0, 255}, pink{250, 120, 120, 255};
    dwtest::FunctionPicture picture(10, 3, [&](std::int32_t x, std::int32_t y) {
        if (y == 1) return x < 5 ? black : white;
        if (y == 2) return x >= 5 ? red : x == 0 ? pink : white;
        return white;
    });
    conversion::Conversion c;
    c.ink.values.kind = ink::Values::Kind::Palette;
    c.ink.values.palette = {white, black, red};
    c.planes = true;
    for (bool invert : {false, true}) {
        c.ink.invert = invert;
        conversion::Converter converter(picture, c);
        ASSERT_EQ(converter.Arrays().size(), 2u);
        EXPECT_EQ(converter.Arrays()[0].suffix, "_black");
        EXPECT_EQ(converter.Arrays()[1].suffix, "_red");
        const auto planes = converter.Pack(0);
        const std::uint8_t f = invert ? 0xFF : 0x00, g = invert ? 0xC0 : 0x00;  // rows of 10 bits in two bytes
        const std::vector<std::uint8_t> blackPlane = {static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                      static_cast<std::uint8_t>(0xF8 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                      static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g)};
        const std::vector<std::uint8_t> redPlane = {static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                    static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                    static_cast<std::uint8_t>(0x87 ^ f), static_cast<std::uint8_t>(0xC0 ^ g)};
        EXPECT_EQ(planes[0].bytes, blackPlane) << "invert " << invert;
        EXPECT_EQ(planes[1].bytes, redPlane) << "invert " << invert;
    }
    // Turned, the planes turn with the picture: column 0 from the bottom up is the first row.
    c.ink.invert = false;
    c.shaping.rotation = shaping::Rotation::Quarter;
    conversion::Converter turned(picture, c);
    EXPECT_EQ(turned.Size(), (shaping::Size{3, 10}));
    const auto planes = turned.Pack(0);
    EXPECT_EQ(planes[0].bytes[0], 0x40);  // black at row 1 of column 0
    EXPECT_EQ(planes[1].bytes[0], 0x80);  // the pink pixel, now red, at row 2
}

TEST(Conversion, GreyWithAMaskTurnsBothAlike) {
    // A 3 x 2 picture: opaque black on the left, transparent on the right.
    dwtest::FunctionPicture picture(3, 2, [](std::int32_t x, std::int32_t) {
        return x == 0 ? picture::Rgba{0, 0, 0, 255} : picture::Rgba{0, 0, 0, 0};
    });
    conversion::Conversion c;
    c.ink.values.kind = ink::Values::Kind::Grey;
    c.ink.values.greyBits = 4;
    c.mask = true;
    c.shaping.flip = shaping::Flip::Horizontal;
    conversion::Converter converter(picture, c);
    ASSERT_EQ(converter.Arrays().size(), 2u);
    EXPECT_EQ(converter.Arrays()[1].suffix, "_mask");
    const auto arrays = converter.Pack(0);
    // Flipped: the black pixel is the last of each row, two pixels a byte, left high.
    EXPECT_EQ(arrays[0].bytes, (std::vector<std::uint8_t>{0x00, 0xF0, 0x00, 0xF0}));
    // The mask: rows along bytes, most significant bit first.
    EXPECT_EQ(arrays[1].bytes, (std::vector<std::uint8_t>{0x20, 0x20}));
}

TEST(Conversion, DescribesTheShapingInItsOrder) {
    const std::string rule = "horizontal bytes, 8 pixels per byte, most significant bit first, ink: luma below 128";
    auto with = [](auto change) {
        conversion::Conversion c;
        change(c.shaping);
        return conversion::Describe(c);
    };
    EXPECT_EQ(with([](shaping::Shaping&) {}), rule);
    EXPECT_EQ(with([](shaping::Shaping& s) {
                  s.crop = shaping::Rect{2, 3, 40, 20};
                  s.trim = true;
                  s.levels = shaping::Levels{-5, 30, 2200};
                  s.scale = 2;
                  s.canvas = shaping::Size{128, 64};
                  s.align = shaping::Align::BottomLeft;
                  s.rotation = shaping::Rotation::Half;
              }),
              rule + ", cropped to 40 x 20 at 2,3, trimmed, gamma 2.2, contrast +30, brightness -5, scaled 2 times, "
                     "on a canvas of 128 x 64, bottom left, turned 180 degrees");
    EXPECT_EQ(with([](shaping::Shaping& s) { s.resize = shaping::Size{128, 0}; }), rule + ", resized to 128 wide");
    EXPECT_EQ(with([](shaping::Shaping& s) { s.resize = shaping::Size{0, 64}; }), rule + ", resized to 64 high");
    EXPECT_EQ(with([](shaping::Shaping& s) {
                  s.resize = shaping::Size{10, 5};
                  s.levels.gammaThousandths = 125;
              }),
              rule + ", gamma 0.125, resized to 10 x 5");
}

}  // namespace
}  // namespace dotwright
