#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace dotwright::command {

// One run of the dotwright command: converts every picture, then writes the text (to
// standard output or the --output file) and the header. Messages go to `err`, one
// line each. Returns 0 when done, 1 when a picture or an output failed (nothing is
// written then), 2 for a bad command line.
int Run(const std::vector<std::string>& args, std::ostream& err);

}  // namespace dotwright::command
