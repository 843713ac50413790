// The whole conversion in process, from bitmap bytes to the C text, against the
// independent reference: every bitmap variant, sizes around multiples of 8, every
// PixelsPerByte from 1 to 16, both layouts; and the shaping in its order.
#include <gtest/gtest.h>

#include "conversion/conversion.hpp"
#include "conversion/describe.hpp"
#include "ink/survey.hpp"
#include "output/classic_text.hpp"
#include "output/text.hpp"
#include "picture/bitmap.hpp"
#include "picture/png.hpp"
#include "support/bmp_writer.hpp"
#include "support/png_writer.hpp"
#include "support/row_contract.hpp"
#include "support/function_picture.hpp"
#include "support/reference.hpp"
#include "support/sinks.hpp"
#include "version.hpp"

namespace dotwright {
namespace {

using dwtest::Compression;
using dwtest::Header;

// Runs the conversion in memory from bitmap bytes to C text. The rule is exact black, and p and
// vertical are the settings that vary. The picture is declared before the converter that reads
// from it, so it is destroyed after it.
std::string Convert(const std::vector<std::uint8_t>& file, int p, bool vertical) {
    auto picture = picture::LoadBitmap(platform::MemoryInputFile(file));
    conversion::Conversion c;
    c.layout.pixelsPerByte = p;
    c.layout.vertical = vertical;
    c.ink.rule = ink::Rule::ExactBlack;
    conversion::Converter converter(*picture, c);
    // Pack gives one image for each array. Neither planes nor a mask is asked for here, so the
    // first image is the one wanted, and it is moved out of the temporary vector before that goes
    // away.
    const packing::PackedImage image = std::move(converter.Pack(0)[0]);
    dwtest::StringSink sink;
    // The name "pic" and the three true flags of the size prefix have to agree with the arguments
    // given to ReferenceText in the test below, since the two texts are compared whole.
    output::WriteClassicArray(sink, "pic", picture->Width(), picture->Height(), output::SizePrefix{true, true, true},
                              image.bytes);
    return sink.text;
}

// Writes the same random grid in each header, format and size that the writer can express, then
// converts it at 16 values of P in both layouts. The expected text is made from the grid itself
// and not from the file, so an error in reading the bitmap shows as well as one in packing.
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
    // Widths and heights fall on and beside 8 and 16, where the last byte is just full, one pixel
    // short or one pixel over. At 8 pixels a byte a row of 8 fills one byte, while a row of 9
    // needs a second byte for its last pixel.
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
                // The seed depends on the size alone, so a given size has the same grid under each
                // header and format: 7 x 9 gives 7 * 31 + 9 = 226. A failure in one format can
                // then be set against another that passes.
                options.seed = static_cast<std::uint32_t>(w * 31 + h);
                const auto grid = dwtest::RandomGrid(w, h, options.seed);
                std::vector<std::uint8_t> file;
                try {
                    // Nothing but the writing stands inside the try, so an invalid_argument thrown
                    // by the conversion is not taken for a combination to skip.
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
    // Guards against the skipping above leaving little to test. Each file adds 16 * 2 = 32 checks,
    // and 8 headers, 15 formats and 6 sizes could give at most 23040, so passing needs at least
    // 313 of the 720 files to be written.
    EXPECT_GT(checked, 10000);
}

// With planes set, each palette colour after the first gets a one-bit array of its own, named
// after the colour, and white as the paper gets none. A pixel sets its bit in the plane of the
// nearest palette colour.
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
        // Inversion flips the bits of pixels but leaves the padding clear. A row of 10 uses all of
        // its first byte and the top two bits of its second, hence the masks 0xFF and 0xC0: the
        // red row 0x87 0xC0 becomes 0x78 0x00.
        const std::uint8_t f = invert ? 0xFF : 0x00, g = invert ? 0xC0 : 0x00;  // rows of 10 bits in two bytes
        // Two bytes a row, three rows. Only row 1 has black, at x 0 to 4, which is 11111000 or
        // 0xF8.
        const std::vector<std::uint8_t> blackPlane = {static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                      static_cast<std::uint8_t>(0xF8 ^ f), static_cast<std::uint8_t>(0x00 ^ g),
                                                      static_cast<std::uint8_t>(0x00 ^ f), static_cast<std::uint8_t>(0x00 ^ g)};
        // Only row 2 has red: the pink pixel at x 0 and red from x 5 to 9. That is 10000111 in the
        // first byte, 0x87, and 11 at the top of the second, 0xC0.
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
    // Column 0 from the bottom up is pink, black, white, so the first turned row has black as its
    // second pixel, 01000000, and red as its first, 10000000.
    const auto planes = turned.Pack(0);
    EXPECT_EQ(planes[0].bytes[0], 0x40);  // black at row 1 of column 0
    EXPECT_EQ(planes[1].bytes[0], 0x80);  // the pink pixel, now red, at row 2
}

// The mask is packed in a pass of its own layout, one bit a pixel beside four bits of grey, so the
// flip has to reach both arrays. The two kinds of pixel share the same black colour and differ in
// alpha alone: the opaque one becomes 0xF and the transparent one 0.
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
    // Unflipped, a row would start with the black pixel, giving 0xF0 0x00 in grey and 0x80 in the
    // mask. Flipped, the pixel is third: the high half of the second grey byte, and bit 0x20 of
    // the mask.
    const auto arrays = converter.Pack(0);
    // Flipped: the black pixel is the last of each row, two pixels a byte, left high.
    EXPECT_EQ(arrays[0].bytes, (std::vector<std::uint8_t>{0x00, 0xF0, 0x00, 0xF0}));
    // The mask: rows along bytes, most significant bit first.
    EXPECT_EQ(arrays[1].bytes, (std::vector<std::uint8_t>{0x20, 0x20}));
}

