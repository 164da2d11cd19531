// The worker thread: jobs done in the order given, never more than a few waiting, and the
// failure of a job thrown to the one who gives or waits next, with the later jobs dropped.
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnok {
namespace {

    TEST(WorkerThread, JobsAreDoneInOrderAndNoMoreThanAFewWait)
    {
        WorkerThread worker;
        std::vector<int> done;
        std::atomic<int> given { 0 };
        std::atomic<int> mostAhead { 0 };
        for (int job = 0; job < 200; ++job) {
            giveJob(
                worker,
                [&done, &given, &mostAhead, job] {
                    std::this_thread::sleep_for(std::chrono::microseconds(job % 3 == 0 ? 200 : 1));
                    mostAhead = std::max(mostAhead.load(), given.load() - job);
                    done.push_back(job);
                },
                2);
            ++given;
            if (job == 100) {
                waitForJobs(worker); // the thread stays for more
                EXPECT_EQ(done.size(), 101u);
            }
        }
        finishJobs(worker);
        ASSERT_EQ(done.size(), 200u);
        for (int job = 0; job < 200; ++job) {
            EXPECT_EQ(done[static_cast<std::size_t>(job)], job);
        }
        // The running job and two waiting ones at most, and the one being given.
        EXPECT_LE(mostAhead.load(), 4);
    }

    TEST(WorkerThread, AFailureReachesTheNextOneWhoGivesOrWaits)
    {
        for (const bool byWaiting : { false, true }) {
            SCOPED_TRACE(byWaiting ? "thrown by waitForJobs" : "thrown by giveJob");
            WorkerThread worker;
            std::atomic<int> later { 0 };
            giveJob(worker, [] { throw std::runtime_error("job failed"); });
            bool thrown = false;
            try {
                if (byWaiting) {
                    waitForJobs(worker);
                } else {
                    for (int job = 0; job < 1000; ++job) {
                        giveJob(worker, [&later] { ++later; });
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                    }
                }
            } catch (const std::runtime_error&) {
                thrown = true;
            }
            EXPECT_TRUE(thrown);
            finishJobs(worker); // nothing more to throw
            EXPECT_LT(later.load(), 1000);
        }
    }

} // namespace
} // namespace varnok
