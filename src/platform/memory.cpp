#include "platform/memory.h"

#include <algorithm>
#include <cstdlib> // defines __GLIBC__ where the library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include "platform/windows_api.h"
#else
#include <unistd.h>
#endif

#include <cstdint>

namespace varnok {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::uint64_t physicalMemoryBytes()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? std::uint64_t { status.ullTotalPhys } : 0;
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
        ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
        : 0;
#else
    return 0;
#endif
}

void adviseLargePages(void* place, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only the large pages wholly inside: the advice applies to whole pages, and the bytes
    // around the array may belong to others.
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t { 2 } << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(place);
    const std::uintptr_t first = (start + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const std::uintptr_t end = (start + bytes) & ~(LARGE_PAGE - 1);
    if (first < end) {
        // Advice only: where it is refused, the pages stay small.
        static_cast<void>(madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE));
    }
#else
    static_cast<void>(place);
    static_cast<void>(bytes);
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
