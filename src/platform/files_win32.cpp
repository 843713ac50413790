#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/errors.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"

namespace dotwright::platform {
namespace {

// The program's text is single-byte in the ANSI code page, as the command line gives it;
// the wide forms exist only to reach the file services.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wide <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), wide);
    return out;
}

std::string Narrow(const wchar_t* text, std::size_t size) {
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::string();
    const int length = static_cast<int>(size);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The system's own text for an error code, without the line end it comes with.
std::string Reason(DWORD error) {
    char* buffer = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "System error " + std::to_string(error) + ".";
    return text;
}

std::string FileMessage(const char* what, const std::string& path, DWORD error) {
    return std::string(what) + " \"" + FullPath(path) + "\". " + Reason(error);
}

// One open file handle, closed when its owner goes.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now; false when the system reports a failure (e.g. data it could not write).
    bool Close() {
        if (!valid()) return true;
        const BOOL ok = ::CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE h_;
};

class Win32InputFile : public InputFile {
public:
    explicit Win32InputFile(HANDLE h) : file_(h) {}

    // Reads the size once; false with the system's error code left for the caller.
    bool Measure() {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file_.get(), &size)) return false;
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }

    std::uint64_t Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, void* dst, std::size_t n) override {
        std::size_t done = 0;
        auto* out = static_cast<char*>(dst);
        while (done < n) {
            const std::uint64_t at = offset + done;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(file_.get(), out + done, want, &got, &where)) {
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                throw EReadError("Stream read error");
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    Handle file_;
    std::uint64_t size_ = 0;
};

class Win32OutputFile : public OutputFile {
public:
    Win32OutputFile(std::string path, std::wstring target, std::wstring temp, HANDLE h)
        : path_(std::move(path)), target_(std::move(target)), temp_(std::move(temp)), file_(h) {}
    ~Win32OutputFile() override {
        file_.Close();
        if (!committed_) ::DeleteFileW(temp_.c_str());
    }
    Win32OutputFile(const Win32OutputFile&) = delete;
    Win32OutputFile& operator=(const Win32OutputFile&) = delete;

    // Bytes as given: the text already holds its CR LF line ends.
    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
            DWORD put = 0;
            if (!::WriteFile(file_.get(), data, want, &put, nullptr)) Fail(::GetLastError());
            data += put;
            n -= put;
        }
    }

    void Commit() override {
        if (!file_.Close()) Fail(::GetLastError());
        if (!::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail(::GetLastError());
        committed_ = true;
    }

private:
    [[noreturn]] void Fail(DWORD error) { throw EFileError(FileMessage("Cannot write file", path_, error)); }

    std::string path_;
    std::wstring target_;
    std::wstring temp_;
    Handle file_;
    bool committed_ = false;
};

}  // namespace

std::string_view PathDelimiters() { return "\\/:"; }

std::string FullPath(const std::string& path) {
    // An empty path names the current directory itself, as on other hosts.
    const std::wstring wide = path.empty() ? std::wstring(L".\\") : Widen(path);
    if (wide.empty()) return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) return Narrow(full.data(), length);
        full.resize(length);  // the length asked for counts the terminating zero
    }
}

std::string ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::string();
        if (length < name.size()) return Narrow(name.data(), length);
        if (name.size() >= 32768) return std::string();  // longer than any Windows path
        name.resize(name.size() * 2);
    }
}

std::unique_ptr<InputFile> OpenInputFile(const std::string& path) {
    // Others may go on reading, writing or renaming the file meanwhile, as on other hosts.
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EFileError(FileMessage("Cannot open file", path, ::GetLastError()));
    auto file = std::make_unique<Win32InputFile>(h);
    if (!file->Measure()) throw EFileError(FileMessage("Cannot open file", path, ::GetLastError()));
    return file;
}

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) {
    const std::wstring target = Widen(path);
    // What creating the file itself would report: a directory or a read-only file is refused
    // here, not only when the finished text is moved over it.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        throw EFileError(FileMessage("Cannot create file", path, ERROR_ACCESS_DENIED));
    static std::atomic<unsigned> counter{0};
    for (;;) {
        // Beside the target, so the final move stays on one volume.
        const std::string temp = std::string(DirectoryPart(path, PathDelimiters())) + ".dotwright-" +
                                 std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
        std::wstring wideTemp = Widen(temp);
        HANDLE h = ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return std::make_unique<Win32OutputFile>(path, target, std::move(wideTemp), h);
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            throw EFileError(FileMessage("Cannot create file", path, error));
    }
}

bool IsSameFile(const std::string& a, const std::string& b) {
    struct Identity {
        DWORD volume, high, low;
    };
    auto identify = [](const std::string& path, Identity& id) {
        // No access asked for: only the file's identity is read; directories need the backup flag.
        Handle h(::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return false;
        id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
        return true;
    };
    Identity ia{}, ib{};
    if (!identify(a, ia) || !identify(b, ib)) return false;
    return ia.volume == ib.volume && ia.high == ib.high && ia.low == ib.low;
}

}  // namespace dotwright::platform
