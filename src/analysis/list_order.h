// Which programs the rating list shows and in which order: cluster by cluster, best first,
// each under its rank in its cluster; and the tournament check.
#pragma once

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "analysis/run_settings.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnok {

// The listed programs of every cluster, best first: cluster c's are
// listed[start[c] .. start[c + 1]), ranked 1, 2, ... in that order.
struct ListOrder {
    std::vector<std::size_t> start;
    std::vector<ProgramIndex> listed;

    std::span<const ProgramIndex> listedIn(ClusterIndex c) const
    {
        return std::span<const ProgramIndex>(listed).subspan(start[c], start[c + 1] - start[c]);
    }
};

// In rating-list mode the programs with at least `minGames` games (and at least one), by
// rating; in tournament mode every program with games, by score. Ties go to the lower index,
// the program the file named first.
ListOrder orderList(const ProgramTotals& totals, const Clusters& clusters, const Ratings& ratings,
    const RunSettings& settings);

// How many programs orderList lists, told from the totals alone (every program with games is
// a member of a cluster): before the clusters and the ratings are worked out.
std::size_t listedCount(const ProgramTotals& totals, const RunSettings& settings);

// The tournament check: every program, also one whose games are all unfinished, played as
// many finished games as program 1.
bool sameNumberOfGames(const ProgramTotals& totals);

} // namespace varnok
