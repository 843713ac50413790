// The JPEG and WebP readers and the formats that are recognised but not read: turns
// by EXIF orientation, errors, memory on hostile sizes, each format's advice, and
// the decode against Pillow's on files that Pillow and ImageMagick write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/conversion.hpp"
#include "errors.hpp"
#include "picture/formats.hpp"
#include "picture/jpeg.hpp"
#include "picture/picture.hpp"
#include "picture/webp.hpp"
#include "shaping/fit.hpp"
#include "shaping/shaping.hpp"
#include "support/allocation_watch.hpp"
#include "support/function_picture.hpp"
#include "support/jpeg_writer.hpp"
#include "support/program.hpp"
#include "support/row_contract.hpp"
#include "working_memory.hpp"

namespace dotwright::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::MemoryInputFile;
namespace fs = std::filesystem;

std::unique_ptr<Picture> Load(const Bytes& file, bool orient = true, const std::string& name = "-") {
    LoadOptions options;
    options.orient = orient;
    options.name = name;
    return LoadPicture(MemoryInputFile(file), options);
}

std::vector<Rgba> Read(Picture& picture) {
    dwtest::RowContract rows(picture.Width(), picture.Height());
    picture.ReadFrame(0, rows);
    rows.Finish();
    EXPECT_EQ(rows.violation, "");
    return rows.pixels;
}

// "Kind: message" of the failure of `step`, or "" when it succeeds.
std::string Failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const InvalidPicture& e) {
        return std::string("InvalidPicture: ") + e.what();
    } catch (const TruncatedFile& e) {
        return std::string("TruncatedFile: ") + e.what();
    } catch (const UnsupportedPicture& e) {
        return std::string("UnsupportedPicture: ") + e.what();
    }
    return "";
}

// Six flat 8 x 8 blocks, "ABC/DEF", which JPEG keeps almost exactly.
const Rgba kBlocks[6] = {{200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255},
                         {220, 220, 30, 255}, {30, 220, 220, 255}, {240, 240, 240, 255}};

// The blocks are `side` pixels square.
dwtest::JpegImage Blocks(int orientation, int side = 8) {
    dwtest::JpegImage im;
    im.width = 3 * side, im.height = 2 * side, im.quality = 100, im.fullChroma = true, im.orientation = orientation;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const Rgba c = kBlocks[y / side * 3 + x / side];
            im.samples.insert(im.samples.end(), {c.r, c.g, c.b});
        }
    return im;
}

