#include "output/png_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace dotwright::output {

namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void PutBigEndian(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void PutChunk(platform::ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t n) {
    std::uint8_t head[8], tail[4];
    PutBigEndian(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    // The checksum covers type and data but not the length. Empty data is skipped because crc32
    // given a null pointer returns its starting value, losing the type's part.
    if (n != 0) crc = crc32(crc, data, static_cast<uInt>(n));
    PutBigEndian(tail, static_cast<std::uint32_t>(crc));
    sink.Write(reinterpret_cast<const char*>(head), sizeof head);
    if (n != 0) sink.Write(reinterpret_cast<const char*>(data), n);
    sink.Write(reinterpret_cast<const char*>(tail), sizeof tail);
}

// The deflate stream, ended also when a write throws.
struct Deflater {
    z_stream z{};
    Deflater() {
        if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

}  // namespace

void WritePng(platform::ByteSink& sink, std::int32_t width, std::int32_t height, const RgbRows& rows) {
    if (width < 1 || height < 1) throw std::invalid_argument("WritePng: a side below 1");
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    sink.Write(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    // The sides, then 8 bits a channel, RGB, deflate, adaptive filters, no interlace.
    std::uint8_t header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0};
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header + 4, static_cast<std::uint32_t>(height));
    PutChunk(sink, "IHDR", header, sizeof header);

    // Each row: filter type 0 (none), then its pixels. Zoomed pictures repeat rows,
    // which deflate finds within its window without any filter. Narrow rows go to
    // deflate many at a time: a call a row would cost a tall picture most of its time.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3 + 1;
    const std::size_t batch = std::max<std::size_t>(1, (std::size_t{1} << 16) / rowBytes);
    std::vector<std::uint8_t> buffer(rowBytes * batch, 0);
    std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
    Deflater d;
    d.z.next_out = chunk.data();
    d.z.avail_out = static_cast<uInt>(chunk.size());
    auto drain = [&](int flush) {
        int status = Z_OK;
        do {
            status = deflate(&d.z, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("WritePng: deflate failed");
            if (d.z.avail_out == 0 || (flush == Z_FINISH && status == Z_STREAM_END)) {
                const std::size_t n = chunk.size() - d.z.avail_out;
                if (n != 0) PutChunk(sink, "IDAT", chunk.data(), n);
                d.z.next_out = chunk.data();
                d.z.avail_out = static_cast<uInt>(chunk.size());
            }
        } while (flush == Z_FINISH ? status != Z_STREAM_END : d.z.avail_in != 0);
    };
    for (std::int32_t y = 0; y < height;) {
        std::size_t filled = 0;
        for (std::size_t k = 0; k < batch && y < height; ++k, ++y, filled += rowBytes) rows(y, buffer.data() + filled + 1);
        // zlib counts its input in 32 bits.
        std::size_t left = filled;
        std::uint8_t* at = buffer.data();
        while (left != 0) {
            const std::size_t take = std::min<std::size_t>(left, 1u << 30);
            d.z.next_in = at;
            d.z.avail_in = static_cast<uInt>(take);
            drain(Z_NO_FLUSH);
            at += take;
            left -= take;
        }
    }
    drain(Z_FINISH);
    PutChunk(sink, "IEND", nullptr, 0);
}

}  // namespace dotwright::output
