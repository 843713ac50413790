/*
 * Builds JPEG byte streams for tests in two ways and cuts finished ones apart. WriteJpeg passes
 * samples to libjpeg, and PhotoLike makes a repeatable picture to feed it; WriteFlatJpeg assembles
 * its markers from JpegSegment and computes the coded data itself. SegmentOf and FirstScanEnd both
 * rely on HeaderSegments, which hops from one segment length to the next, so they need a stream
 * that starts with a two-byte SOI and reaches a scan. Errors in arguments are thrown as
 * std::invalid_argument, while an error inside libjpeg ends the process.
 */
#include "support/jpeg_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <jpeglib.h>

namespace dwtest {

// After the "Exif" prefix comes a TIFF header whose offset 8 leads to a directory of one entry:
// tag 0x0112, type 3 (16-bit), count 1. The value sits at the front of its four-byte field in
// either byte order, so it is 0, v, 0, 0 or v, 0, 0, 0; the last four zeros say that no directory
// follows.
std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian) {
    const auto v = static_cast<std::uint8_t>(orientation);
    if (bigEndian)
        return {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, v, 0, 0, 0, 0, 0, 0};
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, v, 0, 0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> JpegSegment(std::uint8_t marker, const std::vector<std::uint8_t>& body) {
    if (body.size() > 0xFFFF - 2) throw std::invalid_argument("segment body too long");
    // The length counts its own two bytes but not the marker: a body of 300 bytes gives 302,
    // written 01 2E.
    const std::size_t length = body.size() + 2;
    std::vector<std::uint8_t> s(4 + body.size());
    s[0] = 0xFF, s[1] = marker, s[2] = static_cast<std::uint8_t>(length >> 8), s[3] = static_cast<std::uint8_t>(length);
    std::copy(body.begin(), body.end(), s.begin() + 4);
    return s;
}

std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& segment, std::size_t count) {
    std::vector<std::uint8_t> all;
    all.reserve(segment.size() * count);
    for (std::size_t k = 0; k < count; ++k) all.insert(all.end(), segment.begin(), segment.end());
    return all;
}

std::vector<std::uint8_t> Inserted(const std::vector<std::uint8_t>& jpeg, std::size_t at,
                                   const std::vector<std::uint8_t>& inserted) {
    // An offset equal to the size is allowed and appends.
    if (at > jpeg.size()) throw std::invalid_argument("insertion past the end");
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), inserted.begin(), inserted.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

namespace {

// The offset of each segment before the first scan's data, walking lengths from SOI;
// the last is that of the first SOS.
std::vector<std::size_t> HeaderSegments(const std::vector<std::uint8_t>& jpeg) {
    std::vector<std::size_t> at;
    std::size_t i = 2;
    // Four bytes must remain, the marker and its length, before either is read.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        at.push_back(i);
        if (jpeg[i + 1] == 0xDA) return at;
        // The two marker bytes are outside the length, hence the extra 2.
        i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    throw std::invalid_argument("no scan in the JPEG");
}

}  // namespace

// A stream without a scan throws from HeaderSegments; the empty result means only that the marker
// is absent from a header that does reach its scan.
std::vector<std::uint8_t> SegmentOf(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
    for (const std::size_t at : HeaderSegments(jpeg))
        if (jpeg[at + 1] == marker) {
            const std::size_t end = at + 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
            return std::vector<std::uint8_t>(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        }
    return {};
}

std::size_t FirstScanEnd(const std::vector<std::uint8_t>& jpeg) {
    const std::size_t sos = HeaderSegments(jpeg).back();
    // The SOS segment has a length like the others, and the coded data starts right after it.
    std::size_t i = sos + 2 + (static_cast<std::size_t>(jpeg[sos + 2]) << 8 | jpeg[sos + 3]);
    // Entropy-coded data: FF 00 is a stuffed FF, FF D0 to D7 a restart marker.
    for (; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] != 0 && !(jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)) return i;
    // No marker follows the data, so it runs to the end of the stream.
    return jpeg.size();
}

