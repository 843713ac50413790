/*
 * Builds PNG and APNG files in memory, correct by default and spoilt on request. WritePng takes a
 * picture through fixed stages: samples are packed into rows, rows are filtered, the whole is
 * deflated, the stream is cut into IDAT chunks, and PngFile adds the signature, lengths and CRCs.
 * Each hook runs between two stages, so everything after it is computed from the edited data.
 * WriteApng encodes its pictures with WritePng and rearranges their chunks, while WriteZeroPng
 * makes its compressed stream by itself, to avoid holding the pixels of huge pictures.
 */
#include "png_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace dwtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// High byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// WritePng asks this before anything else, and PackRow depends on the answer: a depth is either 16
// or divides 8, and depths below 8 occur with one channel only.
bool DepthAllowed(int type, int depth) {
    switch (type) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: case 4: case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// One stored row of the pixels (x0, y), (x0 + dx, y), ... : samples packed from the
// most significant bit, 16-bit samples big-endian.
Bytes PackRow(const PngImage& image, int x0, int dx, int y) {
    Bytes row;
    const int channels = image.Channels(), depth = image.bitDepth;
    int bits = 0, acc = 0;
    for (int x = x0; x < image.w; x += dx) {
        for (int c = 0; c < channels; ++c) {
            const std::uint16_t v = image.At(x, y, c);
            if (depth == 16) {
                row.push_back(static_cast<std::uint8_t>(v >> 8));
                row.push_back(static_cast<std::uint8_t>(v));
            } else {
                acc = acc << depth | v;
                bits += depth;
                // The depth divides 8, so the count hits 8 exactly and no sample straddles two
                // bytes. At depth 8 each sample is written at once.
                if (bits == 8) row.push_back(static_cast<std::uint8_t>(acc)), bits = 0, acc = 0;
            }
        }
    }
    // Each row starts on a byte of its own, so a partial last byte is filled with zeros at the low
    // end. Samples 3, 0, 1 at depth 2 give the bits 110001, which become 11000100, or C4.
    if (bits > 0) row.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    return row;
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. For 10, 20
// and 12 the estimate is 18, the distances are 8, 2 and 6, and b is returned. Ties go to a, then
// b; a decoder breaks them in the same order, so the order of the tests matters.
std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Appends the filter byte and `row` filtered against `prev` (same length).
void Filter(Bytes& out, int type, const Bytes& row, const Bytes& prev, std::size_t bpp) {
    out.push_back(static_cast<std::uint8_t>(type));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Neighbours left of the row's start count as 0. bpp is the distance in bytes to the same
        // byte of the previous pixel, so channels are predicted from their own kind.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            // The sum is an int and is not cut to a byte before halving: 200 and 100 give 150.
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = Paeth(a, b, c); break;
            default: break;
        }
        // The difference wraps modulo 256: 5 with a prediction of 10 is stored as 251, and the
        // decoder's 251 + 10 wraps back to 5.
        out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
    }
}

}  // namespace

