#include "store/result_store.h"

#include <cstring>
#include <utility>

namespace varnok {

namespace {

    // Both indices start tiny and double, so that the growth code runs in every small test.
    constexpr std::size_t INITIAL_SLOTS = 8;

    std::uint64_t mix(std::uint64_t h)
    {
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ull;
        h ^= h >> 32;
        return h;
    }

    // A word-at-a-time hash of a name; names are hashed twice per game, so speed matters.
    std::uint32_t hashName(std::string_view name)
    {
        const char* p = name.data();
        std::size_t n = name.size();
        std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
        while (n >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            h = mix(h ^ w) * 0xff51afd7ed558ccdull;
            p += 8;
            n -= 8;
        }
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        return static_cast<std::uint32_t>(mix(h ^ w));
    }

    std::uint32_t hashPair(ProgramIndex low, ProgramIndex high)
    {
        const std::uint64_t key = (std::uint64_t { low } << 32) | high;
        return static_cast<std::uint32_t>(mix(key * 0x9e3779b97f4a7c15ull));
    }

    // Doubles the slots (or makes the first ones) and puts every entry back in its place.
    template <typename Slot, typename IsUsed, typename HashOf>
    void grow(std::vector<Slot>& slots, IsUsed isUsed, HashOf hashOf)
    {
        std::vector<Slot> old = std::move(slots);
        slots.assign(old.empty() ? INITIAL_SLOTS : old.size() * 2, Slot {});
        const std::size_t mask = slots.size() - 1;
        for (const Slot& entry : old) {
            if (!isUsed(entry)) {
                continue;
            }
            std::size_t at = hashOf(entry) & mask;
            while (isUsed(slots[at])) {
                at = (at + 1) & mask;
            }
            slots[at] = entry;
        }
    }

    void growNameIndex(NameIndex& index)
    {
        grow(
            index.slots, [](const NameIndex::Slot& s) { return s.index != 0; },
            [](const NameIndex::Slot& s) { return s.hash; });
    }

    void growPairIndex(PairIndex& index)
    {
        grow(
            index.slots, [](const PairIndex::Slot& s) { return s.low != 0; },
            [](const PairIndex::Slot& s) { return hashPair(s.low, s.high); });
    }

    // The results of the pair, created empty when the two have not met before.
    PairResults& pairResults(ResultStore& store, ProgramIndex low, ProgramIndex high)
    {
        PairIndex& index = store.pairIndex;
        if (index.slots.empty()) {
            growPairIndex(index);
        }
        const std::size_t mask = index.slots.size() - 1;
        std::size_t at = hashPair(low, high) & mask;
        while (index.slots[at].low != 0) {
            if (index.slots[at].low == low && index.slots[at].high == high) {
                return store.pairs[index.slots[at].position];
            }
            at = (at + 1) & mask;
        }
        index.slots[at] = { low, high, static_cast<std::uint32_t>(store.pairs.size()) };
        store.pairs.push_back({ low, high });
        if (store.pairs.size() * 2 > index.slots.size()) {
            growPairIndex(index);
        }
        return store.pairs.back();
    }

} // namespace

ProgramIndex findOrAddProgram(ResultStore& store, std::string_view name)
{
    NameIndex& index = store.nameIndex;
    if (index.slots.empty()) {
        growNameIndex(index);
    }
    const std::uint32_t hash = hashName(name);
    const std::size_t mask = index.slots.size() - 1;
    std::size_t at = hash & mask;
    while (index.slots[at].index != 0) {
        const ProgramIndex i = index.slots[at].index;
        if (index.slots[at].hash == hash && store.names[i] == name) {
            return i;
        }
        at = (at + 1) & mask;
    }
    store.names.emplace_back(name);
    const ProgramIndex added = programCount(store);
    index.slots[at] = { added, hash };
    if (store.names.size() * 2 > index.slots.size()) {
        growNameIndex(index);
    }
    return added;
}

void countPairGame(ResultStore& store, ProgramIndex white, ProgramIndex black, GameResult result)
{
    if (white == black) {
        return;
    }
    const bool whiteIsLow = white < black;
    PairResults& pair
        = whiteIsLow ? pairResults(store, white, black) : pairResults(store, black, white);
    switch (result) {
    case GameResult::WhiteWin:
        ++(whiteIsLow ? pair.lowWins : pair.highWins);
        break;
    case GameResult::BlackWin:
        ++(whiteIsLow ? pair.highWins : pair.lowWins);
        break;
    case GameResult::Draw:
        ++pair.draws;
        break;
    }
}

} // namespace varnok