int Luma(Rgba c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

// The letters of the blocks as shown, read at the centre of each block of `side`
// pixels; by their luma where the picture is `grey` (and then every pixel is grey).
std::string ShowBlocks(Picture& picture, int side = 8, bool grey = false) {
    const std::vector<Rgba> pixels = Read(picture);
    std::string s;
    for (int by = 0; by < picture.Height() / side; ++by) {
        if (by != 0) s += '/';
        for (int bx = 0; bx < picture.Width() / side; ++bx) {
            const Rgba p = pixels[static_cast<std::size_t>((by * side + side / 2) * picture.Width() + bx * side + side / 2)];
            char letter = '?';
            for (int k = 0; k < 6; ++k) {
                const Rgba b = kBlocks[k];
                if (grey ? p.r == p.g && p.g == p.b && std::abs(p.r - Luma(b)) <= 4
                         : std::abs(p.r - b.r) <= 4 && std::abs(p.g - b.g) <= 4 && std::abs(p.b - b.b) <= 4)
                    letter = static_cast<char>('A' + k);
            }
            s += letter;
        }
    }
    return s;
}

// Each EXIF orientation as viewers show it, baseline and progressive; without
// orienting, the picture as stored.
TEST(JpegReader, EveryOrientation) {
    const char* shown[9] = {"ABC/DEF", "ABC/DEF", "CBA/FED", "FED/CBA", "DEF/ABC",
                            "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};
    for (bool progressive : {false, true})
        for (int o = 0; o <= 8; ++o) {
            SCOPED_TRACE("orientation " + std::to_string(o) + (progressive ? ", progressive" : ""));
            dwtest::JpegImage im = Blocks(o);
            im.progressive = progressive;
            const Bytes file = dwtest::WriteJpeg(im);
            auto picture = Load(file);
            EXPECT_STREQ(picture->FormatName(), "JPEG");
            EXPECT_EQ(ShowBlocks(*picture), shown[o]);
            EXPECT_EQ(ShowBlocks(*Load(file, false)), "ABC/DEF");
            // The marker walk that the Windows build reads the orientation with.
            EXPECT_EQ(JpegFileOrientation(file.data(), file.size()), o == 0 ? 1 : o);
            EXPECT_EQ(JpegFileOrientation(file.data(), 40), 1);
        }
}

// The orientation tag read from EXIF bodies of both byte orders, and 1 for anything
// that is not a whole, well-typed tag.
TEST(JpegReader, ExifOrientationOfHostileBodies) {
    const Bytes le = dwtest::ExifWithOrientation(6), be = dwtest::ExifWithOrientation(8, true);
    auto with = [](Bytes b, std::size_t at, std::uint8_t v) {
        b[at] = v;
        return b;
    };
    const struct {
        const char* name;
        Bytes body;
        int orientation;
    } cases[] = {
        {"little-endian", le, 6},
        {"big-endian", be, 8},
        {"cut inside the entry", Bytes(le.begin(), le.begin() + 24), 1},
        {"cut before the entry count", Bytes(le.begin(), le.begin() + 15), 1},
        {"not Exif", with(le, 0, 'e'), 1},
        {"no byte order", with(le, 6, 'X'), 1},
        {"not 42", with(le, 8, 43), 1},
        {"a LONG, not a SHORT", with(le, 18, 4), 1},
        {"two values", with(le, 20, 2), 1},
        {"value 9", with(le, 24, 9), 1},
        {"value 0", with(le, 24, 0), 1},
        {"first directory past the end", with(le, 10, 200), 1},
        {"65535 entries claimed", with(with(le, 14, 0xFF), 15, 0xFF), 6},
        {"empty", Bytes{}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ExifOrientation(c.body.data(), c.body.size()), c.orientation) << c.name;
}

// Grey comes through a grey palette, CMYK (Adobe's inverted, as libjpeg writes it) as
// the light its inks leave.
TEST(JpegReader, GreyAndCmyk) {
    dwtest::JpegImage grey;
    grey.width = 16, grey.height = 8, grey.components = 1, grey.quality = 100;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) grey.samples.push_back(x < 8 ? 40 : 210);
    auto g = Load(dwtest::WriteJpeg(grey));
    const std::vector<Rgba> gp = Read(*g);
    EXPECT_EQ(gp[3], (Rgba{40, 40, 40, 255}));
    EXPECT_EQ(gp[12], (Rgba{210, 210, 210, 255}));

    dwtest::JpegImage cmyk;
    cmyk.width = 16, cmyk.height = 8, cmyk.components = 4, cmyk.quality = 100;
    // libjpeg stores what it is given; CMYK writers give it the inverted values.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            cmyk.samples.insert(cmyk.samples.end(), x < 8 ? std::initializer_list<std::uint8_t>{255, 0, 255, 255}
                                                          : std::initializer_list<std::uint8_t>{255, 255, 255, 127});
    const std::vector<Rgba> cp = Read(*Load(dwtest::WriteJpeg(cmyk)));
    for (const auto& [at, want] : {std::pair<std::size_t, Rgba>{3, {255, 0, 255, 255}}, {12, {127, 127, 127, 255}}}) {
        EXPECT_NEAR(cp[at].r, want.r, 2) << at;
        EXPECT_NEAR(cp[at].g, want.g, 2) << at;
        EXPECT_NEAR(cp[at].b, want.b, 2) << at;
    }
}

// Where marker FF `code` starts in `file`, or its size.
std::size_t FindMarker(const Bytes& file, std::uint8_t code) {
    for (std::size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) return i;
    return file.size();
}

// A file cut anywhere is refused, at load or when read, and says where it ends.
TEST(JpegErrors, CutAnywhere) {
    for (bool progressive : {false, true}) {
        dwtest::JpegImage im = Blocks(6);
        im.progressive = progressive;
        const Bytes whole = dwtest::WriteJpeg(im);
        for (std::size_t n = 3; n + 2 < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            std::string loaded = "";
            std::unique_ptr<Picture> picture;
            const std::string atLoad = Failure([&] { picture = Load(cut); });
            const std::string got = atLoad.empty() ? Failure([&] { Read(*picture); }) : atLoad;
            EXPECT_TRUE(got == "TruncatedFile: JPEG image is not valid: the file ends early (before the image data)" ||
                        got == "TruncatedFile: JPEG image is not valid: the file ends early (in the image data)")
                << n << " bytes: " << got;
        }
    }
}

// Malformed headers are one line with libjpeg's cause; data precision other than
// 8 is not read, and 12 bits is said to be a valid picture.
TEST(JpegErrors, MalformedAndUnsupported) {
    const Bytes good = dwtest::WriteJpeg(Blocks(0));
    // The frame header: FF C0, its length, then precision, height, width.
    const std::size_t sof = FindMarker(good, 0xC0);
    ASSERT_LT(sof, good.size());
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    const struct {
        const char* name;
        Bytes file;
        std::string message;
    } cases[] = {
        {"a marker length of 1", patched(sof + 2, {0, 1}), "InvalidPicture: JPEG image is not valid: bogus marker length"},
        {"a width of 0", patched(sof + 7, {0, 0}), "InvalidPicture: JPEG image is not valid: empty JPEG image (DNL not supported)"},
        {"12-bit samples", patched(sof + 4, {12}),
         "UnsupportedPicture: 12-bit JPEG is not read: decode it to PNG first, e.g. ffmpeg -i FILE FILE.png"},
        {"4-bit samples", patched(sof + 4, {4}), "UnsupportedPicture: Unsupported JPEG image: unsupported JPEG data precision 4"},
        {"no frame before the scan", patched(sof, {0xFF, 0xFE}), "InvalidPicture: JPEG image is not valid: invalid JPEG file structure: SOS before SOF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Failure([&] { Read(*Load(c.file)); }), c.message) << c.name;
}

// Lossless and 12-bit pictures are valid and not read: refused with a way to convert
// them, by libjpeg's decoder and by the marker walk that the Windows build looks at
// first. The same hand-written file at 8 bits is read as the flat grey it holds. Other
// frames that libjpeg does not decode are unsupported; FF C8 is no frame at all.
TEST(JpegErrors, LosslessAndTwelveBitSayHowToConvert) {
    EXPECT_EQ(Read(*Load(dwtest::WriteFlatJpeg(0xC0, 8, 19, 10))), std::vector<Rgba>(190, Rgba{128, 128, 128, 255}));
    auto frame = [](Bytes file, std::uint8_t marker) {
        file[FindMarker(file, 0xC0) + 1] = marker;
        return file;
    };
    const std::string convert = " is not read: decode it to PNG first, e.g. ffmpeg -i ";
    const struct {
        const char* name;
        Bytes file;
        std::string given, message;
        bool advised;
    } cases[] = {
        {"lossless", dwtest::WriteFlatJpeg(0xC3, 8, 19, 10), "scan.jpg",
         "UnsupportedPicture: Lossless JPEG" + convert + "scan.jpg scan.png", true},
        {"lossless of 16 bits, from standard input", dwtest::WriteFlatJpeg(0xC3, 16, 7, 3), "-",
         "UnsupportedPicture: Lossless JPEG" + convert + "FILE FILE.png", true},
        {"lossless, arithmetic coding", frame(dwtest::WriteFlatJpeg(0xC3, 8, 5, 5), 0xCB), "a/x.jpg",
         "UnsupportedPicture: Lossless JPEG" + convert + "a/x.jpg a/x.png", true},
        {"12 bits, extended", dwtest::WriteFlatJpeg(0xC1, 12, 19, 10), "my photo.jpeg",
         "UnsupportedPicture: 12-bit JPEG" + convert + "'my photo.jpeg' 'my photo.png'", true},
        {"12 bits, progressive", frame(dwtest::WriteFlatJpeg(0xC1, 12, 9, 9), 0xC2), "p.jpg",
         "UnsupportedPicture: 12-bit JPEG" + convert + "p.jpg p.png", true},
        {"hierarchical", frame(dwtest::WriteFlatJpeg(0xC0, 8, 9, 9), 0xC5), "h.jpg",
         "UnsupportedPicture: Unsupported JPEG image: unsupported JPEG process: SOF type 0xc5", false},
        {"reserved FF C8", frame(dwtest::WriteFlatJpeg(0xC0, 8, 9, 9), 0xC8), "r.jpg",
         "InvalidPicture: JPEG image is not valid: unsupported JPEG process: SOF type 0xc8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Failure([&] { Load(c.file, true, c.given); }), c.message);
        const std::string walked = UnreadJpegAdvice(FirstJpegFrameHeader(c.file.data(), c.file.size()), c.given);
        EXPECT_EQ(walked, c.advised ? c.message.substr(std::string("UnsupportedPicture: ").size()) : "");
    }
}

// A header that claims a huge picture: sequential ones stream a band of rows (the
// data, which ends at a marker a few bytes in, goes on as libjpeg fills it, grey, as
// viewers show it), progressive ones need every coefficient and are refused before
// anything of that size is allocated.
TEST(JpegErrors, HugeClaimsInSmallFiles) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        dwtest::JpegImage im = Blocks(0);
        im.progressive = progressive;
        Bytes file = dwtest::WriteJpeg(im);
        const std::uint8_t marker = progressive ? 0xC2 : 0xC0;
        const std::size_t sof = FindMarker(file, marker);
        ASSERT_LT(sof, file.size());
        // 20000 x 20000
        file[sof + 5] = 0x4E, file[sof + 6] = 0x20, file[sof + 7] = 0x4E, file[sof + 8] = 0x20;
        dwtest::AllocationWatch watch;
        if (progressive) {
            // 2500 x 2500 blocks of 64 two-byte coefficients in each of three components
            // (2288.8 MiB), then libjpeg's rows, the band and a row (1.8 MiB).
            EXPECT_EQ(Failure([&] { Load(file); }),
                      "UnsupportedPicture: JPEG image is too large to decode: 20000 x 20000 pixels need 2291 MiB, more "
                      "than 1024 MiB");
        } else {
            auto picture = Load(file);
            EXPECT_EQ(picture->Width(), 20000);
            dwtest::RowContract rows(20000, 20000, false);
            picture->ReadFrame(0, rows);
            rows.Finish();
            EXPECT_EQ(rows.violation, "");
        }
        EXPECT_LE(watch.Largest(), 4u << 20);
    }
}

// The run's working-memory limit for one test, none again after it.
struct MemoryLimit {
    explicit MemoryLimit(std::uint64_t bytes) { SetWorkingMemoryLimit(bytes, "--max-memory"); }
    ~MemoryLimit() { SetWorkingMemoryLimit(0, "--max-memory"); }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
};

dwtest::JpegImage Noise(int width, int height, int components) {
    dwtest::JpegImage im;
    im.width = width, im.height = height, im.components = components, im.quality = 90;
    for (int i = 0; i < width * height * components; ++i) im.samples.push_back(static_cast<std::uint8_t>(i * 7 + i / 977));
    return im;
}

// A progressive picture holds every coefficient, a sequential one a band of rows: the
// figures differ by exactly the coefficients, blocks rounded to whole MCUs.
TEST(JpegMemory, ProgressivePicturesCountEveryCoefficient) {
    const struct {
        const char* name;
        int width, height, components;
        bool fullChroma;
        std::uint64_t coefficients;
    } cases[] = {
        // 125 x 88 blocks, 4:4:4.
        {"4:4:4", 1000, 700, 3, true, 3ull * 125 * 88 * 128},
        // Luma 126 x 88 blocks (MCUs of 2 x 2 blocks), chroma 63 x 44.
        {"4:2:0", 1000, 700, 3, false, (126ull * 88 + 2 * 63 * 44) * 128},
        {"grey", 1000, 700, 1, false, 125ull * 88 * 128},
        {"CMYK", 17, 9, 4, true, 4ull * 3 * 2 * 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dwtest::JpegImage im = Noise(c.width, c.height, c.components);
        im.fullChroma = c.fullChroma;
        const std::uint64_t sequential = Load(dwtest::WriteJpeg(im))->ReadingMemory(1);
        im.progressive = true;
        const std::uint64_t progressive = Load(dwtest::WriteJpeg(im))->ReadingMemory(1);
        EXPECT_EQ(progressive - sequential, c.coefficients);
        // A band of rows: libjpeg's and ours, well under a MiB at these widths.
        EXPECT_LT(sequential, 1u << 20);
    }
}

// The figure is what decoding holds: at a limit of exactly that, both the run and
// libjpeg (whose own limit is set from it) read the picture; a byte less, and it is
// refused with the run's line before libjpeg allocates.
TEST(JpegMemory, ReadAtItsFigureRefusedBelowIt) {
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        dwtest::JpegImage im = Noise(1000, 700, 3);
        im.progressive = progressive;
        im.orientation = progressive ? 6 : 1;  // a quarter turn holds the whole picture too
        const Bytes file = dwtest::WriteJpeg(im);
        const std::uint64_t figure = Load(file)->ReadingMemory(1);
        {
            const MemoryLimit limit(figure);
            EXPECT_EQ(Read(*Load(file)).size(), 700000u);
        }
        const MemoryLimit limit(figure - 1);
        auto picture = Load(file);
        const std::string size = progressive ? "700 x 1000" : "1000 x 700";
        EXPECT_EQ(Failure([&] { Read(*picture); }),
                  "UnsupportedPicture: Reading a JPEG of " + size + " pixels needs " + std::to_string((figure + (1 << 20) - 1) >> 20) +
                      " MiB of working memory, more than --max-memory " + std::to_string((figure - 1 + (1 << 20) - 1) >> 20) +
                      " MiB: give --max-memory 1G if the machine has that much, or a smaller picture");
    }
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEmptyApp1 = dwtest::JpegSegment(0xE1, {});

// The body of an APP1 segment of the longest length: EXIF whose only directory, with
// the orientation tag, is at its very end.
Bytes LongestExif(int orientation) {
    const Bytes tag = dwtest::ExifWithOrientation(orientation);  // its directory at TIFF offset 8
    const std::size_t directory = 0xFFFF - 2 - 6 - (tag.size() - 14);
    Bytes body(tag.begin(), tag.begin() + 14);
    body[10] = static_cast<std::uint8_t>(directory), body[11] = static_cast<std::uint8_t>(directory >> 8);
    body[12] = static_cast<std::uint8_t>(directory >> 16), body[13] = 0;
    body.resize(6 + directory, 0);
    body.insert(body.end(), tag.begin() + 14, tag.end());
    return body;
}

// The orientation comes from the first APP1 segment whose body is EXIF, wherever it
// stands among other segments (empty ones, XMP, comments, a second EXIF), in both
// decoders' readings (the marker walk is the Windows build's). Segments are passed
// over, not kept: a file that carries tens of thousands counts the memory of the
// same picture without them, and --no-orient shows it as stored.
TEST(JpegMarkers, TheFirstExifSegmentAmongManyTurnsThePicture) {
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    Bytes xmpBody(xmp.begin(), xmp.end());
    xmpBody.resize(3000, 'x');
    const Bytes comment = dwtest::JpegSegment(0xFE, Bytes(40, 'c'));
    const Bytes icc = dwtest::JpegSegment(0xE2, Bytes(500, 'i'));
    auto exif = [](int o) { return dwtest::JpegSegment(0xE1, dwtest::ExifWithOrientation(o)); };
    const char* shown[9] = {"ABC/DEF", "ABC/DEF", "CBA/FED", "FED/CBA", "DEF/ABC", "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};
    const struct {
        const char* name;
        Bytes segments;
        int orientation;
    } cases[] = {
        {"after 20000 empty APP1 segments", dwtest::Repeated(kEmptyApp1, 20000) + exif(6), 6},
        {"after XMP", dwtest::JpegSegment(0xE1, xmpBody) + exif(7), 7},
        {"the first of two", exif(3) + exif(6), 3},
        {"after a body too short for EXIF", dwtest::JpegSegment(0xE1, {'E', 'x', 'i', 'f', 0}) + exif(8), 8},
        {"after 5000 comments and colour profiles",
         dwtest::Repeated(comment, 5000) + dwtest::Repeated(icc, 500) + exif(5), 5},
        {"the longest segment, its tag at the end", dwtest::JpegSegment(0xE1, LongestExif(2)), 2},
        {"none among 20000 empty APP1 segments", dwtest::Repeated(kEmptyApp1, 20000), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = dwtest::Inserted(dwtest::WriteJpeg(Blocks(0)), 2, c.segments);
        auto picture = Load(file);
        EXPECT_EQ(ShowBlocks(*picture), shown[c.orientation]);
        EXPECT_EQ(picture->ReadingMemory(1), Load(dwtest::WriteJpeg(Blocks(c.orientation)))->ReadingMemory(1));
        EXPECT_EQ(JpegFileOrientation(file.data(), file.size()), c.orientation == 0 ? 1 : c.orientation);
        auto stored = Load(file, false);
        EXPECT_EQ(ShowBlocks(*stored), "ABC/DEF");
        EXPECT_EQ(stored->ReadingMemory(1), Load(dwtest::WriteJpeg(Blocks(0)))->ReadingMemory(1));
    }
}

// Many segments before the scan of a progressive picture (32 x 157, as a file found by
// fuzzing) decode as the picture without them; with a second frame header, before the
// scan or after it, that header is what the line names. (libjpeg kept every segment in
// its pool, which passed the memory limit set for the picture, and the line said the
// picture was too large to decode.)
TEST(JpegErrors, ManySegmentsAndASecondFrameHeader) {
    dwtest::JpegImage im = Noise(32, 157, 3);
    im.progressive = true;
    const Bytes file = dwtest::WriteJpeg(im);
    const Bytes sof = dwtest::SegmentOf(file, 0xC2);
    ASSERT_FALSE(sof.empty());
    const Bytes many = dwtest::Repeated(kEmptyApp1, 20000);
    const std::size_t scanEnd = dwtest::FirstScanEnd(file);
    EXPECT_EQ(Read(*Load(dwtest::Inserted(file, 2, many))), Read(*Load(file)));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"before the scan", dwtest::Inserted(file, 2, many + sof)},
        {"after the scan", dwtest::Inserted(dwtest::Inserted(file, scanEnd, sof), 2, many)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure([&] { Read(*Load(c.file)); }),
                  "InvalidPicture: JPEG image is not valid: invalid JPEG file structure: two SOF markers")
            << c.name;
}

// ---------------------------------------------------------------------------------
// Decoded smaller for a fit

// The reduction is the largest that leaves twice the fitted size or more along both
// sides, a side of n becoming n / factor rounded up; none where the picture fits.
TEST(JpegFit, TheReductionLeavesTwiceTheFittedSize) {
    using shaping::Size;
    const struct {
        Size picture, display, fitted;
        std::int32_t factor;
    } cases[] = {
        {{4000, 3000}, {128, 64}, {85, 64}, 8},
        {{4000, 3000}, {400, 300}, {400, 300}, 4},       // 500 x 375 at 1/8 is less than 800 x 600
        {{4000, 3000}, {1000, 750}, {1000, 750}, 2},     // exactly twice at 1/2
        {{4000, 3000}, {1001, 751}, {1001, 751}, 1},     // a pixel short at 1/2
        {{4001, 3001}, {1000, 750}, {1000, 750}, 2},     // 2001 x 1501, rounded up
        {{3000, 4000}, {128, 64}, {48, 64}, 8},
        {{64, 4096}, {128, 64}, {1, 64}, 8},             // the narrow side fitted to 1
        {{17, 17}, {8, 8}, {8, 8}, 1},                   // 9 x 9 at 1/2 is less than 16 x 16
        {{100, 50}, {128, 64}, {100, 50}, 1},            // fits: kept as it is
        {{128, 64}, {128, 64}, {128, 64}, 1},
        {{0, 0}, {128, 64}, {0, 0}, 1},
        {{4000, 3000}, {0, 64}, {4000, 3000}, 1},        // no display: FitPicture refuses it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width) + " x " + std::to_string(c.picture.height) + " to " +
                     std::to_string(c.display.width) + " x " + std::to_string(c.display.height));
        EXPECT_EQ(shaping::FittedSize(c.picture, c.display), c.fitted);
        EXPECT_EQ(shaping::FitReduction(c.picture, c.display), c.factor);
    }
}

// A picture decoded at 1/2, 1/4 and 1/8: each side that of the picture as shown,
// divided and rounded up, turned by its EXIF orientation as the whole picture is, every
// row once and whole, in the colours of the whole; grey and CMYK pictures too. No
// other factor, and no second reduction.
TEST(JpegFit, AReducedDecodeAtEveryScaleAndOrientation) {
    const char* shown[9] = {"ABC/DEF", "ABC/DEF", "CBA/FED", "FED/CBA", "DEF/ABC", "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};
    for (bool progressive : {false, true})
        for (int o = 0; o <= 8; ++o) {
            dwtest::JpegImage im = Blocks(o, 16);
            im.progressive = progressive;
            auto picture = Load(dwtest::WriteJpeg(im));
            for (const std::int32_t factor : {2, 4, 8}) {
                SCOPED_TRACE("orientation " + std::to_string(o) + (progressive ? ", progressive" : "") + ", 1/" +
                             std::to_string(factor));
                auto smaller = picture->Reduced(factor);
                ASSERT_NE(smaller, nullptr);
                EXPECT_STREQ(smaller->FormatName(), "JPEG");
                EXPECT_EQ(smaller->Width(), picture->Width() / factor);
                EXPECT_EQ(smaller->Height(), picture->Height() / factor);
                EXPECT_EQ(ShowBlocks(*smaller, 16 / factor), shown[o]);
                EXPECT_EQ(smaller->Reduced(2), nullptr);
            }
        }
    for (const int components : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(components) + " components");
        dwtest::JpegImage odd = Noise(50, 33, components);
        odd.orientation = 6;
        auto turned = Load(dwtest::WriteJpeg(odd));
        for (const auto& [factor, width, height] : {std::tuple{2, 17, 25}, {4, 9, 13}, {8, 5, 7}}) {
            auto smaller = turned->Reduced(factor);
            ASSERT_NE(smaller, nullptr);
            EXPECT_EQ(smaller->Width(), width);
            EXPECT_EQ(smaller->Height(), height);
            EXPECT_EQ(Read(*smaller).size(), static_cast<std::size_t>(width * height));
        }
        for (const std::int32_t factor : {0, 1, 3, 16}) EXPECT_EQ(turned->Reduced(factor), nullptr) << factor;
    }
}

// What decoding at a reduced scale holds is counted at that scale: the band of rows,
// libjpeg's rows and a quarter turn's copy shrink with it (a progressive picture keeps
// every coefficient whatever the scale); at exactly its figure the picture is read, a
// byte less and it is refused with the run's line, which names the scale.
TEST(JpegFit, AReducedDecodeCountsItsOwnMemory) {
    for (const bool progressive : {false, true}) {
        dwtest::JpegImage im = Noise(1000, 700, 3);
        im.progressive = progressive;
        im.orientation = 6;
        const Bytes file = dwtest::WriteJpeg(im);
        const std::uint64_t whole = Load(file)->ReadingMemory(1);
        std::uint64_t larger = whole;
        for (const std::int32_t factor : {2, 4, 8}) {
            SCOPED_TRACE(std::string(progressive ? "progressive" : "sequential") + ", 1/" + std::to_string(factor));
            auto picture = Load(file);
            auto smaller = picture->Reduced(factor);
            const std::uint64_t figure = smaller->ReadingMemory(1);
            EXPECT_LT(figure, larger);
            larger = figure;
            {
                const MemoryLimit limit(figure);
                EXPECT_EQ(Read(*smaller).size(), static_cast<std::size_t>(smaller->Width() * smaller->Height()));
            }
            const MemoryLimit limit(figure - 1);
            EXPECT_EQ(Failure([&] { Read(*smaller); }),
                      "UnsupportedPicture: Reading a JPEG of 700 x 1000 pixels at 1/" + std::to_string(factor) + " scale needs " +
                          std::to_string((figure + (1 << 20) - 1) >> 20) + " MiB of working memory, more than --max-memory " +
                          std::to_string((figure - 1 + (1 << 20) - 1) >> 20) +
                          " MiB: give --max-memory 1G if the machine has that much, or a smaller picture");
        }
        // The turn's copy, a byte a channel, is the most of a sequential picture's figure:
        // 2.0 MiB whole, 33 KiB at 1/8.
        if (!progressive) {
            EXPECT_LT(larger * 8, whole);
        }
    }
}

// The picture as a reader without reduced decodes hands it over.
class WholeDecode final : public Picture {
public:
    explicit WholeDecode(Picture& p) : p_(p) {}
    const char* FormatName() const override { return p_.FormatName(); }
    std::int32_t Width() const override { return p_.Width(); }
    std::int32_t Height() const override { return p_.Height(); }
    std::uint64_t ReadingMemory(std::int32_t frames) const override { return p_.ReadingMemory(frames); }
    void ReadFrame(std::int32_t frame, RowSink& sink) override { p_.ReadFrame(frame, sink); }

private:
    Picture& p_;
};

// Peak signal to noise ratio of `got` against `want`, in decibels.
double Psnr(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    EXPECT_EQ(got.size(), want.size());
    double sum = 0;
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) sum += (got[i] - want[i]) * (got[i] - want[i]);
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(got.size()) / std::max(sum, 1.0));
}

// A fit that comes first decodes the photo smaller, to the same size of result, and
// the fitted picture (its lumas for grey levels, its colours for RGB888) stays within
// a level (root mean square) of the whole decode's: at 1/8, 1/4 and 1/2, turned by
// EXIF or not. Both are measured against the photo as it was before JPEG, fitted the
// same way (the figures are kept as the test's properties).
TEST(JpegFit, AReducedDecodeFitsWithinALevelOfTheWholeDecode) {
    const dwtest::JpegImage photo = dwtest::PhotoLike(1600, 1200);
    const struct {
        shaping::Size fit;
        std::int32_t factor;
    } fits[] = {{{128, 64}, 8}, {{40, 30}, 8}, {{200, 150}, 4}, {{400, 300}, 2}};
    for (const int orientation : {0, 6}) {
        dwtest::JpegImage im = photo;
        im.orientation = orientation;
        auto picture = Load(dwtest::WriteJpeg(im));
        WholeDecode whole(*picture);
        // The photo as it was, as shown.
        dwtest::FunctionPicture truth(picture->Width(), picture->Height(), [&](std::int32_t x, std::int32_t y) {
            const StoredAt at = OrientedSource(orientation, x, y, photo.width, photo.height);
            const std::uint8_t* p = photo.samples.data() + (static_cast<std::size_t>(at.y) * 1600 + static_cast<std::size_t>(at.x)) * 3;
            return Rgba{p[0], p[1], p[2], 255};
        });
        for (const auto& f : fits)
            for (const bool colour : {false, true}) {
                const std::string name = std::to_string(f.fit.width) + "x" + std::to_string(f.fit.height) +
                                         (colour ? "-rgb888" : "-grey") + "-orientation" + std::to_string(orientation);
                SCOPED_TRACE(name);
                conversion::Conversion c;
                c.shaping.fit = f.fit;
                c.ink.values.kind = colour ? ink::Values::Kind::Colour : ink::Values::Kind::Grey;
                c.ink.values.colour = ink::ColourFormat::Rgb888;
                c.ink.values.greyBits = 8;
                c.layout.pixelsPerByte = 1;
                conversion::Converter reduced(*picture, c), full(whole, c), exact(truth, c);
                EXPECT_EQ(reduced.Reduction(), f.factor);
                EXPECT_EQ(full.Reduction(), 1);
                EXPECT_EQ(reduced.Size(), full.Size());
                const std::vector<std::uint8_t> want = exact.Pack(0)[0].bytes, ofWhole = full.Pack(0)[0].bytes,
                                                ofReduced = reduced.Pack(0)[0].bytes;
                RecordProperty(name, std::to_string(Psnr(ofReduced, want)) + " dB reduced, " + std::to_string(Psnr(ofWhole, want)) +
                                         " dB whole, " + std::to_string(Psnr(ofReduced, ofWhole)) + " dB between");
                // 48.13 dB: a root mean square of one level.
                EXPECT_GT(Psnr(ofReduced, ofWhole), 48.13);
                EXPECT_GT(Psnr(ofReduced, want), 48.13);
            }
    }
}

// Only a fit with no step before it decodes smaller: a crop works on the whole
// picture's coordinates, a trim on its exact colours, levels on each pixel before any
// mean, and a resize or a picture that fits needs no fit's reduction. Readers without
// reduced decodes read the whole picture.
TEST(JpegFit, OnlyAFitThatComesFirstDecodesSmaller) {
    auto picture = Load(dwtest::WriteJpeg(Noise(800, 400, 3)));
    const struct {
        const char* name;
        std::function<void(shaping::Shaping&)> set;
        std::int32_t factor;
    } cases[] = {
        {"fit", [](shaping::Shaping& s) { s.fit = shaping::Size{64, 32}; }, 4},
        {"fit and a turn after it", [](shaping::Shaping& s) { s.fit = shaping::Size{64, 32}, s.rotation = shaping::Rotation::Quarter; }, 4},
        {"fit and a canvas after it", [](shaping::Shaping& s) { s.fit = shaping::Size{64, 32}, s.canvas = shaping::Size{70, 40}; }, 4},
        {"crop, fit", [](shaping::Shaping& s) { s.crop = shaping::Rect{0, 0, 800, 400}, s.fit = shaping::Size{64, 32}; }, 1},
        {"trim, fit", [](shaping::Shaping& s) { s.trim = true, s.fit = shaping::Size{64, 32}; }, 1},
        {"gamma, fit", [](shaping::Shaping& s) { s.levels.gammaThousandths = 1800, s.fit = shaping::Size{64, 32}; }, 1},
        {"resize", [](shaping::Shaping& s) { s.resize = shaping::Size{64, 32}; }, 1},
        {"a fit it fits", [](shaping::Shaping& s) { s.fit = shaping::Size{800, 400}; }, 1},
    };
    for (const auto& c : cases) {
        conversion::Conversion conversion;
        c.set(conversion.shaping);
        EXPECT_EQ(conversion::Converter(*picture, conversion).Reduction(), c.factor) << c.name;
    }
    dwtest::FunctionPicture drawn(800, 400, [](std::int32_t x, std::int32_t y) { return Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255}; });
    conversion::Conversion fit;
    fit.shaping.fit = shaping::Size{64, 32};
    EXPECT_EQ(conversion::Converter(drawn, fit).Reduction(), 1);
}

