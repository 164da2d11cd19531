#include "analysis/program_totals.h"

#include <algorithm>

namespace varnok {

namespace {

    GameCount withCarry(std::uint32_t count, std::uint64_t carry)
    {
        return static_cast<GameCount>((carry << 32) + count);
    }

    // Every program's list holds its opponents below it, then those above it. The first pass
    // takes the pairs row by row, in increasing order of the lower program, and writes each
    // row, sorted, as the upper part of its program's list: so the lists fill from front to
    // back while the rows go. When `giving` may give up its rows, each goes as soon as it has
    // been written, and the memory it held goes back to the system now and then: the pairs
    // are never held twice. The second pass fills every lower part from the upper parts, in
    // increasing order again.
    ProgramTotals buildTotals(const ResultStore& store, ResultStore* giving)
    {
        const std::size_t size = std::size_t { programCount(store) } + 1;
        ProgramTotals totals;
        totals.records.assign(size, Record {});
        totals.carries = store.carries;

        std::vector<std::size_t> lowerCount(size, 0);
        for (const PairRow& row : store.rows) {
            for (const PairCell& cell : row.cells) {
                if (cell.high != 0) {
                    ++lowerCount[cell.high];
                }
            }
        }
        totals.opponentStart.assign(size + 1, 0);
        for (ProgramIndex i = 1; i < size; ++i) {
            const std::size_t upper = i < store.rows.size() ? store.rows[i].count : 0;
            totals.opponentStart[i + 1] = totals.opponentStart[i] + lowerCount[i] + upper;
        }
        totals.opponentStart[0] = 0;
        totals.opponents.resize(totals.opponentStart[size]);
        totals.counts.resize(totals.opponentStart[size]);

        constexpr ProgramIndex ROWS_BETWEEN_RELEASES = 256;
        std::vector<PairCell> sorted;
        for (ProgramIndex low = 1; low < store.rows.size(); ++low) {
            sorted.clear();
            for (const PairCell& cell : store.rows[low].cells) {
                if (cell.high != 0) {
                    sorted.push_back(cell);
                }
            }
            if (giving != nullptr) {
                giving->rows[low] = PairRow {};
                if (low % ROWS_BETWEEN_RELEASES == 0) {
                    releaseFreeMemory();
                }
            }
            std::sort(sorted.begin(), sorted.end(),
                [](const PairCell& a, const PairCell& b) { return a.high < b.high; });
            std::size_t at = totals.opponentStart[low] + lowerCount[low];
            for (const PairCell& cell : sorted) {
                totals.opponents[at] = cell.high;
                totals.counts[at] = EdgeCounts { cell.lowWins, cell.draws, cell.highWins };
                ++at;
            }
        }
        if (giving != nullptr) {
            giving->rows = std::vector<PairRow>();
            giving->pairCount = 0;
            releaseFreeMemory();
        }
        std::vector<std::size_t> fill(totals.opponentStart.begin(), totals.opponentStart.end() - 1);
        for (ProgramIndex low = 1; low < size; ++low) {
            for (std::size_t k = totals.opponentStart[low] + lowerCount[low];
                 k < totals.opponentStart[low + 1]; ++k) {
                const ProgramIndex high = totals.opponents[k];
                const std::size_t at = fill[high]++;
                totals.opponents[at] = low;
                const EdgeCounts& seenFromLow = totals.counts[k];
                totals.counts[at]
                    = EdgeCounts { seenFromLow.losses, seenFromLow.draws, seenFromLow.wins };
            }
        }

        for (ProgramIndex i = 1; i < size; ++i) {
            Record& total = totals.records[i];
            for (const std::size_t edge : totals.edgesOf(i)) {
                const Record record = totals.opponentAt(i, edge).record;
                total.wins += record.wins;
                total.draws += record.draws;
                total.losses += record.losses;
            }
        }
        return totals;
    }

} // namespace

Opponent ProgramTotals::opponentAt(ProgramIndex i, std::size_t edge) const
{
    const ProgramIndex j = opponents[edge];
    const EdgeCounts& c = counts[edge];
    Opponent opponent { j, Record { c.wins, c.draws, c.losses } };
    if (!carries.empty()) {
        const bool iIsLow = i < j;
        const auto found = carries.find(
            iIsLow ? (std::uint64_t { i } << 32 | j) : (std::uint64_t { j } << 32 | i));
        if (found != carries.end()) {
            const PairCarries& carry = found->second;
            opponent.record.wins = withCarry(c.wins, iIsLow ? carry.lowWins : carry.highWins);
            opponent.record.draws = withCarry(c.draws, carry.draws);
            opponent.record.losses = withCarry(c.losses, iIsLow ? carry.highWins : carry.lowWins);
        }
    }
    return opponent;
}

ProgramTotals computeProgramTotals(const ResultStore& store)
{
    return buildTotals(store, nullptr);
}

ProgramTotals takeProgramTotals(ResultStore& store)
{
    return buildTotals(store, &store);
}

} // namespace varnok
