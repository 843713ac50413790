// Where the OS has no service for it that this build knows (POSIX hosts other than
// Linux): the files' stamps looked at four times a second.
#include <unistd.h>

#include <map>

#include "platform/folders.hpp"
#include "platform/watch.hpp"

namespace dotwright::platform {

struct FileWatch::State {
    std::map<std::string, FileStamp> stamps;  // files, and each folder's entries

    std::map<std::string, FileStamp> Now() const {
        std::map<std::string, FileStamp> now;
        for (const auto& [path, unused] : stamps) now[path] = StampOf(path);
        return now;
    }
};

FileWatch::FileWatch() : state_(std::make_unique<State>()) {}
FileWatch::~FileWatch() = default;

void FileWatch::Watch(const std::vector<std::string>& paths) {
    state_->stamps.clear();
    for (const std::string& path : paths) {
        state_->stamps[path] = StampOf(path);
        if (IsFolder(path))
            for (const FolderEntry& e : ListFolder(path)) state_->stamps[path + "/" + e.name] = StampOf(path + "/" + e.name);
    }
}

void FileWatch::Wait() {
    for (;;) {
        ::usleep(250000);
        const auto now = state_->Now();
        if (now != state_->stamps) {
            state_->stamps = now;
            break;
        }
    }
    for (;;) {
        ::usleep(150000);
        const auto now = state_->Now();
        if (now == state_->stamps) return;
        state_->stamps = now;
    }
}

}  // namespace dotwright::platform
