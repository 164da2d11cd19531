// Where a rating run writes: the four reports in their directory, and the exports asked for
// besides them; how messages and the summary name each; what is checked before reading.
#pragma once

#include "driver/rating_run.h"
#include "platform/console.h"

#include <string>
#include <vector>

namespace varnok {

// An export of a run besides the four reports, in the order they are written.
enum class ExportKind { Csv, Json, LikelihoodList, LosMatrix, ErrorMatrix, Html, PairsCsv };

struct ExportName {
    ExportKind kind;
    std::string name;
};

// The four reports' names, in the directory of the run.
struct ReportNames {
    std::string general;
    std::string cluster;
    std::string rating;
    std::string programs;
};

ReportNames reportNamesIn(const std::string& directory);

// The outputs with every export of a relative name taken inside the reports' directory, as
// the reports are.
RunOutputs placedOutputs(const RunOutputs& given);

// The exports asked for, in the order they are written.
std::vector<ExportName> exportsOf(const RunOutputs& outputs);

// The first output of the run (`outputs`, as placedOutputs places them) that is a file the run
// reads (a game file, the anchors, aliases, include or exclude file) or another output, in
// words: both named. Empty when there is none.
std::string collisionOf(const RunRequest& request, const RunOutputs& outputs);

// The first report or export that cannot be written, in one line ("cannot create 'x':
// reason"), as far as can be told before anything is read; empty when none.
std::string firstUnwritable(const ReportNames& reports, const RunOutputs& outputs);

// The summary's line of an export, after those of the reports.
void sayWhereExportIs(Console& console, const ExportName& output);

} // namespace varnok