// Hands a reader's rows on one at a time, as readers of wide pictures give them, and
// counts the rows that came together.
class OneRowAtATime final : public picture::RowSink {
public:
    // Keeps references to both the next sink and the counter, so each has to outlive this object.
    explicit OneRowAtATime(picture::RowSink& next, std::int64_t& together) : next_(next), together_(together) {}
    void SetPalette(const picture::Rgba* colours) override { next_.SetPalette(colours); }
    void PutPixels(std::int32_t y, std::int32_t x0, std::int32_t count, picture::PixelFormat format,
                   const std::uint8_t* data) override {
        next_.PutPixels(y, x0, count, format, data);
    }
    void PutRun(std::int32_t y, std::int32_t x0, std::int32_t count, std::uint8_t index) override {
        next_.PutRun(y, x0, count, index);
    }
    void PutRows(std::int32_t y0, std::int32_t rows, std::int32_t width, picture::PixelFormat format,
                 const std::uint8_t* data, std::size_t stride) override {
        // A call with a single row is not counted, since it is no different from rows given one by
        // one. A call with 37 rows adds 37.
        if (rows > 1) together_ += rows;
        // The qualified call runs the base class's version, where a plain call would come back to
        // this override without end. The next sink's own PutRows is never called from here, so any
        // faster path it has for several rows is left out.
        RowSink::PutRows(y0, rows, width, format, data, stride);
    }

private:
    picture::RowSink& next_;
    std::int64_t& together_;
};

// Stands in for a picture and passes its properties through unchanged, but puts OneRowAtATime
// between the reader and the sink. A converter given this and one given the source therefore
// differ only in how the rows arrive.
class RowsAlone final : public picture::Picture {
public:
    explicit RowsAlone(picture::Picture& source) : source_(source) {}
    const char* FormatName() const override { return source_.FormatName(); }
    std::int32_t Width() const override { return source_.Width(); }
    std::int32_t Height() const override { return source_.Height(); }
    bool RowsFromTheTop() const override { return source_.RowsFromTheTop(); }
    void ReadFrame(std::int32_t frame, picture::RowSink& sink) override {
        OneRowAtATime one(sink, together);
        source_.ReadFrame(frame, one);
    }
    // Adds up over all reads of this object and is not reset between them, so a picture converted
    // many times counts its rows each time.
    std::int64_t together = 0;

private:
    picture::Picture& source_;
};

// Every segment of ink a tap is shown, as text.
class SegmentLog final : public ink::InkSink {
public:
    // Writes one line a segment, as row, start, count, then the bytes in decimal: row 3 from 0
    // with nine pixels set gives "3,0,9:255 128 " when the unused bits are clear. The count is
    // rounded up to whole bytes, so unused bits in the last byte are compared too.
    void PutSegment(std::int32_t y, std::int32_t x0, const std::uint8_t* bits, std::int32_t count) override {
        log += std::to_string(y) + "," + std::to_string(x0) + "," + std::to_string(count) + ":";
        for (std::int32_t k = 0; k < (count + 7) / 8; ++k) log += std::to_string(bits[k]) + " ";
        log += "\n";
    }
    std::string log;
};

