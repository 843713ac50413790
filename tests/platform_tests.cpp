// The OS layer's path parts, and the terminal's width as the host reports it (the
// tests run on POSIX hosts only; the Windows build is checked end to end under Wine).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "picture/formats.hpp"
#include "picture/picture.hpp"
#include "platform/console.hpp"
#include "platform/cores.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace dotwright::platform {
namespace {

// The separators are an argument, so a POSIX host can check Windows paths. Name and directory
// split just after the last separator of whichever kind, and joined again they give the path:
// "C:logo.BMP" is "C:" and "logo.BMP". A dot in a directory starts no extension, and ".bmp" is all
// extension with an empty stem.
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

// A stream of `size` bytes (SIZE_MAX: endless) of a pattern, or of zeros, given out
// at most 1000 bytes a read as pipes do; `served` counts what it gave.
struct Source {
    std::size_t size;
    bool zeros = false;
    std::size_t served = 0;
    // The pattern repeats every 251 bytes, which divides neither a 1000-byte read nor a 256 KiB
    // block, so data put one read or block out of place shows as wrong bytes.
    static std::uint8_t At(std::size_t i) { return static_cast<std::uint8_t>(i * 7 % 251); }
    std::size_t Read(void* dst, std::size_t n) {
        // The count never exceeds what is left, so size - served cannot wrap below zero; once
        // everything is served it is 0, which tells the reader that the stream has ended.
        const std::size_t count = std::min({n, std::size_t{1000}, size - served});
        auto* out = static_cast<std::uint8_t*>(dst);
        for (std::size_t k = 0; k < count; ++k) out[k] = zeros ? 0 : At(served + k);
        served += count;
        return count;
    }
};

// The cases share one file and run in order, so later ones find what earlier ones already pulled
// from the source. The source is captured by reference and must outlive the file.
TEST(Streams, ReadAtAnyOffsetAsFarAsAsked) {
    Source source{700000};
    auto file = StreamInputFile([&](void* dst, std::size_t n) { return source.Read(dst, n); });
    std::vector<std::uint8_t> got(8);
    ASSERT_EQ(file->ReadAt(0, got.data(), 8), 8u);
    EXPECT_LE(source.served, std::size_t{256 * 1024});  // no more than a block ahead
    const struct {
        std::uint64_t offset;
        std::size_t n, expected;
    } cases[] = {
        {262143, 2, 2},              // across the first block's end
        {100, 600000, 600000},       // over three blocks
        {699990, 100, 10},           // past the end: what there is
        {700000, 5, 0}, {800000, 5, 0},
        {0, 700000, 700000},         // read again from the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // The filler makes bytes that are reported as read but never written count as wrong, save
        // at the one place in 251 where the pattern is 0xEE itself.
        got.assign(c.n, 0xEE);
        ASSERT_EQ(file->ReadAt(c.offset, got.data(), c.n), c.expected);
        // Mismatches are counted and checked once, since an expectation for each of 600000 bytes
        // could flood the output.
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < c.expected; ++k) wrong += got[k] != Source::At(static_cast<std::size_t>(c.offset) + k);
        EXPECT_EQ(wrong, 0u);
    }
    // Equality shows that going back to offset 0 took nothing more from the source: a stream
    // cannot be rewound, so earlier bytes have to be kept.
    EXPECT_EQ(source.served, 700000u);
}

TEST(Streams, NoPictureIsRefusedFromItsFirstBytes) {
    // Zeros match no picture signature, and a loader that read to the end before deciding would
    // never return.
    Source endless{SIZE_MAX, true};
    auto file = StreamInputFile([&](void* dst, std::size_t n) { return endless.Read(dst, n); });
    try {
        picture::LoadPicture(std::move(file));
        FAIL() << "loaded";
    } catch (const InvalidPicture& e) {
        EXPECT_STREQ(e.what(), "Not a picture: the file is not BMP, PNG, GIF, JPEG, WebP, PBM, PGM, PPM or XPM");
    }
    EXPECT_LE(endless.served, std::size_t{256 * 1024});
    Source empty{0};
    try {
        picture::LoadPicture(StreamInputFile([&](void* dst, std::size_t n) { return empty.Read(dst, n); }));
        FAIL() << "loaded";
    } catch (const InvalidPicture& e) {
        EXPECT_STREQ(e.what(), "Not a picture: the file is empty");
    }
}

