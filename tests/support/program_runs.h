// The built program run with a command line in a directory of the test's, and what the tests
// of its options compare: the four reports, the example and the real game files, the console
// after the prompts or the file names.
#pragma once

#include "test_support.h"

#include <filesystem>
#include <string>

namespace varnok::testing {

#if VARNOK_RUNS_PROGRAM

// The four reports of a run, in the order they are written.
extern const char* const REPORTS[4];

struct Outcome {
    int status = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// The program with these arguments (a shell's words) in `dir`; `shellSetup` runs in the shell
// first. A Windows build's "\r\n" are read as "\n".
Outcome varnok(const std::filesystem::path& dir, const std::string& arguments,
    const std::string& input = "", const std::string& shellSetup = "", int timeLimitSeconds = 60);

// A game file of tests/data.
std::string realFile(const std::string& name);

// examples/example.pgn.
std::string exampleFile();

// What the dialogue prints after its prompts: its reading line, the stages' lines, the summary
// and the run time.
std::string afterThePrompts(const std::string& output);

// What a rating run prints after the names of its files on the reading line.
std::string afterTheFileNames(const std::string& output);

// The four reports of `a` and `b` are the same text.
void expectSameReports(const std::filesystem::path& a, const std::filesystem::path& b);

// Reports of an earlier run in `dir` (made if need be), and the check that they stayed so.
void writeEarlierReports(const std::filesystem::path& dir);
void expectEarlierReports(const std::filesystem::path& dir);

#endif

} // namespace varnok::testing
