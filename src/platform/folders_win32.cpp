// windows.h comes with the shared text conversions, set up once there.
#include "platform/text_win32.hpp"

#include <algorithm>

#include "errors.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"

namespace dotwright::platform {

std::vector<FolderEntry> ListFolder(const std::string& path) {
    std::string base = path;
    // Nothing is added after ":", because "C:" means the current folder of that drive and "C:\"
    // its root. An empty path stays empty, so the search is for "*" in the current folder.
    if (!base.empty() && base.back() != '\\' && base.back() != '/' && base.back() != ':') base += '\\';
    WIN32_FIND_DATAA found{};
    const HANDLE h = ::FindFirstFileA((base + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        throw FileError("Cannot read folder \"" + FullPath(path) + "\". " + Reason(::GetLastError()));
    std::vector<FolderEntry> entries;
    // FindFirstFileA has already filled in the first entry, so the body runs before the next one
    // is asked for.
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileA(h, &found));
    // Taken before FindClose, which may set an error of its own. The loop ends on the last entry
    // and on failure alike, and only this code tells them apart.
    const DWORD error = ::GetLastError();
    ::FindClose(h);
    if (error != ERROR_NO_MORE_FILES) throw FileError("Cannot read folder \"" + FullPath(path) + "\". " + Reason(error));
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileStamp StampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
    // 4294967301.
    const auto size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const auto ticks = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime;
    // 100-nanosecond ticks.
    return {true, size, static_cast<std::int64_t>(ticks) * 100};
}

// Windows hands a program its command line as typed: cmd.exe and PowerShell leave
// *.png as it is.
bool ShellExpandsPatterns() { return false; }

bool NamesFoldCase() { return true; }

}  // namespace dotwright::platform
