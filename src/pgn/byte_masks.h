// Bit masks of the bytes the tag reader looks for in a window of 32 or 64 bytes of the file:
// bit k of a mask is set when byte k of the window is that byte. Two implementations give the
// same masks: a plain loop that any compiler builds, and SSE2 vector compares (every x86-64
// processor has SSE2), which the reader uses where they are available. The tests compare the
// two on every kind of window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VARNOK_HAVE_SSE2 1
#else
#define VARNOK_HAVE_SSE2 0
#endif

// The masks are taken once per tag: a call each time would cost as much as the compares.
#if defined(__GNUC__)
#define VARNOK_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VARNOK_ALWAYS_INLINE inline
#endif

namespace varnok::bytemasks {

constexpr std::size_t WINDOW = 64; // bytes per window at most, one bit each in a 64-bit mask

// Within a tag: the double quotes that end its parts, and the bytes that make a part read
// differently (a zero byte ends it as in a C string; "\r" may belong to a line end).
struct TagMasks {
    std::uint64_t quote; // '"'
    std::uint64_t zero; // '\0'
    std::uint64_t carriageReturn; // '\r'
};

// The masks of the first `Bytes` bytes (16, 32, 48 or 64) from `window` on, all of them
// readable, byte by byte; higher bits are 0.
template <std::size_t Bytes> TagMasks tagMasksScalar(const char* window)
{
    TagMasks masks { 0, 0, 0 };
    for (std::size_t k = 0; k < Bytes; ++k) {
        const std::uint64_t bit = std::uint64_t { 1 } << k;
        masks.quote |= window[k] == '"' ? bit : 0;
        masks.zero |= window[k] == '\0' ? bit : 0;
        masks.carriageReturn |= window[k] == '\r' ? bit : 0;
    }
    return masks;
}

#if VARNOK_HAVE_SSE2
// The same masks from 16 bytes at a time.
template <std::size_t Bytes> VARNOK_ALWAYS_INLINE TagMasks tagMasksSse2(const char* window)
{
    static_assert(Bytes % 16 == 0 && Bytes <= WINDOW);
    constexpr std::size_t LANES = Bytes / 16;
    __m128i lanes[LANES];
    for (std::size_t n = 0; n < LANES; ++n) {
        lanes[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 16 * n));
    }
    auto maskOf = [&lanes](char byte) {
        const __m128i wanted = _mm_set1_epi8(byte);
        std::uint64_t mask = 0;
        for (std::size_t n = 0; n < LANES; ++n) {
            const auto bits
                = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes[n], wanted)));
            mask |= std::uint64_t { bits } << (16 * n);
        }
        return mask;
    };
    return TagMasks { maskOf('"'), maskOf('\0'), maskOf('\r') };
}
#endif

// The masks the reader uses: the vector compares where there are any.
template <std::size_t Bytes> VARNOK_ALWAYS_INLINE TagMasks tagMasks(const char* window)
{
#if VARNOK_HAVE_SSE2
    return tagMasksSse2<Bytes>(window);
#else
    return tagMasksScalar<Bytes>(window);
#endif
}

// Index of the lowest set bit; `bits` is not 0.
inline std::size_t lowestBit(std::uint64_t bits)
{
#if defined(__GNUC__)
    return static_cast<std::size_t>(__builtin_ctzll(bits));
#else
    std::size_t k = 0;
    while ((bits & 1) == 0) {
        bits >>= 1;
        ++k;
    }
    return k;
#endif
}

// Bits 0 .. n-1, for n from 0 to 64.
inline std::uint64_t lowBits(std::size_t n)
{
    return n >= WINDOW ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << n) - 1;
}

} // namespace varnok::bytemasks
