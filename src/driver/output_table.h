// The exports a rating run can write besides its four reports: a row each, in the order they
// are written, named in messages and in the summary. Placement, the collision checks, the
// summary and the writing all read this table; an export is one row and one writer.
#pragma once

#include "driver/rating_run.h"
#include "likelihood/rated_database.h"
#include "page/html_page.h"
#include "platform/report_files.h"

#include <span>
#include <string>

namespace varnok {

// What a writer of an export takes of the run.
struct ExportInputs {
    const RatedDatabase& rated;
    const RunSettings& settings;
    const PageFacts& page; // filled only where an export needs RunNeed::PageFacts
    unsigned threads;
};

// What an export asks of the run besides the ratings.
enum class RunNeed {
    Nothing,
    KeptGames, // the store keeps every game, for its pairs
    PageFacts, // the run's date (checked before reading) and the page's facts
};

struct OutputRow {
    std::string RunOutputs::*file; // its name as the command line gives it; empty: none
    const char* option; // the option that asks for it
    const char* calledInMessages; // "the CSV export", followed by the quoted name
    const char* summary; // "Rating list as CSV in", followed by the quoted name
    bool platformLineEnds; // a text report like the four; else bytes, the same everywhere
    RunNeed needs;
    void (*write)(ReportFile& report, const ExportInputs& inputs);
};

// Every export, in the order they are written.
std::span<const OutputRow> outputTable();

// Whether one of the exports asked for in `outputs` needs `need`.
bool outputsNeed(const RunOutputs& outputs, RunNeed need);

} // namespace varnok
