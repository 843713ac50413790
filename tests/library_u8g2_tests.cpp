// What `-f u8g2` and `-f u8x8` write, drawn by u8g2's own code (a library built from
// the unmodified sources under DOTWRIGHT_THIRDPARTY) into a memory display, compared
// pixel by pixel with the pictures drawn; and `-f arduino` and `-f u8g2` arrays built
// for an ATmega328p, where they must sit in flash and not in RAM.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "support/bmp_writer.hpp"
#include "support/gif_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Grid;
using dwtest::Quote;
using dwtest::Result;
using Bytes = std::vector<std::uint8_t>;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kU8g2Sources = DWTEST_U8G2_SOURCES;
const std::string kU8g2Library = DWTEST_U8G2_LIBRARY;
const std::string kCc = DWTEST_C_COMPILER;
const std::string kArduinoAvr = DWTEST_ARDUINO_AVR;

// The display the harnesses draw on: an SSD1306 of 128 x 64, 16 x 8 tiles.
constexpr int kWidth = 128, kHeight = 64;

struct Picture {
    std::string name;  // the file's name without .bmp, and so the arrays' name
    Grid grid;
};

// An animation: its frames and their delays in hundredths of a second.
struct Animation {
    std::string name;
    std::vector<Grid> frames;
    std::vector<int> delays;
};

// The display with g's ink placed at (x, y), cut at the display's sides.
Grid Placed(const Grid& g, int x, int y) {
    Grid d = dwtest::BlankGrid(kWidth, kHeight);
    for (int j = 0; j < g.h; ++j)
        for (int i = 0; i < g.w; ++i)
            if (x + i >= 0 && x + i < kWidth && y + j >= 0 && y + j < kHeight && g.at(i, j)) d.set(x + i, y + j, true);
    return d;
}

