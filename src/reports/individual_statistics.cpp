#include "reports/individual_statistics.h"

#include "analysis/formulas.h"

namespace varnok {

namespace {

    void writeEntry(ReportFile& report, const std::vector<std::string>& names,
        const ProgramTotals& totals, ProgramIndex p, std::int32_t rank)
    {
        const Record& record = totals.records[p];
        reportf(report, "\n\n(%d) %-26s: ", rank, names[p]);
        reportf(report, "%3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n\n", record.games(), record.wins,
            record.draws, record.losses,
            points(record.wins, record.draws) * 100.0 / static_cast<double>(record.games()));
        for (const std::size_t edge : totals.edgesOf(p)) {
            const Opponent o = totals.opponentAt(p, edge);
            const Record& pair = o.record;
            reportf(report, "%-30s: %3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n", names[o.index],
                pair.games(), pair.wins, pair.draws, pair.losses,
                100.0 * scoreFraction(pair.wins, pair.draws, pair.games()));
        }
    }

} // namespace

void writeIndividualStatistics(ReportFile& report, const std::vector<std::string>& names,
    const ProgramTotals& totals, const Clusters& clusters, const ListOrder& order)
{
    // The heading has no line break of its own: every entry begins with two.
    reportf(report, "Individual statistics:");
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        std::int32_t rank = 0;
        for (const ProgramIndex p : order.listedIn(c)) {
            writeEntry(report, names, totals, p, ++rank);
        }
    }
}

} // namespace varnok
