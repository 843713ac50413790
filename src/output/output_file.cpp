/*
 * Guards the input picture by throwing when the output path leads back to it.
 */
#include "output/output_file.hpp"
#include "platform/files.hpp"

#include "errors.hpp"
#include "platform/paths.hpp"

namespace dotwright::output {

void CheckNotThePicture(const std::string& picture, const std::string& output) {
    // IsSameFile is asked only when the full paths differ, as they do for a hard link.
    if (platform::FullPath(picture) == platform::FullPath(output) || platform::IsSameFile(picture, output))
        throw FileError("Output file \"" + platform::FullPath(output) + "\" is the picture file itself");
}

}  // namespace dotwright::output
