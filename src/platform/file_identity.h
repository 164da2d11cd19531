// Which names are one file: by the file itself where it exists (its device and inode, on
// Windows its volume and file index), whatever path, link or second hard link names it; by the
// path a name resolves to where nothing exists there yet.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnok {

// A file as the system knows it, the same however it is named.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// The file (or directory) `name` names, links followed; empty when there is none.
std::optional<FileIdentity> identifyFile(const std::string& name);

// A file that a run reads or writes, as findCollision sees it.
struct RunFile {
    std::string name;
    bool written = false; // a report or an export; otherwise a game file
    bool standardInput = false; // the game file is the standard input, whatever the name
};

// Two files of a run that are one.
struct Collision {
    std::size_t written; // the output, a position in the list
    std::size_t other; // the game file or the output before it that it is
};

// The first output that is the same file as a game file or as another output before it in
// `files`: writing it would destroy what is read, or one output would take the place of the
// other. Only a regular file, or a name where a new one would be made, counts: a pipe, a FIFO
// or a device written into (or read from) twice loses nothing.
std::optional<Collision> findCollision(const std::vector<RunFile>& files);

} // namespace varnok