std::vector<std::uint8_t> WriteFlatJpeg(std::uint8_t frame, int precision, int width, int height) {
    // Lossless frames have no quantisation and no AC coefficients, so the DQT segment and the AC
    // Huffman table are left out for them.
    const bool lossless = frame == 0xC3;
    if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) throw std::invalid_argument("size");
    // The casts keep the low byte: width 300 is stored as 01 2C.
    const auto w = static_cast<std::uint8_t>(width), h = static_cast<std::uint8_t>(height);
    const auto wHigh = static_cast<std::uint8_t>(width >> 8), hHigh = static_cast<std::uint8_t>(height >> 8);
    std::vector<std::uint8_t> out = {0xFF, 0xD8};
    auto add = [&](const std::vector<std::uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    if (!lossless) {
        // Table 0, every step 1; two bytes a step where the samples have 12 bits.
        std::vector<std::uint8_t> table = {static_cast<std::uint8_t>(precision > 8 ? 0x10 : 0x00)};
        for (int k = 0; k < 64; ++k) {
            if (precision > 8) table.push_back(0);
            table.push_back(1);
        }
        add(JpegSegment(0xDB, table));
    }
    // Height goes before width. Then one component: id 1, sampling 1x1, quantisation table 0.
    add(JpegSegment(frame, {static_cast<std::uint8_t>(precision), hHigh, h, wHigh, w, 1, 1, 0x11, 0}));
    // One code, "0", for symbol 0: a DC difference (or lossless difference) of 0, and
    // an AC end of block.
    std::vector<std::uint8_t> counts(16, 0);
    // counts[k] is the number of codes of k + 1 bits, so this declares a single one-bit code.
    counts[0] = 1;
    // The high four bits give the table class, 0 for DC or lossless and 1 for AC; the low four
    // give table number 0.
    for (const std::uint8_t tableClass : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
        if (lossless && tableClass != 0) continue;
        std::vector<std::uint8_t> dht = {tableClass};
        dht.insert(dht.end(), counts.begin(), counts.end());
        dht.push_back(0);
        add(JpegSegment(0xC4, dht));
    }
    // Lossless: predictor 1 (the sample to the left), no point transform.
    add(JpegSegment(0xDA, lossless ? std::vector<std::uint8_t>{1, 1, 0x00, 1, 0, 0} : std::vector<std::uint8_t>{1, 1, 0x00, 0, 63, 0}));
    // One code a sample, or two for each 8x8 block, with partial blocks counted whole. A 10x10
    // picture has 4 blocks and 8 codes, one byte; lossless it has 100 codes, 12 bytes and 4 bits,
    // so the last byte is 0x0F.
    const std::size_t codes = lossless ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                                       : 2 * static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8);
    // Every code a zero bit; the last byte padded with ones, which is never FF.
    std::vector<std::uint8_t> data(codes / 8, 0);
    if (codes % 8 != 0) data.push_back(static_cast<std::uint8_t>(0xFF >> (codes % 8)));
    add(data);
    add({0xFF, 0xD9});
    return out;
}

namespace {

// Unsigned arithmetic wraps, so the same inputs give the same value everywhere and a seed always
// makes the same picture.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13, h *= 0x5BD1E995u, h ^= h >> 15;
    return h;
}

// Smooth noise from -1 to 1 with features `cell` pixels apart: a value at each corner
// of a lattice, blended by a smooth step.
double ValueNoise(int x, int y, int cell, std::uint32_t seed) {
    const int cx = x / cell, cy = y / cell;
    const double fx = static_cast<double>(x % cell) / cell, fy = static_cast<double>(y % cell) / cell;
    const auto corner = [&](int dx, int dy) {
        // The low 16 bits, 0 to 65535, are scaled to -1 to 1.
        return static_cast<double>(Hash(static_cast<std::uint32_t>(cx + dx), static_cast<std::uint32_t>(cy + dy), seed) & 0xFFFF) / 32767.5 - 1;
    };
    // The curve is flat at 0 and 1, so neighbouring cells join without a crease; 0.25 becomes
    // 0.0625 * 2.5 = 0.15625.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * sx;
    const double bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * sx;
    return top + (bottom - top) * sy;
}

}  // namespace

