#include "analysis/program_totals.h"

#include "platform/parallel_work.h"

#include <algorithm>
#include <utility>

namespace varnok {

namespace {

    GameCount withCarry(std::uint32_t count, std::uint64_t carry)
    {
        return static_cast<GameCount>((carry << 32) + count);
    }

    // Pairs from which the lists are made on several threads.
    constexpr std::size_t PAIRS_FOR_THREADS = 50000;

    // Where [1, size) splits into `shares` runs of about as much of `weight` each: run s is
    // [bounds[s], bounds[s + 1]). With `before`, also the weight before each run's first.
    template <typename Weight>
    std::vector<std::size_t> sharesOf(std::size_t size, std::size_t total, std::size_t shares,
        const Weight& weight, std::vector<std::size_t>* before = nullptr)
    {
        std::vector<std::size_t> bounds = { 0 };
        std::vector<std::size_t> weightBefore = { 0 };
        std::size_t sum = 0;
        for (std::size_t i = 1; i < size && bounds.size() < shares; ++i) {
            sum += weight(i);
            if (sum * shares >= total * bounds.size()) {
                bounds.push_back(i + 1);
                weightBefore.push_back(sum);
            }
        }
        while (bounds.size() < shares) {
            bounds.push_back(size);
            weightBefore.push_back(sum);
        }
        if (before != nullptr) {
            *before = std::move(weightBefore);
        }
        bounds.push_back(std::max<std::size_t>(size, bounds.back()));
        return bounds;
    }

    // Runs work(share, bounds[share], bounds[share + 1]) for every share at once, the first on
    // this thread.
    template <typename Work>
    void inShares(WorkCrew& crew, const std::vector<std::size_t>& bounds, const Work& work)
    {
        forEachShare(crew, bounds.size() - 1,
            [&](std::size_t share) { work(share, bounds[share], bounds[share + 1]); });
    }

