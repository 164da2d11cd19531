#include "platform/ordered_pieces.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace varnok {

namespace {

    // Each helper makes two pieces of every round, the caller one: the caller also hands every
    // piece on (writes it), which takes about as long as making one. Piece `index` is made by
    // helper makerOf(index) - 1, or by the caller where that is 0.
    std::size_t makerOf(std::size_t index, std::size_t helpers)
    {
        const std::size_t slot = index % (2 * helpers + 1);
        return slot == 0 ? 0 : (slot + 1) / 2;
    }

    // Pieces a helper may have made ahead of the caller.
    constexpr std::size_t MOST_READY = 4;

    struct Helper {
        std::deque<std::string> ready; // its pieces, in order, not yet taken
        std::deque<std::string> spare; // taken pieces' buffers, to be made again
        std::exception_ptr failure;
    };

    // What the caller and its helpers share: one lock for all, as they meet once a piece.
    struct Crew {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Helper> helpers;
        bool stop = false; // the caller gives up
    };

    void helpWith(Crew& crew, std::size_t which, std::size_t count, const MakePiece& make)
    {
        Helper& helper = crew.helpers[which];
        for (std::size_t index = 0; index < count; ++index) {
            if (makerOf(index, crew.helpers.size()) != which + 1) {
                continue;
            }
            std::string text;
            {
                std::unique_lock lock(crew.mutex);
                crew.changed.wait(
                    lock, [&crew, &helper] { return crew.stop || helper.ready.size() < MOST_READY; });
                if (crew.stop) {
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
                const std::lock_guard lock(crew.mutex);
                helper.failure = std::current_exception();
                crew.changed.notify_all();
                return;
            }
            {
                const std::lock_guard lock(crew.mutex);
                helper.ready.push_back(std::move(text));
            }
            crew.changed.notify_all();
        }
    }

} // namespace

void makePiecesInOrder(std::size_t count, const MakePiece& make, const TakePiece& take,
    unsigned threads, ThreadMaker makeThread)
{
    std::string text;
    Crew crew;
    std::vector<std::thread> started;
    const auto stopHelpers = [&crew, &started] {
        {
            const std::lock_guard lock(crew.mutex);
            crew.stop = true;
        }
        crew.changed.notify_all();
        for (std::thread& thread : started) {
            thread.join();
        }
    };
    if (threads > 1 && count >= 2) {
        // Every helper is made before any starts: a thread that cannot be had leaves fewer.
        const std::size_t wanted = std::min<std::size_t>(threads - 1, count / 2);
        crew.helpers.resize(wanted);
        for (std::size_t h = 0; h < wanted; ++h) {
            std::thread thread;
            if (!startThread(
                    thread, [&crew, h, count, &make] { helpWith(crew, h, count, make); },
                    makeThread)) {
                break;
            }
            started.push_back(std::move(thread));
        }
        if (started.size() < wanted) {
            // The pieces were shared out among the helpers asked for: with fewer, all of them
            // are made here.
            stopHelpers();
            started.clear();
            crew.helpers.clear();
            crew.stop = false;
        }
    }
    const std::size_t helpers = crew.helpers.size();
    try {
        for (std::size_t index = 0; index < count; ++index) {
            const std::size_t maker = helpers == 0 ? 0 : makerOf(index, helpers);
            if (maker == 0) {
                text.clear();
                make(index, text);
                take(text);
                continue;
            }
            Helper& helper = crew.helpers[maker - 1];
            std::string helped;
            {
                std::unique_lock lock(crew.mutex);
                crew.changed.wait(
                    lock, [&helper] { return helper.failure || !helper.ready.empty(); });
                if (helper.ready.empty()) {
                    std::rethrow_exception(helper.failure);
                }
                helped = std::move(helper.ready.front());
                helper.ready.pop_front();
            }
            crew.changed.notify_all();
            take(helped);
            const std::lock_guard lock(crew.mutex);
            helper.spare.push_back(std::move(helped));
        }
    } catch (...) {
        stopHelpers();
        throw;
    }
    for (std::thread& thread : started) {
        thread.join();
    }
}

} // namespace varnok
