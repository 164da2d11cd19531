// A second thread where the system gives one; where it gives none, no exception but a "no",
// and nothing started.
#include "platform/second_thread.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace varnok {
namespace {

    TEST(SecondThread, StartedWhereTheSystemGivesOneRefusedWhereNot)
    {
        const struct {
            const char* name;
            ThreadMaker make;
            bool started;
        } rows[] = {
            { "the system's thread", systemThread, true },
            { "no thread to be had", testing::noThreadToBeHad, false },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            std::atomic<bool> ran { false };
            std::thread thread;
            EXPECT_EQ(startThread(
                          thread, [&ran] { ran = true; }, row.make),
                row.started);
            EXPECT_EQ(thread.joinable(), row.started);
            if (thread.joinable()) {
                thread.join();
            }
            EXPECT_EQ(ran.load(), row.started);
        }
    }

} // namespace
} // namespace varnok
