// The WebP reader on files written here from libwebp's encoder: the EXIF orientation,
// animations composed as browsers show them, rows handed over as they are decoded,
// and the errors; then against Pillow on files that Pillow writes.
#include <gtest/gtest.h>

#include <webp/decode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "picture/webp.hpp"
#include "support/program.hpp"
#include "support/row_contract.hpp"
#include "support/webp_writer.hpp"

namespace dotwright::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dwtest::WebpAnimationFrame;
using dwtest::WebpContainer;
using platform::MemoryInputFile;
namespace fs = std::filesystem;

// Colours by letter; '.' is transparent (its colour, with alpha 0, is kept).
Rgba Colour(char c) {
    // Show searches these colours backwards, so each letter needs a colour of its own.
    switch (c) {
        case 'R': return {255, 0, 0, 255};
        case 'G': return {0, 255, 0, 255};
        case 'B': return {0, 0, 255, 255};
        case 'Y': return {255, 255, 0, 255};
        case 'K': return {0, 0, 0, 255};
        case 'W': return {255, 255, 255, 255};
        case 'C': return {0, 255, 255, 255};
        case 'M': return {255, 0, 255, 255};
        case '.': return {0, 0, 0, 0};
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned.
    ADD_FAILURE() << "no colour for '" << c << "'";
    return {};
}

// A picture from letters, rows joined by '/': its width, height and RGBA bytes.
struct Letters {
    int w = 0, h = 0;
    Bytes rgba;
};
// The width is counted in the first row only and the height from the '/' signs, with one more for
// the last row: "RGB/YKW" gives 3 x 2. Rows of unequal length leave `rgba` at a size that
// EncodeWebp refuses with an exception.
Letters FromLetters(const std::string& rows) {
    Letters l;
    for (char c : rows) {
        if (c == '/') {
            ++l.h;
            continue;
        }
        if (l.h == 0) ++l.w;
        const Rgba v = Colour(c);
        l.rgba.insert(l.rgba.end(), {v.r, v.g, v.b, v.a});
    }
    ++l.h;
    return l;
}

// Lossless encoding keeps every pixel exactly, so the letters put in here can be compared with
// those that Show gives back.
dwtest::WebpBitstream Lossless(const std::string& rows) {
    const Letters l = FromLetters(rows);
    return dwtest::EncodeWebp(l.rgba, l.w, l.h, true);
}

// The letters of a frame as read; any transparent pixel is '.', other colours in hex.
std::string Show(const std::vector<Rgba>& pixels, int w) {
    std::string s;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The separator goes before the first pixel of each later row, so the text neither starts
        // nor ends with '/' and compares directly with the strings given to FromLetters.
        if (i != 0 && i % static_cast<std::size_t>(w) == 0) s += '/';
        if (pixels[i].a == 0) {
            s += '.';
            continue;
        }
        bool named = false;
        // The opaque letters of Colour; a letter added there must be added here too, or its pixels
        // show in hex.
        for (char c : std::string("RGBYKWCM")) {
            if (Colour(c) == pixels[i]) {
                s += c;
                named = true;
                break;
            }
        }
        // A wrong colour stays readable in the failure message: red at half alpha shows as
        // (ff000080).
        if (!named) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "(%02x%02x%02x%02x)", pixels[i].r, pixels[i].g, pixels[i].b, pixels[i].a);
            s += hex;
        }
    }
    return s;
}

// Goes through LoadPicture, so the file must also be recognised by its bytes. Errors leave as
// exceptions, which Failure turns into text.
std::unique_ptr<Picture> Load(const Bytes& file, bool orient = true) {
    LoadOptions options;
    options.orient = orient;
    return LoadPicture(MemoryInputFile(file), options);
}