// Standard error on a pseudo-terminal of a given width, for the length of a test.
class ErrorOnTerminal {
public:
    // Any step that fails returns early with saved_ still -1, so ready() is false and standard
    // error is untouched; the destructor still closes a master that was opened.
    explicit ErrorOnTerminal(unsigned short columns) {
        // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        struct winsize size {};
        size.ws_col = columns;
        size.ws_row = 24;
        ::ioctl(slave, TIOCSWINSZ, &size);
        // The old standard error must be duplicated before dup2 replaces it, or there would be
        // nothing to restore. The slave can then be closed, as descriptor 2 keeps the terminal
        // open.
        saved_ = ::dup(2);
        ::dup2(slave, 2);
        ::close(slave);
    }
    ~ErrorOnTerminal() {
        // Standard error goes back before the master closes, so descriptor 2 is never left on a
        // terminal that has hung up.
        if (saved_ >= 0) ::dup2(saved_, 2), ::close(saved_);
        if (master_ >= 0) ::close(master_);
    }
    // A copy would restore and close the same descriptors a second time.
    ErrorOnTerminal(const ErrorOnTerminal&) = delete;
    ErrorOnTerminal& operator=(const ErrorOnTerminal&) = delete;
    bool ready() const { return saved_ >= 0; }

private:
    int master_ = -1, saved_ = -1;
};

// The inner block ends the terminal's life before the second half redirects descriptor 2 itself. A
// skip leaves the whole test, so that half then does not run either.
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
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string kept = before != nullptr ? before : "";
    ::setenv("COLUMNS", "99", 1);
    const int columns = TerminalColumns(Stream::Error);
    // A variable that was absent is removed again, not left set to an empty string.
    if (before != nullptr) ::setenv("COLUMNS", kept.c_str(), 1);
    else ::unsetenv("COLUMNS");
    ::dup2(saved, 2);
    ::close(saved);
    EXPECT_EQ(columns, 0);
}

