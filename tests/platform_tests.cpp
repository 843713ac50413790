// The OS layer's path parts.
#include <gtest/gtest.h>

#include "platform/paths.hpp"

namespace dotwright::platform {
namespace {

TEST(FileNames, PartsOfAPath) {
    const struct {
        const char* path;
        const char* name;
        const char* dir;
        const char* ext;
        const char* stem;
    } cases[] = {
        {"C:\\pics\\logo.bmp", "logo.bmp", "C:\\pics\\", "bmp", "logo"},
        {"logo.small.bmp", "logo.small.bmp", "", "bmp", "logo.small"},
        {"C:logo.BMP", "logo.BMP", "C:", "BMP", "logo"},
        {".bmp", ".bmp", "", "bmp", ""},
        {"dir.d/noext", "noext", "dir.d/", "", "noext"},
        {"a/b\\c:", "", "a/b\\c:", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNamePart(c.path, "\\:/"), c.name);
        EXPECT_EQ(DirectoryPart(c.path, "\\:/"), c.dir);
        EXPECT_EQ(ExtensionOf(c.path, "\\:/"), c.ext);
        EXPECT_EQ(StemOf(c.path, "\\:/"), c.stem);
    }
}

}  // namespace
}  // namespace dotwright::platform
