// The rating list "rating.dat": the listed programs cluster by cluster, best first, in the
// layout of the run mode.
#pragma once

#include "analysis/clusters.h"
#include "analysis/game_pairs.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "analysis/run_settings.h"
#include "platform/default_threads.h"
#include "platform/report_files.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnok {

struct LikelihoodListing;

// What the rating list shows of a run.
struct RatedDatabase {
    const std::vector<std::string>& names;
    const ProgramTotals& totals;
    const Clusters& clusters;
    const Ratings& ratings;
    const ListOrder& order;
    const LikelihoodListing* likelihood = nullptr; // the likelihood model, when asked for
    const GamePairs* pairs = nullptr; // the game pairs, when asked for
    // The likelihood model was asked for, but the games do not allow a fit yet (the follow
    // mode waits for more): why, as a sentence; `likelihood` is then null. Empty otherwise.
    std::string_view modelWaits = {};
};

// The values of a listed program's line, as they are printed before rounding.
struct ShownLine {
    double rating = 0.0; // on the scale of the start rating
    double plus = 0.0; // the margins, as sizes
    double minus = 0.0;
    double points = 0.0; // wins and half the draws
    double scorePercent = 0.0;
    double averageOpponent = 0.0; // on the scale of the start rating, less the cluster offset
    double drawsPercent = 0.0;
};

ShownLine shownLine(const RatedDatabase& rated, const RunSettings& settings, ProgramIndex p);

// A program's name in a list, "%-30s": one of REPORT_BUFFER_BYTES or more is its own text (the
// width pads only shorter ones) and goes to the file as it stands, without a copy.
void writeListName(ReportFile& report, const std::string& name);

// Formatted in pieces on up to `threads` threads, with the same text for any number.
void writeRatingList(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
    unsigned threads = DEFAULT_THREADS);

} // namespace varnok
