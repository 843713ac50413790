// ReadDirectoryChangesW: one folder handle a folder, read overlapped, the changes
// filtered by the names of the files watched.
#include "platform/text_win32.hpp"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "errors.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "platform/watch.hpp"

namespace dotwright::platform {
namespace {

constexpr DWORD kSettleMilliseconds = 150;
constexpr DWORD kChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                           FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

// File names on Windows match whatever their case, so both sides of each comparison go through
// here. A to Z are lowered, other bytes stay as they are.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

}  // namespace

struct FileWatch::State {
    // Held through a pointer because the system writes to `overlapped` and `buffer` while a read
    // is pending, so neither may move when the vector grows.
    struct Folder {
        HANDLE handle = INVALID_HANDLE_VALUE;
        HANDLE event = nullptr;
        OVERLAPPED overlapped{};
        alignas(DWORD) char buffer[16384];
        bool whole = false;
        std::set<std::string> names;  // lower case
    };
    std::vector<std::unique_ptr<Folder>> folders;

    void Close() {
        for (auto& f : folders) {
            ::CancelIo(f->handle);
            ::CloseHandle(f->handle);
            ::CloseHandle(f->event);
        }
        folders.clear();
    }

    // Puts one read on the folder. The event is reset before it, since a reset afterwards could
    // wipe out the signal of a read that completed at once.
    static void Start(Folder& f) {
        ::ResetEvent(f.event);
        f.overlapped = OVERLAPPED{};
        f.overlapped.hEvent = f.event;
        if (!::ReadDirectoryChangesW(f.handle, f.buffer, sizeof f.buffer, FALSE, kChanges, nullptr, &f.overlapped, nullptr))
            throw FileError("Cannot watch files. " + Reason(::GetLastError()));
    }

    // The changes of a folder whose read completed; true when one concerns a file watched.
    static bool Take(Folder& f) {
        DWORD got = 0;
        bool hit = false;
        if (!::GetOverlappedResult(f.handle, &f.overlapped, &got, FALSE) || got == 0) {
            hit = true;  // too many changes to hold: take it as one
        } else {
            for (DWORD at = 0;;) {
                FILE_NOTIFY_INFORMATION info;
                std::memcpy(&info, f.buffer + at, sizeof info);
                // The copy in `info` has room for the first character of the name, so the name is
                // read from the buffer itself.
                const auto* name = reinterpret_cast<const wchar_t*>(f.buffer + at + offsetof(FILE_NOTIFY_INFORMATION, FileName));
                // The length is in bytes and no zero ends the name: a.png is 10 bytes, so 5
                // characters.
                const std::string file = Lower(Narrow(name, info.FileNameLength / sizeof(wchar_t)));
                if (f.whole || f.names.count(file) != 0) hit = true;
                if (info.NextEntryOffset == 0) break;
                at += info.NextEntryOffset;
            }
        }
        // The next read reuses the buffer, so it starts once the last record is taken; without it
        // this folder would wake no one again.
        Start(f);
        return hit;
    }
};

FileWatch::FileWatch() : state_(std::make_unique<State>()) {}

FileWatch::~FileWatch() { state_->Close(); }

void FileWatch::Watch(const std::vector<std::string>& paths) {
    state_->Close();
    std::map<std::string, State::Folder*> byFolder;
    for (const std::string& path : paths) {
        const bool folder = IsFolder(path);
        std::string where = folder ? path : std::string(DirectoryPart(path, PathDelimiters()));
        if (where.empty()) where = ".";
        // Keyed by the full path in lower case, so Pics and PICS share one handle and one read.
        // `f` refers to the map's own slot, null the first time a folder is met.
        State::Folder*& f = byFolder[Lower(FullPath(where))];
        if (f == nullptr) {
            if (state_->folders.size() == MAXIMUM_WAIT_OBJECTS)
                throw FileError("Cannot watch more than " + std::to_string(MAXIMUM_WAIT_OBJECTS) +
                                " folders: keep the pictures in fewer folders");
            auto made = std::make_unique<State::Folder>();
            made->handle = ::CreateFileA(where.c_str(), FILE_LIST_DIRECTORY,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
            if (made->handle == INVALID_HANDLE_VALUE)
                throw FileError("Cannot watch folder \"" + FullPath(where) + "\". " + Reason(::GetLastError()));
            made->event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
            f = made.get();
            // Stored before the read starts, so that Close finds the handles if Start throws.
            state_->folders.push_back(std::move(made));
            State::Start(*f);
        }
        if (folder) f->whole = true;
        else f->names.insert(Lower(std::string(FileNamePart(path, PathDelimiters()))));
    }
}

void FileWatch::Wait() {
    std::vector<HANDLE> events;
    // Event i belongs to folder i, which is how the index that a wait returns leads back to the
    // folder to take.
    for (const auto& f : state_->folders) events.push_back(f->event);
    // A wait on no handles fails at once, and with nothing watched no change can come.
    if (events.empty()) {
        ::Sleep(INFINITE);
        return;
    }
    const auto count = static_cast<DWORD>(events.size());
    for (bool hit = false; !hit;) {
        const DWORD which = ::WaitForMultipleObjects(count, events.data(), FALSE, INFINITE);
        if (which >= WAIT_OBJECT_0 + count) throw FileError("Cannot watch files. " + Reason(::GetLastError()));
        hit = State::Take(*state_->folders[which - WAIT_OBJECT_0]);
    }
    // Then until quiet.
    for (;;) {
        const DWORD which = ::WaitForMultipleObjects(count, events.data(), FALSE, kSettleMilliseconds);
        // A timeout is 258, above any index since at most 64 folders are held, so it ends the
        // loop; each change before that starts the 150 ms anew.
        if (which >= WAIT_OBJECT_0 + count) break;
        State::Take(*state_->folders[which - WAIT_OBJECT_0]);
    }
}

}  // namespace dotwright::platform
