/*
 * Writes the web page's game-pairs section: a note giving the counts of paired and unpaired games,
 * then two tables, one with a row per program against the field and one with a row per entry of
 * met programs. Each row's figures are derived from its pentanomial counts by pentanomialFigures.
 * Names go through the one escape and link to a program's section only when that program is
 * listed. With no pairs, only the note is written before the section closes.
 */
#include "page/pair_tables.h"

#include "analysis/game_pairs.h"
#include "page/html_text.h"
#include "platform/text_format.h"
#include "single/single_competition.h"

#include <cstdint>

namespace varnok {

namespace {

    // An Elo difference as the calculator shows it: one decimal ("0.0", never "-0.0"), or
    // +inf / -inf.
    void reportElo(ReportFile& report, double elo) { reportText(report, eloText(elo)); }

    // A listed program's anchor targets "p<index>", the same id its program section is written
    // with; an unlisted one appears as escaped text without a link.
    void reportName(ReportFile& report, const RatedDatabase& rated, const std::vector<bool>& listed,
        ProgramIndex p)
    {
        if (listed[p]) {
            reportf(report, "<a href=\"#p%ld\">", std::int64_t { p });
            reportEscaped(report, rated.names[p]);
            reportText(report, "</a>");
        } else {
            reportEscaped(report, rated.names[p]);
        }
    }

    // The cells after the names: pairs, the five counts, score, Elo with its interval, LOS,
    // nElo.
    void reportFigures(ReportFile& report, const Pentanomial& pentanomial)
    {
        const PentanomialFigures figures = pentanomialFigures(pentanomial);
        reportf(report, "<td>%ld", figures.pairs);
        // One cell per pentanomial count, so FIGURE_HEADINGS's five count columns rely on counts
        // holding five.
        for (const GameCount count : pentanomial.counts) {
            reportf(report, "<td>%ld", count);
        }
        // Score in percent with one decimal; "%%" prints a literal percent sign, so a score of
        // 0.5625 becomes "56.3 %".
        reportf(report, "<td>%.1f %%<td>", 100.0 * figures.score);
        reportElo(report, figures.elo);
        reportText(report, "<td>");
        reportElo(report, figures.eloLow);
        reportText(report, " to ");
        reportElo(report, figures.eloHigh);
        reportf(report, "<td>%.1f %%<td>", 100.0 * figures.los);
        reportElo(report, figures.nElo);
        reportText(report, "\n");
    }

    // Ends the head and opens the body, so each table writes its own name headings before this and
    // its rows after.
    constexpr const char* FIGURE_HEADINGS = "<th>Pairs<th>LL<th>LD<th>DD+WL<th>WD<th>WW<th>Score"
                                            "<th>Elo<th>95 %<th>LOS<th>nElo</thead><tbody>\n";

} // namespace

void writePairTables(ReportFile& report, const RatedDatabase& rated, const std::vector<bool>& listed)
{
    const GamePairs& pairs = *rated.pairs;
    reportText(report, "<section id=\"pairs\">\n<h2>Game pairs</h2>\n");
    reportf(report,
        "<p class=\"note\">%ld pairs of games (two games of the same two programs, the colours "
        "reversed), %ld games unpaired. The five counts are of the pairs' scores from the first "
        "program's side: LL 0, LD 1/4, DD or WL 1/2, WD 3/4, WW 1; Elo with its 95 %% interval, "
        "LOS and nElo follow from their mean and variance.</p>\n",
        pairs.pairs, pairs.unpairedGames);
    if (pairs.pairs == 0) {
        reportText(report, "</section>\n");
        return;
    }
    reportText(report, "<h3>Each program against the field</h3>\n"
                       "<table class=\"pairs\"><thead><tr><th>Program");
    reportText(report, FIGURE_HEADINGS);
    // Index 0 is skipped, as in the program sections' names; a program with no pairs gets no row.
    for (std::size_t p = 1; p < pairs.field.size(); ++p) {
        if (pairs.field[p].pairs() == 0) {
            continue;
        }
        reportText(report, "<tr><td>");
        reportName(report, rated, listed, static_cast<ProgramIndex>(p));
        reportFigures(report, pairs.field[p]);
    }
    reportText(report, "</tbody></table>\n<h3>Each two programs</h3>\n"
                       "<table class=\"pairs\"><thead><tr><th>Program<th>Opponent");
    reportText(report, FIGURE_HEADINGS);
    // Rows follow the stored order of pairs.programs.
    for (const ProgramPairs& met : pairs.programs) {
        reportText(report, "<tr><td>");
        reportName(report, rated, listed, met.first);
        reportText(report, "<td>");
        reportName(report, rated, listed, met.second);
        reportFigures(report, met.pentanomial);
    }
    reportText(report, "</tbody></table>\n</section>\n");
}

} // namespace varnok
