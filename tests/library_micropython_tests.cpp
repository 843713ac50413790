// The modules of `dotwright -f micropython` run in MicroPython's own framebuf (its
// WebAssembly port under Node.js): every pixel that fb.pixel() reads back, in every
// framebuf format the options give, is checked against the value worked out here from
// the colours drawn. The port is looked for in DOTWRIGHT_NODE_MODULES or, failing that,
// in the build folder's npm/node_modules (where .ci/run installs it); without it or
// without node those tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/colour_reference.hpp"
#include "support/gif_writer.hpp"
#include "support/panel_model.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Result;
using dwtest::Rgba8;
using dwtest::Luma;
using dwtest::OverWhite;
using dwtest::Rgb565;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
const fs::path kNodeModules = dwtest::Env("DOTWRIGHT_NODE_MODULES", DOTWRIGHT_DEFAULT_NODE_MODULES);
const fs::path kDumper = DOTWRIGHT_FRAMEBUF_DUMP;
const fs::path kPort = kNodeModules / "@micropython" / "micropython-webassembly-pyscript" / "micropython.mjs";


// round(v * top / 255); v * top / 255 is never a half for top 3, 15 or 255.
std::uint32_t Scale(int v, int top) { return static_cast<std::uint32_t>((2 * v * top + 255) / 510); }

using Value = std::function<std::uint32_t(Rgba8)>;


struct Format {
    std::string label;
    std::vector<std::string> args;
    std::string framebuf;  // the format constant the module passes
    Value value;           // what fb.pixel() reads for a colour
};

Value Ink(int threshold, bool invert) {
    return [=](Rgba8 c) { return static_cast<std::uint32_t>((Luma(c) < threshold) != invert); };
}
Value Level(int bits, bool invert) {
    return [=](Rgba8 c) { return Scale(invert ? Luma(c) : 255 - Luma(c), (1 << bits) - 1); };
}

const std::vector<Format> kFormats = {
    {"one bit", {}, "MONO_HLSB", Ink(128, false)},
    {"one bit, lsb", {"--bit-order", "lsb"}, "MONO_HMSB", Ink(128, false)},
    {"one bit, columns", {"--vertical"}, "MONO_VLSB", Ink(128, false)},
    {"one bit, columns, lsb", {"--vertical", "--bit-order", "lsb"}, "MONO_VLSB", Ink(128, false)},
    {"one bit, inverted", {"--invert"}, "MONO_HLSB", Ink(128, true)},
    {"one bit, columns, threshold 200", {"--vertical", "-t", "200"}, "MONO_VLSB", Ink(200, false)},
    {"grey 2", {"--grey", "2"}, "GS2_HMSB", Level(2, false)},
    {"grey 2, inverted", {"--grey", "2", "--invert"}, "GS2_HMSB", Level(2, true)},
    {"grey 4", {"--grey", "4"}, "GS4_HMSB", Level(4, false)},
    {"grey 4, inverted", {"--grey", "4", "--invert"}, "GS4_HMSB", Level(4, true)},
    {"grey 8", {"--grey", "8"}, "GS8", Level(8, false)},
    {"grey 8, inverted", {"--grey", "8", "--invert"}, "GS8", Level(8, true)},
    {"rgb565", {"--colour", "rgb565"}, "RGB565", Rgb565},
    // The word with its bytes exchanged, so that the buffer holds the high byte first,
    // as a driver that writes the buffer to the panel over SPI sends it.
    {"rgb565-swapped", {"--colour", "rgb565-swapped"}, "RGB565",
     [](Rgba8 c) { const std::uint32_t v = Rgb565(c); return (v & 0xFF) << 8 | v >> 8; }},
};

struct Picture {
    std::string name;
    int w, h;
    std::vector<Rgba8> colours;  // row-major from the top
};

