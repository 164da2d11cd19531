// The programs' sections of the page: for each listed program, in the order of the list, its
// rank, rating and record, and its record against every opponent it met as programs.dat
// shows them, the score also as a bar; an opponent's name links to its own section.
#pragma once

#include "analysis/run_settings.h"
#include "platform/default_threads.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"

namespace varnok {

// Writes every section; they are formatted in pieces on `threads` threads, with the same text
// for any number.
void writeProgramSections(ReportFile& report, const RatedDatabase& rated,
    const RunSettings& settings, unsigned threads = DEFAULT_THREADS);

} // namespace varnok
