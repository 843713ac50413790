// Panels by name: each --panel converts as the options it stands for, its table is the
// README's and --panel list's, options beside it replace or are refused as the README
// says, and the bytes of the panels whose codes and planes differ are pinned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/panels.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

using dwtest::Rgba8;
namespace cli = dotwright::cli;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);

std::string Joined(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (char b : bytes) s += digits[static_cast<unsigned char>(b) >> 4], s += digits[static_cast<unsigned char>(b) & 15];
    return s;
}

class Panels : public dwtest::FolderTest {
protected:
    dwtest::Result Run(std::vector<std::string> args) {
        return dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args));
    }
    void Picture(const std::string& name, int w, int h, const std::vector<Rgba8>& colours) {
        dwtest::WriteFile(dir_ / name, dwtest::WritePng(dwtest::ImageFromColours(w, h, colours, 6, 8)));
    }
};

// Colours of every kind: the e-paper inks, greys, alpha, noise.
std::vector<Rgba8> Mixed(int n) {
    std::vector<Rgba8> c = {{0, 0, 0, 255},   {255, 255, 255, 255}, {255, 0, 0, 255},   {255, 255, 0, 255},
                            {0, 255, 0, 255}, {0, 0, 255, 255},     {255, 128, 0, 255}, {0, 0, 0, 0},
                            {128, 128, 128, 255}, {90, 30, 200, 128}};
    std::uint32_t s = 5;
    while (static_cast<int>(c.size()) < n) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        c.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
                     static_cast<std::uint8_t>(s >> 24 < 40 ? 0 : 255)});
    }
    return c;
}

// The README's table of panels: its rows' names and options, in order.
TEST(PanelTable, TheReadmesTableIsThePanelsTable) {
    std::ifstream in(DWTEST_README);
    ASSERT_TRUE(in) << DWTEST_README;
    std::string line;
    bool inside = false, body = false;
    std::vector<std::pair<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        if (line == "### Panels by name") inside = true;
        else if (inside && line.rfind("### ", 0) == 0) break;
        else if (inside && line.rfind("|---", 0) == 0) body = true;
        else if (body && line.rfind("| `", 0) == 0) {
            // | `NAME` | FOR | `OPTIONS` | LOOK |
            std::vector<std::string> cells;
            std::stringstream cellsOf(line.substr(1));
            for (std::string cell; std::getline(cellsOf, cell, '|');) cells.push_back(cell);
            ASSERT_GE(cells.size(), 4u) << line;
            const auto code = [](const std::string& cell) {
                const auto a = cell.find('`'), b = cell.rfind('`');
                return a == std::string::npos || a == b ? std::string() : cell.substr(a + 1, b - a - 1);
            };
            rows.emplace_back(code(cells[0]), code(cells[2]));
        }
    }
    std::vector<std::pair<std::string, std::string>> table;
    for (const cli::Panel& p : cli::Panels()) table.emplace_back(std::string(p.name), Joined(cli::PanelWords(p)));
    EXPECT_EQ(rows, table);
}

// The panels the page offers and dotwright_add_images() takes are the table's.
TEST(PanelTable, ThePageAndTheCMakeFunctionNameEveryPanel) {
    std::string names, quoted;
    for (const cli::Panel& p : cli::Panels()) {
        names += (names.empty() ? "" : " ") + std::string(p.name);
        quoted += (quoted.empty() ? "" : ",") + ("'" + std::string(p.name) + "'");
    }
    std::string cmake = dwtest::ReadFile(DWTEST_CMAKE_FUNCTION), page = dwtest::ReadFile(DWTEST_PAGE_SCRIPT);
    EXPECT_NE(cmake.find("  set(panels " + names + ")\n"), std::string::npos);
    // The page's list, without its blanks and line ends.
    const auto from = page.find("const PANELS = ["), to = page.find("];", from);
    ASSERT_NE(from, std::string::npos);
    std::string list;
    for (char ch : page.substr(from + 16, to - from - 16))
        if (ch != ' ' && ch != '\n') list += ch;
    EXPECT_EQ(list, quoted);
}

