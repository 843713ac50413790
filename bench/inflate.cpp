// The floor of PNG input: the least a PNG reader must do, written plainly and without
// the project's code. It reads the file, gathers the data of its IDAT chunks and
// inflates them with zlib into a buffer that is thrown away, unchecked, unfiltered.
//
// usage: inflate IN.png

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IN.png\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) return 1;
    std::vector<unsigned char> file;
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    std::vector<unsigned char> data;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = static_cast<std::uint32_t>(file[at]) << 24 | static_cast<std::uint32_t>(file[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(file[at + 2]) << 8 | file[at + 3];
        if (file.size() - at - 12 < length) return 1;
        if (file[at + 4] == 'I' && file[at + 5] == 'D' && file[at + 6] == 'A' && file[at + 7] == 'T')
            data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 1;
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    std::vector<unsigned char> out(1 << 20);
    std::uint64_t total = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END) return 1;
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
