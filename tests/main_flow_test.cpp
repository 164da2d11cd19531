// End-to-end tests of the dialogue of a rating run: the built program in a fresh directory,
// answers piped in, console output and exit status compared with texts worked out by hand.
#include "expected_dialogue.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;

    const std::string ONE_GAME = "[Event \"e\"]\n[White \"A\"]\n[Black \"B\"]\n[Result "
                                 "\"1-0\"]\n[ECO \"C20\"]\n\n1. e4 e5 1-0\n";

    TEST(MainFlow, RatingRunPrintsTheWholeDialogue)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const RunResult run = runProgram(dir.path(), "1games\n2000\n0\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(withoutRunTime(run.output),
            ratingRunOutput("games.pgn", 2, 1) + "Analysing database structure... 1 cluster(s)\n"
                + "Calculating ELO ratings... 2 iterations\n" + SUMMARY + "CPU time = T sec\n");
    }

    TEST(MainFlow, TournamentAsksNoMinimumNumberOfGames)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const RunResult run = runProgram(dir.path(), "2games\n2000\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(withoutRunTime(run.output),
            MENU + "\nName of pgn-file = Start Elo = \nReading games.pgn... 2 programs, 1 games\n"
                + "Analysing database structure... 1 cluster(s)\n"
                + "Calculating ELO ratings... 2 iterations\n" + SUMMARY + "CPU time = T sec\n");
    }

    TEST(MainFlow, FileNamesAsTyped)
    {
        struct Row {
            const char* name;
            std::string onDisk; // the game file present in the directory
            std::string input;
            std::string opened; // the name on the reading line, or empty when it fails
            std::string failed; // the name in the failure message
            std::string hint = ""; // the line after it
        };
        const std::vector<Row> rows = {
            { "key and name on one line", "games.pgn", "1games\n0\n0\n", "games.pgn", "" },
            { "Windows line ends", "games.pgn", "1games\r\n0\r\n0\r\n", "games.pgn", "" },
            { "an empty Windows line is passed over", "games.pgn", "1\r\n\r\ngames\r\n0\r\n0\r\n",
                "games.pgn", "" },
            { "an empty line is passed over", "games.pgn", "1\ngames\n0\n0\n", "games.pgn", "" },
            { "several empty lines", "games.pgn", "1\n\n\ngames\n0\n0\n", "games.pgn", "" },
            { "blanks are part of the name", " my games .pgn", "1 my games \n0\n0\n",
                " my games .pgn", "" },
            { "a typed extension is doubled, and the file it meant is named", "games.pgn",
                "1games.pgn\n0\n0\n", "", "games.pgn.pgn",
                "(games.pgn is there: type its name without \".pgn\", which is always added.)\n" },
            { "a typed extension of a file that is not there either", "games.pgn",
                "1other.pgn\n0\n0\n", "", "other.pgn.pgn" },
            { "a typed extension naming a directory", "", "1dir.pgn\n0\n0\n", "", "dir.pgn.pgn" },
            { "a missing file", "games.pgn", "1other\n0\n0\n", "", "other.pgn" },
            { "a long name", std::string(120, 'g') + ".pgn",
                "1" + std::string(120, 'g') + "\n0\n0\n", std::string(120, 'g') + ".pgn", "" },
            { "a directory is no game file", "", "1dir\n0\n0\n", "", "dir.pgn" },
            { "a zero byte ends the name", "games.pgn", "1games\0x.pgn\n0\n0\n"s,
                "games.pgn", "" },
            { "a name that begins with a zero byte", "games.pgn",
                "1\0games\n0\n0\n"s, "", ".pgn" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            if (!row.onDisk.empty()) {
                writeFile(dir / row.onDisk, ONE_GAME);
            }
            std::filesystem::create_directory(dir / "dir.pgn");
            const RunResult run = runProgram(dir.path(), row.input);
            EXPECT_EQ(run.exitStatus, 0);
            if (row.failed.empty()) {
                EXPECT_EQ(run.output.rfind(ratingRunOutput(row.opened, 2, 1), 0), 0u) << run.output;
                EXPECT_TRUE(std::filesystem::exists(dir / "rating.dat"));
            } else {
                EXPECT_EQ(run.output,
                    MENU
                        + "\nName of pgn-file = Start Elo = Minimum number of games = \nFAILURE - "
                          "Unable to open "
                        + row.failed + "\n" + row.hint);
                for (const char* report :
                    { "general.dat", "cluster.dat", "rating.dat", "programs.dat" }) {
                    EXPECT_FALSE(std::filesystem::exists(dir / report)) << report;
                }
            }
        }
    }

    TEST(MainFlow, OtherKeysAtTheMenuAreDroppedSilently)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const RunResult run = runProgram(dir.path(), "x0 4\n\nY1games\n0\n0\n");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output.rfind(ratingRunOutput("games.pgn", 2, 1), 0), 0u) << run.output;
    }

    // Bytes that are no menu key cost next to nothing, however many there are: 200 MB of them
    // before the key go at the speed of reading the input. A check of the terminal and a flush
    // for each byte take some thirty times as long, far past the limit, which is measured on
    // this machine (so the limit is no race).
    TEST(MainFlow, ManyOtherKeysBeforeTheMenuKeyAreQuick)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const std::size_t bytes = 200'000'000;
        const RunResult run = runProgram(dir.path(), std::string(bytes, 'x') + "1games\n0\n0\n",
            readingTimeLimit(dir.path(), bytes));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output.rfind(ratingRunOutput("games.pgn", 2, 1), 0), 0u) << run.output;
    }

    // Answers refused at a number prompt cost no write each: the prompts they bring back are
    // written out together, when the program is about to wait for more input. Ten million of
    // them take a few seconds more than the input takes to read when each prompt is flushed
    // on its own, well past the limit, which is measured on this machine.
    TEST(MainFlow, ManyRefusedAnswersAreQuick)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const std::size_t refused = 10'000'000;
        std::string answers;
        answers.reserve(2 * refused);
        for (std::size_t k = 0; k < refused; ++k) {
            answers += "x\n";
        }
        const RunResult run = runProgram(dir.path(), "2games\n" + answers + "0\n",
            readingTimeLimit(dir.path(), answers.size()));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        std::string prompts;
        prompts.reserve(12 * (refused + 1));
        for (std::size_t k = 0; k <= refused; ++k) {
            prompts += "Start Elo = ";
        }
        const std::string expected = MENU + "\nName of pgn-file = " + prompts + "\nReading ";
        EXPECT_EQ(run.output.compare(0, expected.size(), expected), 0)
            << run.output.substr(0, 200);
    }

    TEST(MainFlow, EndOfInputEndsTheRunAtEveryPrompt)
    {
        struct Row {
            const char* name;
            std::string input;
            std::string output;
        };
        const std::vector<Row> rows = {
            { "no input at all", "", MENU },
            { "only other keys at the menu", "abc\n", MENU },
            { "at the file name", "1", MENU + "\nName of pgn-file = " },
            { "at the file name after empty lines", "1\n\n", MENU + "\nName of pgn-file = " },
            { "at the start rating", "1games\n", MENU + "\nName of pgn-file = Start Elo = " },
            { "at the minimum games", "1games\n2000\n",
                MENU + "\nName of pgn-file = Start Elo = Minimum number of games = " },
            { "after a refused number", "2games\nx",
                MENU + "\nName of pgn-file = Start Elo = Start Elo = " },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "games.pgn", ONE_GAME);
            const RunResult run = runProgram(dir.path(), row.input);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.output, row.output);
            EXPECT_FALSE(std::filesystem::exists(dir / "general.dat"));
        }
    }

    TEST(MainFlow, NumbersThatAreNotNumbersAreAskedAgain)
    {
        struct Row {
            const char* name;
            std::string answers; // after the file name
            std::string prompts; // what the prompts print
            std::string shown; // the shown rating of the winner in rating.dat
        };
        const std::string both = "Start Elo = Minimum number of games = ";
        const std::vector<Row> rows = {
            { "plain", "2000\n0\n", both, "2300" },
            { "both on one line", "2000 0\n", both, "2300" },
            { "a word", "abc\n2000\n0\n", "Start Elo = " + both, "2300" },
            { "the rest of the line goes too", "abc 1500\n2000\n0\n", "Start Elo = " + both,
                "2300" },
            { "digits followed by letters", "20x0\n2000\n0\n", "Start Elo = " + both, "2300" },
            { "a lone sign", "-\n+2000\n0\n", "Start Elo = " + both, "2300" },
            { "a decimal point", "2000.5\n2000\n0\n", "Start Elo = " + both, "2300" },
            { "above the 32-bit range", "2147483648\n2000\n0\n", "Start Elo = " + both, "2300" },
            { "far above the range", "99999999999999999999999\n2000\n0\n", "Start Elo = " + both,
                "2300" },
            { "below the range", "-2147483649\n2000\n0\n", "Start Elo = " + both, "2300" },
            { "at the minimum games", "2000\nmany\n-5\n",
                both + "Minimum number of games = ", "2300" },
            { "negative", "-100\n0\n", both, " 200" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "games.pgn", ONE_GAME);
            const RunResult run = runProgram(dir.path(), "1games\n" + row.answers);
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(
                run.output.rfind(
                    MENU + "\nName of pgn-file = " + row.prompts + "\nReading games.pgn... ", 0),
                0u)
                << run.output;
            const std::string ratings = readReport(dir / "rating.dat");
            EXPECT_NE(ratings.find("  1 A                              : " + row.shown + " "),
                std::string::npos)
                << ratings;
        }
    }

