/*
 * Builds the expected texts that depend on a run: the output with its run time masked, and a
 * rating run's dialogue up to its reading line.
 */
#include "expected_dialogue.h"

#include <regex>

namespace varnok::testing {

std::string withoutRunTime(const std::string& output)
{
    // Without the multiline flag the $ matches only at the end of the text, so only a final
    // run-time line is rewritten.
    static const std::regex runTime("CPU time = [0-9]+ sec\n$");
    return std::regex_replace(output, runTime, "CPU time = T sec\n");
}

std::string ratingRunOutput(const std::string& file, long programs, long games)
{
    return MENU + "\nName of pgn-file = Start Elo = Minimum number of games = \nReading " + file
        + "... " + std::to_string(programs) + " programs, " + std::to_string(games) + " games\n";
}

} // namespace varnok::testing