// Rows of # (ink) and . for readable differences.
std::string Show(const Grid& g) {
    std::string s;
    for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < g.w; ++x) s += g.at(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// Empty when the two displays are the same; otherwise their rows that differ.
std::string Differences(const Grid& got, const Grid& want) {
    std::string s;
    const std::string a = Show(got), b = Show(want);
    std::istringstream ga(a), wb(b);
    std::string la, lb;
    for (int y = 0; std::getline(ga, la) && std::getline(wb, lb); ++y)
        if (la != lb) s += "row " + std::to_string(y) + "\n  got  " + la + "\n  want " + lb + "\n";
    return s;
}

Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// u8g2's full buffer: pages of 8 rows, a byte a column, the page's top row in bit 0.
Grid FromPages(const Bytes& b) {
    Grid d = dwtest::BlankGrid(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) d.set(x, y, (b.at(static_cast<std::size_t>(y / 8 * kWidth + x)) >> (y % 8)) & 1);
    return d;
}

// u8x8's tiles as u8x8.h describes them: 8 bytes a tile, a byte a column, the top
// pixel in the lowest bit; here 16 tiles a row of tiles, 8 rows.
Grid FromTiles(const Bytes& b) {
    Grid d = dwtest::BlankGrid(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            d.set(x, y, (b.at(static_cast<std::size_t>((y / 8 * (kWidth / 8) + x / 8) * 8 + x % 8)) >> (y % 8)) & 1);
    return d;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}


// A GIF of full-size frames in black and white.
Bytes Gif(const Animation& a) {
    dwtest::GifFile gif;
    gif.width = a.frames.at(0).w, gif.height = a.frames.at(0).h;
    gif.globalTable = {{255, 255, 255}, {0, 0, 0}};
    for (std::size_t k = 0; k < a.frames.size(); ++k) {
        dwtest::GifFrame f;
        f.width = gif.width, f.height = gif.height, f.control = true, f.delay = a.delays.at(k);
        for (auto cell : a.frames[k].black) f.indexes.push_back(cell ? 1 : 0);
        gif.frames.push_back(f);
    }
    return dwtest::WriteGif(gif);
}

// The count of frames and their delays in milliseconds, as the harnesses print them.
std::string CountAndDelays(const Animation& a) {
    std::string s = std::to_string(a.frames.size());
    for (int d : a.delays) s += " " + std::to_string(d * 10);
    return s;
}

std::vector<Grid> RandomFrames(int w, int h, int count, std::uint32_t seed) {
    std::vector<Grid> frames;
    for (int k = 0; k < count; ++k) frames.push_back(dwtest::RandomGrid(w, h, seed + static_cast<std::uint32_t>(k)));
    return frames;
}

class Library : public dwtest::FolderTest {
protected:

    static bool HaveU8g2() { return !kU8g2Library.empty() && fs::exists(kU8g2Library) && fs::exists(kU8g2Sources + "/u8g2.h"); }
    static std::string NoU8g2() {
        return "u8g2 is not built: no sources at " + kU8g2Sources + " (set DOTWRIGHT_THIRDPARTY to the folder holding u8g2/csrc)";
    }

    Result Shell(const std::string& command) const { return dwtest::RunShell(dir_, command); }

    // Writes the pictures and the animation and runs dotwright on them with `args`;
    // the text goes to `output`.
    void Convert(const std::string& args, const std::vector<Picture>& pictures, const Animation* animation,
                 const std::string& output) const {
        std::string files;
        for (const auto& p : pictures) {
            dwtest::WriteFile(dir_ / (p.name + ".bmp"), dwtest::PlainBmp(p.grid));
            files += " " + p.name + ".bmp";
        }
        if (animation != nullptr) {
            dwtest::WriteFile(dir_ / (animation->name + ".gif"), Gif(*animation));
            files += " " + animation->name + ".gif";
        }
        const Result r = Shell(Quote(kCommand) + " " + args + files + " -o " + output);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Builds main.c with u8g2's headers and library and returns what it printed.
    std::string RunHarness(const std::string& source) const {
        dwtest::WriteFile(dir_ / "main.c", source);
        const Result build = Shell(Quote(kCc) + " -std=c99 -Wall -Wextra -Werror -isystem " + Quote(kU8g2Sources) +
                                   " -o harness main.c " + Quote(kU8g2Library));
        EXPECT_EQ(build.status, 0) << build.err;
        if (build.status != 0) return {};
        const Result run = Shell("./harness");
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }
};

// --- u8g2: u8g2_DrawXBMP of NAME_bits into a full-buffer SSD1306 -------------------

// Follows the includes of u8g2.h and the generated text.
const char* const kXbmHarness = R"(
static u8g2_t u8g2;

/* Draws one picture alone at (x, y) and prints the buffer as hex. */
static void draw(int x, int y, u8g2_uint_t w, u8g2_uint_t h, const uint8_t *bits) {
    const uint8_t *b;
    unsigned i;
    u8g2_ClearBuffer(&u8g2);
    u8g2_DrawXBMP(&u8g2, (u8g2_uint_t)x, (u8g2_uint_t)y, w, h, bits);
    b = u8g2_GetBufferPtr(&u8g2);
    for (i = 0; i < 8u * u8g2_GetBufferTileWidth(&u8g2) * u8g2_GetBufferTileHeight(&u8g2); ++i) printf("%02X", b[i]);
    putchar('\n');
}

int main(void) {
    u8g2_Setup_ssd1306_128x64_noname_f(&u8g2, U8G2_R0, u8x8_byte_empty, u8x8_dummy_cb);
)";

// Where a picture of w x h is drawn: in the corner, at odd places, and partly off
// each side of the display.
std::vector<std::pair<int, int>> XbmOffsets(int w, int h) {
    return {{0, 0}, {7, 3}, {61, 29}, {-(w + 1) / 2, -(h + 1) / 2}, {kWidth - (w + 1) / 2, kHeight - (h + 1) / 2}, {-3, 50}};
}

TEST_F(Library, U8g2DrawXbmpShowsEveryPictureAndFrameWhereItIsDrawn) {
    if (!HaveU8g2()) GTEST_SKIP() << NoU8g2();
    const std::vector<Picture> pictures = {{"dot", dwtest::RandomGrid(1, 1, 1, 100)},
                                           {"row", dwtest::RandomGrid(8, 4, 2)},
                                           {"odd", dwtest::RandomGrid(13, 7, 3)},
                                           {"wide", dwtest::RandomGrid(27, 10, 4)},
                                           {"tall", dwtest::RandomGrid(9, 33, 5)}};
    const Animation spin{"spin", RandomFrames(12, 6, 3, 10), {7, 25, 100}};
    ASSERT_NO_FATAL_FAILURE(Convert("-f u8g2", pictures, nullptr, "pictures.h"));
    ASSERT_NO_FATAL_FAILURE(Convert("-f u8g2 --frames", {}, &spin, "spin.h"));

    std::vector<Grid> expected;
    std::string calls;
    for (const auto& p : pictures)
        for (auto [x, y] : XbmOffsets(p.grid.w, p.grid.h)) {
            calls += "    draw(" + std::to_string(x) + ", " + std::to_string(y) + ", " + p.name + "_width, " + p.name +
                     "_height, " + p.name + "_bits);\n";
            expected.push_back(Placed(p.grid, x, y));
        }
    // Every frame through the table of frames, at two places; then the count and delays.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 9}, {121, -2}}) {
        calls += "    { int k; for (k = 0; k < SPIN_FRAMES; ++k) draw(" + std::to_string(x) + ", " + std::to_string(y) +
                 ", spin_width, spin_height, spin_frames[k]); }\n";
        for (const Grid& f : spin.frames) expected.push_back(Placed(f, x, y));
    }
    calls += "    { int k; printf(\"%d\", SPIN_FRAMES); for (k = 0; k < SPIN_FRAMES; ++k) printf(\" %u\", (unsigned)spin_delays_ms[k]); }\n";
    const std::string includes = "#include <stdio.h>\n#include <u8g2.h>\n#include \"pictures.h\"\n#include \"spin.h\"\n";
    const auto lines = Lines(RunHarness(includes + kXbmHarness + calls + "    return 0;\n}\n"));
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Bytes buffer = FromHex(lines[i]);
        ASSERT_EQ(buffer.size(), 1024u) << "drawing " << i;
        EXPECT_EQ(Differences(FromPages(buffer), expected[i]), "") << "drawing " << i;
    }
    EXPECT_EQ(lines.back(), CountAndDelays(spin));
}

// --- u8x8: u8x8_DrawTile of NAME_tiles, caught by a display callback -------------

// Follows the includes of u8x8.h and the generated text.
const char* const kTileHarness = R"(#include <string.h>

#define COLUMNS 16
#define ROWS 8

/* What the display was sent: ROWS rows of COLUMNS tiles of 8 bytes. */
static uint8_t frame[ROWS][COLUMNS][8];
static int outside;

static const u8x8_display_info_t info = {
    .tile_width = COLUMNS, .tile_height = ROWS, .pixel_width = COLUMNS * 8, .pixel_height = ROWS * 8};

static uint8_t display(u8x8_t *u8x8, uint8_t msg, uint8_t arg_int, void *arg_ptr) {
    if (msg == U8X8_MSG_DISPLAY_SETUP_MEMORY) {
        u8x8_d_helper_display_setup_memory(u8x8, &info);
    } else if (msg == U8X8_MSG_DISPLAY_DRAW_TILE) {
        const u8x8_tile_t *t = (const u8x8_tile_t *)arg_ptr;
        unsigned repeat, i;
        for (repeat = 0; repeat < arg_int; ++repeat)
            for (i = 0; i < t->cnt; ++i) {
                unsigned column = t->x_pos + repeat * t->cnt + i;
                if (column >= COLUMNS || t->y_pos >= ROWS) outside = 1;
                else memcpy(frame[t->y_pos][column], t->tile_ptr + 8 * i, 8);
            }
    }
    return 1;
}

static u8x8_t u8x8;

/* Prints the tile rows' sizes, whether a tile fell off the display, and the frame. */
static void show(unsigned tile_width, unsigned tile_height, unsigned size) {
    const uint8_t *b = &frame[0][0][0];
    unsigned i;
    printf("%u %u %u %d ", tile_width, tile_height, size, outside);
    for (i = 0; i < sizeof frame; ++i) printf("%02X", b[i]);
    putchar('\n');
    memset(frame, 0, sizeof frame);
    outside = 0;
}

/* Each row of tiles with one u8x8_DrawTile, the first tile at (tx, ty). */
static void draw(unsigned tx, unsigned ty, unsigned tile_width, unsigned tile_height, uint8_t *tiles) {
    unsigned row;
    for (row = 0; row < tile_height; ++row)
        u8x8_DrawTile(&u8x8, (uint8_t)tx, (uint8_t)(ty + row), (uint8_t)tile_width, tiles + row * tile_width * 8);
}

int main(void) {
    u8x8_Setup(&u8x8, display, u8x8_cad_empty, u8x8_byte_empty, u8x8_dummy_cb);
)";

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST_F(Library, U8x8DrawTileShowsEveryPictureAndFrameInItsTiles) {
    if (!HaveU8g2()) GTEST_SKIP() << NoU8g2();
    const std::vector<Picture> pictures = {{"tile", dwtest::RandomGrid(8, 8, 21)},
                                           {"speck", dwtest::RandomGrid(5, 3, 22, 70)},
                                           {"odd", dwtest::RandomGrid(13, 11, 23)},
                                           {"big", dwtest::RandomGrid(24, 17, 24)}};
    const Animation blink{"blink", RandomFrames(10, 9, 3, 30), {5, 10, 20}};
    ASSERT_NO_FATAL_FAILURE(Convert("-f u8x8", pictures, nullptr, "pictures.h"));
    ASSERT_NO_FATAL_FAILURE(Convert("-f u8x8 --frames", {}, &blink, "blink.h"));

    // The tile offsets: the corner, an inner place, the far corner.
    auto offsets = [](int tw, int th) { return std::vector<std::pair<int, int>>{{0, 0}, {3, 2}, {16 - tw, 8 - th}}; };
    struct Drawing {
        Grid expected;
        int tw, th;
    };
    std::vector<Drawing> expected;
    std::string calls;
    for (const auto& p : pictures) {
        const int tw = (p.grid.w + 7) / 8, th = (p.grid.h + 7) / 8;
        const std::string up = Upper(p.name);
        for (auto [x, y] : offsets(tw, th)) {
            calls += "    draw(" + std::to_string(x) + ", " + std::to_string(y) + ", " + up + "_TILE_WIDTH, " + up +
                     "_TILE_HEIGHT, " + p.name + "_tiles);\n    show(" + up + "_TILE_WIDTH, " + up + "_TILE_HEIGHT, sizeof " +
                     p.name + "_tiles);\n";
            expected.push_back({Placed(p.grid, 8 * x, 8 * y), tw, th});
        }
    }
    for (auto [x, y] : offsets(2, 2)) {
        calls += "    { int k; for (k = 0; k < BLINK_FRAMES; ++k) { draw(" + std::to_string(x) + ", " + std::to_string(y) +
                 ", BLINK_TILE_WIDTH, BLINK_TILE_HEIGHT, blink_frames[k]); show(BLINK_TILE_WIDTH, BLINK_TILE_HEIGHT, sizeof blink_0_tiles); } }\n";
        for (const Grid& f : blink.frames) expected.push_back({Placed(f, 8 * x, 8 * y), 2, 2});
    }
    calls += "    { int k; printf(\"%d\", BLINK_FRAMES); for (k = 0; k < BLINK_FRAMES; ++k) printf(\" %u\", (unsigned)blink_delays_ms[k]); }\n";
    const std::string includes = "#include <stdio.h>\n#include <u8x8.h>\n#include \"pictures.h\"\n#include \"blink.h\"\n";
    const auto lines = Lines(RunHarness(includes + kTileHarness + calls + "    return 0;\n}\n"));
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Drawing& d = expected[i];
        std::istringstream line(lines[i]);
        int tw = 0, th = 0, size = 0, outside = 0;
        std::string hex;
        line >> tw >> th >> size >> outside >> hex;
        EXPECT_EQ(std::vector<int>({tw, th, size, outside}), std::vector<int>({d.tw, d.th, d.tw * d.th * 8, 0}))
            << "drawing " << i << ": tile width, height, bytes, tiles off the display";
        const Bytes tiles = FromHex(hex);
        ASSERT_EQ(tiles.size(), 1024u) << "drawing " << i;
        EXPECT_EQ(Differences(FromTiles(tiles), d.expected), "") << "drawing " << i;
    }
    EXPECT_EQ(lines.back(), CountAndDelays(blink));
}