// ---------------------------------------------------------------------------------
// Formats recognised but not read

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Ftyp(const std::string& major, const std::string& compatible) {
    const std::string box = major + std::string("\0\0\0\0", 4) + compatible;
    const std::string all = std::string("\0\0\0", 3) + static_cast<char>(8 + box.size()) + "ftyp" + box + std::string(16, '\0');
    return Text(all);
}

TEST(Recognised, EachFormatSaysHowToConvertIt) {
    const std::string svg = "SVG is a drawing, not pixels: rasterise it at the display's size first, e.g. rsvg-convert -w 128 ";
    Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
    icon.resize(40, 0);
    Bytes cursor = icon;
    cursor[2] = 2;
    const struct {
        const char* name;
        Bytes file;
        std::string given;
        std::string message;
    } cases[] = {
        {"SVG", Text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "logo.svg", svg + "logo.svg | dotwright -"},
        {"SVG after a declaration, a comment and a DOCTYPE",
         Text("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\">\n<svg>"),
         "my logo.svg", svg + "'my logo.svg' | dotwright -"},
        {"SVG on standard input", Text("<svg\n width=\"10\">"), "-", svg + "FILE | dotwright -"},
        {"AVIF", Ftyp("avif", "mif1miaf"), "a/photo.avif", "AVIF is not read: decode it to PNG first, e.g. avifdec a/photo.avif a/photo.png"},
        {"AVIF among the compatible brands", Ftyp("mif1", "avifmiaf"), "p.heif", "AVIF is not read: decode it to PNG first, e.g. avifdec p.heif p.png"},
        {"HEIC", Ftyp("heic", "mif1heic"), "IMG_1.HEIC", "HEIC is not read: decode it to PNG first, e.g. heif-convert IMG_1.HEIC IMG_1.png"},
        {"TIFF, little-endian", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, "scan.tif",
         "TIFF is not read: convert it to PNG first, e.g. convert 'scan.tif[0]' png:- | dotwright -"},
        {"TIFF, big-endian", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}, "scan.tif",
         "TIFF is not read: convert it to PNG first, e.g. convert 'scan.tif[0]' png:- | dotwright -"},
        {"BigTIFF", Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, "big.tif",
         "TIFF is not read: convert it to PNG first, e.g. convert 'big.tif[0]' png:- | dotwright -"},
        {"ICO", icon, "favicon.ico",
         "ICO holds several pictures: convert the one you want to PNG, e.g. convert 'favicon.ico[0]' png:- | dotwright -"},
        {"CUR", cursor, "arrow.cur",
         "ICO holds several pictures: convert the one you want to PNG, e.g. convert 'arrow.cur[0]' png:- | dotwright -"},
        {"PSD", Bytes{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0}, "art.psd",
         "PSD is a layered document: flatten it to PNG first, e.g. convert 'art.psd[0]' png:- | dotwright -"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Failure([&] { Load(c.file, true, c.given); }), "UnsupportedPicture: " + c.message) << c.name;
}

