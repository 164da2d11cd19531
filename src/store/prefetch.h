// Asking the processor for memory that is about to be read: where tables of millions of
// entries are read far apart, the waits then overlap instead of following one another.
#pragma once

namespace varnok {

// Starts fetching the cache line of `address`, if the compiler can say so; changes nothing
// else, and the address need not be read afterwards.
inline void prefetchMemory([[maybe_unused]] const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#endif
}

} // namespace varnok
