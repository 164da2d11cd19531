#include "platform/ordered_pieces.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace varnok {

namespace {

    // The helper makes two pieces of every three; the caller makes the third and also hands
    // every piece on (writes it), which takes about as long as making one.
    bool helpersPiece(std::size_t index)
    {
        return index % 3 != 0;
    }

    // Pieces the helper may have made ahead of the caller.
    constexpr std::size_t MOST_READY = 4;

    struct Helper {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> ready; // the helper's pieces, in order, not yet taken
        std::deque<std::string> spare; // taken pieces' buffers, to be made again
        bool stop = false; // the caller gives up
        std::exception_ptr failure;
    };

    void helpWith(Helper& helper, std::size_t count, const MakePiece& make)
    {
        for (std::size_t index = 0; index < count; ++index) {
            if (!helpersPiece(index)) {
                continue;
            }
            std::string text;
            {
                std::unique_lock lock(helper.mutex);
                helper.changed.wait(
                    lock, [&helper] { return helper.stop || helper.ready.size() < MOST_READY; });
                if (helper.stop) {
                    return;
                }
                if (!helper.spare.empty()) {
                    text = std::move(helper.spare.front());
                    helper.spare.pop_front();
                }
            }
            text.clear();
            try {
                make(index, text);
            } catch (...) {
                const std::lock_guard lock(helper.mutex);
                helper.failure = std::current_exception();
                helper.changed.notify_all();
                return;
            }
            {
                const std::lock_guard lock(helper.mutex);
                helper.ready.push_back(std::move(text));
            }
            helper.changed.notify_all();
        }
    }

} // namespace

void makePiecesInOrder(std::size_t count, const MakePiece& make, const TakePiece& take,
    bool twoThreads, ThreadMaker makeThread)
{
    std::string text;
    const auto onOneThread = [&] {
        for (std::size_t index = 0; index < count; ++index) {
            text.clear();
            make(index, text);
            take(text);
        }
    };
    if (!twoThreads || count < 2) {
        onOneThread();
        return;
    }
    Helper helper;
    std::thread thread;
    if (!startThread(
            thread, [&] { helpWith(helper, count, make); }, makeThread)) {
        onOneThread();
        return;
    }
    const auto stopHelper = [&helper, &thread] {
        {
            const std::lock_guard lock(helper.mutex);
            helper.stop = true;
        }
        helper.changed.notify_all();
        thread.join();
    };
    try {
        for (std::size_t index = 0; index < count; ++index) {
            if (!helpersPiece(index)) {
                text.clear();
                make(index, text);
                take(text);
                continue;
            }
            std::string helped;
            {
                std::unique_lock lock(helper.mutex);
                helper.changed.wait(
                    lock, [&helper] { return helper.failure || !helper.ready.empty(); });
                if (helper.ready.empty()) {
                    std::rethrow_exception(helper.failure);
                }
                helped = std::move(helper.ready.front());
                helper.ready.pop_front();
            }
            helper.changed.notify_all();
            take(helped);
            const std::lock_guard lock(helper.mutex);
            helper.spare.push_back(std::move(helped));
        }
    } catch (...) {
        stopHelper();
        throw;
    }
    thread.join();
}

} // namespace varnok
