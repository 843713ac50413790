/*
 * Works on descriptors 0, 1 and 2 directly, with no buffer in the process. Both sinks loop because
 * one write may take only part of the bytes; on an error OutputSink throws FileError, while
 * TextSink drops the rest. Width and colour both depend on IsTerminal, so a pipe or a regular file
 * reports 0 columns and no colour.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.hpp"
#include "errors.hpp"

namespace dotwright::platform {
namespace {

int Descriptor(Stream s) { return s == Stream::Input ? 0 : s == Stream::Output ? 1 : 2; }

class OutputSink : public ByteSink {
public:
    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            const ssize_t put = ::write(1, data, n);
            // Interrupted by a signal before a byte went out: the same bytes are tried again.
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) throw FileError(std::string("Cannot write to standard output. ") + std::strerror(errno));
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }
};

// Writes everything or gives up quietly.
class TextSink : public ByteSink {
public:
    explicit TextSink(int fd) : fd_(fd) {}
    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            const ssize_t put = ::write(fd_, data, n);
            if (put < 0 && errno == EINTR) continue;
            // Zero ends the loop too, since repeating a write that makes no progress might never
            // finish.
            if (put <= 0) return;
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<ByteSink> ConsoleText(Stream stream) { return std::make_unique<TextSink>(Descriptor(stream)); }

void WaitForVisibleCharacter() {
    for (;;) {
        char c;
        // One byte at a time, so that nothing after the character that ends the wait is consumed.
        const ssize_t got = ::read(0, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return;
    }
}

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

int TerminalColumns(Stream stream) {
    struct winsize size {};
    if (!IsTerminal(stream) || ::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool TakesTrueColour(Stream stream) {
    const char* none = std::getenv("NO_COLOR");
    const char* colours = std::getenv("COLORTERM");
    // An empty NO_COLOR counts as unset: with COLORTERM=24bit, a terminal still gives true.
    if ((none != nullptr && *none != '\0') || colours == nullptr || !IsTerminal(stream)) return false;
    return std::strcmp(colours, "truecolor") == 0 || std::strcmp(colours, "24bit") == 0;
}

void ShowUtf8(Stream) {}

std::unique_ptr<ByteSink> StandardOutput() {
    // Done before the first write, so that exceeding the file-size limit reaches OutputSink as an
    // error it can throw.
    WritesPastTheSizeLimitFail();
    return std::make_unique<OutputSink>();
}

}  // namespace dotwright::platform
