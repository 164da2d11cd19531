/*
 * Helpers for tests that run the built program. They run it in a shell with standard error sent to
 * a scratch file, and on Windows builds turn "\r\n" into "\n". They also load game files and trim
 * console output to the part after the prompts or file names. Report helpers compare the four
 * reports of two runs, and plant marker reports to check that a run left them alone.
 */
#include "program_runs.h"

#include <gtest/gtest.h>

namespace varnok::testing {

#if VARNOK_RUNS_PROGRAM


namespace fs = std::filesystem;

const char* const REPORTS[4] = { "general.dat", "cluster.dat", "rating.dat", "programs.dat" };

Outcome varnok(const fs::path& dir, const std::string& arguments, const std::string& input,
    const std::string& shellSetup, int timeLimitSeconds)
{
    // A temporary directory holds the redirected standard error until it is read back.
    const TempDir errors;
    const RunResult run = runCommand(dir, input,
        shellSetup + "exec " + programCommand() + " " + arguments + " 2>'"
            + (errors / "errors").string() + "'",
        timeLimitSeconds);
    // A timeout fails the test but still returns what was captured.
    EXPECT_FALSE(run.timedOut) << arguments;
    // A Windows build ends its lines with "\r\n".
    if (normaliseLineEnds()) {
        return { run.exitStatus, withUnixLineEnds(run.output),
            withUnixLineEnds(readFile(errors / "errors")) };
    }
    return { run.exitStatus, run.output, readFile(errors / "errors") };
}

std::string realFile(const std::string& name)
{
    return readFile(testDataDir() / name);
}

std::string exampleFile()
{
    return readFile(examplesDir() / "example.pgn");
}

std::string afterThePrompts(const std::string& output)
{
    const std::size_t reading = output.find("\nReading ");
    // Without a reading line the whole output is kept.
    return reading == std::string::npos ? output : output.substr(reading);
}

std::string afterTheFileNames(const std::string& output)
{
    const std::size_t names = output.find("... ");
    return names == std::string::npos ? output : output.substr(names);
}

void expectSameReports(const fs::path& a, const fs::path& b)
{
    for (const char* report : REPORTS) {
        EXPECT_TRUE(sameText(readReport(a / report), readReport(b / report))) << report;
    }
}

void writeEarlierReports(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const char* report : REPORTS) {
        // expectEarlierReports looks for this exact text to show the run left the report
        // untouched.
        writeFile(dir / report, "an earlier run\n");
    }
}

void expectEarlierReports(const fs::path& dir)
{
    for (const char* report : REPORTS) {
        EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
    }
}

#endif

} // namespace varnok::testing
