#include "platform/ordered_pieces.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace varnok {

namespace {

    // The pieces of odd number are the helper's; it makes the next one as soon as the caller
    // has taken its last, so the two threads take turns in step.
    struct Helper {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text; // the helper's piece, while `ready`
        bool ready = false;
        bool stop = false; // the caller gives up
        std::exception_ptr failure;
    };

    void helpWith(Helper& helper, std::size_t count, const MakePiece& make)
    {
        std::string text;
        for (std::size_t index = 1; index < count; index += 2) {
            text.clear();
            try {
                make(index, text);
            } catch (...) {
                const std::lock_guard lock(helper.mutex);
                helper.failure = std::current_exception();
                helper.ready = true;
                helper.changed.notify_all();
                return;
            }
            std::unique_lock lock(helper.mutex);
            helper.changed.wait(lock, [&helper] { return !helper.ready || helper.stop; });
            if (helper.stop) {
                return;
            }
            std::swap(helper.text, text);
            helper.ready = true;
            helper.changed.notify_all();
        }
    }

} // namespace

void makePiecesInOrder(
    std::size_t count, const MakePiece& make, const TakePiece& take, bool twoThreads)
{
    std::string text;
    if (!twoThreads || count < 2) {
        for (std::size_t index = 0; index < count; ++index) {
            text.clear();
            make(index, text);
            take(text);
        }
        return;
    }
    Helper helper;
    std::thread thread(helpWith, std::ref(helper), count, std::cref(make));
    const auto stopHelper = [&helper, &thread] {
        {
            const std::lock_guard lock(helper.mutex);
            helper.stop = true;
        }
        helper.changed.notify_all();
        thread.join();
    };
    std::string helped;
    try {
        for (std::size_t index = 0; index < count; index += 2) {
            text.clear();
            make(index, text);
            take(text);
            if (index + 1 == count) {
                break;
            }
            {
                std::unique_lock lock(helper.mutex);
                helper.changed.wait(lock, [&helper] { return helper.ready; });
                if (helper.failure) {
                    std::rethrow_exception(helper.failure);
                }
                std::swap(helped, helper.text);
                helper.ready = false;
            }
            helper.changed.notify_all();
            take(helped);
        }
    } catch (...) {
        stopHelper();
        throw;
    }
    thread.join();
}

} // namespace varnok
