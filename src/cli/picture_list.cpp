/*
 * Turns the words that name pictures into a flat list of paths. ExpandPictureWords takes the words
 * in order and hands each to ExpandPictureWord, which tries it as a pattern, then as a folder, and
 * otherwise keeps it as it stands. Files found in a folder must pass IsPictureFile, which looks at
 * their first bytes; files matched by a pattern or named outright are not tested here.
 */
#include "cli/picture_list.hpp"
#include "picture/formats.hpp"

#include "errors.hpp"
#include "picture/picture.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"

namespace dotwright::cli {
namespace {

// A folder's pictures, in the order of their names.
void AddFolder(const std::string& folder, bool recursive, PictureList& list) {
    list.folders.push_back(folder);
    const std::string_view delimiters = platform::PathDelimiters();
    // Reads the last character, so the folder must not be empty. A delimiter already there is
    // kept: "pics/" gives "pics/a.png", not "pics//a.png".
    const std::string base = delimiters.find(folder.back()) != std::string_view::npos ? folder : folder + "/";
    for (const platform::FolderEntry& e : platform::ListFolder(folder)) {
        if (e.name[0] == '.') continue;  // hidden, as an editor's backups and a version control's folders are
        const std::string path = base + e.name;
        if (e.folder) {
            if (recursive) AddFolder(path, recursive, list);
        } else if (IsPictureFile(path)) {
            list.pictures.push_back(path);
        }
    }
}

}  // namespace

bool IsPictureFile(const std::string& path) {
    const auto file = platform::TryOpenInputFile(path);
    if (!file) return false;
    std::uint8_t head[picture::kSignatureBytes] = {};
    std::size_t got = 0;
    try {
        got = file->ReadAt(0, head, sizeof head);
    } catch (const Failure&) {
        // A file that cannot be read counts as no picture, so it does not stop the listing of its
        // folder.
        return false;
    }
    for (const picture::PictureFormat& format : picture::PictureFormats())
        if (got > 0 && format.signature(head, got)) return true;
    return false;
}

PictureList ExpandPictureWord(const std::string& word, bool recursive, bool patterns) {
    PictureList list;
    // A file of that very name is itself, [ and all: Windows names may hold one.
    if (word != "-" && patterns && platform::HasPattern(word) && !platform::StampOf(word).exists) {
        list.pictures = platform::ExpandPattern(word);
        if (list.pictures.empty()) throw FileError(word + ": no file matches this pattern");
        std::string folder(platform::DirectoryPart(word, platform::PathDelimiters()));
        if (folder.size() > 1) folder.pop_back();  // the folder, not its delimiter
        list.folders.push_back(folder.empty() ? "." : folder);
        return list;
    }
    if (word != "-" && platform::IsFolder(word)) {
        AddFolder(word, recursive, list);
        // Tested here and not in AddFolder, so a subfolder without pictures is no error while
        // another holds one.
        if (list.pictures.empty())
            throw FileError(word + ": the folder holds no picture (" + picture::PictureFormatNames() + ")");
        return list;
    }
    list.pictures.push_back(word);
    return list;
}

std::vector<std::string> ExpandPictureWords(const std::vector<std::string>& words, bool recursive) {
    std::vector<std::string> all;
    const bool patterns = !platform::ShellExpandsPatterns();
    for (const std::string& word : words)
        for (std::string& p : ExpandPictureWord(word, recursive, patterns).pictures) all.push_back(std::move(p));
    return all;
}

}  // namespace dotwright::cli