// Collects one frame in a RowContract of the picture's size, whose `violation` is read after
// Finish. An exception from the reader passes straight out, before that check, which lets Failure
// test reading as well as loading. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
std::vector<Rgba> ReadFrame(Picture& picture, int frame) {
    dwtest::RowContract rows(picture.Width(), picture.Height());
    picture.ReadFrame(frame, rows);
    rows.Finish();
    EXPECT_EQ(rows.violation, "") << "frame " << frame;
    return rows.pixels;
}

std::string ShowFrame(Picture& picture, int frame) { return Show(ReadFrame(picture, frame), picture.Width()); }

// Gives the exception's class and message as one text, so that a single comparison checks both.
// Exceptions of other types pass through to the test.
std::string Failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const TruncatedFile& e) {
        return std::string("TruncatedFile: ") + e.what();
    } catch (const InvalidPicture& e) {
        return std::string("InvalidPicture: ") + e.what();
    } catch (const UnsupportedPicture& e) {
        return std::string("UnsupportedPicture: ") + e.what();
    }
    return "no error";
}

// ---------------------------------------------------------------------------------
// The EXIF orientation

// "ABC/DEF" stored; each orientation as a viewer shows it.
TEST(WebpOrientation, EveryOrientationAsViewersTurnIt) {
    // Indexed by orientation; entry 0 is a filler. Orientation 6, for example, is a quarter turn
    // clockwise: the stored left column R, Y read from the bottom becomes the top row "YR".
    const char* const shown[9] = {"", "RGB/YKW", "BGR/WKY", "WKY/BGR", "YKW/RGB", "RY/GK/BW", "YR/KG/WB", "WB/KG/YR", "BW/GK/RY"};
    for (bool alpha : {false, true}) {
        for (bool lossless : {true, false}) {
            for (int o = 1; o <= 8; ++o) {
                SCOPED_TRACE("orientation " + std::to_string(o) + (lossless ? " lossless" : " lossy") + (alpha ? " alpha" : ""));
                // Lossy pictures of 8 x 8 blocks, which it keeps close enough to name.
                const int block = lossless ? 1 : 8;
                Letters l = FromLetters("RGB/YKW");
                Bytes rgba;
                for (int y = 0; y < 2 * block; ++y)
                    for (int x = 0; x < 3 * block; ++x) {
                        // Maps a pixel to its letter in rows of 3: with blocks of 8, x = 17 and y
                        // = 9 give 1 * 3 + 2 = 5, the W.
                        const std::uint8_t* p = l.rgba.data() + 4 * ((y / block) * 3 + x / block);
                        // A single pixel of alpha 254 is enough for the encoder to keep an alpha
                        // channel, while the picture stays almost opaque and its colours
                        // unchanged.
                        rgba.insert(rgba.end(), {p[0], p[1], p[2], static_cast<std::uint8_t>(alpha && x == 0 && y == 0 ? 254 : 255)});
                    }
                WebpContainer c;
                c.width = 3 * block, c.height = 2 * block;
                c.still = dwtest::EncodeWebp(rgba, c.width, c.height, lossless, 100);
                // Even orientations are written big-endian and odd ones little-endian, so both
                // byte orders are read.
                c.exif = dwtest::TiffOrientation(o, o % 2 == 0);
                auto picture = Load(dwtest::WriteWebp(c));
                // Orientations 5 to 8 exchange the sides.
                EXPECT_EQ(picture->Width(), (o >= 5 ? 2 : 3) * block);
                EXPECT_EQ(picture->Height(), (o >= 5 ? 3 : 2) * block);
                // Orientations 3 and 4 show the stored last row first, so their rows are not
                // expected from the top. Those that exchange rows and columns still are.
                EXPECT_EQ(picture->RowsFromTheTop(), o != 3 && o != 4);
                const std::vector<Rgba> pixels = ReadFrame(*picture, 0);
                std::string letters;
                // One sample from the middle of each block, at 4, 12 and 20 across for blocks of
                // 8, away from the edges where lossy colours run into each other. With blocks of 1
                // it is every pixel.
                for (int y = block / 2; y < picture->Height(); y += block) {
                    if (!letters.empty()) letters += '/';
                    for (int x = block / 2; x < picture->Width(); x += block) {
                        // The letters used here have only 0 and 255 in their channels, so rounding
                        // each channel at 128 restores them: (250, 9, 3) becomes R.
                        Rgba p = pixels[static_cast<std::size_t>(y * picture->Width() + x)];
                        // Lossy colours within a few steps of the block's.
                        for (std::uint8_t* v : {&p.r, &p.g, &p.b}) *v = *v >= 128 ? 255 : 0;
                        // Drops the 254 of the corner pixel, which Show would otherwise print in
                        // hex.
                        p.a = 255;
                        letters += Show({p}, 1);
                    }
                }
                EXPECT_EQ(letters, shown[o]);
                // --no-orient keeps the picture as stored.
                auto stored = Load(dwtest::WriteWebp(c), false);
                // The sides stay as stored even for orientations 5 to 8.
                EXPECT_EQ(stored->Width(), 3 * block);
                EXPECT_EQ(stored->Height(), 2 * block);
            }
        }
    }
}

