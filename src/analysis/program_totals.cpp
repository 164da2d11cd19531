#include "analysis/program_totals.h"

#include <cstdint>

namespace varnok {

namespace {

    // Positions of the pairs in order of `key`, pairs with equal keys in the order given: a
    // counting pass, as keys are program indices below `size`.
    template <typename Key>
    std::vector<std::uint32_t> stableOrder(const std::vector<PairResults>& pairs,
        const std::vector<std::uint32_t>& given, std::size_t size, Key key)
    {
        std::vector<std::size_t> start(size + 1, 0);
        for (const PairResults& pair : pairs) {
            ++start[key(pair) + 1];
        }
        for (std::size_t k = 1; k <= size; ++k) {
            start[k] += start[k - 1];
        }
        std::vector<std::uint32_t> order(pairs.size());
        for (const std::uint32_t p : given) {
            order[start[key(pairs[p])]++] = p;
        }
        return order;
    }

    // Positions of the pairs in order of their lower program, then of their higher one.
    std::vector<std::uint32_t> pairsByLowThenHigh(
        const std::vector<PairResults>& pairs, std::size_t size)
    {
        std::vector<std::uint32_t> firstMet(pairs.size());
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            firstMet[p] = static_cast<std::uint32_t>(p);
        }
        const auto byHigh
            = stableOrder(pairs, firstMet, size, [](const PairResults& pair) { return pair.high; });
        return stableOrder(pairs, byHigh, size, [](const PairResults& pair) { return pair.low; });
    }

} // namespace

ProgramTotals computeProgramTotals(const ResultStore& store)
{
    const std::size_t size = std::size_t { programCount(store) } + 1;
    ProgramTotals totals;
    totals.records.assign(size, Record {});

    // Each pair is one entry in the list of either program. Counted first, then filled in
    // order of the lower program and then of the higher one: so every list comes out in
    // increasing opponent order, those below the program (filled while their own lists were)
    // before those above it.
    totals.opponentStart.assign(size + 1, 0);
    for (const PairResults& pair : store.pairs) {
        ++totals.opponentStart[pair.low + 1];
        ++totals.opponentStart[pair.high + 1];
    }
    for (std::size_t i = 1; i <= size; ++i) {
        totals.opponentStart[i] += totals.opponentStart[i - 1];
    }
    totals.opponents.resize(totals.opponentStart[size]);
    std::vector<std::size_t> fill(totals.opponentStart.begin(), totals.opponentStart.end() - 1);
    for (const std::uint32_t p : pairsByLowThenHigh(store.pairs, size)) {
        const PairResults& pair = store.pairs[p];
        totals.opponents[fill[pair.low]++]
            = Opponent { pair.high, Record { pair.lowWins, pair.draws, pair.highWins } };
        totals.opponents[fill[pair.high]++]
            = Opponent { pair.low, Record { pair.highWins, pair.draws, pair.lowWins } };
    }

    for (ProgramIndex i = 1; i < size; ++i) {
        Record& total = totals.records[i];
        for (const Opponent& o : totals.opponentsOf(i)) {
            total.wins += o.record.wins;
            total.draws += o.record.draws;
            total.losses += o.record.losses;
        }
    }
    return totals;
}

} // namespace varnok
