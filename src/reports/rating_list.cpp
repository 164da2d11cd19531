#include "reports/rating_list.h"

#include "analysis/formulas.h"
#include "reports/listed_pieces.h"

#include <algorithm>
#include <cmath>

namespace varnok {

namespace {

    // Lines per piece of the list that one thread formats at a time: some 400 KB of text.
    constexpr std::size_t LINES_PER_PIECE = 5000;

    void appendHeader(std::string& text, RunMode mode)
    {
        if (mode == RunMode::TournamentMode) {
            appendFormatted(text,
                "\n\n    Program                            Score     %%    Av.Op.  Elo    +   -   "
                " Draws\n\n");
        } else {
            appendFormatted(text,
                "\n\n    Program                          Elo    +   -   Games   Score   Av.Op.  "
                "Draws\n\n");
        }
    }

    // A name writtenAsItStands is left out of the piece: it goes to the file
    // from the names, as writeListName writes it.
    void appendLine(std::string& text, std::vector<LongName>& longNames, const RatedDatabase& rated,
        const RunSettings& settings, ProgramIndex p, std::int32_t rank)
    {
        const Record& record = rated.totals.records[p];
        const ShownLine shown = shownLine(rated, settings, p);
        appendFormatted(text, "%3d ", rank);
        if (writtenAsItStands(rated.names[p])) {
            longNames.push_back({ text.size(), p });
        } else {
            appendFormatted(text, "%-30s", rated.names[p]);
        }
        if (settings.mode == RunMode::TournamentMode) {
            appendFormatted(text, " : %5.1f/%3ld  %4.1f   %4.0f   %4.0f  %3.0f %3.0f   %4.1f %%\n",
                shown.points, record.games(), shown.scorePercent, shown.averageOpponent,
                shown.rating, shown.plus, shown.minus, shown.drawsPercent);
        } else {
            appendFormatted(text, " : %4.0f  %3.0f %3.0f %5ld   %5.1f %%   %4.0f   %4.1f %%\n",
                shown.rating, shown.plus, shown.minus, record.games(), shown.scorePercent,
                shown.averageOpponent, shown.drawsPercent);
        }
    }

} // namespace

void writeListName(ReportFile& report, const std::string& name)
{
    if (writtenAsItStands(name)) {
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

void writeRatingList(
    ReportFile& report, const RatedDatabase& rated, const RunSettings& settings, unsigned threads)
{
    // Every cluster has its header, also one in which nobody is listed: each goes before the
    // line where its cluster's list starts (the headers of clusters that list nobody, before
    // the first line of the next one), or at the end where that is after the last line.
    const ListOrder& order = rated.order;
    const ClusterIndex clusters = rated.clusters.count;
    // The clusters whose headers go before line k are firstHeaded[k] .. firstHeaded[k + 1] - 1.
    std::vector<ClusterIndex> firstHeaded(order.listed.size() + 2, clusters + 1);
    for (ClusterIndex c = clusters; c >= 1; --c) {
        firstHeaded[order.start[c]] = c;
    }
    for (std::size_t k = order.listed.size(); k-- > 0;) {
        firstHeaded[k] = std::min(firstHeaded[k], firstHeaded[k + 1]);
    }
    const auto appendHeaders = [&](std::string& into, std::size_t k) {
        for (ClusterIndex c = firstHeaded[k]; c < firstHeaded[k + 1]; ++c) {
            appendHeader(into, settings.mode);
        }
    };
    writeListedPieces(
        report, order, clusters, LINES_PER_PIECE, [](std::size_t) { return std::size_t { 1 }; },
        [&](std::string& into, std::vector<LongName>& longNames, std::size_t k, std::int32_t rank) {
            appendHeaders(into, k);
            appendLine(into, longNames, rated, settings, order.listed[k], rank);
        },
        [&](ProgramIndex p) { writeListName(report, rated.names[p]); }, threads);
    std::string last;
    appendHeaders(last, order.listed.size());
    reportText(report, last);
}

} // namespace varnok
