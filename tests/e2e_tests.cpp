// Runs the built executable (DOTWRIGHT_EXE, through DOTWRIGHT_RUNNER such as "wine"
// when set) and checks standard output, standard error, status and the output file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/bmp_writer.hpp"
#include "support/reference.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A variable that is set but empty counts as unset, so DOTWRIGHT_EXE="" still runs the default
// executable.
std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// These constants are initialised in the order written, and the later ones read the earlier:
// kWindows needs kExe, kEol needs kWindows and kWine needs kRunner. Moving one above its source
// would read an empty string.
const std::string kExe = Env("DOTWRIGHT_EXE", DOTWRIGHT_DEFAULT_EXE);
const std::string kRunner = Env("DOTWRIGHT_RUNNER", "");
// The executable's name decides, not the host, so an .exe started through a runner on POSIX is
// held to Windows line ends and messages. The length test comes first because size() - 4 would
// wrap round for a shorter name.
const bool kWindows = kExe.size() > 4 && kExe.substr(kExe.size() - 4) == ".exe";
// Console lines end the host's way.
const std::string kEol = kWindows ? "\r\n" : "\n";
// Wine words some system error texts its own way.
const bool kWine = kRunner.find("wine") != std::string::npos;

// The system's text for a failure: strerror on POSIX, the system message on Windows.
std::string Reason(const char* posix, const char* windows, const char* wine) {
    // kWine counts only for an .exe; a native build gets the POSIX text whatever the runner is
    // called.
    return !kWindows ? posix : kWine ? wine : windows;
}

// Makes one shell word of s. Nothing is expanded inside single quotes, so an argument such as $10
// reaches the program unchanged.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    q += '\'';
    return q;
}

// Binary mode keeps \r\n as it is on disk. A file that cannot be opened gives an empty string, so
// a missing file and an empty one look the same here; tests that care ask fs::exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the contents are written out before
// a following Run starts the program. A file already there is replaced.
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
void WriteFile(const fs::path& p, const Bytes& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What one run left behind: the exit status, or -1000 when there was no normal exit, and the two
// console streams in full.
struct Result {
    int status;
    std::string out, err;
};

// Each test gets a folder with its own copy of the executable in bin/, so that a
// settings file can lie beside it; the run's current directory is the folder.
class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("dotwright-e2e-" + std::to_string(::getpid()) + "-" + info->name());
        // A failed test leaves its folder behind and process ids come round again, so old contents
        // are cleared first. Some tests count the folder's entries.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        exe_ = dir_ / "bin" / fs::path(kExe).filename();
        fs::copy_file(kExe, exe_);
    }
    void TearDown() override {
        // After a failure the folder stays, with the inputs and outputs to look at.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // Runs cd 'folder' && prefix runner 'exe' 'args' through the shell and waits for it. The
    // prefix and the runner go in unquoted, so the prefix can hold whole shell commands and the
    // runner can carry options of its own. Relative names in args mean files in the test's folder,
    // the same ones that Path gives.
    Result Run(const std::vector<std::string>& args, const std::string& shellPrefix = "") {
        std::string cmd = "cd ";
        cmd += Quote(dir_.string());
        cmd += " && ";
        cmd += shellPrefix;
        cmd += kRunner;
        cmd += " ";
        cmd += Quote(exe_.string());
        for (const auto& a : args) {
            cmd += ' ';
            cmd += Quote(a);
        }
        // The redirections belong to the last command only, so commands in the prefix must
        // redirect their own output. Input from /dev/null keeps a program that reads from waiting
        // for ever.
        cmd += " </dev/null >stdout.txt 2>stderr.txt";
        int raw = std::system(cmd.c_str());
        // std::system returns a wait status, and WEXITSTATUS has a meaning only after WIFEXITED.
        // It gives 0 to 255, so -1000 can never match an expected status.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, ReadFile(dir_ / "stdout.txt"), ReadFile(dir_ / "stderr.txt")};
        // The captures go once they are read; otherwise the tests that count directory entries
        // would find two more.
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }

    // The file stays in force for each later Run of the same test until it is written again. Empty
    // text leaves an empty settings file, not a missing one.
    void Settings(const std::string& text) { WriteFile(dir_ / "bin" / "Dotwright.ini", text); }
    fs::path Path(const std::string& name) const { return dir_ / name; }
    // The absolute form in which messages name a file of the folder.
    std::string Shown(const std::string& name) const {
        if (!kWindows) return Path(name).string();
        // Wine reaches this host's files through drive Z:, with Windows delimiters.
        std::string shown = "Z:" + Path(name).string();
        // The whole path is turned, subfolders included: /tmp/t/nodir/out.c is shown as
        // Z:\tmp\t\nodir\out.c.
        std::replace(shown.begin(), shown.end(), '/', '\\');
        return shown;
    }

    // The banner followed by the given lines, to be compared with the whole of standard output, so
    // an extra or missing line fails the test too.
    std::string Lines(std::initializer_list<const char*> lines) const {
        std::string s = Banner();
        for (const char* l : lines) s += std::string(l) + kEol;
        return s;
    }
    // The blank after the home page is part of the expected output. A run that stops before its
    // first progress line prints just this.
    static std::string Banner() {
        return std::string("Dotwright command line utility") + kEol + dotwright::kHomePage + " " + kEol + "Version " +
               dotwright::kVersion + kEol;
    }
    // The console text of a complete run. A run that fails while saving shows the first three of
    // these lines and not the last.
    std::string Converted() const {
        return Lines({"Allocating memory", "Converting image", "Saving data to output file", "Successfull"});
    }

    fs::path dir_, exe_;
};

