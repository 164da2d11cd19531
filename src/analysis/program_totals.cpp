#include "analysis/program_totals.h"

#include "platform/worker_thread.h"

#include <algorithm>

namespace varnok {

namespace {

    GameCount withCarry(std::uint32_t count, std::uint64_t carry)
    {
        return static_cast<GameCount>((carry << 32) + count);
    }

    // Pairs from which the lists are made on two threads.
    constexpr std::size_t PAIRS_FOR_TWO_THREADS = 50000;

    // Runs work(0, part) on a second thread and work(part, whole) on this one, or all of it
    // here when one thread is enough.
    template <typename Work>
    void inTwo(WorkerThread* helper, std::size_t part, std::size_t whole, const Work& work)
    {
        if (helper == nullptr) {
            work(std::size_t { 0 }, whole);
            return;
        }
        giveJob(*helper, [&work, part] { work(std::size_t { 0 }, part); });
        work(part, whole);
        waitForJobs(*helper);
    }

    // Where [1, size) splits into two runs of about as much of `weight` each.
    template <typename Weight>
    std::size_t halfWay(std::size_t size, std::size_t total, const Weight& weight)
    {
        std::size_t sum = 0;
        for (std::size_t i = 1; i < size; ++i) {
            sum += weight(i);
            if (2 * sum >= total) {
                return i + 1;
            }
        }
        return size;
    }

    // Every program's list holds its opponents below it, then those above it. The first pass
    // takes the pairs row by row, in increasing order of the lower program, and writes each
    // row, sorted, as the upper part of its program's list: so the lists fill from front to
    // back while the rows go. When `giving` may give up its rows, each goes as soon as it has
    // been written, and the memory they held goes back to the system a share at a time
    // (GradualRelease): no more than that share of the pairs is ever held twice. The second
    // pass fills every lower part from the upper parts, in increasing order again. On a large
    // database each pass is shared by two threads, each writing parts of the lists that the other
    // does not touch.
    ProgramTotals buildTotals(const ResultStore& store, ResultStore* giving, bool twoThreads)
    {
        const std::size_t size = std::size_t { programCount(store) } + 1;
        ProgramTotals totals;
        totals.records.assign(size, Record {});
        totals.carries = store.carries;

        WorkerThread worker;
        WorkerThread* const helper
            = twoThreads && pairCount(store) >= PAIRS_FOR_TWO_THREADS ? &worker : nullptr;

        // How many opponents below it each program has: counted on both threads, over half of
        // the rows each.
        std::vector<std::size_t> lowerCount(size, 0);
        std::vector<std::size_t> helpersCount(helper != nullptr ? size : 0, 0);
        const std::size_t rows = std::max<std::size_t>(store.rows.size(), 1);
        inTwo(helper, rows / 2, rows, [&](std::size_t from, std::size_t to) {
            std::vector<std::size_t>& count = to == rows ? lowerCount : helpersCount;
            for (std::size_t low = std::max<std::size_t>(from, 1); low < to; ++low) {
                for (const PairCell& cell : store.rows[low].cells) {
                    if (cell.high != 0) {
                        ++count[cell.high];
                    }
                }
            }
        });
        for (std::size_t i = 0; i < helpersCount.size(); ++i) {
            lowerCount[i] += helpersCount[i];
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

        // The rows go back a share at a time, counted by the caller's thread; each release
        // hands back the helper's rows freed until then too.
        std::size_t rowBytes = 0;
        if (giving != nullptr) {
            for (const PairRow& row : store.rows) {
                rowBytes += row.cells.capacity() * sizeof(PairCell);
            }
        }
        GradualRelease release = gradualRelease(rowBytes);
        inTwo(helper, halfWay(rows, edges / 2, upperCount), rows,
            [&](std::size_t from, std::size_t to) {
                std::vector<PairCell> sorted;
                for (auto low = static_cast<ProgramIndex>(std::max<std::size_t>(from, 1)); low < to;
                     ++low) {
                    sorted.clear();
                    for (const PairCell& cell : store.rows[low].cells) {
                        if (cell.high != 0) {
                            sorted.push_back(cell);
                        }
                    }
                    if (giving != nullptr) {
                        const std::size_t bytes
                            = giving->rows[low].cells.capacity() * sizeof(PairCell);
                        giving->rows[low] = PairRow {};
                        if (to == rows) {
                            noteFreed(release, bytes);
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
            });
        if (giving != nullptr) {
            giving->rows = std::vector<PairRow>();
            releaseFreeMemory();
        }

        // Each thread reads every upper part and fills the lower parts of its own programs.
        const std::size_t lowerHalf
            = halfWay(size, edges / 2, [&lowerCount](std::size_t i) { return lowerCount[i]; });
        inTwo(helper, lowerHalf, size, [&](std::size_t from, std::size_t to) {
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

        inTwo(helper, lowerHalf, size, [&](std::size_t from, std::size_t to) {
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
        finishJobs(worker);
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

ProgramTotals computeProgramTotals(const ResultStore& store, bool twoThreads)
{
    return buildTotals(store, nullptr, twoThreads);
}

ProgramTotals takeProgramTotals(ResultStore& store, bool twoThreads)
{
    return buildTotals(store, &store, twoThreads);
}

} // namespace varnok
