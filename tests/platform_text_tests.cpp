// Integer syntax, file-name parts and the settings text reader.
#include <gtest/gtest.h>

#include <sstream>

#include "errors.hpp"
#include "platform/paths.hpp"
#include "classic/integer_text.hpp"
#include "classic/profile.hpp"

namespace dotwright::platform {
namespace {

// Checks three text helpers against tables of literals: integer conversion, splitting of paths,
// and the lookup of a key in settings text. Each row of a table runs under a SCOPED_TRACE of its
// input, so a failure names the row. The profile cases go through the local Find, which wraps the
// text in a string stream; the last test goes through IniFile and a path instead.
TEST(IntegerText, AcceptsTheIntegerSyntax) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0}, {"8", 8}, {"  16", 16}, {"+7", 7}, {"-1", -1}, {"$10", 16}, {"x10", 16}, {"X1f", 31},
        {"0x10", 16}, {"0XfF", 255}, {"-$10", -16}, {" -0x10", -16}, {"007", 7}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"$7FFFFFFF", 2147483647}, {"-$80000000", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Asserted, not expected: the next line dereferences the result, which is undefined on an
        // empty optional.
        ASSERT_TRUE(TryStrToInt(c.text).has_value());
        EXPECT_EQ(*TryStrToInt(c.text), c.value);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

TEST(IntegerText, RefusesEverythingElse) {
    // The sign takes part in the range check: "$80000000" is refused, not wrapped to a negative,
    // while "-$80000000" is accepted above. Leading spaces may be skipped, but a leading tab or
    // anything after the digits refuses the text.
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
        FAIL() << "no exception";
    } catch (const NotAnInteger& e) {
        EXPECT_STREQ(e.what(), "'eight' is not a valid integer value");
    }
}

TEST(IntegerText, HexDigitsAlone) {
    // A bare hexadecimal number: the prefixes, signs and spaces that TryStrToInt takes are refused
    // here.
    EXPECT_EQ(TryHexDigitsToInt("4"), 4);
    EXPECT_EQ(TryHexDigitsToInt("7fffffff"), 2147483647);
    for (const char* text : {"", "-4", "$4", "0x4", " 4", "80000000", "g"}) EXPECT_FALSE(TryHexDigitsToInt(text));
}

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
    // The last separator of the three ends the directory, so "a/b\c:" has an empty name. A dot
    // counts within the name alone: "dir.d/noext" has no extension.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNamePart(c.path, "\\:/"), c.name);
        EXPECT_EQ(DirectoryPart(c.path, "\\:/"), c.dir);
        EXPECT_EQ(ExtensionOf(c.path, "\\:/"), c.ext);
        EXPECT_EQ(StemOf(c.path, "\\:/"), c.stem);
    }
}

std::optional<std::string> Find(const std::string& text, const char* key, const char* section = "General") {
    std::istringstream in(text);
    return FindProfileValue(in, section, key);
}

TEST(Profile, ReadsValuesAsTheWindowsProfileServiceDoes) {
    // The optional keeps "Vertical=" (present, empty) apart from a key that is not found. Quotes
    // go as a matching pair or stay. The first of two equal keys wins, and so does the first of
    // two equal sections, even when it lacks the key.
    const struct {
        const char* text;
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
    // Too long a value is cut to its first kMaxProfileValue characters and still counts as found.
    EXPECT_EQ(*value, longValue.substr(0, kMaxProfileValue));
}

TEST(Profile, MissingFileGivesTheFallback) {
    IniFile ini("/nonexistent/dir/Dotwright.ini");
    // A file that cannot be opened acts like a missing key: the fallback, no exception.
    EXPECT_EQ(ini.ReadString("General", "Vertical", "dflt"), "dflt");
}

}  // namespace
}  // namespace dotwright::platform
