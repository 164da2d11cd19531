// The worker thread: jobs done in the order given, never more than a few waiting, and the
// failure of a job thrown to the one who gives or waits next, with the later jobs dropped; where
// no thread can be had, the same done by the one who gives the jobs.
#include "platform/worker_thread.h"

#include "test_support.h"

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

    // Where the system gives no thread, each job is done before giveJob returns, on the
    // giver's thread, in order; a failure still waits for the next one who gives or waits, and
    // the jobs given after it are dropped.
    TEST(WorkerThread, WithoutAThreadTheGiverDoesEachJob)
    {
        WorkerThread worker;
        worker.makeThread = testing::noThreadToBeHad;
        std::vector<int> done;
        for (int job = 0; job < 5; ++job) {
            giveJob(worker, [&done, job] { done.push_back(job); });
            EXPECT_EQ(done.size(), static_cast<std::size_t>(job + 1));
        }
        waitForJobs(worker);
        EXPECT_EQ(done, (std::vector<int> { 0, 1, 2, 3, 4 }));

        for (const bool byWaiting : { false, true }) {
            SCOPED_TRACE(byWaiting ? "thrown by waitForJobs" : "thrown by giveJob");
            WorkerThread alone;
            alone.makeThread = testing::noThreadToBeHad;
            const std::thread::id giver = std::this_thread::get_id();
            std::thread::id doer;
            giveJob(alone, [&doer] { doer = std::this_thread::get_id(); });
            EXPECT_EQ(doer, giver);
            int later = 0;
            giveJob(alone, [] { throw std::runtime_error("job failed"); });
            if (byWaiting) {
                EXPECT_THROW(waitForJobs(alone), std::runtime_error);
            } else {
                EXPECT_THROW(giveJob(alone, [&later] { ++later; }), std::runtime_error);
            }
            EXPECT_EQ(later, 0);
            finishJobs(alone); // nothing more to throw
            giveJob(alone, [&later] { ++later; });
            EXPECT_EQ(later, 1);
        }
    }

} // namespace
} // namespace varnok
