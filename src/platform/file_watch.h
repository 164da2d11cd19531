// A game file followed while another program appends to it: what it is at a moment (which
// file, how large), its bytes read at any offset, and a wait for it to change. On Linux the
// wait is woken by the system's file notification (inotify) and looks at the file at an
// interval besides, for what notification misses (a file on a network file system, a link
// whose target moves); elsewhere, and where notification cannot be had, it looks at the
// interval alone.
#pragma once

#include "platform/block_reader.h"
#include "platform/file_identity.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace varnok {

// The file a name stands for at a moment.
struct FileState {
    bool exists = false;
    bool regular = false; // a regular file (links followed)
    FileIdentity identity; // which file, so that one put in its place is told apart
    std::uint64_t size = 0;
};

FileState fileStateOf(const std::string& path);

// The bytes of an open file at any offset, for one thread at a time.
RangeSource fileRange(std::FILE* file);

// What a wait watches. Plain data; stopWatching gives back what startWatching took.
struct FileWatch {
    std::string path;
    std::string baseName; // of the path, for the notifications about its directory
    int notification = -1; // the inotify descriptor; -1: the interval alone
    int fileWatch = -1; // the file itself (links followed), -1: none
    int directoryWatch = -1; // its directory, for a file made, replaced or removed
    FileIdentity watched; // the file that fileWatch watches
};

// Starts watching `path`; without notification the wait only looks at the interval.
void startWatching(FileWatch& watch, const std::string& path);

void stopWatching(FileWatch& watch);

// Returns after `seconds` at the latest, at once when the file may have changed (a
// notification) or a stop is asked for (run_signals.h).
void waitForChange(FileWatch& watch, double seconds);

} // namespace varnok
