/*
 * Decodes one compressed stream of any format. newDecompression sets up a GameDecompression with
 * its feed, an input block of GAME_INPUT_BLOCK_BYTES and the single decoder of its compression.
 * decode then hands each read to that decoder's read function, which calls refill whenever it has
 * taken the whole block.
 */
#include "input/decompression.h"

namespace varnok {

bool refill(CompressedInput& input, InputFailure& failure)
{
    // Bytes the decoder has not yet taken stay in place, so a decoder may call refill on every
    // turn without losing input.
    if (input.blockPos < input.blockSize) {
        return true;
    }
    input.blockPos = 0;
    input.blockSize = 0;
    // Once the feed has ended, each later call gives an empty block and still returns true;
    // decoders read blockPos == blockSize as no input left.
    if (input.feedEnded) {
        return true;
    }
    if (!input.feed(input.block.data(), input.block.size(), input.blockSize, failure)) {
        // The feed may have set a partial count before failing, so it is cleared.
        input.blockSize = 0;
        return false;
    }
    // A short count is the feed's end. A feed whose length is a multiple of the block size gives a
    // full block and then a zero count, so it ends only on the call after.
    input.feedEnded = input.blockSize < input.block.size();
    return true;
}

std::unique_ptr<GameDecompression> newDecompression(
    Compression compression, GameByteFeed feed, InputFailure& failure, unsigned decoderThreads)
{
    auto decoder = std::make_unique<GameDecompression>();
    decoder->compression = compression;
    decoder->input.feed = std::move(feed);
    decoder->input.block.resize(GAME_INPUT_BLOCK_BYTES);
    bool started = false;
    switch (compression) {
    case Compression::Gzip:
        decoder->gzip = startGzip(failure);
        started = decoder->gzip != nullptr;
        break;
    case Compression::Zstd:
        decoder->zstd = startZstd(decoderThreads, failure);
        started = decoder->zstd != nullptr;
        break;
    case Compression::Xz:
        decoder->xz = startXz(decoderThreads, failure);
        started = decoder->xz != nullptr;
        break;
    case Compression::Bzip2:
        decoder->bzip2 = startBzip2(failure);
        started = decoder->bzip2 != nullptr;
        break;
    default:
        failure = outOfMemory(compression);
        break;
    }
    if (!started) {
        return nullptr;
    }
    return decoder;
}

std::size_t decode(
    GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
{
    switch (decoder.compression) {
    case Compression::Gzip:
        return readGzip(*decoder.gzip, decoder.input, buffer, size, failure);
    case Compression::Zstd:
        return readZstd(*decoder.zstd, decoder.input, buffer, size, failure);
    case Compression::Xz:
        return readXz(*decoder.xz, decoder.input, buffer, size, failure);
    case Compression::Bzip2:
        return readBzip2(*decoder.bzip2, decoder.input, buffer, size, failure);
    default:
        failure = InputFailure { "no decoder for this compression" };
        return 0;
    }
}

} // namespace varnok
