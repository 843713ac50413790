#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/errors.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"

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

    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(dst);
        while (done < n) {
            ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw EReadError("Stream read error");
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_;
};

class PosixOutputFile : public OutputFile {
public:
    PosixOutputFile(std::string path, std::string temp, int fd)
        : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
    ~PosixOutputFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(temp_.c_str());
    }
    PosixOutputFile(const PosixOutputFile&) = delete;
    PosixOutputFile& operator=(const PosixOutputFile&) = delete;

    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            ssize_t put = ::write(fd_, data, n);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) Fail(errno);
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    }

    void Commit() override {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail(errno);
        if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
        committed_ = true;
    }

private:
    [[noreturn]] void Fail(int error) { throw EFileError(FileMessage("Cannot write file", path_, error)); }

    std::string path_;
    std::string temp_;
    int fd_;
    bool committed_ = false;
};

}  // namespace

std::string_view PathDelimiters() { return "/"; }

std::string FullPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (!ec) p = cwd / p;
    }
    return p.lexically_normal().string();
}

std::string ExecutablePath() {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : target.string();
}

std::unique_ptr<InputFile> OpenInputFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError(FileMessage("Cannot open file", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw EFileError(FileMessage("Cannot open file", path, error));
    }
    return std::make_unique<PosixInputFile>(fd, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw EFileError(FileMessage("Cannot create file", path, EISDIR));
    static std::atomic<unsigned> counter{0};
    for (;;) {
        // Beside the target, so the final rename stays on one file system.
        std::string temp = std::string(DirectoryPart(path, PathDelimiters())) + ".dotwright-" +
                           std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_unique<PosixOutputFile>(path, std::move(temp), fd);
        if (errno != EEXIST) throw EFileError(FileMessage("Cannot create file", path, errno));
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace dotwright::platform
