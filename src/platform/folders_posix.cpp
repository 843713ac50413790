/*
 * Lists folders and stamps files through opendir, readdir and stat. ListFolder takes an entry's
 * kind from readdir where it is given and falls back on IsFolder for links and unknown types.
 * IsFolder and StampOf both use stat, which follows links, so a link is judged by its target.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "errors.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"

namespace dotwright::platform {

std::vector<FolderEntry> ListFolder(const std::string& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
    if (!folder)
        throw FileError("Cannot read folder \"" + FullPath(path) + "\". " + std::strerror(errno));
    std::vector<FolderEntry> entries;
    const std::string base = path.empty() || path.back() == '/' ? path : path + "/";
    // readdir returns null both at the end and on failure, so errno is cleared before each call,
    // also after a continue; this wipes what the stat in IsFolder may have left.
    for (errno = 0; const dirent* e = ::readdir(folder.get()); errno = 0) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The entry's type where the file system gives it; a link is followed.
        const bool isFolder = e->d_type == DT_DIR || ((e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) && IsFolder(base + name));
        entries.push_back({name, isFolder});
    }
    if (errno != 0) throw FileError("Cannot read folder \"" + FullPath(path) + "\". " + std::strerror(errno));
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool IsFolder(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

FileStamp StampOf(const std::string& path) {
    struct stat s {};
    // Any failure of stat, not just a missing file, gives the default stamp with exists false.
    if (::stat(path.c_str(), &s) != 0) return {};
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return {true, static_cast<std::uint64_t>(s.st_size),
            static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(s.st_mtim.tv_nsec),
            static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

bool ShellExpandsPatterns() { return true; }

bool NamesFoldCase() { return false; }

}  // namespace dotwright::platform
