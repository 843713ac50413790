// Runs `dotwright build` on manifests: the outputs are the bytes the command writes for
// the same words, a second run converts and writes nothing, a change converts its own
// output alone, a failure writes nothing, the depfile lists what was read, and
// --watch builds again when an input or the manifest changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "font/font.hpp"
#include "support/bdf_writer.hpp"
#include "support/bmp_writer.hpp"
#include "support/gif_writer.hpp"
#include "support/program.hpp"

// The tests run the command as a separate process in the test's own folder and judge it by exit
// status, printed text and the files it leaves. The fixture writes pictures and a manifest there,
// runs the command, and reads outputs back or compares their stamps. Expected bytes mostly come
// from a second run of the same command with the options spelled out as words, so the tests hold
// no copies of generated code. The watch test alone starts its process directly, with environ
// passed on, because it must change files while the command is still running.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using dwtest::ReadFile;
using dwtest::Result;
using dwtest::WriteFile;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);

// Width, height and a number that varies the pixels. The sizes turn up again in expected texts: kA
// as "12 x 5 pixels", kC as "16 x 3 pixels".
const dwtest::Grid kA = dwtest::RandomGrid(12, 5, 1), kB = dwtest::RandomGrid(9, 7, 2), kC = dwtest::RandomGrid(16, 3, 3);

// The helpers keep no state of their own: everything a test builds up lives in files under dir_,
// so successive runs in one test see what the earlier ones left.
class Build : public dwtest::FolderTest {
protected:
    Result Run(const std::vector<std::string>& args) const { return dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args)); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // Writing to an existing name replaces the picture, which is how the tests change an input
    // between two runs.
    void Picture(const std::string& name, const dwtest::Grid& g) const {
        fs::create_directories(Path(name).parent_path());
        WriteFile(Path(name), dwtest::PlainBmp(g));
    }
    // The name is fixed, so a second call replaces the manifest, and its state file is
    // assets.dotwright-state.
    void Manifest(const std::string& text) const { WriteFile(Path("assets.toml"), text); }
    // These are the four files kTwoOutputs reads; b2 and c hold the same pixels, but go to
    // different outputs with different options.
    void Pictures() const {
        Picture("a.bmp", kA);
        Picture("more/b1.bmp", kB);
        Picture("more/b2.bmp", kC);
        Picture("c.bmp", kC);
    }
    // Each file's inode and time of change, to tell a file rewritten from one left alone.
    std::string Stamp(const std::string& name) const {
        // The inode shows a file replaced by a new one, the time shows one written in place. A
        // missing file gives "none", which no real stamp can equal since those contain '@'. The
        // nanoseconds are not padded, so stamps are fit for comparing as equal or not, never for
        // ordering.
        struct stat s {};
        if (::stat(Path(name).c_str(), &s) != 0) return "none";
        return std::to_string(s.st_ino) + "@" + std::to_string(s.st_mtim.tv_sec) + "." + std::to_string(s.st_mtim.tv_nsec);
    }
};

// The icons output takes arrow, b1 and b2, in that order, and has a separate header; the gauges
// output is a single header file with one picture. Several tests depend on this order and on there
// being two outputs, three files and four pictures.
const char* const kTwoOutputs =
    "# Every picture's threshold, the gauges down columns.\n"
    "threshold = 100\n"
    "[output.icons]\noutput = \"gen/icons.c\"\nheader = \"gen/icons.h\"\ntable = \"icons\"\n"
    "[picture.arrow]\nfile = \"a.bmp\"\ninto = \"icons\"\ninvert = true\n"
    "[picture.more]\nfiles = \"more/*.bmp\"\ninto = \"icons\"\n"
    "[output.gauges]\noutput = \"gen/gauges.h\"\nvertical = true\ncrlf = true\n"
    "[picture.gauge]\nfile = \"c.bmp\"\ninto = \"gauges\"\n";