// Where the orientation is read, and where it is not.
TEST(WebpOrientation, TheExifChunkAndItsFlag) {
    // Starts from a file that is turned by orientation 6 and lets `change` alter it, so that each
    // case differs from the working file in one respect.
    const auto file = [](const std::function<void(WebpContainer&)>& change) {
        WebpContainer c;
        c.width = 3, c.height = 2;
        c.still = Lossless("RGB/YKW");
        c.exif = dwtest::TiffOrientation(6);
        change(c);
        return dwtest::WriteWebp(c);
    };
    // The expected letters tell whether the orientation was used ("YR/KG/WB") or passed over
    // without an error ("RGB/YKW"). The Exif prefix is built with its length of 6, since a string
    // made from the literal alone would stop at the first zero byte.
    const struct {
        const char* name;
        Bytes file;
        const char* shown;
    } cases[] = {
        {"after the image", file([](WebpContainer&) {}), "YR/KG/WB"},
        {"before the image", file([](WebpContainer& c) { c.exifFirst = true; }), "YR/KG/WB"},
        {"after JPEG's Exif header", file([](WebpContainer& c) { c.exif = dwtest::TiffOrientation(6, true, std::string("Exif\0\0", 6)); }),
         "YR/KG/WB"},
        // Readers look for the chunk where VP8X says there is one.
        {"not flagged", file([](WebpContainer& c) { c.exifFlag = false; }), "RGB/YKW"},
        {"an orientation of 9", file([](WebpContainer& c) { c.exif = dwtest::TiffOrientation(9); }), "RGB/YKW"},
        {"no TIFF header", file([](WebpContainer& c) { c.exif = {'I', 'I', 42}; }), "RGB/YKW"},
        {"a directory past the chunk",
         file([](WebpContainer& c) {
             c.exif = dwtest::TiffOrientation(6);
             // The low byte of the first directory's offset, 8 in a little-endian header. At 200
             // it points far past the 38 bytes of the structure.
             c.exif[4] = 200;
         }),
         "RGB/YKW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = Load(c.file);
        EXPECT_EQ(ShowFrame(*picture, 0), c.shown);
    }
    // A chunk whose length passes the file's end is read as far as the file goes.
    Bytes cut = file([](WebpContainer&) {});
    // The EXIF chunk comes last, with 8 bytes of header and 38 of data, an even length without
    // padding. It therefore starts 46 bytes before the end, which the next line confirms.
    const std::size_t chunk = cut.size() - dwtest::TiffOrientation(6).size() - 8;
    ASSERT_EQ(std::string(cut.begin() + static_cast<std::ptrdiff_t>(chunk), cut.begin() + static_cast<std::ptrdiff_t>(chunk) + 4), "EXIF");
    // The length becomes 0xFFF0 = 65520 in place of 38.
    cut[chunk + 4] = 0xF0, cut[chunk + 5] = 0xFF;
    // The RIFF size keeps matching the file, so the chunk's length is the only thing wrong.
    cut[4] = static_cast<std::uint8_t>(cut.size() - 8);
    auto picture = Load(cut);
    EXPECT_EQ(ShowFrame(*picture, 0), "YR/KG/WB");
}

// ---------------------------------------------------------------------------------
// Animations

WebpAnimationFrame AnimationFrame(int x, int y, const std::string& rows, int duration, bool blend = true, bool dispose = false) {
    // The frame's size comes from its letters. x and y must be even, because WriteWebp stores half
    // of each.
    WebpAnimationFrame f;
    f.x = x, f.y = y;
    f.picture = Lossless(rows);
    f.duration = duration;
    f.blend = blend;
    f.dispose = dispose;
    return f;
}

// Frames on a canvas that starts transparent: a blended frame's transparent pixels
// leave what was there, an unblended one's clear it; a disposed frame's rectangle is
// cleared before the next one. Read in any order, each frame is the same.
TEST(WebpAnimation, FramesComposedWithBlendingAndDisposal) {
    WebpContainer c;
    c.width = 4, c.height = 2;
    c.frames = {
        AnimationFrame(0, 0, "RRGG/BBYY", 100),
        AnimationFrame(2, 0, "K./.K", 40),                  // blended: '.' keeps G and Y
        AnimationFrame(0, 0, "W./.W", 250, false, true),     // not blended: '.' clears; then disposed
        AnimationFrame(2, 0, "CC", 1000),                   // over a cleared left half
        AnimationFrame(0, 0, "MMMM/MMMM", 0, true, true),
        AnimationFrame(2, 0, "C./.C", 7),                    // after a disposal: over nothing
    };
    // Opaque green: if it were drawn, the places expected as '.' below would show G.
    c.background = 0xFF00FF00;  // ANIM's colour: browsers and libwebp leave it out
    // The second frame puts K over the third G of the top row and leaves the next G, which gives
    // "RRKG". The third replaces the left half with "W." and ".W", and its disposal clears that
    // half before "CC" arrives, which gives "..CC/..YK".
    const std::vector<std::string> shown = {"RRGG/BBYY", "RRKG/BBYK", "W.KG/.WYK", "..CC/..YK", "MMMM/MMMM", "..C./...C"};
    const std::vector<int> delays = {100, 40, 250, 1000, 0, 7};
    auto picture = Load(dwtest::WriteWebp(c));
    EXPECT_STREQ(picture->FormatName(), "WebP");
    EXPECT_EQ(picture->Width(), 4);
    EXPECT_EQ(picture->Height(), 2);
    ASSERT_EQ(picture->FrameCount(), 6);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(picture->FrameDelay(f), delays[static_cast<std::size_t>(f)]);
    // Forward first, then back from 5 to 3 and 0, and on to 5 over the frames between. A frame
    // builds on earlier ones, so going back must not leave anything of a later frame on the
    // canvas.
    for (int f : {0, 1, 2, 3, 4, 5, 3, 0, 5, 1}) EXPECT_EQ(ShowFrame(*picture, f), shown[static_cast<std::size_t>(f)]) << f;
    // Frames count from 0, so 6 is the first index outside. The dereferenced unique_ptr gives the
    // sink as an lvalue that lives until the call has ended.
    EXPECT_THROW(picture->ReadFrame(6, *std::make_unique<dwtest::RowContract>(4, 2)), std::out_of_range);
    // The first frame is the picture for a run without --frames: a fresh one reads it.
    EXPECT_EQ(ShowFrame(*Load(dwtest::WriteWebp(c)), 0), "RRGG/BBYY");
    // The orientation turns every frame.
    c.exif = dwtest::TiffOrientation(8);
    auto turned = Load(dwtest::WriteWebp(c));
    EXPECT_EQ(turned->Width(), 2);
    EXPECT_EQ(turned->Height(), 4);
    // Orientation 8 turns the composed canvas a quarter counterclockwise: the right column of
    // "RRKG/BBYK", G over K, becomes the top row "GK".
    EXPECT_EQ(ShowFrame(*turned, 1), "GK/KY/RB/RB");
    EXPECT_EQ(ShowFrame(*Load(dwtest::WriteWebp(c), false), 1), "RRKG/BBYK");
}

TEST(WebpAnimation, BrokenAnimations) {
    WebpContainer c;
    c.width = 4, c.height = 2;
    c.frames = {AnimationFrame(0, 0, "RRGG/BBYY", 100), AnimationFrame(2, 0, "K./.K", 40)};
    const Bytes good = dwtest::WriteWebp(c);
    // The second frame's bitstream spoiled after its header: found when it is drawn.
    Bytes spoiled = good;
    const Bytes second = c.frames[1].picture.chunks;
    // Finds the second frame's chunks inside the finished file. The search starts at byte 40,
    // still before the first frame, as the RIFF header, VP8X and ANIM take 12 + 18 + 14 = 44
    // bytes. Not found would give the file's size, which the assertion catches.
    const auto at = std::search(spoiled.begin() + 40, spoiled.end(), second.begin(), second.end()) - spoiled.begin();
    ASSERT_LT(static_cast<std::size_t>(at), spoiled.size());
    // The first 13 bytes stay: the chunk header (8) and the VP8L header (5) with the signature,
    // sides and alpha bit. The file can therefore still be loaded, and the damage shows only when
    // the pixels are decoded.
    for (std::size_t k = static_cast<std::size_t>(at) + 13; k < static_cast<std::size_t>(at) + second.size(); ++k) spoiled[k] = 0xFF;
    auto picture = Load(spoiled);
    EXPECT_EQ(ShowFrame(*picture, 0), "RRGG/BBYY");
    // The message counts frames from 1, so index 1 is "frame 2".
    EXPECT_EQ(Failure([&] { ReadFrame(*picture, 1); }), "InvalidPicture: WebP image is not valid: bad bitstream in frame 2");
    // A failed frame must not spoil the picture object: the frame before it can still be read.
    EXPECT_EQ(ShowFrame(*picture, 0), "RRGG/BBYY");
    // A frame off the canvas, and a file cut short of its RIFF size.
    WebpContainer off = c;
    // On a canvas 4 wide, a frame at x = 4 lies wholly outside.
    off.frames[1].x = 4;
    Bytes cut = good;
    // The RIFF size keeps the full length, so the file is 10 bytes shorter than it says, which is
    // reported as cut short rather than as invalid.
    cut.resize(good.size() - 10);
    const struct {
        const char* name;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"a frame off the canvas", dwtest::WriteWebp(off), "InvalidPicture: WebP image is not valid: bad animation"},
        {"cut", cut, "TruncatedFile: WebP image is not valid: the file ends early (in the image data)"},
    };
    // These two fail in Load itself, before a frame is read.
    for (const auto& k : cases) EXPECT_EQ(Failure([&] { Load(k.file); }), k.expected) << k.name;
}

