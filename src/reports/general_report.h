// The general statistics "general.dat": games by result, the share of each, the score of each
// colour, and games by the first letter of their ECO code.
#pragma once

#include "platform/report_files.h"
#include "store/result_store.h"

namespace varnok {

void writeGeneralReport(ReportFile& report, const DatabaseCounters& counters);

} // namespace varnok
