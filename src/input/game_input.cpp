#include "input/game_input.h"

#include "input/first_bytes.h"
#include "platform/file_access.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#if VARNOK_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#elif VARNOK_HAVE_ZLIB
#include <zlib.h>
#endif
#if VARNOK_HAVE_ZSTD
#include "platform/memory.h"
#include "platform/second_thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <zstd.h>
#include <zstd_errors.h>
#endif
#if VARNOK_HAVE_LZMA
#include <lzma.h>
#include <thread>
#endif
#if VARNOK_HAVE_BZIP2
#include <bzlib.h>
#endif
#if VARNOK_HAVE_ARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#if VARNOK_HAVE_ISAL || VARNOK_HAVE_ZLIB
#define VARNOK_READS_GZIP 1
#else
#define VARNOK_READS_GZIP 0
#endif

namespace varnok {

// Fills `into` with up to `size` bytes from where a decoder's input comes (the file, the
// decoded bytes of a compressed file, a member of an archive) and says how many in `got`; a
// short count is the end. False on a failure, with the failure set.
using GameByteFeed = std::function<bool(
    unsigned char* into, std::size_t size, std::size_t& got, InputFailure& failure)>;

#if VARNOK_HAVE_ZSTD
struct ZstdFrames;
struct ZstdFramesDeleter {
    void operator()(ZstdFrames* frames) const;
};
#endif

// One compressed stream being decoded, and the compressed bytes it has not decoded yet.
struct GameDecompression {
    Compression compression = Compression::None;
    GameByteFeed feed;
    bool feedEnded = false; // the feed has said its last byte
    std::vector<unsigned char> block; // compressed bytes as the feed gave them
    std::size_t blockPos = 0; // the first one not yet given to the decoder
    std::size_t blockSize = 0;

#if VARNOK_READS_GZIP
    bool betweenMembers = false; // a gzip member has ended and no other has begun
    bool zeroPadding = false; // zero bytes have come after the last member
#endif
#if VARNOK_HAVE_ISAL
    std::unique_ptr<inflate_state> isal; // some 40 KiB of tables: not on the stack
#elif VARNOK_HAVE_ZLIB
    z_stream gzip {};
    bool gzipReady = false;
#endif
#if VARNOK_HAVE_ZSTD
    ZSTD_DCtx* zstd = nullptr;
    bool frameEnded = false; // the last zstd frame begun has been decoded and handed out
    // Frames decoded side by side on several threads (see ZstdFrames); null: one stream.
    std::unique_ptr<ZstdFrames, ZstdFramesDeleter> frames;
#endif
#if VARNOK_HAVE_LZMA
    lzma_stream xz = LZMA_STREAM_INIT;
    bool xzReady = false;
    bool xzEnded = false; // lzma_code has said LZMA_STREAM_END
#endif
#if VARNOK_HAVE_BZIP2
    bz_stream bzip2 {};
    bool bzip2Ready = false;
    bool bzip2Ended = false; // a bzip2 stream has ended and no other has begun
#endif

    GameDecompression() = default;
    GameDecompression(const GameDecompression&) = delete;
    GameDecompression& operator=(const GameDecompression&) = delete;
    ~GameDecompression()
    {
#if VARNOK_HAVE_ZLIB && !VARNOK_HAVE_ISAL
        if (gzipReady) {
            inflateEnd(&gzip);
        }
#endif
#if VARNOK_HAVE_ZSTD
        ZSTD_freeDCtx(zstd);
#endif
#if VARNOK_HAVE_LZMA
        if (xzReady) {
            lzma_end(&xz);
        }
#endif
#if VARNOK_HAVE_BZIP2
        if (bzip2Ready) {
            BZ2_bzDecompressEnd(&bzip2);
        }
#endif
    }
};

// A zip, 7z or tar archive being read, member after member.
struct GameArchive {
    std::string kind; // "zip", "7z" or "tar"
#if VARNOK_HAVE_ARCHIVE
    archive* reader = nullptr;
#endif
    // Where the archive's bytes come from: a regular file read at any offset (a zip's or a
    // 7z's directory is at its end), or else a feed read from start to end.
    std::FILE* file = nullptr;
    std::int64_t fileBase = 0; // the archive's first byte in the file
    GameByteFeed feed;
    bool feedEnded = false;
    InputFailure feedFailure; // what the feed said when libarchive's read failed
    std::vector<unsigned char> block; // handed to libarchive by its read callback
    std::uint64_t bytesRead = 0; // by libarchive's read callback
    // A zip read from a feed: its last bytes so far, where its end record must be at the end.
    std::vector<unsigned char> tail;

    bool ended = false; // the last member has been read
    bool inMember = false;
    std::string memberName;
    // The first bytes of the member, read to tell its compression; handed out or decoded
    // before the rest.
    std::vector<unsigned char> head;
    std::size_t headPos = 0;
    std::unique_ptr<GameDecompression> member; // a member compressed as a whole

    GameArchive() = default;
    GameArchive(const GameArchive&) = delete;
    GameArchive& operator=(const GameArchive&) = delete;
    ~GameArchive()
    {
#if VARNOK_HAVE_ARCHIVE
        if (reader != nullptr) {
            archive_read_free(reader);
        }
#endif
    }
};

// The decoding of one game file: its compression, and the archive it may hold.
struct GameDecoder {
    std::unique_ptr<GameDecompression> outer; // none for an archive that is not compressed
    bool looked = false; // the first decoded bytes have been looked at
    std::vector<unsigned char> head; // those bytes, handed out before the rest
    std::size_t headPos = 0;
    std::unique_ptr<GameArchive> archive; // the file, or its decoded bytes, is an archive
};

void GameDecoderDeleter::operator()(GameDecoder* decoder) const noexcept
{
    delete decoder;
}

namespace {

    InputFailure errorText(int error)
    {
        // A stream can fail without setting errno; an input/output error is what it was then.
        return InputFailure { std::strerror(error != 0 ? error : EIO) };
    }

    // [[maybe_unused]]: these serve the decoders, of which a build may have none.
    [[maybe_unused]] InputFailure cutOff(Compression compression)
    {
        return InputFailure { std::string("damaged or cut-off ") + compressionName(compression)
            + " data" };
    }

    [[maybe_unused]] InputFailure damaged(Compression compression, const char* words)
    {
        std::string reason = std::string("damaged ") + compressionName(compression) + " data";
        if (words != nullptr && words[0] != '\0') {
            reason = reason + " (" + words + ")";
        }
        return InputFailure { reason };
    }