    // Every program's list holds its opponents below it, then those above it. The first pass
    // takes the pairs row by row, in increasing order of the lower program, and writes each
    // row, sorted, as the upper part of its program's list. The upper parts go one after the
    // other at the front of the arrays, so that the memory in use there grows from front to
    // back by 16 bytes a pair while the rows go; written where the lists have them, every page
    // of the lists (32 bytes a pair) would be in use from the first rows on. When `giving` may
    // give up its rows, each goes as soon as it has been written, and the memory they held
    // goes back to the system a share at a time (GradualRelease) as far as whole pages of it
    // come free, and all of it at the end. Then the upper parts move to their places, from the
    // last one back, and the second pass fills every lower part from the upper parts, in
    // increasing order again. On a large database each pass is shared by the threads, each
    // writing parts of the lists that the others do not touch.
    ProgramTotals buildTotals(const ResultStore& store, ResultStore* giving, unsigned threads)
    {
        const std::size_t size = std::size_t { programCount(store) } + 1;
        ProgramTotals totals;
        totals.carries = store.carries;
        if (giving != nullptr) {
            // The run looks no name up any more: the index goes before the lists are made.
            giving->nameIndex = NameIndex {};
        }

        // Each share has at least a tenth of PAIRS_FOR_THREADS pairs.
        const std::size_t pairs = pairCount(store);
        const std::size_t shares = threads > 1 && pairs >= PAIRS_FOR_THREADS
            ? std::min<std::size_t>(threads, 10 * pairs / PAIRS_FOR_THREADS)
            : 1;
        WorkCrew crew(static_cast<unsigned>(shares));

        // How many opponents below it each program has: counted on all threads, over a share of
        // the rows each.
        std::vector<std::uint32_t> lowerCount(size, 0);
        std::vector<std::vector<std::uint32_t>> helpersCount(shares - 1);
        const std::size_t rows = std::max<std::size_t>(store.rows.size(), 1);
        inShares(crew,
            sharesOf(rows, rows - 1, shares, [](std::size_t) { return std::size_t { 1 }; }),
            [&](std::size_t share, std::size_t from, std::size_t to) {
                std::vector<std::uint32_t>& count
                    = share == 0 ? lowerCount : helpersCount[share - 1];
                count.assign(size, 0);
                for (std::size_t low = std::max<std::size_t>(from, 1); low < to; ++low) {
                    for (const PairCell& cell : store.rows[low].cells) {
                        if (cell.high != 0) {
                            ++count[cell.high];
                        }
                    }
                }
            });
        for (std::vector<std::uint32_t>& counted : helpersCount) {
            for (std::size_t i = 0; i < counted.size(); ++i) {
                lowerCount[i] += counted[i];
            }
            std::vector<std::uint32_t>().swap(counted);
        }
        const auto upperCount = [&store](std::size_t i) -> std::size_t {
            return i < store.rows.size() ? store.rows[i].count : 0;
        };
        totals.opponentStart.assign(size + 1, 0);
        for (ProgramIndex i = 1; i < size; ++i) {
            totals.opponentStart[i + 1] = totals.opponentStart[i] + lowerCount[i] + upperCount(i);
        }
        const std::size_t edges = totals.opponentStart[size];
        totals.opponents.resize(edges);
        totals.counts.resize(edges);
        // Where the first pass writes the upper parts of each share's programs: one after
        // the other from the share's first.
        std::vector<std::size_t> shareStart;
        const std::vector<std::size_t> upperShares
            = sharesOf(rows, edges / 2, shares, upperCount, &shareStart);

        // The rows go back a share at a time, counted by the caller's thread; each release
        // hands back the helpers' rows freed until then too.
        std::size_t rowBytes = 0;
        if (giving != nullptr) {
            for (const PairRow& row : store.rows) {
                rowBytes += row.cells.capacity() * sizeof(PairCell);
            }
        }
        GradualRelease release = gradualRelease(rowBytes);
        inShares(crew, upperShares, [&](std::size_t share, std::size_t from, std::size_t to) {
            std::vector<PairCell> sorted;
            std::size_t at = shareStart[share];
            for (auto low = static_cast<ProgramIndex>(std::max<std::size_t>(from, 1)); low < to;
                 ++low) {
                sorted.clear();
                for (const PairCell& cell : store.rows[low].cells) {
                    if (cell.high != 0) {
                        sorted.push_back(cell);
                    }
                }
                if (giving != nullptr) {
                    const std::size_t bytes = giving->rows[low].cells.capacity() * sizeof(PairCell);
                    giving->rows[low] = PairRow {};
                    if (share == 0) {
                        noteFreed(release, bytes);
                    }
                }
                std::sort(sorted.begin(), sorted.end(),
                    [](const PairCell& a, const PairCell& b) { return a.high < b.high; });
                for (const PairCell& cell : sorted) {
                    totals.opponents[at] = cell.high;
                    totals.counts[at] = EdgeCounts { cell.lowWins, cell.draws, cell.highWins };
                    ++at;
                }
            }
        });
        if (giving != nullptr) {
            giving->rows = std::vector<PairRow>();
            releaseFreeMemory();
        }
        // Each upper part goes as far back as or further than it was written, and no part
        // before it was written beyond where it starts: from the last one back, each moves
        // over nothing but itself and places already moved from. The upper parts were
        // written one after the other in the order of the programs, so each one's place is
        // what the parts after it leave.
        std::size_t upperEnd = edges / 2;
        for (std::size_t i = size - 1; i >= 1; --i) {
            const std::size_t to = totals.opponentStart[i] + lowerCount[i];
            const std::size_t count = totals.opponentStart[i + 1] - to;
            const std::size_t from = upperEnd - count;
            upperEnd = from;
            const auto moveBack = [&](auto& array) {
                const auto first = array.begin() + static_cast<std::ptrdiff_t>(from);
                std::copy_backward(first, first + static_cast<std::ptrdiff_t>(count),
                    array.begin() + static_cast<std::ptrdiff_t>(to + count));
            };
            if (to != from && count > 0) {
                moveBack(totals.opponents);
                moveBack(totals.counts);
            }
        }

        // Each thread reads every upper part and fills the lower parts of its own programs.
        const std::vector<std::size_t> lowerShares = sharesOf(
            size, edges / 2, shares, [&lowerCount](std::size_t i) { return lowerCount[i]; });
        inShares(crew, lowerShares, [&](std::size_t, std::size_t from, std::size_t to) {
            std::vector<std::size_t> fill(
                totals.opponentStart.begin(), totals.opponentStart.end() - 1);
            for (ProgramIndex low = 1; low < size; ++low) {
                for (std::size_t k = totals.opponentStart[low] + lowerCount[low];
                     k < totals.opponentStart[low + 1]; ++k) {
                    const ProgramIndex high = totals.opponents[k];
                    if (high < from || high >= to) {
                        continue;
                    }
                    const std::size_t at = fill[high]++;
                    totals.opponents[at] = low;
                    const EdgeCounts& seenFromLow = totals.counts[k];
                    totals.counts[at]
                        = EdgeCounts { seenFromLow.losses, seenFromLow.draws, seenFromLow.wins };
                }
            }
        });

        // Made last, so that the lists above are made without them beside the rows.
        totals.records.assign(size, Record {});
        inShares(crew, lowerShares, [&](std::size_t, std::size_t from, std::size_t to) {
            for (auto i = static_cast<ProgramIndex>(std::max<std::size_t>(from, 1)); i < to; ++i) {
                Record& total = totals.records[i];
                for (const std::size_t edge : totals.edgesOf(i)) {
                    const Record record = totals.opponentAt(i, edge).record;
                    total.wins += record.wins;
                    total.draws += record.draws;
                    total.losses += record.losses;
                }
            }
        });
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

ProgramTotals computeProgramTotals(const ResultStore& store, unsigned threads)
{
    return buildTotals(store, nullptr, threads);
}

ProgramTotals takeProgramTotals(ResultStore& store, unsigned threads)
{
    return buildTotals(store, &store, threads);
}

} // namespace varnok
