// A second thread that runs the jobs handed to it, one after the other, in the order given; or,
// where the system gives the process no thread, the giver's own thread, each job as it is given.
#pragma once

#include "platform/second_thread.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace varnok {

struct WorkerThread {
    WorkerThread() = default;
    ~WorkerThread(); // waits for the jobs given, and drops a failure that nobody asked for
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs; // given and not yet done, the running one first
    std::exception_ptr failure; // of a job; the jobs after it are dropped
    bool ending = false;
    std::thread thread;
    ThreadMaker makeThread = systemThread;
    bool alone = false; // no thread could be had: the giver does every job
};

// Hands a job to the worker, starting its thread with the first one; where no thread can be
// had, does the job (and every later one) before it returns. Waits while `mostWaiting` jobs
// are already waiting, so that what the jobs hold stays bounded. A failure of an earlier job
// is thrown here.
void giveJob(WorkerThread& worker, std::function<void()> job, std::size_t mostWaiting = 2);

// Waits until every job given has been done, and throws the failure of one that failed. The
// thread stays for more jobs.
void waitForJobs(WorkerThread& worker);

// The same, and ends the thread.
void finishJobs(WorkerThread& worker);

} // namespace varnok
