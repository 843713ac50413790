#include "output/writer.hpp"

#include <array>
#include <stdexcept>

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

// Copies a few bytes: calls of memcpy with sizes known only at run time would cost
// more than the line's entries.
char* Copy(char* p, std::string_view text) {
    for (char c : text) *p++ = c;
    return p;
}

}  // namespace

void TextWriter::Hex(const std::uint8_t* data, std::size_t n, const HexStyle& style) {
    if (n == 0) {
        Line();
        return;
    }
    const Entries& entries = style.upperCase ? kUpper : kLower;
    // What joins two lines, after the last entry's comma: the line end and the indent.
    // It is copied as one block of fixed size, of which the first jointLength bytes count.
    constexpr std::size_t kJoint = 16;
    std::array<char, kJoint> joint{};
    const std::size_t jointLength = end_.size() + style.indent.size();
    if (jointLength > kJoint) throw std::length_error("indent too long");
    Copy(Copy(joint.data(), end_), style.indent);
    const std::size_t lineMax = 6 * style.perLine + kJoint + style.afterLast.size() + end_.size();
    Copy(out_.Reserve(style.indent.size()), style.indent);
    out_.Commit(style.indent.size());
    for (std::size_t k = 0; k < n; k += style.perLine) {
        const std::size_t count = std::min(style.perLine, n - k);
        char* p = out_.Reserve(lineMax);
        char* const start = p;
        for (std::size_t j = 0; j < count; ++j, p += 6) std::memcpy(p, entries[data[k + j]].data(), 6);
        if (k + count < n) {
            std::memcpy(p - 1, joint.data(), kJoint);  // the comma stays, the blank goes
            p += jointLength - 1;
        } else {
            if (!style.openPartialLine || count == style.perLine) p -= 2;
            p = Copy(Copy(p, style.afterLast), end_);
        }
        out_.Commit(static_cast<std::size_t>(p - start));
    }
}

void TextWriter::PythonBytes(const std::uint8_t* data, std::size_t n, std::string_view indent) {
    constexpr std::size_t kPerLine = 16;
    const std::size_t lineMax = indent.size() + 3 + 4 * kPerLine + end_.size();
    std::size_t k = 0;
    do {
        const std::size_t count = std::min(kPerLine, n - k);
        char* p = Copy(out_.Reserve(lineMax), indent);
        char* const start = p - indent.size();
        *p++ = 'b', *p++ = '\'';
        for (std::size_t j = 0; j < count; ++j, p += 4) {
            std::memcpy(p, kLower[data[k + j]].data(), 4);  // "0xhh", then "\xhh"
            *p = '\\';
        }
        *p++ = '\'';
        p = Copy(p, end_);
        out_.Commit(static_cast<std::size_t>(p - start));
        k += count;
    } while (k < n);
}

void TextWriter::HexWords(const std::uint8_t* data, std::size_t n, bool bigEndian, const HexStyle& style) {
    if (n == 0) {
        Line();
        return;
    }
    const Entries& entries = style.upperCase ? kUpper : kLower;
    const std::size_t lineMax = style.indent.size() + 8 * style.perLine + style.afterLast.size() + end_.size() + 8;
    const std::size_t high = bigEndian ? 0 : 1, low = 1 - high;
    for (std::size_t k = 0; k < n; k += style.perLine) {
        const std::size_t count = std::min(style.perLine, n - k);
        char* p = Copy(out_.Reserve(lineMax), style.indent);
        char* const start = p - style.indent.size();
        for (std::size_t j = 0; j < count; ++j, p += 8) {
            const std::uint8_t* word = data + 2 * (k + j);
            std::memcpy(p, entries[word[high]].data(), 4);      // "0xHH"
            std::memcpy(p + 4, entries[word[low]].data() + 2, 4);  // "LL, "
        }
        if (k + count < n) {
            p -= 1;
        } else {
            if (!style.openPartialLine || count == style.perLine) p -= 2;
            p = Copy(p, style.afterLast);
        }
        p = Copy(p, end_);
        out_.Commit(static_cast<std::size_t>(p - start));
    }
}

}  // namespace dotwright::output
