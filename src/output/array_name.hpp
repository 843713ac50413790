#pragma once
// The names that arrays take from their files, by the classic rule and by dotwright's.
#include <string>
#include <string_view>

namespace dotwright::output {

// The array's name: the picture's file name without its extension, made into a C and
// C++ identifier ("_" for other characters, "_" before a leading digit, "_" after a
// keyword, "image" when nothing is left).
std::string DeriveArrayName(std::string_view imageFileName);

// The name dotwright derives from a file: the file name without its extension, each
// character that cannot stand in an identifier made "_", runs of "_" made one and
// those at either end dropped, "image_" before a leading digit, "image" when nothing
// is left, and "_" after a keyword of C, C++, Python or Rust. It is never a reserved
// identifier: no leading "_", no "__".
std::string IdentifierName(std::string_view imageFileName);

// Whether `prefix` can go before such names and keep them identifiers that are not
// reserved: a letter first, then letters, digits and single "_".
bool IsIdentifierPrefix(std::string_view prefix);

// Whether a name is a keyword of C, C++, Python or Rust.
bool IsNameKeyword(std::string_view name);

}  // namespace dotwright::output