// ---------------------------------------------------------------------------------
// Still pictures: rows as they are decoded

// A picture taller than one piece of the file holds: every row arrives once, in order,
// and the pixels are libwebp's one-shot decode's, as opaque BGR or as RGBA.
TEST(WebpStill, RowsInOrderAsTheyAreDecoded) {
    const int w = 300, h = 400;
    for (bool lossless : {false, true}) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(lossless ? "lossless" : "lossy") + (alpha ? " with alpha" : ""));
            Bytes rgba;
            std::uint32_t seed = 12345;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A linear congruential generator, whose unsigned overflow wraps by
                    // definition. The fixed seed gives the same picture in every run, and its top
                    // byte is used because the low bits repeat after short periods. This noise in
                    // the green channel compresses badly, which keeps the file large.
                    seed = seed * 1103515245 + 12345;
                    // With alpha, (x + y) % 256 runs through every value from fully transparent to
                    // opaque.
                    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(seed >> 24),
                                             static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(alpha ? (x + y) % 256 : 255)});
                }
            const dwtest::WebpBitstream bits = dwtest::EncodeWebp(rgba, w, h, lossless, 90);
            WebpContainer c;
            c.width = w, c.height = h;
            c.still = bits;
            const Bytes file = dwtest::WriteWebp(c);
            ASSERT_GT(file.size(), std::size_t{64} << 10);  // more than one piece
            auto picture = Load(file);
            // The order rows come in, and their format.
            struct Order final : RowSink {
                std::vector<std::int32_t> rows;
                std::vector<PixelFormat> formats;
                void SetPalette(const Rgba*) override {}
                void PutPixels(std::int32_t y, std::int32_t, std::int32_t, PixelFormat f, const std::uint8_t*) override {
                    rows.push_back(y);
                    formats.push_back(f);
                }
                // A run of one palette index is not expected here; its -1 matches no row number
                // and fails the comparison below.
                void PutRun(std::int32_t, std::int32_t, std::int32_t, std::uint8_t) override { rows.push_back(-1); }
            } order;
            picture->ReadFrame(0, order);
            // An assertion, since the loop below indexes h entries.
            ASSERT_EQ(order.rows.size(), static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y) EXPECT_EQ(order.rows[static_cast<std::size_t>(y)], y);
            for (PixelFormat f : order.formats) EXPECT_EQ(f, alpha ? PixelFormat::Rgba8 : PixelFormat::Bgr8);
            // Reads the same frame a second time from the same picture, now to collect its pixels.
            const std::vector<Rgba> pixels = ReadFrame(*picture, 0);
            int width = 0, height = 0;
            // Decodes the whole file in one call into a buffer that the caller must release with
            // WebPFree. A null result means failure, so the assertion comes before the first
            // access.
            std::uint8_t* whole = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
            ASSERT_NE(whole, nullptr);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const std::uint8_t* p = whole + 4 * i;
                // Differences are counted, not reported one by one, so a failure gives one line
                // and not up to 120000.
                differ += !(pixels[i] == Rgba{p[0], p[1], p[2], p[3]});
            }
            WebPFree(whole);
            EXPECT_EQ(differ, 0u);
        }
    }
}

