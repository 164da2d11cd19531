// The rating list "rating.dat": the listed programs cluster by cluster, best first, in the
// layout of the run mode.
#pragma once

#include "analysis/clusters.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "analysis/run_settings.h"
#include "platform/report_files.h"

#include <string>
#include <vector>

namespace varnok {

// What the rating list shows of a run.
struct RatedDatabase {
    const std::vector<std::string>& names;
    const ProgramTotals& totals;
    const Clusters& clusters;
    const Ratings& ratings;
    const ListOrder& order;
};

void writeRatingList(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings);

} // namespace varnok
