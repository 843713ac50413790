// The classic dialogue in process: its integer syntax, the settings text reader, the
// settings file's value rules, and a run through the sinks it is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "classic/integer_text.hpp"
#include "classic/profile.hpp"
#include "classic/run.hpp"
#include "classic/settings.hpp"
#include "support/bmp_writer.hpp"
#include "support/sinks.hpp"
#include "version.hpp"

namespace dotwright::classic {
namespace {

// Both entry points take each text, so TryStrToInt and StrToInt are held to one result. The table
// allows leading blanks and one sign, which stands before a hexadecimal prefix: "-$10" is -16.
// Leading zeros do not mean octal: "007" is 7.
TEST(IntegerText, AcceptsTheIntegerSyntax) {
    const struct {
        const char* text;
        // The lowest value is spelled -2147483647 - 1 in the table, because 2147483648 by itself
        // does not fit a 32-bit int.
        std::int32_t value;
    } cases[] = {
        {"0", 0}, {"8", 8}, {"  16", 16}, {"+7", 7}, {"-1", -1}, {"$10", 16}, {"x10", 16}, {"X1f", 31},
        {"0x10", 16}, {"0XfF", 255}, {"-$10", -16}, {" -0x10", -16}, {"007", 7}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"$7FFFFFFF", 2147483647}, {"-$80000000", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Fatal, since the next line dereferences the optional, which is undefined when it is
        // empty.
        ASSERT_TRUE(TryStrToInt(c.text).has_value());
        EXPECT_EQ(*TryStrToInt(c.text), c.value);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

// Hexadecimal does not wrap to negative numbers: "$80000000" is refused here, while "-$80000000"
// is accepted above as the lowest value. Blanks are forgiven in front, but not behind, and a tab
// is not forgiven in front either.
TEST(IntegerText, RefusesEverythingElse) {
    for (const char* text : {"", " ", "eight", "4 pixels", "4 ", "+", "-", "$", "0x", "x", "--1", "+-1", "1e3",
                             "2147483648", "-2147483649", "$80000000", "$FFFFFFFF", "0x1g", "\t4", "4\n", "1.0",
                             "99999999999999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TryStrToInt(text).has_value());
    }
}

TEST(IntegerText, StrToIntNamesTheText) {
    try {
        StrToInt("eight");
        // Reached when nothing was thrown; without it a StrToInt that returned would let the test
        // pass.
        FAIL() << "no exception";
    } catch (const NotAnInteger& e) {
        EXPECT_STREQ(e.what(), "'eight' is not a valid integer value");
    }
}

TEST(IntegerText, HexDigitsAlone) {
    EXPECT_EQ(TryHexDigitsToInt("4"), 4);
    EXPECT_EQ(TryHexDigitsToInt("7fffffff"), 2147483647);
    for (const char* text : {"", "-4", "$4", "0x4", " 4", "80000000", "g"}) EXPECT_FALSE(TryHexDigitsToInt(text));
}

std::optional<std::string> Find(const std::string& text, const char* key, const char* section = "General") {
    std::istringstream in(text);
    return FindProfileValue(in, section, key);
}

// Some rows fix less obvious rules: the first of two equal keys wins, a second section of the same
// name is not searched, a quote is taken off only with its partner, and "[broken" does not end the
// section it stands in. The value starts after the first "=", so "a=b" comes whole.
TEST(Profile, ReadsValuesAsTheWindowsProfileServiceDoes) {
    const struct {
        const char* text;
        // nullopt means that the key was not found; a key with nothing after "=" gives an empty
        // string instead.
        std::optional<std::string> value;
    } cases[] = {
        {"[General]\nVertical=1\n", "1"},
        {"[General]\r\nVertical=1\r\n", "1"},
        {"[General]\nVertical=1", "1"},
        {"[general]\nvertical=1\n", "1"},
        {"  [ General ]  \n  Vertical  =  1  \n", "1"},
        {"[General]\nVertical=\"1\"\n", "1"},
        {"[General]\nVertical='0x4'\n", "0x4"},
        {"[General]\nVertical=\"1'\n", "\"1'"},
        {"[General]\nVertical=\"\n", "\""},
        {"[General]\nVertical=\n", ""},
        {"[General]\n;Vertical=1\nVertical=2\n", "2"},
        {"[General]\nVertical=1\nVertical=2\n", "1"},
        {"[General]\nPixelsPerByte=4\n[General]\nVertical=1\n", std::nullopt},
        {"[Other]\nVertical=1\n[General]\nVertical=3\n", "3"},
        {"[Other]\nVertical=1\n", std::nullopt},
        {"Vertical=1\n", std::nullopt},
        {"\xEF\xBB\xBF[General]\nVertical=1\n", "1"},
        {"[General]\ngarbage line\n[broken\nVertical=5\n", "5"},
        {"[General]\nVertical = a=b\n", "a=b"},
        {"[General]\n\tVertical\t=\t1\t\n", "1"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Find(c.text, "Vertical"), c.value);
    }
}

TEST(Profile, CutsLongValues) {
    const std::string longValue(5000, '7');
    auto value = Find("[General]\nPixelsPerByte=" + longValue + "\n", "PixelsPerByte");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, longValue.substr(0, kMaxProfileValue));
}

TEST(Profile, MissingFileGivesTheFallback) {
    IniFile ini("/nonexistent/dir/Dotwright.ini");
    EXPECT_EQ(ini.ReadString("General", "Vertical", "dflt"), "dflt");
}

// The fallback is 8 and no row parses to 8, so a result of 8 shows a refusal. After "0x" the
// digits must follow at once: "0x-4" and "0x 4" fall back, and so does "0x80000000", which is past
// the largest 32-bit value.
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
        // The process number keeps test programs that run at the same time out of each other's
        // folder.
        dir_ = std::filesystem::temp_directory_path() / ("dotwright-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    RunSettings Load(const std::string& ini) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is read. No DotwrightCMD exists in the folder: its path serves to find the ini file
        // beside it.
        std::ofstream(dir_ / "Dotwright.ini", std::ios::binary) << ini;
        return LoadRunSettings((dir_ / "DotwrightCMD").string());
    }
    std::filesystem::path dir_;
};

// A switch is on for an integer other than 0; "true" and "yes" are not integers and leave it off.
// Quotes go before the number is read, so "'1'" is on.
TEST_F(SettingsFile, Booleans) {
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
    // Must come before the first Load, which writes the ini file that this call has to miss.
    const RunSettings none = LoadRunSettings((dir_ / "DotwrightCMD").string());
    EXPECT_EQ(none.PixelsPerByte, 8);
    EXPECT_FALSE(none.Vertical || none.IncludeSize || none.LittleEndian || none.BigEndian);
    const RunSettings all = Load("[General]\r\nPixelsPerByte=$4\r\nVertical=1\r\nIncludeSize=1\r\n"
                                 "LittleEndian=1\r\nBigEndian=1\r\n");
    EXPECT_EQ(all.PixelsPerByte, 4);
    EXPECT_TRUE(all.Vertical && all.IncludeSize && all.LittleEndian && all.BigEndian);
    EXPECT_EQ(Load("[General]\nPixelsPerByte=0\n").PixelsPerByte, 0);  // refused later, by the run
    EXPECT_EQ(LoadRunSettings("").PixelsPerByte, 8);
}

int pauses = 0;
void CountPause() { ++pauses; }

TEST_F(SettingsFile, ARunWritesItsLinesAndFailuresThroughTheSinks) {
    dwtest::Grid g = dwtest::BlankGrid(8, 1);
    g.set(0, 0, true);
    const auto bmp = dwtest::WriteBmp(g, dwtest::BmpOptions{});
    std::ofstream(dir_ / "a.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                          static_cast<std::streamsize>(bmp.size()));
    std::ofstream(dir_ / "Dotwright.ini", std::ios::binary) << "[General]\nIncludeSize=1\nBigEndian=1\n";
    const std::string exe = (dir_ / "DotwrightCMD").string();
    const std::string banner = std::string("Dotwright command line utility\n") + kHomePage + " \nVersion " + kVersion + "\n";

    dwtest::StringSink out, err;
    pauses = 0;
    const std::string picture = (dir_ / "a.bmp").string(), text = (dir_ / "a.c").string();
    EXPECT_EQ(classic::Run({picture, text}, exe, out, err, CountPause), 0);
    EXPECT_EQ(out.text, banner + "Allocating memory\nConverting image\nSaving data to output file\nSuccessfull\n");
    EXPECT_EQ(err.text, "");
    EXPECT_EQ(pauses, 1);
    std::ifstream written(text, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // BigEndian alone puts the high bytes first: width 8 is 0x00, 0x08 and height 1 is 0x00, 0x01.
    // The black pixel at the left is the top bit of 0x80.
    EXPECT_NE(file.find("const unsigned char a [] = {\r\n0x00, 0x08, 0x00, 0x01, \r\n0x80, \r\n};\r\n"),
              std::string::npos)
        << file;

    dwtest::StringSink out2, err2;
    // The banner is out before the number is read; the failure then goes to the error sink and
    // gives status 1.
    EXPECT_EQ(classic::Run({picture, text, "x", "eight"}, exe, out2, err2, CountPause), 1);
    EXPECT_EQ(out2.text, banner);
    EXPECT_EQ(err2.text, "'eight' is not a valid integer value\n");
    EXPECT_EQ(pauses, 1);  // no pause after a failure

    dwtest::StringSink out3, err3;
    // With one argument the usage goes to the ordinary sink, and this path does pause, so the
    // count reaches 2.
    EXPECT_EQ(classic::Run({picture}, exe, out3, err3, CountPause), -1);
    EXPECT_EQ(out3.text, banner + "Bad parameters\nUsage : \nDotwrightCMD.exe ImageFileName OutputFileName\n");
    EXPECT_EQ(pauses, 2);
}

}  // namespace
}  // namespace dotwright::classic
