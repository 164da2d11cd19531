// The command line, end to end: the usage and the version, wrong command lines, a rating run
// that writes what the dialogue writes (one file or several, plain or compressed, reports in a
// directory of their own, the exports), files that cannot be opened or read, and the
// calculator once.
#include "compressors.h"
#include "expected_dialogue.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    namespace fs = std::filesystem;

    const char* const REPORTS[] = { "general.dat", "cluster.dat", "rating.dat", "programs.dat" };

    struct Outcome {
        int status = -1;
        std::string output; // standard output
        std::string errors; // standard error
    };

    // The program with these arguments (a shell's words) in `dir`.
    Outcome varnok(const fs::path& dir, const std::string& arguments, const std::string& input = "")
    {
        const TempDir errors;
        const RunResult run = runCommand(dir, input,
            "exec " + programCommand() + " " + arguments + " 2>'" + (errors / "errors").string()
                + "'");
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
        return readFile(fs::path(VARNOK_TEST_DATA) / name);
    }

    std::string exampleFile()
    {
        return readFile(fs::path(VARNOK_EXAMPLES) / "example.pgn");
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
            { "--tournament", "no game file given" },
            { "match 1 2 3", "match needs four numbers" },
            { "match 1 x 3 2400", "DRAWS must be a whole number, not 'x'" },
            { "match 1 2 3 0x10", "OPPONENTS_ELO must be a number, not '0x10'" },
            { "match 0 0 0 2400", "needs at least one game" },
            { "match 5 -1 0 2400", "no negative counts" },
            { "match 2147483647 1 0 2400", "at most 2147483647 games" },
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

    // The reports go where --output-dir says (made if need be), the exports where they are
    // named; the summary names each report where it is.
    TEST(CommandLine, ReportsInADirectoryOfTheirOwnAndTheExports)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        const Outcome run = varnok(dir.path(),
            "--min-games 20 --output-dir 'out/of here' --csv list.csv --json=out/list.json "
            "games.pgn");
        EXPECT_EQ(run.status, 0) << run.errors;
        // Windows joins the directory and the report's name with its own separator.
        std::string summary = run.output;
        if (normaliseLineEnds()) {
            std::replace(summary.begin(), summary.end(), '\\', '/');
        }
        EXPECT_NE(summary.find("\nGeneral statistics in 'out/of here/general.dat'\n"
                               "Individual statistics in 'out/of here/programs.dat'\n"
                               "Rating list in 'out/of here/rating.dat'\n"
                               "Database structure in 'out/of here/cluster.dat'\n\n"),
            std::string::npos)
            << run.output;
        EXPECT_EQ(
            filesIn(dir.path()), (std::vector<std::string> { "games.pgn", "list.csv", "out" }));
        EXPECT_EQ(filesIn(dir / "out"), (std::vector<std::string> { "list.json", "of here" }));
        TempDir dialogue;
        writeFile(dialogue / "games.pgn", exampleFile());
        runProgram(dialogue.path(), "1games\n2000\n20\n");
        expectSameReports(dialogue.path(), dir / "out/of here");
        // One line per listed program after the header: all 12 of the example have 20 games.
        const std::string csv = readFile(dir / "list.csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 13);
        EXPECT_EQ(csv.rfind("cluster,rank,index,name,elo,", 0), 0u);
        EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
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
        EXPECT_EQ(fromInput.output.rfind("\nReading -... 12 programs, 299 games\n", 0), 0u);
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

} // namespace
} // namespace varnok