    InputFailure outOfMemory(Compression compression)
    {
        return InputFailure { std::string("not enough memory to decode ")
            + compressionName(compression) + " data" };
    }

} // namespace

#if VARNOK_HAVE_ZSTD
// A zstd file of several frames (as pzstd, or zstd with several files, writes it) decoded a
// few frames at a time on threads of their own, in the order of the file: the reader cuts the
// compressed bytes into runs of whole frames (each job), the workers decode the jobs, and the
// reader hands their bytes out in turn. Only frames whose ends are found within
// ZSTD_FRAMES_MOST compressed bytes are cut off this way; from the first that is not (one large
// frame, as plain zstd writes a file, or damage), the rest is decoded as one stream, as before.
struct ZstdJob {
    enum class State : std::uint8_t {
        Waiting, // for a worker
        Decoding,
        Decoded, // `decoded` holds all of it
        // Decodes to more than a job may hold, or is damaged: the reader decodes it as a
        // stream.
        TooLarge,
    };
    std::vector<unsigned char> compressed; // whole frames
    // Made larger before each decoding, which writes it: never filled with zeros first.
    FillVector<char> decoded;
    std::size_t handedOut = 0; // of `decoded`
    State state = State::Waiting;
};

struct ZstdFrames {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<ZstdJob>> jobs; // in the order of the file
    std::vector<std::thread> workers;
    bool stop = false;
    std::size_t mostJobs = 2; // jobs held at once
    // Compressed bytes read from the feed and not yet in a job: carry[carryPos...].
    FillVector<unsigned char> carry; // grown a feed at a time, which the feed writes
    std::size_t carryPos = 0;
    bool cutting = true; // false: the rest is decoded as one stream
    // The buffers of jobs handed out, for the next jobs: the same few blocks of memory serve
    // the whole file.
    std::vector<FillVector<char>> spareDecoded;
    std::vector<std::vector<unsigned char>> spareCompressed;
    ZSTD_inBuffer streamed {}; // the job in turn being decoded as a stream by the reader
    bool streaming = false;

    ZstdFrames() = default;
    ZstdFrames(const ZstdFrames&) = delete;
    ZstdFrames& operator=(const ZstdFrames&) = delete;
    ~ZstdFrames()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
};

void ZstdFramesDeleter::operator()(ZstdFrames* frames) const
{
    delete frames;
}
#endif

void closeGameInput(GameInput& input)
{
    input.decoder.reset();
    if (input.file != nullptr && input.ownsFile) {
        std::fclose(input.file);
    }
    input.file = nullptr;
    input.ownsFile = false;
    input.compression = Compression::None;
    input.sniffedSize = 0;
    input.sniffedHandedOut = 0;
    input.fileEnded = false;
    input.finished = false;
    input.failure = {};
}

namespace {

    // Closes the input and keeps the failure, which every later read reports.
    InputFailure fail(GameInput& input, InputFailure failure)
    {
        closeGameInput(input);
        input.failure = failure;
        return failure;
    }

    // Reads up to `size` bytes of the file. A short count is the end of the file; false on
    // a read error, with the failure set.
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
                failure = errorText(errno);
                return false;
            }
            // Never read again after the end: at a terminal that would wait for more.
            input.fileEnded = true;
        }
        return true;
    }

    std::size_t readPlain(GameInput& input, char* buffer, std::size_t size, InputFailure& failure)
    {
        const std::size_t fromSniff = std::min(size, input.sniffedSize - input.sniffedHandedOut);
        std::memcpy(buffer, input.sniffed + input.sniffedHandedOut, fromSniff);
        input.sniffedHandedOut += fromSniff;
        std::size_t got = 0;
        if (fromSniff < size
            && !readFile(input, buffer + fromSniff, size - fromSniff, got, failure)) {
            return fromSniff;
        }
        return fromSniff + got;
    }

    // The file's bytes from its first, the sniffed ones included.
    GameByteFeed fileFeed(GameInput& input)
    {
        return [&input](unsigned char* into, std::size_t size, std::size_t& got,
                   InputFailure& failure) {
            got = readPlain(input, reinterpret_cast<char*>(into), size, failure);
            return !failure;
        };
    }

    // Hands out the bytes looked at first, then those of `next` (a function like
    // readGameInput); fills `buffer` but at the end of both.
    template <typename Next>
    std::size_t headThen(const std::vector<unsigned char>& head, std::size_t& headPos,
        char* buffer, std::size_t size, InputFailure& failure, Next next)
    {
        const std::size_t fromHead = std::min(size, head.size() - headPos);
        std::memcpy(buffer, head.data() + headPos, fromHead);
        headPos += fromHead;
        if (fromHead == size) {
            return size;
        }
        return fromHead + next(buffer + fromHead, size - fromHead, failure);
    }

    // Reads the next block of compressed bytes once the decoder has taken all of the last
    // one. At the end of the feed the block stays empty.
    [[maybe_unused]] bool refill(GameDecompression& decoder, InputFailure& failure)
    {
        if (decoder.blockPos < decoder.blockSize) {
            return true;
        }
        decoder.blockPos = 0;
        decoder.blockSize = 0;
        if (decoder.feedEnded) {
            return true;
        }
        if (!decoder.feed(decoder.block.data(), decoder.block.size(), decoder.blockSize, failure)) {
            decoder.blockSize = 0;
            return false;
        }
        decoder.feedEnded = decoder.blockSize < decoder.block.size();
        return true;
    }

#if VARNOK_READS_GZIP
    // Passes over the zero bytes after a gzip member; true when another member may begin
    // (or the input has ended), false on anything else after the zeros, with the failure set.
    bool betweenGzipMembers(GameDecompression& decoder, InputFailure& failure)
    {
        // inflate stops at the end of each member; a file may hold several in a row, as "cat
        // a.gz b.gz" makes it. Zero bytes after the last one are padding, as gzip itself takes
        // them (tape and block devices add them); anything else after a member is damage, and
        // so is anything after the zeros.
        while (decoder.blockPos < decoder.blockSize && decoder.block[decoder.blockPos] == 0) {
            ++decoder.blockPos;
            decoder.zeroPadding = true;
        }
        if (decoder.blockPos < decoder.blockSize && decoder.zeroPadding) {
            failure = damaged(Compression::Gzip, "data after the zero padding");
            return false;
        }
        return true;
    }
#endif

