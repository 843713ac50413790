#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "errors.hpp"
#include "platform/paths.hpp"
#include "platform/files.hpp"
#include "platform/pending_files.hpp"

namespace dotwright::platform {
namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string FileMessage(const char* what, const std::string& path, int error) {
    return std::string(what) + " \"" + FullPath(path) + "\". " + Reason(error);
}

class PosixInputFile : public InputFile {
public:
    PosixInputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixInputFile() override { ::close(fd_); }
    PosixInputFile(const PosixInputFile&) = delete;
    PosixInputFile& operator=(const PosixInputFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    // pread keeps no position of its own.
    bool ReadsConcurrently() const override { return true; }

    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(dst);
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw TruncatedFile("Stream read error");
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_;
};

// Removes every temporary file of the run when SIGINT, SIGTERM or SIGHUP ends it, then
// lets the signal end the process as it would have. The handler may run at any
// instruction, so the list it walks changes only while the signals are held off.
class InterruptCleanup {
public:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

    using Entry = PendingFile<std::string>;

    // Holds the signals off: while a temporary file comes into being and is listed,
    // while the list changes, and while finished outputs are renamed into place.
    class Hold {
    public:
        Hold() {
            sigset_t set;
            sigemptyset(&set);
            for (int signal : kSignals) sigaddset(&set, signal);
            ::pthread_sigmask(SIG_BLOCK, &set, &old_);
        }
        ~Hold() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sigset_t old_;
    };

    // Call with the signals held.
    static void Add(Entry& entry) {
        if (first_ == nullptr) Install();
        ListPending(first_, entry);
    }

    // Call with the signals held.
    static void Remove(Entry& entry) {
        if (UnlistPending(first_, entry)) Restore();
    }

private:
    static void Install() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action {};
            action.sa_handler = OnSignal;
            sigemptyset(&action.sa_mask);
            for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
            ::sigaction(kSignals[i], &action, &previous_[i]);
            // A signal the caller ignores (nohup) stays ignored.
            if (previous_[i].sa_handler == SIG_IGN) ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    static void Restore() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }

    static void OnSignal(int signal) {
        for (Entry* e = first_; e != nullptr; e = e->next) ::unlink(e->path.c_str());
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);  // delivered, with its usual status, once the handler returns
    }

    static inline Entry* volatile first_ = nullptr;
    static inline struct sigaction previous_[std::size(kSignals)] = {};
};

// Writes to a descriptor; every failure names the user's path. A write past a file-size
// limit fails (EFBIG) rather than ending the process by SIGXFSZ, which would leave the
// temporary file and say nothing: the run ends as for any failed write.
class DescriptorOutput : public OutputFile {
public:
    DescriptorOutput(std::string path, int fd) : path_(std::move(path)), fd_(fd) { WritesPastTheSizeLimitFail(); }
    ~DescriptorOutput() override {
        if (fd_ >= 0) ::close(fd_);
    }
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            ssize_t put = ::write(fd_, data, n);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) Fail(errno);
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }

protected:
    void Close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail(errno);
    }
    [[noreturn]] void Fail(int error) { throw FileError(FileMessage("Cannot write file", path_, error)); }

    std::string path_;
    int fd_;
};

// A regular file, written beside its target and renamed over it when complete.
class ReplacingOutput : public DescriptorOutput {
public:
    // Call with the signals held: the temporary file is listed for removal at once.
    ReplacingOutput(std::string path, std::string target, std::string temp, int fd)
        : DescriptorOutput(std::move(path), fd), target_(std::move(target)) {
        temp_.path = std::move(temp);
        InterruptCleanup::Add(temp_);
    }
    ~ReplacingOutput() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        InterruptCleanup::Hold hold;
        if (!committed_) ::unlink(temp_.path.c_str());
        InterruptCleanup::Remove(temp_);
    }
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // Takes the owner, group and permission bits of the file it replaces, before any
    // text is in it; an owner the process may not give is not an error.
    void TakeOwnerAndMode(const struct stat& old) {
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM) Refuse(errno);
            if (::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) Refuse(errno);
        }
        // After fchown, which clears the set-user-ID and set-group-ID bits.
        if (::fchmod(fd_, old.st_mode & 07777) != 0) Refuse(errno);
    }

    void Commit() override {
        Close();
        InterruptCleanup::Hold hold;
        if (::rename(temp_.path.c_str(), target_.c_str()) != 0) Fail(errno);
        committed_ = true;
        InterruptCleanup::Remove(temp_);
    }

private:
    [[noreturn]] void Refuse(int error) { throw FileError(FileMessage("Cannot create file", path_, error)); }

    std::string target_;
    InterruptCleanup::Entry temp_;
    bool committed_ = false;
};

// A device, FIFO or socket, written where it is. A reader that goes away is a write
// failure (EPIPE) rather than a silent end by SIGPIPE.
class InPlaceOutput : public DescriptorOutput {
public:
    InPlaceOutput(std::string path, int fd) : DescriptorOutput(std::move(path), fd) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~InPlaceOutput() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ::sigaction(SIGPIPE, &previous_, nullptr);
    }
    InPlaceOutput(const InPlaceOutput&) = delete;
    InPlaceOutput& operator=(const InPlaceOutput&) = delete;

    void Commit() override { Close(); }

private:
    struct sigaction previous_ {};
};

[[noreturn]] void CannotCreate(const std::string& path, int error) {
    throw FileError(FileMessage("Cannot create file", path, error));
}

