// The stages of a rating run after reading, in their fixed order, with their console lines:
// the program totals, clusters and ratings, the likelihood model and the game pairs when they
// are asked for, the four reports and the exports, put in place together when all are complete.
#pragma once

#include "driver/rating_run.h"
#include "driver/run_outputs.h"
#include "platform/console.h"
#include "platform/report_files.h"
#include "store/name_filter.h"
#include "store/result_store.h"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

// An export while it is written.
struct ExportFile {
    ExportName name;
    ReportFile file;
};

// The reports of a run, written one after the other and put in place together.
struct RunReports {
    ReportNames names;
    ReportFile general;
    ReportFile cluster;
    ReportFile rating;
    ReportFile programs;
    std::deque<ExportFile> exports; // a deque: a ReportFile stays where it is made
};

// The store of a run before the games are read: what it keeps for the outputs asked
// for, and the name filter. The first reading and every reading again of a followed file
// start from here.
void setUpStore(ResultStore& store, const RunRequest& request, const RunOutputs& outputs,
    const NameFilter& filter);

// After reading: the anchors found among the programs, the stages and the reports, and a
// failure's lines. Returns the exit status. `modelWaits`, where the run follows a file,
// holds why the likelihood model waited for more games at the reading before (empty when
// it did not), and comes back with why it waits now: the model waits where more games may
// cure what keeps it from a fit, with a warning when the reason is new.
int rateAndWrite(Console& console, ResultStore& store, const RunRequest& request,
    const std::vector<NamedAnchor>& anchorNames, unsigned threads, RunReports& reports,
    const std::string& date, bool dialogue, bool quiet, std::string* modelWaits = nullptr);

// The reports and exports of a run; each sent on to the disk from a thread of its own
// while it is written, when the run has threads to spare.
void nameReports(RunReports& reports, const RunOutputs& outputs, unsigned threads);

} // namespace varnok
