// Cluster analysis: which programs are connected through finished games, and each cluster's
// members and rating offset.
#pragma once

#include "analysis/program_totals.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnok {

// 1-based number of a cluster, in order of its lowest program index; 0 means none.
using ClusterIndex = std::uint32_t;

struct Clusters {
    ClusterIndex count = 0;
    std::vector<ClusterIndex> clusterOf; // by program index; 0: no finished game, no cluster
    // Cluster c's members, in increasing index order, are
    // members[memberStart[c] .. memberStart[c + 1]).
    std::vector<std::size_t> memberStart;
    std::vector<ProgramIndex> members;
    std::vector<GameCount> games; // by cluster: the members' games, each game counted twice
    std::vector<double> itoffset; // by cluster: games-weighted mean performance delta

    std::span<const ProgramIndex> membersOf(ClusterIndex c) const
    {
        return std::span<const ProgramIndex>(members).subspan(
            memberStart[c], memberStart[c + 1] - memberStart[c]);
    }
};

// Finds and numbers the clusters of the programs with games, and each cluster's offset.
Clusters analyseClusters(const ProgramTotals& totals);

} // namespace varnok