// Converts each picture twice with the same settings, once as the reader gives its rows and once
// through RowsAlone, and requires equal bytes, tap segments and survey counts. This holds any
// handling of several rows at once to the results of the row by row way.
TEST(Conversion, NarrowRowsGivenTogetherMakeWhatRowsOneByOneMake) {
    // Colours of every kind of pixel: opaque, half and wholly transparent, black, grey
    // on either side of the threshold; few enough for a palette of four bits.
    const dwtest::Rgba8 inks[] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {120, 130, 140, 255}, {200, 60, 20, 255},
                                  {10, 200, 90, 128}, {0, 0, 0, 0},         {250, 250, 10, 40},   {60, 60, 60, 255}};
    const struct {
        int colourType, bitDepth;
    } kinds[] = {{0, 1}, {0, 8}, {3, 4}, {2, 8}, {2, 16}, {4, 8}, {6, 8}};
    const ink::Rule rules[] = {ink::Rule::ExactBlack, ink::Rule::Threshold, ink::Rule::FloydSteinberg,
                               ink::Rule::Atkinson,   ink::Rule::Bayer,     ink::Rule::Alpha};
    const struct {
        shaping::Rotation rotation;
        shaping::Flip flip;
    } turns[] = {{shaping::Rotation::None, shaping::Flip::None},
                 {shaping::Rotation::Quarter, shaping::Flip::None},
                 {shaping::Rotation::None, shaping::Flip::Vertical}};
    std::uint32_t seed = 12345;
    // Steps a linear congruential generator, whose unsigned overflow simply wraps, and returns the
    // upper 16 bits. The low bits of such a generator repeat quickly, and a remainder by the eight
    // inks would use just the lowest three. The seed runs on through all the pictures, so adding a
    // kind or size changes those after it.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    std::int64_t together = 0;
    int compared = 0;
    for (const auto& kind : kinds) {
        for (int w : {1, 2, 7, 9}) {
            // One row, a few, and more than a window of rows: an odd number of each.
            const int window = picture::kPiecePixels / w;
            // Adding 3 to an even window or 2 to an odd one gives an odd height above the window
            // in both cases: a window of 100 or of 101 would give 103. The last window is then
            // only partly filled.
            for (int h : {1, 37, window + (window % 2 == 0 ? 3 : 2)}) {
                // A new ink is drawn at every fifth pixel of the whole picture, not of each row.
                // At a width of 7 the runs begin at x 0 and 5 in row 0 and at x 3 in row 1, so the
                // rows differ from one another.
                std::vector<dwtest::Rgba8> colours(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                // Runs of a colour, so that diffusion carries its error down the rows.
                for (std::size_t i = 0; i < colours.size(); ++i)
                    colours[i] = i % 5 == 0 || i == 0 ? inks[next() % std::size(inks)] : colours[i - 1];
                dwtest::PngOptions options;  // the five filters in turn
                const auto file = dwtest::WritePng(dwtest::ImageFromColours(w, h, colours, kind.colourType, kind.bitDepth), options);
                auto png = picture::LoadPng(platform::MemoryInputFile(file));
                {
                    // The rows read together are the colours written, as the depth keeps them.
                    dwtest::RowContract read(w, h);
                    png->ReadFrame(0, read);
                    read.Finish();
                    ASSERT_EQ(read.violation, "");
                    for (std::size_t i = 0; i < colours.size(); ++i) {
                        const auto [r, g, b, a] = colours[i];
                        // The grey expected is the red channel, not a luma. At one bit it is cut
                        // at 128, so the ink (120, 130, 140) reads as 0 at depth 1 and as 120 at
                        // depth 8.
                        const std::uint8_t grey = kind.bitDepth == 1 ? (r >= 128 ? 255 : 0) : r;
                        // Colour types 3 and 6 keep all four channels and use this as it stands.
                        // Types 0 and 2 lose their alpha and read as opaque, and type 4 keeps
                        // alpha beside its grey.
                        picture::Rgba want{r, g, b, a};
                        if (kind.colourType == 0) want = {grey, grey, grey, 255};
                        if (kind.colourType == 2) want.a = 255;
                        if (kind.colourType == 4) want = {r, r, r, a};
                        ASSERT_EQ(read.pixels[i], want) << "colour type " << kind.colourType << " depth "
                                                        << kind.bitDepth << " " << w << " x " << h << " pixel " << i;
                    }
                }
                RowsAlone alone(*png);
                // Without watch, no tap or survey is handed to Pack, so the log is empty and the
                // survey holds its starting counts: only the bytes are then really compared. The
                // survey text is appended to, so the caller has to pass an empty string.
                auto pack = [&](picture::Picture& picture, const conversion::Conversion& c, bool watch, std::string& log,
                                std::string& survey) {
                    conversion::Converter converter(picture, c);
                    SegmentLog tap;
                    ink::Survey seen;
                    auto images = watch ? converter.Pack(0, &tap, &seen) : converter.Pack(0);
                    log = tap.log;
                    for (auto b : {ink::Background::White, ink::Background::Black})
                        for (auto n : seen.Histogram(b)) survey += std::to_string(n) + " ";
                    survey += std::to_string(seen.Opaque()) + " " + std::to_string(seen.OpaqueLight());
                    std::vector<std::vector<std::uint8_t>> bytes;
                    for (const auto& image : images) bytes.push_back(image.bytes);
                    return bytes;
                };
                // An ASSERT in a lambda leaves only the lambda, so after a mismatch the loops go
                // on to the next settings. The failed case is not counted, and the total at the
                // end falls short as well.
                auto same = [&](const conversion::Conversion& c, bool watch, const std::string& what) {
                    SCOPED_TRACE(testing::Message() << "colour type " << kind.colourType << " depth " << kind.bitDepth
                                                    << " " << w << " x " << h << " " << what);
                    std::string logA, logB, surveyA, surveyB;
                    const auto a = pack(*png, c, watch, logA, surveyA);
                    const auto b = pack(alone, c, watch, logB, surveyB);
                    ASSERT_EQ(a, b);
                    ASSERT_EQ(logA, logB);
                    ASSERT_EQ(surveyA, surveyB);
                    ++compared;
                };
                for (std::size_t t = 0; t < std::size(turns); ++t) {
                    for (bool vertical : {false, true}) {
                        conversion::Conversion c;
                        c.shaping.rotation = turns[t].rotation;
                        c.shaping.flip = turns[t].flip;
                        c.layout.vertical = vertical;
                        // Inversion is tied to the quarter turn, which covers it without doubling
                        // the number of cases.
                        c.ink.invert = t == 1;
                        for (ink::Rule rule : rules) {
                            c.ink.rule = rule;
                            // Three pixels a byte for two rules: the packer's general case.
                            const bool three = rule == ink::Rule::Threshold || rule == ink::Rule::Bayer;
                            for (int p : {8, 3}) {
                                if (p == 3 && !three) continue;
                                c.layout.pixelsPerByte = p;
                                same(c, true, "rule " + std::to_string(static_cast<int>(rule)) + " turn " +
                                                  std::to_string(t) + " vertical " + std::to_string(vertical) +
                                                  " P=" + std::to_string(p));
                            }
                        }
                        // The settings object carries over from the ink cases, where the quarter
                        // turn set invert, so the value cases first put both fields back.
                        c.layout.pixelsPerByte = 8;
                        c.ink.invert = false;
                        for (ink::Rule rule : {ink::Rule::Threshold, ink::Rule::FloydSteinberg}) {
                            c.ink.rule = rule;
                            // Set again on each pass, because the pass before may have left the
                            // kind at Colour.
                            c.ink.values.kind = ink::Values::Kind::Grey;
                            c.ink.values.greyBits = 4;
                            c.mask = rule == ink::Rule::Threshold;
                            same(c, false, "grey 4, rule " + std::to_string(static_cast<int>(rule)) + " turn " +
                                               std::to_string(t) + " vertical " + std::to_string(vertical));
                            // The mask belongs to the grey case alone and is cleared before the
                            // colour case reuses the same settings.
                            c.mask = false;
                            if (vertical) continue;  // colour values run along rows only
                            c.ink.values.kind = ink::Values::Kind::Colour;
                            c.ink.values.colour = ink::ColourFormat::Rgb565;
                            same(c, false, "rgb565, rule " + std::to_string(static_cast<int>(rule)) + " turn " +
                                               std::to_string(t));
                        }
                    }
                }
                together += alone.together;
            }
        }
    }
    // Kinds, widths, heights and turns make 7 * 4 * 3 * 3 = 252. For each, two layouts run six
    // rules at P=8 and two again at P=3, which is 16, then two grey rules in both layouts are 4,
    // and two RGB565 rules along rows are 2: 22 in all, 5544 together. A change to the loops has
    // to be made here too.
    EXPECT_EQ(compared, 7 * 4 * 3 * 3 * (2 * (6 + 2) + 2 * 2 + 2));
    // The reader gave the rows of every picture but those of one row together.
    EXPECT_GT(together, 0);
}

