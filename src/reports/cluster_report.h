// The database structure "cluster.dat": every cluster with its members (and how many
// opponents each met), its size in programs and games, and its rating offset.
#pragma once

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "platform/report_files.h"

#include <string>
#include <vector>

namespace varnok {

void writeClusterReport(ReportFile& report, const std::vector<std::string>& names,
    const ProgramTotals& totals, const Clusters& clusters);

} // namespace varnok
