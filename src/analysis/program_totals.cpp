#include "analysis/program_totals.h"

#include <cstdint>

namespace varnok {

ProgramTotals computeProgramTotals(const ResultStore& store)
{
    const std::size_t size = std::size_t { programCount(store) } + 1;
    ProgramTotals totals;
    totals.records.assign(size, Record {});

    // Each pair is one entry in the list of either program. Counted first, then filled in
    // order of the lower program and then of the higher one: so every list comes out in
    // increasing opponent order, those below the program (filled while their own lists were)
    // before those above it.
    const std::vector<PairResults> pairs = pairList(store);
    totals.opponentStart.assign(size + 1, 0);
    for (const PairResults& pair : pairs) {
        ++totals.opponentStart[pair.low + 1];
        ++totals.opponentStart[pair.high + 1];
    }
    for (std::size_t i = 1; i <= size; ++i) {
        totals.opponentStart[i] += totals.opponentStart[i - 1];
    }
    totals.opponents.resize(totals.opponentStart[size]);
    std::vector<std::size_t> fill(totals.opponentStart.begin(), totals.opponentStart.end() - 1);
    for (const PairResults& pair : pairs) {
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
