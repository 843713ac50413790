/*
 * Lets a test run a program through the shell and look at what it left behind. CommandLine quotes
 * a program and its arguments into one text, RunShell runs such a text in a folder, and the output
 * passes through two temporary files there. TestFolder supplies a folder and needs a running test
 * to name it after.
 */
#include "program.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dwtest {

namespace fs = std::filesystem;

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A single quote can't stand inside single quotes, so the quoting closes, adds an escaped
        // quote and opens again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

void WriteFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Result RunShell(const fs::path& dir, const std::string& command, const std::string& input) {
    const fs::path out = dir / ".stdout.txt", err = dir / ".stderr.txt";
    // The redirections are opened after the cd, so a relative input is looked up in dir, while dir
    // itself must be absolute for out and err to be found again.
    const std::string cmd = "cd " + Quote(dir.string()) + " && " + command + " <" +
                            (input.empty() ? std::string("/dev/null") : Quote(input)) + " >" + Quote(out.string()) +
                            " 2>" + Quote(err.string());
    const int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, ReadFile(out), ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::string ShownPath(const fs::path& p, bool windows) {
    if (!windows) return p.string();
    std::string shown = "Z:" + p.string();
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

fs::path TestFolder(const std::string& prefix) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Parameterized tests have "/" in their names: one folder, not a tree.
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps test programs that run side by side apart; a folder left by an earlier
    // process with the same id is removed below.
    const fs::path dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string CommandLine(const std::string& runner, const std::string& program, const std::vector<std::string>& args) {
    // The runner stays unquoted so that it can carry arguments of its own.
    std::string line = runner.empty() ? Quote(program) : runner + " " + Quote(program);
    for (const auto& a : args) line += " " + Quote(a);
    return line;
}

}  // namespace dwtest