// Reads until the stream ends instead of asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string TextOf(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A quota is divided by its period and rounded up: 150000 / 100000 gives 2, and 20000 / 100000
// gives 1. The smallest along the way to the mount's root wins, and 0 means no quota. A mount's
// own root is taken off the cgroup's path, so /kube/pod/c under a mount of /kube/pod is read at
// u/c.
TEST(Cores, TheCgroupQuotaIsTheSmallestFromTheProcesssCgroupUp) {
    // "@" in the mount table stands for a fresh folder, in which the quota files lie.
    const struct {
        const char* what;
        const char* mountinfo;
        const char* cgroups;
        std::vector<std::pair<const char*, const char*>> files;
        unsigned cores;
    } cases[] = {
        {"v2, at the process's cgroup", "30 25 0:26 / @/unified rw,nosuid - cgroup2 cgroup2 rw\n", "0::/a/b\n",
         {{"unified/a/b/cpu.max", "150000 100000\n"}, {"unified/a/cpu.max", "max 100000\n"}}, 2},
        {"v2, a smaller quota above it", "30 25 0:26 / @/unified rw shared:4 - cgroup2 cgroup2 rw\n", "0::/a/b\n",
         {{"unified/a/b/cpu.max", "400000 100000\n"}, {"unified/a/cpu.max", "100000 100000\n"},
          {"unified/cpu.max", "max 100000\n"}},
         1},
        {"v2, no quota", "30 25 0:26 / @/unified rw - cgroup2 cgroup2 rw\n", "0::/a\n",
         {{"unified/a/cpu.max", "max 100000\n"}, {"unified/cpu.max", "max 100000\n"}}, 0},
        {"v2, less than a processor", "30 25 0:26 / @/u rw - cgroup2 cgroup2 rw\n", "0::/\n",
         {{"u/cpu.max", "20000 100000\n"}}, 1},
        {"v2, a mount of the process's own subtree", "30 25 0:26 /kube/pod @/u rw - cgroup2 cgroup2 rw\n",
         "0::/kube/pod/c\n", {{"u/c/cpu.max", "200000 50000\n"}, {"u/cpu.max", "max 100000\n"}}, 4},
        {"v2, a cgroup outside the mount's root", "30 25 0:26 /other @/u rw - cgroup2 cgroup2 rw\n", "0::/mine\n",
         {{"u/cpu.max", "300000 100000\n"}, {"u/mine/cpu.max", "100000 100000\n"}}, 3},
        {"v2, a mount point with a space", "30 25 0:26 / @/with\\040space rw - cgroup2 cgroup2 rw\n", "0::/\n",
         {{"with space/cpu.max", "250000 100000\n"}}, 3},
        {"v2, a cpu.max it cannot read", "30 25 0:26 / @/u rw - cgroup2 cgroup2 rw\n", "0::/a\n",
         {{"u/a/cpu.max", "lots 100000\n"}, {"u/cpu.max", "150000\n"}}, 0},
        {"v2, no cgroup2 mount", "30 25 0:26 / @/u rw - tmpfs tmpfs rw\n", "0::/\n", {{"u/cpu.max", "100000 100000\n"}}, 0},
        {"v1, cpu and cpuacct mounted together",
         "31 25 0:27 / @/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n", "5:memory:/x\n4:cpu,cpuacct:/svc\n",
         {{"cpu,cpuacct/svc/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/svc/cpu.cfs_period_us", "100000\n"}}, 3},
        {"v1, no quota", "31 25 0:27 / @/cpu rw - cgroup cgroup rw,cpu\n", "1:cpu:/\n",
         {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1, cpuacct alone is no cpu controller", "31 25 0:27 / @/acct rw - cgroup cgroup rw,cpuacct\n",
         "2:cpuacct:/\n", {{"acct/cpu.cfs_quota_us", "100000\n"}, {"acct/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1 and v2 both, the smaller",
         "30 25 0:26 / @/unified rw - cgroup2 cgroup2 rw\n31 25 0:27 / @/cpu rw - cgroup cgroup rw,cpu\n",
         "1:cpu:/s\n0::/s\n",
         {{"cpu/s/cpu.cfs_quota_us", "300000\n"}, {"cpu/s/cpu.cfs_period_us", "100000\n"},
          {"unified/s/cpu.max", "200000 100000\n"}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                           ("dotwright-cores-" + std::to_string(::getpid()));
        // Cleared first as well as last, so that files left by an interrupted run or an earlier
        // case cannot add a quota.
        std::filesystem::remove_all(root);
        for (const auto& [name, text] : c.files) {
            const std::filesystem::path file = root / name;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
        std::string mountinfo = c.mountinfo;
        for (std::size_t at; (at = mountinfo.find('@')) != std::string::npos;) mountinfo.replace(at, 1, root.string());
        EXPECT_EQ(CgroupQuotaCores(mountinfo, c.cgroups), c.cores);
        std::filesystem::remove_all(root);
    }
}

TEST(Cores, CountedFromTheProcessorsTheThreadMayRunOn) {
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    // The processors are listed by number because the allowed ones need not start at 0 or be
    // adjacent.
    std::vector<std::size_t> cpus;
    for (std::size_t i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &mine)) cpus.push_back(i);
    // The expected counts rest on CgroupQuotaCores, which the test above checks on its own.
    const unsigned quota = CgroupQuotaCores(TextOf("/proc/self/mountinfo"), TextOf("/proc/self/cgroup"));
    // With a quota of 2, three processors count as 2; a quota of 0 sets no limit.
    auto allowed = [quota](unsigned n) { return quota != 0 ? std::min(n, quota) : n; };
    for (unsigned n = 1; n <= 3 && n <= cpus.size(); ++n) {
        SCOPED_TRACE(n);
        // Stays 0 if the pinning fails, and the check below then fails too, as allowed(n) is at
        // least 1.
        unsigned counted = 0;
        // Affinity belongs to a thread, so narrowing it in a new one leaves the main thread's set
        // whole for the next round and for the full count at the end. The join must come before
        // counted is read.
        std::thread pinned([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (unsigned k = 0; k < n; ++k) CPU_SET(cpus[k], &set);
            if (::sched_setaffinity(0, sizeof set, &set) == 0) counted = CountUsableCores();
        });
        pinned.join();
        EXPECT_EQ(counted, allowed(n));
    }
    EXPECT_EQ(CountUsableCores(), allowed(static_cast<unsigned>(cpus.size())));
    EXPECT_EQ(UsableCores(), CountUsableCores());
}

}  // namespace
}  // namespace dotwright::platform
