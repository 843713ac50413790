// windows.h comes with the shared text conversions, set up once there.
#include "platform/text_win32.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwctype>
#include <iterator>
#include <limits>
#include <string>

#include "errors.hpp"
#include "platform/paths.hpp"
#include "platform/files.hpp"
#include "platform/pending_files.hpp"

namespace dotwright::platform {
namespace {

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
                throw TruncatedFile("Stream read error");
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

// Ctrl-C, Ctrl-Break and closing the console window end the process through handlers
// that the system runs on a thread of their own; this one first removes every temporary
// file of the run, each open for that with FILE_SHARE_DELETE. The list and the moves
// into place share one lock, which the handler keeps until the process ends: a signal
// comes before the moves (all old) or after them (all new).
class InterruptCleanup {
public:
    using Entry = PendingFile<std::wstring>;

    // Takes the lock; a thread that holds it already (CommitAll) goes on holding it.
    class Hold {
    public:
        Hold() {
            if (depth_++ == 0) ::AcquireSRWLockExclusive(&lock_);
        }
        ~Hold() {
            if (--depth_ == 0) ::ReleaseSRWLockExclusive(&lock_);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        static inline thread_local int depth_ = 0;
    };

    // Call with the lock held.
    static void Add(Entry& entry) {
        if (ListPending(first_, entry)) ::SetConsoleCtrlHandler(OnControl, TRUE);
    }
    // Call with the lock held.
    static void Remove(Entry& entry) {
        if (UnlistPending(first_, entry)) ::SetConsoleCtrlHandler(OnControl, FALSE);
    }

private:
    static BOOL WINAPI OnControl(DWORD) {
        ::AcquireSRWLockExclusive(&lock_);  // never let go: the process is ending
        for (Entry* e = first_; e != nullptr; e = e->next) ::DeleteFileW(e->path.c_str());
        return FALSE;  // the system's own handler then ends the process as usual
    }

    static inline SRWLOCK lock_ = SRWLOCK_INIT;
    static inline Entry* volatile first_ = nullptr;
};

// Writes to a handle; every failure names the user's path.
class HandleOutput : public OutputFile {
public:
    HandleOutput(std::string path, HANDLE h, std::size_t piece) : path_(std::move(path)), file_(h), piece_(piece) {}

    // Bytes as given: the text already holds its CR LF line ends.
    void Write(const char* data, std::size_t n) override {
        while (n > 0) {
            const DWORD want = static_cast<DWORD>(std::min(n, piece_));
            DWORD put = 0;
            if (!::WriteFile(file_.get(), data, want, &put, nullptr)) Fail(::GetLastError());
            data += put;
            n -= put;
        }
    }

protected:
    [[noreturn]] void Fail(DWORD error) { throw FileError(FileMessage("Cannot write file", path_, error)); }

