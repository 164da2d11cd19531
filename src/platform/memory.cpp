#include "platform/memory.h"

#include <algorithm>
#include <cstdlib> // defines __GLIBC__ where the library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnok {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {

    constexpr std::size_t RELEASE_SHARE = 16;
    constexpr std::size_t LEAST_RELEASE_BYTES = std::size_t { 1 } << 20;

} // namespace

GradualRelease gradualRelease(std::size_t totalBytes)
{
    GradualRelease release;
    release.step = std::max(totalBytes / RELEASE_SHARE, LEAST_RELEASE_BYTES);
    return release;
}

void noteFreed(GradualRelease& release, std::size_t bytes)
{
    release.freed += bytes;
    if (release.freed >= release.step) {
        releaseFreeMemory();
        release.freed = 0;
    }
}

} // namespace varnok