// Files that only look like those formats are not pictures.
TEST(Recognised, NearMissesAreNotPictures) {
    const std::string notPicture = "InvalidPicture: Not a picture: the file is not " + PictureFormatNames();
    Bytes icon = {0, 0, 1, 0, 0, 0, 16, 16, 0, 0};  // no images
    icon.resize(40, 0);
    for (const Bytes& file : {Text("<?xml version=\"1.0\"?><html>"), Text("<svgx>"), Text("<!-- <svg> "),
                              Ftyp("isom", "mp41"), Bytes{'I', 'I', 42}, icon, Bytes{'8', 'B', 'P', 'S', 0, 3}})
        EXPECT_EQ(Failure([&] { Load(file); }), notPicture) << std::string(file.begin(), file.end());
    EXPECT_EQ(PictureFormatNames(), std::string("BMP, PNG, GIF, ") + (JpegIsRead() ? "JPEG, " : "") +
                                        (WebpIsRead() ? "WebP, " : "") + "PBM, PGM, PPM or XPM");
}

// ---------------------------------------------------------------------------------
// Against Pillow, on files that Pillow and ImageMagick write

// How far a channel of the reader's decode may be from Pillow's: both use libjpeg with
// its defaults, and libwebp, and CMYK is turned into light by the same rounded
// product, so they agree exactly.
constexpr int kTolerance = 0;