int PngImage::Channels() const {
    switch (colourType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// In an RGB picture 3 wide, channel 1 of pixel (1, 2) is sample (2 * 3 + 1) * 3 + 1 = 22. at()
// throws when the index lies past the samples, but an x beyond the width simply runs on into the
// next row.
std::uint16_t PngImage::At(int x, int y, int channel) const {
    return samples.at((static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) *
                          static_cast<std::size_t>(Channels()) +
                      static_cast<std::size_t>(channel));
}

PngImage ImageFromColours(int w, int h, const std::vector<Rgba8>& colours, int colourType, int bitDepth) {
    if (colours.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        throw std::invalid_argument("colours do not fill the picture");
    PngImage image;
    image.w = w, image.h = h, image.colourType = colourType, image.bitDepth = bitDepth;
    auto sample = [bitDepth](std::uint8_t v) -> std::uint16_t {
        // Multiplying by 257 repeats the byte, AB becoming ABAB, so 0 and 255 map to the ends of
        // the 16-bit range. Below, 200 at depth 2 becomes 200 >> 6 = 3.
        if (bitDepth == 16) return static_cast<std::uint16_t>(v * 257);
        return static_cast<std::uint16_t>(v >> (8 - bitDepth));
    };
    bool translucent = false;
    for (const Rgba8& c : colours) {
        switch (colourType) {
            case 0: image.samples.push_back(sample(c[0])); break;
            case 2: for (int k = 0; k < 3; ++k) image.samples.push_back(sample(c[static_cast<std::size_t>(k)])); break;
            case 4: image.samples.push_back(sample(c[0])), image.samples.push_back(sample(c[3])); break;
            case 6: for (int k = 0; k < 4; ++k) image.samples.push_back(sample(c[static_cast<std::size_t>(k)])); break;
            case 3: {
                std::size_t i = 0;
                // Alpha is part of the comparison, so one RGB value with two alphas takes two
                // entries. palette and paletteAlpha grow together, which keeps index i valid for
                // both.
                while (i < image.palette.size() &&
                       !(image.palette[i] == std::array<std::uint8_t, 3>{c[0], c[1], c[2]} && image.paletteAlpha[i] == c[3]))
                    ++i;
                if (i == image.palette.size()) {
                    // The next index would no longer fit the depth: at depth 2 the fifth distinct
                    // colour throws.
                    if (i == std::size_t{1} << bitDepth) throw std::invalid_argument("too many colours for the depth");
                    image.palette.push_back({c[0], c[1], c[2]});
                    image.paletteAlpha.push_back(c[3]);
                }
                translucent = translucent || c[3] != 255;
                image.samples.push_back(static_cast<std::uint16_t>(i));
                break;
            }
            default: throw std::invalid_argument("unknown colour type");
        }
    }
    // With every entry opaque the alphas say nothing, and an empty list makes WritePng leave out
    // tRNS.
    if (!translucent) image.paletteAlpha.clear();
    return image;
}

std::vector<std::uint8_t> PngHeaderData(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType, int interlace,
                                        int compression, int filterMethod) {
    Bytes data;
    Put32(data, w);
    Put32(data, h);
    // The order in the file differs from that of the parameters: interlace comes last here, after
    // compression and filter method.
    for (int v : {bitDepth, colourType, compression, filterMethod, interlace}) data.push_back(static_cast<std::uint8_t>(v));
    return data;
}

std::vector<std::uint8_t> PngFile(const std::vector<PngChunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        // A given length replaces only the number written; the data still follows in full. The CRC
        // covers type and data but not the length, so a false length and a bad CRC can be asked
        // for separately.
        Put32(out, chunk.length.value_or(static_cast<std::uint32_t>(chunk.data.size())));
        Bytes body(chunk.type.begin(), chunk.type.end());
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        out.insert(out.end(), body.begin(), body.end());
        auto crc = static_cast<std::uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size())));
        if (chunk.badCrc) crc ^= 1;
        Put32(out, crc);
    }
    return out;
}

