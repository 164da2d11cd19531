// The rating list as one web page: a single file that works offline, opened straight from the
// disk, with its style, its charts (SVG) and a small script for sorting and filtering inline.
// It shows the run's game files and general statistics, the rating list cluster by cluster
// as rating.dat orders it (with the likelihood model's columns when the run has them, or why
// the model waits for more games), a chart of the ratings with their error bars per cluster,
// a crosstable of each cluster up to a size, the clusters, and every listed program's section
// with its opponents as in programs.dat. The page shows everything without the script; colours
// follow the reader's light or dark setting, and it prints on paper.
#pragma once

#include "analysis/run_settings.h"
#include "platform/default_threads.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"
#include "store/result_store.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace varnok {

// A cluster of more listed programs than this gets a note instead of its crosstable, unless
// the run says otherwise.
constexpr std::int32_t DEFAULT_CROSSTABLE_LIMIT = 40;

// What the page shows beyond the rated database.
struct PageFacts {
    std::vector<std::string> gameFiles; // as the run names them
    DatabaseCounters counters; // of general.dat
    std::string date; // when the run was made, as the page shows it
    std::string version; // the program's version line, without its line end
    std::int32_t crosstableLimit = DEFAULT_CROSSTABLE_LIMIT; // most listed programs, >= 0
};

// A moment as the page shows it, "2024-06-11 14:03": in local time, or in UTC with " UTC"
// after it. Empty when the system cannot tell the date of `when`.
std::string pageDate(std::time_t when, bool utc);

// Writes the page; the programs' sections are formatted in pieces on `threads` threads, with
// the same text for any number.
void writeHtmlPage(ReportFile& report, const RatedDatabase& rated, const RunSettings& settings,
    const PageFacts& facts, unsigned threads = DEFAULT_THREADS);

} // namespace varnok
