#include "platform/worker_thread.h"

#include <utility>

namespace varnok {

namespace {

    void runJobs(WorkerThread& worker)
    {
        std::unique_lock lock(worker.mutex);
        for (;;) {
            worker.changed.wait(lock, [&worker] { return worker.ending || !worker.jobs.empty(); });
            if (worker.jobs.empty()) {
                return; // ending, and nothing left to do
            }
            std::function<void()>& job = worker.jobs.front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            worker.jobs.pop_front();
            if (failure) {
                worker.failure = failure;
                worker.jobs.clear();
            }
            worker.changed.notify_all();
        }
    }

    // A job done by the giver, whose failure waits for the next one who gives or waits, as
    // one of the thread's would.
    void doHere(WorkerThread& worker, const std::function<void()>& job)
    {
        try {
            job();
        } catch (...) {
            const std::lock_guard lock(worker.mutex);
            worker.failure = std::current_exception();
        }
    }

    void stopThread(WorkerThread& worker)
    {
        if (!worker.thread.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(worker.mutex);
            worker.ending = true;
        }
        worker.changed.notify_all();
        worker.thread.join();
        worker.ending = false;
    }

} // namespace

WorkerThread::~WorkerThread()
{
    stopThread(*this);
}

void giveJob(WorkerThread& worker, std::function<void()> job, std::size_t mostWaiting)
{
    {
        std::unique_lock lock(worker.mutex);
        // The running job is the first of the list: `mostWaiting` wait behind it.
        worker.changed.wait(
            lock, [&] { return worker.failure || worker.jobs.size() <= mostWaiting; });
        if (worker.failure) {
            std::rethrow_exception(std::exchange(worker.failure, nullptr));
        }
        if (!worker.alone) {
            worker.jobs.push_back(std::move(job));
        }
    }
    if (!worker.alone && !worker.thread.joinable()
        && !startThread(
            worker.thread, [&worker] { runJobs(worker); }, worker.makeThread)) {
        // Only the giver touches `alone`; the job given is the only one there is.
        const std::lock_guard lock(worker.mutex);
        worker.alone = true;
        job = std::move(worker.jobs.front());
        worker.jobs.clear();
    }
    if (worker.alone) {
        doHere(worker, job);
        return;
    }
    worker.changed.notify_all();
}

void waitForJobs(WorkerThread& worker)
{
    std::unique_lock lock(worker.mutex);
    worker.changed.wait(lock, [&worker] { return worker.jobs.empty(); });
    if (worker.failure) {
        std::rethrow_exception(std::exchange(worker.failure, nullptr));
    }
}

void finishJobs(WorkerThread& worker)
{
    stopThread(worker);
    if (worker.failure) {
        std::rethrow_exception(std::exchange(worker.failure, nullptr));
    }
}

} // namespace varnok
