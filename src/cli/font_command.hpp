#pragma once
// dotwright font: fonts into display libraries' font forms, beside the pictures.
#include <string>
#include <vector>

#include "cli/run.hpp"

namespace dotwright::cli {

// One run of `dotwright font`, the arguments after "font": as Run, with the same
// statuses and messages, and its own --help.
int RunFont(const std::vector<std::string>& args, const Console& console);

// The text of `dotwright font --help`.
std::string FontHelpText();

}  // namespace dotwright::cli
