// What went wrong with a game file, and the words every decoder uses for it.
#pragma once

#include "input/formats_built.h"

#include <string>

namespace varnok {

// Why a game file cannot be opened or read: strerror's text, or the words of a decoder.
struct InputFailure {
    std::string reason; // empty: no failure
    // The file opens, but holds an archive or data compressed in a format (or a member in a
    // method) that this build cannot read, or no game file at all.
    bool unreadableFormat = false;

    explicit operator bool() const { return !reason.empty(); }
};

// strerror's text for errno's value `error`; for 0 (a stream can fail without setting errno)
// an input/output error's, which is what it was then.
InputFailure systemFailure(int error);

// "damaged or cut-off gzip data": the data ends too early, or cannot be told from that.
InputFailure cutOff(Compression compression);

// "damaged gzip data", with the decoder's words in brackets where it has any.
InputFailure damaged(Compression compression, const char* words);

// "not enough memory to decode gzip data".
InputFailure outOfMemory(Compression compression);

// A file compressed in a format this build has no library for (unreadableFormat): "compressed
// with xz, which this build cannot read: it was built without liblzma".
InputFailure compressionNotBuilt(Compression compression);

// An archive in a build without libarchive (unreadableFormat): "a zip archive, which this
// build cannot read: it was built without libarchive".
InputFailure archiveNotBuilt(const char* kind);

// An archive where libarchive, which the build loads when it opens the first archive, cannot
// be loaded (unreadableFormat): "a tar archive, which cannot be read without libarchive:
// libarchive.so.13: cannot open shared object file: No such file or directory".
InputFailure archiveLibraryMissing(const char* kind, const std::string& words);

} // namespace varnok