// Each panel's text is the text of the options it stands for, but for the comment,
// which names the panel and them; --panel list names every panel with its options.
TEST_F(Panels, EachPanelIsTheOptionsItStandsFor) {
    Picture("pic.png", 23, 11, Mixed(23 * 11));
    const dwtest::Result list = Run({"--panel", "list"});
    ASSERT_EQ(list.status, 0) << list.err;
    for (const cli::Panel& p : cli::Panels()) {
        const std::string name(p.name), words = Joined(cli::PanelWords(p));
        SCOPED_TRACE(name);
        EXPECT_NE(list.out.find("\n  " + name + std::string(17 - name.size(), ' ') + words + "\n"), std::string::npos)
            << list.out;
        for (const char* format : {"raw", "c"}) {
            ASSERT_EQ(Run({"-f", format, "--panel", name, "-o", "panel.out", "pic.png"}).status, 0);
            std::vector<std::string> explicitly = {"-f", format};
            for (const auto& w : cli::PanelWords(p)) explicitly.push_back(w);
            explicitly.insert(explicitly.end(), {"-o", "plain.out", "pic.png"});
            const dwtest::Result plain = Run(explicitly);
            ASSERT_EQ(plain.status, 0) << plain.err;
            std::string got = dwtest::ReadFile(dir_ / "panel.out"), want = dwtest::ReadFile(dir_ / "plain.out");
            if (std::string(format) == "c") {
                const std::string said = ", for --panel " + name + " (" + words + ") */";
                const auto at = got.find(said);
                ASSERT_NE(at, std::string::npos) << got.substr(0, 400);
                got.erase(at, said.size() - 3);
            }
            EXPECT_EQ(got, want) << format;
        }
    }
}

// What the panels whose codes, planes and memory differ write, byte for byte, for
// pictures of their own inks (which their dithering leaves as they are).
TEST_F(Panels, CodesPlanesAndMemoryAreThePanelsOwn) {
    const Rgba8 black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{255, 0, 0, 255}, yellow{255, 255, 0, 255},
        green{0, 255, 0, 255}, blue{0, 0, 255, 255}, orange{255, 128, 0, 255}, clear{0, 0, 0, 0};
    const auto grey = [](std::uint8_t v) { return Rgba8{v, v, v, 255}; };
    struct Case {
        const char* panel;
        std::vector<Rgba8> pixels;  // a row of 8; the transparent pixel is white paper
        const char* bytes;          // -f raw
    };
    const Case cases[] = {
        // ACeP: black 0, white 1, green 2, blue 3, red 4, yellow 5, orange 6, two a byte.
        {"epd-7colour", {black, white, red, yellow, green, blue, orange, clear}, "01" "45" "23" "61"},
        // Spectra 6: black 0, white 1, yellow 2, red 3, blue 5, green 6; no pixel takes 4.
        {"epd-6colour", {black, white, yellow, red, blue, green, clear, black}, "01" "23" "56" "10"},
        // Black 0, white 1, yellow 2, red 3, four a byte.
        {"epd-bwry", {black, white, yellow, red, clear, red, yellow, black}, "1b" "78"},
        // SSD1680: its black and white memory 1 for white, its red or yellow memory 1 for the colour.
        {"epd-bwr-ssd1680", {black, white, red, clear, red, black, white, white}, "53" "28"},
        {"epd-bwy-ssd1680", {yellow, yellow, white, black, clear, black, white, yellow}, "2a" "c1"},
        // UC8151: each plane 0 where its colour is.
        {"epd-bwr-uc8151", {black, white, red, clear, red, black, white, white}, "7b" "d7"},
        {"epd-bwy-uc8151", {yellow, yellow, white, black, clear, black, white, yellow}, "eb" "3e"},
        // One bit, 1 white.
        {"epd-bw", {black, white, black, clear, white, black, black, white}, "59"},
        // Levels of ink in two bits, the first pixel in the top bits: 0 white, 3 black.
        {"epd-4grey", {black, white, grey(85), grey(170), white, black, clear, grey(170)}, "c9" "31"},
        // Levels of brightness, the left pixel in the high nibble.
        {"ssd1322", {black, white, grey(17), grey(238), clear, grey(136), black, white}, "0f" "1e" "f8" "0f"},
    };
    for (const Case& c : cases) {
        Picture("inks.png", 8, 1, c.pixels);
        const dwtest::Result r = Run({"-f", "raw", "--panel", c.panel, "-o", "inks.raw", "inks.png"});
        ASSERT_EQ(r.status, 0) << c.panel << ": " << r.err;
        EXPECT_EQ(Hex(dwtest::ReadFile(dir_ / "inks.raw")), c.bytes) << c.panel;
    }
    // SH1106: the glass's 128 columns from column 2 of the memory's 132.
    const std::vector<Rgba8> screen(128 * 64, black);
    Picture("screen.png", 128, 64, screen);
    ASSERT_EQ(Run({"-f", "raw", "--panel", "sh1106", "-o", "screen.raw", "screen.png"}).status, 0);
    std::string want;
    for (int band = 0; band < 8; ++band) want += std::string(2, '\0') + std::string(128, '\xFF') + std::string(2, '\0');
    EXPECT_EQ(dwtest::ReadFile(dir_ / "screen.raw"), want);
}

