#include "platform/second_thread.h"

#include <system_error>
#include <utility>

namespace varnok {

std::thread systemThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

bool startThread(std::thread& thread, std::function<void()> body, ThreadMaker make)
{
    try {
        thread = make(std::move(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

} // namespace varnok
