// Reading a stream in large blocks, with the next blocks read on a second thread while the
// caller works on the one it has: the copying out of the system's cache (or the decompression
// of a compressed file) then costs no time of the caller's.
#pragma once

#include "platform/second_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace varnok {

// Fills `buffer` with up to `size` bytes and returns how many; fewer only at the end of the
// stream. At the end it returns 0; on a failure it returns 0 and says why in `failure`.
using BlockSource
    = std::function<std::size_t(char* buffer, std::size_t size, std::string& failure)>;

// The bytes of an open stream from its current position, as they are (no line-end translation
// beyond the stream's own mode). A read error is a failure, with the system's words for it.
BlockSource streamSource(std::FILE* stream);

// Reads up to `size` bytes at `offset` into `buffer` and returns how many; fewer only at the
// end. On a failure it returns 0 and says why in `failure`. Safe to call from several threads
// at once.
using RangeSource = std::function<std::size_t(
    char* buffer, std::size_t size, std::uint64_t offset, std::string& failure)>;

// For a stream on a regular file: the range of its bytes from the stream's position to the
// end, and a way to read them at any offset, so that parts of it can be read at once. False
// for anything else (a pipe, a terminal), and on a platform without such reads.
bool regularFileRange(
    std::FILE* stream, RangeSource& source, std::uint64_t& begin, std::uint64_t& end);

// Takes one block, in the order of the stream. Runs on the caller's thread.
using BlockSink = std::function<void(const char* data, std::size_t size)>;

struct BlockReading {
    std::size_t blockSize = 1024 * 1024; // bytes per block
    bool readAhead = true; // read the next blocks on a second thread, where one can be had
    ThreadMaker makeThread = systemThread;
};

// Hands every block of `source` to `sink`, in order, and returns the source's failure, or an
// empty string when it was read to its end. An exception of the sink stops the reading and
// goes on to the caller.
std::string readInBlocks(const BlockSource& source, const BlockSink& sink, BlockReading how = {});

} // namespace varnok
