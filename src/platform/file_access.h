// Files opened for reading, and what the system says of them: a directory, a regular file,
// its size; seeking at 64-bit offsets, the same on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace varnok {

// Opens `path` for reading ("rb") without stdio's buffer: each read goes straight into the
// caller's buffer, one system call for each, with no copy in between. nullptr on a failure,
// with errno's value in `error` (0 where the system set none); a directory that the system
// will not open fails with EISDIR.
std::FILE* openForReading(const std::string& path, int& error);

// Whether the open stream is a directory; false for a stream without a descriptor.
bool isDirectory(std::FILE* stream);

// Checks what `path` names before it is opened, links followed: 0 when it may be read, else
// errno's value for why not (EISDIR for a directory). `regular` tells a regular file from
// a FIFO, a device or a socket, which is checked for the effective user's right to read it
// instead of being opened (the open could wait for a writer). On Windows every path passes
// as a regular file: its open tells the rest.
int checkBeforeOpening(const std::string& path, bool& regular);

// Whether the stream is a regular file that its reader may seek in (not a pipe, a FIFO, a
// device). False on Windows, where a stream is read from start to end.
bool isSeekableFile(std::FILE* stream);

// The size of the stream's file, and the stream's position in it; -1 when it cannot be told.
std::int64_t fileSize(std::FILE* stream);
std::int64_t fileOffset(std::FILE* stream);

// fseek at a 64-bit offset; false on a failure.
bool seekFile(std::FILE* stream, std::int64_t offset, int whence);

} // namespace varnok
