/*
 * Writes one cluster's crosstable as an HTML table whose rows and columns are the cluster's listed
 * programs, in list order. Each row reads the program's opponents from the totals and places each
 * opponent's record in its column, found through a table of (program, column) pairs sorted by
 * program. An opponent outside the listed programs has no column, so its games are left out of the
 * cells but still count in the row's whole score.
 */
#include "page/crosstable.h"

#include "analysis/formulas.h"
#include "page/html_text.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace varnok {

void writeCrosstable(ReportFile& report, const RatedDatabase& rated, ClusterIndex c)
{
    const std::span<const ProgramIndex> listed = rated.order.listedIn(c);
    if (listed.empty()) {
        return;
    }
    // Each listed program with its column, by program index: an opponent's column is found
    // among them by a binary search.
    std::vector<std::pair<ProgramIndex, std::size_t>> columnOf;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        columnOf.push_back({ listed[k], k });
    }
    // Sorting the pairs orders them by program index first. The search below, keyed with column 0,
    // then lands on a program's entry whenever that program is listed.
    std::sort(columnOf.begin(), columnOf.end());

    reportf(report,
        "<div class=\"wide\"><table class=\"cross\">\n<thead><tr><th>#<th>Program");
    for (std::size_t k = 0; k < listed.size(); ++k) {
        reportText(report, "<th scope=\"col\" title=\"");
        reportEscaped(report, rated.names[listed[k]]);
        reportf(report, "\">%ld", static_cast<std::int64_t>(k + 1));
    }
    reportText(report, "<th>Score</thead>\n<tbody>\n");
    std::vector<std::optional<Record>> cells(listed.size());
    for (std::size_t row = 0; row < listed.size(); ++row) {
        const ProgramIndex p = listed[row];
        // Cleared for each row, so that a cell filled for the previous row does not show under
        // this one.
        std::fill(cells.begin(), cells.end(), std::nullopt);
        for (const std::size_t edge : rated.totals.edgesOf(p)) {
            const Opponent o = rated.totals.opponentAt(p, edge);
            const auto found = std::lower_bound(columnOf.begin(), columnOf.end(),
                std::pair<ProgramIndex, std::size_t> { o.index, 0 });
            if (found != columnOf.end() && found->first == o.index) {
                cells[found->second] = o.record;
            }
        }
        reportf(report, "<tr><th scope=\"row\">%ld<td><a href=\"#p%ld\">",
            static_cast<std::int64_t>(row + 1), std::int64_t { p });
        reportEscaped(report, rated.names[p]);
        reportText(report, "</a>");
        for (std::size_t column = 0; column < listed.size(); ++column) {
            // The diagonal gets a marked empty cell whatever the records hold. A column whose
            // program the row never met stays empty below.
            if (column == row) {
                reportText(report, "<td class=\"self\">");
            } else if (const std::optional<Record>& pair = cells[column]) {
                reportf(report, "<td>%.1f/%ld<small>+%ld =%ld -%ld</small>",
                    points(pair->wins, pair->draws), pair->games(), pair->wins, pair->draws,
                    pair->losses);
            } else {
                reportText(report, "<td>");
            }
        }
        const Record& record = rated.totals.records[p];
        reportf(report, "<td>%.1f/%ld\n", points(record.wins, record.draws), record.games());
    }
    reportText(report, "</tbody></table></div>\n");
}

} // namespace varnok
