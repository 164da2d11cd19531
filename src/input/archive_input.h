// zip, 7z and tar archives read through libarchive: the members that are regular files one
// after the other, in the archive's order, as if they were one file; a member compressed as a
// whole is decoded too. A damaged or cut-off archive is a failure that names it, never a
// shorter file of games.
#pragma once

#include "input/decompression.h"
#include "input/input_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace varnok {

// The archive's state, defined with its reader.
struct GameArchive;
struct GameArchiveDeleter {
    void operator()(GameArchive* source) const noexcept;
};
using GameArchivePointer = std::unique_ptr<GameArchive, GameArchiveDeleter>;

// Where an archive's bytes come from: a regular file read at any offset (a zip's or a 7z's
// directory is at its end), or else a feed read from start to end.
struct ArchiveSource {
    std::FILE* file = nullptr; // not closed by the archive
    std::int64_t fileBase = 0; // the archive's first byte in the file
    GameByteFeed feed; // where there is no file
};

// The shared library of libarchive, which a Linux build loads the first time an archive is
// opened (unless it was configured to link it): a run that reads no archive then never loads
// it, nor the libraries that it needs in turn.
inline constexpr const char* ARCHIVE_LIBRARY_FILE = "libarchive.so.13";

// Why archives of `kind` cannot be read where the build loads libarchive and it cannot be
// loaded (unreadableFormat, with the loader's words); empty where it can, or is linked. Loads
// it the first time it is asked.
InputFailure archiveLibraryFailure(const char* kind);

// Loads the library `fileName` as libarchive is loaded, looks up the functions the reading
// needs and closes it again: the loader's words where it cannot be had, else empty (also in a
// build that links libarchive, which loads nothing).
std::string tryArchiveLibrary(const char* fileName);

// Whether this build loads libarchive when it opens the first archive.
bool archiveLibraryLoadedAtRun();

// Opens an archive of `kind` ("zip", "7z" or "tar") over its source; nullptr, with the failure
// set, where it cannot be opened.
GameArchivePointer openArchive(const char* kind, ArchiveSource source, InputFailure& failure);

// Fills `buffer` with up to `size` bytes of the members' text and returns how many; fewer only
// after the last member, or just before a failure, which is then set.
std::size_t readArchive(GameArchive& source, char* buffer, std::size_t size, InputFailure& failure);

} // namespace varnok
