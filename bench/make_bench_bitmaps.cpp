// Writes the benchmark's test bitmaps into a directory.
//
// usage: make_bench_bitmaps DIR SIZE...
//   for each SIZE: DIR/picSIZE_1.bmp, _8.bmp, _24.bmp and _rle8.bmp (SIZE x SIZE
//   pixels, the same black pixels in each), and DIR/packedSIZE.bin, random bytes as
//   many as the picture's array at 8 pixels per byte (input for `xxd -i`).

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_picture.hpp"

namespace {

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        for (int i = 2; i < argc; ++i) {
            const int n = std::atoi(argv[i]);
            if (n < 8 || n > 32768) throw std::runtime_error(std::string("bad size ") + argv[i]);
            const dwbench::Canvas c = dwbench::MakePicture(n);
            const std::string base = dir + "/pic" + std::to_string(n);
            WriteFile(base + "_1.bmp", dwbench::EncodeBitmap(c, dwbench::Depth::OneBit));
            WriteFile(base + "_8.bmp", dwbench::EncodeBitmap(c, dwbench::Depth::EightBit));
            WriteFile(base + "_24.bmp", dwbench::EncodeBitmap(c, dwbench::Depth::TwentyFourBit));
            WriteFile(base + "_rle8.bmp", dwbench::EncodeBitmap(c, dwbench::Depth::Rle8));
            std::vector<std::uint8_t> packed(static_cast<std::size_t>((n + 7) / 8) * static_cast<std::size_t>(n));
            std::uint32_t s = 2463534242u;
            for (auto& v : packed) {
                s ^= s << 13, s ^= s >> 17, s ^= s << 5;
                v = static_cast<std::uint8_t>(s);
            }
            WriteFile(dir + "/packed" + std::to_string(n) + ".bin", packed);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
