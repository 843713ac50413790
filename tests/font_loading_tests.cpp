// Fonts' libraries are opened by the runs that need them: the programs link neither
// FreeType nor HarfBuzz (nor what those bring: GLib, Graphite, libpng, brotli), a
// picture run loads none of them, a font run FreeType, and HarfBuzz only where its
// format keeps kerning. A library that lacks a function is said in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "support/bmp_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Quote;
using dwtest::Result;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kClassic = dwtest::Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// What fonts need and pictures do not.
const char* const kFontLibraries[] = {"libfreetype", "libharfbuzz", "libglib", "libgraphite2", "libpng16", "libbrotli"};

class FontLibraries : public dwtest::FolderTest {};

TEST_F(FontLibraries, NeitherProgramLinksThem) {
    for (const std::string& program : {kCommand, kClassic}) {
        const Result r = dwtest::RunShell(dir_, "ldd " + Quote(program));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
        for (const char* library : kFontLibraries) EXPECT_EQ(r.out.find(library), std::string::npos) << program << ": " << library;
    }
}

TEST_F(FontLibraries, OnlyTheRunsThatNeedThemLoadThem) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    dwtest::WriteFile(dir_ / "logo.bmp", dwtest::PlainBmp(dwtest::RandomGrid(8, 8, 1)));
    const std::string d = Quote(kDejaVu);
    const struct {
        std::string args;
        bool freetype, harfbuzz;
    } cases[] = {
        {"--version", false, false},
        {"logo.bmp -o logo.c", false, false},
        {"-f lvgl logo.bmp -o logo.c", false, false},
        {"font -f u8g2 --size 12 " + d + " -o f.h", true, false},   // u8g2 keeps no kerning
        {"font -f c --no-kerning --size 12 " + d + " -o f.c", true, false},
        {"font -f c --size 12 " + d + " -o f.c", true, true},
    };
    for (const auto& c : cases) {
        // The dynamic loader names every file it loads, at start and by dlopen.
        const Result r = dwtest::RunShell(dir_, "LD_DEBUG=files " + Quote(kCommand) + " " + c.args);
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("file=libfreetype.so") != std::string::npos, c.freetype) << c.args;
        EXPECT_EQ(r.err.find("file=libharfbuzz.so") != std::string::npos, c.harfbuzz) << c.args;
        if (!c.harfbuzz) {
            EXPECT_EQ(r.err.find("file=libglib"), std::string::npos) << c.args;
        }
    }
}

TEST_F(FontLibraries, ALibraryWithoutTheFunctionsIsOneLine) {
    if (!fs::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " is missing: install fonts-dejavu-core";
    const std::string freetype = std::to_string(FREETYPE_MAJOR) + "." + std::to_string(FREETYPE_MINOR) + "." +
                                 std::to_string(FREETYPE_PATCH);
    const struct {
        const char* library;
        const char* format;
        std::string message;
    } cases[] = {
        {"libfreetype.so.6", "u8g2", "The library libfreetype.so.6 has no FT_New_Library: install FreeType " + freetype + " or later"},
        {"libharfbuzz.so.0", "c",
         std::string("The library libharfbuzz.so.0 has no hb_ft_face_create_referenced: install HarfBuzz ") + HB_VERSION_STRING +
             " or later"},
    };
    for (const auto& c : cases) {
        const fs::path folder = dir_ / c.library;
        fs::create_directories(folder);
        fs::copy_file(DOTWRIGHT_NO_FUNCTIONS_LIBRARY, folder / c.library);
        const Result r = dwtest::RunShell(dir_, "LD_LIBRARY_PATH=" + Quote(folder.string()) + " " + Quote(kCommand) + " font -f " +
                                                    c.format + " --size 12 " + Quote(kDejaVu) + " -o f.c");
        EXPECT_EQ(r.status, 1) << c.library;
        EXPECT_EQ(r.err, "dotwright: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "f.c"));
    }
}

}  // namespace
