// Pieces made on several threads come out in order, whatever their number, as on one thread
// (and on one where more are asked for and none can be had); a failure while making one
// reaches the caller, and nothing waits for ever.
#include "platform/ordered_pieces.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace varnok {
namespace {

    // Returns everything the taking callback received, joined in the order it was called;
    // makeThread lets a test stand in noThreadToBeHad for systemThread.
    std::string piecesOf(std::size_t count, unsigned threads, ThreadMaker makeThread = systemThread)
    {
        std::string all;
        makePiecesInOrder(
            count,
            [](std::size_t index, std::string& text) {
                // Pieces of very different sizes, so that the threads finish out of step.
                text.append(index % 5 == 0 ? 20000 : 1, static_cast<char>('a' + index % 26));
                // Each piece ends in its index and ";", so any swap of two pieces changes the
                // joined text; index 27, for instance, gives "b27;".
                text += std::to_string(index) + ";";
            },
            [&all](const std::string& text) { all += text; }, threads, makeThread);
        return all;
    }

    TEST(OrderedPieces, InOrderOnAnyNumberOfThreads)
    {
        // The counts run from no piece at all, through fewer pieces than threads, to far more
        // pieces than threads.
        for (const std::size_t count : { 0u, 1u, 2u, 3u, 10u, 1001u }) {
            SCOPED_TRACE(std::to_string(count) + " pieces");
            std::string expected;
            for (std::size_t index = 0; index < count; ++index) {
                // The expected text is built the same way in plain sequence, so every thread count
                // must match one-thread order byte for byte.
                expected.append(index % 5 == 0 ? 20000 : 1, static_cast<char>('a' + index % 26));
                expected += std::to_string(index) + ";";
            }
            for (const unsigned threads : { 1u, 2u, 3u, 4u, 7u }) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                EXPECT_EQ(piecesOf(count, threads), expected);
            }
            // Here more threads are asked for than can be had, and the pieces must still come out
            // whole and in order.
            EXPECT_EQ(piecesOf(count, 2, testing::noThreadToBeHad), expected);
            EXPECT_EQ(piecesOf(count, 7, testing::noThreadToBeHad), expected);
        }
    }

    TEST(OrderedPieces, AFailureInAnyThreadReachesTheCaller)
    {
        const struct {
            std::size_t failing;
            unsigned threads;
        } rows[] = { { 0, 2 }, { 1, 2 }, { 6, 2 }, { 7, 2 }, { 99, 2 }, { 3, 4 }, { 4, 7 },
            { 98, 7 } };
        for (const auto& row : rows) {
            const std::size_t failing = row.failing;
            const unsigned threads = row.threads;
            SCOPED_TRACE("piece " + std::to_string(failing) + " fails, "
                + std::to_string(threads) + " threads");
            // Indices of the pieces that reached the taking callback before the failure
            // propagated.
            std::vector<std::size_t> taken;
            EXPECT_THROW(
                makePiecesInOrder(
                    100,
                    [failing](std::size_t index, std::string& text) {
                        if (index == failing) {
                            throw std::runtime_error("no piece");
                        }
                        text = std::to_string(index);
                    },
                    [&taken](const std::string& text) { taken.push_back(std::stoul(text)); },
                    threads),
                std::runtime_error);
            // Whatever was taken must be the leading run 0, 1, 2 and so on, with no gap.
            for (std::size_t k = 0; k < taken.size(); ++k) {
                EXPECT_EQ(taken[k], k);
            }
            // Nothing at or past the failing piece may be taken; failing piece 0 allows no piece
            // at all.
            EXPECT_LE(taken.size(), failing);
        }
        // The failure comes from the taking callback instead, with the thread count left to its
        // default.
        EXPECT_THROW(makePiecesInOrder(
                         10, [](std::size_t, std::string& text) { text = "x"; },
                         [](const std::string&) { throw std::runtime_error("cannot take"); }),
            std::runtime_error);
    }

} // namespace
} // namespace varnok
