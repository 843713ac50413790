#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace dotwright::front_end {

// One whole run: banner, settings, command line, conversion, closing pause. Returns
// the process status: 0 after a complete run, -1 for a refused command line, 1 when
// the run ends on a failure (its message goes to `err` as one line, with no pause).
int Run(const std::vector<std::string>& args, const std::string& executablePath, std::ostream& out,
        std::ostream& err, std::istream& in);

}  // namespace dotwright::front_end