TEST_F(Build, WritesEveryOutputAsTheCommandWithTheSameWords) {
    Pictures();
    Manifest(kTwoOutputs);
    const Result r = Run({"build", "assets.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The picture named as its table, those of the pattern by their files.
    const std::string icons = ReadFile(Path("gen/icons.c")), header = ReadFile(Path("gen/icons.h"));
    // Each picture keeps its own options: arrow inverted, the others not; one table.
    fs::create_directories(Path("ref"));
    // One set of words applies to all three pictures, so this run cannot invert arrow alone. It
    // serves as reference for b1, b2 and their part of the header only.
    const Result whole = Run({"--threshold", "100", "--table", "icons=arrow,b1,b2", "--header", "ref/icons.h", "-o",
                              "ref/icons.c", "a.bmp", "more/b1.bmp", "more/b2.bmp"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string want = ReadFile(Path("ref/icons.c")), wantHeader = ReadFile(Path("ref/icons.h"));
    // The reference inverts nothing: only arrow's bytes and its description differ.
    EXPECT_NE(icons, want);
    // Arrow's bytes need a run of their own, with --invert.
    const Result inverted = Run({"--threshold", "100", "--invert", "--name", "arrow", "-o", "ref/arrow.c", "a.bmp"});
    ASSERT_EQ(inverted.status, 0) << inverted.err;
    const std::string arrow = ReadFile(Path("ref/arrow.c"));
    // Cuts out one array's contents: from the "= {" after the name up to the next "};". The
    // bracket added to the name keeps b1 from matching a longer name such as b10. If the name is
    // missing, both finds give npos and substr throws, so the test fails instead of comparing two
    // empty strings.
    const auto arrayOf = [](const std::string& text, const std::string& name) {
        const std::size_t at = text.find("= {", text.find(name + "["));
        return text.substr(at, text.find("};", at) - at);
    };
    EXPECT_EQ(arrayOf(icons, "const unsigned char arrow"), arrayOf(arrow, "const unsigned char arrow"));
    EXPECT_EQ(arrayOf(icons, "const unsigned char b1"), arrayOf(want, "const unsigned char b1"));
    EXPECT_EQ(arrayOf(icons, "const unsigned char b2"), arrayOf(want, "const unsigned char b2"));
    // The 100 comes from the manifest's top-level threshold, and "inverted" from arrow's own
    // table.
    EXPECT_NE(header.find("/* arrow: a.bmp, 12 x 5 pixels, horizontal bytes, 8 pixels per byte, most significant bit first, ink: luma below 100, inverted */"), std::string::npos) << header;
    // Everything from b1's description to the end of the header must match, which leaves out
    // arrow's differing description before it.
    EXPECT_EQ(header.substr(header.find("/* b1:")), wantHeader.substr(wantHeader.find("/* b1:")));
    // An output of one picture with the same words is the command's, byte for byte.
    const Result gauge = Run({"--threshold", "100", "--vertical", "--crlf", "--name", "gauge", "-o", "ref/gauges.h", "c.bmp"});
    ASSERT_EQ(gauge.status, 0) << gauge.err;
    std::string wantGauges = ReadFile(Path("ref/gauges.h"));
    // The include guard is the file's name, the same in both folders.
    EXPECT_EQ(ReadFile(Path("gen/gauges.h")), wantGauges);
}

TEST_F(Build, ASecondRunDecodesNoPictureAndRewritesNoFile) {
    Pictures();
    Manifest(kTwoOutputs);
    const Result first = Run({"build", "-v", "--depfile", "gen/assets.d", "assets.toml"});
    ASSERT_EQ(first.status, 0) << first.err;
    // -v says each picture converted: four of them.
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 4) << first.err;
    // Later checks use the positions: before[0] is icons.c, before[1] icons.h and before[2]
    // gauges.h. The depfile and the state file are in the list because a run with nothing to do
    // must leave them alone too.
    const std::vector<std::string> files = {"gen/icons.c", "gen/icons.h", "gen/gauges.h", "gen/assets.d", "assets.dotwright-state"};
    std::vector<std::string> before;
    for (const auto& f : files) before.push_back(Stamp(f));
    const Result second = Run({"build", "-v", "--depfile", "gen/assets.d", "assets.toml"});
    ASSERT_EQ(second.status, 0) << second.err;
    // There is one line for each output, not for each file: icons.h goes unmentioned.
    EXPECT_EQ(second.err, "dotwright: gen/icons.c: up to date\ndotwright: gen/gauges.h: up to date\n");
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Stamp(files[i]), before[i]) << files[i];

    // A touched picture converts its output again, and the same bytes are not written.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only the time changes, not the bytes. The pause before it makes sure the new time differs
    // from the old one even where file times advance in coarse steps.
    fs::last_write_time(Path("c.bmp"), fs::file_time_type::clock::now());
    const Result touched = Run({"build", "-v", "assets.toml"});
    ASSERT_EQ(touched.status, 0) << touched.err;
    // Takes the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(touched.err.substr(0, touched.err.find('\n') + 1), "dotwright: gen/icons.c: up to date\n");
    EXPECT_NE(touched.err.find("dotwright: c.bmp: gauge, 16 x 3 pixels"), std::string::npos) << touched.err;
    // The gauge was converted again, yet the file keeps its inode and time.
    EXPECT_EQ(Stamp("gen/gauges.h"), before[2]);

    // A changed picture rewrites its own output alone.
    Picture("more/b1.bmp", dwtest::RandomGrid(9, 7, 99));
    const Result changed = Run({"build", "-v", "assets.toml"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    // The gauge is up to date again although c.bmp has a newer time than at the first run: the
    // touched run must record that time even when it writes no output.
    EXPECT_NE(changed.err.find("dotwright: gen/gauges.h: up to date\n"), std::string::npos) << changed.err;
    EXPECT_NE(Stamp("gen/icons.c"), before[0]);
    EXPECT_EQ(Stamp("gen/icons.h"), before[1]);  // the same sizes: the header's bytes did not change
    EXPECT_EQ(Stamp("gen/gauges.h"), before[2]);
}

TEST_F(Build, TheDepfileListsTheManifestAndEverythingRead) {
    Pictures();
    Manifest(kTwoOutputs);
    const Result r = Run({"build", "--depfile", "gen/assets.d", "assets.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string d = dir_.string() + "/";
    // The rule's target is the state file, not the outputs. The manifest comes first, then the
    // pictures in the manifest's order, and last the folder of the pattern, so that a picture
    // added to it also counts as a change.
    EXPECT_EQ(ReadFile(Path("gen/assets.d")), d + "assets.dotwright-state: \\\n  " + d + "assets.toml \\\n  " + d +
                                                  "a.bmp \\\n  " + d + "more/b1.bmp \\\n  " + d + "more/b2.bmp \\\n  " + d +
                                                  "c.bmp \\\n  " + d + "more\n");
    // A blank in a path is escaped for Make and Ninja.
    Picture("my pictures/x.bmp", kA);
    Manifest("[output.o]\noutput = \"o.c\"\n[picture.x]\nfile = \"my pictures/x.bmp\"\n");
    ASSERT_EQ(Run({"build", "--depfile", "o.d", "assets.toml"}).status, 0);
    // The C++ literal stands for a single backslash before the blank.
    EXPECT_NE(ReadFile(Path("o.d")).find("my\\ pictures/x.bmp"), std::string::npos) << ReadFile(Path("o.d"));
}

TEST_F(Build, AFailureWritesNoOutputAtAll) {
    Pictures();
    Manifest(kTwoOutputs);
    ASSERT_EQ(Run({"build", "assets.toml"}).status, 0);
    const std::string icons = ReadFile(Path("gen/icons.c"));
    // The icons change, the gauge cannot be read: neither output is written.
    Picture("a.bmp", dwtest::RandomGrid(12, 5, 7));
    // Seven bytes: the signature marks it as a BMP, but the data ends inside the 14-byte file
    // header. The gauges come after the icons in the manifest, so a build that wrote each output
    // as soon as it was converted would already have replaced icons.c.
    WriteFile(Path("c.bmp"), std::string("BM12345"));
    const Result r = Run({"build", "assets.toml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dotwright: c.bmp: Stream read error\n");
    EXPECT_EQ(ReadFile(Path("gen/icons.c")), icons);
    // No half-finished temporary file may stay beside the outputs either.
    for (const auto& e : fs::directory_iterator(Path("gen"))) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(Build, ErrorsAreOneLineNamingTheManifestsLine) {
    Picture("a.bmp", kA);
    Picture("b.bmp", kA);
    // Each case holds the manifest's text, the arguments, the exit status and the whole of stderr.
    // Status 2 is for wrong words on the command line, 1 for a manifest or file that is refused.
    // Positions are line and column from 1: "[output.o" has 9 characters, so the missing bracket
    // is reported at 1:10. The oversized manifest is 16777217 bytes, one over the limit, and all
    // '#', a valid comment, so its size alone is at fault.
    const std::vector<std::tuple<std::string, std::vector<std::string>, int, std::string>> cases = {
        {"[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\nfit = \"128\"\n", {}, 1,
         "dotwright: assets.toml:5:1: invalid value '128' for --fit: expected WIDTHxHEIGHT, such as 128x64\n"},
        {"[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\n[picture.b]\nfile = \"b.bmp\"\nname = \"a\"\n", {}, 1,
         "dotwright: assets.toml:1:1: a.bmp and b.bmp are both named 'a': rename one of the files, or convert one alone "
         "with -n NAME\n"},
        {"[output.o]\noutput = \"a.bmp\"\n[picture.a]\nfile = \"a.bmp\"\n", {}, 1,
         "dotwright: a.bmp: Output file \"" + dir_.string() + "/a.bmp\" is one of the manifest's inputs itself: give "
                                                                "the output another name\n"},
        {"[output.o\n", {}, 1, "dotwright: assets.toml:1:10: not valid TOML: expected ']' to end the table's name\n"},
        {"", {"build"}, 2, "dotwright: no manifest given: name the MANIFEST after dotwright build (try 'dotwright build --help')\n"},
        {"", {"build", "--watch", "--list", "assets.toml"}, 2,
         "dotwright: --watch, --list and --page each say what to do: give one of them (try 'dotwright build --help')\n"},
        {"", {"build", "--speed", "assets.toml"}, 2,
         "dotwright: unknown option '--speed' of dotwright build (try 'dotwright build --help')\n"},
        {std::string((16 << 20) + 1, '#'), {}, 1,
         "dotwright: assets.toml: The manifest is larger than 16 MiB: a manifest lists assets, it does not hold them\n"},
        {"", {"build", "nothere.toml"}, 1,
         "dotwright: nothere.toml: Cannot open file \"" + dir_.string() + "/nothere.toml\". No such file or directory\n"},
    };
    for (const auto& [text, args, status, err] : cases) {
        Manifest(text);
        // Empty arguments stand for the usual build of assets.toml.
        const Result r = Run(args.empty() ? std::vector<std::string>{"build", "assets.toml"} : args);
        EXPECT_EQ(r.status, status) << text;
        EXPECT_EQ(r.err, err) << text;
        EXPECT_FALSE(fs::exists(Path("o.c")));
    }
}

TEST_F(Build, HelpSaysEveryOptionOfTheBuild) {
    const Result r = Run({"build", "--help"});
    EXPECT_EQ(r.status, 0);
    // rfind from position 0 can match only at the very start, so this tests a prefix.
    EXPECT_EQ(r.out.rfind("dotwright build: every output of a project's manifest of assets\n\nUsage: dotwright build [OPTIONS] MANIFEST\n", 0), 0u) << r.out;
    // An option with no short form is indented four more blanks, the width of "-v, ", so that the
    // long names line up: "--watch" is looked for after six blanks, "-v, --verbose" after two.
    for (const char* option : {"--out-dir DIR", "--depfile FILE", "--watch", "--list", "--page ASSET", "-v, --verbose", "-h, --help"})
        EXPECT_NE(r.out.find(std::string("\n  ") + (option[1] == '-' ? "    " : "") + option), std::string::npos) << option;
    // The command's own help points to it.
    EXPECT_NE(Run({"--help"}).out.find("dotwright build --help"), std::string::npos);
}

TEST_F(Build, ListsItsFilesAndOpensAPictureInThePage) {
    Pictures();
    Manifest(kTwoOutputs);
    const Result list = Run({"build", "--list", "--out-dir", "out", "assets.toml"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The paths follow the manifest's order, each source before its header, with the --out-dir
    // folder in front.
    EXPECT_EQ(list.out, "out/gen/icons.c\nout/gen/icons.h\nout/gen/gauges.h\n");
    EXPECT_FALSE(fs::exists(Path("out")));
    const Result page = Run({"build", "--page", "gauge", "assets.toml"});
    ASSERT_EQ(page.status, 0) << page.err;
    // The picture is chosen by its table's name, and its address carries the options in force: the
    // threshold from the top level, vertical and crlf from the gauges output.
    EXPECT_EQ(page.out, "dotwright.html#threshold=100&vertical=1&crlf=1\n");
}

// A folder of many icons is one header and one source; a second run reads none.
TEST_F(Build, AFolderOfManyIconsIsOneHeaderAndOneSource) {
    // The zero-padded number makes the order of names the order of numbers; unpadded, icon10 would
    // sort before icon2. Widths run from 8 to 16 (i = 8 gives 16, i = 9 gives 8 again), so rows
    // fill both whole and partial bytes.
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "icons/icon%03d.bmp", i);
        Picture(name, dwtest::RandomGrid(8 + i % 9, 8, static_cast<std::uint32_t>(i)));
    }
    // Here files names a folder, not a pattern.
    Manifest("[output.icons]\noutput = \"icons.c\"\nheader = \"icons.h\"\ntable = \"icons\"\n[picture.all]\nfiles = \"icons\"\n");
    const Result r = Run({"build", "assets.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = ReadFile(Path("icons.h"));
    EXPECT_NE(header.find("#define ICONS_COUNT 300\n"), std::string::npos);
    // The table in the order of the names.
    const std::string text = ReadFile(Path("icons.c"));
    EXPECT_LT(text.find("icon000,"), text.find("icon001,"));
    // The last entry is followed by the closing brace instead of a comma.
    EXPECT_LT(text.find("icon298,"), text.find("icon299}"));
    const std::string before = Stamp("icons.c") + Stamp("icons.h");
    const Result again = Run({"build", "-v", "assets.toml"});
    EXPECT_EQ(again.err, "dotwright: icons.c: up to date\n");
    EXPECT_EQ(Stamp("icons.c") + Stamp("icons.h"), before);
}

TEST_F(Build, AFontIsConvertedByTheFontCommandsWords) {
    if (!dotwright::font::FontsRead()) GTEST_SKIP() << "this build reads no fonts";
    // The font also has 0x20, which the range 0x41-0x42 leaves out, so a range that was ignored
    // would show in the output.
    WriteFile(Path("tiny.bdf"), dwtest::WriteBdf(dwtest::SampleBdf({0x20, 0x41, 0x42})));
    Manifest("[font.tiny]\nfile = \"tiny.bdf\"\noutput = \"fonts/tiny.c\"\nheader = \"fonts/tiny.h\"\nrange = \"0x41-0x42\"\n");
    const Result r = Run({"build", "assets.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::create_directories(Path("ref"));
    // The manifest gives no name; the table's own, tiny, has to be passed here as --name.
    const Result want = Run({"font", "--name", "tiny", "--range", "0x41-0x42", "-o", "ref/tiny.c", "--header", "ref/tiny.h", "tiny.bdf"});
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(ReadFile(Path("fonts/tiny.c")), ReadFile(Path("ref/tiny.c")));
    EXPECT_EQ(ReadFile(Path("fonts/tiny.h")), ReadFile(Path("ref/tiny.h")));
    // The font command's own refusal, at the font's table.
    Manifest("[font.tiny]\nfile = \"tiny.bdf\"\noutput = \"fonts/tiny.c\"\nbpp = 3\n");
    const Result bad = Run({"build", "assets.toml"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "dotwright: assets.toml:1:1: [font.tiny]: bad value '3' for --bpp: 1, 2, 4 or 8\n");
}

// Polls until `ready` holds, for at most 30 seconds: the wait is for the other
// process, not a measure of its speed.
bool Eventually(const std::function<bool()>& ready) {
    for (int i = 0; i < 3000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check, since the loop ends on a sleep and the condition may have come true during
    // it.
    return ready();
}

TEST_F(Build, WatchBuildsAgainOnAChangeUntilInterrupted) {
    Picture("a.bmp", kA);
    Picture("icons/a.bmp", kB);
    Manifest("[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\n");
    // exec puts the command in the shell's place, so the pid from posix_spawn is the command's own
    // and the later signal and wait reach it directly.
    const std::string script = "cd " + dwtest::Quote(dir_.string()) + " && exec " + dwtest::Quote(kCommand) +
                               " build --watch assets.toml 2>watch.txt";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // Reads the whole log again at each call, and the checks compare all of it, so an extra build
    // or message fails them as well as a missing one.
    const auto said = [&] { return ReadFile(Path("watch.txt")); };
    const std::string once = "dotwright: assets.toml: 1 output converted, 1 file written\n";
    EXPECT_TRUE(Eventually([&] { return said() == once; })) << said();
    const std::string first = ReadFile(Path("o.c"));

    // A new picture in a's place.
    Picture("a.bmp", kB);
    // Each change waits for its line before the next is made; otherwise two changes could end up
    // in one build and the count of lines would fall short.
    EXPECT_TRUE(Eventually([&] { return said() == once + once; })) << said();
    ASSERT_EQ(Run({"-n", "a", "-o", "ref.c", "a.bmp"}).status, 0);
    EXPECT_EQ(ReadFile(Path("o.c")), ReadFile(Path("ref.c")));
    EXPECT_NE(ReadFile(Path("o.c")), first);

    // A changed manifest; then a broken one, which is said and waited out.
    Manifest("[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\nthreshold = 50\n");
    EXPECT_TRUE(Eventually([&] { return said() == once + once + once; })) << said();
    ASSERT_EQ(Run({"-n", "a", "--threshold", "50", "-o", "ref.c", "a.bmp"}).status, 0);
    EXPECT_EQ(ReadFile(Path("o.c")), ReadFile(Path("ref.c")));
    Manifest("[output.o]\noutput = \"o.c\"\n[picture.a]\nfile = \"a.bmp\"\nthreshold = 50\ninvert = 1\n");
    const std::string broken = "dotwright: assets.toml:6:10: 'invert' is a flag: give true or false, not a whole number\n";
    EXPECT_TRUE(Eventually([&] { return said() == once + once + once + broken; })) << said();
    // A folder's new picture is a change of the folder.
    Manifest("[output.o]\noutput = \"o.c\"\n[picture.all]\nfiles = \"icons\"\n");
    const std::string four = once + once + once + broken + once;
    // The repaired manifest must be built while the folder holds only a.bmp, so that the next line
    // in the log can come only from adding b.bmp.
    EXPECT_TRUE(Eventually([&] { return said() == four; })) << said();
    Picture("icons/b.bmp", kC);
    EXPECT_TRUE(Eventually([&] { return said() == four + once; })) << said();
    ASSERT_EQ(Run({"-o", "ref.c", "icons/a.bmp", "icons/b.bmp"}).status, 0);
    EXPECT_EQ(ReadFile(Path("o.c")), ReadFile(Path("ref.c")));
    // An output written by someone else is not a change of an input.
    WriteFile(Path("unrelated.txt"), std::string("x"));
    // That nothing happens cannot be polled for, so this waits a fixed time and then checks that
    // the log has not grown.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(said(), four + once);

    // Ctrl-C ends it, with nothing left behind.
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The command must die of the signal itself, not catch it and exit with a status of its own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    for (const auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
