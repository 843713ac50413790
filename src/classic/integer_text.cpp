/*
 * Parses decimal or hexadecimal text into signed 32-bit integers. TryStrToInt strips the sign and
 * base prefix, then passes the bare digits to ReadDigits with the largest magnitude that sign
 * allows. Failure travels as an empty optional, which StrToInt alone turns into a NotAnInteger
 * exception.
 */
#include "classic/integer_text.hpp"

#include <limits>
#include <string>

#include "errors.hpp"

namespace dotwright::classic {
namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Rejects digits too big for the base: 'a' gives 10, so it is valid in base 16 but -1 in base
    // 10.
    return v < base ? v : -1;
}

// Magnitude of the digits, or nothing when a digit is bad or the value passes `limit`.
std::optional<std::uint64_t> ReadDigits(std::string_view digits, int base, std::uint64_t limit) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = DigitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checking after each digit keeps value small enough that the next multiplication cannot
        // overflow 64 bits.
        if (value > limit) return std::nullopt;
    }
    return value;
}

constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
// One larger, so that "-2147483648" is accepted while "2147483648" is not.
constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string_view rest = text.substr(i);
    int base = 10;
    // The prefix follows the sign, so "-$10" gives -16; a prefix with no digits after it fails in
    // ReadDigits.
    if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        base = 16;
        rest.remove_prefix(2);
    }
    auto magnitude = ReadDigits(rest, base, negative ? kMaxNegative : kMaxPositive);
    if (!magnitude) return std::nullopt;
    // Negated in 64 bits because 2147483648 does not fit in an int32_t.
    std::int64_t value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t StrToInt(std::string_view text) {
    auto value = TryStrToInt(text);
    if (!value) throw NotAnInteger("'" + std::string(text) + "' is not a valid integer value");
    return *value;
}

// Takes no sign, spaces or prefix, and "80000000" fails instead of wrapping to a negative number.
std::optional<std::int32_t> TryHexDigitsToInt(std::string_view digits) {
    auto magnitude = ReadDigits(digits, 16, kMaxPositive);
    if (!magnitude) return std::nullopt;
    return static_cast<std::int32_t>(*magnitude);
}

}  // namespace dotwright::classic
