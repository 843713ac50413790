#pragma once
// The temporary files of a run, as a list that an interrupt handler walks to remove
// them; each OS file says when the handler may run and how it is installed.
#include <atomic>

namespace dotwright::platform {

template <class Path>
struct PendingFile {
    Path path;  // fixed before the file is listed
    PendingFile* next = nullptr;
    PendingFile* previous = nullptr;
};

// Lists `entry` first; true when the list was empty. The entry is whole before the
// handler can reach it.
template <class Path>
bool ListPending(PendingFile<Path>* volatile& first, PendingFile<Path>& entry) {
    const bool wasEmpty = first == nullptr;
    entry.next = first;
    if (first != nullptr) first->previous = &entry;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    first = &entry;
    return wasEmpty;
}

// Takes `entry` off the list, if listed; true when the list is left empty by it.
template <class Path>
bool UnlistPending(PendingFile<Path>* volatile& first, PendingFile<Path>& entry) {
    if (entry.previous != nullptr) entry.previous->next = entry.next;
    else if (first == &entry) first = entry.next;
    else return false;  // not listed
    if (entry.next != nullptr) entry.next->previous = entry.previous;
    entry.next = entry.previous = nullptr;
    return first == nullptr;
}

}  // namespace dotwright::platform