// The name a chain of symbolic links ends at, each relative link read against the
// directory of the link itself; `path` when it is no link. Only the last component is
// followed: the directories on the way are the same for the final rename.
std::string FollowLinks(const std::string& path) {
    constexpr int kMaxLinks = 40;  // as the kernel counts before ELOOP
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        if (hops == kMaxLinks) CannotCreate(path, ELOOP);
        std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
        for (;;) {
            ssize_t got = ::readlink(current.c_str(), text.data(), text.size());
            if (got < 0) CannotCreate(path, errno);
            if (static_cast<std::size_t>(got) < text.size()) {
                text.resize(static_cast<std::size_t>(got));
                break;
            }
            text.resize(text.size() * 2);  // the link grew, or reports no size (/proc)
        }
        current = !text.empty() && text[0] == '/' ? text : std::string(DirectoryPart(current, "/")) + text;
    }
}

std::unique_ptr<OutputFile> WriteInPlace(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (fd < 0) CannotCreate(path, errno);
    return std::make_unique<InPlaceOutput>(path, fd);
}

// A new file beside `target`; `old` is the file it will replace, if any.
std::unique_ptr<OutputFile> WriteBeside(const std::string& path, const std::string& target,
                                        const struct stat* old) {
    static std::atomic<unsigned> counter{0};
    std::unique_ptr<ReplacingOutput> file;
    {
        InterruptCleanup::Hold hold;
        for (;;) {
            // Beside the target, so the final rename stays on one file system.
            std::string temp = std::string(DirectoryPart(target, "/")) + ".dotwright-" +
                               std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
            // Private until it has the old file's owner and mode.
            int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old != nullptr ? 0600 : 0666);
            if (fd >= 0) {
                file = std::make_unique<ReplacingOutput>(path, target, std::move(temp), fd);
                break;
            }
            if (errno != EEXIST) CannotCreate(path, errno);
        }
    }
    if (old != nullptr) file->TakeOwnerAndMode(*old);
    return file;
}

// A descriptor closed when its last reader goes.
struct Descriptor {
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Up to `n` bytes from `fd`, 0 at its end; `fail` throws the message of an error.
template <class Fail>
std::size_t ReadSome(int fd, void* dst, std::size_t n, Fail fail) {
    for (;;) {
        const ssize_t got = ::read(fd, dst, n);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail(errno);
    }
}

}  // namespace

void WritesPastTheSizeLimitFail() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::unique_ptr<InputFile> TryOpenInputFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

namespace {

// Opens `path` for reading and fills `st`; a folder cannot be opened.
int OpenForReading(const std::string& path, struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(FileMessage("Cannot open file", path, errno));
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileError(FileMessage("Cannot open file", path, error));
    }
    return fd;
}

}  // namespace

std::unique_ptr<InputFile> OpenInputFile(const std::string& path) {
    struct stat st {};
    const int fd = OpenForReading(path, st);
    return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<InputFile> OpenPictureInput(const std::string& path) {
    struct stat st {};
    const int fd = OpenForReading(path, st);
    if (S_ISREG(st.st_mode)) return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
    auto owned = std::make_shared<Descriptor>(fd);
    return StreamInputFile([owned, path](void* dst, std::size_t n) {
        return ReadSome(owned->fd, dst, n, [&](int error) {
            throw FileError(FileMessage("Cannot read file", path, error));
        });
    });
}

std::unique_ptr<InputFile> StandardInputStream() {
    return StreamInputFile([](void* dst, std::size_t n) {
        return ReadSome(0, dst, n, [](int error) {
            throw FileError(std::string("Cannot read standard input. ") + Reason(error));
        });
    });
}

// Each rename holds the signals itself; this hold spans them all.
struct InterruptHold::State {
    InterruptCleanup::Hold hold;
};
InterruptHold::InterruptHold() : state_(std::make_unique<State>()) {}
InterruptHold::~InterruptHold() = default;

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) CannotCreate(path, errno);
        // Nothing there yet, or a dangling link: create what the links name.
        return WriteBeside(path, FollowLinks(path), nullptr);
    }
    if (S_ISDIR(st.st_mode)) CannotCreate(path, EISDIR);
    // A device, FIFO or socket cannot be replaced by a file: write to it.
    if (!S_ISREG(st.st_mode)) return WriteInPlace(path, 0);
    const std::string target = FollowLinks(path);
    struct stat at {};
    // A link the kernel resolves otherwise than its text (/proc/self/fd/N of a deleted file).
    if (::lstat(target.c_str(), &at) != 0 || at.st_dev != st.st_dev || at.st_ino != st.st_ino)
        return WriteInPlace(path, O_TRUNC);
    // What opening it for writing would say: a file the process may not write is refused.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) CannotCreate(path, errno);
    return WriteBeside(path, target, &st);
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsSameDestination(const std::string& a, const std::string& b) {
    if (IsSameFile(a, b)) return true;
    // Where each would be created: the links followed, the folders on the way resolved.
    auto where = [](const std::string& path) {
        std::string target;
        try {
            target = FollowLinks(path);
        } catch (const FileError&) {
            target = path;
        }
        std::error_code ec;
        std::filesystem::path p = std::filesystem::weakly_canonical(FullPath(target), ec);
        return ec ? FullPath(target) : p.lexically_normal().string();
    };
    return where(a) == where(b);
}

bool IsMissing(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace dotwright::platform
