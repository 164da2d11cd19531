// A rating run: the game file read, the stages in their fixed order with their console lines,
// the four reports, the summary and the run time.
#pragma once

#include "analysis/run_settings.h"
#include "platform/console.h"

#include <string>

namespace varnok {

// Exit status of a run.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILURE_STATUS = 1; // a report or the game file failed us midway

// Rates the games of the file `fileName` (the name as it is opened), in the mode and with the
// numbers of `settings`, and writes the four reports. Returns the exit status.
int runRating(Console& console, const RunSettings& settings, const std::string& fileName);

} // namespace varnok
