#pragma once
// The names of a run's arrays, and the clashes that refuse a run.
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "output/text.hpp"

namespace dotwright::cli {

// The name of a picture's arrays: -n, or derived from the file, by the classic rule for
// the classic text, with the prefix.
std::string NameOf(const Options& o, const std::string& path);

// Throws UsageError when two pictures, or a picture and the text itself (its table,
// types and macros), would declare the same name.
void CheckNames(const std::vector<const output::ConvertedPicture*>& pictures, const output::TextFormat& format,
                const std::string& table);

}  // namespace dotwright::cli
