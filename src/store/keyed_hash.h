// Hashes with a secret key chosen afresh for every run, for the tables of names and pairs.
//
// A game file decides which names and which pairs of programs the tables hold. With a fixed
// hash one could compute many names (or pairs) with the same hash and make every lookup walk
// all of them: reading would take time in the square of the file. Without the key nobody can
// tell which inputs collide, so every table holds its expected short probe runs whatever the
// file is. The key changes where entries sit in a table, never what the program prints.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace varnok {

struct HashKey {
    std::uint64_t sip[2] = { 0, 0 }; // the 128-bit key of SipHash, for names
    // Simple tabulation for 32-bit program indices: one table of random words per byte.
    std::array<std::array<std::uint32_t, 256>, 4> tabulation {};
};

// A key from the system's source of randomness (with the clock and addresses as a fallback
// where there is none).
HashKey randomHashKey();

// A key made from `seed` alone, the same for the same seed: for tests and benchmarks that
// need a repeatable layout.
HashKey seededHashKey(std::uint64_t seed);

// SipHash with the given numbers of rounds per block and at the end (2 and 4 in the
// reference, whose published values the tests check).
std::uint64_t sipHash(
    const HashKey& key, std::string_view bytes, int compressionRounds, int finalisationRounds);

// SipHash-1-3 of the bytes under the key: a keyed pseudo-random function, so that without
// the key no set of colliding names can be made.
std::uint64_t hashBytes(const HashKey& key, std::string_view bytes);

// Simple tabulation hashing of a 32-bit value: with random tables, linear probing takes a
// constant expected number of steps for any set of values.
inline std::uint32_t hashIndex(const HashKey& key, std::uint32_t value)
{
    return key.tabulation[0][value & 0xff] ^ key.tabulation[1][(value >> 8) & 0xff]
        ^ key.tabulation[2][(value >> 16) & 0xff] ^ key.tabulation[3][value >> 24];
}

} // namespace varnok
