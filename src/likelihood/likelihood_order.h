// The order of the maximum-likelihood rating list: the programs of the classic list, cluster by
// cluster as there, within each cluster by their likelihood rating.
#pragma once

#include "analysis/list_order.h"
#include "likelihood/likelihood_model.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnok {

struct LikelihoodOrder {
    // Cluster c's programs, best first, are listed[start[c] .. start[c + 1]).
    std::vector<std::size_t> start;
    std::vector<ProgramIndex> listed;
    std::vector<std::uint32_t> rankOf; // by program index: its rank in its cluster; 0: not listed

    std::span<const ProgramIndex> listedIn(ClusterIndex c) const
    {
        return std::span<const ProgramIndex>(listed).subspan(start[c], start[c + 1] - start[c]);
    }
};

// The programs of `order`, each cluster's by the likelihood rating, best first: a program
// unbounded above before every finite one, then the finite ones, then those unbounded below
// and those whose place cannot be told. Ties go to the lower index.
LikelihoodOrder orderLikelihoodList(
    const ListOrder& order, const Clusters& clusters, const ModelFit& fit);

// The program after `p` in its cluster's likelihood list; 0 for the last.
ProgramIndex nextInLikelihoodList(const LikelihoodOrder& order, const Clusters& clusters, ProgramIndex p);

} // namespace varnok
