// Reading in blocks, with the next blocks read ahead on a second thread or not (also where a
// thread is asked for and none can be had): every byte in order whatever the block size, a
// failure of the source after the blocks before it, and an exception of the caller stopping
// the reading.
#include "platform/block_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace varnok {
namespace {

    // A source of `text` that hands out at most `most` bytes a call, and fails with `failure`
    // once `failAt` bytes are out (when it is not empty).
    BlockSource sourceOf(const std::string& text, std::size_t most, std::size_t failAt = SIZE_MAX,
        std::string failure = "")
    {
        auto at = std::make_shared<std::size_t>(0);
        return [text, most, failAt, failure, at](
                   char* buffer, std::size_t size, std::string& failed) -> std::size_t {
            if (*at >= failAt) {
                failed = failure;
                return 0;
            }
            const std::size_t got
                = std::min({ size, most, text.size() - *at, failAt - std::min(failAt, *at) });
            std::copy_n(text.data() + *at, got, buffer);
            *at += got;
            return got;
        };
    }

    // The ways to read: on one thread, read ahead, and read ahead where no thread can be had.
    struct Way {
        const char* name;
        bool readAhead;
        ThreadMaker makeThread;
    };
    const Way WAYS[] = {
        { "one thread", false, systemThread },
        { "read ahead", true, systemThread },
        { "read ahead without a thread", true, testing::noThreadToBeHad },
    };

    std::string someText(std::size_t size)
    {
        std::string text;
        for (std::size_t k = 0; text.size() < size; ++k) {
            text += std::to_string(k * 7919) + (k % 5 == 0 ? "\n" : " ");
        }
        return text.substr(0, size);
    }

    TEST(BlockReader, EveryByteInOrderWhateverTheBlocks)
    {
        const std::string long_ = someText(200000);
        const std::string short_ = long_.substr(0, 5000);
        for (const Way& way : WAYS) {
            for (const std::size_t blockSize : { 1u, 3u, 4096u, 1u << 20 }) {
                // Blocks of a byte or three read ahead meet the other thread at every block.
                const std::string& text = blockSize < 16 ? short_ : long_;
                for (const std::size_t most : { std::size_t { 5 }, SIZE_MAX }) {
                    SCOPED_TRACE(std::to_string(blockSize) + ", " + way.name + ", at most "
                        + std::to_string(most));
                    std::string read;
                    EXPECT_EQ(readInBlocks(sourceOf(text, most),
                                  [&read](const char* data, std::size_t size) {
                                      read.append(data, size);
                                  },
                                  { blockSize, way.readAhead, way.makeThread }),
                        "");
                    EXPECT_EQ(read, text);
                }
            }
        }
    }

    TEST(BlockReader, AFailureComesAfterTheBlocksBeforeIt)
    {
        const std::string text = someText(100000);
        for (const Way& way : WAYS) {
            SCOPED_TRACE(way.name);
            std::string read;
            EXPECT_EQ(readInBlocks(sourceOf(text, SIZE_MAX, 54321, "Input/output error"),
                          [&read](const char* data, std::size_t size) { read.append(data, size); },
                          { 1000, way.readAhead, way.makeThread }),
                "Input/output error");
            EXPECT_EQ(read, text.substr(0, 54321));
        }
    }

    TEST(BlockReader, AnExceptionOfTheCallerStopsTheReading)
    {
        const std::string text = someText(100000);
        for (const Way& way : WAYS) {
            SCOPED_TRACE(way.name);
            std::size_t blocks = 0;
            EXPECT_THROW(readInBlocks(sourceOf(text, SIZE_MAX),
                             [&blocks](const char*, std::size_t) {
                                 if (++blocks == 7) {
                                     throw std::runtime_error("no more");
                                 }
                             },
                             { 100, way.readAhead, way.makeThread }),
                std::runtime_error);
            EXPECT_EQ(blocks, 7u);
        }
    }

} // namespace
} // namespace varnok
