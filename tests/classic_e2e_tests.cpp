// Runs the built executable (DOTWRIGHT_EXE, through DOTWRIGHT_RUNNER such as "wine"
// when set) and checks standard output, standard error, status and the output file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_writer.hpp"
#include "support/program.hpp"
#include "support/reference.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dwtest::Env;
using dwtest::Quote;
using dwtest::ReadFile;
using dwtest::WriteFile;

const std::string kExe = Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kRunner = Env("DOTWRIGHT_RUNNER", "");
// The suffix test needs more than four characters so that size() - 4 cannot wrap round:
// "dotwright.exe" gives true, "dotwright" gives false. The constants here are initialised from top
// to bottom, and kWindows, kEol and kWine each read an earlier one, so their order must stay.
const bool kWindows = kExe.size() > 4 && kExe.substr(kExe.size() - 4) == ".exe";
// Console lines end the host's way.
const std::string kEol = kWindows ? "\r\n" : "\n";
// Wine words some system error texts its own way.
const bool kWine = kRunner.find("wine") != std::string::npos;

// The system's text for a failure: strerror on POSIX, the system message on Windows.
std::string Reason(const char* posix, const char* windows, const char* wine) {
    // The host kind is asked first, so a program without the .exe suffix gets the POSIX text even
    // when a runner is set. The Wine wording counts for .exe runs only.
    return !kWindows ? posix : kWine ? wine : windows;
}

// Permission bits, with the set-ID and sticky bits.
unsigned Mode(const fs::path& p) {
    // stat follows links, so the mode of a link is that of its target. A failed call returns all
    // ones, which no 12-bit mode can equal, so comparing a missing file's mode with an expected
    // one fails.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFFFFFu;
}

struct Result {
    int status;  // -1000 when a signal ended the run
    std::string out, err;
    // The signal number when a signal ended the run, or 0 when the run exited by itself. An exit
    // status lies in 0 to 255, so -1000 cannot be taken for one.
    int killedBy = 0;
};

// Starts `/bin/sh -c command` with the signals the runs care about at their defaults.
pid_t Spawn(const std::string& command) {
    // Ignored and blocked signals pass through exec to the new program. If the tests were started
    // with SIGINT ignored, as background jobs can be, the interrupted runs would never react to
    // it. Resetting the dispositions and emptying the mask makes each run start alike; both flags
    // are needed, or the two sets have no effect.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn wants pointers to writable characters, which string literals do not give. The
    // three strings must live until the call returns, and the null pointer ends the list.
    std::string sh = "sh", c = "-c", cmd = command;
    char* argv[] = {sh.data(), c.data(), cmd.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno. Only a failure to start the
    // shell shows up here; a command that the shell cannot run shows up later as the shell's exit
    // status.
    const int error = posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (error != 0) throw std::runtime_error("cannot start /bin/sh");
    return pid;
}

// Waits for `pid` at most `seconds`, then kills it; its wait status, or -1 after a kill.
int WaitAtMost(pid_t pid, int seconds) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG the call returns 0 while the process still runs, so the loop looks again
        // every 5 ms. Once the pid comes back the process is reaped and must not be waited for
        // again.
        if (::waitpid(pid, &raw, WNOHANG) == pid) return raw;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    // The killed process has been reaped just before, so no zombie stays behind. As a wait status,
    // -1 does not pass WIFEXITED, so a caller that tests for a normal exit sees the timeout as a
    // failure.
    return -1;
}