TEST_F(Panels, OptionsBesideAPanelReplaceOrAreRefused) {
    Picture("pic.png", 23, 11, Mixed(23 * 11));
    struct Case {
        std::vector<std::string> beside;   // with the panel
        std::vector<std::string> same;     // the options the run then is, or empty for a refusal
        std::string message;               // of a refusal
    };
    const Case cases[] = {
        {{"--panel", "epd-7colour", "--dither", "atkinson"},
         {"--palette", "black,white,green,blue,red,yellow,orange", "--dither", "atkinson"}, ""},
        {{"--panel", "epd-4grey", "--dither", "bayer"}, {"--grey", "2", "--dither", "bayer"}, ""},
        {{"--panel", "sh1106", "--canvas", "40x16"}, {"--vertical", "--fit", "128x64", "--canvas", "40x16"}, ""},
        {{"--panel", "sh1106", "--scale", "2"}, {"--vertical", "--scale", "2", "--canvas", "132x64"}, ""},
        {{"--panel", "ssd1306", "--invert", "--threshold", "auto"}, {"--vertical", "--invert", "--threshold", "auto"}, ""},
        {{"--panel", "epd-bw", "--background", "black"}, {"--invert", "--background", "black"}, ""},
        {{"--panel", "ssd1322", "--bit-order", "lsb"}, {"--grey", "4", "--invert", "--bit-order", "lsb"}, ""},
        {{"--panel", "ssd1306", "--bit-order", "msb"}, {},
         "--panel ssd1306 stands for --vertical: --bit-order msb contradicts it; give the options without --panel to change them"},
        {{"--panel", "epd-bw", "--vertical"}, {},
         "--panel epd-bw stands for --invert --background white: --vertical contradicts it; give the options without --panel "
         "to change them"},
        {{"--panel", "st7789", "--grey", "4"}, {},
         "--panel st7789 stands for --colour rgb565: --grey 4 contradicts it; give the options without --panel to change them"},
        {{"--panel", "epd-6colour", "--planes"}, {},
         "--panel epd-6colour stands for --palette black,white,yellow,red,-,blue,green --dither floyd-steinberg: --planes "
         "contradicts it; give the options without --panel to change them"},
        {{"--panel", "ssd1306", "-f", "lvgl"}, {},
         "--format lvgl runs bytes along rows: --vertical cannot be used with it (--panel ssd1306 stands for --vertical)"},
        {{"--panel", "ssd1327", "-f", "micropython", "--dither", "atkinson", "--bit-order", "lsb"}, {},
         "--format micropython puts the first of two pixels in the high nibble (GS4_HMSB): --bit-order lsb cannot be used "
         "with it (--panel ssd1327 stands for --grey 4 --invert)"},
        {{"--panel", "st7735"}, {},
         "invalid value 'st7735' for --panel: expected ssd1306, ssd1309, sh1106, st7565, uc1701, pcd8544, ssd1322, ssd1325, "
         "ssd1327, ili9341, ili9341-swapped, st7789, st7789-swapped, ili9488, epd-bw, epd-bwr-ssd1680, epd-bwr-uc8151, "
         "epd-bwy-ssd1680, epd-bwy-uc8151, epd-4grey, epd-bwry, epd-7colour, epd-6colour, or list (dotwright --panel list "
         "says what each stands for)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f", "raw"};
        args.insert(args.end(), c.beside.begin(), c.beside.end());
        args.insert(args.end(), {"-o", "beside.raw", "pic.png"});
        if (std::find(c.beside.begin(), c.beside.end(), "-f") != c.beside.end()) args.erase(args.begin(), args.begin() + 2);
        const dwtest::Result r = Run(args);
        SCOPED_TRACE(Joined(c.beside));
        if (c.same.empty()) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "dotwright: " + c.message + " (try 'dotwright --help')\n");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> same = {"-f", "raw"};
        same.insert(same.end(), c.same.begin(), c.same.end());
        same.insert(same.end(), {"-o", "same.raw", "pic.png"});
        ASSERT_EQ(Run(same).status, 0);
        EXPECT_EQ(dwtest::ReadFile(dir_ / "beside.raw"), dwtest::ReadFile(dir_ / "same.raw"));
    }
    // The comment names what of the panel is still in effect.
    ASSERT_EQ(Run({"--panel", "sh1106", "--canvas", "40x16", "-o", "pic.c", "pic.png"}).status, 0);
    EXPECT_NE(dwtest::ReadFile(dir_ / "pic.c").find(", for --panel sh1106 (--vertical --fit 128x64) */"), std::string::npos);
}

