// Any bytes as integer text, compared with a plain model of the syntax: optional
// blanks, optional sign, decimal digits or hexadecimal ones after "$", "x", "X", "0x"
// or "0X", the digits running to the end, within the signed 32-bit range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "classic/integer_text.hpp"

namespace {

using namespace dotwright;

[[noreturn]] void Finding(const char* what, std::string_view text) {
    std::fprintf(stderr, "FINDING: %s for \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

int Digit(char c) {
    const std::string_view digits = "0123456789abcdef";
    const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    const auto at = digits.find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Digits in `base` (at least one) to a value; leading zeros are dropped first so that
// the remaining count alone rules out overflow of the 64-bit sum.
std::optional<std::int64_t> ModelDigits(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        const int d = Digit(c);
        if (d < 0 || d >= base) return std::nullopt;
    }
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > (base == 16 ? 9u : 11u)) return std::nullopt;
    std::int64_t v = 0;
    for (char c : digits) v = v * base + Digit(c);
    return v;
}

std::optional<std::int32_t> Model(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.starts_with("$") || s.starts_with("x") || s.starts_with("X")) {
        base = 16;
        s.remove_prefix(1);
    }
    auto v = ModelDigits(s, base);
    if (!v) return std::nullopt;
    const std::int64_t value = negative ? -*v : *v;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto expected = Model(text);
    const auto got = classic::TryStrToInt(text);
    if (got != expected) Finding("TryStrToInt differs from the model", text);
    try {
        const std::int32_t v = classic::StrToInt(text);
        if (!expected || v != *expected) Finding("StrToInt accepted what the model refuses", text);
    } catch (const classic::NotAnInteger& e) {
        if (expected) Finding("StrToInt refused an integer", text);
        // what() ends at the first NUL of the text, as the line shown to the user does.
        const std::string message = "'" + std::string(text) + "' is not a valid integer value";
        if (std::string_view(e.what()) != std::string_view(message.c_str())) Finding("wrong message", text);
    }
    // Bare hexadecimal digits: never signed, never blank.
    const auto hex = classic::TryHexDigitsToInt(text);
    const auto hexModel = ModelDigits(text, 16);
    if (hex != (hexModel && *hexModel <= INT32_MAX ? std::optional<std::int32_t>(static_cast<std::int32_t>(*hexModel))
                                                  : std::nullopt))
        Finding("TryHexDigitsToInt differs from the model", text);
    return 0;
}
