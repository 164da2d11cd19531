#include "analysis/clusters.h"

#include "analysis/formulas.h"

namespace varnok {

namespace {

    // Gives cluster `cluster` to every program without one that is reachable from `start`.
    // An explicit stack instead of recursion: a chain of many thousand programs is one
    // cluster and must not exhaust the call stack. Only the groups show, not the order.
    void fillCluster(const ProgramTotals& totals, Clusters& clusters, ProgramIndex start,
        std::vector<ProgramIndex>& stack)
    {
        const ClusterIndex cluster = clusters.clusterOf[start];
        stack.assign(1, start);
        while (!stack.empty()) {
            const ProgramIndex p = stack.back();
            stack.pop_back();
            for (const ProgramIndex o : totals.opponentsOf(p)) {
                if (clusters.clusterOf[o] == 0) {
                    clusters.clusterOf[o] = cluster;
                    stack.push_back(o);
                }
            }
        }
    }

    void numberClusters(const ProgramTotals& totals, Clusters& clusters)
    {
        const ProgramIndex programs = totals.programCount();
        clusters.clusterOf.assign(std::size_t { programs } + 1, 0);
        std::vector<ProgramIndex> stack;
        for (ProgramIndex i = 1; i <= programs; ++i) {
            // A program without finished games against others is in no cluster.
            if (clusters.clusterOf[i] == 0 && totals.records[i].games() != 0) {
                clusters.clusterOf[i] = ++clusters.count;
                fillCluster(totals, clusters, i, stack);
            }
        }
    }

    // Lists the members of every cluster, in increasing index order.
    void listMembers(const ProgramTotals& totals, Clusters& clusters)
    {
        const ProgramIndex programs = totals.programCount();
        clusters.memberStart.assign(std::size_t { clusters.count } + 2, 0);
        for (ProgramIndex i = 1; i <= programs; ++i) {
            ++clusters.memberStart[clusters.clusterOf[i] + 1];
        }
        for (std::size_t c = 1; c < clusters.memberStart.size(); ++c) {
            clusters.memberStart[c] += clusters.memberStart[c - 1];
        }
        clusters.members.resize(clusters.memberStart.back());
        std::vector<std::size_t> fill(clusters.memberStart.begin(), clusters.memberStart.end() - 1);
        for (ProgramIndex i = 1; i <= programs; ++i) {
            clusters.members[fill[clusters.clusterOf[i]]++] = i;
        }
    }

} // namespace

Clusters analyseClusters(const ProgramTotals& totals)
{
    Clusters clusters;
    numberClusters(totals, clusters);
    listMembers(totals, clusters);

    clusters.games.assign(std::size_t { clusters.count } + 1, 0);
    clusters.itoffset.assign(std::size_t { clusters.count } + 1, 0.0);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        double offset = 0.0;
        for (const ProgramIndex i : clusters.membersOf(c)) {
            const Record& record = totals.records[i];
            clusters.games[c] += record.games();
            // Summed in increasing index order, product first, as the printed offset and
            // every rating depend on the last bit.
            offset = performanceDelta(scoreFraction(record.wins, record.draws, record.games()))
                    * static_cast<double>(record.games())
                + offset;
        }
        clusters.itoffset[c] = offset / static_cast<double>(clusters.games[c]);
    }
    return clusters;
}

} // namespace varnok
