// The command line, end to end: the usage and the version, wrong command lines, a rating run
// that writes what the dialogue writes (one file or several, plain or compressed, reports in a
// directory of their own, the exports), files that cannot be opened or read (archives, a closed
// standard input), many files opened one at a time, FIFOs among them, and the calculator once.
// The features with options of their own have their files: likelihood_options_test,
// option_files_test, game_pairs_run_test, page_run_test, follow_refusals_test; the command line
// as it is read, in process, command_line_parse_test.
#include "compressors.h"
#include "expected_dialogue.h"
#include "program_runs.h"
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
            { "--prior '' games.pgn", "'--prior' needs 'auto' or a number of 0 or more, not ''" },
            { "--prior-classic '' games.pgn", "'--prior-classic' needs a number of 0 or more" },
            { "--draw-rate '' games.pgn", "'--draw-rate' needs a percentage above 0" },
            { "--scale '' games.pgn", "'--scale' needs 'equality' or a number above 0, not ''" },
            // The likelihood model's forms and what does not go together.
            { "--model elo games.pgn", "'--model' needs 'rao-kupper' or 'logistic', not 'elo'" },
            { "--prior -1 games.pgn", "not '-1'" },
            { "--prior 2 --prior-classic 2 games.pgn",
                "'--prior' and '--prior-classic' are two forms of the prior: give one" },
            { "--draw-rate 0 games.pgn", "below 100, not '0'" },
            { "--draw-rate 100 games.pgn", "below 100, not '100'" },
            { "--draw 100 --draw-rate 40 games.pgn",
                "'--draw' and '--draw-rate' both set the draw parameter: give one" },
            { "--scale 0 games.pgn", "'--scale' needs 'equality' or a number above 0, not '0'" },
            { "--scale inf games.pgn", "not 'inf'" },
            { "--model logistic --scale 1 games.pgn",
                "'--scale' is for the Rao-Kupper model, not '--model logistic'" },
            { "--scale equality --model logistic games.pgn", "'--scale' is for the Rao-Kupper" },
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
                "varnok: the option '--prior' needs 'auto' or a number of 0 or more, not ''"
                    + usage },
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
        // Cut off; in a build without gzip, whose tests cannot write it, its first bytes alone,
        // which the program refuses: a failure either way.
        const std::string gzipped = compressed(Compression::Gzip, exampleFile());
        writeFile(
            dir / "cut.pgn.gz", gzipped.empty() ? "\x1f\x8b\x08\x00"s : gzipped.substr(0, 3000));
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
