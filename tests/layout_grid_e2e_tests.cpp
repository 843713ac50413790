// Every small picture shape, depth and layout through the built programs, each text or
// byte compared with what a textbook packer in the test makes of the same pixels.
// DotwrightCMD (DOTWRIGHT_EXE) and dotwright (DOTWRIGHT_COMMAND) run through
// DOTWRIGHT_RUNNER, such as "wine", when it is set; under Wine a subset runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_writer.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
using dwtest::Grid;

const std::string kExe = dwtest::Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kRunner = dwtest::Env("DOTWRIGHT_RUNNER", "");
const bool kWine = kRunner.find("wine") != std::string::npos;
const bool kWindows = kExe.size() > 4 && kExe.substr(kExe.size() - 4) == ".exe";
const std::string kEol = kWindows ? "\r\n" : "\n";

// Picture shapes: every width and height around one byte, two bytes and four.
const std::vector<int> kWidths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31, 32, 33};
const std::vector<int> kHeights = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 40};
// Wine starts a process in tens of milliseconds: there, the edges of each range.
bool InWineSubset(int w, int h) {
    const auto in = [](int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); };
    return in(w, {1, 2, 8, 9, 17, 33}) && in(h, {1, 7, 8, 9, 40});
}

// How a bitmap stores its pixels: a row each of the depths and orders the reader takes.
struct BitmapKind {
    const char* name;
    int bpp;
    dwtest::Compression compression;
    bool topDown;
    dwtest::Header header;
    std::array<std::uint32_t, 4> masks;
};
const BitmapKind kBitmapKinds[] = {
    {"1-bit", 1, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"1-bit top-down", 1, dwtest::Compression::None, true, dwtest::Header::Info40, {}},
    {"1-bit core header", 1, dwtest::Compression::None, false, dwtest::Header::Core12, {}},
    {"2-bit", 2, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"4-bit", 4, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"4-bit top-down", 4, dwtest::Compression::None, true, dwtest::Header::Info40, {}},
    {"4-bit run-length", 4, dwtest::Compression::Rle, false, dwtest::Header::Info40, {}},
    {"8-bit", 8, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"8-bit top-down", 8, dwtest::Compression::None, true, dwtest::Header::V5_124, {}},
    {"8-bit run-length", 8, dwtest::Compression::Rle, false, dwtest::Header::Info40, {}},
    {"16-bit 555", 16, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"16-bit 565 fields top-down", 16, dwtest::Compression::BitFields, true, dwtest::Header::Info40,
     {0xF800, 0x07E0, 0x001F, 0}},
    {"24-bit", 24, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"24-bit top-down", 24, dwtest::Compression::None, true, dwtest::Header::V4_108, {}},
    {"32-bit", 32, dwtest::Compression::None, false, dwtest::Header::Info40, {}},
    {"32-bit alpha fields top-down", 32, dwtest::Compression::AlphaBitFields, true, dwtest::Header::V5_124,
     {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
};
constexpr int kBitmapKindCount = static_cast<int>(std::size(kBitmapKinds));

// How a PNG stores its pixels, for the command, which reads PNG too.
struct PngKind {
    const char* name;
    int colourType, bitDepth;
    bool interlaced;
};
const PngKind kPngKinds[] = {
    {"grey 1", 0, 1, false}, {"grey 2", 0, 2, false},    {"grey 8", 0, 8, false},     {"grey 16", 0, 16, true},
    {"rgb 8", 2, 8, false},  {"rgb 16", 2, 16, false},   {"palette 1", 3, 1, false},  {"palette 4", 3, 4, true},
    {"palette 8", 3, 8, false}, {"grey alpha 8", 4, 8, false}, {"rgba 8", 6, 8, true}, {"rgba 16", 6, 16, false},
};
constexpr int kPngKindCount = static_cast<int>(std::size(kPngKinds));

// The pixels of a shape: a fixed random pattern, or its negative, so that every
// position is black in some runs and not in others. Both are in every picture of two
// pixels or more, which the command would otherwise warn of.
Grid Pixels(int w, int h, bool negative) {
    Grid g = dwtest::RandomGrid(w, h, static_cast<std::uint32_t>(w * 1000 + h));
    if (w * h >= 2) g.set(0, 0, true), g.set(w - 1, h - 1, false);
    if (negative)
        for (auto& b : g.black) b = b ? 0 : 1;
    return g;
}

std::vector<std::uint8_t> Bitmap(const Grid& g, const BitmapKind& kind) {
    dwtest::BmpOptions options;
    options.bpp = kind.bpp;
    options.compression = kind.compression;
    options.topDown = kind.topDown;
    options.header = kind.header;
    std::copy(kind.masks.begin(), kind.masks.end(), options.masks);
    options.seed = static_cast<std::uint32_t>(g.w * 31 + g.h);
    return dwtest::WriteBmp(g, options);
}

std::vector<std::uint8_t> Png(const Grid& g, const PngKind& kind) {
    std::vector<dwtest::Rgba8> colours;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x)
            colours.push_back(g.at(x, y) ? dwtest::Rgba8{0, 0, 0, 255} : dwtest::Rgba8{255, 255, 255, 255});
    dwtest::PngOptions options;
    options.interlaced = kind.interlaced;
    return dwtest::WritePng(dwtest::ImageFromColours(g.w, g.h, colours, kind.colourType, kind.bitDepth), options);
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `program` with `args` in `dir`, standard input from /dev/null, without a shell
// between: the grid is thousands of runs.
Outcome RunIn(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::istringstream runner(kRunner);
    for (std::string w; runner >> w;) words.push_back(w);
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const fs::path out = dir / ".stdout", err = dir / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (failed != 0) {
        o.err = "cannot start " + words[0] + ": " + std::strerror(failed);
        return o;
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
    o.out = dwtest::ReadFile(out);
    o.err = dwtest::ReadFile(err);
    return o;
}

// Runs jobs 0 .. count - 1 on a few threads, each with a folder of its own (made by
// `prepare`); what a job reports as wrong is kept, the first few of it shown.
class Pool {
public:
    explicit Pool(fs::path root) : root_(std::move(root)) {}

    void Run(std::size_t count, const std::function<void(const fs::path&)>& prepare,
             const std::function<std::string(std::size_t, const fs::path&)>& job) {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        std::atomic<std::size_t> next{0};
        // Every folder is ready before the first run starts: a run started while a
        // program is being copied would hold the copy open and keep it from running.
        std::vector<fs::path> dirs;
        for (unsigned t = 0; t < threads; ++t) {
            dirs.push_back(root_ / ("worker" + std::to_string(t)));
            fs::create_directories(dirs.back());
            prepare(dirs.back());
        }
        std::vector<std::thread> workers;
        for (const fs::path& dir : dirs) {
            workers.emplace_back([&, dir] {
                for (std::size_t i; (i = next++) < count;) {
                    std::string wrong = job(i, dir);
                    if (wrong.empty()) continue;
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (++failures_ <= 5) shown_ += wrong + "\n";
                }
            });
        }
        for (auto& w : workers) w.join();
        ran_ += count;
    }
    void Report() const {
        EXPECT_EQ(failures_, 0u) << failures_ << " of " << ran_ << " runs differ; the first:\n" << shown_;
    }

private:
    fs::path root_;
    std::mutex mutex_;
    std::size_t failures_ = 0, ran_ = 0;
    std::string shown_;
};

class LayoutGrid : public dwtest::FolderTest {};

// An integer as the classic programs read it: decimal, hexadecimal after $, x, X or
// 0x, or with a blank and a sign before it; negative numbers in decimal.
std::string IntegerText(int value, int form) {
    std::ostringstream s;
    if (value < 0) form = 0;
    switch (form % 5) {
        case 0: s << value; break;
        case 1: s << '$' << std::hex << std::uppercase << value; break;
        case 2: s << "0x" << std::hex << value; break;
        case 3: s << 'X' << std::hex << value; break;
        default: s << " +" << value; break;
    }
    return s.str();
}

TEST_F(LayoutGrid, DotwrightCMDPacksEveryShapeDepthAndSettingAsTheTextbookLoop) {
    // One run for each shape, PixelsPerByte -1 to 17 and layout; the rest of a run's
    // settings and its picture's depth and polarity are taken in turn, so that every
    // pair of them meets every width and every PixelsPerByte.
    struct Case {
        int w, h, p;
        bool vertical, fromArgument, negative;
        int kind, sizePrefix, form;
    };
    std::vector<Case> cases;
    for (std::size_t iw = 0; iw < kWidths.size(); ++iw)
        for (std::size_t ih = 0; ih < kHeights.size(); ++ih) {
            if (kWine && !InWineSubset(kWidths[iw], kHeights[ih])) continue;
            for (int p = -1; p <= 17; ++p)
                for (int vertical = 0; vertical < 2; ++vertical) {
                    const int i = static_cast<int>(iw), j = static_cast<int>(ih), k = p + 1;
                    cases.push_back({kWidths[iw], kHeights[ih], p, vertical == 1, (i + j + k) % 2 == 0,
                                     (k + vertical + j) % 2 == 1, (j + k + 7 * vertical) % kBitmapKindCount,
                                     (i + 2 * j + k) % 5, i + j + 3 * k});
                }
        }
    // The pictures, each shape in every depth and both polarities, where the runs read them.
    const fs::path pictures = dir_ / "pictures";
    fs::create_directories(pictures);
    auto pictureName = [](const Case& c) {
        return "p" + std::to_string(c.w) + "x" + std::to_string(c.h) + "k" + std::to_string(c.kind) +
               (c.negative ? "n" : "p");
    };
    for (const Case& c : cases) {
        const fs::path file = pictures / (pictureName(c) + ".bmp");
        if (!fs::exists(file)) dwtest::WriteFile(file, Bitmap(Pixels(c.w, c.h, c.negative), kBitmapKinds[c.kind]));
    }
    const std::string banner = std::string("Dotwright command line utility") + kEol + dotwright::kHomePage + " " + kEol +
                               "Version " + dotwright::kVersion + kEol;
    const std::string converted = banner + "Allocating memory" + kEol + "Converting image" + kEol +
                                  "Saving data to output file" + kEol + "Successfull" + kEol;
    const std::string program = fs::path(kExe).filename().string();
    // Which size prefix: none, the line alone, low byte first, high byte first, both.
    const bool sizes[5][3] = {{false, false, false}, {true, false, false}, {true, true, false},
                              {true, false, true}, {true, true, true}};
    Pool pool(dir_);
    pool.Run(
        cases.size(), [&](const fs::path& dir) { fs::copy_file(kExe, dir / program); },
        [&](std::size_t index, const fs::path& dir) -> std::string {
            const Case& c = cases[index];
            const bool* size = sizes[c.sizePrefix];
            // From the argument, the file's PixelsPerByte (right or wrong) must give way.
            const int inFile = c.fromArgument ? (c.p + 7) % 23 - 3 : c.p;
            std::string ini = "[General]\r\nPixelsPerByte=" + IntegerText(inFile, c.form + 1) + "\r\n";
            ini += c.vertical ? "Vertical=1\r\n" : c.form % 2 ? "Vertical=0\r\n" : "";
            if (size[0]) ini += "IncludeSize=1\r\n";
            if (size[1]) ini += "LittleEndian=1\r\n";
            if (size[2]) ini += "BigEndian=1\r\n";
            dwtest::WriteFile(dir / "Dotwright.ini", ini);
            fs::remove(dir / "out.c");
            const std::string name = pictureName(c);
            std::vector<std::string> args = {"../pictures/" + name + ".bmp", "out.c"};
            if (c.fromArgument) args.insert(args.end(), {"unread", IntegerText(c.p, c.form)});
            const Outcome o = RunIn(dir, "./" + program, args);
            std::ostringstream what;
            what << name << ".bmp (" << kBitmapKinds[c.kind].name << ") P=" << c.p
                 << (c.fromArgument ? " (argument)" : " (file)") << (c.vertical ? " vertical" : " horizontal")
                 << " size prefix " << c.sizePrefix << ": ";
            if (c.p < 1) {
                const std::string err = "Invalid PixelsPerByte value " + std::to_string(c.p) + ": it must be 1 or more" + kEol;
                if (o.status != 1 || o.out != banner || o.err != err || fs::exists(dir / "out.c"))
                    return what.str() + "status " + std::to_string(o.status) + ", said " + o.out + o.err;
                return "";
            }
            if (o.status != 0 || o.out != converted || !o.err.empty())
                return what.str() + "status " + std::to_string(o.status) + ", said " + o.out + o.err;
            const Grid g = Pixels(c.w, c.h, c.negative);
            const std::string expected = dwtest::ReferenceText(name, c.w, c.h, dwtest::ReferencePack(g, c.p, c.vertical),
                                                               size[0], size[1], size[2], dotwright::kHomePage);
            const std::string text = dwtest::ReadFile(dir / "out.c");
            if (text != expected) return what.str() + "text\n" + text + "expected\n" + expected;
            return "";
        });
    pool.Report();
}

TEST_F(LayoutGrid, DotwrightPacksEveryShapeLayoutAndTurnAsTheTextbookLoop) {
    // One run for each option set, converting every shape at once (-f raw gives their
    // bytes one after another), each shape stored in another of the bitmap and PNG
    // kinds from one option set to the next.
    struct Options {
        int p, quarters, order;  // order: 0 the layout's usual, 1 msb, 2 lsb
        bool vertical;
        int flip;  // 0 none, 1 horizontal, 2 vertical
    };
    std::vector<Options> sets;
    for (int p = 1; p <= 8; ++p)
        for (int vertical = 0; vertical < 2; ++vertical)
            for (int order = 0; order < 3; ++order)
                for (int quarters = 0; quarters < 4; ++quarters)
                    for (int flip = 0; flip < 3; ++flip)
                        if (!kWine || (p + order + quarters + flip) % 12 == 0)
                            sets.push_back({p, quarters, order, vertical == 1, flip});
    struct Shape {
        int w, h;
    };
    std::vector<Shape> shapes;
    for (int w : kWidths)
        for (int h : kHeights)
            if (!kWine || InWineSubset(w, h)) shapes.push_back({w, h});
    constexpr int kinds = kBitmapKindCount + kPngKindCount;
    const fs::path pictures = dir_ / "pictures";
    fs::create_directories(pictures);
    auto file = [](const Shape& s, int kind, bool negative) {
        return "p" + std::to_string(s.w) + "x" + std::to_string(s.h) + "k" + std::to_string(kind) + (negative ? "n" : "p") +
               (kind < kBitmapKindCount ? ".bmp" : ".png");
    };
    // A picture of one pixel is all ink or all paper, which the command warns of, naming
    // the pixel's luma: stored as a PNG, whose paper is pure white.
    auto kindOf = [&](std::size_t set, std::size_t shape) {
        const bool single = shapes[shape].w * shapes[shape].h == 1;
        return single ? kBitmapKindCount + static_cast<int>((set + shape) % kPngKindCount)
                      : static_cast<int>((set * 7 + shape) % kinds);
    };
    auto negativeOf = [](std::size_t set, std::size_t shape) { return (set + shape / 3) % 2 == 1; };
    for (std::size_t set = 0; set < sets.size(); ++set)
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const int kind = kindOf(set, i);
            const bool negative = negativeOf(set, i);
            const fs::path path = pictures / file(shapes[i], kind, negative);
            if (fs::exists(path)) continue;
            const Grid g = Pixels(shapes[i].w, shapes[i].h, negative);
            dwtest::WriteFile(path, kind < kBitmapKindCount ? Bitmap(g, kBitmapKinds[kind])
                                                            : Png(g, kPngKinds[kind - kBitmapKindCount]));
        }
    Pool pool(dir_);
    pool.Run(
        sets.size(), [](const fs::path&) {},
        [&](std::size_t index, const fs::path& dir) -> std::string {
            const Options& o = sets[index];
            // Bitmaps may store near-black paper: pure black is the ink.
            std::vector<std::string> args = {"-f", "raw", "--exact-black", "-p", std::to_string(o.p), "-o", "out.bin"};
            if (o.vertical) args.push_back("--vertical");
            if (o.order != 0) args.insert(args.end(), {"--bit-order", o.order == 1 ? "msb" : "lsb"});
            if (o.quarters != 0) args.insert(args.end(), {"--rotate", std::to_string(90 * o.quarters)});
            if (o.flip != 0) args.insert(args.end(), {"--flip", o.flip == 1 ? "horizontal" : "vertical"});
            std::string expected, warnings;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                const bool negative = negativeOf(index, i);
                args.push_back("../pictures/" + file(shapes[i], kindOf(index, i), negative));
                if (shapes[i].w * shapes[i].h == 1) {
                    const bool ink = Pixels(1, 1, negative).at(0, 0);
                    warnings += "dotwright: " + args.back() + ": warning: " +
                                (ink ? "every pixel is ink as pure black; every pixel has luma 0"
                                     : "no pixel is ink as pure black; every pixel has luma 255") +
                                ": there is nothing to tell apart" + kEol;
                }
                const Grid turned = dwtest::ReferenceTurn(Pixels(shapes[i].w, shapes[i].h, negative), o.quarters,
                                                          o.flip == 1, o.flip == 2);
                const bool msb = o.order == 1 || (o.order == 0 && !o.vertical);
                const auto bytes = dwtest::ReferencePack(turned, o.p, o.vertical, msb);
                expected.append(bytes.begin(), bytes.end());
            }
            const Outcome r = RunIn(dir, kCommand, args);
            std::string line;
            for (std::size_t k = 0; k + shapes.size() < args.size(); ++k) line += args[k] + " ";
            if (r.status != 0 || !r.out.empty() || r.err != warnings)
                return line + ": status " + std::to_string(r.status) + ", said " + r.out + r.err;
            const std::string got = dwtest::ReadFile(dir / "out.bin");
            if (got == expected) return "";
            // Name the first picture whose bytes differ.
            std::size_t at = 0;
            while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
            std::size_t start = 0;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                const Grid t = dwtest::ReferenceTurn(Pixels(shapes[i].w, shapes[i].h, false), o.quarters, false, false);
                const std::size_t n = dwtest::ReferencePack(t, o.p, o.vertical, true).size();
                if (at < start + n) return line + ": bytes of " + args[args.size() - shapes.size() + i] + " differ";
                start += n;
            }
            return line + ": " + std::to_string(got.size()) + " bytes, expected " + std::to_string(expected.size());
        });
    pool.Report();
}

}  // namespace
