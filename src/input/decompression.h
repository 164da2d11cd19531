// One compressed stream being decoded, whatever its format: the compressed bytes come a block
// at a time from a feed (the file, the member of an archive), and go to the decoder of the
// format, each in a file pair of its own behind the same few calls (start, read, and the
// end of its state with its pointer).
#pragma once

#include "input/bzip2_input.h"
#include "input/game_input.h"
#include "input/gzip_input.h"
#include "input/input_failure.h"
#include "input/xz_input.h"
#include "input/zstd_input.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace varnok {

// Fills `into` with up to `size` bytes from where a decoder's input comes (the file, the
// decoded bytes of a compressed file, a member of an archive) and says how many in `got`; a
// short count is the end. False on a failure, with the failure set.
using GameByteFeed = std::function<bool(
    unsigned char* into, std::size_t size, std::size_t& got, InputFailure& failure)>;

// The compressed bytes, as a decoder takes them from its feed.
struct CompressedInput {
    GameByteFeed feed;
    bool feedEnded = false; // the feed has said its last byte
    std::vector<unsigned char> block; // compressed bytes as the feed gave them
    std::size_t blockPos = 0; // the first one not yet given to the decoder
    std::size_t blockSize = 0;
};

// Reads the next block of compressed bytes once the decoder has taken all of the last one.
// At the end of the feed the block stays empty. False on a failure of the feed, with the
// failure set.
bool refill(CompressedInput& input, InputFailure& failure);

// One compressed stream being decoded, and the compressed bytes it has not decoded yet.
struct GameDecompression {
    Compression compression = Compression::None;
    CompressedInput input;
    // The decoder of its compression; those of the others stay empty.
    GzipDecoderPointer gzip;
    ZstdDecoderPointer zstd;
    XzDecoderPointer xz;
    Bzip2DecoderPointer bzip2;
};

// The decoder of a compression this build reads, fed by `feed`; nullptr and the failure
// set when it cannot be made. `decoderThreads` as GameFile's, for xz and zstd.
std::unique_ptr<GameDecompression> newDecompression(
    Compression compression, GameByteFeed feed, InputFailure& failure, unsigned decoderThreads = 0);

// Decodes up to `size` bytes; fewer only at the end or just before a failure.
std::size_t decode(
    GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure);

// Hands out the bytes looked at first, then those of `next` (a function like
// readGameInput); fills `buffer` but at the end of both.
template <typename Next>
std::size_t headThen(const std::vector<unsigned char>& head, std::size_t& headPos, char* buffer,
    std::size_t size, InputFailure& failure, Next next)
{
    const std::size_t fromHead = std::min(size, head.size() - headPos);
    std::memcpy(buffer, head.data() + headPos, fromHead);
    headPos += fromHead;
    if (fromHead == size) {
        return size;
    }
    return fromHead + next(buffer + fromHead, size - fromHead, failure);
}

// Fills `head` with the first bytes that `read` gives, up to GAME_INPUT_SNIFF_BYTES.
template <typename Read>
void readHead(std::vector<unsigned char>& head, InputFailure& failure, Read read)
{
    head.resize(GAME_INPUT_SNIFF_BYTES);
    head.resize(read(reinterpret_cast<char*>(head.data()), head.size(), failure));
}

} // namespace varnok
