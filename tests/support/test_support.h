// Helpers shared by the tests: an in-memory console, temporary directories, files, and running
// the built program with piped input.
#pragma once

#include "platform/console.h"
#include "platform/second_thread.h"
#include "reader_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// Running the built program needs a POSIX shell. A Windows build is run by the Linux tests,
// through VARNOK_COMMAND.
#if !defined(_WIN32)
#define VARNOK_RUNS_PROGRAM 1
#else
#define VARNOK_RUNS_PROGRAM 0
#endif

namespace varnok::testing {

// A scratch file with the given content, open for reading and writing from its start; removed
// at the end. Not std::tmpfile: the Windows runtime creates that in the root of the drive,
// where a normal user may not write, and from a counter that concurrent test programs share,
// so it fails now and then and returns a null stream.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& content = "")
    {
        static std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
            path_
                = base / ("varnok-scratch-" + std::to_string(random()) + std::to_string(random()));
            if (!std::filesystem::exists(path_)) {
                file_ = std::fopen(path_.string().c_str(), "w+b");
            }
        }
        if (file_ == nullptr) {
            ADD_FAILURE() << "cannot create a scratch file in " << base;
            std::abort();
        }
        std::fwrite(content.data(), 1, content.size(), file_);
        std::rewind(file_);
    }
    ~ScratchFile()
    {
        std::fclose(file_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::FILE* get() const { return file_; }

    // Everything in the file, whatever has been read of it.
    std::string content() const
    {
        std::fflush(file_);
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text.append(buffer, got);
        }
        return text;
    }

    // What has not been read yet through the file's descriptor, as the console reads it.
    std::string unread() const;

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// A console whose input is a fixed text and whose output is collected.
class MemoryConsole {
public:
    explicit MemoryConsole(const std::string& input = "")
        : in_(input)
    {
        console.in = in_.get();
        console.out = out_.get();
    }

    std::string output() { return out_.content(); }

    // What is left unread of the input: what the console has read ahead, then the rest.
    std::string remainingInput()
    {
        const Console::Input& input = console.input;
        std::string text(input.bytes.begin() + static_cast<std::ptrdiff_t>(input.at),
            input.bytes.begin() + static_cast<std::ptrdiff_t>(input.end));
        return text + in_.unread();
    }

private:
    ScratchFile in_;
    ScratchFile out_;

public:
    Console console;
};

// A fresh directory under the system's temporary directory, removed at the end of the test.
class TempDir {
public:
    TempDir()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        // A name that exists already is passed over: create_directory makes only a new one.
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate
                = base / ("varnok-test-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
            }
        }
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the test body in a fresh working directory, so that files it writes by a plain name
// land there.
class InTempDirectory {
public:
    InTempDirectory()
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir_.path());
    }
    ~InTempDirectory() { std::filesystem::current_path(previous_); }
    InTempDirectory(const InTempDirectory&) = delete;
    InTempDirectory& operator=(const InTempDirectory&) = delete;

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::filesystem::path previous_;
};

// Where the tests find what they read, as this build was configured: the source tree's root,
// tests/data, examples/ and tests/fuzz_corpus; the built program and the project's version.
// Only the support library is compiled with them, so that every test file compiles to the same
// object wherever the tree lies, and a compiler cache finds it from one clone to the next.
std::filesystem::path sourceDir();
std::filesystem::path testDataDir();
std::filesystem::path examplesDir();
std::filesystem::path fuzzCorpusDir();
std::filesystem::path builtProgram();
std::string projectVersion();

void writeFile(const std::filesystem::path& path, const std::string& content);

std::string readFile(const std::filesystem::path& path);

// Reports of a program run elsewhere (another platform) may carry "\r\n" line ends.
std::string withUnixLineEnds(std::string text);

// The names of the files in a directory, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);

// The text with blanks after it up to the width, as "%-Ns" pads it.
std::string padded(const std::string& text, std::size_t width);

// Whether two texts are the same, for texts too long for GoogleTest's own comparison, whose
// line-by-line difference of two reports of a million lines would not end: a failure names
// the first line that differs, with its number, and the sizes.
::testing::AssertionResult sameText(const std::string& expected, const std::string& actual);

