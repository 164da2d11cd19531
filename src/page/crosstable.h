// The crosstable of a cluster on the page: its listed programs as rows and as columns in the
// order of the list, each cell the row's score against the column's program with its wins,
// draws and losses, empty where the two never met, the diagonal marked; each row ends with the
// row's whole score.
#pragma once

#include "platform/report_files.h"
#include "reports/rating_list.h"

namespace varnok {

// Writes cluster c's crosstable; nothing when it lists nobody.
void writeCrosstable(ReportFile& report, const RatedDatabase& rated, ClusterIndex c);

} // namespace varnok
