// The game pairs on the web page: how many games paired, then the figures of each program
// against the field and of each two programs, from their pentanomial counts.
#pragma once

#include "platform/report_files.h"
#include "reports/rating_list.h"

#include <vector>

namespace varnok {

// Writes the section; `rated.pairs` must be set. A listed program's name links to its section.
void writePairTables(ReportFile& report, const RatedDatabase& rated, const std::vector<bool>& listed);

} // namespace varnok
