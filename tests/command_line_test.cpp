// The command line, end to end: the usage and the version, wrong command lines, a rating run
// that writes what the dialogue writes (one file or several, plain or compressed, reports in a
// directory of their own, the exports), files that cannot be opened or read (archives, a closed
// standard input), many files opened one at a time, FIFOs among them, and the calculator once.
#include "compressors.h"
#include "expected_dialogue.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;
    namespace fs = std::filesystem;

    const char* const REPORTS[] = { "general.dat", "cluster.dat", "rating.dat", "programs.dat" };

    struct Outcome {
        int status = -1;
        std::string output; // standard output
        std::string errors; // standard error
    };

    // The program with these arguments (a shell's words) in `dir`; `shellSetup` runs in the
    // shell first.
    Outcome varnok(const fs::path& dir, const std::string& arguments, const std::string& input = "",
        const std::string& shellSetup = "", int timeLimitSeconds = 60)
    {
        const TempDir errors;
        const RunResult run = runCommand(dir, input,
            shellSetup + "exec " + programCommand() + " " + arguments + " 2>'"
                + (errors / "errors").string() + "'",
            timeLimitSeconds);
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

    // What the dialogue prints after its prompts: its reading line, the stages' lines, the
    // summary and the run time.
    std::string afterThePrompts(const std::string& output)
    {
        const std::size_t reading = output.find("\nReading ");
        return reading == std::string::npos ? output : output.substr(reading);
    }

    void expectSameReports(const fs::path& a, const fs::path& b)
    {
        for (const char* report : REPORTS) {
            EXPECT_TRUE(sameText(readReport(a / report), readReport(b / report))) << report;
        }
    }

    TEST(CommandLine, UsageAndVersion)
    {
        TempDir dir;
        for (const char* help : { "--help", "-h", "games.pgn --help" }) {
            const Outcome run = varnok(dir.path(), help);
            EXPECT_EQ(run.status, 0) << help;
            EXPECT_EQ(run.output.rfind("Usage: varnok ", 0), 0u) << help;
            for (const char* option : { "--tournament", "--start-elo N", "--min-games N",
                     "--output-dir DIR", "--csv FILE", "--json FILE", "match WINS" }) {
                EXPECT_NE(run.output.find(option), std::string::npos) << option;
            }
            EXPECT_EQ(run.errors, "");
        }
        const Outcome version = varnok(dir.path(), "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(normaliseLineEnds() ? withUnixLineEnds(version.output) : version.output,
            "Varnok Version 1.1c_32\n");
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }

    // One line on the standard error stream that names what is wrong, status 2, nothing else.
    TEST(CommandLine, AWrongCommandLineIsOneLineAndStatusTwo)
    {
        const struct {
            const char* arguments;
            const char* named;
        } rows[] = {
            { "--frobnicate games.pgn", "unknown option '--frobnicate'" },
            { "-x games.pgn", "unknown option '-x'" },
            { "--start-elo x games.pgn", "'--start-elo' needs a whole number, not 'x'" },
            { "--start-elo=2e3 games.pgn", "'--start-elo' needs a whole number, not '2e3'" },
            { "--min-games 4294967296 games.pgn", "not '4294967296'" },
            { "games.pgn --start-elo", "'--start-elo' needs a value" },
            { "--output-dir= games.pgn", "'--output-dir' needs a name" },
            { "--tournament --min-games 5 games.pgn", "'--min-games' is for the rating list" },
            { "--crosstable-limit 5 games.pgn", "'--crosstable-limit' is for the web page" },
            { "--html p.html --crosstable-limit=-1 games.pgn",
                "'--crosstable-limit' needs a whole number of 0 or more, not '-1'" },
            { "--html= games.pgn", "'--html' needs a name" },
            { "--tournament", "no game file given" },
            { "match 1 2 3", "match needs four numbers" },
            { "match 1 x 3 2400", "DRAWS must be a whole number, not 'x'" },
            { "match 1 2 3 0x10", "OPPONENTS_ELO must be a number, not '0x10'" },
            { "match 0 0 0 2400", "needs at least one game" },
            { "match 5 -1 0 2400", "no negative counts" },
            { "match 2147483647 1 0 2400", "at most 2147483647 games" },
            { "--threads 0 games.pgn", "'--threads' needs a whole number from 1 to 1024, not '0'" },
            { "--threads=1025 games.pgn", "not '1025'" },
            { "--threads two games.pgn", "not 'two'" },
            { "--follow games.pgn games.pgn", "'--follow' follows one game file, not 2" },
            { "--follow -", "'--follow' follows a game file, not the standard input" },
            { "--poll 1 games.pgn", "'--poll' is for '--follow'" },
            { "--follow --poll 0 games.pgn", "'--poll' needs a number of seconds above 0" },
            { "--follow --poll=-1 games.pgn", "not '-1'" },
            { "--follow --poll 86401 games.pgn", "up to 86400, not '86401'" },
            { "--follow --poll x games.pgn", "not 'x'" },
            { "match --pairs 1 2 3 4", "match --pairs needs five numbers" },
            { "match --pairs 1 2 x 3 4", "DD must be a whole number from 0 to 999999999999999" },
            { "match --pairs 1 -2 0 0 0", "LD must be a whole number" },
            { "match --pairs 1 0 0 0 1000000000000000", "not '1000000000000000'" },
            { "match --pairs 0 0 0 0 0", "needs at least one pair" },
            { "--pairs= games.pgn", "'--pairs' needs a name" },
            // An empty number is no 0, in every option and figure that takes a number.
            { "--white '' games.pgn", "'--white' needs 'auto' or a number, not ''" },
            { "--draw= games.pgn", "'--draw' needs 'auto' or a number, not ''" },
            { "--prior '' games.pgn", "'--prior' needs a number of 0 or more, not ''" },
            { "--anchor 'A=' games.pgn", "'--anchor' needs NAME=ELO, not 'A='" },
            { "--anchor 'A=/50' games.pgn", "'--anchor' needs NAME=ELO, not 'A=/50'" },
            // The standard deviation of an anchor's prior: a number greater than 0.
            { "--anchor 'A=2500/' games.pgn",
                "'--anchor' needs a standard deviation greater than 0 after the '/', not ''" },
            { "--anchor 'A=2500/0' games.pgn", "greater than 0 after the '/', not '0'" },
            { "--anchor 'A=2500/-20' games.pgn", "greater than 0 after the '/', not '-20'" },
            { "--anchor 'A=2500/nan' games.pgn", "greater than 0 after the '/', not 'nan'" },
            { "--anchor 'A=2500/inf' games.pgn", "greater than 0 after the '/', not 'inf'" },
            { "--anchor 'A=2500/1e999' games.pgn", "greater than 0 after the '/', not '1e999'" },
            { "--anchor 'A=2500/50/5' games.pgn", "greater than 0 after the '/', not '50/5'" },
            { "--confidence '' games.pgn", "'--confidence' needs a percentage" },
            { "--follow --poll '' games.pgn", "'--poll' needs a number of seconds" },
            { "--start-elo '' games.pgn", "'--start-elo' needs a whole number, not ''" },
            { "--simulations= games.pgn", "'--simulations' needs 0 (none) or" },
            { "match 6 2 2 ''", "OPPONENTS_ELO must be a number, not ''" },
            { "match 6 '' 2 2400", "DRAWS must be a whole number, not ''" },
            { "match --pairs 1 2 '' 3 4", "DD must be a whole number" },
            // An option given twice would override the first: refused, --anchor aside.
            { "--csv a.csv --csv=b.csv games.pgn", "the option '--csv' is given twice" },
            { "--white 0 --white auto games.pgn", "the option '--white' is given twice" },
            { "--output-dir a --output-dir a games.pgn",
                "the option '--output-dir' is given twice" },
            { "--tournament --tournament games.pgn", "the option '--tournament' is given twice" },
            { "--follow games.pgn --follow", "the option '--follow' is given twice" },
            { "--anchor A=1 --threads 1 --anchor B=2 --threads 2 games.pgn",
                "the option '--threads' is given twice" },
            // "-" names no output: the run's lines go to the standard output.
            { "--csv - games.pgn", "'--csv' needs a name, not '-'" },
            { "--json=- games.pgn", "'--json' needs a name, not '-'" },
            { "--html - games.pgn", "'--html' needs a name, not '-'" },
            { "--pairs - games.pgn", "'--pairs' needs a name, not '-'" },
            { "--ml-list - games.pgn", "'--ml-list' needs a name, not '-'" },
            { "--los-matrix - games.pgn", "'--los-matrix' needs a name, not '-'" },
            { "--output-dir - games.pgn", "'--output-dir' needs a name, not '-'" },
            { "--los-matrix-limit 5 games.pgn",
                "'--los-matrix-limit' is for the LOS and error matrices: give '--los-matrix FILE' "
                "or '--error-matrix FILE' too" },
            { "--errors-from anchor games.pgn",
                "the option '--errors-from' needs 'anchors' or 'average', not 'anchor'" },
            { "--los-matrix l.csv --los-matrix-limit 0 games.pgn",
                "'--los-matrix-limit' needs a whole number of 1 or more, not '0'" },
        };
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors.rfind("varnok: ", 0), 0u) << run.errors;
            EXPECT_NE(run.errors.find(row.named), std::string::npos) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
        }
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "games.pgn" });
    }

    // Messages that say what was meant: the range of a number too large for 32 bits, the
    // calculator's refusal as a part of a line, a word of the usage taken for a file or an
    // option.
    TEST(CommandLine, MessagesSayWhatWasMeant)
    {
        const std::string usage = " (varnok --help shows the usage)\n";
        const struct {
            const char* arguments;
            int status;
            std::string errors;
        } rows[] = {
            { "--start-elo 99999999999 games.pgn", 2,
                "varnok: the option '--start-elo' needs a whole number from -2147483648 to "
                "2147483647, not '99999999999'"
                    + usage },
            { "--min-games=-2147483649 games.pgn", 2,
                "varnok: the option '--min-games' needs a whole number from -2147483648 to "
                "2147483647, not '-2147483649'"
                    + usage },
            { "--start-elo 20x0 games.pgn", 2,
                "varnok: the option '--start-elo' needs a whole number, not '20x0'" + usage },
            { "match 99999999999 0 0 2500", 2,
                "varnok: match: WINS must be a whole number from -2147483648 to 2147483647, not "
                "'99999999999'"
                    + usage },
            { "match -1 2 2 2500", 2,
                "varnok: match: a result needs at least one game and no negative counts" + usage },
            { "-help games.pgn", 2, "varnok: unknown option '-help', did you mean --help?" + usage },
            { "-version", 2, "varnok: unknown option '-version', did you mean --version?" + usage },
            { "help", 1,
                "varnok: cannot open 'help': No such file or directory (did you mean --help?)\n" },
            { "games.pgn version", 1,
                "varnok: cannot open 'version': No such file or directory (did you mean "
                "--version?)\n" },
            { "tournament", 1,
                "varnok: cannot open 'tournament': No such file or directory (did you mean "
                "--tournament?)\n" },
            { "helps", 1, "varnok: cannot open 'helps': No such file or directory\n" },
            { "--html p.html --crosstable-limit 2147483648 games.pgn", 2,
                "varnok: the option '--crosstable-limit' needs a whole number from 0 to "
                "2147483647, not '2147483648'"
                    + usage },
            { "--simulations 99999999999 games.pgn", 2,
                "varnok: the option '--simulations' needs 0 (none) or a whole number from 2 to "
                "2147483647, not '99999999999'"
                    + usage },
            { "--los-matrix l.csv --los-matrix-limit=2147483648 games.pgn", 2,
                "varnok: the option '--los-matrix-limit' needs a whole number from 1 to "
                "2147483647, not '2147483648'"
                    + usage },
            { "--prior '' games.pgn", 2,
                "varnok: the option '--prior' needs a number of 0 or more, not ''" + usage },
            { "--csv r.csv --csv=s.csv games.pgn", 2,
                "varnok: the option '--csv' is given twice" + usage },
            { "--json - games.pgn", 2,
                "varnok: the option '--json' needs a name, not '-': the standard output is no "
                "output here ('./-' names a file called '-')"
                    + usage },
        };
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, row.status);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, row.errors);
        }
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "games.pgn" });
        // A file of that name is read as it is.
        writeFile(dir / "help", exampleFile());
        const Outcome run = varnok(dir.path(), "help");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.output.rfind("\nReading help... 12 programs, 299 games\n", 0), 0u);
    }

    // Every report and export is checked before anything is read, and a failure to create or
    // write one says why: a directory that is not there, a directory in the export's place, a
    // device that takes nothing. The reports of the run before stay as they were.
    TEST(CommandLine, AnOutputThatCannotBeWrittenSaysWhy)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        fs::create_directory(dir / "folder.csv");
        writeFile(dir / "plain", "a file where a directory should be\n");
        for (const char* report : REPORTS) {
            writeFile(dir / report, "an earlier run\n");
        }
        const struct {
            const char* arguments;
            std::string errors;
        } rows[] = {
            { "--csv no/such/dir/x.csv games.pgn",
                "varnok: cannot create 'no/such/dir/x.csv': No such file or directory\n" },
            { "--json folder.csv games.pgn", "varnok: cannot create 'folder.csv': Is a directory\n" },
            { "--csv plain/x.csv games.pgn", "varnok: cannot create 'plain/x.csv': Not a directory\n" },
            { "--output-dir . --json missing/x.json games.pgn",
                "varnok: cannot create './missing/x.json': No such file or directory\n" },
            { "--html folder.csv games.pgn", "varnok: cannot create 'folder.csv': Is a directory\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "") << "nothing is read";
            std::string errors = run.errors;
            if (normaliseLineEnds()) {
                std::replace(errors.begin(), errors.end(), '\\', '/');
            }
            EXPECT_EQ(errors, row.errors);
        }
        for (const char* report : REPORTS) {
            EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
        }
        if (!programIsNative()) {
            return;
        }
        // Found only when written: the reason goes with the FAILURE line.
        fs::create_symlink("/dev/full", dir / "full.csv");
        const Outcome full = varnok(dir.path(), "--csv full.csv games.pgn");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.output.find("\nFAILURE - Unable to write full.csv\n"), std::string::npos);
        EXPECT_EQ(full.errors, "varnok: cannot write 'full.csv': No space left on device\n");
        for (const char* report : REPORTS) {
            EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
        }
    }

    // The four reports of `varnok FILE` are the dialogue's to the byte, and so is everything
    // it prints after the dialogue's prompts; in both modes, with several start ratings.
    TEST(CommandLine, ARatingRunWritesWhatTheDialogueWrites)
    {
        const struct {
            const char* name;
            std::string game;
            std::string answers; // to the dialogue, after the key
            std::string arguments;
        } rows[] = {
            { "the example, rating list", exampleFile(), "1games\n2000\n20\n",
                "--min-games 20 games.pgn" },
            { "the example, tournament", exampleFile(), "2games\n1500\n",
                "--tournament --start-elo=1500 games.pgn" },
            { "a round robin, rating list", realFile("round_robin_eight_programs.pgn"),
                "1games\n-250\n0\n", "--start-elo -250 -- games.pgn" },
            { "an old layout, tournament", realFile("division_old_layout.pgn"), "2games\n2800\n",
                "games.pgn --start-elo 2800 --tournament" },
            { "bad ECO tags: no pause", "[White \"A\"][Black \"B\"][Result \"1-0\"][ECO \"x\"]\n",
                "1games\n2000\n0\nzz", "games.pgn" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dialogue;
            TempDir line;
            writeFile(dialogue / "games.pgn", row.game);
            writeFile(line / "games.pgn", row.game);
            const RunResult asked = runProgram(dialogue.path(), row.answers);
            const Outcome run = varnok(line.path(), row.arguments);
            EXPECT_EQ(asked.exitStatus, 0);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.errors, "");
            EXPECT_EQ(withoutRunTime(run.output), withoutRunTime(afterThePrompts(asked.output)));
            expectSameReports(dialogue.path(), line.path());
        }
    }

    // Several files read as one database, in the order given, exactly as their concatenation:
    // here the example cut into three at odd places, one cut inside a tag's value.
    TEST(CommandLine, SeveralFilesReadAsTheirConcatenation)
    {
        const std::string game = exampleFile();
        const std::size_t inTag = game.find("[White \"", game.size() / 3) + 10;
        const std::size_t second = game.size() * 2 / 3 + 7;
        TempDir whole;
        TempDir parts;
        writeFile(whole / "games.pgn", game);
        writeFile(parts / "a.pgn", game.substr(0, inTag));
        writeFile(parts / "b.pgn", game.substr(inTag, second - inTag));
        writeFile(parts / "c.pgn", game.substr(second));
        for (const char* mode : { "", "--tournament " }) {
            SCOPED_TRACE(mode);
            const Outcome one = varnok(whole.path(), std::string(mode) + "games.pgn");
            const Outcome three = varnok(parts.path(), std::string(mode) + "a.pgn b.pgn c.pgn");
            EXPECT_EQ(three.status, 0);
            const std::string reading = "\nReading a.pgn, b.pgn, c.pgn... 12 programs, 299 games\n";
            EXPECT_EQ(three.output.rfind(reading, 0), 0u) << three.output;
            EXPECT_EQ(withoutRunTime(three.output.substr(reading.size())),
                withoutRunTime(one.output.substr(one.output.find('\n', 1) + 1)));
            expectSameReports(whole.path(), parts.path());
        }
    }

    // The number of threads changes no byte of what a run prints and writes: the example file
    // cut into files that leave a tag or a comment open for the next, read on 1 to 7 threads,
    // from the option or from VARNOK_THREADS (the option first). A value of the variable that
    // is no number of threads is a wrong command line.
    TEST(CommandLine, AnyNumberOfThreadsWritesTheSameBytes)
    {
        const std::string game = exampleFile();
        const std::size_t inTag = game.find("[White \"", game.size() / 4) + 10;
        const std::size_t inComment = game.find("{", game.size() / 2) + 3;
        const std::size_t last = game.size() * 3 / 4 + 7;
        TempDir whole;
        writeFile(whole / "games.pgn", game);
        TempDir parts;
        writeFile(parts / "a.pgn", game.substr(0, inTag));
        writeFile(parts / "b.pgn", game.substr(inTag, inComment - inTag));
        writeFile(parts / "c.pgn", game.substr(inComment, last - inComment));
        writeFile(parts / "d.pgn", game.substr(last));
        TempDir reference;
        writeFile(reference / "games.pgn", game);
        const Outcome one
            = varnok(reference.path(), "--threads 1 --output-dir out --csv list.csv games.pgn");
        ASSERT_EQ(one.status, 0) << one.errors;
        // From the end of the reading line's file names on.
        const auto afterTheNames
            = [](const std::string& output) { return withoutRunTime(output.substr(output.find("..."))); };
        const struct {
            const char* arguments;
            const char* setup;
        } rows[] = {
            { "--threads 2", "" },
            { "--threads=3", "" },
            { "--threads 4", "export VARNOK_THREADS=x; " },
            { "--threads 7", "" },
            { "", "export VARNOK_THREADS=5; " },
            { "", "export VARNOK_THREADS=; " },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.setup) + row.arguments);
            for (const auto& [dir, files] :
                { std::pair { &whole, "games.pgn" }, std::pair { &parts, "a.pgn b.pgn c.pgn d.pgn" } }) {
                const fs::path into = dir->path() / "out";
                const Outcome run = varnok(dir->path(),
                    std::string(row.arguments) + " --output-dir out --csv list.csv " + files, "",
                    row.setup);
                EXPECT_EQ(run.status, 0) << run.errors;
                EXPECT_EQ(run.errors, "");
                EXPECT_EQ(afterTheNames(run.output), afterTheNames(one.output));
                expectSameReports(reference / "out", into);
                EXPECT_EQ(readFile(into / "list.csv"), readFile(reference / "out" / "list.csv"));
            }
        }
        const Outcome wrong = varnok(whole.path(), "games.pgn", "", "export VARNOK_THREADS=0; ");
        EXPECT_EQ(wrong.status, 2);
        EXPECT_EQ(wrong.errors,
            "varnok: VARNOK_THREADS needs a whole number from 1 to 1024, not '0' (varnok --help "
            "shows the usage)\n");
        EXPECT_EQ(filesIn(whole.path()), (std::vector<std::string> { "games.pgn", "out" }));
    }

    // A game file that cannot be opened, or read to its end: named with the system's reason,
    // status 1, and no report touched, also where others could be read.
    TEST(CommandLine, AFileThatCannotBeOpenedOrReadTouchesNoReport)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        fs::create_directory(dir / "folder.pgn");
        for (const char* report : REPORTS) {
            writeFile(dir / report, "an earlier run\n");
        }
        const struct {
            const char* arguments;
            std::string errors;
        } rows[] = {
            { "games.pgn missing.pgn",
                "varnok: cannot open 'missing.pgn': No such file or directory\n" },
            { "folder.pgn games.pgn", "varnok: cannot open 'folder.pgn': Is a directory\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, row.errors);
        }
        for (const char* report : REPORTS) {
            EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
        }
    }

    // The reports go where --output-dir says (made if need be), and so does an export of a
    // relative name; an absolute name stays as it is. The summary names every file written
    // where it is, the exports after the reports.
    TEST(CommandLine, ReportsAndExportsInADirectoryOfTheirOwn)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        fs::create_directory(dir / "elsewhere");
        const std::string absolute = (dir / "elsewhere" / "list.json").string();
        // An absolute name of this machine means nothing to a Windows build under wine.
        const std::string json = programIsNative() ? absolute : std::string("../list.json");
        const Outcome run = varnok(dir.path(),
            "--min-games 20 --output-dir 'out/of here' --csv list.csv --json='" + json
                + "' games.pgn");
        EXPECT_EQ(run.status, 0) << run.errors;
        // Windows joins the directory and the report's name with its own separator.
        std::string summary = run.output;
        if (normaliseLineEnds()) {
            std::replace(summary.begin(), summary.end(), '\\', '/');
        }
        const std::string jsonPlace = programIsNative() ? absolute : "out/of here/../list.json";
        EXPECT_NE(summary.find("\nGeneral statistics in 'out/of here/general.dat'\n"
                               "Individual statistics in 'out/of here/programs.dat'\n"
                               "Rating list in 'out/of here/rating.dat'\n"
                               "Database structure in 'out/of here/cluster.dat'\n"
                               "Rating list as CSV in 'out/of here/list.csv'\n"
                               "Rating list as JSON in '"
                + jsonPlace + "'\n\nCPU time = "),
            std::string::npos)
            << run.output;
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string> { "elsewhere", "games.pgn", "out" }));
        EXPECT_EQ(filesIn(dir / "out/of here"),
            (std::vector<std::string> {
                "cluster.dat", "general.dat", "list.csv", "programs.dat", "rating.dat" }));
        EXPECT_TRUE(fs::exists(programIsNative() ? dir / "elsewhere/list.json" : dir / "out/list.json"));
        TempDir dialogue;
        writeFile(dialogue / "games.pgn", exampleFile());
        runProgram(dialogue.path(), "1games\n2000\n20\n");
        expectSameReports(dialogue.path(), dir / "out/of here");
        // One line per listed program after the header: all 12 of the example have 20 games.
        const std::string csv = readFile(dir / "out/of here/list.csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 13);
        EXPECT_EQ(csv.rfind("cluster,rank,index,name,elo,", 0), 0u);
        EXPECT_EQ(csv.substr(csv.size() - std::min<std::size_t>(csv.size(), 2)), "\r\n");
    }

    // The web page beside the reports, inside --output-dir, named last in the summary; the
    // reports as without it. SOURCE_DATE_EPOCH gives the page its date, in UTC, so that the same
    // games give the same page; without it the page has the local date. One that is no number
    // of seconds is refused before anything is read.
    TEST(CommandLine, TheWebPageBesideTheReports)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        const std::string epoch = "export SOURCE_DATE_EPOCH=1718114580; ";
        const Outcome run = varnok(dir.path(),
            "--min-games 20 --output-dir out --html page.html --crosstable-limit 12 games.pgn", "",
            epoch);
        EXPECT_EQ(run.status, 0) << run.errors;
        std::string summary = run.output;
        if (normaliseLineEnds()) {
            std::replace(summary.begin(), summary.end(), '\\', '/');
        }
        EXPECT_NE(summary.find("Database structure in 'out/cluster.dat'\n"
                               "Rating list as HTML in 'out/page.html'\n\nCPU time = "),
            std::string::npos)
            << run.output;
        EXPECT_EQ(filesIn(dir / "out"),
            (std::vector<std::string> {
                "cluster.dat", "general.dat", "page.html", "programs.dat", "rating.dat" }));
        const std::string page = readFile(dir / "out/page.html");
        EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
        EXPECT_EQ(page.substr(page.size() - std::min<std::size_t>(page.size(), 8)), "</html>\n")
            << "the same bytes on every platform";
        for (const char* shown : { "<title>Rating list: games.pgn</title>",
                 "<tr><th>Made<td>2024-06-11 14:03 UTC\n", "<tr><th>By<td>Varnok Version 1.1c_32\n",
                 "<table class=\"cross\">" }) {
            EXPECT_NE(page.find(shown), std::string::npos) << shown;
        }
        TempDir without;
        writeFile(without / "games.pgn", exampleFile());
        EXPECT_EQ(varnok(without.path(), "--min-games 20 games.pgn").status, 0);
        expectSameReports(without.path(), dir / "out");

        // Again from the standard input, one listed program beyond the crosstable: the same
        // page, but for its game file and the crosstable's note.
        const Outcome again = varnok(dir.path(),
            "--min-games 20 --html again.html --crosstable-limit 11 - <games.pgn", "", epoch);
        EXPECT_EQ(again.status, 0) << again.errors;
        const std::string second = readFile(dir / "again.html");
        EXPECT_NE(second.find("<title>Rating list: standard input</title>"), std::string::npos);
        EXPECT_NE(second.find("12 listed programs, more than the crosstable's 11"),
            std::string::npos);
        const auto withoutCrosstables = [](const std::string& html) {
            const std::size_t from = html.find("<section id=\"crosstable\">");
            const std::size_t to = html.find("</section>", from);
            return html.substr(0, from) + html.substr(to);
        };
        EXPECT_EQ(std::regex_replace(withoutCrosstables(second),
                      std::regex("standard input|Up to 11 listed"), "X"),
            std::regex_replace(withoutCrosstables(page), std::regex("games\\.pgn|Up to 12 listed"), "X"));

        // The local date, and no date at all.
        const Outcome local = varnok(dir.path(), "--html local.html games.pgn", "",
            "unset SOURCE_DATE_EPOCH; ");
        EXPECT_EQ(local.status, 0) << local.errors;
        EXPECT_TRUE(std::regex_search(readFile(dir / "local.html"),
            std::regex("<tr><th>Made<td>20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]\n")));
        const std::vector<std::string> before = filesIn(dir.path());
        for (const char* bad : { "yesterday", "-1", "1e9", "", "253402300800" }) {
            SCOPED_TRACE(bad);
            if (*bad == '\0' && !programIsNative()) {
                continue; // wine passes no empty variable on
            }
            const Outcome refused = varnok(dir.path(), "--html late.html games.pgn", "",
                std::string("export SOURCE_DATE_EPOCH='") + bad + "'; ");
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.output, "");
            EXPECT_EQ(refused.errors,
                std::string("varnok: SOURCE_DATE_EPOCH needs a whole number of seconds from 0 to "
                            "253402300799, not '")
                    + bad + "'\n");
            EXPECT_EQ(filesIn(dir.path()), before);
        }
    }

    // The standard input as a game file: the same as the file.
    TEST(CommandLine, TheStandardInputAsAGameFile)
    {
        TempDir file;
        TempDir piped;
        writeFile(file / "games.pgn", exampleFile());
        const Outcome fromFile = varnok(file.path(), "--tournament games.pgn");
        const Outcome fromInput = varnok(piped.path(), "--tournament -", exampleFile());
        EXPECT_EQ(fromInput.status, 0);
        EXPECT_EQ(fromInput.output.rfind("\nReading standard input... 12 programs, 299 games\n", 0), 0u);
        expectSameReports(file.path(), piped.path());
    }

    // Compressed copies of a real file, each made by its format's library as its tool makes
    // it, rated as the plain file, by the command line and by the dialogue alike (a file typed
    // as "games" is games.pgn, whatever it holds); a copy cut off, or damaged, is a failure
    // to read, and no report is touched.
    TEST(CommandLine, CompressedGameFilesReadAsThePlainOne)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "the decompression libraries of the program built here";
        }
        const std::string game = realFile("round_robin_eight_programs.pgn");
        TempDir plain;
        writeFile(plain / "games.pgn", game);
        const Outcome expected = varnok(plain.path(), "games.pgn");
        ASSERT_EQ(expected.status, 0);
        const struct {
            Compression format;
            const char* name;
            const char* damaged; // what the reason of a cut-off copy says
        } formats[] = {
            { Compression::Gzip, "gzip", "gzip data" },
            { Compression::Zstd, "zstd", "zstd data" },
            { Compression::Xz, "xz", "xz data" },
        };
        for (const auto& format : formats) {
            SCOPED_TRACE(format.name);
            if (!buildReads(format.format)) {
                continue;
            }
            const std::string packed = compressed(format.format, game);
            TempDir dir;
            writeFile(dir / "games.pgn", packed);
            const Outcome run = varnok(dir.path(), "games.pgn");
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(withoutRunTime(run.output), withoutRunTime(expected.output));
            expectSameReports(plain.path(), dir.path());

            TempDir asked;
            writeFile(asked / "games.pgn", packed);
            EXPECT_EQ(runProgram(asked.path(), "1games\n2000\n0\n").exitStatus, 0);
            expectSameReports(plain.path(), asked.path());

            TempDir cut;
            writeFile(cut / "games.pgn", packed.substr(0, packed.size() * 2 / 3));
            for (const char* report : REPORTS) {
                writeFile(cut / report, "an earlier run\n");
            }
            const Outcome refused = varnok(cut.path(), "games.pgn");
            EXPECT_EQ(refused.status, 1);
            EXPECT_NE(
                refused.output.find("\nFAILURE - Unable to read games.pgn\n"), std::string::npos);
            EXPECT_NE(refused.errors.find("varnok: cannot read 'games.pgn': "), std::string::npos);
            EXPECT_NE(refused.errors.find(format.damaged), std::string::npos) << refused.errors;
            for (const char* report : REPORTS) {
                EXPECT_EQ(readFile(cut / report), "an earlier run\n") << report;
            }
        }
    }

    // What a rating run prints after the names of its files on the reading line.
    std::string afterTheFileNames(const std::string& output)
    {
        const std::size_t names = output.find("... ");
        return names == std::string::npos ? output : output.substr(names);
    }

    void writeEarlierReports(const fs::path& dir)
    {
        fs::create_directories(dir);
        for (const char* report : REPORTS) {
            writeFile(dir / report, "an earlier run\n");
        }
    }

    void expectEarlierReports(const fs::path& dir)
    {
        for (const char* report : REPORTS) {
            EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
        }
    }

    // A standard input that was closed is no game file, and no empty one: "-" cannot be
    // opened, and no report is replaced. The dialogue meets the end of its input at once.
    TEST(CommandLine, AClosedStandardInputIsNoGameFile)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "file descriptors of the program built here";
        }
        TempDir dir;
        writeEarlierReports(dir / "cin");
        const Outcome refused = varnok(dir.path(), "--output-dir cin - <&-");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(refused.errors, "varnok: cannot open '-': Bad file descriptor\n");
        expectEarlierReports(dir / "cin");

        const Outcome dialogue = varnok(dir.path(), "<&-");
        EXPECT_EQ(dialogue.status, 0);
        EXPECT_EQ(dialogue.output, MENU);
        EXPECT_EQ(dialogue.errors, "");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "cin" });
    }

    // A game file that is an archive, or compressed in a format this build cannot read, or no
    // game file at all, is refused by its first bytes, with a line that names the format,
    // before anything is written: at the check of the files, or, read from the standard input,
    // at its turn; the dialogue fails as on a file it cannot read.
    TEST(CommandLine, AnArchiveIsRefusedBeforeAnythingIsWritten)
    {
        const std::string games = exampleFile();
        const struct {
            const char* format;
            std::string bytes;
            const char* named;
            const char* why;
        } rows[] = {
            { "rar", "Rar!\x1a\x07\x00\xcf\x90\x73"s + games, "a rar archive",
                ", which this build cannot read\n" },
            { "lz4", "\x04\x22\x4d\x18\x64\x40\xa7"s + games, "compressed with lz4",
                ", which this build cannot read\n" },
            { "ELF", "\x7f" "ELF\x02\x01\x01\x00"s + games, "an ELF program", ", not a game file\n" },
            { "PNG", "\x89PNG\r\n\x1a\n"s + games, "a PNG image", ", not a game file\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.format);
            const std::string why = row.named + std::string(row.why);
            TempDir dir;
            writeFile(dir / "games.pgn", row.bytes);
            writeEarlierReports(dir.path());

            const Outcome named = varnok(dir.path(), "games.pgn");
            EXPECT_EQ(named.status, 1);
            EXPECT_EQ(named.output, "");
            EXPECT_EQ(named.errors, "varnok: cannot open 'games.pgn': " + why);

            const Outcome piped = varnok(dir.path(), "- <games.pgn");
            EXPECT_EQ(piped.status, 1);
            EXPECT_EQ(piped.output, "\nReading standard input... \nFAILURE - Unable to read -\n");
            EXPECT_EQ(piped.errors, "varnok: cannot read '-': " + why);

            const Outcome asked = varnok(dir.path(), "", "1games\n2000\n0\n");
            EXPECT_EQ(asked.status, 1);
            EXPECT_EQ(asked.output,
                MENU
                    + "\nName of pgn-file = Start Elo = Minimum number of games = \nFAILURE - "
                      "Unable to read games.pgn\n");
            EXPECT_EQ(asked.errors, "varnok: cannot read 'games.pgn': " + why);

            expectEarlierReports(dir.path());
        }
    }

    // Real game files packed by the system's own tools into each kind of archive (a tar also
    // compressed as a whole, one file compressed on its own among them) rate exactly as their
    // concatenation; a damaged archive is a failure with status 1, and no report is touched.
    TEST(CommandLine, ArchivesRateAsTheConcatenationOfTheirFiles)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "the archive library of the program built here";
        }
        if (!buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        TempDir dir;
        // Named in their order: 7z puts the files of an archive in the order of their names.
        const std::vector<std::pair<std::string, std::string>> files = { { "a.pgn", exampleFile() },
            { "b.pgn", realFile("round_robin_eight_programs.pgn") },
            { "c.pgn", realFile("division_old_layout.pgn") },
            { "d.pgn", realFile("long_names.pgn") } };
        std::string all;
        for (const auto& [name, text] : files) {
            writeFile(dir / name, text);
            all += text;
        }
        const std::string list = "a.pgn b.pgn c.pgn d.pgn";
        writeFile(dir / "all.pgn", all);
        const Outcome expected = varnok(dir.path(), "--output-dir out all.pgn");
        ASSERT_EQ(expected.status, 0) << expected.errors;
        fs::rename(dir / "out", dir / "expected");
        const struct {
            const char* archive;
            const char* tool; // what must be installed
            std::string command;
        } rows[] = {
            { "g.zip", "zip", "zip -q g.zip " + list },
            { "g.7z", "7z", "7z a -bd g.7z " + list + " >/dev/null" },
            { "g.tar", "tar", "tar cf g.tar " + list },
            { "g.tar.gz", "gzip", "tar czf g.tar.gz " + list },
            { "g.tar.xz", "xz", "tar cJf g.tar.xz " + list },
            { "g.tar.zst", "zstd", "tar --zstd -cf g.tar.zst " + list },
            { "g.tar.bz2", "bzip2", "tar cjf g.tar.bz2 " + list },
            { "all.pgn.bz2", "bzip2", "bzip2 -k all.pgn" },
            { "gz.zip", "zip", "gzip -c c.pgn >c.pgn.gz && zip -q gz.zip a.pgn b.pgn c.pgn.gz d.pgn" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.archive);
            if (runCommand(dir.path(), "", "command -v "s + row.tool + " >/dev/null").exitStatus
                != 0) {
                std::cout << "[ SKIPPED  ] " << row.archive << ": no " << row.tool << " here\n";
                continue;
            }
            ASSERT_EQ(runCommand(dir.path(), "", row.command).exitStatus, 0) << row.command;
            fs::remove_all(dir / "out");
            const Outcome run = varnok(dir.path(), "--output-dir out "s + row.archive);
            EXPECT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(withoutRunTime(afterTheFileNames(run.output)),
                withoutRunTime(afterTheFileNames(expected.output)));
            expectSameReports(dir / "expected", dir / "out");

            // The same archive cut off, and with a byte of its middle changed where a checksum
            // covers it (a plain tar has none for its members' bytes).
            const std::string bytes = readFile(dir / row.archive);
            std::vector<std::string> damages = { bytes.substr(0, bytes.size() * 2 / 3) };
            if (row.archive != "g.tar"s) {
                std::string flipped = bytes;
                flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x55);
                damages.push_back(flipped);
            }
            for (const std::string& damaged : damages) {
                writeFile(dir / "damaged", damaged);
                writeEarlierReports(dir / "kept");
                const Outcome refused = varnok(dir.path(), "--output-dir kept damaged");
                EXPECT_EQ(refused.status, 1);
                EXPECT_NE(refused.errors.find("varnok: cannot read 'damaged': damaged"),
                    std::string::npos)
                    << refused.errors;
                expectEarlierReports(dir / "kept");
            }
        }
    }

    // The follow mode reads a plain regular file at any offset as it grows: a compressed
    // file, a FIFO or a directory is refused before anything is read or written.
    TEST(CommandLine, FollowRefusesWhatItCannotFollow)
    {
        const std::string games = exampleFile();
        const struct {
            const char* name;
            std::string setup; // shell commands that make games.pgn
            const char* named;
        } rows[] = {
            { "gzip", "", "it is compressed with gzip, and --follow reads a plain file" },
            { "a FIFO", "mkfifo games.pgn && ", "--follow reads a regular file as it grows" },
            { "a directory", "mkdir games.pgn && ", "--follow reads a regular file as it grows" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            if (row.setup.empty()) {
                // The compressions of the program built here (a Windows build under wine may
                // read no gzip, and refuses it as any run does).
                if (!buildReads(Compression::Gzip) || !programIsNative()) {
                    continue;
                }
                writeFile(dir / "games.pgn", compressed(Compression::Gzip, games));
            }
            writeEarlierReports(dir.path());
            const Outcome run = varnok(dir.path(), "--follow games.pgn", "", row.setup);
            EXPECT_EQ(run.output, "");
            if (std::string(row.name) == "a directory") {
                // Refused as any run refuses a directory, before the follow mode looks.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.errors, "varnok: cannot open 'games.pgn': Is a directory\n");
            } else {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.errors, "varnok: cannot follow 'games.pgn': "s + row.named + "\n");
            }
            expectEarlierReports(dir.path());
        }
    }

    // Many files read as their concatenation, each opened at its turn and closed at its end:
    // more files than the run may have descriptors, and more xz files than the memory holds
    // decoders of (8 MiB of dictionary each). Each is a piece of the example cut at an odd
    // place (tags run on from one file into the next), in each format this build reads.
    TEST(CommandLine, ManyFilesAreOpenedOneAtATime)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "the decompression libraries of the program built here";
        }
        const std::string game = exampleFile();
        TempDir whole;
        writeFile(whole / "games.pgn", game);
        const Outcome expected = varnok(whole.path(), "games.pgn");
        ASSERT_EQ(expected.status, 0);

        std::vector<Compression> formats;
        for (const Compression format :
            { Compression::None, Compression::Gzip, Compression::Zstd, Compression::Xz }) {
            if (buildReads(format)) {
                formats.push_back(format);
            }
        }
        struct Row {
            const char* name;
            std::size_t files;
            std::vector<Compression> formats;
            std::string limit;
            // Also on as many threads as a large machine has, each reading a file ahead. (Not
            // under the memory limit: 64 decoders at once need some 16 MB each, more than it.)
            bool manyThreads;
        };
        std::vector<Row> rows
            = { { "more files than descriptors", 150, formats, "ulimit -n 32 && ", true } };
