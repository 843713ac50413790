/*
 * Hands the arguments, the executable's path, two console sinks and the keystroke wait to Run,
 * whose result becomes the process status.
 */
#include <string>
#include <vector>

#include "classic/run.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

int main(int argc, char** argv) {
    using dotwright::platform::Stream;
    // Skips the program name; with argc 0 the list is empty.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto out = dotwright::platform::ConsoleText(Stream::Output);
    const auto err = dotwright::platform::ConsoleText(Stream::Error);
    return dotwright::classic::Run(args, dotwright::platform::ExecutablePath(), *out, *err,
                                     dotwright::platform::WaitForVisibleCharacter);
}
