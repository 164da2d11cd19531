#include "analysis/breadth_first_order.h"

#include <cstdint>

namespace varnok {

std::vector<ProgramIndex> breadthFirstOrder(const ProgramTotals& totals, const Clusters& clusters)
{
    std::vector<ProgramIndex> order;
    if (clusters.count == 0) {
        return order;
    }
    // The programs of cluster 0 have no games.
    order.reserve(clusters.memberStart.back() - clusters.memberStart[1]);
    std::vector<std::uint8_t> found(totals.records.size(), 0);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        const ProgramIndex first = clusters.membersOf(c).front();
        // The order itself is the queue: the programs from `next` on are found, their
        // opponents not yet looked at.
        std::size_t next = order.size();
        order.push_back(first);
        found[first] = 1;
        while (next < order.size()) {
            for (const ProgramIndex opponent : totals.opponentsOf(order[next])) {
                if (found[opponent] == 0) {
                    found[opponent] = 1;
                    order.push_back(opponent);
                }
            }
            ++next;
        }
    }
    return order;
}

} // namespace varnok
