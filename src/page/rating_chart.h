// The chart of a cluster's ratings on the page: every listed program's rating with its error
// bar (from the rating less its minus margin to the rating plus its plus margin), drawn as
// inline SVG, one row per program in the order of the list. The chart grows with the list,
// so that 500 programs read as well as 2.
#pragma once

#include "analysis/run_settings.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"

namespace varnok {

// The horizontal scale of a chart: from `low` to `high` rating points, a tick every `step`.
struct ChartScale {
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
};

// A scale on round numbers that holds every value from `least` to `most` (both finite, least
// at most most), with at most ten steps, and at least 20 points wide.
ChartScale chartScale(double least, double most);

// Writes cluster c's chart; nothing when it lists nobody.
void writeRatingChart(
    ReportFile& report, const RatedDatabase& rated, const RunSettings& settings, ClusterIndex c);

} // namespace varnok
