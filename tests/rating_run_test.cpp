// End-to-end tests of a rating run: the built program in a fresh directory, answers piped in,
// the console lines of the stages, the reports and the exit status, and runs in which a report
// cannot be put in place; the follow mode, whose outputs after every update are those of a
// fresh run on the file cut after its last complete game.
#include "expected_dialogue.h"
#include "game_end_model.h"
#include "game_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // The example file shipped with the program: 301 games between 12 programs, two of them
    // unfinished; counted by hand from its tags.
    TEST(ExampleFile, RatingRunWritesItsReports)
    {
        TempDir dir;
        std::filesystem::copy_file(examplesDir() / "example.pgn", dir / "example.pgn");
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
            std::filesystem::copy_file(examplesDir() / "example.pgn", dir / "example.pgn");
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
            "mkfifo games.pgn && (cat " + shellQuoted(file / "games.pgn") + " > games.pgn &) && ");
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

    // The follow mode's program, running in the background: its console read line by line
    // as it comes, its errors in a file, signals sent to it.
    class FollowingProgram {
    public:
        // `shellSetup` runs in the shell first (variables).
        FollowingProgram(const std::filesystem::path& dir, const std::string& arguments,
            const std::string& shellSetup = "")
        {
            int output[2];
            if (pipe(output) != 0) {
                ADD_FAILURE() << "pipe failed";
                return;
            }
            const std::string command = shellSetup + "exec " + programCommand() + " " + arguments
                + " 2>'" + (errors_ / "errors").string() + "'";
            pid_ = fork();
            if (pid_ == 0) {
                dup2(output[1], 1);
                close(output[0]);
                close(output[1]);
                if (chdir(dir.c_str()) != 0) {
                    _exit(127);
                }
                execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            close(output[1]);
            output_ = output[0];
            fcntl(output_, F_SETFL, O_NONBLOCK);
        }
        ~FollowingProgram()
        {
            if (pid_ > 0 && status_ == NOT_ENDED) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            if (output_ >= 0) {
                close(output_);
            }
        }
        FollowingProgram(const FollowingProgram&) = delete;
        FollowingProgram& operator=(const FollowingProgram&) = delete;

        // The next line of the console that matches `pattern`, passing over the others; empty
        // when none comes within the time limit.
        std::string nextLine(const std::regex& pattern, int seconds = 30)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            for (;;) {
                for (std::size_t end; (end = console_.find('\n', read_)) != std::string::npos;) {
                    const std::string line = console_.substr(read_, end - read_);
                    read_ = end + 1;
                    if (std::regex_match(line, pattern)) {
                        return line;
                    }
                }
                if (std::chrono::steady_clock::now() > deadline || !readMore(100)) {
                    ADD_FAILURE() << "no line came that matches; the console so far:\n" << console_;
                    return "";
                }
            }
        }

        // Sends the signal and waits for the end: the exit status, 128 + the signal that ended
        // it, or -1 when it did not end within the time limit.
        int endWith(int signalNumber, int seconds = 30)
        {
            kill(pid_, signalNumber);
            return ending(seconds);
        }

        // Waits for the end, as endWith, without a signal.
        int ending(int seconds = 30)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < deadline) {
                readMore(10);
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    while (readMore(0)) { }
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return status_;
                }
            }
            return -1;
        }

        // Reads what comes for `milliseconds`.
        void readFor(int milliseconds)
        {
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (std::chrono::steady_clock::now() < deadline && readMore(10)) { }
        }

        const std::string& console() const { return console_; }
        std::string errors() const { return readFile(errors_ / "errors"); }

    private:
        // Reads what has come, waiting up to `milliseconds` for it; false at the end.
        bool readMore(int milliseconds)
        {
            pollfd wait { output_, POLLIN, 0 };
            poll(&wait, 1, milliseconds);
            char buffer[4096];
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got > 0) {
                console_.append(buffer, static_cast<std::size_t>(got));
            }
            return got != 0;
        }

        static constexpr int NOT_ENDED = -2;
        TempDir errors_;
        pid_t pid_ = -1;
        int output_ = -1;
        int status_ = NOT_ENDED;
        std::string console_;
        std::size_t read_ = 0;
    };

    const std::regex FOLLOWING_LINE("Following .*");

    std::size_t occurrences(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size())) {
            ++count;
        }
        return count;
    }

    // An update's line; the bytes read up to are in group 2.
    const std::regex UPDATE_LINE(
        "Update [0-9]+( \\(read again from the start\\))?: [0-9]+ programs, [0-9]+ games, "
        "([0-9]+) bytes, [0-9]+\\.[0-9][0-9] sec");

    // The line of the update that read up to `bytes`, passing over those of earlier updates.
    std::string updateUpTo(FollowingProgram& program, std::size_t bytes)
    {
        return program.nextLine(std::regex("Update [0-9]+( \\(read again from the start\\))?: "
                                           "[0-9]+ programs, [0-9]+ games, "
            + std::to_string(bytes) + " bytes, [0-9]+\\.[0-9][0-9] sec"));
    }

    const char* const FOLLOW_OUTPUTS[]
        = { "general.dat", "cluster.dat", "rating.dat", "programs.dat", "r.csv", "r.json" };

    // The outputs in `dir` are those of a fresh run (not following) on `bytes` as the game file
    // of the same name, with the same options.
    void expectFreshRunOutputs(
        const std::filesystem::path& dir, const std::string& options, const std::string& bytes)
    {
        TempDir fresh;
        writeFile(fresh / "g.pgn", bytes);
        const RunResult run = runCommand(
            fresh.path(), "", "exec " + programCommand() + " " + options + " g.pgn 2>/dev/null");
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        for (const char* output : FOLLOW_OUTPUTS) {
            EXPECT_TRUE(sameText(readFile(fresh / output), readFile(dir / output))) << output;
        }
    }

    void appendTo(const std::filesystem::path& path, const std::string& text)
    {
        std::FILE* file = std::fopen(path.string().c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    // Six games as a tournament manager appends them: engine comments (one with a "[" in it),
    // a bad ECO tag, "\r\n" line ends in two of them, and one game without a marker after
    // its move text, complete only once the next one begins.
    std::string gamesToFollow()
    {
        const auto game = [](const std::string& white, const std::string& black,
                              const std::string& result, const std::string& eco,
                              const std::string& moves) {
            return "[Event \"Live\"]\n[White \"" + white + "\"]\n[Black \"" + black
                + "\"]\n[Result \"" + result + "\"]\n[ECO \"" + eco + "\"]\n\n" + moves + "\n\n";
        };
        return game("Arcturus 3.1", "Bellatrix 12", "1-0", "C20",
                   "1. e4 {+0.30/20 1.2s} e5 {-0.2/18 [pv e5]} 2. Nf3 1-0")
            + withCrLf(game("Bellatrix 12", "Capella 0.9", "1/2-1/2", "D37",
                "1. d4 {book} d5 2. c4 {+0.1/22 0.8s} e6 1/2-1/2"))
            + game("Capella 0.9", "Arcturus 3.1", "0-1", "Z00", "1. c4 e5 0-1")
            + game("Deneb 2024", "Bellatrix 12", "1-0", "A10", "1. Nf3 d5 2. g3 {no marker}")
            + withCrLf(game("Arcturus 3.1", "Deneb 2024", "*", "B01", "1. e4 d5 *"))
            + game("Deneb 2024", "Capella 0.9", "1/2-1/2", "E60", "1. d4 Nf6 1/2-1/2");
    }

    // A place in the text: just after the first `after` from `from` on, moved by `by` bytes.
    std::size_t placeIn(const std::string& text, const std::string& after, std::size_t from = 0,
        std::ptrdiff_t by = 0)
    {
        const std::size_t at = text.find(after, from);
        EXPECT_NE(at, std::string::npos) << after;
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at + after.size()) + by);
    }

    // Games appended in pieces cut at every kind of place; after every update the outputs are
    // those of a fresh run on the bytes then in the file, cut after the last complete game,
    // and each bad ECO tag has its console line once. SIGTERM ends the run with status 0, its
    // outputs in place and no file of its own left.
    TEST(FollowMode, EveryUpdateWritesWhatAFreshRunOnTheCutFileWrites)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        const std::string text = gamesToFollow();
        const std::size_t second = text.find("[Event", 1);
        const struct {
            const char* name;
            std::size_t cut; // the piece ends here
        } pieces[] = {
            { "inside the first tag's name", placeIn(text, "[Ev") },
            { "inside White's name", placeIn(text, "Arctu") },
            { "inside an engine comment", placeIn(text, "{+0.30/2") },
            { "inside a comment after its \"[\"", placeIn(text, "[pv") },
            { "inside the marker", placeIn(text, "2. Nf3 1-") },
            { "after the marker, before its line end", placeIn(text, "2. Nf3 1-0") },
            { "after the line end", placeIn(text, "2. Nf3 1-0\n") },
            { "between \"\\r\" and \"\\n\" in a tag line",
                placeIn(text, "[Event \"Live\"]\r", second) },
            { "inside the Result value", placeIn(text, "[Result \"1/2", second) },
            { "between \"\\r\" and \"\\n\" after the marker", placeIn(text, "e6 1/2-1/2\r") },
            { "between two games", placeIn(text, "e6 1/2-1/2\r\n\r\n") },
            { "the bad ECO game whole, and the next one's tags",
                placeIn(text, "[White \"Deneb 2024\"]") },
            { "the game without a marker, up to the next one's \"[\"",
                placeIn(text, "{no marker}\n\n") },
            { "the next game's first byte", placeIn(text, "{no marker}\n\n[") },
            { "inside a \"\\r\\n\" header", placeIn(text, "[Black \"Deneb", second) },
            { "the rest", text.size() },
        };
        TempDir dir;
        writeFile(dir / "g.pgn", "");
        const std::string options = "--csv r.csv --json r.json --min-games 1";
        FollowingProgram program(dir.path(), "--follow --poll 0.2 " + options + " g.pgn");
        ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
        expectFreshRunOutputs(dir.path(), options, "");
        std::size_t written = 0;
        std::size_t completed = 0;
        std::size_t updates = 0;
        for (const auto& piece : pieces) {
            SCOPED_TRACE(piece.name);
            ASSERT_GT(piece.cut, written);
            appendTo(dir / "g.pgn", text.substr(written, piece.cut - written));
            written = piece.cut;
            if (gamesCompleted(text.substr(0, written)) == completed) {
                continue; // no game completed: no update
            }
            completed = gamesCompleted(text.substr(0, written));
            ++updates;
            const std::size_t end = lastGameEnd(text.substr(0, written));
            ASSERT_NE(updateUpTo(program, end), "");
            expectFreshRunOutputs(dir.path(), options, text.substr(0, end));
        }
        EXPECT_EQ(lastGameEnd(text), text.size());
        EXPECT_GE(updates, 5U);
        EXPECT_EQ(program.endWith(SIGTERM), 0);
        // An update for each growth that completed a game, and none for the others.
        EXPECT_EQ(occurrences(program.console(), "\nUpdate "), updates) << program.console();
        expectFreshRunOutputs(dir.path(), options, text);
        // "Z00" is the one bad ECO tag: its line once, however often the file was rated again.
        EXPECT_EQ(occurrences(program.console(), "Fehler bei ECO-Zuordnung !\n"), 1U)
            << program.console();
        EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string> { "cluster.dat", "g.pgn", "general.dat", "programs.dat",
                "r.csv", "r.json", "rating.dat" }));
        EXPECT_EQ(program.errors(), "");
    }

    // A file put in the place of the followed one, and one cut shorter, are read again from
    // the start into a fresh store.
    TEST(FollowMode, AFileReplacedOrCutShorterIsReadAgainFromTheStart)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        const std::string text = gamesToFollow();
        const std::size_t third = placeIn(text, "1. c4 e5 0-1\n\n");
        TempDir dir;
        writeFile(dir / "g.pgn", text);
        const std::string options = "--csv r.csv --json r.json";
        FollowingProgram program(dir.path(), "--follow --poll 0.2 " + options + " g.pgn");
        ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
        expectFreshRunOutputs(dir.path(), options, text);

        const struct {
            const char* name;
            std::string bytes;
            bool replace; // a new file renamed into its place, or the file itself written anew
        } rows[] = {
            { "a shorter file put in its place", text.substr(third), true },
            { "a longer file put in its place", text + text.substr(0, third), true },
            { "the file cut shorter and written again", text.substr(0, third), false },
            { "the file emptied", "", false },
            { "games in the empty file", text.substr(0, third), false },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            if (row.replace) {
                writeFile(dir / "new.pgn", row.bytes);
                std::filesystem::rename(dir / "new.pgn", dir / "g.pgn");
            } else {
                writeFile(dir / "g.pgn", row.bytes);
            }
            ASSERT_NE(updateUpTo(program, lastGameEnd(row.bytes)), "");
            expectFreshRunOutputs(dir.path(), options, row.bytes.substr(0, lastGameEnd(row.bytes)));
        }
        EXPECT_EQ(program.endWith(SIGINT), 0);
        // Every row but the last reads again.
        EXPECT_GE(occurrences(program.console(), "(read again from the start)"), 4U)
            << program.console();
    }

    // A file of a few megabytes, its start read the fast way at the first reading: the first
    // reading writes what a fresh run on the file cut after its last complete game writes,
    // wherever the file ends (inside a comment, a marker or a tag of its last games), on one
    // thread and on two, and so does the update after the rest is appended. Each bad ECO tag,
    // one near the start and one near the end, has its console line once.
    TEST(FollowMode, AFirstReadingOfALargeFileWritesWhatAFreshRunWrites)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        bench::GeneratorOptions generated;
        generated.games = 1500;
        generated.programs = 12;
        std::string text = bench::generateGamesText(generated);
        ASSERT_GT(text.size(), std::size_t { 2 } << 20);
        text[placeIn(text, "[ECO \"")] = 'Z'; // a bad ECO tag in the first game
        const std::size_t last = text.size();
        text += gamesToFollow();
        const struct {
            const char* name;
            std::size_t cut;
            int threads;
        } rows[] = {
            { "inside an engine comment", placeIn(text, "{+0.30/2", last), 2 },
            { "inside the marker", placeIn(text, "2. Nf3 1-", last), 1 },
            { "after the marker's line", placeIn(text, "2. Nf3 1-0\n", last), 2 },
            { "inside a \"\\r\\n\" header", placeIn(text, "[Black \"Capel", last), 2 },
            { "the game without a marker, up to the next one's \"[\"",
                placeIn(text, "{no marker}\n\n", last), 1 },
            { "inside the last game's header",
                placeIn(text, "[White \"Deneb 2024\"]\n[Bl", placeIn(text, "{no marker}", last)),
                2 },
        };
        const std::string options = "--csv r.csv --json r.json";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "g.pgn", text.substr(0, row.cut));
            FollowingProgram program(dir.path(),
                "--follow --poll 0.2 --threads " + std::to_string(row.threads) + " " + options
                    + " g.pgn");
            ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
            expectFreshRunOutputs(
                dir.path(), options, text.substr(0, lastGameEnd(text.substr(0, row.cut))));
            appendTo(dir / "g.pgn", text.substr(row.cut));
            ASSERT_NE(updateUpTo(program, text.size()), "");
            expectFreshRunOutputs(dir.path(), options, text);
            EXPECT_EQ(program.endWith(SIGTERM), 0);
            EXPECT_EQ(occurrences(program.console(), "Fehler bei ECO-Zuordnung !\n"), 2U)
                << program.console();
            EXPECT_EQ(program.errors(), "");
        }
    }

    // Ctrl-C and SIGTERM end the run with status 0 at once, however long the interval, with
    // the outputs of the last update in place; a second one while the first is handled ends
    // it too. Other signals end it as they end any run.
    TEST(FollowMode, TheSignalsThatStopItEndItCleanly)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals of the program built here";
        }
        const std::string text = gamesToFollow();
        const std::size_t first = placeIn(text, "2. Nf3 1-0\n");
        const struct {
            int signalNumber;
            int status;
        } rows[] = { { SIGTERM, 0 }, { SIGINT, 0 }, { SIGHUP, 128 + SIGHUP } };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.signalNumber);
            TempDir dir;
            writeFile(dir / "g.pgn", text.substr(0, first));
            // An interval far longer than the test may last.
            FollowingProgram program(dir.path(), "--follow --poll 3600 g.pgn");
            ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
            appendTo(dir / "g.pgn", text.substr(first));
            ASSERT_NE(updateUpTo(program, text.size()), "");
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(program.endWith(row.signalNumber), row.status);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            expectFreshRunOutputs(dir.path(), "", text);
            EXPECT_EQ(filesIn(dir.path()),
                (std::vector<std::string> {
                    "cluster.dat", "g.pgn", "general.dat", "programs.dat", "rating.dat" }));
        }
    }

    // Growths that complete no game, each given time to be seen: empty lines and comments
    // after a game, the next game's tags, its first "[" after an empty line. None prints a
    // line or writes an output again; the game they lead to is the first update.
    TEST(FollowMode, AGrowthThatCompletesNoGameChangesNothing)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        const std::string text = gamesToFollow();
        const std::size_t first = placeIn(text, "2. Nf3 1-0\n");
        const std::size_t second = placeIn(text, "e6 1/2-1/2\r\n");
        const struct {
            const char* name;
            std::size_t cut; // the growth ends here
        } growths[] = {
            { "an empty line", first + 1 },
            { "the next game's \"[\"", first + 2 },
            { "its tags", placeIn(text, "[ECO \"D37\"]\r\n", first) },
            { "its move text, the marker, its line end", second },
            { "an empty line of \"\\r\\n\"", second + 2 },
        };
        TempDir dir;
        writeFile(dir / "g.pgn", text.substr(0, first));
        FollowingProgram program(dir.path(), "--follow --poll 0.2 --csv r.csv g.pgn");
        ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
        const auto inodeOf = [&dir](const char* output) {
            struct stat status {};
            EXPECT_EQ(stat((dir / output).c_str(), &status), 0) << output;
            return status.st_ino;
        };
        // The inodes of the outputs: each output written again is a new file put in place.
        const auto inodes = [&inodeOf] {
            return std::vector<ino_t> { inodeOf("general.dat"), inodeOf("rating.dat"),
                inodeOf("r.csv") };
        };
        std::vector<ino_t> before = inodes();
        std::size_t written = first;
        for (const auto& growth : growths) {
            SCOPED_TRACE(growth.name);
            appendTo(dir / "g.pgn", text.substr(written, growth.cut - written));
            written = growth.cut;
            if (written == second) {
                ASSERT_NE(updateUpTo(program, second), "");
                EXPECT_NE(inodes(), before);
                before = inodes();
                continue;
            }
            program.readFor(1000); // five looks at the file, besides its notification
            EXPECT_EQ(occurrences(program.console(), "\nUpdate "), written < second ? 0U : 1U)
                << program.console();
            EXPECT_EQ(inodes(), before);
        }
        EXPECT_EQ(program.endWith(SIGTERM), 0);
        EXPECT_EQ(occurrences(program.console(), "\nUpdate "), 1U) << program.console();
        EXPECT_TRUE(std::regex_search(program.console(),
            std::regex("\nUpdate 1: 3 programs, 2 games, " + std::to_string(second) + " bytes")))
            << program.console();
        EXPECT_EQ(program.errors(), "");
        expectFreshRunOutputs(dir.path(), "--csv r.csv", text.substr(0, second + 2));
    }

    // The runs of the model's tests: the page made at one date.
    const std::string MODEL_RUN_SETUP = "export SOURCE_DATE_EPOCH=86400; ";

    // The likelihood model's outputs while it waits for more games: what a fresh run without
    // its options writes, with the model's parts saying that it waits and why, the reason of
    // the refusal of a fresh run with them (status 2).
    void expectWaitingModelOutputs(const std::filesystem::path& dir,
        const std::string& plainOptions, const std::string& modelOptions,
        const std::string& bytes, const std::string& reasonBegins)
    {
        TempDir refused;
        writeFile(refused / "g.pgn", bytes);
        const RunResult refusal = runCommand(refused.path(), "",
            MODEL_RUN_SETUP + "exec " + programCommand() + " " + plainOptions + " " + modelOptions
                + " g.pgn 2>&1 >/dev/null");
        ASSERT_EQ(refusal.exitStatus, 2) << refusal.output;
        EXPECT_EQ(filesIn(refused.path()), std::vector<std::string> { "g.pgn" });
        // "varnok: no game was won ... --white\n" as a sentence: "No game was won ... --white."
        ASSERT_TRUE(refusal.output.starts_with("varnok: ")) << refusal.output;
        std::string reason = refusal.output.substr(8);
        ASSERT_EQ(reason.find('\n'), reason.size() - 1) << refusal.output;
        ASSERT_TRUE(reason.ends_with("\n")) << refusal.output;
        reason.back() = '.';
        reason.front()
            = static_cast<char>(std::toupper(static_cast<unsigned char>(reason.front())));
        EXPECT_TRUE(reason.starts_with(reasonBegins)) << reason;

        TempDir fresh;
        writeFile(fresh / "g.pgn", bytes);
        const RunResult run = runCommand(fresh.path(), "",
            MODEL_RUN_SETUP + "exec " + programCommand() + " " + plainOptions + " g.pgn 2>&1");
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        for (const std::string& output : filesIn(fresh.path())) {
            if (output.ends_with(".dat") || output == "pairs.csv") {
                EXPECT_TRUE(sameText(readFile(fresh / output), readFile(dir / output))) << output;
            }
        }
        if (std::filesystem::exists(fresh / "r.csv")) {
            // The model's columns, empty, and the bound "waiting".
            std::string csv;
            const std::string plain = readFile(fresh / "r.csv");
            for (std::size_t at = 0, end; (end = plain.find("\r\n", at)) != std::string::npos;
                 at = end + 2) {
                csv += plain.substr(at, end - at)
                    + (at == 0 ? ",ml_rank,ml_elo,ml_error,ml_los_next,ml_bound\r\n"
                               : ",,,,,waiting\r\n");
            }
            EXPECT_TRUE(sameText(csv, readFile(dir / "r.csv")));
        }
        if (std::filesystem::exists(fresh / "r.json")) {
            // {"waiting": the reason} for the model, and "ml": null in every program.
            std::string json = readFile(fresh / "r.json");
            ASSERT_EQ(reason.find_first_of("\"\\"), std::string::npos) << reason;
            const std::size_t programs = json.find(",\n  \"programs\": [");
            ASSERT_NE(programs, std::string::npos);
            json.insert(programs, ",\n  \"model\": {\"waiting\": \"" + reason + "\"}");
            const std::string opponents = ", \"opponents\": [";
            for (std::size_t at = 0; (at = json.find(opponents, at)) != std::string::npos;
                 at += opponents.size() + 12) {
                json.insert(at, ", \"ml\": null");
            }
            EXPECT_TRUE(sameText(json, readFile(dir / "r.json")));
        }
        if (std::filesystem::exists(fresh / "p.html")) {
            // The reason in place of the model's figures.
            std::string html = readFile(fresh / "p.html");
            std::string escaped;
            for (const char c : reason) {
                escaped += c == '\'' ? std::string("&#39;")
                    : c == '&'       ? std::string("&amp;")
                    : c == '<'       ? std::string("&lt;")
                    : c == '>'       ? std::string("&gt;")
                                     : std::string(1, c);
            }
            const std::size_t end = html.find("</div>\n</header>");
            ASSERT_NE(end, std::string::npos);
            html.insert(end,
                "<table>\n<tr><th>Likelihood model<td>waits for more games: " + escaped
                    + "\n</table>\n");
            EXPECT_TRUE(sameText(html, readFile(dir / "p.html")));
        }
        if (modelOptions.find("--ml-list ml.txt") != std::string::npos) {
            EXPECT_TRUE(sameText("Maximum-likelihood rating list\n\nNo list yet: the model waits "
                                 "for more games.\n"
                    + reason + "\n",
                readReport(dir / "ml.txt")));
        }
        if (modelOptions.find("--los-matrix los.csv") != std::string::npos) {
            EXPECT_EQ(readFile(dir / "los.csv"), "name\r\n");
        }
        if (modelOptions.find("--error-matrix err.csv") != std::string::npos) {
            EXPECT_EQ(readFile(dir / "err.csv"), "name\r\n");
        }
    }

    // The outputs of a fresh run on `bytes` with `options`, compared with those in `dir`.
    void expectFreshModelOutputs(
        const std::filesystem::path& dir, const std::string& options, const std::string& bytes)
    {
        TempDir fresh;
        writeFile(fresh / "g.pgn", bytes);
        const RunResult run = runCommand(fresh.path(), "",
            MODEL_RUN_SETUP + "exec " + programCommand() + " " + options + " g.pgn 2>&1");
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        for (const std::string& output : filesIn(fresh.path())) {
            EXPECT_TRUE(sameText(readFile(fresh / output), readFile(dir / output))) << output;
        }
    }

    std::string gameOf(
        const std::string& white, const std::string& black, const std::string& result)
    {
        return "[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \"" + result
            + "\"]\n\n1. e4 e5 " + result + "\n\n";
    }

    // A live list with the likelihood model from an event's first game: while the games do not
    // allow a fit (an anchor that has not played yet, no game won by Black, a likelihood that
    // keeps rising), every update writes the reports and the exports, the model's outputs
    // saying that it waits and why, with a warning for each new reason; once they do, the
    // outputs are a fresh run's, byte for byte.
    TEST(FollowMode, TheLikelihoodModelWaitsForTheGamesThatAllowAFit)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        const char* const anchorNotYet = "The anchor 'Capella <0.9> & Co' names no program";
        const char* const noBlackWin = "No game was won by Black";
        const char* const risingLikelihood = "These games give "; // no finite estimate
        const struct {
            const char* name;
            std::string plainOptions; // the options of the outputs without the model
            std::string modelOptions;
            std::size_t gamesAtStart;
            std::vector<std::string> games;
            std::vector<const char*> reasons; // at the first reading and after each update;
                                              // empty once it fits
        } rows[] = {
            { "every output, an anchor that plays from the second game",
                "--csv r.csv --json r.json --html p.html --pairs pairs.csv --min-games 1",
                "--ml-list ml.txt --los-matrix los.csv --error-matrix err.csv --anchor 'Capella "
                "<0.9> & Co=2500'",
                0,
                { gameOf("Arcturus 3.1", "Bellatrix 12", "1-0"),
                    gameOf("Capella <0.9> & Co", "Arcturus 3.1", "1-0"),
                    gameOf("Bellatrix 12", "Capella <0.9> & Co", "0-1"),
                    gameOf("Arcturus 3.1", "Capella <0.9> & Co", "1/2-1/2") },
                { anchorNotYet, anchorNotYet, noBlackWin, "", "" } },
            // The classic prior's draws do not hold D back: it grows with the lead.
            { "a program that never lost, at the first reading", "--json r.json",
                "--white 0 --prior-classic 2 --ml-list ml.txt", 2,
                { gameOf("Arcturus 3.1", "Bellatrix 12", "1-0"),
                    gameOf("Bellatrix 12", "Arcturus 3.1", "1/2-1/2"),
                    gameOf("Arcturus 3.1", "Bellatrix 12", "1/2-1/2"),
                    gameOf("Bellatrix 12", "Arcturus 3.1", "1-0") },
                { risingLikelihood, risingLikelihood, "" } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            std::string text;
            for (std::size_t g = 0; g < row.gamesAtStart; ++g) {
                text += row.games[g];
            }
            TempDir dir;
            writeFile(dir / "g.pgn", text);
            const std::string options = row.plainOptions + " " + row.modelOptions;
            FollowingProgram program(
                dir.path(), "--follow --poll 0.2 " + options + " g.pgn", MODEL_RUN_SETUP);
            ASSERT_NE(program.nextLine(std::regex(
                          "Fitting the likelihood model\\.\\.\\. waiting for more games")),
                "");
            ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
            std::vector<std::string> warnings; // how each begins
            std::string lastReason;
            for (std::size_t g = row.gamesAtStart;; ++g) {
                const std::string reason = row.reasons[g - row.gamesAtStart];
                SCOPED_TRACE(text.size());
                if (!reason.empty()) {
                    expectWaitingModelOutputs(
                        dir.path(), row.plainOptions, row.modelOptions, text, reason);
                } else {
                    expectFreshModelOutputs(dir.path(), options, text);
                }
                if (!reason.empty() && reason != lastReason) {
                    // As a part of the line: "the anchor ...", "no game was won ...".
                    std::string warning
                        = "varnok: warning: the likelihood model waits for more games: " + reason;
                    char& first = warning[warning.size() - reason.size()];
                    first = static_cast<char>(std::tolower(static_cast<unsigned char>(first)));
                    warnings.push_back(warning);
                }
                lastReason = reason;
                if (g == row.games.size()) {
                    break;
                }
                text += row.games[g];
                appendTo(dir / "g.pgn", row.games[g]);
                ASSERT_NE(updateUpTo(program, text.size()), "");
            }
            EXPECT_EQ(program.endWith(SIGTERM), 0);
            // A warning for each new reason, once.
            const std::string errors = program.errors();
            std::vector<std::string> lines;
            for (std::size_t at = 0, end; (end = errors.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                lines.push_back(errors.substr(at, end - at));
            }
            ASSERT_EQ(lines.size(), warnings.size()) << errors;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                EXPECT_TRUE(lines[k].starts_with(warnings[k])) << lines[k];
            }
        }
    }

    // What no game can mend ends the follower with status 2, as it refuses a fresh run, at the
    // first reading or at the update that shows it, the outputs of the update before in place;
    // it is found even where the model waits for another reason.
    TEST(FollowMode, WhatNoGameCanMendEndsIt)
    {
        if (!programIsNative()) {
            GTEST_SKIP() << "signals and file notification of the program built here";
        }
        const std::string win = gameOf("Arcturus 3.1", "Bellatrix 12", "1-0");
        const std::string draw = gameOf("Bellatrix 12", "Arcturus 3.1", "1/2-1/2");
        const std::string deneb = gameOf("Deneb 2024", "Arcturus 3.1", "0-1");
        const std::string drawImpossible = "varnok: a draw parameter of 0 makes a draw impossible";
        const struct {
            const char* name;
            std::string options;
            std::string atStart;
            std::string appended; // empty: the first reading ends it
            std::string errorBegins;
            bool freshRunSaysSo; // else a fresh run names first what the follower waits for
        } rows[] = {
            { "a draw parameter of 0 with the classic prior's draws, at the first game",
                "--draw 0 --prior-classic 2 --ml-list ml.txt --json r.json", "", win,
                drawImpossible, true },
            { "a draw parameter of 0 at the first drawn game, no prior",
                "--prior 0 --white 0 --draw 0 --ml-list ml.txt", win, draw, drawImpossible, true },
            { "a draw parameter of 0 while the model waits for an anchor",
                "--draw 0 --prior-classic 2 --anchor 'Deneb 2024=2500' --ml-list ml.txt", "", win,
                drawImpossible, false },
            { "an anchor given two ratings, once its program plays",
                "--anchor 'Deneb 2024=2500' --anchors an.csv --ml-list ml.txt", win + draw, deneb,
                "varnok: ", true },
            { "a drawn game with a draw parameter of 0 at the first reading",
                "--prior 0 --draw 0 --white 0 --ml-list ml.txt", win + draw, "", drawImpossible,
                true },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            writeFile(dir / "g.pgn", row.atStart);
            writeFile(dir / "an.csv", "\"Deneb 2024\",2600\n");
            FollowingProgram program(dir.path(), "--follow --poll 0.2 " + row.options + " g.pgn");
            if (row.appended.empty()) {
                EXPECT_EQ(program.ending(), 2);
                EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string> { "an.csv", "g.pgn" }));
            } else {
                ASSERT_NE(program.nextLine(FOLLOWING_LINE), "");
                std::vector<std::string> outputs;
                for (const std::string& output : filesIn(dir.path())) {
                    outputs.push_back(readFile(dir / output));
                }
                appendTo(dir / "g.pgn", row.appended);
                EXPECT_EQ(program.ending(), 2);
                std::size_t k = 0;
                for (const std::string& output : filesIn(dir.path())) {
                    if (output != "g.pgn") {
                        EXPECT_TRUE(sameText(outputs.at(k), readFile(dir / output))) << output;
                    }
                    ++k;
                }
                EXPECT_EQ(k, outputs.size());
            }
            const std::string errors = program.errors();
            ASSERT_TRUE(errors.ends_with("\n")) << errors;
            const std::size_t lastLine = errors.rfind('\n', errors.size() - 2) + 1;
            EXPECT_TRUE(errors.substr(lastLine).starts_with(row.errorBegins)) << errors;
            // A fresh run on the file refuses it, with the same line.
            TempDir fresh;
            writeFile(fresh / "g.pgn", row.atStart + row.appended);
            writeFile(fresh / "an.csv", "\"Deneb 2024\",2600\n");
            const RunResult refusal = runCommand(fresh.path(), "",
                "exec " + programCommand() + " " + row.options + " g.pgn 2>&1 >/dev/null");
            EXPECT_EQ(refusal.exitStatus, 2);
            EXPECT_EQ(errors.substr(lastLine) == refusal.output, row.freshRunSaysSo)
                << refusal.output;
            EXPECT_EQ(program.console().find("Update "), std::string::npos) << program.console();
        }
    }

} // namespace
} // namespace varnok