std::vector<std::uint8_t> WritePng(const PngImage& image, const PngOptions& options) {
    if (!DepthAllowed(image.colourType, image.bitDepth)) throw std::invalid_argument("depth not allowed");
    if (image.samples.size() !=
        static_cast<std::size_t>(image.w) * static_cast<std::size_t>(image.h) * static_cast<std::size_t>(image.Channels()))
        throw std::invalid_argument("samples do not fill the picture");
    // PackRow ORs samples into its accumulator without masking, so a sample with bits above the
    // depth would spill into its neighbours. At depth 2 the largest allowed value is 3.
    for (std::uint16_t v : image.samples)
        if (image.bitDepth < 16 && v >> image.bitDepth != 0) throw std::invalid_argument("sample too large");

    // Filtered rows, pass by pass; the first row of each pass is filtered against zeros.
    const std::vector<std::array<int, 4>> passes =
        options.interlaced ? std::vector<std::array<int, 4>>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                           : std::vector<std::array<int, 4>>{{0, 0, 1, 1}};
    // Bytes a pixel, and at least 1, since sub-byte pixels are filtered against the previous byte:
    // RGB at 16 bits gives 6, gray at 1 bit gives 1.
    const auto bpp = static_cast<std::size_t>(std::max(1, image.Channels() * image.bitDepth / 8));
    Bytes filtered;
    int rowNumber = 0;
    for (const auto& pass : passes) {
        // A pass without columns has no rows in the file either; going on would write filter bytes
        // with nothing behind them. A picture 4 wide skips the second pass, which starts at column
        // 4.
        if (pass[0] >= image.w) continue;
        // Declared inside the loop because each pass starts its filtering afresh, and its rows can
        // differ in length from those of the pass before. rowNumber runs on across passes, so the
        // turn of the five filters does not restart.
        Bytes prev;
        for (int y = pass[1]; y < image.h; y += pass[3]) {
            const Bytes row = PackRow(image, pass[0], pass[2], y);
            if (prev.empty()) prev.assign(row.size(), 0);
            const int type = options.filter >= 0 ? options.filter : rowNumber % 5;
            Filter(filtered, type, row, prev, bpp);
            prev = row;
            ++rowNumber;
        }
    }
    if (options.editFiltered) options.editFiltered(filtered);

    // Sized after the hook, which may have changed the length. compress2 takes the capacity in
    // size and leaves the real length there, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes compressed(size);
    if (compress2(compressed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), options.level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    compressed.resize(size);
    if (options.editCompressed) options.editCompressed(compressed);

    std::vector<PngChunk> chunks;
    chunks.push_back({"IHDR",
                      PngHeaderData(static_cast<std::uint32_t>(image.w), static_cast<std::uint32_t>(image.h),
                                    image.bitDepth, image.colourType, options.interlaced ? 1 : 0),
                      {}, false});
    if (!image.palette.empty()) {
        Bytes plte;
        for (const auto& e : image.palette) plte.insert(plte.end(), e.begin(), e.end());
        chunks.push_back({"PLTE", plte, {}, false});
    }
    if (!image.paletteAlpha.empty()) chunks.push_back({"tRNS", image.paletteAlpha, {}, false});
    if (image.key) {
        Bytes trns;
        // Gray has one transparent value and RGB three, each two bytes with the high one first,
        // whatever the depth.
        for (int c = 0; c < (image.colourType == 0 ? 1 : 3); ++c) {
            trns.push_back(static_cast<std::uint8_t>((*image.key)[static_cast<std::size_t>(c)] >> 8));
            trns.push_back(static_cast<std::uint8_t>((*image.key)[static_cast<std::size_t>(c)]));
        }
        chunks.push_back({"tRNS", trns, {}, false});
    }
    const std::size_t piece = options.idatSize == 0 ? std::max<std::size_t>(compressed.size(), 1) : options.idatSize;
    std::size_t at = 0;
    // Runs at least once, so there is an IDAT chunk even when a hook has emptied the stream. Ten
    // bytes with idatSize 4 make chunks of 4, 4 and 2.
    do {
        const std::size_t n = std::min(piece, compressed.size() - at);
        const auto begin = compressed.begin() + static_cast<std::ptrdiff_t>(at);
        chunks.push_back({"IDAT", Bytes(begin, begin + static_cast<std::ptrdiff_t>(n)), {}, false});
        at += n;
    } while (at < compressed.size());
    chunks.push_back({"IEND", {}, {}, false});
    if (options.editChunks) options.editChunks(chunks);
    return PngFile(chunks);
}

namespace {

// Splits a finished PNG again, starting after the 8-byte signature; a chunk takes 12 bytes besides
// its data: length, type and CRC. The lengths have to be true, which holds for WritePng's output
// without editChunks. CRCs are dropped, as PngFile computes them anew.
std::vector<PngChunk> ChunksOf(const Bytes& png) {
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t n = static_cast<std::uint32_t>(png[at]) << 24 | static_cast<std::uint32_t>(png[at + 1]) << 16 |
                                static_cast<std::uint32_t>(png[at + 2]) << 8 | png[at + 3];
        chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at) + 4, png.begin() + static_cast<std::ptrdiff_t>(at) + 8),
                          Bytes(png.begin() + static_cast<std::ptrdiff_t>(at) + 8, png.begin() + static_cast<std::ptrdiff_t>(at + 8 + n)),
                          {}, false});
        at += 12 + n;
    }
    return chunks;
}

void Be(Bytes& out, std::uint32_t v, int bytes) {
    for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

}  // namespace