#if !defined(VARNOK_SANITIZE)
        if (buildReads(Compression::Xz)) {
            rows.push_back({ "more xz decoders than memory", 300, { Compression::Xz },
                "ulimit -v 1000000 && ", false });
        }
#endif
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            std::string names;
            for (std::size_t k = 0; k < row.files; ++k) {
                const std::size_t from = k * game.size() / row.files + (k == 0 ? 0 : 7);
                const std::size_t to
                    = k + 1 == row.files ? game.size() : (k + 1) * game.size() / row.files + 7;
                const std::string name = "part" + std::to_string(1000 + k) + ".pgn";
                writeFile(dir / name,
                    compressed(row.formats[k % row.formats.size()], game.substr(from, to - from)));
                names += " " + name;
            }
            for (const char* threads : { "", "--threads 64 " }) {
                if (*threads != '\0' && !row.manyThreads) {
                    continue;
                }
                SCOPED_TRACE(threads);
                const Outcome run = varnok(dir.path(), threads + names, "", row.limit);
                EXPECT_EQ(run.status, 0) << run.errors;
                EXPECT_EQ(run.errors, "");
                EXPECT_EQ(withoutRunTime(afterTheFileNames(run.output)),
                    withoutRunTime(afterTheFileNames(expected.output)));
                expectSameReports(whole.path(), dir.path());
            }
        }
    }

    // A FIFO among the game files is opened only when its turn comes: the check of the files
    // before reading neither waits for its writer (a missing file after it is named at once)
    // nor takes any of its bytes.
    TEST(CommandLine, AFifoAmongTheFilesIsOpenedAtItsTurn)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "FIFOs of the program built here";
        }
        const std::string game = exampleFile();
        const std::size_t cut = game.find("[Black \"", game.size() / 2) + 4;
        TempDir whole;
        writeFile(whole / "games.pgn", game);
        const Outcome expected = varnok(whole.path(), "games.pgn");

        TempDir dir;
        writeFile(dir / "first.pgn", game.substr(0, cut));
        writeFile(dir / "second.pgn", game.substr(cut));
        writeEarlierReports(dir / "unwritten");
        const Outcome refused = varnok(dir.path(), "--output-dir unwritten waiting.pgn missing.pgn",
            "", "mkfifo waiting.pgn && ", 20);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.errors, "varnok: cannot open 'missing.pgn': No such file or directory\n");
        expectEarlierReports(dir / "unwritten");

        const Outcome run = varnok(dir.path(), "first.pgn fed.pgn", "",
            "mkfifo fed.pgn && (cat second.pgn >fed.pgn &) && ", 20);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(withoutRunTime(afterTheFileNames(run.output)),
            withoutRunTime(afterTheFileNames(expected.output)));
        expectSameReports(whole.path(), dir.path());
    }

    // An output that is the same file as a game file, or as another output, however it is
    // named (another spelling, a directory still to be made, a link, the standard input), is
    // refused before anything is read: one line that names both, status 2, every file as it
    // was.
    TEST(CommandLine, OutputsThatAreAGameFileOrEachOtherAreRefused)
    {
        const std::string usage = " (varnok --help shows the usage)\n";
        const struct {
            const char* arguments;
            std::string errors;
            bool nativeOnly; // links and the standard input of the program built here
        } rows[] = {
            { "--csv g.pgn g.pgn",
                "varnok: the CSV export 'g.pgn' is the same file as the game file 'g.pgn'", false },
            { "--json ./g.pgn g.pgn",
                "varnok: the JSON export './g.pgn' is the same file as the game file 'g.pgn'",
                false },
            { "--csv general.dat g.pgn",
                "varnok: the CSV export 'general.dat' is the same file as the report "
                "'general.dat'",
                false },
            { "--csv same --json same g.pgn",
                "varnok: the JSON export 'same' is the same file as the CSV export 'same'", false },
            { "--html g.pgn g.pgn",
                "varnok: the HTML page 'g.pgn' is the same file as the game file 'g.pgn'", false },
            { "--html same.html --csv same.html g.pgn",
                "varnok: the HTML page 'same.html' is the same file as the CSV export 'same.html'",
                false },
            { "--pairs g.pgn g.pgn",
                "varnok: the game pairs CSV 'g.pgn' is the same file as the game file 'g.pgn'",
                false },
            { "--csv same --pairs same g.pgn",
                "varnok: the game pairs CSV 'same' is the same file as the CSV export 'same'",
                false },
            { "--output-dir out --csv rating.dat g.pgn",
                "varnok: the CSV export 'out/rating.dat' is the same file as the report "
                "'out/rating.dat'",
                false },
            { "rating.dat",
                "varnok: the report 'rating.dat' is the same file as the game file 'rating.dat'",
                false },
            { "--csv link.csv g.pgn",
                "varnok: the CSV export 'link.csv' is the same file as the game file 'g.pgn'",
                true },
            { "--json g.pgn - <g.pgn",
                "varnok: the JSON export 'g.pgn' is the same file as the standard input", true },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            if (row.nativeOnly && !programIsNative()) {
                continue;
            }
            TempDir dir;
            writeFile(dir / "g.pgn", exampleFile());
            writeFile(dir / "rating.dat", exampleFile()); // a game file of that name
            if (row.nativeOnly) {
                fs::create_symlink("g.pgn", dir / "link.csv");
            }
            const std::vector<std::string> before = filesIn(dir.path());
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.output, "");
            std::string errors = run.errors;
            if (normaliseLineEnds()) {
                std::replace(errors.begin(), errors.end(), '\\', '/');
            }
            EXPECT_EQ(errors, row.errors + usage);
            EXPECT_EQ(filesIn(dir.path()), before);
            EXPECT_EQ(readFile(dir / "g.pgn"), exampleFile());
            EXPECT_EQ(readFile(dir / "rating.dat"), exampleFile());
        }
    }

    // No output may be a file of the options that the run reads (the anchors, aliases, include
    // or exclude file), however it is named: refused before anything is read, both named, status
    // 2, every file as it was. (Each was replaced by the export, and the run ended with 0.)
    TEST(CommandLine, OutputsThatAreAFileOfTheOptionsAreRefused)
    {
        const std::string usage = " (varnok --help shows the usage)\n";
        const struct {
            const char* arguments;
            std::string errors;
            bool nativeOnly; // links
        } rows[] = {
            { "--aliases a.csv --csv a.csv g.pgn",
                "varnok: the CSV export 'a.csv' is the same file as the aliases file 'a.csv'",
                false },
            { "--anchors an.csv --ml-list ./an.csv g.pgn",
                "varnok: the likelihood list './an.csv' is the same file as the anchors file "
                "'an.csv'",
                false },
            { "--include i.txt --json i.txt g.pgn",
                "varnok: the JSON export 'i.txt' is the same file as the include file 'i.txt'",
                false },
            { "--exclude e.txt --html e.txt g.pgn",
                "varnok: the HTML page 'e.txt' is the same file as the exclude file 'e.txt'",
                false },
            { "--exclude e.txt --pairs e.txt g.pgn",
                "varnok: the game pairs CSV 'e.txt' is the same file as the exclude file 'e.txt'",
                false },
            { "--include i.txt --los-matrix i.txt g.pgn",
                "varnok: the LOS matrix 'i.txt' is the same file as the include file 'i.txt'",
                false },
            { "--output-dir sub --aliases sub/a.csv --csv a.csv g.pgn",
                "varnok: the CSV export 'sub/a.csv' is the same file as the aliases file "
                "'sub/a.csv'",
                false },
            { "--aliases general.dat g.pgn",
                "varnok: the report 'general.dat' is the same file as the aliases file "
                "'general.dat'",
                false },
            { "--aliases a.csv --json link.json g.pgn",
                "varnok: the JSON export 'link.json' is the same file as the aliases file 'a.csv'",
                true },
            { "--anchors an.csv --csv hard.csv g.pgn",
                "varnok: the CSV export 'hard.csv' is the same file as the anchors file 'an.csv'",
                true },
        };
        const std::vector<std::pair<std::string, std::string>> files = { { "g.pgn", exampleFile() },
            { "a.csv", "Arcturus 3.1,Arcturus\n" }, { "an.csv", "\"Arcturus 3.1\",2800\n" },
            { "i.txt", "Arcturus 3.1\nBellatrix 12\n" }, { "e.txt", "Electra 7\n" },
            { "sub/a.csv", "Deneb 2024,Deneb\n" }, { "general.dat", "Capella 0.9,Capella\n" } };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            if (row.nativeOnly && !programIsNative()) {
                continue;
            }
            TempDir dir;
            fs::create_directory(dir / "sub");
            for (const auto& [name, content] : files) {
                writeFile(dir / name, content);
            }
            if (row.nativeOnly) {
                fs::create_symlink("a.csv", dir / "link.json");
                fs::create_hard_link(dir / "an.csv", dir / "hard.csv");
            }
            const std::vector<std::string> before = filesIn(dir.path());
            const Outcome run = varnok(dir.path(), row.arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.output, "");
            std::string errors = run.errors;
            if (normaliseLineEnds()) {
                std::replace(errors.begin(), errors.end(), '\\', '/');
            }
            EXPECT_EQ(errors, row.errors + usage);
            EXPECT_EQ(filesIn(dir.path()), before);
            for (const auto& [name, content] : files) {
                EXPECT_EQ(readFile(dir / name), content) << name;
            }
        }
    }

    // One directory named two ways is still one: a run whose outputs name it so puts them in
    // place (it used to wait for itself, for ever).
    TEST(CommandLine, OneDirectoryNamedTwoWaysHoldsNoRunUp)
    {
        const struct {
            std::string arguments; // "{here}": the run's directory
            std::vector<std::string> written; // beside the game file
        } rows[] = {
            { "--output-dir ./reports --csv ../reports/list.csv games.pgn", { "reports" } },
            { "--json '{here}/list.json' games.pgn",
                { "cluster.dat", "general.dat", "list.json", "programs.dat", "rating.dat" } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            TempDir dir;
            writeFile(dir / "games.pgn", exampleFile());
            std::string arguments = row.arguments;
            if (const std::size_t at = arguments.find("{here}"); at != std::string::npos) {
                arguments.replace(at, 6, dir.path().string());
            }
            const Outcome run = varnok(dir.path(), arguments);
            EXPECT_EQ(run.status, 0) << run.errors;
            std::vector<std::string> expected = row.written;
            expected.push_back("games.pgn");
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(filesIn(dir.path()), expected);
        }
    }

    // An export named after the standard output (/dev/fd/1, or a link to it), a FIFO or a
    // character device is written into it where it stands, once the run has it whole: the
    // console shows it after the stages' lines; a link or a FIFO stays what it is. A device
    // that takes nothing (/dev/full) is a failure to write, and no report is replaced.
    TEST(CommandLine, ExportsIntoTheStandardOutputAFifoOrADevice)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "descriptors, FIFOs and devices of the program built here";
        }
        TempDir plain;
        writeFile(plain / "games.pgn", exampleFile());
        const Outcome expected
            = varnok(plain.path(), "--csv list.csv --json list.json games.pgn");
        ASSERT_EQ(expected.status, 0);
        const std::string csv = readFile(plain / "list.csv");
        const std::string json = readFile(plain / "list.json");
        const Outcome withoutExports = varnok(plain.path(), "games.pgn");
        const std::string bare = withoutRunTime(withoutExports.output);
        // The summary names the exports after the reports.
        const auto naming = [&bare](const std::string& exports) {
            const std::string last = "Database structure in 'cluster.dat'\n";
            const std::size_t at = bare.find(last);
            return at == std::string::npos
                ? bare
                : bare.substr(0, at + last.size()) + exports + bare.substr(at + last.size());
        };
        // The exports on the console: after the stages, before the summary.
        const auto showing = [&bare](const std::string& exported, const std::string& console) {
            const std::size_t summary = bare.find("\nGeneral statistics in ");
            return console.substr(0, summary) + exported + console.substr(summary);
        };
        const std::string program = programCommand();
        const struct {
            const char* name;
            std::string command;
            std::string console; // what the standard output shows
            std::string received; // what the file `received` holds, if anything
        } rows[] = {
            { "the standard output, a pipe", program + " --csv /dev/fd/1 games.pgn",
                showing(csv, naming("Rating list as CSV in '/dev/fd/1'\n")), "" },
            { "the standard output, a file, through a link",
                "ln -s /proc/self/fd/1 list.csv && " + program
                    + " --json list.json --csv list.csv games.pgn >received; test -L list.csv",
                "",
                showing(csv,
                    naming("Rating list as CSV in 'list.csv'\nRating list as JSON in "
                           "'list.json'\n")) },
            { "a FIFO",
                "mkfifo list.fifo && { timeout 20 cat list.fifo >received & } && " + program
                    + " --json list.fifo games.pgn && wait && test -p list.fifo",
                naming("Rating list as JSON in 'list.fifo'\n"), json },
            { "both exports into the null device, through links",
                "ln -s /dev/null a.csv && ln -s /dev/null b.json && " + program
                    + " --csv a.csv --json b.json games.pgn && test -L a.csv -a -L b.json",
                naming("Rating list as CSV in 'a.csv'\nRating list as JSON in 'b.json'\n"), "" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "games.pgn", exampleFile());
            const RunResult run = runCommand(dir.path(), "", "exec 2>errors; " + row.command);
            EXPECT_EQ(run.exitStatus, 0) << readFile(dir / "errors");
            EXPECT_TRUE(sameText(row.console, withoutRunTime(run.output)));
            if (!row.received.empty()) {
                EXPECT_TRUE(sameText(row.received, withoutRunTime(readFile(dir / "received"))));
            }
            expectSameReports(plain.path(), dir.path());
        }

        TempDir full;
        writeFile(full / "games.pgn", exampleFile());
        for (const char* report : REPORTS) {
            writeFile(full / report, "an earlier run\n");
        }
        fs::create_symlink("/dev/full", full / "full.csv");
        const Outcome refused = varnok(full.path(), "--csv full.csv games.pgn");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.output.find("\nFAILURE - Unable to write full.csv\n"), std::string::npos)
            << refused.output;
        for (const char* report : REPORTS) {
            EXPECT_EQ(readFile(full / report), "an earlier run\n") << report;
        }
        EXPECT_TRUE(fs::is_symlink(full / "full.csv"));
    }

    // match prints the calculator's result block, as the dialogue prints it between its
    // prompts and its question.
    TEST(CommandLine, MatchPrintsTheCalculatorsBlock)
    {
        TempDir dir;
        const Outcome run = varnok(dir.path(), "match 1 0 1 2400");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output, ONE_AND_ONE);
        const RunResult asked = runProgram(dir.path(), "3\n6\n2\n2\n2500\nn");
        const Outcome six = varnok(dir.path(), "match 6 2 2 2500.0");
        const std::string block = asked.output.substr((MENU + CALCULATOR_PROMPTS).size(),
            asked.output.size() - (MENU + CALCULATOR_PROMPTS + QUESTION).size());
        EXPECT_EQ(six.output, block);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }

    // The game pairs of a small file, worked by hand: A-B pairs by Round and FEN tags (a WD
    // and an LD for A), A-C interleaved with them (a WD for A), then a FEN that refuses, an
    // unfinished game and a game left over (three games unpaired) and a self-game (in no pair).
    // The CSV, the JSON's pairs, the console line; every report as without --pairs.
    TEST(CommandLine, GamePairsOfASmallFile)
    {
        const struct {
            const char *round, *white, *black, *result, *fen;
        } games[] = {
            { "1.1", "A", "B", "1-0", "p1" },
            { "1.1", "A", "C", "1/2-1/2", "p1" },
            { "1.2", "B", "A", "1/2-1/2", "p1" },
            { "1.2", "C", "A", "0-1", "p1" },
            { "2.1", "A", "B", "1/2-1/2", "p2" },
            { "2.2", "B", "A", "1-0", "p2" },
            { "3.1", "A", "B", "0-1", "p3" },
            { "3.2", "B", "A", "0-1", "p4" },
            { "4.1", "B", "A", "*", "p5" },
            { "4.2", "A", "B", "1-0", "p5" },
            { "5.1", "A", "A", "1-0", "p6" },
        };
        std::string pgn;
        for (const auto& g : games) {
            pgn += std::string("[Event \"e\"]\n[Round \"") + g.round + "\"]\n[White \"" + g.white
                + "\"]\n[Black \"" + g.black + "\"]\n[Result \"" + g.result + "\"]\n[FEN \"" + g.fen
                + "\"]\n\n1. e4 " + g.result + "\n\n";
        }
        TempDir dir;
        writeFile(dir / "games.pgn", pgn);
        fs::create_directories(dir / "plain");
        const Outcome plain = varnok(dir.path(), "--output-dir plain --json r.json games.pgn");
        const Outcome run
            = varnok(dir.path(), "--pairs p.csv --json r.json games.pgn");
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("\nGame pairs: 3 pairs, 3 games unpaired\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Game pairs as CSV in 'p.csv'\n"), std::string::npos);
        EXPECT_EQ(plain.output.find("Game pairs"), std::string::npos);
        for (const char* report : REPORTS) {
            SCOPED_TRACE(report);
            EXPECT_EQ(readFile(dir / report), readFile(dir / "plain" / report));
        }

        // The figures by hand. A-B: scores 0.75 and 0.25, m = 0.5, v = 0.0625, n = 2; the
        // bounds 0.5 -+ z sqrt(0.03125). A against the field: 0.25, 0.75, 0.75: m = 7/12,
        // v = 1/18. B: LD and WD as A. C: one LD: m = 0.25, v = 0, Elo = -400 log10(3).
        const double inf = std::numeric_limits<double>::infinity();
        const double z = 1.959964;
        const auto elo = [](double m) { return -400.0 * std::log10(1.0 / m - 1.0); };
        const double ab = z * std::sqrt(0.03125);
        const double a = z * std::sqrt(1.0 / 54.0);
        const double lnTen = std::log(10.0);
        const struct {
            const char* fields; // the text before the figures
            double score, eloValue, low, high, los, nElo;
        } rows[] = {
            { "1,A,2,B,2,0,1,0,1,0", 0.5, 0.0, elo(0.5 - ab), elo(0.5 + ab), 0.5, 0.0 },
            { "1,A,3,C,1,0,0,0,1,0", 0.75, 400.0 * std::log10(3.0), 400.0 * std::log10(3.0),
                400.0 * std::log10(3.0), 1.0, inf },
            { "1,A,,,3,0,1,0,2,0", 7.0 / 12.0, elo(7.0 / 12.0), elo(7.0 / 12.0 - a),
                elo(7.0 / 12.0 + a), 0.5 * std::erfc(-(1.0 / 12.0) / std::sqrt(1.0 / 54.0) / std::sqrt(2.0)),
                (1.0 / 12.0) / std::sqrt(1.0 / 9.0) * 800.0 / lnTen },
            { "2,B,,,2,0,1,0,1,0", 0.5, 0.0, elo(0.5 - ab), elo(0.5 + ab), 0.5, 0.0 },
            { "3,C,,,1,0,1,0,0,0", 0.25, -400.0 * std::log10(3.0), -400.0 * std::log10(3.0),
                -400.0 * std::log10(3.0), 0.0, -inf },
        };
        const std::string csv = readFile(dir / "p.csv");
        std::vector<std::string> lines;
        for (std::size_t from = 0; from < csv.size();) {
            const std::size_t end = csv.find("\r\n", from);
            ASSERT_NE(end, std::string::npos) << csv;
            lines.push_back(csv.substr(from, end - from));
            from = end + 2;
        }
        ASSERT_EQ(lines.size(), 6u) << csv;
        EXPECT_EQ(lines[0],
            "index,name,opponent_index,opponent,pairs,ll,ld,dd_wl,wd,ww,score,elo,elo_low,"
            "elo_high,los,nelo");
        for (std::size_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(rows[k].fields);
            const std::string& line = lines[k + 1];
            ASSERT_EQ(line.rfind(std::string(rows[k].fields) + ",", 0), 0u) << line;
            std::vector<double> figures;
            for (std::size_t from = std::string(rows[k].fields).size() + 1; from <= line.size();) {
                const std::size_t comma = std::min(line.find(',', from), line.size());
                figures.push_back(std::strtod(line.substr(from, comma - from).c_str(), nullptr));
                from = comma + 1;
            }
            const double expected[] = { rows[k].score, rows[k].eloValue, rows[k].low, rows[k].high,
                rows[k].los, rows[k].nElo };
            ASSERT_EQ(figures.size(), 6u) << line;
            for (std::size_t f = 0; f < 6; ++f) {
                if (std::isinf(expected[f])) {
                    EXPECT_EQ(figures[f], expected[f]) << line;
                } else {
                    EXPECT_NEAR(figures[f], expected[f], 1e-9 * std::max(1.0, std::fabs(expected[f])))
                        << line;
                }
            }
        }
        const std::string json = readFile(dir / "r.json");
        EXPECT_NE(json.find("\n  ],\n  \"pairs\": {\"pairs\": 3, \"unpaired_games\": 3, "
                            "\"matches\": [\n    {\"first\": {\"index\": 1, \"name\": \"A\"}, "
                            "\"second\": {\"index\": 2, \"name\": \"B\"}, \"pairs\": 2, "
                            "\"pentanomial\": [0, 1, 0, 1, 0], \"score\": 0.5, \"elo\": 0, "),
            std::string::npos)
            << json;
        EXPECT_NE(json.find("\"name\": \"C\", \"pairs\": 1, \"pentanomial\": [0, 1, 0, 0, 0]"),
            std::string::npos)
            << json;
        EXPECT_NE(json.find("\"los\": 0, \"nelo\": null}\n  ]}\n}\n"), std::string::npos) << json;
        // Without --pairs the JSON ends with the programs, as it always has.
        const std::string plainJson = readFile(dir / "plain" / "r.json");
        EXPECT_EQ(plainJson.find("\"pairs\""), std::string::npos);
        EXPECT_TRUE(plainJson.ends_with("]}\n  ]\n}\n")) << plainJson;
    }

    // The calculator of game pairs: the figures of five counts, worked by hand. 8 pairs, LL 1,
    // LD 1, DD 2, WD 2, WW 2: m = 4.75 / 8 = 0.59375, v = 0.8671875 / 8 = 0.1083984; Elo =
    // -400 log10(0.684211) = 65.9; the bounds 0.59375 -+ z sqrt(v / 8) = 0.59375 -+ 0.228148:
    // -400 log10(1/0.365602 - 1) = -95.7 and -400 log10(1/0.821898 - 1) = 265.7; LOS =
    // Phi(0.09375 / 0.116404) = Phi(0.8054) = 79.0 %; nElo = 0.09375 / sqrt(0.216797) * 800 /
    // ln 10 = 70.0. All won: infinite, no NaN; all drawn: v = 0 at m = 0.5.
    TEST(CommandLine, MatchPrintsTheFiguresOfGamePairs)
    {
        TempDir dir;
        const Outcome run = varnok(dir.path(), "match --pairs 1 1 2 2 2");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.output,
            "\nPairs      : 8 (LL 1, LD 1, DD/WL 2, WD 2, WW 2)\n"
            "Score      : 59.4 %\n"
            "Elo        : 65.9 (95 %: -95.7 to 265.7)\n"
            "LOS        : 79.0 %\n"
            "nElo       : 70.0\n");
        const Outcome won = varnok(dir.path(), "match --pairs 0 0 0 0 12");
        EXPECT_EQ(won.status, 0);
        EXPECT_EQ(won.output,
            "\nPairs      : 12 (LL 0, LD 0, DD/WL 0, WD 0, WW 12)\n"
            "Score      : 100.0 %\n"
            "Elo        : +inf (95 %: +inf to +inf)\n"
            "LOS        : 100.0 %\n"
            "nElo       : +inf\n");
        const Outcome drawn = varnok(dir.path(), "match --pairs 0 0 5 0 0");
        EXPECT_EQ(drawn.output,
            "\nPairs      : 5 (LL 0, LD 0, DD/WL 5, WD 0, WW 0)\n"
            "Score      : 50.0 %\n"
            "Elo        : 0.0 (95 %: 0.0 to 0.0)\n"
            "LOS        : 50.0 %\n"
            "nElo       : 0.0\n");
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }

    // Names as the exports must carry them: a comma quoted in the CSV (its bytes otherwise as
    // they are), a control character escaped in the JSON, valid UTF-8 kept, and a Latin-1
    // name replaced where it is not UTF-8 but kept whole in "name_bytes".
    TEST(CommandLine, NamesTheExportsMustQuoteOrEscape)
    {
        TempDir dir;
        std::string pgn;
        const auto game
            = [&](const std::string& white, const std::string& black, const std::string& result) {
                  pgn += "[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \"" + result
                      + "\"]\n\n1. e4 " + result + "\n\n";
              };
        game("Alpha, the first", "Bet\xe9 2", "1-0");
        game("Bet\xe9 2", "Tab\there", "1/2-1/2");
        game("Tab\there",
            "\xc4\x8c"
            "esk\xc3\xbd 1",
            "0-1");
        game("\xc4\x8c"
             "esk\xc3\xbd 1",
            "Alpha, the first", "1-0");
        writeFile(dir / "games.pgn", pgn);
        const Outcome run = varnok(dir.path(), "--csv list.csv --json list.json games.pgn");
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string csv = readFile(dir / "list.csv");
        EXPECT_NE(csv.find(",\"Alpha, the first\","), std::string::npos) << csv;
        EXPECT_NE(csv.find(",Bet\xe9 2,"), std::string::npos) << csv;
        EXPECT_NE(csv.find(",Tab\there,"), std::string::npos) << csv;
        const std::string json = readFile(dir / "list.json");
        for (const char* expected : { "\"name\": \"Alpha, the first\", \"elo\"",
                 "\"name\": \"Bet\\ufffd 2\", \"name_bytes\": \"426574e92032\", \"elo\"",
                 "\"name\": \"Tab\\u0009here\", \"elo\"",
                 "\"name\": \"\xc4\x8c"
                 "esk\xc3\xbd 1\", \"elo\"",
                 "\"name\": \"Bet\\ufffd 2\", \"name_bytes\": \"426574e92032\", \"games\"" }) {
            EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
        }
        EXPECT_EQ(json.find("\xe9"), std::string::npos);
        EXPECT_EQ(json.find('\t'), std::string::npos);
    }

    // A name of 32 MiB is held about twice while it is read and once afterwards, however often
    // the reports and the exports write it: the whole run fits in eight times its length of
    // address space. (It took more than twelve: a copy of it in every report's buffer, in the
    // names formatted for programs.dat, in the text of a piece of programs.dat and in the
    // exports' lines.) Below twice its length the run fails as any run out of memory does.
    TEST(CommandLine, ALongNameIsHeldAboutTwice)
    {
#if defined(VARNOK_SANITIZE)
        GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
        if (!programIsNative()) {
            GTEST_SKIP() << "the address space of the program built here";
        }
        constexpr std::size_t LENGTH = 32u << 20;
        // A value runs to the next double quote: a name holds none, but it may hold a comma and
        // control characters, which the exports quote and escape.
        const std::string name = "Long,\tname\n" + std::string(LENGTH, 'x');
        const std::string pgn
            = "[White \"" + name + "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n";
        struct Case {
            std::size_t limitKiB;
            int status;
            std::vector<std::string> files;
        };
        const std::vector<std::string> all = { "cluster.dat", "games.pgn", "general.dat",
            "list.csv", "list.json", "programs.dat", "rating.dat" };
        for (const Case& c : { Case { 8 * LENGTH / 1024, 0, all },
                 Case { 3 * LENGTH / 2 / 1024, 1, { "games.pgn" } } }) {
            SCOPED_TRACE(std::to_string(c.limitKiB) + " KiB");
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            const RunResult run = runCommand(dir.path(), "",
                "ulimit -v " + std::to_string(c.limitKiB) + "; exec " + programCommand()
                    + " --csv list.csv --json list.json games.pgn");
            ASSERT_EQ(run.exitStatus, c.status) << run.output;
            ASSERT_EQ(filesIn(dir.path()), c.files);
            if (c.status != 0) {
                EXPECT_NE(run.output.find("\nFAILURE - Out of memory\n"), std::string::npos)
                    << run.output;
                continue;
            }
            // The one game: the long name beats B, 2300 against 1700 from a start of 2000. (No
            // line of 32 MiB is printed when a report differs.)
            EXPECT_TRUE(readReport(dir / "cluster.dat")
                == "Cluster No. 1:\n\n" + name + " (1)\n" + padded("B", 30)
                    + " (1)\n\n2 programs, 1 games\n\nitoffset = 0.000000\n\n\n");
            EXPECT_TRUE(readReport(dir / "rating.dat")
                == "\n\n    Program                          Elo    +   -   Games   Score   Av.Op. "
                   " "
                   "Draws\n\n  1 "
                    + name + " : 2300    0   0     1   100.0 %   1700    0.0 %\n  2 "
                    + padded("B", 30) + " : 1700    0   0     1     0.0 %   2300    0.0 %\n");
            EXPECT_TRUE(readReport(dir / "programs.dat")
                == "Individual statistics:\n\n(1) " + name + ":   1 (+  1,=  0,-  0), 100.0 %\n\n"
                    + padded("B", 30) + ":   1 (+  1,=  0,-  0), 100.0 %\n\n\n(2) "
                    + padded("B", 26) + ":   1 (+  0,=  0,-  1),  0.0 %\n\n" + name
                    + ":   1 (+  0,=  0,-  1),  0.0 %\n");
            EXPECT_NE(readFile(dir / "list.csv").find("\r\n1,1,1,\"" + name + "\",2300,"),
                std::string::npos);
            const std::string escaped
                = "\"name\": \"Long,\\u0009name\\u000a" + std::string(LENGTH, 'x') + "\", ";
            const std::string json = readFile(dir / "list.json");
            EXPECT_NE(json.find(escaped + "\"elo\""), std::string::npos);
            EXPECT_NE(json.find(escaped + "\"games\""), std::string::npos);
        }
    }

    // Four games of A against B, 3 to 1 without draws, A and D fixed at 0 and no prior: the
    // likelihood has its maximum where A's expected score is 3/4, x = r(A) - r(B) = 400 log10 3,
    // around the average 2000. Its second derivative in x is n p (1 - p) (ln 10 / 400)^2, so
    // sd(x) = 1 / sqrt of it, each rating's error 1.959964 sd(x) / 2, and the LOS of A over B
    // Phi(x / sd(x)). The list, the LOS matrix and the exports' columns carry these.
    TEST(CommandLine, TheLikelihoodListOfTwoProgramsInClosedForm)
    {
        TempDir dir;
        std::string pgn;
        for (const char* result : { "1-0", "1-0", "0-1", "1-0" }) {
            pgn += "[White \"A\"]\n[Black \"B\"]\n[Result \""s + result + "\"]\n\n" + result + "\n\n";
        }
        writeFile(dir / "games.pgn", pgn);
        const Outcome run = varnok(dir.path(),
            "--prior 0 --white 0 --draw 0 --ml-list ml.txt --los-matrix los.csv --csv r.csv "
            "games.pgn");
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("Calculating ELO ratings... 2 iterations\n"
                                  "Fitting the likelihood model... "),
            std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Likelihood rating list in 'ml.txt'\nLOS matrix in 'los.csv'\n"),
            std::string::npos)
            << run.output;

        const double x = 400.0 * std::log10(3.0);
        const double scale = std::log(10.0) / 400.0;
        const double sd = 1.0 / std::sqrt(4.0 * 0.75 * 0.25 * scale * scale);
        const double error = 1.959963984540054 * sd / 2.0;
        const double los = 0.5 * std::erfc(-(x / sd) / std::sqrt(2.0));
        char a[200];
        char b[200];
        std::snprintf(a, sizeof a, "  1 %-30s : %4.0f  %6.1f  %5.1f %%  %6d  %5.1f %%  %5.1f %%  %5.0f\n",
            "A", 2000.0 + x / 2.0, error, 100.0 * los, 4, 75.0, 0.0, 2000.0 - x / 2.0);
        std::snprintf(b, sizeof b, "  2 %-30s : %4.0f  %6.1f      -    %6d  %5.1f %%  %5.1f %%  %5.0f\n",
            "B", 2000.0 - x / 2.0, error, 4, 25.0, 0.0, 2000.0 + x / 2.0);
        EXPECT_EQ(readReport(dir / "ml.txt"),
            "Maximum-likelihood rating list\n\n"
            "White advantage = 0.0 (fixed)\n"
            "Draw            = 0.0 (fixed)\n"
            "Prior           = none\n"
            "Error and LOS   : 95 %, from the curvature of the likelihood\n\n"
            "Cluster 1: 2 programs, average 2000\n\n"
            "    Program                          Elo   Error    LOS     Games  Score    Draws   "
            "Av.Op.\n\n"s
                + a + b);

        const std::string matrix = readFile(dir / "los.csv");
        // CSV rows end in "\r\n", as RFC 4180 has them.
        const std::size_t aRow = matrix.find("\r\nA,,");
        const std::size_t bRow = matrix.find("\r\nB,");
        ASSERT_EQ(matrix.substr(0, aRow), "name,A,B");
        ASSERT_NE(bRow, std::string::npos) << matrix;
        EXPECT_NEAR(std::stod(matrix.substr(aRow + 5)), los, 1e-9) << matrix;
        EXPECT_NEAR(std::stod(matrix.substr(bRow + 4)), 1.0 - los, 1e-9) << matrix;
        EXPECT_EQ(matrix.substr(matrix.size() - 3), ",\r\n");

        const std::string csv = readFile(dir / "r.csv");
        // Without virtual draws a last column holds the bounds of unbounded programs.
        EXPECT_NE(csv.find(",ml_rank,ml_elo,ml_error,ml_los_next,ml_bound,ml_elo_bound\r\n"),
            std::string::npos);
        const std::size_t aLine = csv.find("\n1,1,1,A,");
        ASSERT_NE(aLine, std::string::npos) << csv;
        std::vector<std::string> fields;
        std::string field;
        for (std::size_t i = aLine + 1; i < csv.size() && csv[i] != '\r'; ++i) {
            if (csv[i] == ',') {
                fields.push_back(field);
                field.clear();
            } else {
                field.push_back(csv[i]);
            }
        }
        fields.push_back(field);
        ASSERT_EQ(fields.size(), 21u) << csv;
        EXPECT_EQ(fields[20], "");
        EXPECT_EQ(fields[15], "1");
        EXPECT_NEAR(std::stod(fields[16]), 2000.0 + x / 2.0, 1e-6);
        EXPECT_NEAR(std::stod(fields[17]), error, 1e-6);
        EXPECT_NEAR(std::stod(fields[18]), los, 1e-9);
        EXPECT_EQ(fields[19], "finite");
    }

    // Anchors and name filters from their files: an anchor may name its program by another
    // name; a name of the files that no game used is a warning and the run goes on; what is
    // wrong with the files, or an anchor that names no program, ends the run with status 2
    // and touches nothing.
    TEST(CommandLine, AnchorsAndNameFiltersFromTheirFiles)
    {
        TempDir dir;
        std::string pgn;
        for (const char* result : { "1-0", "1-0", "0-1", "1-0" }) {
            pgn += "[White \"A old\"]\n[Black \"B\"]\n[Result \""s + result + "\"]\n\n" + result
                + "\n\n";
        }
        pgn += "[White \"C\"]\n[Black \"B\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n";
        writeFile(dir / "games.pgn", pgn);
        writeFile(dir / "aliases.csv", "A,A old,A older\n");
        writeFile(dir / "exclude.txt", "C\nNobody\n");
        writeFile(dir / "anchors.csv", "\xef\xbb\xbf\"A old\", 2500\r\n\r\n");
        const Outcome run = varnok(dir.path(),
            "--aliases aliases.csv --exclude exclude.txt --anchors anchors.csv --prior 0 "
            "--white 0 --draw 0 --json r.json games.pgn");
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("Reading games.pgn... 2 programs, 4 games\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.errors,
            "varnok: warning: no game names 'A older' of 'aliases.csv'\n"
            "varnok: warning: no game names 'Nobody' of 'exclude.txt'\n");
        const std::string json = readFile(dir / "r.json");
        const std::size_t a = json.find("\"name\": \"A\"");
        const std::size_t b = json.find("\"name\": \"B\"");
        ASSERT_NE(a, std::string::npos) << json;
        ASSERT_NE(b, std::string::npos) << json;
        EXPECT_EQ(json.find("\"name\": \"C\""), std::string::npos);
        const auto mlElo = [&json](std::size_t from) {
            const std::string key = "\"ml\": {\"rank\": ";
            const std::size_t at = json.find("\"elo\": ", json.find(key, from) + key.size());
            return std::stod(json.substr(at + 7));
        };
        EXPECT_EQ(mlElo(a), 2500.0);
        EXPECT_NEAR(mlElo(b), 2500.0 - 400.0 * std::log10(3.0), 1e-6);

        const struct {
            const char* files; // besides games.pgn, written before the run
            const char* content;
            const char* arguments;
            const char* named;
        } refused[] = {
            { "a.csv", "A,2500\nB,25OO\n", "--anchors a.csv", "'a.csv', line 2: '25OO' is not a rating" },
            { "a.csv", "A,2500,3,4\n", "--anchors a.csv", "'a.csv', line 1: a row needs a name and" },
            // A third field is the standard deviation of the anchor's prior, a number above 0.
            { "a.csv", "A,2500,50\nB,2400,0\n", "--anchors a.csv",
                "'a.csv', line 2: '0' is not a standard deviation (a number greater than 0)" },
            { "a.csv", "A,2500,-5\n", "--anchors a.csv",
                "line 1: '-5' is not a standard deviation" },
            { "a.csv", "A,2500,nan\n", "--anchors a.csv",
                "line 1: 'nan' is not a standard deviation" },
            { "a.csv", "A,2500,inf\n", "--anchors a.csv",
                "line 1: 'inf' is not a standard deviation" },
            { "a.csv", "A,2500,x\n", "--anchors a.csv", "line 1: 'x' is not a standard deviation" },
            { "a.csv", "A,2500, \n", "--anchors a.csv", "line 1: ' ' is not a standard deviation" },
            { "a.csv", "A,2500/50\n", "--anchors a.csv", "line 1: '2500/50' is not a rating" },
            { "a.csv", "\"A,2500\n", "--anchors a.csv", "'a.csv', line 1: a name in double quotes" },
            { "", "", "--anchors missing.csv", "cannot read 'missing.csv': " },
            { "", "", "--anchor Nobody=2500", "the anchor 'Nobody' names no program of the games" },
            { "", "", "--exclude missing.txt", "cannot read 'missing.txt': " },
            { "i.txt", "A\n", "--include i.txt --exclude i.txt", "cannot be given together" },
            { "al.csv", "A,B\nB,C\n", "--aliases al.csv", "'B' is another name of 'A' and also" },
            // An include list without a name would leave every game out.
            { "i.txt", "", "--include i.txt",
                "the include file 'i.txt' names no program: no game would count" },
            { "i.txt", "\xef\xbb\xbf\r\n\n", "--aliases i.txt --include i.txt",
                "the include file 'i.txt' names no program" },
        };
        for (const auto& row : refused) {
            SCOPED_TRACE(row.arguments);
            TempDir other;
            writeFile(other / "games.pgn", pgn);
            if (*row.files != '\0') {
                writeFile(other / row.files, row.content);
            }
            const Outcome wrong = varnok(other.path(), row.arguments + " games.pgn"s);
            EXPECT_EQ(wrong.status, 2);
            EXPECT_EQ(wrong.errors.rfind("varnok: ", 0), 0u) << wrong.errors;
            EXPECT_NE(wrong.errors.find(row.named), std::string::npos) << wrong.errors;
            EXPECT_EQ(std::count(wrong.errors.begin(), wrong.errors.end(), '\n'), 1);
            std::vector<std::string> expected { "games.pgn" };
            if (*row.files != '\0') {
                expected.push_back(row.files);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(filesIn(other.path()), expected);
        }
    }

    // The names of a filter file that no game used: up to ten, a warning line each; from
    // eleven on one line counts them and names the first five in the order of the file (an
    // exclude list of a million other programs gives one line, not a million). Each file is
    // counted on its own, and the names the games used are no part of the count.
    TEST(CommandLine, UnusedNamesOfAFilterFileAreNamedEachOrCounted)
    {
        const std::string pgn = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                                "[White \"A2\"]\n[Black \"C\"]\n[Result \"0-1\"]\n\n0-1\n\n";
        // "N1".."Nn", one name a line, and where `used` a name of the games ("C", whose game
        // is left out).
        const auto names = [](int n, bool used) {
            std::string text;
            for (int k = 1; k <= n; ++k) {
                text += "N" + std::to_string(k) + "\n";
            }
            return text + (used ? "C\n" : "");
        };
        // "A,A2" (A2 used by the games) and the others "N1".."Nn" of "Z".
        const auto aliases = [](int n) {
            std::string text = "A,A2\nZ";
            for (int k = 1; k <= n; ++k) {
                text += ",N" + std::to_string(k);
            }
            return text + "\n";
        };
        const auto eachLine = [](int n, const char* file) {
            std::string lines;
            for (int k = 1; k <= n; ++k) {
                lines += "varnok: warning: no game names 'N" + std::to_string(k) + "' of '" + file
                    + "'\n";
            }
            return lines;
        };
        const std::string elevenExcluded
            = "varnok: warning: no game names 11 of the names of "
              "'x.txt', among them 'N1', 'N2', 'N3', 'N4', 'N5', ...\n";
        const struct {
            const char* what;
            std::string aliases; // empty: no --aliases
            std::string exclude; // empty: no --exclude
            std::string errors;
        } cases[] = {
            { "one unused name", "", names(1, true), eachLine(1, "x.txt") },
            { "ten, a line each", "", names(10, true), eachLine(10, "x.txt") },
            { "eleven, counted", "", names(11, true), elevenExcluded },
            { "eleven, none of them used", "", names(11, false), elevenExcluded },
            { "a million, counted", "", names(1000000, true),
                "varnok: warning: no game names 1000000 of the names of 'x.txt', among them 'N1', "
                "'N2', 'N3', 'N4', 'N5', ...\n" },
            { "ten other names, a line each", aliases(10), "", eachLine(10, "a.csv") },
            { "eleven other names, counted", aliases(11), "",
                "varnok: warning: no game names 11 of the names of 'a.csv', among them 'N1', 'N2', "
                "'N3', 'N4', 'N5', ...\n" },
            { "each file on its own, the aliases first", aliases(11), names(3, true),
                "varnok: warning: no game names 11 of the names of 'a.csv', among them 'N1', 'N2', "
                "'N3', 'N4', 'N5', ...\n"
                    + eachLine(3, "x.txt") },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            std::string arguments;
            if (!c.aliases.empty()) {
                writeFile(dir / "a.csv", c.aliases);
                arguments += "--aliases a.csv ";
            }
            if (!c.exclude.empty()) {
                writeFile(dir / "x.txt", c.exclude);
                arguments += "--exclude x.txt ";
            }
            const Outcome run = varnok(dir.path(), arguments + "games.pgn");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.errors, c.errors);
        }
    }

    // Games whose likelihood has no maximum at finite values (without the prior, each program
    // only won or only drew against another) give no list of "nan": the run ends with status 2
    // and a line that says why, as a part of a line, and writes nothing.
    TEST(CommandLine, ALikelihoodWithoutAFiniteMaximumWritesNoList)
    {
        TempDir dir;
        const std::string pgn = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                                "[White \"B\"]\n[Black \"A\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n"
                                "[White \"C\"]\n[Black \"A\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                                "[White \"A\"]\n[Black \"C\"]\n[Result \"0-1\"]\n\n0-1\n\n"
                                "[White \"B\"]\n[Black \"C\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n";
        writeFile(dir / "games.pgn", pgn);
        for (const char* errors : { "", "--simulations 20 " }) {
            SCOPED_TRACE(errors);
            const Outcome run = varnok(
                dir.path(), "--prior 0 "s + errors + "--ml-list ml.txt --csv r.csv games.pgn");
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.errors.rfind("varnok: these games ", 0), 0u) << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
            EXPECT_NE(run.errors.substr(run.errors.size() - 2), ".\n") << run.errors;
            EXPECT_EQ(run.output.find("nan"), std::string::npos) << run.output;
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "games.pgn" });
        }
    }

    // A ring of `programs` programs, each beating the next as White.
    std::string ringOf(int programs)
    {
        std::string pgn;
        for (int i = 1; i <= programs; ++i) {
            pgn += "[White \"P" + std::to_string(i) + "\"]\n[Black \"P"
                + std::to_string(i % programs + 1) + "\"]\n[Result \"1-0\"]\n\n1-0\n\n";
        }
        return pgn;
    }

    // The LOS matrix grows with the square of the programs it lists: a run that would list more
    // than --los-matrix-limit (4000 unless given) is refused once their number is known, after
    // the reading line and before any report is written or the model fitted, with status 2;
    // the programs that the list leaves out (--min-games) do not count, those of a tournament
    // all do. The error matrix alike, under the same limit.
    TEST(CommandLine, ALosMatrixOfMoreProgramsThanItsLimitIsRefused)
    {
        // A, B and C play each other with both colours; D played one game.
        std::string pgn;
        for (const auto& [white, black] :
            std::vector<std::pair<std::string, std::string>> { { "A", "B" }, { "B", "C" },
                { "C", "A" }, { "B", "A" }, { "C", "B" }, { "A", "C" } }) {
            for (const char* result : { "1-0", "1/2-1/2", "0-1" }) {
                pgn += "[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \"" + result
                    + "\"]\n\n" + result + "\n\n";
            }
        }
        pgn += "[White \"D\"]\n[Black \"A\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n";
        const std::string los = " --los-matrix m.csv";
        const std::string errors = " --error-matrix m.csv";
        const struct {
            std::string arguments;
            std::string refusal; // empty: the matrix m.csv is written
            std::size_t rows; // of the matrix, its head included
        } rows[] = {
            { "--los-matrix-limit 3" + los,
                "the LOS matrix would list 4 programs, more than its limit of 3 "
                "(--los-matrix-limit 4 takes them)",
                0 },
            { "--los-matrix-limit 4" + los, "", 5 },
            { "--min-games 2 --los-matrix-limit 3" + los, "", 4 },
            { "--tournament --los-matrix-limit=3" + los,
                "the LOS matrix would list 4 programs, more than its limit of 3 "
                "(--los-matrix-limit 4 takes them)",
                0 },
            { "--los-matrix-limit 1 --min-games 19" + los, "", 1 },
            { "--los-matrix-limit 3" + errors,
                "the error matrix would list 4 programs, more than its limit of 3 "
                "(--los-matrix-limit 4 takes them)",
                0 },
            { "--min-games 2 --los-matrix-limit 3" + errors, "", 4 },
            { "--los-matrix-limit 3 --los-matrix l.csv" + errors,
                "the LOS matrix would list 4 programs, more than its limit of 3 "
                "(--los-matrix-limit 4 takes them)",
                0 },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            for (const char* report : REPORTS) {
                writeFile(dir / report, "an earlier run\n");
            }
            const Outcome run = varnok(dir.path(), row.arguments + " games.pgn"s);
            if (row.refusal.empty()) {
                ASSERT_EQ(run.status, 0) << run.errors;
                const std::string matrix = readFile(dir / "m.csv");
                EXPECT_EQ(static_cast<std::size_t>(std::count(matrix.begin(), matrix.end(), '\n')),
                    row.rows);
                continue;
            }
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.output, "\nReading games.pgn... 4 programs, 19 games\n");
            EXPECT_EQ(run.errors, "varnok: " + row.refusal + "\n");
            EXPECT_FALSE(fs::exists(dir / "m.csv"));
            for (const char* report : REPORTS) {
                EXPECT_EQ(readFile(dir / report), "an earlier run\n") << report;
            }
            EXPECT_EQ(filesIn(dir.path()).size(), 5u) << "a temporary file left behind";
        }
        // The default limit.
        TempDir dir;
        writeFile(dir / "ring.pgn", ringOf(4001));
        const Outcome run = varnok(dir.path(), "--los-matrix los.csv ring.pgn");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "\nReading ring.pgn... 4001 programs, 4001 games\n");
        EXPECT_EQ(run.errors,
            "varnok: the LOS matrix would list 4001 programs, more than its limit of 4000 "
            "(--los-matrix-limit 4001 takes them)\n");
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "ring.pgn" });
    }

    // A name in a message shows its control bytes as escapes, a zero byte as "\0": a name of
    // the aliases, include, exclude or anchors file, of --anchor or of the games; in warnings
    // and in refusals alike. (A zero byte was written as it is, which a terminal does not show.)
    TEST(CommandLine, NamesInMessagesShowTheirControlBytes)
    {
        const std::string pgn = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                                "[White \"B\"]\n[Black \"A\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n"
                                "[White \"T\tU\"]\n[Black \"A\"]\n[Result \"*\"]\n\n*\n\n";
        const struct {
            std::string file; // name and content, written before the run
            std::string content;
            const char* arguments;
            int status;
            std::string errors;
        } rows[] = {
            { "al.csv", "A,X\0Y,\"P\nQ\"\n"s, "--aliases al.csv", 0,
                "varnok: warning: no game names 'X\\0Y' of 'al.csv'\n"
                "varnok: warning: no game names 'P\\nQ' of 'al.csv'\n" },
            { "ex.txt",
                "N\0M\nC\x01"
                "D\r\n\x7f\n"s,
                "--exclude ex.txt", 0,
                "varnok: warning: no game names 'N\\0M' of 'ex.txt'\n"
                "varnok: warning: no game names 'C\\x01D' of 'ex.txt'\n"
                "varnok: warning: no game names '\\x7f' of 'ex.txt'\n" },
            { "an.csv", "\"Z\0W\",2500\n"s, "--anchors an.csv", 2,
                "varnok: the anchor 'Z\\0W' names no program of the games\n" },
            { "", "", "--anchor \"$(printf 'E\\033[1m=2500')\"", 2,
                "varnok: the anchor 'E\\x1b[1m' names no program of the games\n" },
            { "al.csv", "A,B\0C\nD,B\0C\n"s, "--aliases al.csv", 2,
                "varnok: 'al.csv', line 2: 'B\\0C' is another name of both 'A' and 'D'\n" },
            { "i.txt", "A\nB\nT\tU\nV\x1bW\n", "--include i.txt", 0,
                "varnok: warning: no game names 'V\\x1bW' of 'i.txt'\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            if (!row.file.empty()) {
                writeFile(dir / row.file, row.content);
            }
            const Outcome run = varnok(dir.path(), row.arguments + " games.pgn"s);
            EXPECT_EQ(run.status, row.status);
            EXPECT_EQ(run.errors, row.errors);
        }
        // A name of the games, in a message of the likelihood model.
        TempDir dir;
        writeFile(dir / "games.pgn", pgn);
        const Outcome run = varnok(dir.path(), "--anchor \"$(printf 'T\\tU=2500')\" games.pgn");
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("T\\tU"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find('\t'), std::string::npos) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }

    // Where the standard output and the standard error go into one pipe (2>&1), a line on
    // standard error comes after everything the console printed before it, on a line of its
    // own: the warnings after the reading line, a refusal after the stages' lines that led to
    // it, never inside a stage's line. (The console's lines waited in its buffer, and the line
    // on standard error came first, in the middle of "Calculating ELO ratings... ".)
    TEST(CommandLine, ALineOnStandardErrorFollowsTheConsolesLines)
    {
        std::string pgn = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                          "[White \"B\"]\n[Black \"A\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n"
                          "[White \"C\"]\n[Black \"A\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                          "[White \"A\"]\n[Black \"C\"]\n[Result \"0-1\"]\n\n0-1\n\n"
                          "[White \"B\"]\n[Black \"C\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n";
        const struct {
            const char* arguments;
            const char* after; // the console's text the lines of standard error follow; empty:
                               // its end
            int status;
        } rows[] = {
            { "--prior 0 --ml-list ml.txt games.pgn", "", 2 },
            { "--anchor Nobody=2500 games.pgn", "", 2 },
            { "--los-matrix l.csv --los-matrix-limit 2 games.pgn", "", 2 },
            { "--exclude ex.txt --csv r.csv games.pgn", " games\n", 0 },
            { "--csv full.csv games.pgn", "", 1 },
            { "cut.pgn.gz", "", 1 },
        };
        TempDir dir;
        writeFile(dir / "games.pgn", pgn);
        writeFile(dir / "ex.txt", "Nobody\nNobody else\n");
        writeFile(dir / "cut.pgn.gz", compressed(Compression::Gzip, exampleFile()).substr(0, 3000));
        if (programIsNative()) {
            fs::create_symlink("/dev/full", dir / "full.csv");
        }
        for (const auto& row : rows) {
            SCOPED_TRACE(row.arguments);
            if (!programIsNative()
                && std::string(row.arguments).find("full") != std::string::npos) {
                continue;
            }
            const Outcome apart = varnok(dir.path(), row.arguments);
            EXPECT_EQ(apart.status, row.status) << apart.errors;
            ASSERT_FALSE(apart.errors.empty());
            RunResult together = runCommand(
                dir.path(), "", "exec " + programCommand() + " " + row.arguments + " 2>&1");
            EXPECT_EQ(together.exitStatus, row.status);
            const std::string output = withoutRunTime(apart.output);
            const std::size_t at = *row.after == '\0'
                ? output.size()
                : output.find(row.after) + std::strlen(row.after);
            ASSERT_LE(at, output.size());
            EXPECT_EQ(withoutRunTime(normaliseLineEnds() ? withUnixLineEnds(together.output)
                                                         : together.output),
                output.substr(0, at) + apart.errors + output.substr(at));
        }
    }

} // namespace
} // namespace varnok
