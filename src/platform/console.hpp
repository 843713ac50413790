#pragma once
// The process's standard streams, without iostreams: setting those up costs a small
// run a tenth of its time.
#include <cstdint>
#include <memory>

#include "platform/files.hpp"

namespace dotwright::platform {

enum class Stream { Input, Output, Error };

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(Stream stream);

// The width of the terminal behind the stream in columns; 0 when it is not one.
int TerminalColumns(Stream stream);

// True when the stream is a terminal that shows 24-bit colour escapes: on POSIX hosts
// COLORTERM says "truecolor" or "24bit"; on Windows the console already takes
// terminal sequences. Never when NO_COLOR is set.
bool TakesTrueColour(Stream stream);

// Makes a console show UTF-8 text as such (Windows consoles take their code page
// otherwise); nothing elsewhere.
void ShowUtf8(Stream stream);

// Standard output as bytes, exactly as given (no line-end translation). Write failures
// are FileError "Cannot write to standard output. REASON".
std::unique_ptr<ByteSink> StandardOutput();

// Console text on standard output or standard error, written at once: every "\n" goes
// out as the host ends lines (CR LF on Windows, as the C runtime's text mode writes
// them). Write failures are ignored, as iostreams ignore them.
std::unique_ptr<ByteSink> ConsoleText(Stream stream);

// Reads standard input up to the first character that is not a blank or a line end
// (what `std::cin >> c` waits for); returns at once at the end of the input.
void WaitForVisibleCharacter();

}  // namespace dotwright::platform
