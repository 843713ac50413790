// Paths as POSIX systems spell them, and the running program's own.
#include "platform/paths.hpp"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace dotwright::platform {

std::string_view PathDelimiters() { return "/"; }

std::string FullPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    // Works on the text alone: "a/../b" under /home gives "/home/b", whether or not the files
    // exist, and links are not resolved.
    return p.lexically_normal().string();
}

std::string ExecutablePath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
        if (got < 0) return std::string();
        // readlink cuts a long path without an error and adds no terminating zero, so a completely
        // filled buffer may hold a cut path and is doubled for another try.
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace dotwright::platform