// 13 x 5 RGBA: the edges of the threshold and of composing first, then colours of
// every kind at alphas 0, 255 and in between.
Picture Translucent() {
    Picture p{"wide", 13, 5, {}};
    p.colours = {{0, 0, 0, 0},       {0, 0, 0, 255},     {255, 255, 255, 255}, {128, 128, 128, 255}, {127, 127, 127, 255},
                 {0, 0, 0, 128},     {0, 0, 0, 127},     {200, 10, 90, 100},   {255, 0, 0, 255},     {0, 255, 0, 255},
                 {0, 0, 255, 255},   {0, 0, 255, 1},     {37, 250, 3, 254}};
    std::uint32_t s = 2024;
    while (p.colours.size() < 65) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const std::size_t i = p.colours.size();
        const auto alpha = static_cast<std::uint8_t>(i % 4 == 0 ? 255 : i % 4 == 1 ? 0 : s >> 24);
        p.colours.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16), alpha});
    }
    return p;
}

// 9 x 9 opaque RGB: greys from black to white in every other pixel, colours between.
Picture Opaque() {
    Picture p{"square", 9, 9, {}};
    std::uint32_t s = 77;
    for (int i = 0; i < 81; ++i) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        const auto g = static_cast<std::uint8_t>(i * 255 / 80);
        p.colours.push_back(i % 2 == 0 ? Rgba8{g, g, g, 255}
                                       : Rgba8{static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16), 255});
    }
    return p;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the dumper prints, a line a global, sorted by name as Python sorts ASCII.
using Dump = std::map<std::string, std::string>;

std::string Text(const Dump& d) {
    std::string s;
    for (const auto& [name, rest] : d) s += name + " " + rest + "\n";
    return s;
}

// The FrameBuffer line and the size constants of a picture under a name.
void AddBuffer(Dump& d, const std::string& name, int w, int h, const std::vector<Rgba8>& colours, const Value& value) {
    std::string line = "fb " + std::to_string(w) + " " + std::to_string(h);
    for (const Rgba8& c : colours) line += " " + std::to_string(value(c));
    d[name] = line;
}
void AddSizes(Dump& d, const std::string& name, int w, int h) {
    d[Upper(name) + "_WIDTH"] = "int " + std::to_string(w);
    d[Upper(name) + "_HEIGHT"] = "int " + std::to_string(h);
}

class Framebuf : public dwtest::FolderTest {
protected:

    // Empty when MicroPython can run here, else why not.
    std::string Missing() const {
        if (dwtest::RunShell(dir_, "command -v node").status != 0) return "node is not on PATH";
        if (!fs::exists(kPort))
            return kPort.string() + " is missing: copy tests/npm/package*.json to build/npm and run npm ci --prefix "
                                    "build/npm, as .ci/run does (or set DOTWRIGHT_NODE_MODULES)";
        return "";
    }

    Result Run(const std::vector<std::string>& args) const {
        return dwtest::RunShell(dir_, dwtest::CommandLine(kRunner, kCommand, args));
    }

    // Writes the module with dotwright and returns what MicroPython made of it.
    std::string RunModule(std::vector<std::string> args, std::string* module = nullptr) const {
        args.insert(args.begin(), {"-f", "micropython", "-o", "module.py"});
        const Result made = Run(args);
        EXPECT_EQ(made.status, 0) << made.err;
        if (made.status != 0) return "";
        if (module != nullptr) *module = dwtest::ReadFile(dir_ / "module.py");
        const Result ran = dwtest::RunShell(dir_, "node " + dwtest::Quote(kDumper.string()) + " " +
                                                      dwtest::Quote(kNodeModules.string()) + " module.py");
        EXPECT_EQ(ran.status, 0) << ran.err << "\n" << dwtest::ReadFile(dir_ / "module.py");
        return ran.out;
    }

    void Write(const Picture& p, int colourType) const {
        dwtest::WriteFile(dir_ / (p.name + ".png"), dwtest::WritePng(dwtest::ImageFromColours(p.w, p.h, p.colours, colourType, 8)));
    }
};

