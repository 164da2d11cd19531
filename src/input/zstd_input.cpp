#include "input/zstd_input.h"

#include "input/decompression.h"
#include "input/game_input.h"
#include "platform/memory.h"
#include "platform/second_thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>
#include <zstd.h>
#include <zstd_errors.h>

static_assert(varnok::ZSTD_BUILT, "compiled only in a build with libzstd");

namespace varnok {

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

struct ZstdDecoder {
    ZSTD_DCtx* context = nullptr;
    bool frameEnded = false; // the last frame begun has been decoded and handed out
    // Frames decoded side by side on several threads (see ZstdFrames); null: one stream.
    std::unique_ptr<ZstdFrames> frames;

    ZstdDecoder() = default;
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;
    ~ZstdDecoder()
    {
        frames.reset(); // its workers end first
        ZSTD_freeDCtx(context);
    }
};

void ZstdDecoderDeleter::operator()(ZstdDecoder* decoder) const noexcept
{
    delete decoder;
}

namespace {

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
    bool cutZstdFrames(CompressedInput& input, ZstdFrames& frames, InputFailure& failure)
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
                if (incomplete && !input.feedEnded && restSize < ZSTD_FRAMES_MOST) {
                    // More bytes: the carry keeps only what is not in a job yet.
                    if (frames.carryPos > 0) {
                        frames.carry.erase(frames.carry.begin(),
                            frames.carry.begin() + static_cast<std::ptrdiff_t>(frames.carryPos));
                        frames.carryPos = 0;
                    }
                    const std::size_t had = frames.carry.size();
                    frames.carry.resize(had + ZSTD_FEED_BYTES);
                    std::size_t got = 0;
                    if (!input.feed(frames.carry.data() + had, ZSTD_FEED_BYTES, got, failure)) {
                        frames.carry.resize(had);
                        return false;
                    }
                    frames.carry.resize(had + got);
                    input.feedEnded = got < ZSTD_FEED_BYTES;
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

    std::size_t readZstdStream(ZstdDecoder& decoder, CompressedInput& input, char* buffer,
        std::size_t size, InputFailure& failure);

    // Hands out the decoded bytes of the jobs in turn, then (where the cutting stopped) of the
    // rest as one stream.
    std::size_t readZstdFrames(ZstdDecoder& decoder, CompressedInput& input, char* buffer,
        std::size_t size, InputFailure& failure)
    {
        ZstdFrames& frames = *decoder.frames;
        std::size_t produced = 0;
        while (produced < size) {
            if (!cutZstdFrames(input, frames, failure)) {
                return produced;
            }
            std::unique_lock lock(frames.mutex);
            if (frames.jobs.empty()) {
                // Every job handed out: the rest, from the carry on, as one stream.
                lock.unlock();
                input.block.assign(
                    frames.carry.begin() + static_cast<std::ptrdiff_t>(frames.carryPos),
                    frames.carry.end());
                input.blockSize = input.block.size();
                input.blockPos = 0;
                input.block.resize(std::max(input.block.size(), GAME_INPUT_BLOCK_BYTES));
                // Every frame so far was whole: the stream begins where one ended.
                decoder.frameEnded = true;
                ZSTD_DCtx_reset(decoder.context, ZSTD_reset_session_only);
                decoder.frames.reset();
                return produced
                    + readZstdStream(decoder, input, buffer + produced, size - produced, failure);
            }
            ZstdJob& job = *frames.jobs.front();
            if (job.state == ZstdJob::State::Waiting && frames.workers.empty()) {
                // No worker could be had: the reader decodes it.
                job.state = ZstdJob::State::Decoding;
                lock.unlock();
                const ZstdJob::State decoded = decodeZstdJob(decoder.context, job);
                ZSTD_DCtx_reset(decoder.context, ZSTD_reset_session_only);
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
                    ZSTD_DCtx_reset(decoder.context, ZSTD_reset_session_only);
                    frames.streamed
                        = ZSTD_inBuffer { job.compressed.data(), job.compressed.size(), 0 };
                    frames.streaming = true;
                }
                ZSTD_outBuffer output { buffer, size, produced };
                const std::size_t status
                    = ZSTD_decompressStream(decoder.context, &output, &frames.streamed);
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

    std::size_t readZstdStream(ZstdDecoder& decoder, CompressedInput& input, char* buffer,
        std::size_t size, InputFailure& failure)
    {
        ZSTD_outBuffer output { buffer, size, 0 };
        while (output.pos < size) {
            if (!refill(input, failure)) {
                break;
            }
            const bool noInputLeft = input.blockPos == input.blockSize;
            if (noInputLeft && decoder.frameEnded) {
                break;
            }
            // Without input the decoder may still hold decoded bytes of the frame to hand out.
            ZSTD_inBuffer compressed { input.block.data(), input.blockSize, input.blockPos };
            const std::size_t before = output.pos;
            const std::size_t status = ZSTD_decompressStream(decoder.context, &output, &compressed);
            if (ZSTD_isError(status)) {
                failure = damaged(Compression::Zstd, ZSTD_getErrorName(status));
                break;
            }
            input.blockPos = compressed.pos;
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

    // Decodes several frames at once where `threads` (0: one a processor) allow more than one;
    // the workers start with the first read.
    void startZstdFrames(ZstdDecoder& decoder, unsigned threads, ThreadMaker makeThread)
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

} // namespace

ZstdDecoderPointer startZstd(unsigned decoderThreads, InputFailure& failure)
{
    ZstdDecoderPointer decoder(new ZstdDecoder);
    decoder->context = newZstdContext();
    if (decoder->context == nullptr) {
        failure = outOfMemory(Compression::Zstd);
        return nullptr;
    }
    startZstdFrames(*decoder, decoderThreads, systemThread);
    return decoder;
}

std::size_t readZstd(ZstdDecoder& decoder, CompressedInput& input, char* buffer, std::size_t size,
    InputFailure& failure)
{
    return decoder.frames ? readZstdFrames(decoder, input, buffer, size, failure)
                          : readZstdStream(decoder, input, buffer, size, failure);
}

} // namespace varnok
