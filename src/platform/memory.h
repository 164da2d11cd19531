// Memory that the program has freed, handed back to the system.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace varnok {

// An allocator whose vectors leave new elements of a trivial type uninitialised on resize,
// instead of writing zeros into them: the pages of a large array that is about to be filled
// then count as the program's memory only once they are filled.
template <typename T> struct DefaultInitAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept { }

    template <typename U> void construct(U* place) noexcept { ::new (static_cast<void*>(place)) U; }
    template <typename U, typename... Args> void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// A vector for large arrays that are filled right after they are made.
template <typename T> using FillVector = std::vector<T, DefaultInitAllocator<T>>;

// Gives the system back the memory that is free inside the heap, where the C library keeps
// it for later use. A large table freed piece by piece would otherwise still count as the
// program's while the next one is built. Where the library cannot do that, nothing happens.
void releaseFreeMemory();

} // namespace varnok