// Each test gets a folder with its own copy of the executable in bin/, so that a
// settings file can lie beside it; the run's current directory is the folder.
class EndToEnd : public testing::Test {
protected:
    // The process id and the test name in the folder name keep tests apart when several test
    // processes run at once. A folder of the same name, left by a failed test of an earlier
    // process, is removed first, so the test starts from an empty folder.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("dotwright-e2e-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        exe_ = dir_ / "bin" / fs::path(kExe).filename();
        fs::copy_file(kExe, exe_);
    }
    // After a failure the folder stays, so that the files of the run can be looked at.
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Starts a run without waiting for it; its standard output and error go to files
    // named after `tag`. The run's process is the executable (or its runner) itself, or
    // `wrapper`, a command that runs it.
    pid_t Start(const std::vector<std::string>& args, const std::string& shellPrefix = "",
                const std::string& tag = "", const std::string& wrapper = "") {
        // A call with the prefix "umask 027; " builds: cd DIR && umask 027; exec RUNNER EXE ARGS
        // </dev/null >stdout.txt 2>stderr.txt. The exec replaces the shell, so the returned pid is
        // the program's own and signals sent to it reach the run. kRunner goes in unquoted and may
        // therefore consist of several words.
        std::string cmd = "cd ";
        cmd += Quote(dir_.string());
        cmd += " && ";
        cmd += shellPrefix;
        cmd += "exec ";
        cmd += wrapper;
        cmd += kRunner;
        cmd += " ";
        cmd += Quote(exe_.string());
        for (const auto& a : args) {
            cmd += ' ';
            cmd += Quote(a);
        }
        // The names are relative, so these files land in the test's folder after the cd. Runs that
        // overlap need different tags, or they would write over each other's output.
        cmd += " </dev/null >stdout" + tag + ".txt 2>stderr" + tag + ".txt";
        return Spawn(cmd);
    }

    // Call it once for each Start, with the same tag. It waits without a time limit, reads both
    // streams and then deletes their files, so that later checks of the folder see only what the
    // test and the program left there.
    Result Finish(pid_t pid, const std::string& tag = "") {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        const fs::path out = dir_ / ("stdout" + tag + ".txt"), err = dir_ / ("stderr" + tag + ".txt");
        // The exit status and the signal number each have a meaning only in their own case, so
        // both are guarded. A run ended by SIGTERM gives status -1000 and killedBy 15.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, ReadFile(out), ReadFile(err),
                 WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Uses the empty tag, so it must not overlap with another run that has no tag.
    Result Run(const std::vector<std::string>& args, const std::string& shellPrefix = "") {
        return Finish(Start(args, shellPrefix));
    }

    // Temporary files left anywhere in the folder.
    std::vector<std::string> Leftovers() const {
        // rfind with start position 0 can match only at the beginning, which makes it a prefix
        // test. The entries are full paths, so a caller can pass them straight to file functions.
        // Links to folders are not followed.
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            if (e.path().filename().string().rfind(".dotwright-", 0) == 0) found.push_back(e.path().string());
        return found;
    }
    // The names in a folder of the test's folder.
    std::set<std::string> Names(const std::string& sub = ".") const {
        // A set makes the comparison independent of the order in which the folder is read. The
        // entries "." and ".." do not appear.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / sub)) names.insert(e.path().filename().string());
        return names;
    }

    // Writes beside the test's own copy of the executable, so one test's settings cannot reach
    // another. They stay in force for later runs of the same test until the next call.
    void Settings(const std::string& text) { WriteFile(dir_ / "bin" / "Dotwright.ini", text); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The absolute form in which messages name a file of the folder.
    std::string Shown(const std::string& name) const { return dwtest::ShownPath(Path(name), kWindows); }

    // Builds the whole expected standard output, banner first, so comparisons also catch extra,
    // missing or reordered lines. The tests expect the banner alone when a run is refused before
    // the conversion, and the banner with three progress lines when saving fails.
    std::string Lines(std::initializer_list<const char*> lines) const {
        std::string s = Banner();
        for (const char* l : lines) s += std::string(l) + kEol;
        return s;
    }
    // The second line has a space before its line end, and the tests compare it byte for byte.
    static std::string Banner() {
        return std::string("Dotwright command line utility") + kEol + dotwright::kHomePage + " " + kEol + "Version " +
               dotwright::kVersion + kEol;
    }
    std::string Converted() const {
        return Lines({"Allocating memory", "Converting image", "Saving data to output file", "Successfull"});
    }

    fs::path dir_, exe_;
};

// Takes the expected text from the reference code in support/, not from the program under test.
// `name` is the array name, `p` the pixels per byte, and `size`, `le` and `be` follow the settings
// IncludeSize, LittleEndian and BigEndian.
std::string Expected(const std::string& name, const dwtest::Grid& g, int p, bool vertical, bool size = false,
                     bool le = false, bool be = false) {
    return dwtest::ReferenceText(name, g.w, g.h, dwtest::ReferencePack(g, p, vertical), size, le, be,
                                 dotwright::kHomePage);
}

Bytes Bitmap(const dwtest::Grid& g, int bpp = 1, dwtest::Compression c = dwtest::Compression::None) {
    dwtest::BmpOptions s;
    s.bpp = bpp;
    s.compression = c;
    return dwtest::WriteBmp(g, s);
}

TEST_F(EndToEnd, ConvertsABitmap) {
    const auto g = dwtest::RandomGrid(128, 64, 42);
    WriteFile(Path("logo.bmp"), Bitmap(g));
    const Result r = Run({"logo.bmp", "logo.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Converted());
    EXPECT_EQ(r.err, "");
    const std::string text = ReadFile(Path("logo.c"));
    EXPECT_EQ(text, Expected("logo", g, 8, false));
    // The output file has CR LF line ends on every host, unlike the console lines, which follow
    // kEol.
    EXPECT_NE(text.find("\r\nconst unsigned char logo [] = {\r\n"), std::string::npos);
}

TEST_F(EndToEnd, EveryPixelsPerByteInBothLayouts) {
    struct Picture {
        const char* file;
        int w, h, bpp;
        dwtest::Compression c;
    } pictures[] = {
        {"odd.bmp", 13, 11, 1, dwtest::Compression::None},
        {"pal8.bmp", 17, 9, 8, dwtest::Compression::Rle},
        {"rgb.BMP", 9, 17, 24, dwtest::Compression::None},
    };
    // Three pictures, two layouts and sixteen values of P make 96 runs. No side is a multiple of
    // 8, so the last group of a row or column is incomplete: at P=8 a row of 13 pixels splits into
    // 8 and 5. The width is also the random seed, which makes each picture repeatable.
    for (const auto& pic : pictures) {
        const auto g = dwtest::RandomGrid(pic.w, pic.h, static_cast<std::uint32_t>(pic.w));
        WriteFile(Path(pic.file), Bitmap(g, pic.bpp, pic.c));
        // With a char pointer first, the second argument is a count of characters and not a start
        // position: "rgb.BMP" has its dot at index 3, which gives "rgb".
        const std::string name(pic.file, std::string(pic.file).find('.'));
        for (bool vertical : {false, true}) {
            // The empty text is needed, not just tidy: the settings of the previous picture's
            // vertical pass are still on disk and would otherwise apply here.
            Settings(vertical ? "[General]\r\nVertical=1\r\n" : "");
            for (int p = 1; p <= 16; ++p) {
                SCOPED_TRACE(testing::Message() << pic.file << " P=" << p << " vertical=" << vertical);
                // The third argument only fills its place, because the pixels per byte are read
                // from the fourth.
                const Result r = Run({pic.file, "out.c", "ignored", std::to_string(p)});
                ASSERT_EQ(r.status, 0) << r.err;
                ASSERT_EQ(ReadFile(Path("out.c")), Expected(name, g, p, vertical));
            }
        }
    }
}

TEST_F(EndToEnd, RefusesAWrongArgumentCount) {
    // Counts of 0, 1, 3 and 5 are refused; the other tests run with 2 and 4. The first element
    // names its type because the loop deduces the list's type from it, and bare braces give
    // nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.bmp"}, {"a.bmp", "b.c", "x"},
                                                 {"a.bmp", "b.c", "x", "8", "y"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 255);  // -1
        EXPECT_EQ(r.out, Lines({"Bad parameters", "Usage : ", "DotwrightCMD.exe ImageFileName OutputFileName"}));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(fs::exists(Path("b.c")));
}

TEST_F(EndToEnd, FourthArgument) {
    const auto g = dwtest::RandomGrid(20, 3, 7);
    WriteFile(Path("a.bmp"), Bitmap(g));
    // The file asks for 2, a value that no argument below uses, so a match with 16 shows that the
    // argument won and the last run shows that the setting still counts without it.
    Settings("[General]\r\nPixelsPerByte=2\r\n");
    // All four spellings mean 16: a dollar sign or 0x marks hexadecimal, and a leading space and a
    // plus sign are accepted.
    for (const char* arg : {"$10", "0x10", "16", " +16"}) {
        const Result r = Run({"a.bmp", "out.c", "anything", arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 16, false)) << arg;
    }
    const Result fromFile = Run({"a.bmp", "out.c"});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 2, false));
}

TEST_F(EndToEnd, FailuresEndTheRunWithOneLine) {
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    WriteFile(Path("bad.bmp"), std::string("BA") + std::string(60, '\0'));
    // The length is given because the literal contains zero bytes; without it the string would
    // stop after "BM" and hold 2 bytes instead of 4.
    WriteFile(Path("short.bmp"), std::string("BM\0\0", 4));
    // picture.png and logo.ico are never created, so their messages must come from the name alone.
    // Messages drop "./" and "bin/.." from a path but keep the name of a link, not that of its
    // target. The table is filled before the links exist, so Shown cannot follow one.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"a.bmp", "out.c", "x", "eight"}, "'eight' is not a valid integer value"},
        {{"a.bmp", "out.c", "x", "0"}, "Invalid PixelsPerByte value 0: it must be 1 or more"},
        {{"a.bmp", "out.c", "x", "-3"}, "Invalid PixelsPerByte value -3: it must be 1 or more"},
        {{"picture.png", "out.c"}, "Unknown picture file extension (.png)"},
        {{"logo.ico", "out.c"}, "Pictures of type .ico cannot be converted: save the picture as a .bmp file"},
        {{"bad.bmp", "out.c"}, "Bitmap image is not valid"},
        {{"short.bmp", "out.c"}, "Stream read error"},
        {{"a.bmp", "a.bmp"}, "Output file \"" + Shown("a.bmp") + "\" is the picture file itself"},
        {{"a.bmp", "./a.bmp"}, "Output file \"" + Shown("a.bmp") + "\" is the picture file itself"},
        {{"a.bmp", "bin/../a.bmp"}, "Output file \"" + Shown("a.bmp") + "\" is the picture file itself"},
        {{"a.bmp", "link.c"}, "Output file \"" + Shown("link.c") + "\" is the picture file itself"},
        {{"a.bmp", "hard.c"}, "Output file \"" + Shown("hard.c") + "\" is the picture file itself"},
        {{"a.bmp", "twice.c"}, "Output file \"" + Shown("twice.c") + "\" is the picture file itself"},
    };
    // The picture through a link, a chain of links and a hard link.
    fs::create_symlink("a.bmp", Path("link.c"));
    fs::create_symlink(Path("link.c"), Path("twice.c"));
    // A hard link has no target to resolve and its path differs from the picture's, so only
    // comparing the identity of the files can show that both names mean one file.
    fs::create_hard_link(Path("a.bmp"), Path("hard.c"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        // These failures come before any progress line, so the conversion has not started and no
        // output may exist.
        EXPECT_EQ(r.out, Banner());
        EXPECT_EQ(r.err, c.err + kEol);
        EXPECT_FALSE(fs::exists(Path("out.c")));
    }
    // Had the output been written through one of the names, the picture itself would have been
    // overwritten. The two signature bytes show that it was not, and the last check shows that the
    // link was not replaced by a file.
    EXPECT_EQ(ReadFile(Path("a.bmp")).substr(0, 2), "BM");
    EXPECT_EQ(ReadFile(Path("hard.c")).substr(0, 2), "BM");
    EXPECT_TRUE(fs::is_symlink(Path("link.c")));
}

TEST_F(EndToEnd, OutputNamedAnotherCaseIsThePicture) {
    if (!kWindows) GTEST_SKIP() << "names differ by case only where the host compares them without case";
    WriteFile(Path("logo.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    const Result r = Run({"logo.bmp", "LOGO.BMP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Output file \"" + Shown("LOGO.BMP") + "\" is the picture file itself" + kEol);
    EXPECT_EQ(ReadFile(Path("logo.bmp")).substr(0, 2), "BM");
}

TEST_F(EndToEnd, MissingPicture) {
    const Result r = Run({"missing.bmp", "out.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Banner());
    EXPECT_EQ(r.err, "Cannot open file \"" + Shown("missing.bmp") + "\". " +
                         Reason("No such file or directory", "The system cannot find the file specified.", "File not found.") +
                         kEol);
}

TEST_F(EndToEnd, OutputsThatCannotBeCreated) {
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    fs::create_directory(Path("folder.c"));
    // A link that points at itself can never be resolved, so opening it ends in the system's "too
    // many levels" error.
    fs::create_symlink("loop.c", Path("loop.c"));
    fs::create_symlink("nodir/away.c", Path("away.c"));
    const std::string missing =
        Reason("No such file or directory", "The system cannot find the path specified.", "Path not found.");
    const struct {
        const char* output;
        std::string reason;
        bool windowsToo;
    } cases[] = {
        {"nodir/out.c", missing, true},
        {"folder.c", Reason("Is a directory", "Access is denied.", "Access denied."), true},
        {"loop.c", "Too many levels of symbolic links", false},
        // A dangling link into a missing folder: the message names the link.
        {"away.c", missing, false},
    };
    for (const auto& c : cases) {
        if (kWindows && !c.windowsToo) continue;  // host links are not Windows links
        SCOPED_TRACE(c.output);
        const Result r = Run({"a.bmp", c.output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
        EXPECT_EQ(r.err, "Cannot create file \"" + Shown(c.output) + "\". " + c.reason + kEol);
    }
    // A failed run must not create the missing folder, put anything into folder.c or turn a link
    // into a plain file. Reading the links back compares their stored targets, which works
    // although neither leads to a file.
    EXPECT_FALSE(fs::exists(Path("nodir")));
    EXPECT_TRUE(fs::is_directory(Path("folder.c")));
    EXPECT_TRUE(fs::is_empty(Path("folder.c")));
    EXPECT_EQ(fs::read_symlink(Path("loop.c")), "loop.c");
    EXPECT_EQ(fs::read_symlink(Path("away.c")), "nodir/away.c");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(EndToEnd, AFailedRunKeepsThePreviousOutput) {
    WriteFile(Path("out.c"), std::string("previous"));
    // "BM" and 12 zero bytes fill the 14-byte file header. The next four bytes are the
    // little-endian header size 40, and there the file ends. The signature is therefore accepted
    // and the run fails only while reading on.
    WriteFile(Path("bad.bmp"), std::string("BM") + std::string(12, '\0') + "\x28" + std::string(3, '\0'));
    EXPECT_EQ(Run({"bad.bmp", "out.c"}).status, 1);
    EXPECT_EQ(ReadFile(Path("out.c")), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // bin, bad.bmp, out.c
}

TEST_F(EndToEnd, AWriteFailureIsReportedAndLeavesNothing) {
    if (kWindows && !kWine) GTEST_SKIP() << "file size limits are a POSIX shell facility";
    // At 8 pixels a byte, 512 x 512 pixels give 32,768 bytes, and each takes several characters in
    // the text, so the output passes the limit while the small progress output stays below it.
    const auto g = dwtest::RandomGrid(512, 512, 3);
    WriteFile(Path("big.bmp"), Bitmap(g));
    WriteFile(Path("out.c"), std::string("previous"));
    // A 64 KiB file size limit, with the signal ignored so that writes fail instead.
    // Under Wine a first run outside the limit starts the server, which would otherwise
    // fail to save its state under the limit and say so on stderr.
    const std::string server = kWine ? kRunner + " " + Quote(exe_.string()) + " </dev/null >/dev/null 2>&1; " : "";
    // Both the ignored signal and the limit survive the exec at the end of the command, so they
    // hold for the program itself.
    const Result r = Run({"big.bmp", "out.c"}, server + "trap '' XFSZ; ulimit -f 64; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
    // Wine turns the refused write (EFBIG) into a general failure.
    EXPECT_EQ(r.err, "Cannot write file \"" + Shown("out.c") + "\". " + (kWine ? "General failure." : "File too large") +
                         kEol);
    EXPECT_EQ(ReadFile(Path("out.c")), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

TEST_F(EndToEnd, ReplacesAnExistingOutput) {
    const auto g = dwtest::RandomGrid(8, 2, 5);
    WriteFile(Path("a.bmp"), Bitmap(g));
    // The old content is much longer than the new text, so a writer that did not cut the file
    // would leave a tail of x and fail the comparison.
    WriteFile(Path("out.c"), std::string(100000, 'x'));
    EXPECT_EQ(Run({"a.bmp", "out.c"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
}

TEST_F(EndToEnd, EmptyBitmapFile) {
    WriteFile(Path("empty.bmp"), std::string());
    const Result r = Run({"empty.bmp", "out.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Converted());
    // A file of zero bytes counts as a 0 x 0 picture and converts, while the four-byte short.bmp
    // above is a read error. With no grid to pack, the reference is called directly with an empty
    // byte list.
    EXPECT_EQ(ReadFile(Path("out.c")), dwtest::ReferenceText("empty", 0, 0, {}, false, false, false, dotwright::kHomePage));
}

TEST_F(EndToEnd, ArrayNamesAlwaysCompile) {
    const auto g = dwtest::RandomGrid(8, 1, 9);
    // A leading digit gets an underscore in front, and the hyphen and the space become
    // underscores. The C keyword int gets one behind, and a name with nothing before the extension
    // becomes "image".
    for (auto [file, name] : {std::pair{"8-bit logo.bmp", "_8_bit_logo"}, {"int.bmp", "int_"}, {".bmp", "image"}}) {
        WriteFile(Path(file), Bitmap(g));
        ASSERT_EQ(Run({file, "out.c"}).status, 0);
        EXPECT_EQ(ReadFile(Path("out.c")), Expected(name, g, 8, false));
    }
}

TEST_F(EndToEnd, SettingsFileBesideTheExecutable) {
    // A width of 300 does not fit into one byte, so the byte order of the size can make a
    // difference in the text.
    const auto g = dwtest::RandomGrid(300, 10, 11);
    WriteFile(Path("pic.bmp"), Bitmap(g, 4));
    // Section and key names match without regard to case, and a byte order mark, a comment, spaces
    // and quotes are accepted. Non-zero numbers such as -1 and 2 switch a flag on, but the words
    // "yes" and "true" leave it off. "4 pixels" is no number, so the default 8 stays. The byte
    // order flags change nothing without IncludeSize.
    const struct {
        std::string ini;
        int p;
        bool vertical, size, le, be;
    } cases[] = {
        {"", 8, false, false, false, false},
        {"[General]\r\nVertical=1\r\n", 8, true, false, false, false},
        {"[General]\nPixelsPerByte=0x4\nVertical=-1\n", 4, true, false, false, false},
        {"[General]\r\nIncludeSize=1\r\n", 8, false, true, false, false},
        {"[General]\r\nIncludeSize=1\r\nLittleEndian=1\r\n", 8, false, true, true, false},
        {"[General]\r\nIncludeSize=1\r\nBigEndian=1\r\n", 8, false, true, false, true},
        {"[General]\r\nIncludeSize=1\r\nLittleEndian=1\r\nBigEndian=1\r\nPixelsPerByte=$3\r\n", 3, false, true, true,
         true},
        {"[General]\r\nLittleEndian=1\r\nBigEndian=1\r\n", 8, false, false, false, false},
        {"\xEF\xBB\xBF; made by hand\r\n[general]\r\n  vertical = \"2\"\r\nIncludeSize=yes\r\n", 8, true, false, false,
         false},
        {"[General]\r\nPixelsPerByte=4 pixels\r\nVertical=true\r\n", 8, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        Settings(c.ini);
        const Result r = Run({"pic.bmp", "out.c"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Converted());
        EXPECT_EQ(ReadFile(Path("out.c")), Expected("pic", g, c.p, c.vertical, c.size, c.le, c.be));
    }
    Settings("[General]\r\nPixelsPerByte=3\r\n");
    ASSERT_EQ(Run({"pic.bmp", "out.c", "x", "5"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("pic", g, 5, false));
}

TEST_F(EndToEnd, SettingsRefusedFromTheFileToo) {
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    // The same value passes below once a fourth argument replaces it, so the range check applies
    // to the value finally used and not to every value read from the file.
    Settings("[General]\r\nPixelsPerByte=-2\r\n");
    const Result r = Run({"a.bmp", "out.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Banner());
    EXPECT_EQ(r.err, "Invalid PixelsPerByte value -2: it must be 1 or more" + kEol);
    // The fourth argument still overrides it.
    EXPECT_EQ(Run({"a.bmp", "out.c", "x", "8"}).status, 0);
}

TEST_F(EndToEnd, SettingsInTheCurrentDirectoryHaveNoEffect) {
    const auto g = dwtest::RandomGrid(16, 16, 13);
    WriteFile(Path("a.bmp"), Bitmap(g));
    // Written with WriteFile and not Settings, because Settings writes to bin/. Both values differ
    // from the defaults, so the output would change if the program read this file.
    WriteFile(Path("Dotwright.ini"), std::string("[General]\r\nVertical=1\r\nPixelsPerByte=2\r\n"));
    ASSERT_EQ(Run({"a.bmp", "out.c"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
}

TEST_F(EndToEnd, OutputThroughSymbolicLinks) {
    const auto g = dwtest::RandomGrid(40, 12, 21);
    WriteFile(Path("a.bmp"), Bitmap(g));
    for (const char* sub : {"shared", "proj", "links"}) fs::create_directory(Path(sub));
    WriteFile(Path("shared/logo.c"), std::string("previous"));
    WriteFile(Path("shared/chain.c"), std::string("previous"));
    // Relative links are read against the folder of the link itself.
    fs::create_symlink("../shared/logo.c", Path("proj/logo.c"));
    // The chain mixes both kinds of link: chain.c leads by an absolute path to links/one, that to
    // "two" in the same folder, and that to ../shared/chain.c. Reading "two" against the run's
    // current directory would miss the target.
    fs::create_symlink(Path("links/one"), Path("chain.c"));
    fs::create_symlink("two", Path("links/one"));
    fs::create_symlink("../shared/chain.c", Path("links/two"));
    fs::create_symlink("shared/made.c", Path("dangling.c"));
    const struct {
        const char* output;
        const char* target;
        bool windowsToo;
    } cases[] = {
        {"proj/logo.c", "shared/logo.c", true},
        {"chain.c", "shared/chain.c", true},
        {"dangling.c", "shared/made.c", false},  // Wine sees no file behind a dangling host link
    };
    for (const auto& c : cases) {
        if (kWindows && !c.windowsToo) continue;
        SCOPED_TRACE(c.output);
        const Result r = Run({"a.bmp", c.output});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Converted());
        EXPECT_EQ(ReadFile(Path(c.target)), Expected("a", g, 8, false));
    }
    // Every link is still the same link.
    EXPECT_EQ(fs::read_symlink(Path("proj/logo.c")), "../shared/logo.c");
    EXPECT_EQ(fs::read_symlink(Path("chain.c")), Path("links/one"));
    EXPECT_EQ(fs::read_symlink(Path("links/one")), "two");
    EXPECT_EQ(fs::read_symlink(Path("links/two")), "../shared/chain.c");
    EXPECT_EQ(fs::read_symlink(Path("dangling.c")), "shared/made.c");
    // The folder holds logo.c and chain.c, and on POSIX also made.c, which the run through the
    // dangling link creates; that case is skipped on Windows.
    EXPECT_EQ(Names("shared").size(), kWindows ? 2u : 3u);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(EndToEnd, DevicesAreWrittenInPlace) {
    if (kWindows) GTEST_SKIP() << "POSIX devices; Windows device names are checked on their own";
    const auto g = dwtest::RandomGrid(64, 32, 23);
    WriteFile(Path("a.bmp"), Bitmap(g));
    const auto before = Names();
    const Result null = Run({"a.bmp", "/dev/null"});
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.out, Converted());
    EXPECT_EQ(null.err, "");
    // /dev/full can be opened, but every write to it fails for lack of space. The message
    // therefore says "write", not "create".
    const Result full = Run({"a.bmp", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
    EXPECT_EQ(full.err, "Cannot write file \"/dev/full\". No space left on device\n");
    // Standard output through a pipe: the text comes between the progress lines.
    struct stat link {};
    ASSERT_EQ(::lstat("/dev/stdout", &link), 0);
    // Start sends standard output to a file, so this command is put together by hand to get a
    // pipe. Its exit status is that of cat; that the program got to its end shows in the last
    // progress line in piped.txt.
    const std::string cmd = "cd " + Quote(dir_.string()) + " && " + Quote(exe_.string()) +
                            " a.bmp /dev/stdout </dev/null 2>piped-err.txt | cat >piped.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(Path("piped.txt")),
              Lines({"Allocating memory", "Converting image", "Saving data to output file"}) +
                  Expected("a", g, 8, false) + "Successfull\n");
    EXPECT_EQ(ReadFile(Path("piped-err.txt")), "");
    struct stat after {};
    // lstat looks at the name itself and does not follow it, so a replaced /dev/stdout would show
    // up as another inode or file type.
    ASSERT_EQ(::lstat("/dev/stdout", &after), 0);
    EXPECT_EQ(after.st_mode, link.st_mode);
    EXPECT_EQ(after.st_ino, link.st_ino);
    fs::remove(Path("piped.txt"));
    fs::remove(Path("piped-err.txt"));
    EXPECT_EQ(Names(), before);
}

TEST_F(EndToEnd, AFifoIsWrittenInPlace) {
    if (kWindows) GTEST_SKIP() << "FIFOs are POSIX";
    // The text is larger than the usual buffer of a pipe, so the program is still writing when the
    // early reader leaves.
    const auto g = dwtest::RandomGrid(512, 512, 25);
    WriteFile(Path("a.bmp"), Bitmap(g));
    ASSERT_EQ(::mkfifo(Path("pipe.c").c_str(), 0644), 0);
    const std::string folder = "cd " + Quote(dir_.string()) + " && ";
    // A reader that takes everything.
    const pid_t reader = Spawn(folder + "exec cat pipe.c >got.txt");
    const Result r = Run({"a.bmp", "pipe.c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Converted());
    // The run and its reader wait for each other when they open the FIFO. cat ends only when the
    // writer closes it, so got.txt is complete only after this wait, and the limit keeps a missing
    // end of file from hanging the test.
    const int read = WaitAtMost(reader, 20);
    EXPECT_TRUE(WIFEXITED(read) && WEXITSTATUS(read) == 0) << read;
    // A plain truth test keeps two long texts out of the log when they differ.
    EXPECT_TRUE(ReadFile(Path("got.txt")) == Expected("a", g, 8, false));
    // A reader that leaves after one byte: a write failure, not a silent end.
    const pid_t early = Spawn(folder + "exec head -c 1 pipe.c >/dev/null");
    // Spawn gave SIGPIPE its default action, which would kill the run. Status 1 and a message
    // therefore show that the program deals with the broken pipe itself.
    const Result broken = Run({"a.bmp", "pipe.c"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
    EXPECT_EQ(broken.err, "Cannot write file \"" + Shown("pipe.c") + "\". Broken pipe\n");
    WaitAtMost(early, 20);
    EXPECT_TRUE(fs::is_fifo(Path("pipe.c")));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(EndToEnd, AReadOnlyOutputIsRefused) {
    const auto g = dwtest::RandomGrid(8, 8, 27);
    WriteFile(Path("a.bmp"), Bitmap(g));
    WriteFile(Path("out.c"), std::string("previous"));
    fs::permissions(Path("out.c"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string refused = "Cannot create file \"" + Shown("out.c") + "\". " +
                                Reason("Permission denied", "Access is denied.", "Access denied.") + kEol;
    const auto unchanged = [&] {
        EXPECT_EQ(ReadFile(Path("out.c")), "previous");
        EXPECT_EQ(Mode(Path("out.c")), 0444u);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    };
    if (kWindows || ::geteuid() != 0) {
        const Result r = Run({"a.bmp", "out.c"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
        EXPECT_EQ(r.err, refused);
        unchanged();
        return;
    }
    // Root may write any file, so only a user without that privilege is refused (in a
    // folder that user may write, so that only the file's own bits stand in the way)...
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is needed to run as another user";
    fs::permissions(dir_, fs::perms::all);
    // setpriv changes the user and then becomes the program, so the pid stays valid. The shell
    // opens the output files before that, still as root.
    const Result r = Finish(Start({"a.bmp", "out.c"}, "", "", "setpriv --reuid=65534 --regid=65534 --clear-groups "));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    unchanged();
    // ...and root replaces it as cp would, keeping it read-only.
    const Result root = Run({"a.bmp", "out.c"});
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
    EXPECT_EQ(Mode(Path("out.c")), 0444u);
}

TEST_F(EndToEnd, AReplacedFileKeepsItsModeAndOwner) {
    if (kWindows) GTEST_SKIP() << "permission bits and owners are POSIX; Windows attributes are checked on their own";
    const auto g = dwtest::RandomGrid(24, 8, 29);
    WriteFile(Path("a.bmp"), Bitmap(g));
    const bool root = ::geteuid() == 0;
    // The last mode includes the set-group-ID bit, which an ordinary copy of the permission bits
    // could lose.
    const ::mode_t modes[] = {0640, 0604, 02755};
    for (::mode_t mode : modes) {
        SCOPED_TRACE(mode);
        WriteFile(Path("out.c"), std::string("previous"));
        ASSERT_EQ(::chmod(Path("out.c").c_str(), mode), 0);
        // Root gives it another owner and group first.
        const ::uid_t uid = root ? 1234 + mode : ::geteuid();
        // The mode is added so that each pass has its own owner and group: 0640 is 416, which
        // gives user 1650 and group 6094. Without root the file keeps the ids of the test process,
        // since giving a file away needs privilege.
        const ::gid_t gid = root ? 5678 + mode : ::getegid();
        if (root) {
            ASSERT_EQ(::chown(Path("out.c").c_str(), uid, gid), 0);
        }
        ASSERT_EQ(::chmod(Path("out.c").c_str(), mode), 0);  // after chown, which clears set-ID bits
        // The second name shows how the output was replaced: writing into the old file would
        // change other.c too, while putting a new file in its place leaves it alone. It is removed
        // after each pass because the link cannot be created over an existing name.
        fs::create_hard_link(Path("out.c"), Path("other.c"));
        const Result r = Run({"a.bmp", "out.c"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
        struct stat st {};
        ASSERT_EQ(::stat(Path("out.c").c_str(), &st), 0);
        EXPECT_EQ(Mode(Path("out.c")), mode);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_gid, gid);
        // The replaced file lives on under its other name.
        EXPECT_EQ(ReadFile(Path("other.c")), "previous");
        fs::remove(Path("other.c"));
    }
    // A new file gets what the umask leaves.
    const Result r = Run({"a.bmp", "new.c"}, "umask 027; ");
    EXPECT_EQ(r.status, 0) << r.err;
    // An ordinary new file starts from 0666, and taking away 027 leaves 0640.
    EXPECT_EQ(Mode(Path("new.c")), 0640u);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(EndToEnd, AnInterruptedRunLeavesNothing) {
    // A run-length picture of a few bytes that is 200 MB of text: long enough to catch in writing.
    WriteFile(Path("big.bmp"), dwtest::BlankRle8(32768, 8192).Bytes());
    // Windows learns of Ctrl-C; under Wine SIGINT stands for it.
    const std::vector<int> signals = kWindows ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        bool caught = false;
        // Catching the run in writing is a matter of timing, so each signal gets up to five
        // attempts. Each one first restores out.c, since a run that got through has replaced it.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            WriteFile(Path("out.c"), std::string("previous"));
            const pid_t pid = Start({"big.bmp", "out.c"});
            // Once the temporary file holds text, freeze the run there and signal it.
            int state = 0;
            bool ended = false;
            while (!ended) {
                const auto temp = Leftovers();
                std::error_code ec;
                // The temporary file can vanish between the listing and this query. file_size then
                // sets the error code and returns a huge value, so the size counts only together
                // with the check of `ec`.
                if (!temp.empty() && fs::file_size(temp[0], ec) > 0 && !ec) {
                    ::kill(pid, SIGSTOP);
                    // WUNTRACED makes the wait return when the run has really stopped, or when it
                    // has ended instead. Nothing in the folder changes on the run's part after a
                    // stop.
                    ASSERT_EQ(::waitpid(pid, &state, WUNTRACED), pid);
                    if (!WIFSTOPPED(state)) break;  // it ended first
                    // The output may have been finished between the first look and the stop, so
                    // the frozen run is checked again. The signal is sent while it is stopped and
                    // takes effect after SIGCONT, with the temporary file still there. If the file
                    // is gone, the run just resumes to its end.
                    caught = !Leftovers().empty();
                    if (caught) ::kill(pid, sig);
                    ::kill(pid, SIGCONT);
                    break;
                }
                ended = ::waitpid(pid, &state, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // The pid has been reaped here, so Finish must not wait for it again; its two files
            // are removed by hand instead.
            if (ended || !WIFSTOPPED(state)) {  // too quick to catch, and already waited for
                fs::remove(Path("stdout.txt"));
                fs::remove(Path("stderr.txt"));
                continue;
            }
            const Result r = Finish(pid);
            // The run was stopped too late and ended normally, so its output says nothing about an
            // interruption and the next attempt follows.
            if (!caught) continue;
            if (!kWindows) {
                EXPECT_EQ(r.killedBy, sig);  // Wine ends a Ctrl-C with a status of its own
            }
            EXPECT_EQ(r.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadFile(Path("out.c")), "previous");
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        }
        EXPECT_TRUE(caught) << "no run was caught while writing";
    }
}

TEST_F(EndToEnd, ManyRunsAtOnce) {
    // As a parallel build starts them: 32 runs writing 32 outputs in one folder, and 16
    // runs replacing one output, each with a picture that takes a while.
    constexpr int kOwn = 32, kShared = 16;
    const auto name = [](const char* stem, int i, const char* extension) {
        std::string n = stem;
        n += std::to_string(i);
        n += extension;
        return n;
    };
    // Pictures of their own, so that a mix of two texts cannot pass; made side by side.
    std::vector<std::string> texts(kOwn);
    std::vector<std::thread> makers;
    for (int i = 0; i < kOwn; ++i)
        makers.emplace_back([&, i] {
            const auto g = dwtest::RandomGrid(2048, 2048, static_cast<std::uint32_t>(100 + i));
            WriteFile(Path(name("p", i, ".bmp")), Bitmap(g));
            texts[static_cast<std::size_t>(i)] = Expected(name("p", i, ""), g, 8, false);
        });
    // The runs read the pictures and the checks read `texts`, so every maker must have finished
    // first.
    for (auto& m : makers) m.join();
    WriteFile(Path("shared.c"), std::string("previous"));
    std::vector<std::pair<pid_t, std::string>> runs;
    for (int i = 0; i < kOwn; ++i)
        runs.emplace_back(Start({name("p", i, ".bmp"), name("out", i, ".c")}, "", name("-own", i, "")),
                          name("-own", i, ""));
    // These runs use the first 16 pictures again, at the same time as the runs that own them. The
    // array is named after the picture, so run 3 should produce the same text here as in out3.c.
    for (int i = 0; i < kShared; ++i)
        runs.emplace_back(Start({name("p", i, ".bmp"), "shared.c"}, "", name("-shared", i, "")),
                          name("-shared", i, ""));
    // All runs have been started by now, and waiting in list order is fine: one that ended earlier
    // keeps its pid until it is waited for.
    for (const auto& [pid, tag] : runs) {
        const Result r = Finish(pid, tag);
        EXPECT_EQ(r.status, 0) << tag << ": " << r.err;
        EXPECT_EQ(r.out, Converted()) << tag;
    }
    // Two fixed names, 32 outputs and 32 pictures make 66 entries. A temporary file left behind by
    // any run would break the equality.
    std::set<std::string> names{"bin", "shared.c"};
    for (int i = 0; i < kOwn; ++i) {
        EXPECT_TRUE(ReadFile(Path(name("out", i, ".c"))) == texts[static_cast<std::size_t>(i)]) << name("out", i, ".c");
        names.insert(name("out", i, ".c"));
        names.insert(name("p", i, ".bmp"));
    }
    // Exactly one run's text, whole.
    const std::string shared = ReadFile(Path("shared.c"));
    // Only the first 16 texts can be in shared.c, so the search stops there and returns that end
    // position when nothing matches. A mix of two runs' texts equals none of them.
    EXPECT_NE(std::find(texts.begin(), texts.begin() + kShared, shared), texts.begin() + kShared);
    EXPECT_EQ(Names(), names);
}

TEST_F(EndToEnd, WindowsDeviceNamesAreWrittenInPlace) {
    if (!kWindows) GTEST_SKIP() << "reserved device names are a Windows convention";
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 31)));
    fs::create_directory(Path("sub"));
    // The names vary in case, extension and folder, and each must still reach the null device.
    for (const char* device : {"NUL", "nul.c", "sub\\Nul.txt"}) {
        SCOPED_TRACE(device);
        const Result r = Run({"a.bmp", device});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, Converted());
        EXPECT_EQ(r.err, "");
    }
    // These runs have no console, so CON cannot be opened; what matters is that the name
    // goes to the device, not to a file in the folder.
    const Result con = Run({"a.bmp", "sub\\CON"});
    EXPECT_EQ(con.status, 1);
    EXPECT_EQ(con.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
    EXPECT_EQ(con.err, "Cannot create file \"\\\\.\\CON\". " +
                           Reason("", "The handle is invalid.", "Invalid handle.") + kEol);
    // A name treated as an ordinary file would show up here or in sub, where the device runs must
    // leave nothing.
    EXPECT_EQ(Names(), (std::set<std::string>{"a.bmp", "bin", "sub"}));
    EXPECT_TRUE(fs::is_empty(Path("sub")));
}

TEST_F(EndToEnd, ReplacingKeepsWindowsAttributes) {
    // Wine keeps the hidden and system attributes in an extended attribute of the host file.
    if (!kWine) GTEST_SKIP() << "Windows attributes are read from the host side of Wine";
    const auto g = dwtest::RandomGrid(8, 8, 33);
    WriteFile(Path("a.bmp"), Bitmap(g));
    WriteFile(Path("out.c"), std::string("previous"));
    const std::string hiddenSystem = "0x6";
    // The value is stored without a closing zero byte, and the file is marked before the run so
    // that the replacement has something to carry over.
    if (::setxattr(Path("out.c").c_str(), "user.DOSATTRIB", hiddenSystem.data(), hiddenSystem.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user extended attributes";
    const Result r = Run({"a.bmp", "out.c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
    char value[16] = {};
    const ssize_t got = ::getxattr(Path("out.c").c_str(), "user.DOSATTRIB", value, sizeof(value));
    // The length comes from getxattr because the stored text has no terminator. A lost attribute
    // returns -1, which becomes an empty string and fails the comparison.
    EXPECT_EQ(std::string(value, got > 0 ? static_cast<std::size_t>(got) : 0), hiddenSystem);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