constexpr const char* kScript = R"(
import sys, subprocess
from PIL import Image, ImageOps
out = sys.argv[1]
im = Image.new('RGB', (61, 37))
px = im.load()
for y in range(37):
    for x in range(61):
        px[x, y] = ((x * 9) % 256, (y * 7) % 256, ((x ^ y) * 5) % 256)
im.save(f'{out}/baseline.jpg', quality=90)
im.save(f'{out}/baseline-444.jpg', quality=90, subsampling=0)
im.save(f'{out}/progressive.jpg', quality=85, progressive=True)
im.convert('L').save(f'{out}/grey.jpg')
im.convert('L').save(f'{out}/grey-progressive.jpg', progressive=True)
im.convert('CMYK').save(f'{out}/cmyk-pillow.jpg')
for o in range(1, 9):
    exif = Image.Exif()
    exif[0x0112] = o
    im.save(f'{out}/orientation-{o}.jpg', exif=exif.tobytes())
    im.save(f'{out}/orientation-{o}-progressive.jpg', exif=exif.tobytes(), progressive=True)
im.save(f'{out}/source.png')
if subprocess.call(['convert', f'{out}/source.png', '-colorspace', 'CMYK', '-quality', '92', f'{out}/cmyk-magick.jpg']) != 0:
    sys.exit(1)