    std::string path_;
    Handle file_;
    std::size_t piece_;
};

// Runs that replace one file take turns at the last step: under Wine, ReplaceFileW
// moves the old file aside first, and a second run meeting that half-done step fails
// and leaves Wine's own temporary file behind; Windows reports sharing violations.
class TargetTurn {
public:
    explicit TargetTurn(const std::wstring& target) {
        std::wstring_view name(target);
        if (name.rfind(L"\\\\?\\", 0) == 0) name.remove_prefix(4);  // one file, however it is reached
        std::uint64_t hash = 14695981039346656037ull;                // FNV-1a, without case
        for (wchar_t c : name) {
            hash ^= static_cast<std::uint64_t>(std::towupper(static_cast<wint_t>(c)));
            hash *= 1099511628211ull;
        }
        std::wstring object = L"Local\\dotwright-";
        for (int shift = 60; shift >= 0; shift -= 4) object += L"0123456789abcdef"[(hash >> shift) & 15];
        mutex_ = ::CreateMutexW(nullptr, FALSE, object.c_str());
        if (mutex_ == nullptr) return;
        // A run that never lets go (stopped in a debugger) delays the others, never stops them.
        const DWORD waited = ::WaitForSingleObject(mutex_, 30000);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~TargetTurn() {
        if (owned_) ::ReleaseMutex(mutex_);
        if (mutex_ != nullptr) ::CloseHandle(mutex_);
    }
    TargetTurn(const TargetTurn&) = delete;
    TargetTurn& operator=(const TargetTurn&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};

// A file, written beside its target and moved over it when complete.
class ReplacingOutput : public HandleOutput {
public:
    // Call with the lock held: the temporary file is listed for removal at once.
    ReplacingOutput(std::string path, std::wstring target, std::wstring temp, HANDLE h)
        : HandleOutput(std::move(path), h, 1u << 30), target_(std::move(target)) {
        temp_.path = std::move(temp);
        InterruptCleanup::Add(temp_);
    }
    ~ReplacingOutput() override {
        file_.Close();
        InterruptCleanup::Hold hold;
        if (!committed_) ::DeleteFileW(temp_.path.c_str());
        InterruptCleanup::Remove(temp_);
    }
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    void Commit() override {
        if (!file_.Close()) Fail(::GetLastError());
        TargetTurn turn(target_);
        InterruptCleanup::Hold hold;
        // ReplaceFileW keeps the old file's attributes and security descriptor.
        DWORD error = ::GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES
                          ? Retried([&] {
                                return ::ReplaceFileW(target_.c_str(), temp_.path.c_str(), nullptr,
                                                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
                            })
                          : ERROR_FILE_NOT_FOUND;
        // Nothing to replace, or the old file removed without the new one taking its name.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            error = Retried([&] { return ::MoveFileExW(temp_.path.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING); });
        if (error != ERROR_SUCCESS) Fail(error);
        committed_ = true;
        InterruptCleanup::Remove(temp_);
    }

private:

    // Other programs (indexers, virus scanners) hold a file for a moment; so may another
    // program's run.
    template <class Step>
    static DWORD Retried(Step step) {
        for (int attempt = 0;; ++attempt) {
            if (step()) return ERROR_SUCCESS;
            const DWORD error = ::GetLastError();
            const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                              error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
            if (!busy || attempt == 100) return error;
            ::Sleep(10);
        }
    }

    std::wstring target_;
    InterruptCleanup::Entry temp_;
    bool committed_ = false;
};

// A device, written where it is, in pieces a console takes at once.
class InPlaceOutput : public HandleOutput {
public:
    InPlaceOutput(std::string path, HANDLE h) : HandleOutput(std::move(path), h, 32768) {}

    void Commit() override {
        if (!file_.Close()) Fail(::GetLastError());
    }
};

[[noreturn]] void CannotCreate(const std::string& path, DWORD error) {
    throw FileError(FileMessage("Cannot create file", path, error));
}

std::wstring FullPathW(const std::wstring& wide) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return wide;
        if (length < full.size()) return full.substr(0, length);
        full.resize(length);  // the length asked for counts the terminating zero
    }
}

// The path of an open file with every link on the way resolved; empty when unknown.
std::wstring FinalPath(HANDLE h) {
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
        if (length == 0) return std::wstring();
        if (length < final.size()) return final.substr(0, length);
        final.resize(length + 1);
    }
}

// NUL, CON, PRN, AUX, COM1-COM9 and LPT1-LPT9 name devices in every folder, whatever
// their case or extension; so does every name under \\.\. Under \\?\ names are literal.
bool IsDeviceName(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
    if (path.rfind("\\\\?\\", 0) == 0) return false;
    std::string_view rest(path);
    if (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);  // COM1:
    std::string name(FileNamePart(rest, PathDelimiters()));
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX") return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

std::unique_ptr<OutputFile> WriteInPlace(const std::string& path, const std::wstring& wide) {
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) CannotCreate(path, ::GetLastError());
    return std::make_unique<InPlaceOutput>(path, h);
}

// A new file beside `target`; `attributes` are those of the file it will replace, if any.
std::unique_ptr<OutputFile> WriteBeside(const std::string& path, const std::wstring& target,
                                        const DWORD* attributes) {
    static std::atomic<unsigned> counter{0};
    const DWORD kept = attributes != nullptr
                           ? *attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                           : 0;
    const std::wstring folder = target.substr(0, target.find_last_of(L"\\/:") + 1);
    InterruptCleanup::Hold hold;
    for (;;) {
        // Beside the target, so the final move stays on one volume.
        std::wstring temp = folder + L".dotwright-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++) + L".tmp";
        HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return std::make_unique<ReplacingOutput>(path, target, std::move(temp), h);
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) CannotCreate(path, error);
    }
}

}  // namespace

// Windows has no signal for it: a write past a limit fails as any write does.
void WritesPastTheSizeLimitFail() {}

std::unique_ptr<InputFile> TryOpenInputFile(const std::string& path) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<Win32InputFile>(h);
    if (!file->Measure()) return nullptr;
    return file;
}