#if VARNOK_HAVE_ISAL
    bool startGzip(GameDecompression& decoder)
    {
        decoder.isal = std::make_unique<inflate_state>();
        isal_inflate_init(decoder.isal.get());
        // The gzip wrapper, header and trailer (CRC-32 and length) checked.
        decoder.isal->crc_flag = ISAL_GZIP;
        return true;
    }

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

    std::size_t readGzip(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        inflate_state& stream = *decoder.isal;
        std::size_t produced = 0;
        while (produced < size) {
            if (!refill(decoder, failure)) {
                break;
            }
            const bool noInputLeft = decoder.blockPos == decoder.blockSize;
            if (decoder.betweenMembers) {
                if (noInputLeft) {
                    break;
                }
                if (!betweenGzipMembers(decoder, failure)) {
                    break;
                }
                if (decoder.blockPos == decoder.blockSize) {
                    continue;
                }
                isal_inflate_reset(&stream);
                stream.crc_flag = ISAL_GZIP;
                decoder.betweenMembers = false;
            }
            // ISA-L counts in 32 bits: on a larger buffer it fills the first 4 GiB, the loop
            // the rest.
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT32_MAX);
            stream.next_in = decoder.block.data() + decoder.blockPos;
            stream.avail_in = static_cast<std::uint32_t>(inputLeft);
            stream.next_out = reinterpret_cast<std::uint8_t*>(buffer + produced);
            stream.avail_out = static_cast<std::uint32_t>(outputLeft);
            const int status = isal_inflate(&stream);
            decoder.blockPos += inputLeft - stream.avail_in;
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
#elif VARNOK_HAVE_ZLIB
    bool startGzip(GameDecompression& decoder)
    {
        // 16 + MAX_WBITS: the gzip wrapper, header and trailer (length and CRC-32) checked.
        decoder.gzipReady = inflateInit2(&decoder.gzip, 16 + MAX_WBITS) == Z_OK;
        return decoder.gzipReady;
    }

    std::size_t readGzip(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        z_stream& stream = decoder.gzip;
        std::size_t produced = 0;
        while (produced < size) {
            if (!refill(decoder, failure)) {
                break;
            }
            if (decoder.blockPos == decoder.blockSize) {
                if (!decoder.betweenMembers) {
                    failure = cutOff(Compression::Gzip);
                }
                break;
            }
            if (decoder.betweenMembers) {
                if (!betweenGzipMembers(decoder, failure)) {
                    break;
                }
                if (decoder.blockPos == decoder.blockSize) {
                    continue;
                }
                inflateReset(&stream);
                decoder.betweenMembers = false;
            }
            // zlib counts in unsigned int: on a larger buffer it fills the first 4 GiB, the
            // loop the rest.
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT_MAX);
            stream.next_in = decoder.block.data() + decoder.blockPos;
            stream.avail_in = static_cast<uInt>(inputLeft);
            stream.next_out = reinterpret_cast<Bytef*>(buffer + produced);
            stream.avail_out = static_cast<uInt>(outputLeft);
            const int status = inflate(&stream, Z_NO_FLUSH);
            decoder.blockPos += inputLeft - stream.avail_in;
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

#if VARNOK_HAVE_ZSTD

#if VARNOK_HAVE_ZSTD
    // A decoding context as the stream's: frames of windows up to 2 GiB (--long) are read.
    ZSTD_DCtx* newZstdContext()
    {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        if (context == nullptr) {
            return nullptr;
        }
        // Files compressed with --long (windows up to 2 GiB) read as they are, where the
        // zstd tool asks for an option: memory grows only with what a frame asks for.
        const ZSTD_bounds bounds = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
        if (!ZSTD_isError(bounds.error)) {
            ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, bounds.upperBound);
        }
        return context;
    }

    // Compressed bytes past which a frame whose end has not been found is not cut off; a job
    // gathers frames up to ZSTD_JOB_BYTES of them, and holds at most ZSTD_JOB_DECODED decoded.
    constexpr std::size_t ZSTD_FRAMES_MOST = 16 * 1024 * 1024;
    constexpr std::size_t ZSTD_JOB_BYTES = 1024 * 1024;
    constexpr std::size_t ZSTD_JOB_DECODED = 64 * 1024 * 1024;
    constexpr std::size_t ZSTD_FEED_BYTES = 1024 * 1024;

    // Decodes a job's frames into job.decoded with `context` and returns the state it is then
    // in, for the caller to set under the lock.
    ZstdJob::State decodeZstdJob(ZSTD_DCtx* context, ZstdJob& job)
    {
        ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
        ZSTD_inBuffer input { job.compressed.data(), job.compressed.size(), 0 };
        std::size_t status = 0;
        try {
            job.decoded.resize(std::max(
                { job.decoded.capacity(), job.compressed.size() * 4, std::size_t { 64 * 1024 } }));
            std::size_t made = 0;
            while (input.pos < input.size || status != 0) {
                if (made == job.decoded.size()) {
                    if (made >= ZSTD_JOB_DECODED) {
                        job.decoded = FillVector<char>();
                        return ZstdJob::State::TooLarge;
                    }
                    job.decoded.resize(std::min(made + made / 2, ZSTD_JOB_DECODED));
                }
                ZSTD_outBuffer output { job.decoded.data(), job.decoded.size(), made };
                const std::size_t before = input.pos;
                status = ZSTD_decompressStream(context, &output, &input);
                if (ZSTD_isError(status)) {
                    // Damage: decoded again as a stream by the reader, which hands out the
                    // bytes before it and says what it is, as a reading on one thread would.
                    return ZstdJob::State::TooLarge;
                }
                if (input.pos == before && output.pos == made && output.pos < output.size) {
                    break; // a frame not complete: cannot be, as its end was found
                }
                made = output.pos;
            }
            job.decoded.resize(made);
            return status == 0 ? ZstdJob::State::Decoded : ZstdJob::State::TooLarge;
        } catch (const std::bad_alloc&) {
            // The reader decodes it as a stream, in little memory.
            job.decoded = FillVector<char>();
            return ZstdJob::State::TooLarge;
        }
    }

    // A worker: decodes the first job that waits, until told to stop.
    void decodeZstdJobs(ZstdFrames& frames)
    {
        ZSTD_DCtx* context = newZstdContext();
        std::unique_lock lock(frames.mutex);
        for (;;) {
            ZstdJob* job = nullptr;
            frames.changed.wait(lock, [&] {
                for (const std::unique_ptr<ZstdJob>& waiting : frames.jobs) {
                    if (waiting->state == ZstdJob::State::Waiting) {
                        job = waiting.get();
                        return true;
                    }
                }
                return frames.stop;
            });
            if (frames.stop) {
                break;
            }
            job->state = ZstdJob::State::Decoding;
            if (!frames.spareDecoded.empty()) {
                job->decoded.swap(frames.spareDecoded.back());
                frames.spareDecoded.pop_back();
            }
            lock.unlock();
            // Without memory for a context here, the reader decodes it.
            const ZstdJob::State decoded
                = context != nullptr ? decodeZstdJob(context, *job) : ZstdJob::State::TooLarge;
            lock.lock();
            job->state = decoded;
            frames.changed.notify_all();
        }
        lock.unlock();
        ZSTD_freeDCtx(context);
    }

    // Cuts whole frames off the compressed bytes read so far, reading more from the feed as
    // needed, into jobs, while fewer than frames.mostJobs are held. Stops cutting at a frame
    // whose end is not found within ZSTD_FRAMES_MOST bytes, at damage, and at the end of the
    // feed. Runs on the reader's thread alone; takes the lock only to add a job.
    bool cutZstdFrames(GameDecompression& decoder, ZstdFrames& frames, InputFailure& failure)
    {
        for (;;) {
            {
                const std::lock_guard lock(frames.mutex);
                if (!frames.cutting || frames.jobs.size() >= frames.mostJobs) {
                    return true;
                }
            }
            auto job = std::make_unique<ZstdJob>();
            std::size_t taken = 0; // bytes of carry in the job
            for (;;) {
                const unsigned char* rest = frames.carry.data() + frames.carryPos + taken;
                const std::size_t restSize = frames.carry.size() - frames.carryPos - taken;
                const std::size_t frame
                    = restSize == 0 ? 0 : ZSTD_findFrameCompressedSize(rest, restSize);
                if (restSize > 0 && !ZSTD_isError(frame)) {
                    taken += frame;
                    if (taken >= ZSTD_JOB_BYTES) {
                        break;
                    }
                    continue;
                }
                const bool incomplete
                    = restSize == 0 || ZSTD_getErrorCode(frame) == ZSTD_error_srcSize_wrong;
                if (incomplete && !decoder.feedEnded && restSize < ZSTD_FRAMES_MOST) {
                    // More bytes: the carry keeps only what is not in a job yet.
                    if (frames.carryPos > 0) {
                        frames.carry.erase(frames.carry.begin(),
                            frames.carry.begin() + static_cast<std::ptrdiff_t>(frames.carryPos));
                        frames.carryPos = 0;
                    }
                    const std::size_t had = frames.carry.size();
                    frames.carry.resize(had + ZSTD_FEED_BYTES);
                    std::size_t got = 0;
                    if (!decoder.feed(frames.carry.data() + had, ZSTD_FEED_BYTES, got, failure)) {
                        frames.carry.resize(had);
                        return false;
                    }
                    frames.carry.resize(had + got);
                    decoder.feedEnded = got < ZSTD_FEED_BYTES;
                    continue;
                }
                // The end of the feed, damage, or a frame too large to cut off: the rest as
                // one stream, after the jobs.
                const std::lock_guard lock(frames.mutex);
                frames.cutting = false;
                break;
            }
            if (taken > 0) {
                {
                    const std::lock_guard lock(frames.mutex);
                    if (!frames.spareCompressed.empty()) {
                        job->compressed.swap(frames.spareCompressed.back());
                        frames.spareCompressed.pop_back();
                    }
                }
                const auto first
                    = frames.carry.begin() + static_cast<std::ptrdiff_t>(frames.carryPos);
                job->compressed.assign(first, first + static_cast<std::ptrdiff_t>(taken));
                frames.carryPos += taken;
                {
                    const std::lock_guard lock(frames.mutex);
                    frames.jobs.push_back(std::move(job));
                }
                frames.changed.notify_all();
            }
        }
    }

    std::size_t readZstdStream(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure);

    // Hands out the decoded bytes of the jobs in turn, then (where the cutting stopped) of the
    // rest as one stream.
    std::size_t readZstdFrames(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        ZstdFrames& frames = *decoder.frames;
        std::size_t produced = 0;
        while (produced < size) {
            if (!cutZstdFrames(decoder, frames, failure)) {
                return produced;
            }
            std::unique_lock lock(frames.mutex);
            if (frames.jobs.empty()) {
                // Every job handed out: the rest, from the carry on, as one stream.
                lock.unlock();
                decoder.block.assign(
                    frames.carry.begin() + static_cast<std::ptrdiff_t>(frames.carryPos),
                    frames.carry.end());
                decoder.blockSize = decoder.block.size();
                decoder.blockPos = 0;
                decoder.block.resize(std::max(decoder.block.size(), GAME_INPUT_BLOCK_BYTES));
                // Every frame so far was whole: the stream begins where one ended.
                decoder.frameEnded = true;
                ZSTD_DCtx_reset(decoder.zstd, ZSTD_reset_session_only);
                decoder.frames.reset();
                return produced
                    + readZstdStream(decoder, buffer + produced, size - produced, failure);
            }
            ZstdJob& job = *frames.jobs.front();
            if (job.state == ZstdJob::State::Waiting && frames.workers.empty()) {
                // No worker could be had: the reader decodes it.
                job.state = ZstdJob::State::Decoding;
                lock.unlock();
                const ZstdJob::State decoded = decodeZstdJob(decoder.zstd, job);
                ZSTD_DCtx_reset(decoder.zstd, ZSTD_reset_session_only);
                lock.lock();
                job.state = decoded;
            }
            frames.changed.wait(lock, [&job] {
                return job.state != ZstdJob::State::Waiting
                    && job.state != ZstdJob::State::Decoding;
            });
            lock.unlock();
            bool done = false;
            if (job.state == ZstdJob::State::Decoded) {
                const std::size_t n = std::min(size - produced, job.decoded.size() - job.handedOut);
                std::memcpy(buffer + produced, job.decoded.data() + job.handedOut, n);
                job.handedOut += n;
                produced += n;
                done = job.handedOut == job.decoded.size();
            } else { // TooLarge: as a stream, here
                if (!frames.streaming) {
                    ZSTD_DCtx_reset(decoder.zstd, ZSTD_reset_session_only);
                    frames.streamed
                        = ZSTD_inBuffer { job.compressed.data(), job.compressed.size(), 0 };
                    frames.streaming = true;
                }
                ZSTD_outBuffer output { buffer, size, produced };
                const std::size_t status
                    = ZSTD_decompressStream(decoder.zstd, &output, &frames.streamed);
                if (ZSTD_isError(status)) {
                    failure = damaged(Compression::Zstd, ZSTD_getErrorName(status));
                    return produced;
                }
                const bool stuck
                    = output.pos == produced && frames.streamed.pos == frames.streamed.size;
                produced = output.pos;
                done = status == 0 && frames.streamed.pos == frames.streamed.size;
                if (stuck && !done) {
                    failure = cutOff(Compression::Zstd);
                    return produced;
                }
                if (done) {
                    frames.streaming = false;
                }
            }
            if (done) {
                lock.lock();
                if (frames.spareDecoded.size() < frames.mostJobs) {
                    frames.spareDecoded.push_back(std::move(job.decoded));
                    frames.spareCompressed.push_back(std::move(job.compressed));
                }
                frames.jobs.pop_front();
                lock.unlock();
                frames.changed.notify_all();
            }
        }
        return produced;
    }

    std::size_t readZstd(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        return decoder.frames ? readZstdFrames(decoder, buffer, size, failure)
                              : readZstdStream(decoder, buffer, size, failure);
    }

    // Decodes several frames at once where `threads` (0: one a processor) allow more than one;
    // the workers start with the first read.
    void startZstdFrames(GameDecompression& decoder, unsigned threads, ThreadMaker makeThread)
    {
        const unsigned wanted = threads != 0 ? threads : hardwareThreads();
        if (wanted < 2) {
            return;
        }
        decoder.frames.reset(new ZstdFrames);
        ZstdFrames& frames = *decoder.frames;
        frames.mostJobs = std::size_t { wanted } + 1; // one for each worker, one handed out
        for (unsigned k = 0; k < wanted; ++k) {
            std::thread worker;
            if (!startThread(
                    worker, [&frames] { decodeZstdJobs(frames); }, makeThread)) {
                break;
            }
            frames.workers.push_back(std::move(worker));
        }
    }

    bool startZstd(GameDecompression& decoder, unsigned threads)
    {
        decoder.zstd = newZstdContext();
        if (decoder.zstd == nullptr) {
            return false;
        }
        startZstdFrames(decoder, threads, systemThread);
        return true;
    }
#endif

    std::size_t readZstdStream(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        ZSTD_outBuffer output { buffer, size, 0 };
        while (output.pos < size) {
            if (!refill(decoder, failure)) {
                break;
            }
            const bool noInputLeft = decoder.blockPos == decoder.blockSize;
            if (noInputLeft && decoder.frameEnded) {
                break;
            }
            // Without input the decoder may still hold decoded bytes of the frame to hand out.
            ZSTD_inBuffer compressed { decoder.block.data(), decoder.blockSize, decoder.blockPos };
            const std::size_t before = output.pos;
            const std::size_t status = ZSTD_decompressStream(decoder.zstd, &output, &compressed);
            if (ZSTD_isError(status)) {
                failure = damaged(Compression::Zstd, ZSTD_getErrorName(status));
                break;
            }
            decoder.blockPos = compressed.pos;
            // 0: the frame is complete and all of it handed out. Frames in a row (as "cat"
            // or "zstd" itself with several files make them) each begin where one ends.
            decoder.frameEnded = status == 0;
            if (noInputLeft && output.pos == before && !decoder.frameEnded) {
                failure = cutOff(Compression::Zstd);
                break;
            }
        }
        return output.pos;
    }
#endif

#if VARNOK_HAVE_LZMA
    bool startXz(GameDecompression& decoder, unsigned decoderThreads)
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
            decoder.xzReady
                = lzma_stream_decoder(&decoder.xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
            return decoder.xzReady;
        }
        lzma_mt threads {};
        threads.flags = LZMA_CONCATENATED;
        threads.threads
            = decoderThreads != 0 ? decoderThreads : std::max(1u, std::thread::hardware_concurrency());
        threads.timeout = 0;
        const std::uint64_t memory = lzma_physmem();
        threads.memlimit_threading = memory != 0 ? memory / 4 : UINT64_MAX;
        threads.memlimit_stop = UINT64_MAX;
        decoder.xzReady = lzma_stream_decoder_mt(&decoder.xz, &threads) == LZMA_OK;
#else
        decoder.xzReady
            = lzma_stream_decoder(&decoder.xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
#endif
        return decoder.xzReady;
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

    std::size_t readXz(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        lzma_stream& stream = decoder.xz;
        std::size_t produced = 0;
        while (produced < size && !decoder.xzEnded) {
            if (!refill(decoder, failure)) {
                break;
            }
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            stream.next_in = decoder.block.data() + decoder.blockPos;
            stream.avail_in = inputLeft;
            stream.next_out = reinterpret_cast<std::uint8_t*>(buffer + produced);
            stream.avail_out = size - produced;
            // The block in hand is the last one once the feed has ended: LZMA_FINISH then
            // makes a stream cut off there an error instead of a wait for more.
            const lzma_ret status
                = lzma_code(&stream, decoder.feedEnded ? LZMA_FINISH : LZMA_RUN);
            decoder.blockPos += inputLeft - stream.avail_in;
            produced = size - stream.avail_out;
            if (status == LZMA_STREAM_END) {
                decoder.xzEnded = true;
            } else if (status != LZMA_OK) {
                failure = xzFailure(status);
                break;
            }
        }
        return produced;
    }
#endif

#if VARNOK_HAVE_BZIP2
    bool startBzip2(GameDecompression& decoder)
    {
        decoder.bzip2Ready = BZ2_bzDecompressInit(&decoder.bzip2, 0, 0) == BZ_OK;
        return decoder.bzip2Ready;
    }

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

    std::size_t readBzip2(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        bz_stream& stream = decoder.bzip2;
        std::size_t produced = 0;
        while (produced < size) {
            if (!refill(decoder, failure)) {
                break;
            }
            const bool noInputLeft = decoder.blockPos == decoder.blockSize;
            // Streams in a row (as "cat" or a parallel bzip2 makes them) are all read; what
            // follows the last one must be another, as after a gzip member.
            if (decoder.bzip2Ended) {
                if (noInputLeft) {
                    break;
                }
                BZ2_bzDecompressEnd(&stream);
                stream = bz_stream {};
                decoder.bzip2Ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK;
                if (!decoder.bzip2Ready) {
                    failure = outOfMemory(Compression::Bzip2);
                    break;
                }
                decoder.bzip2Ended = false;
            }
            // libbz2 counts in unsigned int: on a larger buffer it fills the first 4 GiB, the
            // loop the rest.
            const std::size_t inputLeft = decoder.blockSize - decoder.blockPos;
            const std::size_t outputLeft = std::min<std::size_t>(size - produced, UINT_MAX);
            stream.next_in = reinterpret_cast<char*>(decoder.block.data() + decoder.blockPos);
            stream.avail_in = static_cast<unsigned int>(inputLeft);
            stream.next_out = buffer + produced;
            stream.avail_out = static_cast<unsigned int>(outputLeft);
            const int status = BZ2_bzDecompress(&stream);
            decoder.blockPos += inputLeft - stream.avail_in;
            const std::size_t made = outputLeft - stream.avail_out;
            produced += made;
            if (status == BZ_STREAM_END) {
                decoder.bzip2Ended = true;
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
#endif

    // Decodes up to `size` bytes; fewer only at the end or just before a failure.
    std::size_t decode(
        GameDecompression& decoder, char* buffer, std::size_t size, InputFailure& failure)
    {
        switch (decoder.compression) {
#if VARNOK_READS_GZIP
        case Compression::Gzip:
            return readGzip(decoder, buffer, size, failure);
#endif
#if VARNOK_HAVE_ZSTD
        case Compression::Zstd:
            return readZstd(decoder, buffer, size, failure);
#endif
#if VARNOK_HAVE_LZMA
        case Compression::Xz:
            return readXz(decoder, buffer, size, failure);
#endif
#if VARNOK_HAVE_BZIP2
        case Compression::Bzip2:
            return readBzip2(decoder, buffer, size, failure);
#endif
        default:
            (void)decoder;
            (void)buffer;
            (void)size;
            failure = InputFailure { "no decoder for this compression" };
            return 0;
        }
    }

    // The decoder of a compression this build reads, fed by `feed`; nullptr and the failure
    // set when it cannot be made.
    std::unique_ptr<GameDecompression> newDecompression(Compression compression,
        GameByteFeed feed, InputFailure& failure, unsigned decoderThreads = 0)
    {
        (void)decoderThreads; // xz's and zstd's alone, in a build without them

        auto decoder = std::make_unique<GameDecompression>();
        decoder->compression = compression;
        decoder->feed = std::move(feed);
        decoder->block.resize(GAME_INPUT_BLOCK_BYTES);
        bool started = false;
        switch (compression) {
#if VARNOK_READS_GZIP
        case Compression::Gzip:
            started = startGzip(*decoder);
            break;
#endif
#if VARNOK_HAVE_ZSTD
        case Compression::Zstd:
            started = startZstd(*decoder, decoderThreads);
            break;
#endif
#if VARNOK_HAVE_LZMA
        case Compression::Xz:
            started = startXz(*decoder, decoderThreads);
            break;
#endif
#if VARNOK_HAVE_BZIP2
        case Compression::Bzip2:
            started = startBzip2(*decoder);
            break;
#endif
        default:
            break;
        }
        if (!started) {
            failure = outOfMemory(compression);
            return nullptr;
        }
        return decoder;
    }

    // Fills `head` with the first bytes that `read` gives, up to GAME_INPUT_SNIFF_BYTES.
    template <typename Read>
    void readHead(std::vector<unsigned char>& head, InputFailure& failure, Read read)
    {
        head.resize(GAME_INPUT_SNIFF_BYTES);
        head.resize(read(reinterpret_cast<char*>(head.data()), head.size(), failure));
    }

#if VARNOK_HAVE_ARCHIVE
    // The end of central directory record that ends every whole zip: "PK\5\6", 18 bytes of
    // numbers, the last two the length of a comment that follows, of up to 65,535 bytes.
    constexpr std::size_t ZIP_END_BYTES = 22;
    constexpr std::size_t ZIP_END_FARTHEST = ZIP_END_BYTES + 65535; // from the end of the zip

    // Whether the last bytes of a zip hold its end record, whole with its comment, as the
    // readers of zip look for it, from the end back (bytes may follow it, as they do for them).
    // A zip cut off anywhere has lost it.
    bool holdsZipEnd(const std::vector<unsigned char>& last)
    {
        if (last.size() < ZIP_END_BYTES) {
            return false;
        }
        const std::size_t lowest
            = last.size() > ZIP_END_FARTHEST ? last.size() - ZIP_END_FARTHEST : 0;
        for (std::size_t at = last.size() - ZIP_END_BYTES;; --at) {
            if (std::memcmp(last.data() + at, "PK\x05\x06", 4) == 0) {
                const std::size_t comment = last[at + 20] | std::size_t { last[at + 21] } << 8;
                if (at + ZIP_END_BYTES + comment <= last.size()) {
                    return true;
                }
            }
            if (at == lowest) {
                return false;
            }
        }
    }

    // Reads the next block of a feed into source.block; a zip keeps its last bytes.
    void feedArchive(GameArchive& source, std::size_t& got, InputFailure& failure)
    {
        source.feed(source.block.data(), source.block.size(), got, failure);
        if (source.kind != "zip") {
            return;
        }
        std::vector<unsigned char>& tail = source.tail;
        if (got >= ZIP_END_FARTHEST) {
            tail.assign(source.block.begin() + static_cast<std::ptrdiff_t>(got - ZIP_END_FARTHEST),
                source.block.begin() + static_cast<std::ptrdiff_t>(got));
            return;
        }
        tail.insert(tail.end(), source.block.begin(),
            source.block.begin() + static_cast<std::ptrdiff_t>(got));
        if (tail.size() > 2 * ZIP_END_FARTHEST) {
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(ZIP_END_FARTHEST));
        }
    }

    la_ssize_t readArchiveBytes(archive* reader, void* data, const void** buffer)
    {
        auto& source = *static_cast<GameArchive*>(data);
        if (source.feedEnded) {
            return 0;
        }
        std::size_t got = 0;
        InputFailure failure;
        if (source.file != nullptr) {
            errno = 0;
            got = std::fread(source.block.data(), 1, source.block.size(), source.file);
            if (got < source.block.size() && std::ferror(source.file)) {
                failure = errorText(errno);
            }
        } else {
            feedArchive(source, got, failure);
        }
        if (failure) {
            source.feedFailure = failure;
            archive_set_error(reader, EIO, "%s", failure.reason.c_str());
            return ARCHIVE_FATAL;
        }
        source.feedEnded = got < source.block.size();
        source.bytesRead += got;
        *buffer = source.block.data();
        return static_cast<la_ssize_t>(got);
    }

    la_int64_t seekArchive(archive*, void* data, la_int64_t offset, int whence)
    {
        auto& source = *static_cast<GameArchive*>(data);
        const std::int64_t target = whence == SEEK_SET ? source.fileBase + offset : offset;
        if (!seekFile(source.file, target, whence)) {
            return ARCHIVE_FATAL;
        }
        source.feedEnded = false;
        return fileOffset(source.file) - source.fileBase;
    }

    la_int64_t skipArchive(archive*, void* data, la_int64_t request)
    {
        auto& source = *static_cast<GameArchive*>(data);
        // Never past the end of the file, where a seek succeeds as well: libarchive reads its
        // way over the rest instead (0: over all of it), and so finds an archive that is cut
        // off inside what it skips, such as the padding after a tar member.
        const std::int64_t at = fileOffset(source.file);
        const std::int64_t size = fileSize(source.file);
        if (at < 0 || size < 0) {
            return 0;
        }
        const std::int64_t skip
            = std::min<std::int64_t>(request, std::max<std::int64_t>(size - at, 0));
        return seekFile(source.file, skip, SEEK_CUR) ? skip : 0;
    }

    // Methods of compression of a zip member, by their number in the zip format, and of a 7z
    // member, by their ID in the 7z format (the filters among them): those that libarchive
    // reads too, for a libarchive built without the library of one.
    struct ArchiveMethod {
        std::uint64_t id;
        const char* name;
    };
    constexpr ArchiveMethod ZIP_METHODS[] = {
        { 1, "Shrink" },
        { 2, "Reduce" },
        { 3, "Reduce" },
        { 4, "Reduce" },
        { 5, "Reduce" },
        { 6, "Implode" },
        { 8, "Deflate" },
        { 9, "Deflate64" },
        { 10, "PKWARE DCL Implode" },
        { 12, "bzip2" },
        { 14, "LZMA" },
        { 16, "IBM z/OS CMPSC" },
        { 18, "IBM TERSE" },
        { 19, "IBM LZ77 z" },
        { 93, "Zstandard" },
        { 94, "MP3" },
        { 95, "xz" },
        { 96, "JPEG" },
        { 97, "WavPack" },
        { 98, "PPMd" },
    };
    constexpr ArchiveMethod SEVEN_ZIP_METHODS[] = {
        { 0x03, "Delta" },
        { 0x04, "BCJ" },
        { 0x05, "PPC" },
        { 0x06, "IA64" },
        { 0x07, "ARM" },
        { 0x08, "ARMT" },
        { 0x09, "SPARC" },
        { 0x0a, "ARM64" },
        { 0x0b, "RISC-V" },
        { 0x21, "LZMA2" },
        { 0x20302, "Swap2" },
        { 0x20304, "Swap4" },
        { 0x30101, "LZMA" },
        { 0x3030103, "BCJ" },
        { 0x303011b, "BCJ2" },
        { 0x3030205, "PPC" },
        { 0x3030401, "IA64" },
        { 0x3030501, "ARM" },
        { 0x3030701, "ARMT" },
        { 0x3030805, "SPARC" },
        { 0x30401, "PPMd" },
        { 0x40108, "Deflate" },
        { 0x40109, "Deflate64" },
        { 0x40202, "bzip2" },
        { 0x4f71101, "Zstandard" },
        { 0x4f71102, "Brotli" },
        { 0x4f71104, "LZ4" },
        { 0x4f71105, "LZ5" },
        { 0x4f71106, "Lizard" },
    };

    // The method that libarchive's words say it cannot read a member in ("Unsupported ZIP
    // compression method (9: deflation-64-bit)", "Unknown codec ID: 40109", "Unexpected codec
    // ID: a"), named; empty for any other words.
    std::string unreadableMethod(const std::string& kind, std::string_view words)
    {
        std::string_view number;
        int base = 10;
        std::span<const ArchiveMethod> methods;
        if (kind == "zip" && words.starts_with("Unsupported ZIP compression method (")) {
            number = words.substr(words.find('(') + 1);
            number = number.substr(0, number.find(':'));
            methods = ZIP_METHODS;
        } else if (kind == "7z"
            && (words.starts_with("Unknown codec ID: ")
                || words.starts_with("Unexpected codec ID: "))) {
            number = words.substr(words.find(':') + 2);
            base = 16;
            methods = SEVEN_ZIP_METHODS;
        }
        std::uint64_t id = 0;
        if (number.empty() || number.size() > 16) {
            return "";
        }
        for (const char c : number) {
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : base;
            if (digit >= base) {
                return "";
            }
            id = id * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        }
        for (const ArchiveMethod& method : methods) {
            if (method.id == id) {
                return method.name;
            }
        }
        return "the " + kind + " method " + std::string(number);
    }

    InputFailure archiveFailure(GameArchive& source)
    {
        if (source.feedFailure) {
            return source.feedFailure;
        }
        if (archive_errno(source.reader) == ENOMEM) {
            return InputFailure { "not enough memory to read the " + source.kind + " archive" };
        }
        const char* said = archive_error_string(source.reader);
        if (source.inMember && said != nullptr) {
            if (const std::string method = unreadableMethod(source.kind, said); !method.empty()) {
                return InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                        + " archive is compressed with " + method
                        + ", which this build cannot read",
                    true };
            }
        }
        if (source.file == nullptr && source.kind == "7z") {
            // libarchive reads a 7z archive only where it can seek to its directory, at its
            // end.
            return InputFailure { "a 7z archive is read only from a file, not from a pipe or "
                                  "from inside a compressed file" };
        }
        std::string reason = "damaged " + source.kind + " archive";
        const char* words = archive_error_string(source.reader);
        if (words != nullptr && words[0] != '\0') {
            reason = reason + " (" + words + ")";
        }
        if (source.inMember) {
            reason += ", in its member '" + source.memberName + "'";
        }
        return InputFailure { reason };
    }

    // Opens the archive over its source; false with the failure set.
    bool openArchive(GameArchive& source, InputFailure& failure)
    {
        source.block.resize(GAME_INPUT_BLOCK_BYTES);
        source.reader = archive_read_new();
        if (source.reader == nullptr) {
            failure = InputFailure { "not enough memory to read the " + source.kind + " archive" };
            return false;
        }
        // Only the archives told by their first bytes: libarchive's other formats would take
        // odd text for one of theirs.
        archive_read_support_format_zip(source.reader);
        archive_read_support_format_7zip(source.reader);
        archive_read_support_format_tar(source.reader);
        archive_read_set_read_callback(source.reader, readArchiveBytes);
        archive_read_set_callback_data(source.reader, &source);
        if (source.file != nullptr) {
            archive_read_set_seek_callback(source.reader, seekArchive);
            archive_read_set_skip_callback(source.reader, skipArchive);
        }
        if (archive_read_open1(source.reader) != ARCHIVE_OK) {
            failure = archiveFailure(source);
            // A tar shorter than its first header, which the reader needs whole to take it for
            // one. (Where it can seek, the reader has looked at the end of the file as well.)
            const std::int64_t size = source.file != nullptr
                ? fileSize(source.file) - source.fileBase
                : source.feedEnded ? static_cast<std::int64_t>(source.bytesRead)
                                   : -1;
            if (source.kind == "tar" && !source.feedFailure && size >= 0 && size < 512) {
                failure = InputFailure { "a cut-off tar archive (it ends after "
                    + std::to_string(size) + " bytes)" };
            }
            return false;
        }
        return true;
    }

    // The member's bytes after its head, until its end.
    std::size_t readMemberData(GameArchive& source, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        std::size_t produced = 0;
        while (produced < size) {
            const la_ssize_t got = archive_read_data(source.reader, buffer + produced, size - produced);
            if (got < 0) {
                failure = archiveFailure(source);
                break;
            }
            if (got == 0) {
                break;
            }
            produced += static_cast<std::size_t>(got);
        }
        return produced;
    }

    std::size_t readMemberText(
        GameArchive& source, char* buffer, std::size_t size, InputFailure& failure)
    {
        if (source.member != nullptr) {
            return decode(*source.member, buffer, size, failure);
        }
        return headThen(source.head, source.headPos, buffer, size, failure,
            [&source](char* into, std::size_t want, InputFailure& failed) {
                return readMemberData(source, into, want, failed);
            });
    }

    // After the last member of a zip: whether the zip ends with its end record. libarchive
    // reads the members of a zip that lacks it one after the other as they come, and stops
    // at the first that is not whole, or at the central directory that follows the last: a
    // zip cut off there, or at the end of a member, would pass for whole. False with the
    // failure set.
    bool zipEnds(GameArchive& source, InputFailure& failure)
    {
        std::vector<unsigned char> last;
        if (source.file != nullptr) {
            const std::int64_t size = fileSize(source.file);
            const std::int64_t from
                = std::max(source.fileBase, size - static_cast<std::int64_t>(ZIP_END_FARTHEST));
            if (size < 0 || !seekFile(source.file, from, SEEK_SET)) {
                failure = errorText(errno);
                return false;
            }
            last.resize(static_cast<std::size_t>(std::max<std::int64_t>(size - from, 0)));
            errno = 0;
            last.resize(std::fread(last.data(), 1, last.size(), source.file));
            if (std::ferror(source.file)) {
                failure = errorText(errno);
                return false;
            }
        } else {
            // The rest of the feed, which libarchive has not asked for.
            while (!source.feedEnded) {
                std::size_t got = 0;
                feedArchive(source, got, failure);
                if (failure) {
                    return false;
                }
                source.feedEnded = got < source.block.size();
            }
            last.swap(source.tail);
        }
        if (!holdsZipEnd(last)) {
            failure = InputFailure { "damaged or cut-off zip archive (it ends without the end "
                                     "record of its central directory)" };
            return false;
        }
        return true;
    }

    // Opens the next member that is a regular file, and tells its compression; sets `ended`
    // after the last. False with the failure set.
    bool nextMember(GameArchive& source, InputFailure& failure)
    {
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = archive_read_next_header(source.reader, &entry);
            if (status == ARCHIVE_EOF) {
                source.ended = true;
                return source.kind != "zip" || zipEnds(source, failure);
            }
            // A warning (a name in an odd character set, say) leaves the member readable.
            if (status < ARCHIVE_WARN) {
                failure = archiveFailure(source);
                return false;
            }
            // Directories and links hold no games; a hard link's bytes are its target's.
            if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
                break;
            }
        }
        const char* name = archive_entry_pathname(entry);
        source.memberName = name != nullptr ? name : "";
        source.inMember = true;
        source.member.reset();
        source.headPos = 0;
        readHead(source.head, failure, [&source](char* into, std::size_t want, InputFailure& failed) {
            return readMemberData(source, into, want, failed);
        });
        if (failure) {
            return false;
        }
        const Look look = lookAt(source.head.data(), source.head.size());
        InputFailure refused = refusal(look);
        if (!refused && look.archive != nullptr) {
            refused = InputFailure { std::string("a ") + look.archive
                + " archive, which is not read inside another archive" };
        }
        if (refused) {
            failure = InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                + " archive is " + refused.reason, true };
            return false;
        }
        if (const InputFailure cut = cutShort(look, source.head.data(), source.head.size())) {
            failure = InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                + " archive is " + cut.reason };
            return false;
        }
        if (look.compression != Compression::None) {
            GameByteFeed feed = [&source](unsigned char* into, std::size_t want, std::size_t& got,
                                    InputFailure& failed) {
                got = headThen(source.head, source.headPos, reinterpret_cast<char*>(into), want,
                    failed, [&source](char* rest, std::size_t more, InputFailure& failedToo) {
                        return readMemberData(source, rest, more, failedToo);
                    });
                return !failed;
            };
            source.member = newDecompression(look.compression, std::move(feed), failure);
            if (source.member == nullptr) {
                return false;
            }
        }
        return true;
    }

    // The text of the members one after the other, as if they were one file.
    std::size_t readArchive(
        GameArchive& source, char* buffer, std::size_t size, InputFailure& failure)
    {
        std::size_t produced = 0;
        while (produced < size && !source.ended) {
            if (!source.inMember) {
                if (!nextMember(source, failure)) {
                    break;
                }
                continue;
            }
            const std::size_t want = size - produced;
            const std::size_t got = readMemberText(source, buffer + produced, want, failure);
            produced += got;
            if (failure) {
                break;
            }
            if (got < want) {
                source.inMember = false;
                source.member.reset();
            }
        }
        return produced;
    }
