/*
 * Gathers what depends on the process itself, its streams, terminal and environment, into one
 * Console and returns the status that Run gives for it.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

int main(int argc, char** argv) {
    namespace platform = dotwright::platform;
    using platform::Stream;
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto out = platform::StandardOutput();
    const auto err = platform::ConsoleText(Stream::Error);
    // The entries are matched to Console's members by position, so their order must stay; `out`
    // and `err` own the sinks and live until Run has returned. getenv gives null when COLUMNS is
    // unset.
    const dotwright::cli::Console console{platform::StandardInputStream,
                                          *out,
                                          *err,
                                          platform::IsTerminal(Stream::Output),
                                          platform::TerminalColumns(Stream::Error),
                                          platform::TakesTrueColour(Stream::Error),
                                          [] { platform::ShowUtf8(Stream::Error); },
                                          std::getenv("COLUMNS")};
    return dotwright::cli::Run(args, console);
}
