/*
 * Builds WebP files in memory: libwebp's encoder compresses the pixels, and the container around
 * them is put together here byte by byte. EncodeWebp lets libwebp write a whole file and keeps its
 * chunks without any VP8X, so that WriteWebp can place the same bytes after a VP8X of its own or
 * inside an animation frame. Both file writers collect the body first, because the RIFF size in
 * front counts it. Number fields are cut to their width without a range check, so a test can also
 * write files that break the format.
 */
#include "support/webp_writer.hpp"

#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace dwtest {
namespace {

// Appends the low `bytes` bytes of v, least significant first: 0x012345 in 3 bytes gives 45 23 01.
// `bytes` is at most 4, as a longer shift of 32 bits is undefined.
void Le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

}  // namespace

WebpBitstream EncodeWebp(const std::vector<std::uint8_t>& rgba, int w, int h, bool lossless, int quality) {
    // The import below reads h rows of w * 4 bytes through a bare pointer, so the size must match.
    if (rgba.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
        throw std::invalid_argument("EncodeWebp: w x h pixels of four bytes");
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw std::runtime_error("libwebp's encoder: no configuration");
    config.lossless = lossless ? 1 : 0;
    config.quality = static_cast<float>(quality);
    config.exact = 1;  // transparent pixels keep their colour
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw std::runtime_error("libwebp's encoder: no picture");
    picture.use_argb = 1;
    picture.width = w, picture.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // A failed import skips the encoding. The result is only kept here, so that the picture and
    // the writer's memory are released before the throw below.
    const bool ok = WebPPictureImportRGBA(&picture, rgba.data(), w * 4) && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    std::vector<std::uint8_t> file(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    // 20 bytes are the RIFF header (12) and one chunk header (8).
    if (!ok || file.size() < 20) throw std::runtime_error("libwebp could not encode the picture");
    WebpBitstream out;
    out.width = w, out.height = h;
    // The chunks after "RIFF", size, "WEBP", less the encoder's own VP8X.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t n = file[at + 4] | static_cast<std::uint32_t>(file[at + 5]) << 8 |
                                static_cast<std::uint32_t>(file[at + 6]) << 16 | static_cast<std::uint32_t>(file[at + 7]) << 24;
        // The size field leaves out the padding byte of an odd chunk: n = 5 takes 8 + 5 + 1 = 14
        // bytes. The limit keeps the iterators inside the file.
        const std::size_t next = std::min(file.size(), at + 8 + n + (n & 1));
        const std::string fourcc(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        if (fourcc == "ALPH") out.alpha = true;
        // VP8L data starts with a signature byte and 14 bits each for width - 1 and height - 1;
        // the alpha bit follows, which is 0x10 of data byte 4.
        if (fourcc == "VP8L") out.alpha = (file[at + 8 + 4] & 0x10) != 0;
        if (fourcc != "VP8X")
            out.chunks.insert(out.chunks.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(next));
        at = next;
    }
    return out;
}

std::vector<std::uint8_t> WebpChunkBytes(const WebpChunk& chunk) {
    std::vector<std::uint8_t> out(chunk.fourcc.begin(), chunk.fourcc.end());
    // The size is that of the data alone: 3 bytes of data store 3 and make a chunk of 12 bytes
    // with header and padding.
    Le(out, static_cast<std::uint32_t>(chunk.data.size()), 4);
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    if (chunk.data.size() % 2 != 0) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> WebpFile(const std::vector<WebpChunk>& chunks) {
    std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P'};
    for (const WebpChunk& c : chunks) {
        const std::vector<std::uint8_t> bytes = WebpChunkBytes(c);
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    Le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> WriteWebp(const WebpContainer& file) {
    const bool animated = !file.frames.empty();
    bool alpha = file.still.alpha;
    for (const WebpAnimationFrame& f : file.frames) alpha = alpha || f.picture.alpha;
    std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P'};
    const auto add = [&](const std::vector<std::uint8_t>& bytes) { body.insert(body.end(), bytes.begin(), bytes.end()); };
    std::vector<std::uint8_t> vp8x;
    // The EXIF bit depends on exifFlag but the chunk below does not, so a file can hold an EXIF
    // chunk that VP8X does not announce.
    vp8x.push_back(static_cast<std::uint8_t>((alpha ? 0x10 : 0) | (!file.exif.empty() && file.exifFlag ? 0x08 : 0) |
                                             (animated ? 0x02 : 0)));
    Le(vp8x, 0, 3);
    // Sides are stored less one in 24 bits: a canvas 4 wide stores 3.
    Le(vp8x, static_cast<std::uint32_t>(file.width - 1), 3);
    Le(vp8x, static_cast<std::uint32_t>(file.height - 1), 3);
    add(WebpChunkBytes({"VP8X", vp8x}));
    if (!file.exif.empty() && file.exifFirst) add(WebpChunkBytes({"EXIF", file.exif}));
    if (animated) {
        std::vector<std::uint8_t> anim;
        Le(anim, file.background, 4);
        Le(anim, static_cast<std::uint32_t>(file.loops), 2);
        add(WebpChunkBytes({"ANIM", anim}));
        for (const WebpAnimationFrame& f : file.frames) {
            std::vector<std::uint8_t> anmf;
            // Offsets are stored halved: x = 2 gives 1, and an odd x = 3 would also give 1.
            Le(anmf, static_cast<std::uint32_t>(f.x / 2), 3);
            Le(anmf, static_cast<std::uint32_t>(f.y / 2), 3);
            Le(anmf, static_cast<std::uint32_t>(f.picture.width - 1), 3);
            Le(anmf, static_cast<std::uint32_t>(f.picture.height - 1), 3);
            Le(anmf, static_cast<std::uint32_t>(f.duration), 3);
            // Bit 0x02 means "do not blend", so the default frame (blended, not disposed) stores
            // 0.
            anmf.push_back(static_cast<std::uint8_t>((f.blend ? 0 : 2) | (f.dispose ? 1 : 0)));
            anmf.insert(anmf.end(), f.picture.chunks.begin(), f.picture.chunks.end());
            add(WebpChunkBytes({"ANMF", anmf}));
        }
    } else {
        add(file.still.chunks);
    }
    if (!file.exif.empty() && !file.exifFirst) add(WebpChunkBytes({"EXIF", file.exif}));
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    Le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> TiffOrientation(int orientation, bool bigEndian, const std::string& prefix) {
    std::vector<std::uint8_t> out(prefix.begin(), prefix.end());
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * (bigEndian ? bytes - 1 - k : k))));
    };
    out.insert(out.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    put(42, 2);
    // Offsets count from the byte order mark, not from `prefix`.
    put(8, 4);  // the first directory, right after the header
    put(2, 2);  // two entries: a resolution unit, then the orientation
    // Each entry is a tag, type 3 (16 bits), a count of 1 and a value field of 4 bytes; the value
    // fills the first two in either byte order, and the zeros fill the rest.
    put(0x0128, 2), put(3, 2), put(1, 4), put(2, 2), put(0, 2);
    put(0x0112, 2), put(3, 2), put(1, 4), put(static_cast<std::uint32_t>(orientation), 2), put(0, 2);
    put(0, 4);  // no next directory
    return out;
}

}  // namespace dwtest