#if VARNOK_RUNS_PROGRAM
    // At a terminal, whatever signal ends the run at the menu, the terminal gets its echo and
    // its line editing back; the run still dies of that signal. A closed console pipe
    // (SIGPIPE) ends nothing: the menu still takes its key.
    TEST(MainFlow, TheTerminalIsRestoredWhateverEndsTheRun)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and terminals of the program built here";
        }
        std::vector<int> signals
            = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU };
#if !defined(VARNOK_SANITIZE)
        signals.push_back(SIGSEGV);
#endif
        for (const int signalNumber : signals) {
            SCOPED_TRACE(strsignal(signalNumber));
            TempDir dir;
            const TerminalRun run
                = runAtTerminal(dir.path(), "ulimit -c 0; exec " + programCommand(),
                    { { "", "(3) Single competition\n" }, { "", "", true, signalNumber } }, 20);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.endingSignal, signalNumber);
            EXPECT_TRUE(run.lineModeAtEnd);
        }
        TempDir dir;
        const TerminalRun run = runAtTerminal(dir.path(), "exec " + programCommand(),
            { { "", "(3) Single competition\n" }, { "", "", true, SIGPIPE },
                { "3", "Wins   = ", true }, { "\x04", "" } },
            20);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.screen, MENU + "\n\nWins   = ");
    }

    // Ctrl-D at the menu ends the input at a terminal as at the end of a pipe: status 0.
    TEST(MainFlow, CtrlDAtTheMenuEndsTheInput)
    {
        TempDir dir;
        const TerminalRun run = runAtTerminal(dir.path(), "exec " + programCommand(),
            { { "", "(3) Single competition\n" }, { "x\x04", "", true } }, 20);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.screen, MENU);
        EXPECT_TRUE(run.lineModeAtEnd);
    }

    // Stopped at the menu (Ctrl-Z), the run gives the terminal back as it found it; resumed,
    // it takes key mode again: the menu key needs no Enter and is not shown.
    TEST(MainFlow, AStoppedRunGivesTheTerminalBackAndTakesItAgain)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and terminals of the program built here";
        }
        TempDir dir;
        const TerminalRun run = runAtTerminal(dir.path(), "exec " + programCommand(),
            { { "", "(3) Single competition\n" }, { "", "", true, SIGTSTP },
                { "", "", false, SIGCONT, true }, { "3", "Wins   = ", true },
                { "1\r", "Draws  = " }, { "0\r", "Losses = " }, { "1\r", "Av.Op. Elo = " },
                { "2400\r", "(y/n) ? " }, { "n", "", true } },
            20);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.screen.rfind(MENU + "\n\nWins   = 1\nDraws  = 0\nLosses = 1\n", 0), 0u)
            << run.screen;
        EXPECT_TRUE(run.lineModeAtEnd);
    }
#endif

#if VARNOK_RUNS_PROGRAM && !defined(VARNOK_SANITIZE)
    // Only the bytes of the file name before a zero byte count, and the rest of its line is
    // dropped as it comes: 300 MB of zero bytes after the name run in 250 MB of address space
    // (the whole line once took it some 500 MB). A sanitizer reserves far more address space
    // of its own than any such limit.
    TEST(MainFlow, ALongLineAfterAZeroByteInTheNameTakesNoMemory)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "address space limits are the native program's";
        }
        TempDir dir;
        writeFile(dir / "games.pgn", ONE_GAME);
        const RunResult run = runCommand(dir.path(), "",
            "(printf 1games; head -c 300000000 /dev/zero; printf '\\n0\\n0\\n') | "
            "(ulimit -v 250000; exec "
                + programCommand() + ")");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.output.rfind(ratingRunOutput("games.pgn", 2, 1), 0), 0u) << run.output;
    }
#endif

} // namespace
} // namespace varnok
