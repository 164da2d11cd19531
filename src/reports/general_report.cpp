/*
 * Formats the database counters as a fixed sequence of report lines, each count beside its
 * percentage of finished games. percentOfFinished is the only place where the division happens, so
 * a zero finished count yields 0.0 rather than a division by zero. The share lambda only casts a
 * count to double before passing it on.
 */
#include "reports/general_report.h"

#include "analysis/formulas.h"

namespace varnok {

namespace {

    // A share of the finished games in percent: the count times 100, then divided. A file
    // without finished games shows 0.0 everywhere.
    double percentOfFinished(double count, GameCount finished)
    {
        if (finished == 0) {
            return 0.0;
        }
        // For example, 40 of 160 finished games gives 40 * 100 / 160 = 25.0.
        return count * 100.0 / static_cast<double>(finished);
    }

} // namespace

void writeGeneralReport(ReportFile& report, const DatabaseCounters& c)
{
    const GameCount finished = c.finishedGames;
    const auto share = [finished](GameCount count) {
        return percentOfFinished(static_cast<double>(count), finished);
    };

    // Unfinished games have no percentage because they are not part of the denominator.
    reportf(report, "\nGames        : %6ld (finished)\n", finished);
    reportf(report, "\nWhite Wins   : %6ld (%4.1f %%)\n", c.whiteWinCount, share(c.whiteWinCount));
    reportf(report, "Black Wins   : %6ld (%4.1f %%)\n", c.blackWinCount, share(c.blackWinCount));
    reportf(report, "Draws        : %6ld (%4.1f %%)\n", c.drawCount, share(c.drawCount));
    reportf(report, "Unfinished   : %6ld\n", c.unfinishedCount);
    // The score of each colour: its wins and half its draws.
    reportf(report, "\nWhite Perf.  : %2.1f %%\n",
        percentOfFinished(points(c.whiteWinCount, c.drawCount), finished));
    // This uses the same draw count as White, so the two performances add up to 100 % exactly when
    // wins and draws make up all finished games.
    reportf(report, "Black Perf.  : %2.1f %%\n",
        percentOfFinished(points(c.blackWinCount, c.drawCount), finished));
    // ecoCount indices 0 to 4 belong to the letters A to E in order.
    reportf(report, "\nECO A = %6ld Games (%4.1f %%)\n", c.ecoCount[0], share(c.ecoCount[0]));
    reportf(report, "ECO B = %6ld Games (%4.1f %%)\n", c.ecoCount[1], share(c.ecoCount[1]));
    reportf(report, "ECO C = %6ld Games (%4.1f %%)\n", c.ecoCount[2], share(c.ecoCount[2]));
    reportf(report, "ECO D = %6ld Games (%4.1f %%)\n", c.ecoCount[3], share(c.ecoCount[3]));
    reportf(report, "ECO E = %6ld Games (%4.1f %%)\n", c.ecoCount[4], share(c.ecoCount[4]));
}

} // namespace varnok
