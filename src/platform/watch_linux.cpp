// inotify: one watch a folder, its events filtered by the names of the files watched.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "errors.hpp"
#include "platform/folders.hpp"
#include "platform/paths.hpp"
#include "platform/watch.hpp"

namespace dotwright::platform {
namespace {

constexpr int kSettleMilliseconds = 150;
// A save that renames a new file over the old one shows as IN_MOVED_TO, one that writes in place
// as IN_MODIFY and IN_CLOSE_WRITE, so both kinds are asked for.
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MODIFY;

}  // namespace

struct FileWatch::State {
    int fd = -1;
    // Per watch: the names it stands for; empty for a folder watched whole.
    std::map<int, std::set<std::string>> names;
    std::map<int, bool> whole;

    // Reads the events there are; true when one concerns a watched file.
    bool Drain() {
        alignas(inotify_event) char buffer[16384];
        bool hit = false;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // The descriptor is non-blocking, so an emptied queue ends the loop here with EAGAIN
            // instead of hanging.
            if (got <= 0) return hit;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                inotify_event e;
                std::memcpy(&e, buffer + at, sizeof e);
                const char* name = buffer + at + sizeof(inotify_event);
                // The kernel pads the name with zero bytes and e.len counts them, so strnlen finds
                // the true length; an event on the folder itself carries no name.
                const std::string file = e.len > 0 ? std::string(name, ::strnlen(name, e.len)) : std::string();
                // After an overflow events were lost, so it counts as a hit. An event still queued
                // from a watch since removed finds a blank entry, made by [], and matches nothing.
                if (whole[e.wd] || (e.mask & IN_Q_OVERFLOW) != 0 || names[e.wd].count(file) != 0) hit = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
            }
        }
    }
};

FileWatch::FileWatch() : state_(std::make_unique<State>()) {
    state_->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (state_->fd < 0) throw FileError(std::string("Cannot watch files. ") + std::strerror(errno));
}

FileWatch::~FileWatch() { ::close(state_->fd); }

void FileWatch::Watch(const std::vector<std::string>& paths) {
    for (const auto& [wd, unused] : state_->names) ::inotify_rm_watch(state_->fd, wd);
    state_->names.clear();
    state_->whole.clear();
    for (const std::string& path : paths) {
        const bool folder = IsFolder(path);
        std::string where = folder ? path : std::string(DirectoryPart(path, PathDelimiters()));
        if (where.empty()) where = ".";
        // Adding a folder again returns the descriptor it already has, so a/x.png and a/y.png
        // gather in one set of names under one watch.
        const int wd = ::inotify_add_watch(state_->fd, where.c_str(), kEvents);
        if (wd < 0) throw FileError("Cannot watch folder \"" + FullPath(where) + "\". " + std::strerror(errno));
        if (folder) state_->whole[wd] = true;
        else state_->names[wd].insert(std::string(FileNamePart(path, PathDelimiters())));
        // try_emplace leaves an entry already there, so a folder watched whole stays so when a
        // file in it is listed as well.
        state_->whole.try_emplace(wd, false);
        state_->names.try_emplace(wd);
    }
}

// Drains until an event matches; after that every further event, matching or not, starts the 150
// ms of quiet anew.
void FileWatch::Wait() {
    pollfd p{state_->fd, POLLIN, 0};
    for (;;) {
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) throw FileError(std::string("Cannot watch files. ") + std::strerror(errno));
        if (state_->Drain()) break;
    }
    // Then until quiet.
    while (::poll(&p, 1, kSettleMilliseconds) > 0) state_->Drain();
}

}  // namespace dotwright::platform
