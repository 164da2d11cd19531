// End-to-end tests of a rating run: the built program in a fresh directory, answers piped in,
// the console lines of the stages, the reports and the exit status, and runs in which a report
// cannot be put in place.
#include "expected_dialogue.h"
#include "game_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // The example file shipped with the program: 301 games between 12 programs, two of them
    // unfinished; counted by hand from its tags.
    TEST(ExampleFile, RatingRunWritesItsReports)
    {
        TempDir dir;
        std::filesystem::copy_file(
            std::string(VARNOK_EXAMPLES) + "/example.pgn", dir / "example.pgn");
        const RunResult run = runProgram(dir.path(), "1example\n2000\n45\n");
        EXPECT_EQ(run.exitStatus, 0);
        const std::regex console("\nReading example\\.pgn\\.\\.\\. 12 programs, 299 games\n"
                                 "Analysing database structure\\.\\.\\. 1 cluster\\(s\\)\n"
                                 "Calculating ELO ratings\\.\\.\\. [0-9]+ iterations\n"
                                 "\nGeneral statistics in 'general\\.dat'\n");
        EXPECT_TRUE(std::regex_search(run.output, console)) << run.output;

        // 118 + 100 + 81 finished; White scores 118 + 40.5 = 158.5 of 299 = 53.01 %.
        EXPECT_EQ(readReport(dir / "general.dat"),
            "\nGames        :    299 (finished)\n"
            "\nWhite Wins   :    118 (39.5 %)\n"
            "Black Wins   :    100 (33.4 %)\n"
            "Draws        :     81 (27.1 %)\n"
            "Unfinished   :      2\n"
            "\nWhite Perf.  : 53.0 %\n"
            "Black Perf.  : 47.0 %\n"
            "\nECO A =     34 Games (11.4 %)\n"
            "ECO B =     77 Games (25.8 %)\n"
            "ECO C =     80 Games (26.8 %)\n"
            "ECO D =     49 Games (16.4 %)\n"
            "ECO E =     59 Games (19.7 %)\n");

        // Every program met every other but Jolt 2026 and Fathom 1.0 dev, which never met.
        EXPECT_EQ(readReport(dir / "cluster.dat"),
            "Cluster No. 1:\n\n"
            "Arcturus 3.1                   (11)\n"
            "Gyre 5.5                       (11)\n"
            "Ibis 0.4                       (11)\n"
            "Bramble 0.9                    (11)\n"
            "Cobalt 14                      (11)\n"
            "Halyard 11                     (11)\n"
            "Dunlin 2.2                     (11)\n"
            "Ember 7                        (11)\n"
            "Lumen 1.3                      (11)\n"
            "Jolt 2026                      (10)\n"
            "Kestrel 6                      (11)\n"
            "Fathom 1.0 dev                 (10)\n"
            "\n12 programs, 299 games\n"
            "\nitoffset = -0.389902\n\n\n");

        // At least 45 games: every program but Arcturus 3.1, which played 44.
        const std::string ratings = readReport(dir / "rating.dat");
        EXPECT_EQ(ratings.find("Arcturus 3.1"), std::string::npos);
        const std::string programs = readReport(dir / "programs.dat");
        EXPECT_EQ(programs.find("\n\n(1) "), programs.rfind("\n\n(1) "));
    }

    TEST(ExampleFile, BothModesListEveryProgramOnce)
    {
        for (const std::string& answers :
            { std::string("1example\n2000\n0\n"), std::string("2example\n2000\n") }) {
            SCOPED_TRACE(answers);
            TempDir dir;
            std::filesystem::copy_file(
                std::string(VARNOK_EXAMPLES) + "/example.pgn", dir / "example.pgn");
            const RunResult run = runProgram(dir.path(), answers);
            EXPECT_EQ(run.exitStatus, 0);
            const std::string ratings = readReport(dir / "rating.dat");
            const std::string programs = readReport(dir / "programs.dat");
            for (int rank = 1; rank <= 12; ++rank) {
                const std::string number = std::to_string(rank);
                EXPECT_NE(ratings.find("\n" + std::string(3 - number.size(), ' ') + number + " "),
                    std::string::npos)
                    << rank;
                EXPECT_NE(programs.find("\n\n(" + number + ") "), std::string::npos) << rank;
            }
            EXPECT_EQ(ratings.find(" 13 "), std::string::npos);
            // Every entry: two line breaks before and after its first line, then one line for each
            // opponent its program met: 11 for most, 10 for two.
            EXPECT_EQ(
                std::count(programs.begin(), programs.end(), '\n'), 12 * 4 + 10 * 2 + 11 * 10);
        }
    }

    // The tournament check speaks once, after the iterations and before the summary, when a
    // program played another number of finished games than program 1; every report is
    // written all the same.
    TEST(RatingRun, TournamentCheckOnTheConsole)
    {
        const std::string ring = "[White \"A\"][Black \"B\"][Result \"1-0\"]\n"
                                 "[White \"B\"][Black \"C\"][Result \"1-0\"]\n"
                                 "[White \"C\"][Black \"A\"][Result \"1-0\"]\n";
        const std::string message = "Different number of games - No valid tournament database.\n";
        struct Row {
            const char* name;
            std::string games;
            bool warned;
        };
        const std::vector<Row> rows = {
            { "everybody two games", ring, false },
            { "program 1 three games", ring + "[White \"D\"][Black \"A\"][Result \"0-1\"]\n",
                true },
            { "a program with only an unfinished game",
                ring + "[White \"E\"][Black \"A\"][Result \"*\"]\n", true },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "games.pgn", row.games);
            const RunResult run = runProgram(dir.path(), "2games\n2000\n");
            EXPECT_EQ(run.exitStatus, 0);
            const std::string output = withoutRunTime(run.output);
            const std::size_t iterations = output.find(" iterations\n");
            ASSERT_NE(iterations, std::string::npos) << output;
            const std::string tail = output.substr(iterations + 12);
            EXPECT_EQ(tail, (row.warned ? message : "") + SUMMARY + "CPU time = T sec\n");
            EXPECT_EQ(filesIn(dir.path()),
                (std::vector<std::string> {
                    "cluster.dat", "games.pgn", "general.dat", "programs.dat", "rating.dat" }));
        }
    }

    TEST(RatingRun, EmptyGameFile)
    {
        TempDir dir;
        writeFile(dir / "empty.pgn", "");
        const RunResult run = runProgram(dir.path(), "1empty\n2000\n0\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(withoutRunTime(run.output),
            ratingRunOutput("empty.pgn", 0, 0) + "Analysing database structure... 0 cluster(s)\n"
                + "Calculating ELO ratings... 1 iterations\n" + SUMMARY + "CPU time = T sec\n");
        EXPECT_EQ(readReport(dir / "cluster.dat"), "");
        EXPECT_EQ(readReport(dir / "rating.dat"), "");
        EXPECT_EQ(readReport(dir / "programs.dat"), "Individual statistics:");
    }

    TEST(RatingRun, BadEcoValuesPauseOnTheConsole)
    {
        TempDir dir;
        writeFile(dir / "eco.pgn",
            "[White \"A\"][Black \"B\"][Result \"1-0\"][ECO \"x\"]\n[White \"A\"][Black "
            "\"B\"][Result \"0-1\"][ECO \"\"]\n");
        // The first pause takes the line end left after the last number; the second one the
        // next line.
        const RunResult run = runProgram(dir.path(), "1eco\n2000\n0\n\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(
            run.output.rfind(MENU
                    + "\nName of pgn-file = Start Elo = Minimum number of games = \n"
                      "Reading eco.pgn... Fehler bei ECO-Zuordnung !\nFehler bei ECO-Zuordnung !\n"
                      "2 programs, 2 games\n",
                0),
            0u)
            << run.output;
    }

    // The four reports of a plain run of these answers on this file, for comparison.
    std::vector<std::string> reportsOfAPlainRun(const std::string& game, const std::string& answers)
    {
        TempDir plain;
        writeFile(plain / "games.pgn", game);
        EXPECT_EQ(runProgram(plain.path(), answers).exitStatus, 0);
        std::vector<std::string> reports;
        for (const char* report : { "general.dat", "cluster.dat", "rating.dat", "programs.dat" }) {
            reports.push_back(readReport(plain / report));
        }
        return reports;
    }

    // A console that cannot be written (a full device, a closed standard output, a pipe whose
    // reader went away midway) is no success: the run still writes its reports, whole, and
    // ends with status 1 and a line on the standard error stream that says why.
    TEST(RatingRun, AConsoleThatCannotBeWrittenIsAFailure)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "file descriptors of the program built here";
        }
        const std::string game = "[White \"A\"][Black \"B\"][Result \"1-0\"]\n";
        const std::string answers = "1games\n2000\n0\n";
        const std::vector<std::string> expected = reportsOfAPlainRun(game, answers);
        const std::string program = programCommand();
        const struct {
            const char* name;
            std::string command;
            std::string input;
            std::string error;
        } rows[] = {
            { "a full device", program + " >/dev/full", answers, "No space left on device" },
            { "a closed standard output", program + " >&-", answers, "Bad file descriptor" },
            // The reader takes a few bytes of the banner and goes; the answers come later.
            { "a pipe closed midway",
                "(sleep 1; printf '" + std::string("1games\\n2000\\n0\\n") + "') | { " + program
                    + "; echo $? >status; } | head -c 10 >/dev/null; exit $(cat status)",
                "", "Broken pipe" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "games.pgn", game);
            const RunResult run
                = runCommand(dir.path(), row.input, "exec 2>errors; " + row.command);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(readFile(dir / "errors"),
                "varnok: cannot write to the standard output: " + row.error + "\n");
            const char* names[] = { "general.dat", "cluster.dat", "rating.dat", "programs.dat" };
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(readReport(dir / names[k]), expected[k]) << names[k];
            }
        }
    }

    // Two runs in one directory put their reports in place one after the other, never mixed:
    // while another holds the directory, a run that has written its reports waits for it.
    TEST(RatingRun, ARunWaitsForAnotherPuttingItsReportsInPlace)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "the locks of the program built here";
        }
        TempDir dir;
        writeFile(dir / "games.pgn", "[White \"A\"][Black \"B\"][Result \"1-0\"]\n");
        // The other run: holds the directory for a second, then notes that it let go.
        const RunResult run = runCommand(dir.path(), "1games\n2000\n0\n",
            "flock . sh -c 'touch holding; sleep 1; touch released' & "
            "while [ ! -e holding ]; do sleep 0.01; done; "
                + programCommand() + "; status=$?; [ -e released ] && echo waited; exit $status");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.output.find("CPU time = "), std::string::npos) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - 7), "waited\n") << run.output;
        EXPECT_NE(readReport(dir / "rating.dat").find(" A "), std::string::npos);
    }

    // Every run locks the directories of its reports in one order, that of the directories
    // themselves, however it names them: so two runs cannot each hold one that the other
    // waits for. Here the directory that comes last in that order is held by another, and
    // named so that it comes first as a string: the run holds the other one while it waits.
    TEST(RatingRun, DirectoriesAreLockedInTheOrderOfWhatTheyAre)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "the locks of the program built here";
        }
        TempDir dir;
        writeFile(dir / "games.pgn", "[White \"A\"][Black \"B\"][Result \"1-0\"]\n");
        std::filesystem::create_directory(dir / "one");
        std::filesystem::create_directory(dir / "two");
        struct stat one { };
        struct stat two { };
        ASSERT_EQ(stat((dir / "one").c_str(), &one), 0);
        ASSERT_EQ(stat((dir / "two").c_str(), &two), 0);
        ASSERT_EQ(one.st_dev, two.st_dev);
        const std::string first = one.st_ino < two.st_ino ? "one" : "two";
        const std::string last = first == "one" ? "two" : "one";
        // "./" sorts before any letter.
        const RunResult run = runCommand(dir.path(), "",
            "flock " + last + " sh -c 'touch holding; while [ ! -e go ]; do sleep 0.01; done' & "
            "while [ ! -e holding ]; do sleep 0.01; done; "
                + programCommand() + " --output-dir ./" + last + " --csv ../" + first
                + "/list.csv games.pgn >/dev/null 2>&1 & rating=$!; "
                  "tries=0; while flock -n "
                + first
                + " true && [ $tries -lt 1000 ]; do tries=$((tries+1)); sleep 0.01; done; "
                  "flock -n "
                + first
                + " true || echo 'held the first while waiting'; "
                  "touch go; wait $rating; echo \"status $?\"");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.output, "held the first while waiting\nstatus 0\n");
        EXPECT_TRUE(std::filesystem::exists(dir / first / "list.csv"));
        EXPECT_TRUE(std::filesystem::exists(dir / last / "rating.dat"));
    }

    // A large game file (past the size from which a regular file is read in parts at once)
    // gives the same reports as the same bytes through a FIFO, which is read from start to end
    // as it comes, on any number of threads (VARNOK_THREADS; 1: in one piece, on one thread).
    TEST(RatingRun, ALargeFileReadsAsTheSameBytesThroughAPipe)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "FIFOs of the program built here";
        }
        TempDir file;
        TempDir fifo;
        bench::GeneratorOptions options;
        options.games = 40000;
        options.programs = 500;
        options.randomPairing = true;
        options.unfinishedShare = 0.02;
        {
            std::ofstream out(file / "games.pgn", std::ios::binary);
            bench::generateGames(options, [&out](std::string_view piece) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            });
        }
        ASSERT_GT(std::filesystem::file_size(file / "games.pgn"), 64u * 1024 * 1024);
        const std::string answers = "1games\n2000\n0\n";
        const RunResult fromFile = runProgram(file.path(), answers);
        const RunResult fromFifo = runProgram(fifo.path(), answers, 60,
            "mkfifo games.pgn && (cat '" + (file / "games.pgn").string() + "' > games.pgn &) && ");
        EXPECT_EQ(fromFile.exitStatus, 0);
        EXPECT_EQ(fromFifo.exitStatus, 0);
        EXPECT_EQ(withoutRunTime(fromFile.output), withoutRunTime(fromFifo.output));
        EXPECT_NE(fromFile.output.find("games.pgn... 500 programs, "), std::string::npos);
        for (const char* report : { "general.dat", "cluster.dat", "rating.dat", "programs.dat" }) {
            EXPECT_TRUE(sameText(readReport(file / report), readReport(fifo / report))) << report;
        }
        for (const char* threads : { "1", "3", "4", "7" }) {
            SCOPED_TRACE(std::string(threads) + " threads");
            TempDir again;
            const RunResult run = runProgram(again.path(), answers, 60,
                "export VARNOK_THREADS=" + std::string(threads) + " && ln -s '"
                    + (file / "games.pgn").string() + "' games.pgn && ");
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(withoutRunTime(run.output), withoutRunTime(fromFile.output));
            for (const char* report :
                { "general.dat", "cluster.dat", "rating.dat", "programs.dat" }) {
                EXPECT_TRUE(sameText(readReport(file / report), readReport(again / report)))
                    << report;
            }
        }
    }

} // namespace
} // namespace varnok