std::vector<std::uint8_t> WriteApng(const ApngFile& file) {
    PngOptions plain = file.options;
    // The chunk hook is meant for the finished animation and runs once at the end. The other two
    // hooks stay in the options and so run for each picture encoded.
    plain.editChunks = nullptr;
    std::vector<PngChunk> chunks, head = ChunksOf(WritePng(file.defaultImage, plain));
    std::uint32_t sequence = 0;
    // Makes a frame's fcTL. The size comes from the image passed in, because the first frame may
    // be the default image, not its own. fcTL and fdAT draw on one sequence counter: two frames
    // with one data chunk each give fcTL 0, IDAT, fcTL 1, fdAT 2.
    const auto control = [&](const ApngFrame& f, const PngImage& image) {
        Bytes d;
        Be(d, sequence++, 4);
        Be(d, static_cast<std::uint32_t>(image.w), 4), Be(d, static_cast<std::uint32_t>(image.h), 4);
        Be(d, static_cast<std::uint32_t>(f.x), 4), Be(d, static_cast<std::uint32_t>(f.y), 4);
        Be(d, static_cast<std::uint32_t>(f.delayNumerator), 2), Be(d, static_cast<std::uint32_t>(f.delayDenominator), 2);
        d.push_back(static_cast<std::uint8_t>(f.dispose)), d.push_back(static_cast<std::uint8_t>(f.blend));
        chunks.push_back({"fcTL", d, {}, false});
    };
    for (const PngChunk& c : head) {
        // True only at the first IDAT: acTL goes before the image data, followed by the first
        // frame's fcTL if the default image is that frame. Later IDAT chunks find an IDAT at the
        // back. IHDR is already there by then, so back() has an element.
        if (c.type == "IDAT" && chunks.back().type != "IDAT" && chunks.back().type != "fcTL") {
            Bytes actl;
            Be(actl, static_cast<std::uint32_t>(file.declaredFrames >= 0 ? file.declaredFrames : static_cast<int>(file.frames.size())), 4);
            Be(actl, static_cast<std::uint32_t>(file.plays), 4);
            chunks.push_back({"acTL", actl, {}, false});
            if (file.defaultIsFrame && !file.frames.empty()) control(file.frames[0], file.defaultImage);
        }
        // IEND is held back, as the remaining frames have to come before it.
        if (c.type != "IEND") chunks.push_back(c);
    }
    for (std::size_t k = file.defaultIsFrame ? 1 : 0; k < file.frames.size(); ++k) {
        const ApngFrame& f = file.frames[k];
        control(f, f.image);
        for (const PngChunk& c : ChunksOf(WritePng(f.image, plain))) {
            // Only the pixel data of a frame's own PNG is kept; its header and palette are
            // dropped, so the frame has to match the default image in colour type, depth and
            // interlace.
            if (c.type != "IDAT") continue;
            Bytes d;
            Be(d, sequence++, 4);
            d.insert(d.end(), c.data.begin(), c.data.end());
            chunks.push_back({"fdAT", d, {}, false});
        }
    }
    chunks.push_back({"IEND", {}, {}, false});
    if (file.options.editChunks) file.options.editChunks(chunks);
    return PngFile(chunks);
}

std::vector<std::uint8_t> WriteZeroPng(std::uint32_t w, std::uint32_t h, int bitDepth, int colourType) {
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Worked out in 64 bits and rounded up to whole bytes: 10 gray pixels at 1 bit take 2 bytes.
    const std::uint64_t rowBytes = (std::uint64_t{w} * static_cast<std::uint64_t>(channels * bitDepth) + 7) / 8;
    // Filter bytes are zeros too: the filtered rows are one run of zeros.
    const std::uint64_t total = std::uint64_t{h} * (rowBytes + 1);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
    const std::vector<std::uint8_t> zeros(std::size_t{1} << 24, 0);
    std::vector<std::uint8_t> out(std::size_t{1} << 16);
    // Compresses n zeros and returns just the bytes this call produced; the stream's state carries
    // over from call to call. A full output buffer may mean that more is waiting, so the loop goes
    // on until deflate leaves room in it.
    auto feed = [&](std::size_t n, int flush) {
        std::vector<std::uint8_t> made;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            made.insert(made.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in != 0);
        return made;
    };
    // After a full flush the compressor looks at no earlier byte, so every later block
    // of zeros deflates to the same bytes: made once, then repeated.
    std::uint64_t left = total;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> repeated;
    // The first block also carries the zlib header, so the second is the one to repeat, and the
    // third checks that it really recurs. Each block stands for 16 MiB of zeros.
    for (int k = 0; k < 3 && left >= zeros.size(); ++k, left -= zeros.size()) {
        std::vector<std::uint8_t> block = feed(zeros.size(), Z_FULL_FLUSH);
        if (k == 2 && block != repeated) throw std::runtime_error("blocks of zeros deflate differently");
        if (k == 1) repeated = block;
        compressed.insert(compressed.end(), block.begin(), block.end());
    }
    for (; left >= zeros.size(); left -= zeros.size()) compressed.insert(compressed.end(), repeated.begin(), repeated.end());
    // The remainder, possibly 0 bytes, ends the stream and brings the four checksum bytes at its
    // end.
    const std::vector<std::uint8_t> last = feed(static_cast<std::size_t>(left), Z_FINISH);
    deflateEnd(&z);
    compressed.insert(compressed.end(), last.begin(), last.end());
    // Adler-32 of `total` zeros: the sum stays 1, the sum of sums counts the bytes.
    const std::uint32_t adler = static_cast<std::uint32_t>(total % 65521) << 16 | 1u;
    // The compressor's own checksum covers only what it was fed, not the repeated blocks, so the
    // last four bytes are overwritten. For a total of 70000 the upper half is 70000 - 65521 =
    // 4479.
    for (int i = 0; i < 4; ++i) compressed[compressed.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    std::vector<PngChunk> chunks(3);
    chunks[0].type = "IHDR", chunks[0].data = PngHeaderData(w, h, bitDepth, colourType);
    chunks[1].type = "IDAT", chunks[1].data = std::move(compressed);
    chunks[2].type = "IEND";
    return PngFile(chunks);
}

}  // namespace dwtest
