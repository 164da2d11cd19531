// Varnok: Elo ratings of chess programs from a file of their games.
#include "driver/main_flow.h"
#include "driver/rating_run.h"
#include "platform/run_signals.h"

#include <cstring>
#include <new>

int main()
{
    varnok::Console console;
    varnok::prepareConsole(console);
    varnok::installRunSignals();
    int status = varnok::EXIT_OK;
    try {
        status = varnok::runMainFlow(console);
    } catch (const std::bad_alloc&) {
        // Written as it stands: formatting would need memory.
        varnok::writeConsole(console, "\nFAILURE - Out of memory\n");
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