// ---------------------------------------------------------------------------------
// Against Pillow, which composes animations with libwebp too and turns by EXIF

constexpr const char* kScript = R"(
import sys
from PIL import Image, ImageOps
out = sys.argv[1]
def picture(w, h, k):
    im = Image.new('RGBA', (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 9 + k * 40) % 256, (y * 7) % 256, ((x ^ y) * 5) % 256, 0 if (x + y + k) % 7 == 0 else 255)
    return im
frames = [picture(41, 23, k) for k in range(4)]
frames[2] = frames[1].copy()
frames[2].paste((10, 200, 30, 255), (5, 5, 20, 15))
frames[0].save(f'{out}/animation-lossless.webp', save_all=True, append_images=frames[1:], duration=[80, 120, 40, 300], lossless=True)
frames[0].save(f'{out}/animation-lossy.webp', save_all=True, append_images=frames[1:], duration=70, quality=80)
for o in (2, 3, 6, 8):
    exif = Image.Exif()
    exif[0x0112] = o
    frames[3].save(f'{out}/orientation-{o}.webp', exif=exif.tobytes(), lossless=True)
    frames[3].save(f'{out}/orientation-{o}-lossy.webp', exif=exif.tobytes(), quality=80)
import glob
for path in sorted(glob.glob(f'{out}/*.webp')):
    with Image.open(path) as f:
        n = getattr(f, 'n_frames', 1)
        with open(path + '.pillow', 'wb') as dump:
            for i in range(n):
                f.seek(i)
                shown = ImageOps.exif_transpose(f.convert('RGBA')) if n == 1 else f.convert('RGBA')
                dump.write(shown.size[0].to_bytes(4, 'little') + shown.size[1].to_bytes(4, 'little') +
                           f.info.get('duration', 0).to_bytes(4, 'little') + shown.tobytes())
)";

