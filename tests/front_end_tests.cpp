// Array names and the settings file's value rules.
#include <gtest/gtest.h>

#include "front_end/array_name.hpp"

namespace dotwright::front_end {
namespace {

TEST(ArrayName, DerivedFromTheFileName) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\pics\\logo.bmp", "logo"},
        {"logo.bmp", "logo"},
        {"C:logo.bmp", "logo"},
        {"/home/me/pics/logo.bmp", "logo"},
        {"pics/sub.dir/Logo_2", "Logo_2"},
        {"logo.small.bmp", "logo_small"},
        {".bmp", "image"},
        {"", "image"},
        {"my logo-1.bmp", "my_logo_1"},
        {"8x8.bmp", "_8x8"},
        {"int.bmp", "int_"},
        {"class.bmp", "class_"},
        {"_Bool.bmp", "_Bool_"},
        {"Int.bmp", "Int"},
        {"\xC3\xA9t\xC3\xA9.bmp", "__t__"},
        {"a$b.bmp", "a_b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DeriveArrayName(c.path), c.name);
    }
}

}  // namespace
}  // namespace dotwright::front_end