JpegImage PhotoLike(int width, int height, std::uint32_t seed) {
    JpegImage im;
    im.width = width, im.height = height, im.quality = 90;
    im.samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    struct Shape {
        double x, y, r;
        double colour[3];
        bool disc;
    };
    std::vector<Shape> shapes;
    for (std::uint32_t k = 0; k < 12; ++k) {
        const std::uint32_t h = Hash(k, 7, seed);
        const double side = std::min(width, height);
        // One hash supplies all the fields from different bits. Centres lie anywhere across and
        // from 30% of the height down; the radius is 4% to 20% of the shorter side.
        shapes.push_back(Shape{width * ((h & 0xFF) / 255.0), height * (0.3 + 0.7 * ((h >> 8 & 0xFF) / 255.0)),
                               side * (0.04 + 0.16 * ((h >> 16 & 0xFF) / 255.0)),
                               {40.0 + (h >> 24) % 200, 30.0 + (h >> 4) % 190, 20.0 + (h >> 12) % 160}, (h & 1) != 0});
    }
    // The floor of 8 also keeps the cell above 0 for tiny pictures, since ValueNoise divides by
    // it.
    const int big = std::max(8, std::min(width, height) / 6);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = static_cast<double>(y) / height;
            double c[3];
            if (v < 0.45) {  // sky, lighter towards the horizon
                const double t = v / 0.45;
                c[0] = 110 + 110 * t, c[1] = 150 + 80 * t, c[2] = 215 + 25 * t;
            } else {  // ground, lit from above
                const double t = (v - 0.45) / 0.55;
                c[0] = 120 - 60 * t, c[1] = 140 - 50 * t, c[2] = 70 - 30 * t;
            }
            // Later shapes paint over earlier ones, because each hit replaces the colour.
            for (const Shape& s : shapes) {
                const double dx = x - s.x, dy = y - s.y;
                const bool inside = s.disc ? dx * dx + dy * dy < s.r * s.r : std::abs(dx) < s.r && std::abs(dy) < s.r * 0.6;
                if (!inside) continue;
                const double shade = 0.75 + 0.25 * (-dx - dy) / (2 * s.r);  // lit from the top left
                for (int k = 0; k < 3; ++k) c[k] = s.colour[k] * shade;
            }
            // The amplitudes add up to 60, so texture moves a channel by at most that much.
            const double texture = 28 * ValueNoise(x, y, big, seed) + 14 * ValueNoise(x, y, 24, seed + 1) +
                                   10 * ValueNoise(x, y, 5, seed + 2) + 8 * ValueNoise(x, y, 2, seed + 4);
            const double grain = static_cast<double>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed + 3) % 11) - 5;
            std::uint8_t* p = im.samples.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
            // Clamping comes before the rounding 0.5: the largest sum is 255.5, which still
            // truncates to 255.
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(c[k] + texture * (k == 2 ? 0.7 : 1.0) + grain, 0.0, 255.0) + 0.5);
        }
    return im;
}

std::vector<std::uint8_t> WriteJpeg(const JpegImage& image) {
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.components);
    // The row loop copies rowBytes for each row without further checks, so the count must match
    // exactly.
    if (image.samples.size() != rowBytes * static_cast<std::size_t>(image.height)) throw std::invalid_argument("sample count");
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&errors);  // the test writer's input is right: libjpeg's exit on error is enough
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed; `out` and `size` are
    // final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(image.width);
    c.image_height = static_cast<JDIMENSION>(image.height);
    c.input_components = image.components;
    c.in_color_space = image.components == 1 ? JCS_GRAYSCALE : image.components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first; quality, progression and
    // sampling follow because this call would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, image.quality, TRUE);
    if (image.progressive) jpeg_simple_progression(&c);
    if (image.fullChroma)
        for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    if (image.orientation != 0) {
        const std::vector<std::uint8_t> exif = ExifWithOrientation(image.orientation);
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        // `image` is const but JSAMPROW points to writable samples, so each row goes through a
        // copy.
        std::copy_n(image.samples.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(y)), rowBytes, row.begin());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(out, out + size);
    // jpeg_destroy_compress leaves the output buffer to the caller, who frees it once the bytes
    // are copied.
    std::free(out);
    return bytes;
}

}  // namespace dwtest
