#pragma once
// Running the built executables from end-to-end tests, natively or through a runner
// such as wine, and the files around them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dwtest {

// An environment variable, or `fallback` when it is unset or empty.
std::string Env(const char* name, const char* fallback);

// The text quoted for /bin/sh.
std::string Quote(const std::string& s);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& text);
void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);

struct Result {
    int status;  // -1000 when a signal ended the run
    std::string out, err;
};

// Runs `command` with /bin/sh in `dir`, standard input from `input` (a path; empty:
// /dev/null), and collects its status and output.
Result RunShell(const std::filesystem::path& dir, const std::string& command, const std::string& input = "");

// The absolute form in which a Windows build's messages name a host file: under Wine
// the host's files are on drive Z:, with Windows delimiters. Unchanged elsewhere.
std::string ShownPath(const std::filesystem::path& p, bool windows);

// A fresh folder for one test, named after it, in the temporary directory.
std::filesystem::path TestFolder(const std::string& prefix);

// `program` with each of `args` quoted for /bin/sh, after `runner` (such as wine) when
// there is one.
std::string CommandLine(const std::string& runner, const std::string& program, const std::vector<std::string>& args);

// A test with a fresh folder of its own, dir_, which stays for a look when it fails.
class FolderTest : public testing::Test {
protected:
    void SetUp() override { dir_ = TestFolder("dotwright"); }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

}  // namespace dwtest
