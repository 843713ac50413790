// windows.h comes with the shared text conversions, set up once there.
#include "platform/text_win32.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/console.hpp"
#include "errors.hpp"

namespace dotwright::platform {
namespace {

HANDLE Handle(Stream s) {
    return ::GetStdHandle(s == Stream::Input ? STD_INPUT_HANDLE : s == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}


// Bytes go to the handle as they are: the C runtime's text mode would turn every
// line feed into a carriage return and a line feed.
class OutputSink : public ByteSink {
public:
    void Write(const char* data, std::size_t n) override {
        HANDLE h = Handle(Stream::Output);
        while (n > 0) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD put = 0;
            if (!::WriteFile(h, data, want, &put, nullptr))
                throw FileError("Cannot write to standard output. " + Reason(::GetLastError()));
            data += put;
            n -= put;
        }
    }
};

// Line ends as the C runtime's text mode writes them; failures are ignored.
class TextSink : public ByteSink {
public:
    explicit TextSink(Stream stream) : stream_(stream) {}
    void Write(const char* data, std::size_t n) override {
        std::string text;
        text.reserve(n + n / 8);
        for (std::size_t i = 0; i < n; ++i) {
            if (data[i] == '\n') text += '\r';
            text += data[i];
        }
        HANDLE h = Handle(stream_);
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            DWORD put = 0;
            if (!::WriteFile(h, p, static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)), &put, nullptr) || put == 0)
                return;
            p += put;
            left -= put;
        }
    }

private:
    Stream stream_;
};

}  // namespace

std::unique_ptr<ByteSink> ConsoleText(Stream stream) { return std::make_unique<TextSink>(stream); }

void WaitForVisibleCharacter() {
    HANDLE h = Handle(Stream::Input);
    for (;;) {
        char c;
        DWORD got = 0;
        if (!::ReadFile(h, &c, 1, &got, nullptr) || got == 0) return;
        if (c == 0x1A) return;  // Ctrl-Z ends text input, as in the C runtime's text mode
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') return;
    }
}

bool IsTerminal(Stream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(Handle(stream), &mode) != 0;
}

int TerminalColumns(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool TakesTrueColour(Stream stream) {
    const char* none = std::getenv("NO_COLOR");
    if (none != nullptr && *none != '\0') return false;
    DWORD mode = 0;
    return ::GetConsoleMode(Handle(stream), &mode) != 0 && (mode & 0x0004) != 0;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
}

void ShowUtf8(Stream stream) {
    if (IsTerminal(stream)) ::SetConsoleOutputCP(CP_UTF8);
}

std::unique_ptr<ByteSink> StandardOutput() { return std::make_unique<OutputSink>(); }

}  // namespace dotwright::platform