TEST_F(Framebuf, EveryPixelOfTwoPicturesInEveryFormat) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    const Picture wide = Translucent(), square = Opaque();
    Write(wide, 6);
    Write(square, 2);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.label);
        auto args = f.args;
        args.insert(args.end(), {"wide.png", "square.png"});
        std::string module;
        const std::string out = RunModule(args, &module);
        Dump expected{{"framebuf", "module"}};
        for (const Picture* p : {&wide, &square}) {
            AddSizes(expected, p->name, p->w, p->h);
            AddBuffer(expected, p->name, p->w, p->h, p->colours, f.value);
            const std::string call = "), " + std::to_string(p->w) + ", " + std::to_string(p->h) + ", framebuf." + f.framebuf + ")\n";
            EXPECT_NE(module.find(call), std::string::npos) << call << module;
        }
        EXPECT_EQ(module.rfind("# Generated by dotwright ", 0), 0U) << module;
        EXPECT_EQ(out, Text(expected));
    }
}

// 11 x 7, four frames of a global table; the third covers part of the canvas and
// leaves it showing where its pixels are transparent.
TEST_F(Framebuf, FramesWithTheirDelays) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    const int w = 11, h = 7;
    const std::vector<Rgba8> table = {{255, 255, 255, 255}, {0, 0, 0, 255}, {90, 160, 40, 255}, {255, 0, 0, 255}};
    dwtest::GifFile gif;
    gif.width = w, gif.height = h;
    for (const auto& c : table) gif.globalTable.push_back({c[0], c[1], c[2]});
    std::vector<std::vector<std::uint8_t>> canvases;  // the table index of each pixel shown
    auto full = [&](int seed, int delay) {
        dwtest::GifFrame f;
        f.width = w, f.height = h, f.delay = delay, f.control = true, f.disposal = 1;
        for (int i = 0; i < w * h; ++i) f.indexes.push_back(static_cast<std::uint8_t>((i * seed + i / w) % 4));
        canvases.push_back(f.indexes);
        gif.frames.push_back(f);
    };
    full(1, 10);
    full(3, 25);
    dwtest::GifFrame part;
    part.left = 3, part.top = 2, part.width = 5, part.height = 4;
    part.delay = 7, part.control = true, part.disposal = 1, part.transparent = 3;
    auto shown = canvases.back();
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x) {
            const auto index = static_cast<std::uint8_t>((x * 2 + y) % 4);
            part.indexes.push_back(index);
            if (index != 3) shown[static_cast<std::size_t>((part.top + y) * w + part.left + x)] = index;
        }
    canvases.push_back(shown);
    gif.frames.push_back(part);
    full(5, 200);
    dwtest::WriteFile(dir_ / "spin.gif", dwtest::WriteGif(gif));

    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.label);
        auto args = f.args;
        args.insert(args.end(), {"--frames", "spin.gif"});
        Dump expected{{"framebuf", "module"}, {"SPIN_FRAMES", "int 4"}, {"spin_delays_ms", "list 100 250 70 2000"},
                      {"spin_frames", "list spin_0 spin_1 spin_2 spin_3"}};
        AddSizes(expected, "spin", w, h);
        for (std::size_t k = 0; k < canvases.size(); ++k) {
            std::vector<Rgba8> colours;
            for (auto index : canvases[k]) colours.push_back(table[index]);
            AddBuffer(expected, "spin_" + std::to_string(k), w, h, colours, f.value);
        }
        EXPECT_EQ(RunModule(args), Text(expected));
    }
}

TEST_F(Framebuf, TablesOfPictures) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    const Picture wide = Translucent(), square = Opaque();
    Picture other = Opaque();
    other.name = "other";
    std::reverse(other.colours.begin(), other.colours.end());
    for (const Picture* p : {&wide, &square, static_cast<const Picture*>(&other)}) Write(*p, 6);
    const struct {
        std::vector<const Picture*> pictures;
        bool sizesDiffer;
    } cases[] = {{{&wide, &square}, true}, {{&square, &other}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--grey", "4", "--table", "icons"};
        Dump expected{{"framebuf", "module"}, {"ICONS_COUNT", "int " + std::to_string(c.pictures.size())}};
        std::string names = "list", widths = "list", heights = "list";
        for (const Picture* p : c.pictures) {
            args.push_back(p->name + ".png");
            AddSizes(expected, p->name, p->w, p->h);
            AddBuffer(expected, p->name, p->w, p->h, p->colours, Level(4, false));
            names += " " + p->name, widths += " " + std::to_string(p->w), heights += " " + std::to_string(p->h);
        }
        SCOPED_TRACE(testing::PrintToString(args));
        expected["icons"] = names;
        if (c.sizesDiffer) expected["icons_widths"] = widths, expected["icons_heights"] = heights;
        else AddSizes(expected, "icons", c.pictures[0]->w, c.pictures[0]->h);
        EXPECT_EQ(RunModule(args), Text(expected));
    }
}

