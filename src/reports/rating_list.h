// The rating list "rating.dat": the listed programs cluster by cluster, best first, in the
// layout of the run mode.
#pragma once

#include "analysis/run_settings.h"
#include "likelihood/rated_database.h"
#include "platform/default_threads.h"
#include "platform/report_files.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The values of a listed program's line, as they are printed before rounding.
struct ShownLine {
    double rating = 0.0; // on the scale of the start rating
    double plus = 0.0; // the margins, as sizes
    double minus = 0.0;
    double points = 0.0; // wins and half the draws
    double scorePercent = 0.0;
    double averageOpponent = 0.0; // on the scale of the start rating, less the cluster offset
    double drawsPercent = 0.0;
};

ShownLine shownLine(const RatedDatabase& rated, const RunSettings& settings, ProgramIndex p);

// A program's name in a list, "%-30s", in every report that lists names so: one
// writtenAsItStands is its own text, which the width does not pad.
void writeListName(ReportFile& report, const std::string& name);

// Formatted in pieces on up to `threads` threads, with the same text for any number.
void writeRatingList(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
    unsigned threads = DEFAULT_THREADS);

} // namespace varnok
