#pragma once
// dotwright build: every output of a manifest, rewriting only the files whose bytes
// change, with a depfile for the build tools and a watch that builds again.
#include <string>
#include <vector>

#include "cli/run.hpp"

namespace dotwright::cli {

// One run of `dotwright build`, the arguments after "build": statuses as Run's.
int RunBuild(const std::vector<std::string>& args, const Console& console);

// The text of `dotwright build --help`.
std::string BuildHelpText();

}  // namespace dotwright::cli
