#pragma once
// What a build of many pictures asks of the OS: folders, what changed, and whether the
// shell expanded the command line's patterns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dotwright::platform {

struct FolderEntry {
    std::string name;  // within the folder
    bool folder = false;
};

// The entries of a folder but "." and "..", sorted by the bytes of their names. Throws
// FileError "Cannot read folder "FULL-PATH". REASON".
std::vector<FolderEntry> ListFolder(const std::string& path);

// True when `path` is a folder (after links).
bool IsFolder(const std::string& path);

// What tells a file's change apart: whether it is there, its size and its time of
// last change, in nanoseconds.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    // Which file it is, where the OS says so cheaply (device and inode); 0 where not.
    std::uint64_t device = 0, node = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// Whether the command line arrives with its patterns (*.png) already expanded, as a
// POSIX shell expands them; a Windows program expands them itself.
bool ShellExpandsPatterns();

// Whether names that differ only in case are one name, as on Windows.
bool NamesFoldCase();

// True when `word` holds a pattern character: *, ? or [.
bool HasPattern(std::string_view word);

// Whether `name` matches `pattern`: * any run of characters, ? one, [abc], [a-z] and
// [!a] one of a set or not of it; the rest as it is (case folded where NamesFoldCase).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The files (not folders) that a pattern names, sorted by name in each folder; patterns
// may stand in any part of the path. A name that begins with "." matches only a
// pattern part that begins with "." too, as shells have it. Empty when none matches.
std::vector<std::string> ExpandPattern(const std::string& pattern);

}  // namespace dotwright::platform
