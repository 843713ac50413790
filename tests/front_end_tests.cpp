// Array names and the settings file's value rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "output/array_name.hpp"
#include "classic/settings.hpp"

namespace dotwright::classic {
namespace {

// Slashes, backslashes and a drive colon all end the folder part, and only the last extension is
// dropped. Other characters are replaced byte by byte, so a two-byte UTF-8 letter gives two
// underscores. Keywords are matched by case: int gains an underscore and Int does not.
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
        EXPECT_EQ(output::DeriveArrayName(c.path), c.name);
    }
}

// 8 is the default passed in, so a result of 8 means that the text was refused. The whole text
// must be a number that fits 32 signed bits: 0x7FFFFFFF is taken and 0x80000000 is not.
TEST(SettingsValues, IntegerRule) {
    const struct {
        const char* value;
        std::int32_t result;
    } cases[] = {
        {"4", 4}, {"0x4", 4}, {"0X1f", 31}, {"$4", 4}, {"x10", 16}, {"-1", -1}, {"  12", 12}, {"+3", 3},
        {"0x", 8}, {"abc", 8}, {"4 pixels", 8}, {"", 8}, {"true", 8}, {"yes", 8}, {"0x-4", 8}, {"0x 4", 8},
        {"0x80000000", 8}, {"0x7FFFFFFF", 2147483647}, {"2147483648", 8}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReadSettingInteger(c.value, 8), c.result);
    }
}

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("dotwright-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Only the folder of the path matters, so no program file has to exist there. The stream
    // closes with its statement, before the settings are read.
    RunSettings Load(const std::string& ini) {
        std::ofstream(dir_ / "Dotwright.ini", std::ios::binary) << ini;
        return LoadRunSettings((dir_ / "DotwrightCMD").string());
    }
    std::filesystem::path dir_;
};

TEST_F(SettingsFile, Booleans) {
    // A boolean is read as an integer and is true when it is not zero, so the words true and yes
    // leave the default, false. Quotes around the value are dropped.
    const struct {
        const char* value;
        bool vertical;
    } cases[] = {{"1", true}, {"2", true}, {"-1", true}, {"0x10", true}, {"0", false}, {"true", false},
                 {"yes", false}, {"", false}, {"0x0", false}, {"'1'", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Load(std::string("[General]\nVertical=") + c.value + "\n").Vertical, c.vertical);
    }
}

TEST_F(SettingsFile, AllKeysAndDefaults) {
    // This must come before the first Load, which creates the settings file; here the defaults
    // come from a folder without one.
    const RunSettings none = LoadRunSettings((dir_ / "DotwrightCMD").string());
    EXPECT_EQ(none.PixelsPerByte, 8);
    EXPECT_FALSE(none.Vertical || none.IncludeSize || none.LittleEndian || none.BigEndian);
    const RunSettings all = Load("[General]\r\nPixelsPerByte=$4\r\nVertical=1\r\nIncludeSize=1\r\n"
                                 "LittleEndian=1\r\nBigEndian=1\r\n");
    EXPECT_EQ(all.PixelsPerByte, 4);
    EXPECT_TRUE(all.Vertical && all.IncludeSize && all.LittleEndian && all.BigEndian);
    EXPECT_EQ(Load("[General]\nPixelsPerByte=0\n").PixelsPerByte, 0);  // refused later, by the run
    // An empty program path gives the defaults too.
    EXPECT_EQ(LoadRunSettings("").PixelsPerByte, 8);
}

}  // namespace
}  // namespace dotwright::classic
