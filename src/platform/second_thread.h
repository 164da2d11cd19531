// A second thread where the system gives one. A process may be refused one (a limit on the
// user's processes, no memory left for a thread's stack): the work is then done on the thread
// that has it, with the same result.
#pragma once

#include <functional>
#include <thread>

namespace varnok {

// Makes a thread that runs `body`, or throws std::system_error when the system gives none, as
// std::thread does. The work that starts threads takes one of these, so that a test can hand
// it one that always fails.
using ThreadMaker = std::thread (*)(std::function<void()> body);

// A thread of the system's.
std::thread systemThread(std::function<void()> body);

// Starts `thread` on `body` through `make`. False, with `thread` left as it was, when no thread
// can be had: the caller then does the work itself.
bool startThread(std::thread& thread, std::function<void()> body, ThreadMaker make = systemThread);

// The threads the system runs at once for this process: its processors, as far as the process
// may use them (on Linux its affinity mask, which `taskset` and containers narrow). At least 1.
unsigned hardwareThreads();

} // namespace varnok
