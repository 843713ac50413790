#include "platform/cores.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

namespace dotwright::platform {
namespace {

// A small text file of the kernel's whole, or "" where it cannot be read.
std::string ReadText(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || text.size() > (std::size_t{1} << 22)) break;
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool Names(std::string_view list, std::string_view name) {
    for (const std::string_view part : Split(list, ',')) {
        if (part == name) return true;
    }
    return false;
}

// mountinfo writes a space, a tab, a newline and a backslash in a path as \ooo.
std::string Unescaped(std::string_view field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                path += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return path;
}

bool Number(std::string_view text, long long& value) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// The whole processors `quota` microseconds of every `period` keep busy, 0 for none.
unsigned QuotaCores(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cores = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<long long>(cores, 1 << 16));
}

// cgroup v2's cpu.max: "max 100000" or "150000 100000".
unsigned CpuMaxCores(std::string_view text) {
    const std::vector<std::string_view> words = Split(text.substr(0, text.find('\n')), ' ');
    long long quota = 0, period = 0;
    if (words.size() != 2 || !Number(words[0], quota) || !Number(words[1], period)) return 0;
    return QuotaCores(quota, period);
}

unsigned CfsCores(const std::string& dir) {
    long long quota = 0, period = 0;
    if (!Number(ReadText(dir + "/cpu.cfs_quota_us"), quota) || !Number(ReadText(dir + "/cpu.cfs_period_us"), period))
        return 0;
    return QuotaCores(quota, period);
}

// The smallest quota from the cgroup `path` of a hierarchy mounted at `point` (whose
// root is the cgroup `root`) up to the mount's root; 0 where none is set.
template <class Quota>
unsigned Walk(const std::string& point, std::string_view root, std::string_view path, Quota quota) {
    // Inside a cgroup namespace, or a mount of a cgroup below the process's, the
    // process's own cgroup is the mount's root as far as can be seen.
    std::string_view below;
    if (root == "/") below = path;
    else if (path.substr(0, root.size()) == root && (path.size() == root.size() || path[root.size()] == '/'))
        below = path.substr(root.size());
    std::string dir = point;
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const std::size_t top = dir.size();
    dir += below;
    while (dir.size() > top && dir.back() == '/') dir.pop_back();
    unsigned least = 0;
    for (;;) {
        const unsigned cores = quota(dir);
        if (cores != 0 && (least == 0 || cores < least)) least = cores;
        if (dir.size() <= top) return least;
        dir.resize(std::max(dir.rfind('/'), top));
    }
}

unsigned AffinityCores() {
    for (std::size_t cpus = 1024; cpus <= (1u << 18); cpus *= 4) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        const int failed = ::sched_getaffinity(0, size, set);
        const int error = errno;
        const int count = failed == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (failed == 0) return static_cast<unsigned>(count);
        if (error != EINVAL) return 0;  // EINVAL: more processors than the set holds
    }
    return 0;
}

}  // namespace

unsigned CgroupQuotaCores(std::string_view mountinfo, std::string_view cgroups) {
    // The process's cgroups: "0::/path" in v2, "N:cpu,cpuacct:/path" in v1.
    std::string_view v2Path, v1Path;
    bool v2 = false, v1 = false;
    for (const std::string_view line : Split(cgroups, '\n')) {
        const std::vector<std::string_view> f = Split(line, ':');
        if (f.size() < 3) continue;
        // A path may itself hold colons.
        const std::string_view path = line.substr(f[0].size() + f[1].size() + 2);
        if (f[0] == "0" && f[1].empty()) v2Path = path, v2 = true;
        else if (Names(f[1], "cpu")) v1Path = path, v1 = true;
    }
    unsigned least = 0;
    auto keep = [&least](unsigned cores) {
        if (cores != 0 && (least == 0 || cores < least)) least = cores;
    };
    // "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS"
    for (const std::string_view line : Split(mountinfo, '\n')) {
        const std::vector<std::string_view> f = Split(line, ' ');
        const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
        if (f.size() < 6 || dash == f.end() || f.end() - dash < 4 || dash - f.begin() < 6) continue;
        const std::string_view type = dash[1], super = dash[3];
        const std::string root = Unescaped(f[3]), point = Unescaped(f[4]);
        if (type == "cgroup2" && v2) {
            keep(Walk(point, root, v2Path, [](const std::string& dir) { return CpuMaxCores(ReadText(dir + "/cpu.max")); }));
        } else if (type == "cgroup" && v1 && Names(super, "cpu")) {
            keep(Walk(point, root, v1Path, CfsCores));
        }
    }
    return least;
}

unsigned CountUsableCores() {
    unsigned cores = AffinityCores();
    if (cores == 0) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        cores = online > 0 ? static_cast<unsigned>(std::min(online, 1L << 16)) : std::thread::hardware_concurrency();
    }
    const unsigned quota = CgroupQuotaCores(ReadText("/proc/self/mountinfo"), ReadText("/proc/self/cgroup"));
    if (quota != 0) cores = std::min(cores, quota);
    return std::max(cores, 1u);
}

unsigned UsableCores() {
    static const unsigned cores = CountUsableCores();
    return cores;
}

}  // namespace dotwright::platform