#endif

    // Starts the reading of an archive: over the file itself (input.compression is Archive),
    // at any offset where it is a regular file, or else over the decoded bytes of the file.
    bool startArchive(GameInput& input, GameDecoder& decoder, const char* kind, InputFailure& failure)
    {
#if VARNOK_HAVE_ARCHIVE
        auto source = std::make_unique<GameArchive>();
        source->kind = kind;
        if (decoder.outer == nullptr) {
            const std::int64_t position = fileOffset(input.file);
            // Back to the archive's first byte, which the sniffing has read.
            if (isSeekableFile(input.file) && input.sniffedHandedOut == 0
                && position >= static_cast<std::int64_t>(input.sniffedSize)) {
                const std::int64_t base = position - static_cast<std::int64_t>(input.sniffedSize);
                if (seekFile(input.file, base, SEEK_SET)) {
                    source->file = input.file;
                    source->fileBase = base;
                    input.sniffedHandedOut = input.sniffedSize;
                }
            }
            if (source->file == nullptr) {
                source->feed = fileFeed(input);
            }
        } else {
            source->feed = [&decoder](unsigned char* into, std::size_t size, std::size_t& got,
                               InputFailure& failed) {
                got = headThen(decoder.head, decoder.headPos, reinterpret_cast<char*>(into), size,
                    failed, [&decoder](char* rest, std::size_t more, InputFailure& failedToo) {
                        return decode(*decoder.outer, rest, more, failedToo);
                    });
                return !failed;
            };
        }
        if (!openArchive(*source, failure)) {
            return false;
        }
        decoder.archive = std::move(source);
        return true;
#else
        (void)input;
        (void)decoder;
        failure = refusal(Look { Compression::None, kind, nullptr, nullptr });
        return false;
#endif
    }

    // The text of a compressed file or an archive. The first call looks at the first decoded
    // bytes: an archive compressed as a whole (a tar.gz) is read member by member.
    std::size_t readDecoded(GameInput& input, GameDecoder& decoder, char* buffer, std::size_t size,
        InputFailure& failure)
    {
        if (!decoder.looked) {
            decoder.looked = true;
            if (decoder.outer == nullptr) {
                const Look look = lookAt(input.sniffed, input.sniffedSize);
                if (!startArchive(input, decoder, look.archive, failure)) {
                    return 0;
                }
            } else {
                readHead(decoder.head, failure, [&decoder](char* into, std::size_t want, InputFailure& failed) {
                    return decode(*decoder.outer, into, want, failed);
                });
                if (failure) {
                    return 0;
                }
                const Look look = lookAt(decoder.head.data(), decoder.head.size());
                if (InputFailure refused = refusal(look)) {
                    failure = InputFailure { std::string(compressionName(input.compression))
                        + " data holding " + refused.reason, true };
                    return 0;
                }
                if (const InputFailure cut
                    = cutShort(look, decoder.head.data(), decoder.head.size())) {
                    failure = InputFailure { std::string(compressionName(input.compression))
                        + " data holding " + cut.reason };
                    return 0;
                }
                if (look.archive != nullptr
                    && !startArchive(input, decoder, look.archive, failure)) {
                    return 0;
                }
            }
        }
#if VARNOK_HAVE_ARCHIVE
        if (decoder.archive != nullptr) {
            return readArchive(*decoder.archive, buffer, size, failure);
        }
#endif
        return headThen(decoder.head, decoder.headPos, buffer, size, failure,
            [&decoder](char* into, std::size_t want, InputFailure& failed) {
                return decode(*decoder.outer, into, want, failed);
            });
    }

    // Makes the decoder of the compression or the archive found; the compressed bytes come
    // from the file, the sniffed ones first.
    InputFailure startDecoder(GameInput& input)
    {
        auto decoder = std::unique_ptr<GameDecoder, GameDecoderDeleter>(new GameDecoder);
        if (input.compression != Compression::Archive) {
            InputFailure failure;
            decoder->outer
                = newDecompression(input.compression, fileFeed(input), failure, input.decoderThreads);
            if (decoder->outer == nullptr) {
                return failure;
            }
        }
        input.decoder = std::move(decoder);
        return {};
    }

    // Reads the first bytes of the open stream, tells its compression, and refuses a format
    // that this build cannot read.
    InputFailure sniffInput(GameInput& input)
    {
        if (isDirectory(input.file)) {
            return fail(input, errorText(EISDIR));
        }
        std::size_t got = 0;
        InputFailure failure;
        if (!readFile(input, input.sniffed, GAME_INPUT_SNIFF_BYTES, got, failure)) {
            // The file is open; it is its first read that fails, and so the first read of the
            // caller will.
            input.failure = failure;
            return {};
        }
        input.sniffedSize = got;
        const Look look = lookAt(input.sniffed, got);
        input.compression = look.archive != nullptr ? Compression::Archive : look.compression;
        if (InputFailure refused = refusal(look)) {
            return fail(input, refused);
        }
        // A file cut off inside its first bytes opens, and fails at its first read, as it would
        // cut off further on.
        if (input.fileEnded) {
            input.failure = cutShort(look, input.sniffed, got);
        }
        return {};
    }

    // The same, and makes the decoder of a compressed file.
    InputFailure startInput(GameInput& input)
    {
        if (InputFailure failure = sniffInput(input)) {
            return failure;
        }
        if (!input.failure && input.compression != Compression::None) {
            if (InputFailure refused = startDecoder(input)) {
                return fail(input, refused);
            }
        }
        return {};
    }

    // Opens the file `path` for reading, without reading it yet.
    InputFailure openFile(GameInput& input, const std::string& path)
    {
        closeGameInput(input);
        int error = 0;
        std::FILE* file = openForReading(path, error);
        if (file == nullptr) {
            return fail(input, errorText(error));
        }
        input.file = file;
        input.ownsFile = true;
        return {};
    }

} // namespace

