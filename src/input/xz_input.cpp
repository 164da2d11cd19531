#include "input/xz_input.h"

#include "input/decompression.h"

#include <algorithm>
#include <cstdint>
#include <lzma.h>
#include <thread>

static_assert(varnok::XZ_BUILT, "compiled only in a build with liblzma");

namespace varnok {

struct XzDecoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    bool ready = false; // the decoder is made: lzma_end is due
    bool ended = false; // lzma_code has said LZMA_STREAM_END

    XzDecoder() = default;
    XzDecoder(const XzDecoder&) = delete;
    XzDecoder& operator=(const XzDecoder&) = delete;
    ~XzDecoder()
    {
        if (ready) {
            lzma_end(&stream);
        }
    }
};

void XzDecoderDeleter::operator()(XzDecoder* decoder) const noexcept
{
    delete decoder;
}

namespace {

    bool initXz(XzDecoder& decoder, unsigned decoderThreads)
    {
        (void)decoderThreads; // without the threaded decoder

        // No memory limit, as the xz tool has none for decoding; LZMA_CONCATENATED reads
        // streams in a row (and the zero padding between them) up to LZMA_FINISH.
#if LZMA_VERSION >= 50040000
        // A file of several blocks, as "xz -T0" writes it, is decoded on every core, a block
        // a thread; within the memory the xz tool allows itself for that (a quarter of the
        // machine's), past which the decoder goes on in one thread. A file of one block is
        // decoded in one thread either way. On one thread the plain decoder: the threaded one
        // holds whole blocks even then.
        if (decoderThreads == 1) {
            decoder.ready
                = lzma_stream_decoder(&decoder.stream, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            return decoder.ready;
        }
        lzma_mt threads {};
        threads.flags = LZMA_CONCATENATED;
        threads.threads = decoderThreads != 0 ? decoderThreads
                                              : std::max(1u, std::thread::hardware_concurrency());
        threads.timeout = 0;
        const std::uint64_t memory = lzma_physmem();
        threads.memlimit_threading = memory != 0 ? memory / 4 : UINT64_MAX;
        threads.memlimit_stop = UINT64_MAX;
        decoder.ready = lzma_stream_decoder_mt(&decoder.stream, &threads) == LZMA_OK;
#else
        decoder.ready
            = lzma_stream_decoder(&decoder.stream, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
#endif
        return decoder.ready;
    }

    InputFailure xzFailure(lzma_ret status)
    {
        // liblzma has codes, not words.
        switch (status) {
        case LZMA_MEM_ERROR:
            return outOfMemory(Compression::Xz);
        case LZMA_OPTIONS_ERROR:
            return InputFailure { "xz data with options that this build cannot decode" };
        case LZMA_BUF_ERROR:
            // No progress with all of the input given: the stream ends too early.
            return cutOff(Compression::Xz);
        case LZMA_FORMAT_ERROR:
            return damaged(Compression::Xz, "no xz stream header");
        case LZMA_DATA_ERROR:
            return damaged(Compression::Xz, nullptr);
        default:
            return cutOff(Compression::Xz);
        }
    }

} // namespace

XzDecoderPointer startXz(unsigned decoderThreads, InputFailure& failure)
{
    XzDecoderPointer decoder(new XzDecoder);
    if (!initXz(*decoder, decoderThreads)) {
        failure = outOfMemory(Compression::Xz);
        return nullptr;
    }
    return decoder;
}

std::size_t readXz(XzDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure)
{
    lzma_stream& stream = decoder.stream;
    std::size_t produced = 0;
    while (produced < size && !decoder.ended) {
        if (!refill(input, failure)) {
            break;
        }
        const std::size_t inputLeft = input.blockSize - input.blockPos;
        stream.next_in = input.block.data() + input.blockPos;
        stream.avail_in = inputLeft;
        stream.next_out = reinterpret_cast<std::uint8_t*>(buffer + produced);
        stream.avail_out = size - produced;
        // The block in hand is the last one once the feed has ended: LZMA_FINISH then
        // makes a stream cut off there an error instead of a wait for more.
        const lzma_ret status = lzma_code(&stream, input.feedEnded ? LZMA_FINISH : LZMA_RUN);
        input.blockPos += inputLeft - stream.avail_in;
        produced = size - stream.avail_out;
        if (status == LZMA_STREAM_END) {
            decoder.ended = true;
        } else if (status != LZMA_OK) {
            failure = xzFailure(status);
            break;
        }
    }
    return produced;
}

} // namespace varnok
