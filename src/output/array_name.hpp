#pragma once
#include <string>
#include <string_view>

namespace dotwright::output {

// The array's name: the picture's file name without its extension, made into a C and
// C++ identifier ("_" for other characters, "_" before a leading digit, "_" after a
// keyword, "image" when nothing is left).
std::string DeriveArrayName(std::string_view imageFileName);

}  // namespace dotwright::output
