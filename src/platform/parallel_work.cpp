/*
 * Runs a body over pieces or shares of work, on the crew's WorkerThreads and the calling thread at
 * once. forEachPiece hands pieces out through an atomic counter, so each goes to whichever thread
 * asks next; forEachShare gives each thread fixed share numbers. Both give the helpers their jobs
 * first, run the caller's part while catching its exception, then wait for every helper that got a
 * job before returning or rethrowing.
 */
#include "platform/parallel_work.h"

#include <algorithm>
#include <atomic>

namespace varnok {

namespace {

    // Waits for the first `helpers` helpers of the crew, each of which uses what the caller's
    // frame holds, then rethrows the first failure, the caller's own (`failure`) first.
    void waitForHelpers(WorkCrew& crew, std::size_t helpers, std::exception_ptr failure)
    {
        // Every helper is waited for even after a failure, since each may still run code that uses
        // the caller's frame.
        for (std::size_t h = 0; h < helpers; ++h) {
            try {
                waitForJobs(*crew.helpers[h]);
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

} // namespace

WorkCrew::WorkCrew(unsigned threads, ThreadMaker makeThread)
{
    // A `threads` of 0 or 1 makes no helper.
    for (unsigned t = 1; t < threads; ++t) {
        helpers.push_back(std::make_unique<WorkerThread>());
        helpers.back()->makeThread = makeThread;
    }
}

void forEachPiece(WorkCrew& crew, std::size_t count, std::size_t piece,
    const std::function<void(std::size_t, std::size_t)>& body)
{
    const std::size_t pieces = pieceCount(count, piece);
    if (pieces == 0) {
        return;
    }
    // One piece or no helper: the pieces run here, in order, without the counter.
    if (pieces == 1 || crew.helpers.empty()) {
        for (std::size_t k = 0; k < pieces; ++k) {
            body(k * piece, std::min(count, (k + 1) * piece));
        }
        return;
    }
    std::atomic<std::size_t> next { 0 };
    const auto work = [&] {
        // Each thread takes the next unclaimed piece and stops once the number reaches `pieces`;
        // with count 10 and piece 4 the pieces are [0,4), [4,8), [8,10).
        for (std::size_t k = next++; k < pieces; k = next++) {
            body(k * piece, std::min(count, (k + 1) * piece));
        }
    };
    // At most pieces - 1 helpers, as the caller also takes pieces.
    const std::size_t helpers = std::min(crew.helpers.size(), pieces - 1);
    for (std::size_t h = 0; h < helpers; ++h) {
        giveJob(*crew.helpers[h], work);
    }
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    // Every helper is waited for before anything leaves: they use what this frame holds.
    waitForHelpers(crew, helpers, failure);
}

void forEachShare(
    WorkCrew& crew, std::size_t shares, const std::function<void(std::size_t share)>& body)
{
    const std::size_t helpers = std::min(crew.helpers.size(), shares > 0 ? shares - 1 : 0);
    for (std::size_t h = 0; h < helpers; ++h) {
        giveJob(*crew.helpers[h], [&body, h] { body(h + 1); });
    }
    std::exception_ptr failure;
    try {
        // The caller does share 0, then those past the helpers' shares: with 5 shares and 2
        // helpers, the helpers do 1 and 2, the caller 0, 3 and 4.
        for (std::size_t share = 0; share < shares - helpers; ++share) {
            body(share == 0 ? 0 : helpers + share);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    waitForHelpers(crew, helpers, failure);
}

} // namespace varnok
