/*
 * Chooses which programs the rating list shows and in what order, and checks whether every program
 * played equally many finished games. isListed is the one listing rule, so listedCount and
 * orderList always agree on the number listed. orderList walks the clusters in order and appends
 * each cluster's listed members. It then stable-sorts that cluster's run by key, highest first,
 * and records where each run starts.
 */
#include "analysis/list_order.h"

#include "analysis/formulas.h"

#include <algorithm>

namespace varnok {

namespace {

    bool isListed(const ProgramTotals& totals, ProgramIndex i, const RunSettings& settings)
    {
        const GameCount games = totals.records[i].games();
        // A program without finished games is never listed, even when minGames is zero.
        return games != 0
            && (settings.mode == RunMode::TournamentMode || games >= settings.minGames);
    }

} // namespace

std::size_t listedCount(const ProgramTotals& totals, const RunSettings& settings)
{
    std::size_t count = 0;
    for (ProgramIndex i = 1; i <= totals.programCount(); ++i) {
        if (isListed(totals, i, settings)) {
            ++count;
        }
    }
    return count;
}

ListOrder orderList(const ProgramTotals& totals, const Clusters& clusters, const Ratings& ratings,
    const RunSettings& settings)
{
    const bool tournament = settings.mode == RunMode::TournamentMode;
    const auto key = [&](ProgramIndex i) {
        const Record& record = totals.records[i];
        return tournament ? scoreFraction(record.wins, record.draws, record.games())
                          : ratings.internalRating[i];
    };

    ListOrder order;
    // Slot 0 is unused and slot count + 1 closes the last cluster's run, so listedIn(count) can
    // read start[c + 1]; two clusters give four slots.
    order.start.assign(std::size_t { clusters.count } + 2, 0);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        order.start[c] = order.listed.size();
        const std::size_t first = order.listed.size();
        for (const ProgramIndex i : clusters.membersOf(c)) {
            if (isListed(totals, i, settings)) {
                order.listed.push_back(i);
            }
        }
        // Picking the best remaining program again and again, the first of equals, lists
        // them in the order of a stable sort by key, best first, without its quadratic cost.
        std::stable_sort(order.listed.begin() + static_cast<std::ptrdiff_t>(first),
            order.listed.end(), [&key](ProgramIndex a, ProgramIndex b) { return key(a) > key(b); });
    }
    order.start[std::size_t { clusters.count } + 1] = order.listed.size();
    return order;
}

bool sameNumberOfGames(const ProgramTotals& totals)
{
    for (ProgramIndex i = 1; i <= totals.programCount(); ++i) {
        // With no programs the loop never runs, records[1] is never read, and the result is true.
        if (totals.records[i].games() != totals.records[1].games()) {
            return false;
        }
    }
    return true;
}

} // namespace varnok
