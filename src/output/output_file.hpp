#pragma once
// Checks of an output file before it is written.
#include <string>

namespace dotwright::output {

// Throws FileError "Output file "FULL-PATH" is the picture file itself" when `output`
// names the picture file `picture` in any way (spelling, link, hard link).
void CheckNotThePicture(const std::string& picture, const std::string& output);

}  // namespace dotwright::output