std::unique_ptr<InputFile> OpenInputFile(const std::string& path) {
    // Others may go on reading, writing or renaming the file meanwhile, as on other hosts.
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError(FileMessage("Cannot open file", path, ::GetLastError()));
    auto file = std::make_unique<Win32InputFile>(h);
    if (!file->Measure()) throw FileError(FileMessage("Cannot open file", path, ::GetLastError()));
    return file;
}

namespace {

// Up to `n` bytes from a pipe, console or device, 0 at its end.
template <class Fail>
std::size_t ReadSome(HANDLE h, void* dst, std::size_t n, Fail fail) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (::ReadFile(h, dst, want, &got, nullptr)) return got;
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    fail(error);
    return 0;
}

}  // namespace

std::unique_ptr<InputFile> OpenPictureInput(const std::string& path) {
    HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw FileError(FileMessage("Cannot open file", path, ::GetLastError()));
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        auto file = std::make_unique<Win32InputFile>(h);
        if (!file->Measure()) throw FileError(FileMessage("Cannot open file", path, ::GetLastError()));
        return file;
    }
    auto owned = std::make_shared<Handle>(h);
    return StreamInputFile([owned, path](void* dst, std::size_t n) {
        return ReadSome(owned->get(), dst, n, [&](DWORD error) {
            throw FileError(FileMessage("Cannot read file", path, error));
        });
    });
}

std::unique_ptr<InputFile> StandardInputStream() {
    return StreamInputFile([](void* dst, std::size_t n) {
        return ReadSome(::GetStdHandle(STD_INPUT_HANDLE), dst, n, [](DWORD error) {
            throw FileError("Cannot read standard input. " + Reason(error));
        });
    });
}

// Each move takes the lock itself; this hold spans them all.
struct InterruptHold::State {
    InterruptCleanup::Hold hold;
};
InterruptHold::InterruptHold() : state_(std::make_unique<State>()) {}
InterruptHold::~InterruptHold() = default;

std::unique_ptr<OutputFile> CreateOutputFile(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (IsDeviceName(path)) return WriteInPlace(path, wide);
    // What the name leads to, through any links: a file, a folder or a device.
    Handle probe(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!probe.valid()) {
        const DWORD error = ::GetLastError();
        // The attributes of the name itself, not of what a link leads to.
        DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return WriteBeside(path, FullPathW(wide), nullptr);
        // A link that leads nowhere: moving a file over it would replace the link itself.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) CannotCreate(path, error);
        // There but not to be opened at all (held by another process): judged by its attributes.
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            CannotCreate(path, ERROR_ACCESS_DENIED);
        return WriteBeside(path, FullPathW(wide), &attributes);
    }
    if (::GetFileType(probe.get()) != FILE_TYPE_DISK) {
        probe.Close();
        return WriteInPlace(path, wide);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(probe.get(), &info)) CannotCreate(path, ::GetLastError());
    // What creating the file itself would report: a folder or a read-only file is refused
    // here, not only when the finished text is moved over it.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        CannotCreate(path, ERROR_ACCESS_DENIED);
    std::wstring target = FinalPath(probe.get());
    if (target.empty()) target = FullPathW(wide);
    probe.Close();
    return WriteBeside(path, target, &info.dwFileAttributes);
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

bool IsSameDestination(const std::string& a, const std::string& b) {
    if (IsSameFile(a, b)) return true;
    // File names are compared without case, as the file system does.
    auto where = [](const std::string& path) {
        std::wstring full = FullPathW(Widen(path));
        if (full.rfind(L"\\\\?\\", 0) == 0) full.erase(0, 4);
        for (wchar_t& c : full) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        return full;
    };
    return where(a) == where(b);
}

bool IsMissing(const std::string& path) {
    const std::wstring wide = Widen(path);
    if (wide.empty() || ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace dotwright::platform
