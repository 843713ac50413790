#pragma once
// Waiting for files to change, for a build that follows its inputs (--watch).
#include <memory>
#include <string>
#include <vector>

namespace dotwright::platform {

class FileWatch {
public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Watches these files and folders from now on, in place of those before: a file
    // changes when it is written, replaced, made or removed; a folder when any entry
    // of it does. Throws FileError when the OS will not watch one's folder.
    void Watch(const std::vector<std::string>& paths);

    // Blocks until something watched changes, then until the changes have stopped for
    // a moment (an editor's save is several), so that one save is one wake.
    void Wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace dotwright::platform
