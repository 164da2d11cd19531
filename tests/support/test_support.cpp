/*
 * Helpers shared by the tests: files read and written byte for byte, fixed paths of the build, a
 * text comparison that names the first differing line and, where programs can be run, a shell
 * command run through pipes or at a pseudo-terminal. Reports and output have their "\r\n" turned
 * into "\n" when normaliseLineEnds says so. runCommand wraps runCommandOnly: it lists the .json
 * and .csv files under the run's directory before and after the run and has a Python script parse
 * each new or changed one. runAtTerminal drives a program through steps, each typing keys and
 * waiting for text on the screen that screenText rebuilds from the raw output.
 */
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#if VARNOK_RUNS_PROGRAM
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace varnok::testing {

// Reads from the descriptor under file_ to its end, from its current offset and past any stream
// buffering; a read error ends it with what was read so far.
std::string ScratchFile::unread() const
{
    std::string text;
    char buffer[4096];
    for (;;) {
#if defined(_WIN32)
        const int got = _read(_fileno(file_), buffer, sizeof buffer);
#else
        const ssize_t got = read(fileno(file_), buffer, sizeof buffer);
#endif
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // Binary, so "\n" is written as is on every platform.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::filesystem::path sourceDir()
{
    return VARNOK_SOURCE_DIR;
}

std::filesystem::path testDataDir()
{
    return VARNOK_TEST_DATA;
}

std::filesystem::path examplesDir()
{
    return VARNOK_EXAMPLES;
}

std::filesystem::path fuzzCorpusDir()
{
    return VARNOK_FUZZ_CORPUS;
}

std::filesystem::path builtProgram()
{
    return VARNOK_PROGRAM;
}

std::string projectVersion()
{
    return VARNOK_VERSION;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads every byte with no line-end translation; a file that cannot be opened gives an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string withUnixLineEnds(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a "\r" only when a "\n" follows it: "a\r\r\nb" becomes "a\r\nb", and a lone "\r"
        // stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Names only, not recursive, sorted so that the order does not depend on the file system; a
// missing directory makes the iterator throw.
std::vector<std::string> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

::testing::AssertionResult sameText(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    std::size_t line = 1;
    std::size_t lineStart = 0;
    std::size_t at = 0;
    // Scans to the first differing byte, or to the end of the shorter text, counting lines so the
    // failure names the line where the texts part.
    for (; at < expected.size() && at < actual.size() && expected[at] == actual[at]; ++at) {
        if (expected[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
    }
    const auto lineAt = [lineStart](const std::string& text) {
        const std::size_t end = text.find('\n', lineStart);
        // From the start of that line to its newline or the text's end, escaped for the log.
        return printable(text.substr(lineStart, end == std::string::npos ? end : end - lineStart));
    };
    return ::testing::AssertionFailure()
        << "texts of " << expected.size() << " and " << actual.size()
        << " bytes differ first on line " << line << ":\n  expected: " << lineAt(expected)
        << "\n  actual:   " << lineAt(actual);
}

bool normaliseLineEnds()
{
#if defined(_WIN32)
    return true;
#else
    // Elsewhere only when the variable is exactly "1"; any other value, or none, keeps the bytes
    // as read.
    const char* value = std::getenv("VARNOK_NORMALISE_LINE_ENDS");
    return value != nullptr && std::string(value) == "1";
#endif
}

std::string readReport(const std::filesystem::path& path)
{
    const std::string text = readFile(path);
    return normaliseLineEnds() ? withUnixLineEnds(text) : text;
}

std::thread noThreadToBeHad(std::function<void()> body)
{
    (void)body;
    // Throws the error that std::thread raises when no thread can start, without running body, so
    // a caller's handling of that failure can be tested.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

#if VARNOK_RUNS_PROGRAM
std::string programCommand()
{
    const char* command = std::getenv("VARNOK_COMMAND");
    // A non-empty VARNOK_COMMAND replaces the built program and is taken as shell text with no
    // quoting; programIsNative tells which of the two is in use.
    if (command != nullptr && *command != '\0') {
        return command;
    }
    return shellQuoted(builtProgram());
}

// Wraps the path in single quotes so the shell takes every byte literally; e.g. it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            quoted += "'\\''"; // ends the quoting, a quote, quoting again
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool programIsNative()
{
    const char* command = std::getenv("VARNOK_COMMAND");
    return command == nullptr || *command == '\0';
}

namespace {

    // The exports under a directory (its .json and .csv files, in it and below), each with
    // the time it was last written and its size, to tell which files a run wrote.
    using ExportFiles = std::map<std::filesystem::path,
        std::pair<std::filesystem::file_time_type, std::uintmax_t>>;

    ExportFiles exportFilesIn(const std::filesystem::path& directory)
    {
        ExportFiles files;
        std::error_code error;
        // Every failure goes into an error_code: a missing or unreadable directory gives an empty
        // map, and a file whose time or size cannot be read is still listed.
        std::filesystem::recursive_directory_iterator entries(
            directory, std::filesystem::directory_options::skip_permission_denied, error);
        for (const std::filesystem::recursive_directory_iterator end; !error && entries != end;
             entries.increment(error)) {
            const std::filesystem::path& path = entries->path();
            const std::filesystem::path extension = path.extension();
            std::error_code ignored;
            if ((extension == ".json" || extension == ".csv")
                && entries->is_regular_file(ignored)) {
                const auto written = std::filesystem::last_write_time(path, ignored);
                const auto size = std::filesystem::file_size(path, ignored);
                files[path] = { written, size };
            }
        }
        return files;
    }

    // What a shell command wrote on its standard output and error, and whether it ended with 0.
    bool commandOutput(const std::string& command, std::string& output)
    {
        // Standard error joins standard output; the output string is appended to, not cleared.
        std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (pipe == nullptr) {
            output = "cannot run " + command;
            return false;
        }
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        return pclose(pipe) == 0;
    }

    // python3 on the PATH, as the interpreter itself (a launcher in front of it, as a version
    // manager puts there, would cost each check a shell's start): empty when there is none.
    std::string pythonOnPath()
    {
        const char* path = std::getenv("PATH");
        std::string directories = path == nullptr ? "" : path;
        // Splits PATH at ':' as the shell does, an empty entry meaning the current directory; e.g.
        // "/usr/bin:" tries /usr/bin/python3 and then ./python3, and an unset PATH tries only
        // ./python3.
        for (std::size_t from = 0; from <= directories.size();) {
            std::size_t to = directories.find(':', from);
            to = to == std::string::npos ? directories.size() : to;
            const std::string candidate
                = (to > from ? directories.substr(from, to - from) : std::string(".")) + "/python3";
            if (access(candidate.c_str(), X_OK) == 0) {
                std::string itself;
                // Asks the interpreter for its own path; the answer must hold more than its
                // newline.
                if (commandOutput(
                        shellQuoted(candidate) + " -c 'import sys; print(sys.executable)'", itself)
                    && itself.size() > 1 && itself.back() == '\n') {
                    itself.pop_back();
                    return itself;
                }
                // Falls back to the path found when the interpreter cannot say where it is.
                return candidate;
            }
            from = to + 1;
        }
        return "";
    }

    // Every export that a run wrote must parse as its users' programs read it: the JSON with
    // Python's json module (no NaN, no Infinity), the CSV with its csv module (every row as
    // many fields as the header, none a NaN). A failure of the calling test names the file.
    // One Python start for a run that wrote any, none otherwise; without Python, a note.
    void expectExportsParse(
        const std::string& command, const ExportFiles& before, const ExportFiles& after)
    {
        std::vector<std::filesystem::path> written;
        for (const auto& [path, state] : after) {
            const auto was = before.find(path);
            // A file counts as written when it is new or its time or size changed between the two
            // listings; a file that the run deleted is not listed.
            if (was == before.end() || was->second != state) {
                written.push_back(path);
            }
        }
        if (written.empty()) {
            return;
        }
        static const std::string python = pythonOnPath();
        if (python.empty()) {
            static bool noted = false;
            if (!noted) {
                std::fprintf(stderr,
                    "note: no python3 on the PATH: the exports that the runs "
                    "write are not parsed\n");
                noted = true;
            }
            return;
        }
        // Without the site's packages and the environment's settings: json and csv alone.
        std::string check = shellQuoted(python) + " -B -S -E "
            + shellQuoted(sourceDir() / "tests" / "support" / "parse_exports.py");
        for (const std::filesystem::path& path : written) {
            check += " " + shellQuoted(path);
        }
        std::string said;
        // A non-zero exit of the script fails the calling test with all that it printed.
        if (!commandOutput(check, said)) {
            ADD_FAILURE() << "an export written by\n  " << command << "\ndoes not parse:\n" << said;
        }
    }

} // namespace

RunResult runCommand(const std::filesystem::path& directory, const std::string& input,
    const std::string& command, int timeLimitSeconds)
{
    // The listing must be taken before the run starts, or the files it writes would look
    // unchanged.
    const ExportFiles exportsBefore = exportFilesIn(directory);
    RunResult result = runCommandOnly(directory, input, command, timeLimitSeconds);
    expectExportsParse(command, exportsBefore, exportFilesIn(directory));
    return result;
}

RunResult runCommandOnly(const std::filesystem::path& directory, const std::string& input,
    const std::string& command, int timeLimitSeconds)
{
    RunResult result;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    const pid_t pid = fork();
    // In the child, input comes from the first pipe and output goes into the second, with standard
    // error left as the test's; every original pipe end is closed, so the child's input ends once
    // the parent closes its write end.
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        // A directory that cannot be entered ends the child with 127, the status sh gives for a
        // command it cannot find.
        if (chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // For the whole test process: writing to a child that has exited then fails with an error,
    // handled below, instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Feed the input and read the output together, so that neither pipe can fill up.
    std::size_t written = 0;
    if (input.empty()) {
        close(toChild[1]);
        toChild[1] = -1;
    }
    // Non-blocking, so a write takes only what the pipe has room for and a read never waits beyond
    // poll.
    fcntl(fromChild[0], F_SETFL, O_NONBLOCK);
    if (toChild[1] >= 0) {
        fcntl(toChild[1], F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    bool outputOpen = true;
    while (outputOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[2];
        int count = 0;
        fds[count++] = { fromChild[0], POLLIN, 0 };
        if (toChild[1] >= 0) {
            fds[count++] = { toChild[1], POLLOUT, 0 };
        }
        poll(fds, static_cast<nfds_t>(count), 100);
        if (toChild[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // The input pipe closes after the last byte, which gives the child end of file, or on
            // a write error such as from a child that has exited.
            if (n < 0 || written == input.size()) {
                close(toChild[1]);
                toChild[1] = -1;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[65536];
            const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
            if (n > 0) {
                result.output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                // A read of 0 means every writer of the output pipe has closed it; errors such as
                // EAGAIN simply poll again.
                outputOpen = false;
            }
        }
    }
    if (toChild[1] >= 0) {
        close(toChild[1]);
    }
    close(fromChild[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // exitStatus is set only for a run that exited on its own within time; a timeout or a death by
    // signal leaves it as RunResult starts it.
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    if (normaliseLineEnds()) {
        result.output = withUnixLineEnds(result.output);
    }
    return result;
}

RunResult runProgram(const std::filesystem::path& directory, const std::string& input,
    int timeLimitSeconds, const std::string& shellSetup)
{
    // exec makes the shell become the program, so the pid that a timeout kills is the program
    // itself; shellSetup runs on the same shell line just before it.
    return runCommand(directory, input, shellSetup + "exec " + programCommand(), timeLimitSeconds);
}

int readingTimeLimit(const std::filesystem::path& directory, std::size_t bytes)
{
    // The calculator's first prompt drops a line that is no number and asks again; then the
    // input ends.
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = runProgram(directory, "3" + std::string(bytes, 'x') + "\n", 600);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitStatus, 0) << "the run that times reading did not end as it should";
    // Ten times the time this run took, plus 5 seconds: e.g. 0.84 s gives 8 + 5 = 13.
    return static_cast<int>(10 * taken.count()) + 5;
}

std::string screenText(const std::string& raw)
{
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A CSI sequence runs to its first byte in '@'..'~'; only cursor-forward, ending in 'C',
        // leaves a trace: "\x1b[3C" becomes three spaces and "\x1b[C" one.
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < raw.size() && !(raw[end] >= '@' && raw[end] <= '~')) {
                ++end;
            }
            if (end < raw.size() && raw[end] == 'C') {
                const std::string count = raw.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : std::stoul(count), ' ');
            }
            i = end;
        } else if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == ']') {
            // A window title, up to BEL or ESC backslash.
            std::size_t end = i + 2;
            while (end < raw.size() && raw[end] != '\a' && raw[end] != '\x1b') {
                ++end;
            }
            // After an ESC the backslash is skipped as well; the loop's ++i then steps past the
            // BEL or the backslash.
            i = end < raw.size() && raw[end] == '\x1b' ? end + 1 : end;
        } else if (raw[i] != '\r') {
            // Every carriage return is dropped, so a line rewritten after one shows both texts in
            // a row: "abc\rxy" becomes "abcxy".
            text.push_back(raw[i]);
        }
    }
    return text;
}

TerminalRun runAtTerminal(const std::filesystem::path& directory, const std::string& command,
    const std::vector<TerminalStep>& steps, int timeLimitSeconds)
{
    TerminalRun result;
    // The program runs on the slave side of a new pseudo-terminal, 25 rows by 80 columns; the
    // parent reads what it shows and types into it through the master.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    const std::string terminalName = ptsname(master);
    winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    // Held open here too, so that reading never fails before the program has opened it.
    const int terminal = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session, and opening the terminal without O_NOCTTY, make it the child's
        // controlling terminal, so terminal signals and modes act on the program.
        setsid();
        const int controlling = open(terminalName.c_str(), O_RDWR);
        if (controlling < 0 || chdir(directory.c_str()) != 0) {
            _exit(127);
        }
        dup2(controlling, 0);
        dup2(controlling, 1);
        close(controlling);
        close(terminal);
        close(master);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeLimitSeconds);
    std::string raw;
    int status = 0;
    bool ended = false;
    // Takes what the program wrote within `milliseconds`; notes whether it has ended.
    auto take = [&](int milliseconds) {
        pollfd fd { master, POLLIN, 0 };
        if (poll(&fd, 1, milliseconds) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                raw.append(buffer, static_cast<std::size_t>(n));
            }
        }
        // Checked without waiting on each call, so the loops below stop as soon as the program
        // ends.
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
    };
    const auto inLineMode = [master] {
        termios mode {};
        return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0
            && (mode.c_lflag & ICANON) != 0;
    };
    std::size_t seen = 0;
    for (const TerminalStep& step : steps) {
        termios mode {};
        // A single-key step waits until echo is off, i.e. the program has left line mode, unless
        // it has ended or time is up.
        while (step.singleKey && tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO) != 0
            && !ended && std::chrono::steady_clock::now() < deadline) {
            take(10);
        }
        // A line-mode step waits until echo and canonical input are both on, up to the deadline.
        while (step.lineMode && !inLineMode() && std::chrono::steady_clock::now() < deadline) {
            take(10);
        }
        if (step.lineMode && !inLineMode()) {
            ADD_FAILURE() << "the terminal is not back in line mode before \"" << step.keys << "\"";
        }
        if (!step.keys.empty() && write(master, step.keys.data(), step.keys.size()) < 0) {
            ADD_FAILURE() << "cannot type " << step.keys;
        }
        // The signal goes to the forked process, the shell that runs `command`.
        if (step.signal != 0) {
            kill(pid, step.signal);
        }
        std::size_t at = std::string::npos;
        // The step's text is sought only after the end of the previous match, so text already
        // shown cannot satisfy a later step; an end or a timeout without it fails the test and
        // stops the steps.
        while ((at = screenText(raw).find(step.shows, seen)) == std::string::npos && !ended
            && std::chrono::steady_clock::now() < deadline) {
            take(100);
        }
        if (at == std::string::npos) {
            ADD_FAILURE() << "the screen does not show \"" << step.shows << "\" after \""
                          << step.keys << "\"";
            break;
        }
        seen = at + step.shows.size();
    }
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        take(100);
    }
    if (!ended) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The last output, still on its way through the terminal.
    for (int quiet = 0; quiet < 3;) {
        const std::size_t before = raw.size();
        take(50);
        quiet = raw.size() == before ? quiet + 1 : 0;
    }
    // Read after the end, through the terminal still held open here, to tell whether the program
    // left the terminal in line mode.
    result.lineModeAtEnd = inLineMode();
    close(terminal);
    close(master);
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    // At most one of exitStatus and endingSignal is set, and neither after a timeout.
    if (!result.timedOut && WIFSIGNALED(status)) {
        result.endingSignal = WTERMSIG(status);
    }
    result.screen = screenText(raw);
    return result;
}

#endif

} // namespace varnok::testing