// Whether the reports and the console output under test have Windows line ends: in the
// Windows build's own tests, and in the Linux tests run against it (VARNOK_COMMAND) with
// VARNOK_NORMALISE_LINE_ENDS=1.
bool normaliseLineEnds();

// A report file as the tests compare it.
std::string readReport(const std::filesystem::path& path);

// A ThreadMaker that fails as the system does when it gives the process no more threads (a
// limit on the user's processes, no memory for a thread's stack).
std::thread noThreadToBeHad(std::function<void()> body);

#if VARNOK_RUNS_PROGRAM
struct RunResult {
    int exitStatus = -1; // exit status, or -1 when the program did not end by itself
    bool timedOut = false;
    std::string output;
};

// The command that runs the program under test: the built program, or VARNOK_COMMAND (a
// shell command line, for example one that runs another platform's build).
std::string programCommand();

// A path as one word of a POSIX shell's command line, whatever characters it holds.
std::string shellQuoted(const std::filesystem::path& path);

// Whether the program under test is the one built here, run natively: signals, terminals and
// file descriptors then mean what a test of them expects (under wine they do not).
bool programIsNative();

// Runs a shell command in `directory` with `input` on its standard input and collects its
// standard output, within a time limit. Every .json and .csv file that it wrote in the
// directory (or below) must then parse with Python's json and csv modules, without NaN or
// Infinity: a file that does not is a failure of the calling test (tests/support/
// parse_exports.py; without python3 on the PATH a note says they are not checked).
RunResult runCommand(const std::filesystem::path& directory, const std::string& input,
    const std::string& command, int timeLimitSeconds = 60);

// The same without the check of the exports: for a command that writes such files on purpose.
RunResult runCommandOnly(const std::filesystem::path& directory, const std::string& input,
    const std::string& command, int timeLimitSeconds = 60);

// Runs the program under test; `shellSetup` runs in the shell first (limits, traps).
RunResult runProgram(const std::filesystem::path& directory, const std::string& input,
    int timeLimitSeconds = 60, const std::string& shellSetup = "");

// A time limit for a run that must get through `bytes` bytes of input at the speed of reading
// them: ten times what dropping one line of that many bytes at a number prompt takes here, plus
// 5 s. It follows the machine (a slow one, a sanitizer, an emulator), so only a cost per byte
// many times that of reading runs into it.
int readingTimeLimit(const std::filesystem::path& directory, std::size_t bytes);

// What a terminal shows of the output written to it: without "\r" and escape sequences, but
// with a move of the cursor n columns forward shown as n blanks (wine's console draws blanks
// that way).
std::string screenText(const std::string& raw);

// One step at a terminal: keys typed as they are ("\r" is the Enter key), then the text the
// screen must show next.
struct TerminalStep {
    std::string keys;
    std::string shows;
    // The keys answer a prompt for a single key: they are typed only once the terminal has
    // stopped echoing, so that they do not arrive before the program is ready for them.
    bool singleKey = false;
    // A signal sent to the program once the keys are typed; 0: none.
    int signal = 0;
    // The terminal must be back in its normal line mode (echo, line editing) before the keys
    // are typed; a failure of the test if it does not get there.
    bool lineMode = false;
};

struct TerminalRun {
    int exitStatus = -1; // exit status, or -1 when the program did not end by itself
    int endingSignal = 0; // the signal that ended the program, 0 when none did
    bool timedOut = false;
    std::string screen; // what the terminal showed, as screenText gives it
    bool lineModeAtEnd = false; // the terminal echoed and edited lines when the program ended
};

// Runs a shell command in `directory` on a new pseudo-terminal, as a person at a terminal
// would: step by step, the keys and then a wait for what they should bring up. Ends when the
// program ends or the time limit is up.
TerminalRun runAtTerminal(const std::filesystem::path& directory, const std::string& command,
    const std::vector<TerminalStep>& steps, int timeLimitSeconds = 60);
#endif

} // namespace varnok::testing
