// The OS layer's path parts, and the terminal's width as the host reports it (the
// tests run on POSIX hosts only; the Windows build is checked end to end under Wine).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace dotwright::platform {
namespace {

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNamePart(c.path, "\\:/"), c.name);
        EXPECT_EQ(DirectoryPart(c.path, "\\:/"), c.dir);
        EXPECT_EQ(ExtensionOf(c.path, "\\:/"), c.ext);
        EXPECT_EQ(StemOf(c.path, "\\:/"), c.stem);
    }
}

// Standard error on a pseudo-terminal of a given width, for the length of a test.
class ErrorOnTerminal {
public:
    explicit ErrorOnTerminal(unsigned short columns) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        ::ioctl(slave, TIOCSWINSZ, &size);
        saved_ = ::dup(2);
        ::dup2(slave, 2);
        ::close(slave);
    }
    ~ErrorOnTerminal() {
        if (saved_ >= 0) ::dup2(saved_, 2), ::close(saved_);
        if (master_ >= 0) ::close(master_);
    }
    ErrorOnTerminal(const ErrorOnTerminal&) = delete;
    ErrorOnTerminal& operator=(const ErrorOnTerminal&) = delete;
    bool ready() const { return saved_ >= 0; }

private:
    int master_ = -1, saved_ = -1;
};

TEST(Console, TerminalColumnsAreTheTerminalsWidth) {
    {
        ErrorOnTerminal terminal(57);
        if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to be had";
        EXPECT_TRUE(IsTerminal(Stream::Error));
        EXPECT_EQ(TerminalColumns(Stream::Error), 57);
    }
    // Not a terminal: 0, whatever COLUMNS says.
    const int saved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
    const char* before = std::getenv("COLUMNS");
    const std::string kept = before != nullptr ? before : "";
    ::setenv("COLUMNS", "99", 1);
    const int columns = TerminalColumns(Stream::Error);
    if (before != nullptr) ::setenv("COLUMNS", kept.c_str(), 1);
    else ::unsetenv("COLUMNS");
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(columns, 0);
}

}  // namespace
}  // namespace dotwright::platform
