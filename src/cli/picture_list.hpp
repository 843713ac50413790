#pragma once
// The pictures that the words of a command line or a manifest name: files as they
// are, every picture of a folder, and the files a pattern matches.
#include <string>
#include <vector>

namespace dotwright::cli {

// What one word gave: its pictures, and the folders looked in (whose entries coming
// and going change the list).
struct PictureList {
    std::vector<std::string> pictures;
    std::vector<std::string> folders;
};

// Whether the file's first bytes are a picture of a format the readers know.
bool IsPictureFile(const std::string& path);

// One word: a folder gives every picture in it sorted by name (those of its folders
// too, in place, when `recursive`), other files being left out; a pattern (where
// `patterns`, and no file has that very name) the files it matches; anything else itself. Throws FileError
// "WORD: ..." when a folder holds no picture or a pattern matches no file.
PictureList ExpandPictureWord(const std::string& word, bool recursive, bool patterns);

// The pictures of a command line's words, patterns expanded where the shell did not.
std::vector<std::string> ExpandPictureWords(const std::vector<std::string>& words, bool recursive);

}  // namespace dotwright::cli
