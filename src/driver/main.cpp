// Varnok: Elo ratings of chess programs from a file of their games.
#include "driver/command_line.h"
#include "driver/main_flow.h"
#include "driver/rating_run.h"
#include "platform/run_signals.h"
#include "single/single_competition.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

int run(varnok::Console& console, const varnok::CommandLine& line)
{
    using Action = varnok::CommandLine::Action;
    switch (line.action) {
    case Action::Dialogue:
        return varnok::runMainFlow(console);
    case Action::Help:
        varnok::writeConsole(console, varnok::usage());
        return varnok::EXIT_OK;
    case Action::Version:
        varnok::writeConsole(console, varnok::VERSION);
        return varnok::EXIT_OK;
    case Action::Rate:
        return varnok::runRating(console, line.run, varnok::AskedBy::CommandLine);
    case Action::Match:
        varnok::printCalculation(console, line.match);
        return varnok::EXIT_OK;
    case Action::MatchPairs:
        varnok::printPairCalculation(console, line.pentanomial);
        return varnok::EXIT_OK;
    case Action::Wrong:
        varnok::sayError(console, "varnok: %s (varnok --help shows the usage)\n", line.problem);
        return varnok::EXIT_USAGE;
    }
    return varnok::EXIT_USAGE;
}

} // namespace

int main(int argc, char* argv[])
{
    varnok::Console console;
    varnok::prepareConsole(console);
    varnok::installRunSignals();
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    int status = varnok::EXIT_OK;
    try {
        status = run(console, varnok::parseCommandLine(arguments));
    } catch (const std::bad_alloc&) {
        // Written as it stands: formatting would need memory.
        varnok::writeConsole(console, "\nFAILURE - Out of memory\n");
        status = varnok::EXIT_FAILURE_STATUS;
    } catch (const std::exception& error) {
        // Whatever else stops a run: the reports that owned temporary files have removed them
        // on the way here, and those of the run before stay as they were.
        varnok::say(console, "\nFAILURE - Unexpected error: %s\n", error.what());
        status = varnok::EXIT_FAILURE_STATUS;
    } catch (...) {
        varnok::writeConsole(console, "\nFAILURE - Unexpected error\n");
        status = varnok::EXIT_FAILURE_STATUS;
    }
    // A run whose console could not be written has not been seen: that is no success.
    if (!varnok::consoleWritten(console)) {
        varnok::sayError(console, "varnok: cannot write to the standard output: %s\n",
            std::strerror(console.writeError));
        status = varnok::EXIT_FAILURE_STATUS;
    }
    return status;
}