// --preview-png draws one bit in the panel's look, unless --preview-colours says another.
TEST_F(Panels, ThePreviewIsInThePanelsColours) {
    if (dwtest::RunShell(dir_, "/usr/bin/python3 -c 'import PIL'").status != 0) GTEST_SKIP() << "Pillow (python3-pil) reads the PNG back";
    Picture("two.png", 2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
    struct Case {
        std::vector<std::string> args;
        Rgba8 ink, paper;
    };
    const Case cases[] = {
        {{"--panel", "pcd8544"}, {0x20, 0x30, 0x1C, 255}, {0xA8, 0xB8, 0x90, 255}},
        {{"--panel", "ssd1306"}, {255, 255, 255, 255}, {0, 0, 0, 255}},
        // e-paper's 1 is white: the black pixel is 0, drawn as paper's look of black ink.
        {{"--panel", "epd-bw"}, {0xE6, 0xE6, 0xDC, 255}, {0x20, 0x20, 0x20, 255}},
        {{"--panel", "ssd1306", "--preview-colours", "oled-blue"}, {0x30, 0xA0, 0xFF, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--preview-png", "look.png", "--preview-zoom", "1", "-o", "two.c", "two.png"});
        const dwtest::Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Read back by Pillow: the size, then each pixel's red, green and blue.
        const dwtest::Result read = dwtest::RunShell(
            dir_, "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('look.png').convert('RGB'); "
                  "print(*im.size, *[v for p in im.getdata() for v in p])\"");
        const auto rgb = [](Rgba8 v) { return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]); };
        EXPECT_EQ(read.out, "2 1 " + rgb(c.ink) + " " + rgb(c.paper) + "\n") << Joined(c.args);
    }
}

}  // namespace
