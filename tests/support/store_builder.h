// Builds the data of a rating run from a short list of games, the way the program reads and
// rates them, so that a test of one stage needs a few lines.
#pragma once

#include "analysis/clusters.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "analysis/run_settings.h"
#include "platform/report_files.h"
#include "store/result_store.h"
#include "test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace varnok::testing {

struct Game {
    std::string white;
    std::string black;
    std::string result;
};

// The games as a game file: one header of White, Black and Result and a short move text each.
std::string pgnOf(const std::vector<Game>& games);

// Program i's opponents with its record against each, in the order of its list.
std::vector<Opponent> opponentsWithRecords(const ProgramTotals& totals, ProgramIndex i);

// The store after reading the games.
ResultStore storeOf(const std::vector<Game>& games);

// Every stage of a rating run on the games, up to the order of the rating list.
struct RatedRun {
    ResultStore store;
    ProgramTotals totals;
    Clusters clusters;
    Ratings ratings;
    ListOrder order;
};
RatedRun rate(const std::vector<Game>& games, const RunSettings& settings = {});
RatedRun rateText(const std::string& pgn, const RunSettings& settings = {});

// What `write` puts into a report, written the program's way in a scratch directory.
std::string reportText(const std::function<void(ReportFile&)>& write);

} // namespace varnok::testing