// Builds the wanted file with the reference packer and writer of the test support, not with the
// program's own code. The flags say what the output should show, which can differ from what the
// settings file asks for.
std::string Expected(const std::string& name, const dwtest::Grid& g, int p, bool vertical, bool size = false,
                     bool le = false, bool be = false) {
    return dwtest::ReferenceText(name, g.w, g.h, dwtest::ReferencePack(g, p, vertical), size, le, be,
                                 dotwright::kHomePage);
}

// One bit per pixel and no compression unless a test asks for more.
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
    // Output files have \r\n on each host, unlike console lines, which follow kEol. The literal
    // here checks that apart from the reference text.
    EXPECT_NE(text.find("\r\nconst unsigned char logo [] = {\r\n"), std::string::npos);
}

// Makes 96 runs: three pictures, two layouts and 1 to 16 pixels per byte. The widths 13, 17 and 9
// are not multiples of 8, so rows also end in partly filled bytes.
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
    for (const auto& pic : pictures) {
        const auto g = dwtest::RandomGrid(pic.w, pic.h, static_cast<std::uint32_t>(pic.w));
        WriteFile(Path(pic.file), Bitmap(g, pic.bpp, pic.c));
        // With a character pointer the second argument is a length: for odd.bmp the dot is at 3,
        // which leaves "odd", the array name expected in the output.
        const std::string name(pic.file, std::string(pic.file).find('.'));
        for (bool vertical : {false, true}) {
            // The empty text matters: it replaces the Vertical=1 file left by the picture before.
            Settings(vertical ? "[General]\r\nVertical=1\r\n" : "");
            for (int p = 1; p <= 16; ++p) {
                SCOPED_TRACE(testing::Message() << pic.file << " P=" << p << " vertical=" << vertical);
                // The third argument is only a placeholder that lets the fourth, the pixels per
                // byte, be given.
                const Result r = Run({pic.file, "out.c", "ignored", std::to_string(p)});
                ASSERT_EQ(r.status, 0) << r.err;
                ASSERT_EQ(ReadFile(Path("out.c")), Expected(name, g, p, vertical));
            }
        }
    }
}

// Tries zero, one, three and five arguments; other tests show that two and four are accepted. The
// usage text goes to standard output and standard error stays empty.
TEST_F(EndToEnd, RefusesAWrongArgumentCount) {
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
    Settings("[General]\r\nPixelsPerByte=2\r\n");
    // All four spellings mean 16: two hexadecimal forms, plain decimal, and decimal with a leading
    // blank and sign. The settings file says 2, so each run also shows that the argument wins.
    for (const char* arg : {"$10", "0x10", "16", " +16"}) {
        const Result r = Run({"a.bmp", "out.c", "anything", arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 16, false)) << arg;
    }
    // Without the fourth argument the 2 from the settings file applies, which proves that the file
    // was being read in the runs above.
    const Result fromFile = Run({"a.bmp", "out.c"});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 2, false));
}

TEST_F(EndToEnd, FailuresEndTheRunWithOneLine) {
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    WriteFile(Path("bad.bmp"), std::string("BA") + std::string(60, '\0'));
    // The length is passed because the literal holds zero bytes; without it the string would end
    // after BM. The signature is right here and the file stops at four bytes, hence a read error
    // and not an invalid bitmap.
    WriteFile(Path("short.bmp"), std::string("BM\0\0", 4));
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, Banner());
        EXPECT_EQ(r.err, c.err + kEol);
        EXPECT_FALSE(fs::exists(Path("out.c")));
    }
    // In the last two cases the picture is named as its own output, once through ./, and it must
    // survive both.
    EXPECT_EQ(ReadFile(Path("a.bmp")).substr(0, 2), "BM");
}

