#pragma once
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace dotwright::classic {

// One whole run: banner, settings, command line, conversion, closing pause. Returns
// the process status: 0 after a complete run, -1 for a refused command line, 1 when
// the run ends on a failure (its message goes to `err` as one line, with no pause).
// Lines go out whole as they are printed; `pause` waits for the closing keystroke.
int Run(const std::vector<std::string>& args, const std::string& executablePath, platform::ByteSink& out,
        platform::ByteSink& err, void (*pause)());

}  // namespace dotwright::classic
