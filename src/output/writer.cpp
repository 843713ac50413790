#include "output/writer.hpp"

#include <array>

namespace dotwright::output {
namespace {

using Entries = std::array<std::array<char, 6>, 256>;

// "0xHH, " for every byte value.
constexpr Entries MakeEntries(const char* hex) {
    Entries t{};
    for (std::size_t v = 0; v < 256; ++v) t[v] = {'0', 'x', hex[v >> 4], hex[v & 15], ',', ' '};
    return t;
}
constexpr Entries kUpper = MakeEntries("0123456789ABCDEF");
constexpr Entries kLower = MakeEntries("0123456789abcdef");

}  // namespace

void TextWriter::Hex(const std::uint8_t* data, std::size_t n, const HexStyle& style) {
    if (n == 0) {
        Line();
        return;
    }
    const Entries& entries = style.upperCase ? kUpper : kLower;
    const std::size_t lineMax = style.indent.size() + 6 * style.perLine + style.afterLast.size() + end_.size();
    for (std::size_t k = 0; k < n; k += style.perLine) {
        const std::size_t count = std::min(style.perLine, n - k);
        const bool last = k + count == n;
        char* p = out_.Reserve(lineMax);
        char* const start = p;
        std::memcpy(p, style.indent.data(), style.indent.size());
        p += style.indent.size();
        for (std::size_t j = 0; j < count; ++j, p += 6) std::memcpy(p, entries[data[k + j]].data(), 6);
        if (!last) {
            p -= 1;  // the line ends with the comma
        } else {
            if (!style.openPartialLine || count == style.perLine) p -= 2;
            std::memcpy(p, style.afterLast.data(), style.afterLast.size());
            p += style.afterLast.size();
        }
        std::memcpy(p, end_.data(), end_.size());
        p += end_.size();
        out_.Commit(static_cast<std::size_t>(p - start));
    }
}

}  // namespace dotwright::output