const char* compressionName(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
        return "gzip";
    case Compression::Zstd:
        return "zstd";
    case Compression::Xz:
        return "xz";
    case Compression::Bzip2:
        return "bzip2";
    case Compression::Archive:
        return "archive";
    case Compression::None:
        break;
    }
    return "plain";
}

GameInput::~GameInput()
{
    closeGameInput(*this);
}

InputFailure openGameInput(GameInput& input, const std::string& path)
{
    if (InputFailure failure = openFile(input, path)) {
        return failure;
    }
    return startInput(input);
}

InputFailure attachGameInput(GameInput& input, std::FILE* stream)
{
    closeGameInput(input);
    if (stream == nullptr) {
        return fail(input, errorText(EBADF));
    }
    input.file = stream;
    input.ownsFile = false;
    return startInput(input);
}

InputFailure checkGameFile(const GameFile& file)
{
    if (file.isStream) {
        return file.stream == nullptr ? errorText(EBADF) : InputFailure {};
    }
    // A FIFO, a device or a socket is not opened here.
    bool regular = true;
    if (const int error = checkBeforeOpening(file.path, regular)) {
        return errorText(error);
    }
    if (!regular) {
        return {};
    }
    GameInput input;
    if (InputFailure failure = openFile(input, file.path)) {
        return failure;
    }
    return sniffInput(input);
}

InputFailure openGameFile(GameInput& input, const GameFile& file)
{
    input.decoderThreads = file.decoderThreads;
    return file.isStream ? attachGameInput(input, file.stream) : openGameInput(input, file.path);
}

std::size_t readGameInput(GameInput& input, char* buffer, std::size_t size, InputFailure& failure)
{
    failure = {};
    if (input.failure) {
        failure = input.failure;
        return 0;
    }
    if (input.file == nullptr) {
        failure = InputFailure { "no game file is open" };
        return 0;
    }
    if (input.finished || size == 0) {
        return 0;
    }
    InputFailure found;
    std::size_t got = 0;
    if (input.decoder == nullptr) {
        got = readPlain(input, buffer, size, found);
    } else {
        got = readDecoded(input, *input.decoder, buffer, size, found);
    }
    if (found) {
        // The bytes before the failure go out now, the failure with the next read.
        input.failure = found;
        if (got == 0) {
            failure = found;
        }
    } else if (got < size) {
        input.finished = true;
    }
    return got;
}

} // namespace varnok
