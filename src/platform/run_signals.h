// The ways a run can be ended or stopped from outside, by a signal: whatever ends it, no
// temporary report file is left behind and the terminal gets its settings back; a run stopped
// at a terminal (Ctrl-Z) and resumed takes up its key prompt as it was.
//
// A signal handler can reach only what lives outside every function, so this module keeps
// the few things a handler needs (the temporary files, the terminal's settings) in fixed
// places of its own. Nothing else in the program keeps global state.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <csignal>
#include <termios.h>
#endif

namespace varnok {

// Installs the handlers, once, at the start of the program. A signal that was ignored when the
// program started (nohup, a shell's trap '') stays ignored. SIGPIPE is ignored from then on: a
// console that was closed is a failed write, which the console notices and reports; so is
// SIGXFSZ: a report past the file-size limit is a failed write, reported as one.
void installRunSignals();

// A temporary file that a signal ending the run removes. Returns its slot, or -1 when every
// slot is taken (then only the normal ways out remove it).
int watchTemporaryFile(const std::string& path);

// The file is gone or in place: a signal leaves it alone from now on.
void unwatchTemporaryFile(int slot);

#if !defined(_WIN32)
// The terminal on `fd` is in key mode (no echo, no line editing): a signal that ends the run
// puts back `normal`; a stop puts it back until the run goes on, and then takes `keyMode` again.
void watchTerminal(int fd, const termios& normal, const termios& keyMode);

// The terminal is back in its normal settings.
void unwatchTerminal();
#endif

// From now on the first SIGINT or SIGTERM (Ctrl-C and Ctrl-Break on Windows) only asks the
// run to stop: the run ends itself where it can, with its outputs complete. A second one ends
// it at once, as before (no temporary file left behind).
void catchStopRequests();

// Whether a stop has been asked for since catchStopRequests.
bool stopRequested();

#if !defined(_WIN32)
// A descriptor that becomes readable when a stop is asked for, to wait on with poll(); -1
// when there is none.
int stopRequestDescriptor();
#endif

// Holds back the signals that end a run while it lasts, so that the reports of a run are put
// in place all together or not at all; a signal that came meanwhile takes effect at the end.
struct HeldSignals {
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
#if !defined(_WIN32)
    sigset_t previous_;
#endif
};

} // namespace varnok
