#include "platform/run_signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

    // Reports of a run and their companions: four reports, two exports, room to spare.
    constexpr std::size_t TEMPORARY_SLOTS = 16;
    constexpr std::size_t PATH_BYTES = 4096;

    // A slot is taken once its path is complete, and read by a handler only when taken.
    struct TemporarySlot {
        std::atomic<bool> taken { false };
        char path[PATH_BYTES] = {};
    };
    std::array<TemporarySlot, TEMPORARY_SLOTS> temporaryFiles;

    void removeTemporaryFiles()
    {
        for (TemporarySlot& slot : temporaryFiles) {
            if (slot.taken.load()) {
#if defined(_WIN32)
                _unlink(slot.path);
#else
                unlink(slot.path);
#endif
            }
        }
    }

    // Dies of the signal as the program would have without a handler: the default action,
    // taken once the handler returns (the signal is held back while it runs).
    void endWithDefault(int signalNumber)
    {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }

    // A stop asked for (catchStopRequests), and on POSIX a pipe whose reading end becomes
    // readable then, so that a wait with poll() cannot miss it.
    std::atomic<bool> stopAsked { false };
#if !defined(_WIN32)
    int stopPipe[2] = { -1, -1 };
#endif

#if !defined(_WIN32)
    // Signals whose default action ends the program, apart from the crashes. (SIGXFSZ, which
    // a write past the file-size limit sends, is ignored instead: that write fails with EFBIG,
    // and the run reports the report it could not write.)
    constexpr int ENDING_SIGNALS[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
        SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS };
#if !defined(VARNOK_SANITIZE)
    // A fault of the program itself: it still ends, but leaves nothing behind. (The sanitizer
    // build keeps these for the sanitizers, which report the fault.)
    constexpr int CRASH_SIGNALS[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
#endif

    struct WatchedTerminal {
        std::atomic<bool> active { false };
        int fd = -1;
        termios normal {};
        termios keyMode {};
    };
    WatchedTerminal terminal;

    void restoreTerminal()
    {
        if (terminal.active.load()) {
            tcsetattr(terminal.fd, TCSANOW, &terminal.normal);
        }
    }

    extern "C" void onEndingSignal(int signalNumber)
    {
        const int savedErrno = errno;
        removeTemporaryFiles();
        restoreTerminal();
        endWithDefault(signalNumber);
        errno = savedErrno;
    }

    // The first stop request is noted; the second ends the run as any ending signal does.
    extern "C" void onStopRequest(int signalNumber)
    {
        const int savedErrno = errno;
        if (stopAsked.exchange(true)) {
            onEndingSignal(signalNumber);
        } else if (stopPipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t ignored = write(stopPipe[1], &byte, 1);
        }
        errno = savedErrno;
    }

    // Ctrl-Z at a key prompt: the shell gets its terminal back as it was, and the prompt its
    // key mode when the run goes on.
    extern "C" void onStop(int signalNumber)
    {
        const int savedErrno = errno;
        restoreTerminal();
        std::signal(signalNumber, SIG_DFL);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, signalNumber);
        raise(signalNumber);
        sigprocmask(SIG_UNBLOCK, &stop, nullptr); // the process stops here until resumed
        struct sigaction again { };
        again.sa_handler = onStop;
        sigemptyset(&again.sa_mask);
        again.sa_flags = SA_RESTART;
        sigaction(signalNumber, &again, nullptr);
        errno = savedErrno;
    }

    // Resumed, also after a stop that could not be caught: the key prompt takes key mode again.
    extern "C" void onContinue(int)
    {
        const int savedErrno = errno;
        if (terminal.active.load()) {
            tcsetattr(terminal.fd, TCSANOW, &terminal.keyMode);
        }
        errno = savedErrno;
    }

    bool ignoredAtStart(int signalNumber)
    {
        struct sigaction current { };
        return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
    }

    void handle(int signalNumber, void (*handler)(int))
    {
        if (ignoredAtStart(signalNumber)) {
            return;
        }
        struct sigaction action { };
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // Every ending signal waits while a handler cleans up, so two cannot race.
        for (const int other : ENDING_SIGNALS) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }

    sigset_t endingSignalSet()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signalNumber : ENDING_SIGNALS) {
            sigaddset(&set, signalNumber);
        }
        sigaddset(&set, SIGTSTP);
        return set;
    }
#else
    extern "C" void onEndingSignal(int signalNumber)
    {
        removeTemporaryFiles();
        endWithDefault(signalNumber);
    }

    // The runtime gives the signal its default action before it calls the handler: a second
    // Ctrl-C ends the run at once by itself.
    extern "C" void onStopRequest(int signalNumber)
    {
        if (stopAsked.exchange(true)) {
            onEndingSignal(signalNumber);
        }
    }
#endif

} // namespace

void installRunSignals()
{
#if defined(_WIN32)
    for (const int signalNumber : { SIGINT, SIGTERM, SIGBREAK, SIGABRT }) {
        std::signal(signalNumber, onEndingSignal);
    }
#else
    for (const int signalNumber : ENDING_SIGNALS) {
        handle(signalNumber, onEndingSignal);
    }
#if !defined(VARNOK_SANITIZE)
    for (const int signalNumber : CRASH_SIGNALS) {
        handle(signalNumber, onEndingSignal);
    }
#endif
    handle(SIGTSTP, onStop);
    handle(SIGCONT, onContinue);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void catchStopRequests()
{
#if defined(_WIN32)
    for (const int signalNumber : { SIGINT, SIGTERM, SIGBREAK }) {
        std::signal(signalNumber, onStopRequest);
    }
#else
    if (stopPipe[0] < 0 && pipe(stopPipe) == 0) {
        for (const int fd : stopPipe) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    for (const int signalNumber : { SIGINT, SIGTERM }) {
        handle(signalNumber, onStopRequest);
    }
#endif
}

bool stopRequested()
{
    return stopAsked.load();
}

#if !defined(_WIN32)
int stopRequestDescriptor()
{
    return stopPipe[0];
}
#endif

int watchTemporaryFile(const std::string& path)
{
    if (path.size() >= PATH_BYTES) {
        return -1;
    }
    for (std::size_t i = 0; i < temporaryFiles.size(); ++i) {
        TemporarySlot& slot = temporaryFiles[i];
        if (!slot.taken.load()) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.taken.store(true);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void unwatchTemporaryFile(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < temporaryFiles.size()) {
        temporaryFiles[static_cast<std::size_t>(slot)].taken.store(false);
    }
}

#if !defined(_WIN32)
void watchTerminal(int fd, const termios& normal, const termios& keyMode)
{
    terminal.active.store(false);
    terminal.fd = fd;
    terminal.normal = normal;
    terminal.keyMode = keyMode;
    terminal.active.store(true);
}

void unwatchTerminal()
{
    terminal.active.store(false);
}

HeldSignals::HeldSignals()
{
    const sigset_t held = endingSignalSet();
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals()
{
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}
#else
HeldSignals::HeldSignals() = default;
HeldSignals::~HeldSignals() = default;
#endif

} // namespace varnok
