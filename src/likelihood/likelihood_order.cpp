/*
 * Copies the classic list, sorts each cluster's slice by the fit's bound and then its rating, and
 * records each program's 1-based rank in its cluster. nextInLikelihoodList reads those ranks and
 * the same start offsets to find a program's successor without searching.
 */
#include "likelihood/likelihood_order.h"

#include <algorithm>

namespace varnok {

namespace {

    // Where a bound puts a program in its cluster's list.
    int placeOf(Bound bound)
    {
        switch (bound) {
        case Bound::Above:
            return 0;
        case Bound::Finite:
            return 1;
        case Bound::Below:
            return 2;
        case Bound::Undetermined:
            break;
        }
        // Undetermined, and any value outside the listed cases, sorts last.
        return 3;
    }

} // namespace

LikelihoodOrder orderLikelihoodList(
    const ListOrder& order, const Clusters& clusters, const ModelFit& fit)
{
    LikelihoodOrder result;
    result.start = order.start;
    result.listed = order.listed;
    // Programs in no cluster slice keep rank 0.
    result.rankOf.assign(clusters.clusterOf.size(), 0);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        const auto begin = result.listed.begin() + static_cast<std::ptrdiff_t>(order.start[c]);
        const auto end = result.listed.begin() + static_cast<std::ptrdiff_t>(order.start[c + 1]);
        std::sort(begin, end, [&fit](ProgramIndex a, ProgramIndex b) {
            const int placeA = placeOf(fit.bound[a]);
            const int placeB = placeOf(fit.bound[b]);
            if (placeA != placeB) {
                return placeA < placeB;
            }
            // Only finite bounds compare ratings, higher first; other ties fall to the lower
            // index, which keeps the order independent of std::sort's instability.
            if (fit.bound[a] == Bound::Finite && fit.rating[a] != fit.rating[b]) {
                return fit.rating[a] > fit.rating[b];
            }
            return a < b;
        });
        std::uint32_t rank = 0;
        for (auto at = begin; at != end; ++at) {
            result.rankOf[*at] = ++rank;
        }
    }
    return result;
}

ProgramIndex nextInLikelihoodList(const LikelihoodOrder& order, const Clusters& clusters, ProgramIndex p)
{
    const ClusterIndex c = clusters.clusterOf[p];
    const std::uint32_t rank = order.rankOf[p];
    const std::span<const ProgramIndex> listed = order.listedIn(c);
    // Rank is 1-based, so listed[rank] is the following program: rank 3 of 3 gives 0, as does an
    // unlisted program.
    return rank == 0 || rank >= listed.size() ? 0 : listed[rank];
}

} // namespace varnok
