#pragma once
// The part of TOML that a manifest of assets is written in: comments, [tables] of bare
// or quoted keys, and key = value with strings, whole numbers, decimals, true and false
// and arrays of them. What TOML allows beyond that (dates, inline tables, arrays of
// tables, dotted keys, multi-line strings, nested arrays, numbers in other bases) is
// refused as not read here, apart from what is not TOML at all.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"

namespace dotwright::cli {

// Where a thing stands in the file: from 1.
struct TextPlace {
    int line = 1;
    int column = 1;
};

// A failure at a place of the file; the message follows "FILE:LINE:COLUMN: ".
class TomlError : public Failure {
public:
    TomlError(TextPlace at, const std::string& message) : Failure(message), place(at) {}
    TextPlace place;
};

struct TomlValue {
    enum class Kind : std::uint8_t { String, Integer, Decimal, Boolean, Array };
    Kind kind = Kind::String;
    std::string text;  // a string's text; a number as written, without "_" or "+"; "true", "false"
    std::vector<TomlValue> items;  // an array's
    TextPlace place;
};

struct TomlEntry {
    std::string key;
    TomlValue value;
    TextPlace place;  // of the key
};

struct TomlTable {
    std::vector<std::string> path;  // empty for the keys before the first [table]
    std::vector<TomlEntry> entries;
    TextPlace place;  // of its [
};

// The root first, then each [table] in the order written. Throws TomlError.
std::vector<TomlTable> ParseToml(std::string_view text);

// The longest file read: a manifest is text written by hand.
inline constexpr std::size_t kMostTomlBytes = std::size_t{16} << 20;

}  // namespace dotwright::cli
