#include "reports/rating_list.h"

#include "analysis/formulas.h"

#include <cmath>

namespace varnok {

namespace {

    void writeHeader(ReportFile& report, RunMode mode)
    {
        if (mode == RunMode::TournamentMode) {
            reportf(report,
                "\n\n    Program                            Score     %%    Av.Op.  Elo    +   -   "
                " Draws\n\n");
        } else {
            reportf(report,
                "\n\n    Program                          Elo    +   -   Games   Score   Av.Op.  "
                "Draws\n\n");
        }
    }

    void writeLine(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
        ProgramIndex p, std::int32_t rank)
    {
        const Record& record = rated.totals.records[p];
        const ShownLine shown = shownLine(rated, settings, p);
        reportf(report, "%3d ", rank);
        writeListName(report, rated.names[p]);
        if (settings.mode == RunMode::TournamentMode) {
            reportf(report, " : %5.1f/%3ld  %4.1f   %4.0f   %4.0f  %3.0f %3.0f   %4.1f %%\n",
                shown.points, record.games(), shown.scorePercent, shown.averageOpponent,
                shown.rating, shown.plus, shown.minus, shown.drawsPercent);
        } else {
            reportf(report, " : %4.0f  %3.0f %3.0f %5ld   %5.1f %%   %4.0f   %4.1f %%\n",
                shown.rating, shown.plus, shown.minus, record.games(), shown.scorePercent,
                shown.averageOpponent, shown.drawsPercent);
        }
    }

} // namespace

void writeListName(ReportFile& report, const std::string& name)
{
    if (name.size() >= REPORT_BUFFER_BYTES) {
        reportText(report, name);
    } else {
        reportf(report, "%-30s", name);
    }
}

ShownLine shownLine(const RatedDatabase& rated, const RunSettings& settings, ProgramIndex p)
{
    const Record& record = rated.totals.records[p];
    const double offset = rated.clusters.itoffset[rated.clusters.clusterOf[p]];
    ShownLine shown;
    shown.rating = (rated.ratings.internalRating[p] - INTERNAL_BASE_RATING) + settings.startElo;
    shown.averageOpponent
        = ((rated.ratings.averageOpponentRating[p] - INTERNAL_BASE_RATING) + settings.startElo)
        - offset;
    shown.points = points(record.wins, record.draws);
    shown.scorePercent = 100.0 * scoreFraction(record.wins, record.draws, record.games());
    shown.drawsPercent
        = static_cast<double>(record.draws) * 100.0 / static_cast<double>(record.games());
    shown.plus = std::fabs(rated.ratings.ratingPlus[p]);
    shown.minus = std::fabs(rated.ratings.ratingMinus[p]);
    return shown;
}

void writeRatingList(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings)
{
    // Every cluster has its header, also one in which nobody is listed.
    for (ClusterIndex c = 1; c <= rated.clusters.count; ++c) {
        writeHeader(report, settings.mode);
        std::int32_t rank = 0;
        for (const ProgramIndex p : rated.order.listedIn(c)) {
            writeLine(report, rated, settings, p, ++rank);
        }
    }
}

} // namespace varnok
