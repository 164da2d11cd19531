/*
 * Writes the clusters in turn, numbered from 1. Each gets its members by name, each with the size
 * of its opponent list, then its program and game counts and its offset.
 */
#include "reports/cluster_report.h"

#include "reports/rating_list.h"

namespace varnok {

void writeClusterReport(ReportFile& report, const std::vector<std::string>& names,
    const ProgramTotals& totals, const Clusters& clusters)
{
    // Cluster indices run from 1 to count inclusive, so index 0 is never written.
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        reportf(report, "Cluster No. %d:\n\n", static_cast<std::int32_t>(c));
        const std::span<const ProgramIndex> members = clusters.membersOf(c);
        for (const ProgramIndex i : members) {
            writeListName(report, names[i]);
            // The number is the size of the program's opponent list in the totals, not its game
            // count.
            reportf(report, " (%d)\n", static_cast<std::int32_t>(totals.opponentsOf(i).size()));
        }
        // Each game is counted by both of its programs.
        reportf(report, "\n%d programs, %ld games\n", static_cast<std::int32_t>(members.size()),
            clusters.games[c] / 2);
        reportf(report, "\nitoffset = %f\n\n\n", clusters.itoffset[c]);
    }
}

} // namespace varnok