// The same comparison for bitmaps, with files stored in both row orders, since a bottom-up file
// holds its last row first. No survey is taken here, so the packed bytes and the tap's segments
// are what is compared.
TEST(Conversion, NarrowBitmapRowsGivenTogetherMakeWhatRowsOneByOneMake) {
    const ink::Rule rules[] = {ink::Rule::ExactBlack, ink::Rule::Threshold, ink::Rule::FloydSteinberg, ink::Rule::Bayer};
    std::int64_t together = 0;
    int compared = 0;
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        for (bool top : {false, true}) {
            for (auto [w, h] : {std::pair{1, 40001}, {3, 37}, {9, 5003}}) {
                dwtest::BmpOptions options;
                options.bpp = bpp;
                options.topDown = top;
                // The file's options and the grid have separate seeds: at 8 bits a pixel, the 1 x
                // 40001 picture uses 9 here and 40009 for the grid.
                options.seed = static_cast<std::uint32_t>(bpp + w);
                const auto file = dwtest::WriteBmp(dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(h + bpp)), options);
                auto bmp = picture::LoadBitmap(platform::MemoryInputFile(file));
                RowsAlone alone(*bmp);
                for (ink::Rule rule : rules) {
                    for (bool vertical : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "bpp " << bpp << " top-down " << top << " " << w << " x " << h
                                                        << " rule " << static_cast<int>(rule) << " vertical " << vertical);
                        conversion::Conversion c;
                        c.ink.rule = rule;
                        c.layout.vertical = vertical;
                        // Takes the settings by reference from the enclosing loop, so the two
                        // calls below convert with the same ones.
                        auto pack = [&](picture::Picture& picture, std::string& log) {
                            conversion::Converter converter(picture, c);
                            SegmentLog tap;
                            auto images = converter.Pack(0, &tap);
                            log = tap.log;
                            std::vector<std::vector<std::uint8_t>> bytes;
                            for (const auto& image : images) bytes.push_back(image.bytes);
                            return bytes;
                        };
                        std::string logA, logB;
                        const auto a = pack(*bmp, logA);
                        const auto b = pack(alone, logB);
                        // Here the ASSERT stands in the test body itself, so the first mismatch
                        // ends the whole test.
                        ASSERT_EQ(a, b);
                        ASSERT_EQ(logA, logB);
                        ++compared;
                    }
                }
                together += alone.together;
            }
        }
    }
    EXPECT_EQ(compared, 6 * 2 * 3 * 4 * 2);
    // If the reader gave only single rows, both sides would take the same path and the comparisons
    // would prove nothing.
    EXPECT_GT(together, 0);
}

