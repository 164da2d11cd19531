#include "store/keyed_hash.h"

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <random>

namespace varnok {

namespace {

    // SplitMix64: spreads one 64-bit seed over as many well-mixed words as a key needs.
    std::uint64_t splitMix(std::uint64_t& state)
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    HashKey keyFrom(std::uint64_t a, std::uint64_t b)
    {
        HashKey key;
        std::uint64_t state = a ^ std::rotl(b, 17);
        key.sip[0] = a ^ splitMix(state);
        key.sip[1] = b ^ splitMix(state);
        for (auto& table : key.tabulation) {
            for (std::uint32_t& word : table) {
                word = static_cast<std::uint32_t>(splitMix(state) >> 32);
            }
        }
        return key;
    }

    std::uint64_t littleEndianWord(const char* bytes)
    {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = ((word & 0x00000000ffffffffull) << 32) | (word >> 32);
            word = ((word & 0x0000ffff0000ffffull) << 16) | ((word >> 16) & 0x0000ffff0000ffffull);
            word = ((word & 0x00ff00ff00ff00ffull) << 8) | ((word >> 8) & 0x00ff00ff00ff00ffull);
        }
        return word;
    }

    struct SipState {
        std::uint64_t v0, v1, v2, v3;

        void round()
        {
            v0 += v1;
            v1 = std::rotl(v1, 13);
            v1 ^= v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = std::rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = std::rotl(v1, 17);
            v1 ^= v2;
            v2 = std::rotl(v2, 32);
        }
    };

    // A key from the system's source of randomness, with the clock and addresses as a
    // fallback where there is none.
    HashKey keyFromSystem()
    {
        std::uint64_t words[2] = { 0, 0 };
        try {
            std::random_device source;
            for (std::uint64_t& word : words) {
                word = (std::uint64_t { source() } << 32) ^ source();
            }
        } catch (...) {
            // No source of randomness here: the clock and the addresses the system chose for
            // this run are still unknown to whoever wrote the game file.
        }
        const auto ticks = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        int onTheStack = 0;
        words[0] ^= ticks;
        words[1] ^= reinterpret_cast<std::uintptr_t>(&onTheStack)
            ^ std::rotl(reinterpret_cast<std::uintptr_t>(&keyFromSystem), 29);
        return keyFrom(words[0], words[1]);
    }

} // namespace

HashKey randomHashKey()
{
    // One secret per process, from the system's randomness; each key after the first goes on
    // from it by a counter. Asking the system for every key would cost more than most runs
    // spend on their tables.
    static const HashKey processKey = keyFromSystem();
    static std::atomic<std::uint64_t> keysMade { 0 };
    const std::uint64_t made = keysMade.fetch_add(1);
    return keyFrom(processKey.sip[0] ^ made, processKey.sip[1] + made * 0x9e3779b97f4a7c15ull);
}

HashKey seededHashKey(std::uint64_t seed)
{
    return keyFrom(seed, ~seed);
}

std::uint64_t sipHash(
    const HashKey& key, std::string_view bytes, int compressionRounds, int finalisationRounds)
{
    SipState s { key.sip[0] ^ 0x736f6d6570736575ull, key.sip[1] ^ 0x646f72616e646f6dull,
        key.sip[0] ^ 0x6c7967656e657261ull, key.sip[1] ^ 0x7465646279746573ull };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint64_t m = littleEndianWord(p);
        s.v3 ^= m;
        for (int r = 0; r < compressionRounds; ++r) {
            s.round();
        }
        s.v0 ^= m;
    }
    // The last block: the bytes left over and the length's low byte on top.
    std::uint64_t last = std::uint64_t { bytes.size() & 0xff } << 56;
    for (std::size_t k = 0; k < left; ++k) {
        last |= std::uint64_t { static_cast<unsigned char>(p[k]) } << (8 * k);
    }
    s.v3 ^= last;
    for (int r = 0; r < compressionRounds; ++r) {
        s.round();
    }
    s.v0 ^= last;
    s.v2 ^= 0xff;
    for (int r = 0; r < finalisationRounds; ++r) {
        s.round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t hashBytes(const HashKey& key, std::string_view bytes)
{
    return sipHash(key, bytes, 1, 3);
}

} // namespace varnok
