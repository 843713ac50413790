#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "errors.hpp"

namespace dotwright::classic {

// Text that is not an integer.
class NotAnInteger : public Failure {
public:
    using Failure::Failure;
};

// Reads an integer: optional leading blanks, optional sign, then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", running to the end of the text.
// Values outside the signed 32-bit range are not integers.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// As TryStrToInt; throws NotAnInteger "'TEXT' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Reads hexadecimal digits only (at least one), within the signed 32-bit range.
std::optional<std::int32_t> TryHexDigitsToInt(std::string_view digits);

}  // namespace dotwright::classic
