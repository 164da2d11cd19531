// Memory that the program has freed, handed back to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace varnok {

// Arrays of at least this many bytes are backed by large pages where the system allows it.
constexpr std::size_t LARGE_PAGE_ARRAY_BYTES = std::size_t { 4 } << 20;

// Asks the system to back the memory of [place, place + bytes), not touched yet, with large
// pages (2 MiB) where it can: Linux's transparent huge pages, where the system leaves them to
// the program. An array of millions of entries read at random outgrows what the processor can
// map with pages of 4 KiB, and each read would first wait for its page to be looked up.
// Changes nothing else; a system without them ignores the request.
void adviseLargePages(void* place, std::size_t bytes);

// An allocator whose vectors leave new elements of a trivial type uninitialised on resize,
// instead of writing zeros into them: the pages of a large array that is about to be filled
// then count as the program's memory only once they are filled. A large array is asked to be
// backed by large pages (adviseLargePages).
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept { }

    T* allocate(std::size_t count)
    {
        T* const place = std::allocator<T>::allocate(count);
        if (count >= LARGE_PAGE_ARRAY_BYTES / sizeof(T)) {
            adviseLargePages(place, count * sizeof(T));
        }
        return place;
    }

    template <typename U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// A vector for large arrays that are filled right after they are made.
template <typename T> using FillVector = std::vector<T, DefaultInitAllocator<T>>;

// The machine's physical memory in bytes; 0 where the system does not tell it.
std::uint64_t physicalMemoryBytes();

// Gives the system back the memory that is free inside the heap, where the C library keeps
// it for later use. A large table freed piece by piece would otherwise still count as the
// program's while the next one is built. Where the library cannot do that, nothing happens.
// It walks every free piece of the heap: see GradualRelease for a table freed in many pieces.
void releaseFreeMemory();

// The memory of a large table that is freed piece by piece, handed back a share at a time.
// Every releaseFreeMemory walks all that is free so far, so one after every few pieces would
// take time in the square of the pieces (minutes for a million programs). One after every
// sixteenth of the table, and none for less than a megabyte, walks it a bounded number of
// times, and holds at most a sixteenth of it twice.
struct GradualRelease {
    std::size_t step = 0; // bytes freed between two releases
    std::size_t freed = 0; // bytes freed since the last one
};

// The release of a table of `totalBytes`, freed piece by piece.
GradualRelease gradualRelease(std::size_t totalBytes);

// Notes `bytes` more of the table freed; hands the free memory back when a step is full.
void noteFreed(GradualRelease& release, std::size_t bytes);

} // namespace varnok