// Pictures named after what the module itself uses, or a table named after a picture:
// either refused (status 2, one line, no module) or a module that still loads, keeps
// framebuf the module and every picture under a name of its own, and whose table
// lists them all.
// A picture may not take a name the module goes on to use (framebuf, bytearray) or a
// table's: refused with one line and no module; with --prefix it loads beside them.
TEST_F(Framebuf, NamesOfTheModuleAndOfTablesAreNotShadowed) {
    Picture first = Translucent();
    const Picture square = Opaque();
    const std::string help = " (try 'dotwright --help')\n";
    const struct {
        std::string firstName;
        std::vector<std::string> options;
        std::string err;
    } refused[] = {
        {"framebuf", {}, "dotwright: framebuf.png gives the name 'framebuf', which --format micropython uses itself: "
                         "rename the file, or give --prefix or --name" + help},
        {"bytearray", {}, "dotwright: bytearray.png gives the name 'bytearray', which --format micropython uses itself: "
                          "rename the file, or give --prefix or --name" + help},
        {"wide", {"--table", "wide"}, "dotwright: wide.png and --table wide both give the name 'wide': choose another "
                                      "table name" + help},
        {"wide", {"--table", "square"}, "dotwright: square.png and --table square both give the name 'square': choose "
                                        "another table name" + help},
    };
    Write(square, 6);
    for (const auto& c : refused) {
        first.name = c.firstName;
        Write(first, 6);
        std::vector<std::string> args = {"-f", "micropython", "-o", "module.py"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {first.name + ".png", "square.png"});
        SCOPED_TRACE(testing::PrintToString(args));
        const Result made = Run(args);
        EXPECT_EQ(made.status, 2);
        EXPECT_EQ(made.err, c.err);
        EXPECT_FALSE(fs::exists(dir_ / "module.py"));
    }
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    first.name = "framebuf";
    Write(first, 6);
    const std::string ran = RunModule({"--prefix", "icon_", "--table", "all", "framebuf.png", "square.png"});
    std::map<std::string, std::string> got;
    std::istringstream lines(ran);
    for (std::string line; std::getline(lines, line);) got[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    EXPECT_EQ(got["framebuf"], "module");
    EXPECT_EQ(got["all"], "list icon_framebuf icon_square");
    Dump one;
    AddBuffer(one, "x", first.w, first.h, first.colours, Ink(128, false));
    EXPECT_EQ(got["icon_framebuf"], one["x"]);
}

// What framebuf has no format for: status 2, a one-line usage error, no module.
TEST_F(Framebuf, RefusesWhatFramebufCannotTake) {
    dwtest::WriteFile(dir_ / "wide.png", dwtest::WritePng(dwtest::ImageFromColours(13, 5, Translucent().colours, 6, 8)));
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--palette", "white,black,red"}, "takes what framebuf does"},
        {{"--grey", "4", "--mask"}, "takes what framebuf does"},
        {{"--colour", "rgb888"}, "takes what framebuf does"},
        {{"--colour", "bgr565"}, "takes what framebuf does"},
        {{"--grey", "4", "--vertical"}, "--vertical cannot be used"},
        {{"--vertical", "--bit-order", "msb"}, "(MONO_VLSB): --bit-order msb cannot be used"},
        {{"--grey", "2", "--bit-order", "msb"}, "(GS2_HMSB): --bit-order msb cannot be used"},
        {{"--grey", "4", "--bit-order", "lsb"}, "(GS4_HMSB): --bit-order lsb cannot be used"},
        {{"-p", "4"}, "--pixels-per-byte 4 cannot be used"},
        {{"--colour", "rgb565", "--byte-order", "le"}, "--byte-order cannot be used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto args = c.args;
        args.insert(args.begin(), {"-f", "micropython", "-o", "module.py"});
        args.push_back("wide.png");
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("dotwright: --format micropython ", 0), 0U) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        const std::string tail = " (try 'dotwright --help')\n";
        EXPECT_TRUE(r.err.size() > tail.size() && r.err.compare(r.err.size() - tail.size(), tail.size(), tail) == 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "module.py"));
    }
}

