#include "input/bzip2_input.h"

#include "input/decompression.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>

static_assert(varnok::BZIP2_BUILT, "compiled only in a build with libbz2");

namespace varnok {

struct Bzip2Decoder {
    bz_stream stream {};
    bool ready = false; // BZ2_bzDecompressInit has succeeded: BZ2_bzDecompressEnd is due
    bool ended = false; // a stream has ended and no other has begun

    Bzip2Decoder() = default;
    Bzip2Decoder(const Bzip2Decoder&) = delete;
    Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
    ~Bzip2Decoder()
    {
        if (ready) {
            BZ2_bzDecompressEnd(&stream);
        }
    }
};

void Bzip2DecoderDeleter::operator()(Bzip2Decoder* decoder) const noexcept
{
    delete decoder;
}

namespace {

    const char* bzip2Words(int status)
    {
        switch (status) {
        case BZ_DATA_ERROR:
            return "data integrity error";
        case BZ_DATA_ERROR_MAGIC:
            return "no bzip2 stream header";
        default:
            return nullptr;
        }
    }

} // namespace

Bzip2DecoderPointer startBzip2(InputFailure& failure)
{
    Bzip2DecoderPointer decoder(new Bzip2Decoder);
    decoder->ready = BZ2_bzDecompressInit(&decoder->stream, 0, 0) == BZ_OK;
    if (!decoder->ready) {
        failure = outOfMemory(Compression::Bzip2);
        return nullptr;
    }
    return decoder;
}

std::size_t readBzip2(Bzip2Decoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure)
{
    bz_stream& stream = decoder.stream;
    std::size_t produced = 0;
    while (produced < size) {
        if (!refill(input, failure)) {
            break;
        }
        const bool noInputLeft = input.blockPos == input.blockSize;
        // Streams in a row (as "cat" or a parallel bzip2 makes them) are all read; what
        // follows the last one must be another, as after a gzip member.
        if (decoder.ended) {
            if (noInputLeft) {
                break;
            }
            BZ2_bzDecompressEnd(&stream);
            stream = bz_stream {};
            decoder.ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK;
            if (!decoder.ready) {
                failure = outOfMemory(Compression::Bzip2);
                break;
            }
            decoder.ended = false;
        }
        // libbz2 counts in unsigned int: on a larger buffer it fills the first 4 GiB, the
        // loop the rest.
        const std::size_t inputLeft = input.blockSize - input.blockPos;
        const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT_MAX);
        stream.next_in = reinterpret_cast<char*>(input.block.data() + input.blockPos);
        stream.avail_in = static_cast<unsigned int>(inputLeft);
        stream.next_out = buffer + produced;
        stream.avail_out = static_cast<unsigned int>(outputLeft);
        const int status = BZ2_bzDecompress(&stream);
        input.blockPos += inputLeft - stream.avail_in;
        const std::size_t made = outputLeft - stream.avail_out;
        produced += made;
        if (status == BZ_STREAM_END) {
            decoder.ended = true;
        } else if (status == BZ_MEM_ERROR) {
            failure = outOfMemory(Compression::Bzip2);
            break;
        } else if (status != BZ_OK) {
            failure = damaged(Compression::Bzip2, bzip2Words(status));
            break;
        } else if (noInputLeft && made == 0) {
            // All of the input given and nothing more comes out: the stream ends early.
            failure = cutOff(Compression::Bzip2);
            break;
        }
    }
    return produced;
}

} // namespace varnok
