// Writes the JPEG benchmark's pictures into a directory, through the tests' fixture
// writer (libjpeg's compressor).
//
// usage: make_bench_jpegs DIR WIDTH HEIGHT COUNT...
//   DIR/photo.jpg: a WIDTH x HEIGHT photo-like picture (quality 90, 4:2:0), and
//   DIR/photo.ppm, the same pixels before JPEG;
//   for each COUNT: DIR/segmentsCOUNT.jpg, a 64 x 48 photo-like picture with COUNT
//   empty APP1 segments after its start-of-image marker.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/jpeg_writer.hpp"

namespace {

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f != nullptr && std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

int Number(const char* text, int least, int most) {
    const int n = std::atoi(text);
    if (n < least || n > most) throw std::runtime_error(std::string("bad number ") + text);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR WIDTH HEIGHT COUNT...\n", argv[0]);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const dwtest::JpegImage photo = dwtest::PhotoLike(Number(argv[2], 8, 16384), Number(argv[3], 8, 16384));
        WriteFile(dir + "/photo.jpg", dwtest::WriteJpeg(photo));
        const std::string header = "P6\n" + std::to_string(photo.width) + " " + std::to_string(photo.height) + "\n255\n";
        std::vector<std::uint8_t> ppm(header.begin(), header.end());
        ppm.insert(ppm.end(), photo.samples.begin(), photo.samples.end());
        WriteFile(dir + "/photo.ppm", ppm);
        const std::vector<std::uint8_t> small = dwtest::WriteJpeg(dwtest::PhotoLike(64, 48));
        for (int i = 4; i < argc; ++i) {
            const int count = Number(argv[i], 0, 10000000);
            WriteFile(dir + "/segments" + std::to_string(count) + ".jpg",
                      dwtest::Inserted(small, 2, dwtest::Repeated(dwtest::JpegSegment(0xE1, {}), static_cast<std::size_t>(count))));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