TEST_F(EndToEnd, MissingPicture) {
    const Result r = Run({"missing.bmp", "out.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Banner());
    EXPECT_EQ(r.err, "Cannot open file \"" + Shown("missing.bmp") + "\". " +
                         Reason("No such file or directory", "The system cannot find the file specified.", "File not found.") +
                         kEol);
}

// The output is opened only after the conversion, so three progress lines come before the error.
// The missing folder is not created.
TEST_F(EndToEnd, OutputThatCannotBeCreated) {
    WriteFile(Path("a.bmp"), Bitmap(dwtest::RandomGrid(8, 8, 1)));
    const Result r = Run({"a.bmp", "nodir/out.c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Lines({"Allocating memory", "Converting image", "Saving data to output file"}));
    // Windows words a missing folder differently from a missing file, so these texts differ from
    // those in MissingPicture.
    EXPECT_EQ(r.err, "Cannot create file \"" + Shown("nodir/out.c") + "\". " +
                         Reason("No such file or directory", "The system cannot find the path specified.",
                                "Path not found.") +
                         kEol);
    EXPECT_FALSE(fs::exists(Path("nodir")));
}

TEST_F(EndToEnd, AFailedRunKeepsThePreviousOutput) {
    WriteFile(Path("out.c"), std::string("previous"));
    // Fourteen bytes of file header, then a header size of 0x28 = 40 with nothing behind it: the
    // signature passes and reading fails further on.
    WriteFile(Path("bad.bmp"), std::string("BM") + std::string(12, '\0') + "\x28" + std::string(3, '\0'));
    EXPECT_EQ(Run({"bad.bmp", "out.c"}).status, 1);
    EXPECT_EQ(ReadFile(Path("out.c")), "previous");
    // The count shows that no temporary or partial file is left beside the old output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // bin, bad.bmp, out.c
}

TEST_F(EndToEnd, AWriteFailureIsReportedAndLeavesNothing) {
    if (kWindows && !kWine) GTEST_SKIP() << "file size limits are a POSIX shell facility";
    // At 8 pixels per byte 512 x 512 gives 32768 array values, whose text is far larger than the
    // limit.
    const auto g = dwtest::RandomGrid(512, 512, 3);
    WriteFile(Path("big.bmp"), Bitmap(g));
    WriteFile(Path("out.c"), std::string("previous"));
    // A 64 KiB file size limit, with the signal ignored so that writes fail instead.
    // Under Wine a first run outside the limit starts the server, which would otherwise
    // fail to save its state under the limit and say so on stderr.
    const std::string server = kWine ? kRunner + " " + Quote(exe_.string()) + " </dev/null >/dev/null 2>&1; " : "";
    // The limit and the ignored signal hold for this shell and its children, so the test itself
    // can still write files. The warm-up run ends in a semicolon, so its failing status for
    // missing arguments does not stop the chain.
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
    // The old file is much longer than the new text, so any of it left behind the new end would
    // show.
    WriteFile(Path("out.c"), std::string(100000, 'x'));
    EXPECT_EQ(Run({"a.bmp", "out.c"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
}

// A file of no bytes is taken as a 0 x 0 picture and converted to an empty array, whereas the
// four-byte file in FailuresEndTheRunWithOneLine is an error.
TEST_F(EndToEnd, EmptyBitmapFile) {
    WriteFile(Path("empty.bmp"), std::string());
    const Result r = Run({"empty.bmp", "out.c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Converted());
    EXPECT_EQ(ReadFile(Path("out.c")), dwtest::ReferenceText("empty", 0, 0, {}, false, false, false, dotwright::kHomePage));
}

TEST_F(EndToEnd, ArrayNamesAlwaysCompile) {
    const auto g = dwtest::RandomGrid(8, 1, 9);
    for (auto [file, name] : {std::pair{"8-bit logo.bmp", "_8_bit_logo"}, {"int.bmp", "int_"}, {".bmp", "image"}}) {
        WriteFile(Path(file), Bitmap(g));
        ASSERT_EQ(Run({file, "out.c"}).status, 0);
        EXPECT_EQ(ReadFile(Path("out.c")), Expected(name, g, 8, false));
    }
}

TEST_F(EndToEnd, SettingsFileBesideTheExecutable) {
    // The width 300 is 0x012C and needs two bytes, so the byte order of the size can be seen in
    // the output.
    const auto g = dwtest::RandomGrid(300, 10, 11);
    WriteFile(Path("pic.bmp"), Bitmap(g, 4));
    // Each row pairs a settings text with the output it must give. Values that are not integers
    // keep the default, so "4 pixels" leaves 8 and "true" leaves Vertical off. The byte order keys
    // change nothing unless IncludeSize is on.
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
    // -2 is a readable integer, so it does not fall back to 8 as unreadable text does; the run
    // refuses it with the same message as for an argument.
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
    // This file lies in the run's current directory and not in bin/, so the output must still have
    // the defaults, 8 and horizontal.
    WriteFile(Path("Dotwright.ini"), std::string("[General]\r\nVertical=1\r\nPixelsPerByte=2\r\n"));
    ASSERT_EQ(Run({"a.bmp", "out.c"}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.c")), Expected("a", g, 8, false));
}

}  // namespace