// --- Arduino AVR: the arrays of an ATmega328p build are in flash -------------------

// The sizes of an ELF's sections, from `avr-size -A`.
std::map<std::string, long> Sections(const std::string& report) {
    std::map<std::string, long> sizes;
    for (const auto& line : Lines(report)) {
        std::istringstream in(line);
        std::string name;
        long size = 0;
        if (in >> name >> size && !name.empty() && name[0] == '.') sizes[name] = size;
    }
    return sizes;
}

std::string CArray(const Bytes& bytes) {
    std::string s;
    for (auto b : bytes) s += std::to_string(b) + ",";
    return "{" + s + "}";
}

TEST_F(Library, AvrBuildKeepsTheArraysInFlash) {
    const bool tools = Shell("{ command -v avr-g++ && command -v avr-size; }").status == 0;
    if (!tools) GTEST_SKIP() << "avr-g++ or avr-size not found (Debian: gcc-avr, avr-libc)";
    const std::string core = kArduinoAvr + "/cores/arduino", variant = kArduinoAvr + "/variants/standard";
    if (!fs::exists(core + "/Arduino.h") || !fs::exists(variant + "/pins_arduino.h"))
        GTEST_SKIP() << "no Arduino AVR core headers under " << kArduinoAvr << " (Debian: arduino-core-avr; set DOTWRIGHT_ARDUINO_AVR)";

    const Grid logo = dwtest::RandomGrid(64, 64, 41);  // 512 bytes a picture
    const Animation spin{"spin", RandomFrames(64, 64, 3, 50), {10, 10, 10}};
    dwtest::WriteFile(dir_ / "logo.bmp", dwtest::PlainBmp(logo));
    dwtest::WriteFile(dir_ / "spin.gif", Gif(spin));
    const auto plain = dwtest::ReferencePack(logo, 8, false);
    ASSERT_EQ(plain.size(), 512u);

    struct Case {
        const char* what;
        std::string args;  // dotwright's, empty: no generated text
        std::string before, read;
        long bytes;   // the arrays' bytes
        bool flash;   // where they must be
    };
    const Case cases[] = {
        {"-f arduino", "-f arduino logo.bmp", "#include <Arduino.h>\n", "pgm_read_byte(&logo[i])", 512, true},
        // The way u8g2's u8x8.h defines U8X8_PROGMEM on AVR.
        {"-f u8g2", "-f u8g2 logo.bmp", "#include <avr/pgmspace.h>\n#define U8X8_PROGMEM PROGMEM\n",
         "pgm_read_byte(&logo_bits[i])", 512, true},
        {"-f u8g2 --frames", "-f u8g2 --frames spin.gif", "#include <avr/pgmspace.h>\n#define U8X8_PROGMEM PROGMEM\n",
         "pgm_read_byte(&spin_frames[i % SPIN_FRAMES][i / SPIN_FRAMES]) + spin_delays_ms[i % SPIN_FRAMES]", 3 * 512, true},
        // The same bytes without PROGMEM: on AVR they are copied into RAM.
        {"without PROGMEM", "", "const unsigned char plain[] = " + CArray(plain) + ";\n", "plain[i]", 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source = c.before;
        if (!c.args.empty()) {
            const Result r = Shell(Quote(kCommand) + " " + c.args + " -o pic.h");
            ASSERT_EQ(r.status, 0) << r.err;
            source += "#include \"pic.h\"\n";
        }
        // Runtime indexes, so that the compiler keeps every byte.
        source += "volatile unsigned short where;\nvolatile unsigned char sink;\n"
                  "int main(void) {\n    unsigned short i = where;\n    sink = (unsigned char)(" + c.read +
                  ");\n    return 0;\n}\n";
        dwtest::WriteFile(dir_ / "main.cpp", source);
        const Result build = Shell("avr-g++ -mmcu=atmega328p -Os -Wall -Wextra -Werror -DF_CPU=16000000L -DARDUINO=10800"
                                   " -DARDUINO_ARCH_AVR -DARDUINO_AVR_UNO -I" + Quote(core) + " -I" +
                                   Quote(variant) + " -o prog.elf main.cpp");
        ASSERT_EQ(build.status, 0) << source << build.err;
        const Result size = Shell("avr-size -A prog.elf");
        ASSERT_EQ(size.status, 0) << size.err;
        auto sections = Sections(size.out);
        const long text = sections[".text"], data = sections[".data"];
        if (c.flash) {
            EXPECT_GE(text, c.bytes) << size.out;
            EXPECT_LT(data, 32) << size.out;
        } else {
            EXPECT_GE(data, c.bytes) << size.out;
            EXPECT_LT(text, c.bytes) << size.out;
        }
    }
}

}  // namespace