// A keyed picture blitted with its NAME_KEY onto a screen of another colour: the
// transparent pixels leave the screen showing, every other pixel is drawn, those of
// the key's own colour a step of green away from it, in both orders of the bytes.
TEST_F(Framebuf, KeyedPicturesBlitOverTheScreenLeavingTheirTransparency) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    Picture p = Translucent();
    for (std::size_t i = 2; i < p.colours.size(); i += 6) p.colours[i] = {255, 0, 255, 255};
    Write(p, 6);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "rgb565-swapped" : "rgb565");
        const std::string colour = swapped ? "rgb565-swapped" : "rgb565";
        const auto order = [&](std::uint32_t v) { return swapped ? (v & 0xFF) << 8 | v >> 8 : v; };
        std::string module;
        ASSERT_EQ(Run({"-f", "micropython", "--colour", colour, "--key", "#FF00FF", "-o", "module.py", "wide.png"}).status, 0);
        module = dwtest::ReadFile(dir_ / "module.py");
        ASSERT_NE(module.find("\nWIDE_KEY = " + std::string(swapped ? "0x1FF8" : "0xF81F") + "\n"), std::string::npos) << module;
        // The screen: the picture's size, filled with 0x1234, the picture blitted with its key.
        dwtest::WriteFile(dir_ / "module.py", module + "screen = framebuf.FrameBuffer(bytearray(13 * 5 * 2), 13, 5, framebuf.RGB565)\n"
                                                       "screen.fill(0x1234)\nscreen.blit(wide, 0, 0, WIDE_KEY)\n");
        const Result ran = dwtest::RunShell(dir_, "node " + dwtest::Quote(kDumper.string()) + " " +
                                                      dwtest::Quote(kNodeModules.string()) + " module.py");
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::string want = "screen fb 13 5";
        for (const Rgba8& c : p.colours) {
            const std::uint32_t v = Rgb565(c);
            want += " " + std::to_string(c[3] < 128 ? 0x1234 : order(v == 0xF81F ? 0xF83F : v));
        }
        EXPECT_NE(ran.out.find(want + "\n"), std::string::npos) << ran.out;
    }
}

// A driver writes the FrameBuffer's bytes to the panel over SPI as they lie: with
// rgb565-swapped they are the panel's own order, each pixel high byte first.
TEST_F(Framebuf, SwappedBufferIsWhatThePanelTakesOverSpi) {
    if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    const Picture square = Opaque();
    Write(square, 2);
    ASSERT_EQ(Run({"-f", "micropython", "--colour", "rgb565-swapped", "-o", "module.py", "square.png"}).status, 0);
    dwtest::WriteFile(dir_ / "module.py", dwtest::ReadFile(dir_ / "module.py") + "print('SPI', bytes(square).hex())\n");
    const Result ran = dwtest::RunShell(dir_, "node " + dwtest::Quote(kDumper.string()) + " " +
                                                  dwtest::Quote(kNodeModules.string()) + " module.py");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::size_t at = ran.out.find("SPI ");
    ASSERT_NE(at, std::string::npos) << ran.out;
    const std::string hex = ran.out.substr(at + 4, ran.out.find('\n', at) - at - 4);
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    dwtest::ModelPanel panel(dwtest::ModelPanel::Mode::Rgb565, square.w, square.h);
    ASSERT_NO_THROW(panel.Send(bytes));
    for (std::size_t k = 0; k < square.colours.size(); ++k) {
        const Rgba8& c = square.colours[k];
        EXPECT_EQ(panel.Shown()[k], dwtest::ModelPanel::Cut(dwtest::ModelPanel::Mode::Rgb565, c[0], c[1], c[2])) << "pixel " << k;
    }
}

}  // namespace
