/*
 * Turns short lists of games into game text and runs it through the program's reader and then each
 * analysis stage, so a test gets the data a real run would make. reportText writes through the
 * report calls into a scratch directory and reads the file back.
 */
#include "store_builder.h"

#include "pgn/tag_reader.h"

namespace varnok::testing {

std::string pgnOf(const std::vector<Game>& games)
{
    std::string pgn;
    for (const Game& g : games) {
        // The result closes the move text as well as filling the Result tag; the blank line after
        // each game comes before the next header.
        pgn += "[White \"" + g.white + "\"]\n[Black \"" + g.black + "\"]\n[Result \"" + g.result
            + "\"]\n\n1. e4 e5 " + g.result + "\n\n";
    }
    return pgn;
}

std::vector<Opponent> opponentsWithRecords(const ProgramTotals& totals, ProgramIndex i)
{
    std::vector<Opponent> opponents;
    for (const std::size_t edge : totals.edgesOf(i)) {
        opponents.push_back(totals.opponentAt(i, edge));
    }
    return opponents;
}

ResultStore storeOf(const std::vector<Game>& games)
{
    ResultStore store;
    readPgnText(store, pgnOf(games), [] {});
    return store;
}

RatedRun rateText(const std::string& pgn, const RunSettings& settings)
{
    RatedRun run;
    readPgnText(run.store, pgn, [] {});
    // Each stage takes the results of those before it, so the calls must stay in this order.
    run.totals = computeProgramTotals(run.store);
    run.clusters = analyseClusters(run.totals);
    run.ratings = computeRatings(run.totals, run.clusters);
    run.order = orderList(run.totals, run.clusters, run.ratings, settings);
    return run;
}

RatedRun rate(const std::vector<Game>& games, const RunSettings& settings)
{
    return rateText(pgnOf(games), settings);
}

std::string reportText(const std::function<void(ReportFile&)>& write)
{
    TempDir dir;
    const std::string path = (dir / "report.dat").string();
    ReportFile report;
    EXPECT_FALSE(openReport(report, path));
    write(report);
    EXPECT_FALSE(finishReport(report));
    return readReport(path);
}

} // namespace varnok::testing