TEST(Conversion, DescribesTheShapingInItsOrder) {
    // What Describe says of a default Conversion. Shaping is added after it, so the expectations
    // below begin with this text.
    const std::string rule = "horizontal bytes, 8 pixels per byte, most significant bit first, ink: luma below 128";
    // Applies the change to the shaping of a fresh Conversion, so nothing carries over from one
    // expectation to the next.
    auto with = [](auto change) {
        conversion::Conversion c;
        change(c.shaping);
        return conversion::Describe(c);
    };
    EXPECT_EQ(with([](shaping::Shaping&) {}), rule);
    EXPECT_EQ(with([](shaping::Shaping& s) {
                  s.crop = shaping::Rect{2, 3, 40, 20};
                  s.trim = true;
                  // The fields are brightness, contrast and gamma in thousandths, while the text
                  // names them the other way round. 2200 is written as 2.2 without trailing zeros,
                  // and a positive contrast gets its sign.
                  s.levels = shaping::Levels{-5, 30, 2200};
                  s.scale = 2;
                  s.canvas = shaping::Size{128, 64};
                  s.align = shaping::Align::BottomLeft;
                  s.rotation = shaping::Rotation::Half;
              }),
              rule + ", cropped to 40 x 20 at 2,3, trimmed, gamma 2.2, contrast +30, brightness -5, scaled 2 times, "
                     "on a canvas of 128 x 64, bottom left, turned 180 degrees");
    // A zero side means that side was not given, so only the other is named.
    EXPECT_EQ(with([](shaping::Shaping& s) { s.resize = shaping::Size{128, 0}; }), rule + ", resized to 128 wide");
    EXPECT_EQ(with([](shaping::Shaping& s) { s.resize = shaping::Size{0, 64}; }), rule + ", resized to 64 high");
    EXPECT_EQ(with([](shaping::Shaping& s) {
                  // Levels are described before the resize although they are set after it here:
                  // the order of the text is fixed and does not follow the assignments. Brightness
                  // and contrast keep their defaults and go unmentioned.
                  s.resize = shaping::Size{10, 5};
                  s.levels.gammaThousandths = 125;
              }),
              rule + ", gamma 0.125, resized to 10 x 5");
}

}  // namespace
}  // namespace dotwright
