// The whole conversion in process, from bitmap bytes to the C text, against the
// independent reference: every bitmap variant, sizes around multiples of 8, every
// PixelsPerByte from 1 to 16, both layouts; and the shaping in its order.
#include <gtest/gtest.h>

#include "conversion/conversion.hpp"
#include "output/text.hpp"
#include "picture/bitmap.hpp"
#include "support/bmp_writer.hpp"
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

}  // namespace
}  // namespace dotwright
