/*
 * Moves a stream's bytes to a sink in fixed-size blocks, either in a loop on the caller's thread
 * or through a Pipeline shared with one reader thread. With read-ahead, three aligned blocks are
 * allocated and only their indices travel. readAhead takes an index from free, fills that block
 * and appends it to filled. The caller takes the front of filled, hands the block to the sink and
 * returns the index to free. A filled entry of size 0 ends both sides.
 */
#include "platform/block_reader.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

    // The kernel copies into a buffer that starts on a page boundary several times faster
    // than into one that does not even start on a cache line (measured: 0.17 s against 0.8 s
    // for 2 GB from the page cache).
    constexpr std::size_t BLOCK_ALIGNMENT = 4096;
    // Blocks in flight: one with the caller, one being read, one ready between them.
    constexpr std::size_t BLOCKS_AHEAD = 3;

    struct AlignedFree {
        // Releases with the same alignment that newBlock allocated with, as the aligned operator
        // new[] requires.
        void operator()(char* p) const
        {
            ::operator delete[](p, std::align_val_t { BLOCK_ALIGNMENT });
        }
    };
    using Block = std::unique_ptr<char[], AlignedFree>;

    Block newBlock(std::size_t size)
    {
        return Block(
            static_cast<char*>(::operator new[](size, std::align_val_t { BLOCK_ALIGNMENT })));
    }

    // Reuses one block for the whole stream. For example, with a size of 1 MiB and a 2.5 MiB
    // stream, the sink gets 1 MiB, 1 MiB and 0.5 MiB. The fourth call then returns 0, and its
    // failure text is returned, which is empty at a clean end.
    std::string readInOneThread(const BlockSource& source, const BlockSink& sink, std::size_t size)
    {
        const Block block = newBlock(size);
        std::string failure;
        for (;;) {
            const std::size_t got = source(block.get(), size, failure);
            if (got == 0) {
                return failure;
            }
            sink(block.get(), got);
        }
    }

    // What the reading thread and the caller share.
    struct Pipeline {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::size_t> free; // blocks to read into
        struct Filled {
            std::size_t block;
            std::size_t size; // 0: the end, or a failure
        };
        std::deque<Filled> filled; // in the order of the stream
        std::string failure;
        bool stop = false; // the caller gives up: the reader ends at its next block
    };

    void readAhead(Pipeline& pipeline, const BlockSource& source, const std::vector<Block>& blocks,
        std::size_t size)
    {
        for (;;) {
            std::size_t block = 0;
            {
                std::unique_lock lock(pipeline.mutex);
                // The source is called outside this lock, so the sink can work on one block while
                // the next is read. Stop is tested before free, so a stopped reader never starts
                // another read even while free indices remain.
                pipeline.changed.wait(
                    lock, [&pipeline] { return pipeline.stop || !pipeline.free.empty(); });
                if (pipeline.stop) {
                    return;
                }
                block = pipeline.free.back();
                pipeline.free.pop_back();
            }
            std::string failure;
            std::size_t got = 0;
            try {
                got = source(blocks[block].get(), size, failure);
            } catch (const std::bad_alloc&) {
                failure = "out of memory";
                got = 0;
            }
            {
                const std::lock_guard lock(pipeline.mutex);
                // The failure is stored under the same lock as its zero-size entry, so the caller,
                // which reads it only after that entry and a join, sees it whole.
                pipeline.filled.push_back({ block, got });
                if (got == 0) {
                    pipeline.failure = failure;
                }
            }
            // Both threads wait on this one condition variable, each for its own predicate, hence
            // notify_all.
            pipeline.changed.notify_all();
            if (got == 0) {
                return;
            }
        }
    }

} // namespace

BlockSource streamSource(std::FILE* stream)
{
    return [stream](char* buffer, std::size_t size, std::string& failure) -> std::size_t {
        std::size_t got = 0;
        // fread may return short before the end; the loop keeps filling, so a block shorter than
        // size means the stream has ended.
        while (got < size) {
            const std::size_t more = std::fread(buffer + got, 1, size - got, stream);
            got += more;
            if (more == 0) {
                if (std::ferror(stream) != 0) {
                    const int error = errno;
                    // errno may be 0 when the stream failed without the system setting it, hence
                    // the fixed text.
                    failure = error != 0 ? std::strerror(error) : "read error";
                    return 0;
                }
                break;
            }
        }
        return got;
    };
}

// begin comes from ftello and end from fstat's size. pread reads at an explicit offset and leaves
// the descriptor's position alone, so several calls need no shared position.
bool regularFileRange(
    std::FILE* stream, RangeSource& source, std::uint64_t& begin, std::uint64_t& end)
{
#if defined(_WIN32)
    (void)stream;
    (void)source;
    (void)begin;
    (void)end;
    return false;
#else
    const int fd = fileno(stream);
    struct stat status { };
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const off_t position = ftello(stream);
    if (position < 0) {
        return false;
    }
    begin = static_cast<std::uint64_t>(position);
    end = static_cast<std::uint64_t>(status.st_size);
    source = [fd](char* buffer, std::size_t size, std::uint64_t offset,
                 std::string& failure) -> std::size_t {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t more
                = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
            if (more < 0 && errno == EINTR) {
                continue;
            }
            if (more < 0) {
                failure = std::strerror(errno);
                return 0;
            }
            if (more == 0) {
                break;
            }
            got += static_cast<std::size_t>(more);
        }
        return got;
    };
    return true;
#endif
}

std::string readInBlocks(const BlockSource& source, const BlockSink& sink, BlockReading how)
{
    // A block size of 0 would make every read return 0 and look like the end, so it is raised to
    // 1.
    const std::size_t size = how.blockSize > 0 ? how.blockSize : 1;
    if (!how.readAhead) {
        return readInOneThread(source, sink, size);
    }
    std::vector<Block> blocks;
    Pipeline pipeline;
    // Indices 0 to 2 start in free. From here each index is in exactly one place: free, filled,
    // with the reader or with the sink.
    for (std::size_t k = 0; k < BLOCKS_AHEAD; ++k) {
        blocks.push_back(newBlock(size));
        pipeline.free.push_back(k);
    }
    std::thread reader;
    if (!startThread(
            reader, [&] { readAhead(pipeline, source, blocks, size); }, how.makeThread)) {
        blocks.clear();
        return readInOneThread(source, sink, size);
    }
    // Runs only when the sink throws. It wakes a reader waiting for a free index, or lets one that
    // is mid-read finish and see stop. It then joins that reader before blocks and pipeline, which
    // the thread holds by reference, go out of scope.
    const auto stopReader = [&pipeline, &reader] {
        {
            const std::lock_guard lock(pipeline.mutex);
            pipeline.stop = true;
        }
        pipeline.changed.notify_all();
        reader.join();
    };
    try {
        for (;;) {
            Pipeline::Filled next {};
            {
                std::unique_lock lock(pipeline.mutex);
                pipeline.changed.wait(lock, [&pipeline] { return !pipeline.filled.empty(); });
                next = pipeline.filled.front();
                pipeline.filled.pop_front();
            }
            if (next.size == 0) {
                break;
            }
            sink(blocks[next.block].get(), next.size);
            {
                const std::lock_guard lock(pipeline.mutex);
                pipeline.free.push_back(next.block);
            }
            pipeline.changed.notify_all();
        }
    } catch (...) {
        stopReader();
        throw;
    }
    reader.join();
    return pipeline.failure;
}

} // namespace varnok