rgba = im.convert('RGBA')
rgba.putpixel((3, 3), (10, 20, 30, 0))
rgba.putpixel((4, 3), (10, 20, 30, 128))
rgba.save(f'{out}/lossless.webp', lossless=True)
rgba.save(f'{out}/lossy.webp', quality=80)
import glob
for path in glob.glob(f'{out}/*.jpg') + glob.glob(f'{out}/*.webp'):
    with Image.open(path) as f:
        shown = ImageOps.exif_transpose(f).convert('RGBA')
        open(path + '.pillow', 'wb').write(shown.size[0].to_bytes(4, 'little') + shown.size[1].to_bytes(4, 'little') + shown.tobytes())
)";

TEST(JpegCrossCheck, PillowDecodesAsWeDo) {
    const fs::path dir = dwtest::TestFolder("dotwright-jpeg");
    if (dwtest::RunShell(dir, "/usr/bin/python3 -c 'import PIL'").status != 0) GTEST_SKIP() << "Pillow is not installed";
    if (dwtest::RunShell(dir, "convert -version").status != 0) GTEST_SKIP() << "ImageMagick is not installed";
    dwtest::WriteFile(dir / "write.py", std::string(kScript));
    const dwtest::Result wrote = dwtest::RunShell(dir, "/usr/bin/python3 write.py .");
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path path = entry.path();
        if (path.extension() != ".jpg" && path.extension() != ".webp") continue;
        if (path.extension() == ".webp" && !WebpIsRead()) continue;
        SCOPED_TRACE(path.filename().string());
        ++files;
        const std::string file = dwtest::ReadFile(path), pillow = dwtest::ReadFile(path.string() + ".pillow");
        ASSERT_GE(pillow.size(), 8u);
        auto picture = Load(Bytes(file.begin(), file.end()));
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::int32_t>(static_cast<std::uint8_t>(pillow[at]) | static_cast<std::uint8_t>(pillow[at + 1]) << 8);
        };
        ASSERT_EQ(picture->Width(), u32(0));
        ASSERT_EQ(picture->Height(), u32(4));
        const std::vector<Rgba> ours = Read(*picture);
        ASSERT_EQ(pillow.size(), 8 + 4 * ours.size());
        int worst = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(pillow.data()) + 8 + 4 * i;
            worst = std::max({worst, std::abs(ours[i].r - p[0]), std::abs(ours[i].g - p[1]), std::abs(ours[i].b - p[2]),
                              std::abs(ours[i].a - p[3])});
        }
        EXPECT_LE(worst, kTolerance);
    }
    EXPECT_EQ(files, WebpIsRead() ? 25 : 23);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::picture
