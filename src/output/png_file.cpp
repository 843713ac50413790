#include "output/png_file.hpp"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace dotwright::output {

namespace {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(platform::ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> head;
    PutBigEndian(head, static_cast<std::uint32_t>(n));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, head.data() + 4, 4);
    if (n != 0) crc = crc32(crc, data, static_cast<uInt>(n));
    std::vector<std::uint8_t> tail;
    PutBigEndian(tail, static_cast<std::uint32_t>(crc));
    sink.Write(reinterpret_cast<const char*>(head.data()), head.size());
    if (n != 0) sink.Write(reinterpret_cast<const char*>(data), n);
    sink.Write(reinterpret_cast<const char*>(tail.data()), tail.size());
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
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    // 8 bits a channel, RGB, deflate, adaptive filters, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(sink, "IHDR", header.data(), header.size());

    // Each row: filter type 0 (none), then its pixels. Zoomed pictures repeat rows,
    // which deflate finds within its window without any filter.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3 + 1, 0);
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
    for (std::int32_t y = 0; y < height; ++y) {
        rows(y, row.data() + 1);
        // zlib counts its input in 32 bits.
        std::size_t left = row.size();
        std::uint8_t* at = row.data();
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
