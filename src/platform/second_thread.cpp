/*
 * Starts threads through a replaceable maker, turning a refusal into false, and counts the
 * processors the process may use.
 */
#include "platform/second_thread.h"

#include <algorithm>

#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif
#include <utility>

namespace varnok {

std::thread systemThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

bool startThread(std::thread& thread, std::function<void()> body, ThreadMaker make)
{
    try {
        // A throw skips the assignment, leaving `thread` unchanged.
        thread = make(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

unsigned hardwareThreads()
{
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A failed call or an empty mask falls back to the portable count below.
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    // hardware_concurrency returns 0 when unknown; the max makes that 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace varnok
