// The individual statistics "programs.dat": each listed program's record and its record
// against every opponent it met, in the order and under the ranks of the rating list.
#pragma once

#include "analysis/clusters.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "platform/default_threads.h"
#include "platform/report_files.h"

#include <string>
#include <vector>

namespace varnok {

// Writes the whole report; its pieces are formatted on `threads` threads, with the same text
// for any number.
void writeIndividualStatistics(ReportFile& report, const std::vector<std::string>& names,
    const ProgramTotals& totals, const Clusters& clusters, const ListOrder& order,
    unsigned threads = DEFAULT_THREADS);

} // namespace varnok
