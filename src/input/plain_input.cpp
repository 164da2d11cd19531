/*
 * Hands out a file's bytes in order: first the bytes sniffed into input.sniffed to tell its
 * format, then the rest from the stream through readFile. readFile records the end, so fread is
 * not called after it. fileFeed wraps readPlain as a feed that reports success while no failure is
 * set.
 */
#include "input/plain_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnok {

bool readFile(
    GameInput& input, void* buffer, std::size_t size, std::size_t& got, InputFailure& failure)
{
    got = 0;
    if (input.fileEnded) {
        return true;
    }
    errno = 0;
    got = std::fread(buffer, 1, size, input.file);
    if (got < size) {
        if (std::ferror(input.file)) {
            failure = systemFailure(errno);
            return false;
        }
        // Never read again after the end: at a terminal that would wait for more.
        input.fileEnded = true;
    }
    return true;
}

std::size_t readPlain(GameInput& input, char* buffer, std::size_t size, InputFailure& failure)
{
    // Example: with 16 sniffed bytes, 10 already handed out and a request for 100, this copies 6,
    // and the other 94 come from the file.
    const std::size_t fromSniff = std::min(size, input.sniffedSize - input.sniffedHandedOut);
    std::memcpy(buffer, input.sniffed + input.sniffedHandedOut, fromSniff);
    input.sniffedHandedOut += fromSniff;
    std::size_t got = 0;
    if (fromSniff < size && !readFile(input, buffer + fromSniff, size - fromSniff, got, failure)) {
        return fromSniff;
    }
    return fromSniff + got;
}

GameByteFeed fileFeed(GameInput& input)
{
    return
        [&input](unsigned char* into, std::size_t size, std::size_t& got, InputFailure& failure) {
            got = readPlain(input, reinterpret_cast<char*>(into), size, failure);
            return !failure;
        };
}

} // namespace varnok