TEST(WebpCrossCheck, PillowShowsWhatWeRead) {
    const fs::path dir = dwtest::TestFolder("dotwright-webp");
    // The status is also not 0 when Python or Pillow is missing, so the test is skipped on such
    // machines and does not fail.
    if (dwtest::RunShell(dir, "/usr/bin/python3 -c 'from PIL import features; assert features.check(\"webp_anim\")'").status != 0)
        GTEST_SKIP() << "Pillow with animated WebP is not installed";
    // The script runs inside the folder with "." as its output, and leaves beside each picture a
    // .pillow file with the frames as Pillow shows them.
    dwtest::WriteFile(dir / "write.py", std::string(kScript));
    const dwtest::Result wrote = dwtest::RunShell(dir, "/usr/bin/python3 write.py .");
    ASSERT_EQ(wrote.status, 0) << wrote.err;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path path = entry.path();
        // Passes over the script and the dumps: the extension of "x.webp.pillow" is ".pillow".
        if (path.extension() != ".webp") continue;
        SCOPED_TRACE(path.filename().string());
        ++files;
        const std::string file = dwtest::ReadFile(path), pillow = dwtest::ReadFile(path.string() + ".pillow");
        auto picture = Load(Bytes(file.begin(), file.end()));
        std::size_t at = 0;
        int frames = 0;
        // Reads a little-endian number from its low three bytes, enough for values below 2^24; the
        // sides here are at most 41 and the durations at most 300. The casts come first because
        // char may be signed.
        const auto u32 = [&](std::size_t k) {
            return static_cast<std::int32_t>(static_cast<std::uint8_t>(pillow[k]) | static_cast<std::uint8_t>(pillow[k + 1]) << 8 |
                                             static_cast<std::uint8_t>(pillow[k + 2]) << 16);
        };
        // Each record is a header of 12 bytes (width, height, duration) and the RGBA pixels: 12 +
        // 41 * 23 * 4 = 3784 bytes for a frame of 41 x 23. `at` moves over the header and then
        // with each pixel, so it ends at the next record.
        for (; at + 12 <= pillow.size(); ++frames) {
            // Stops before a frame that the picture does not have; the count after the loop
            // catches the opposite case, too few records.
            ASSERT_LT(frames, picture->FrameCount());
            ASSERT_EQ(picture->Width(), u32(at));
            ASSERT_EQ(picture->Height(), u32(at + 4));
            // For a still the dump holds only Pillow's value or 0, so the delay is compared in
            // animations alone.
            if (picture->FrameCount() > 1) {
                EXPECT_EQ(picture->FrameDelay(frames), u32(at + 8));
            }
            const std::vector<Rgba> ours = ReadFrame(*picture, frames);
            at += 12;
            // Guards the pixel reads below against a dump that ends early.
            ASSERT_LE(at + 4 * ours.size(), pillow.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < ours.size(); ++i, at += 4) {
                const auto* p = reinterpret_cast<const std::uint8_t*>(pillow.data() + at);
                // Pillow's transparent pixels may keep any colour.
                differ += p[3] == 0 ? ours[i].a != 0 : !(ours[i] == Rgba{p[0], p[1], p[2], p[3]});
            }
            EXPECT_EQ(differ, 0u) << "frame " << frames;
        }
        EXPECT_EQ(frames, picture->FrameCount());
    }
    // Two animations, and four orientations each saved lossless and lossy: 2 + 4 * 2 = 10. Without
    // this count the test would pass even if the loop found no picture.
    EXPECT_EQ(files, 10);
    // A failed ASSERT returns before this line and leaves the folder for a look; a failed EXPECT
    // does not.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dotwright::picture
