// gzip through ISA-L's inflate where the build has it (the faster of the two), else through
// zlib's.
#include "input/gzip_input.h"

#include "input/decompression.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#if VARNOK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

static_assert(varnok::GZIP_BUILT, "compiled only in a build with zlib or ISA-L");

namespace varnok {

namespace {

    // Passes over the zero bytes after a gzip member; true when another member may begin
    // (or the input has ended), false on anything else after the zeros, with the failure set.
    bool betweenGzipMembers(CompressedInput& input, bool& zeroPadding, InputFailure& failure)
    {
        // inflate stops at the end of each member; a file may hold several in a row, as "cat
        // a.gz b.gz" makes it. Zero bytes after the last one are padding, as gzip itself takes
        // them (tape and block devices add them); anything else after a member is damage, and
        // so is anything after the zeros.
        while (input.blockPos < input.blockSize && input.block[input.blockPos] == 0) {
            ++input.blockPos;
            zeroPadding = true;
        }
        if (input.blockPos < input.blockSize && zeroPadding) {
            failure = damaged(Compression::Gzip, "data after the zero padding");
            return false;
        }
        return true;
    }

} // namespace

#if VARNOK_HAVE_ISAL
struct GzipDecoder {
    inflate_state state {}; // some 40 KiB of tables: never on the stack
    bool betweenMembers = false; // a member has ended and no other has begun
    bool zeroPadding = false; // zero bytes have come after the last member
};
namespace {

    const char* isalWords(int status)
    {
        switch (status) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER:
            return "incorrect header check";
        case ISAL_UNSUPPORTED_METHOD:
            return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM:
            return "incorrect data check";
        default:
            return nullptr;
        }
    }

} // namespace

GzipDecoderPointer startGzip(InputFailure&)
{
    GzipDecoderPointer decoder(new GzipDecoder);
    isal_inflate_init(&decoder->state);
    // The gzip wrapper, header and trailer (CRC-32 and length) checked.
    decoder->state.crc_flag = ISAL_GZIP;
    return decoder;
}

std::size_t readGzip(GzipDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure)
{
    inflate_state& stream = decoder.state;
    std::size_t produced = 0;
    while (produced < size) {
        if (!refill(input, failure)) {
            break;
        }
        const bool noInputLeft = input.blockPos == input.blockSize;
        if (decoder.betweenMembers) {
            if (noInputLeft) {
                break;
            }
            if (!betweenGzipMembers(input, decoder.zeroPadding, failure)) {
                break;
            }
            if (input.blockPos == input.blockSize) {
                continue;
            }
            isal_inflate_reset(&stream);
            stream.crc_flag = ISAL_GZIP;
            decoder.betweenMembers = false;
        }
        // ISA-L counts in 32 bits: on a larger buffer it fills the first 4 GiB, the loop
        // the rest.
        const std::size_t inputLeft = input.blockSize - input.blockPos;
        const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT32_MAX);
        stream.next_in = input.block.data() + input.blockPos;
        stream.avail_in = static_cast<std::uint32_t>(inputLeft);
        stream.next_out = reinterpret_cast<std::uint8_t*>(buffer + produced);
        stream.avail_out = static_cast<std::uint32_t>(outputLeft);
        const int status = isal_inflate(&stream);
        input.blockPos += inputLeft - stream.avail_in;
        const std::size_t made = outputLeft - stream.avail_out;
        produced += made;
        if (status < 0) {
            failure = damaged(Compression::Gzip, isalWords(status));
            break;
        }
        if (stream.block_state == ISAL_BLOCK_FINISH) {
            decoder.betweenMembers = true;
        } else if (noInputLeft && made == 0) {
            // All of the input given and nothing more comes out: the member ends early.
            failure = cutOff(Compression::Gzip);
            break;
        }
    }
    return produced;
}
#else
struct GzipDecoder {
    z_stream stream {};
    bool ready = false; // inflateInit2 has succeeded: inflateEnd is due
    bool betweenMembers = false; // a member has ended and no other has begun
    bool zeroPadding = false; // zero bytes have come after the last member

    GzipDecoder() = default;
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;
    ~GzipDecoder()
    {
        if (ready) {
            inflateEnd(&stream);
        }
    }
};
GzipDecoderPointer startGzip(InputFailure& failure)
{
    GzipDecoderPointer decoder(new GzipDecoder);
    // 16 + MAX_WBITS: the gzip wrapper, header and trailer (length and CRC-32) checked.
    decoder->ready = inflateInit2(&decoder->stream, 16 + MAX_WBITS) == Z_OK;
    if (!decoder->ready) {
        failure = outOfMemory(Compression::Gzip);
        return nullptr;
    }
    return decoder;
}

std::size_t readGzip(GzipDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure)
{
    z_stream& stream = decoder.stream;
    std::size_t produced = 0;
    while (produced < size) {
        if (!refill(input, failure)) {
            break;
        }
        if (input.blockPos == input.blockSize) {
            if (!decoder.betweenMembers) {
                failure = cutOff(Compression::Gzip);
            }
            break;
        }
        if (decoder.betweenMembers) {
            if (!betweenGzipMembers(input, decoder.zeroPadding, failure)) {
                break;
            }
            if (input.blockPos == input.blockSize) {
                continue;
            }
            inflateReset(&stream);
            decoder.betweenMembers = false;
        }
        // zlib counts in unsigned int: on a larger buffer it fills the first 4 GiB, the
        // loop the rest.
        const std::size_t inputLeft = input.blockSize - input.blockPos;
        const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT_MAX);
        stream.next_in = input.block.data() + input.blockPos;
        stream.avail_in = static_cast<uInt>(inputLeft);
        stream.next_out = reinterpret_cast<Bytef*>(buffer + produced);
        stream.avail_out = static_cast<uInt>(outputLeft);
        const int status = inflate(&stream, Z_NO_FLUSH);
        input.blockPos += inputLeft - stream.avail_in;
        produced += outputLeft - stream.avail_out;
        if (status == Z_STREAM_END) {
            decoder.betweenMembers = true;
        } else if (status == Z_MEM_ERROR) {
            failure = outOfMemory(Compression::Gzip);
            break;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            // Z_BUF_ERROR only says that this call could not go on: more input comes.
            failure = damaged(Compression::Gzip, stream.msg);
            break;
        }
    }
    return produced;
}
#endif

void GzipDecoderDeleter::operator()(GzipDecoder* decoder) const noexcept
{
    delete decoder;
}

} // namespace varnok
