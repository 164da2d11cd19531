// The likelihood model end to end, on the databases where it cannot give every program a finite
// rating and an error: a core of one program, a chain, a small match whose samples have no
// maximum, values given far out. No list, export or page holds NaN or infinity as a result
// (only the "+inf" and "-inf" of an unbounded rating), every export parses (the test support
// reads each with Python's json and csv modules), and what cannot be fitted ends the run with
// one line that names what did not converge.
#include "test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;
    namespace fs = std::filesystem;

    struct Outcome {
        int status = -1;
        std::string output; // standard output
        std::string errors; // standard error
    };

    Outcome varnok(const fs::path& dir, const std::string& arguments)
    {
        const TempDir errors;
        const RunResult run = runCommand(dir, "",
            "exec " + programCommand() + " " + arguments + " 2>'" + (errors / "errors").string()
                + "'");
        EXPECT_FALSE(run.timedOut) << arguments;
        return { run.exitStatus, normaliseLineEnds() ? withUnixLineEnds(run.output) : run.output,
            readReport(errors / "errors") };
    }

    std::string game(const std::string& white, const std::string& black, const std::string& result)
    {
        return "[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \"" + result
            + "\"]\n\n" + result + "\n\n";
    }

    // White's wins, draws and losses against Black, in that colour order.
    std::string games(
        const std::string& white, const std::string& black, int wins, int draws, int losses)
    {
        std::string text;
        for (int k = 0; k < wins; ++k) {
            text += game(white, black, "1-0");
        }
        for (int k = 0; k < draws; ++k) {
            text += game(white, black, "1/2-1/2");
        }
        for (int k = 0; k < losses; ++k) {
            text += game(white, black, "0-1");
        }
        return text;
    }

    // A beat B in all six games, three with each colour: every game has an unbounded program.
    std::string swept()
    {
        return games("A", "B", 3, 0, 0) + games("B", "A", 0, 0, 3);
    }

    // Top beat Middle in all 40 games, Middle beat Bottom in all 40.
    std::string chain()
    {
        return games("Top", "Middle", 20, 0, 0) + games("Middle", "Top", 0, 0, 20)
            + games("Middle", "Bottom", 20, 0, 0) + games("Bottom", "Middle", 0, 0, 20);
    }

    // 20 games, colours alternating: Strong wins 11, draws 8 and loses 1.
    std::string smallMatch()
    {
        std::string text;
        const std::string results = std::string(11, 'W') + std::string(8, 'D') + "L";
        for (std::size_t k = 0; k < results.size(); ++k) {
            const bool strongWhite = k % 2 == 0;
            const char* strongWins = strongWhite ? "1-0" : "0-1";
            const char* strongLoses = strongWhite ? "0-1" : "1-0";
            text += game(strongWhite ? "Strong" : "Weak", strongWhite ? "Weak" : "Strong",
                results[k] == 'W'       ? strongWins
                    : results[k] == 'D' ? "1/2-1/2"
                                        : strongLoses);
        }
        return text;
    }

    // The first games of the example file.
    std::string exampleStart()
    {
        const std::string text = readFile(examplesDir() / "example.pgn");
        std::size_t at = 0;
        for (int line = 0; line < 1332 && at != std::string::npos; ++line) {
            at = text.find('\n', at);
            at = at == std::string::npos ? at : at + 1;
        }
        return text.substr(0, at);
    }

    // A report without NaN, and without infinity but for an unbounded rating, and on the page
    // the infinite Elo difference of the game pairs that it shows as such (the script of the
    // page has its isNaN).
    void expectNoNanOrInfinity(const std::string& what, std::string text)
    {
        for (const char* shown :
            { " : +inf", " : -inf", " to +inf", " to -inf", "<td>+inf", "<td>-inf", "isNaN(" }) {
            for (std::size_t at = 0; (at = text.find(shown, at)) != std::string::npos;) {
                text.erase(at, std::string(shown).size());
            }
        }
        for (const char* word : { "nan", "inf", "NaN", "Infinity" }) {
            EXPECT_EQ(text.find(word), std::string::npos) << what << " holds " << word << ":\n"
                                                          << text;
        }
    }

    TEST(LikelihoodRun, NoResultIsNanOrInfinityAndEveryExportParses)
    {
        const std::string outputs = " --min-games 0 --ml-list ml.txt --json r.json --csv r.csv "
                                    "--los-matrix los.csv --error-matrix errors.csv "
                                    "--pairs pairs.csv "
                                    "--html page.html games.pgn";
        struct Case {
            const char* name;
            std::string pgn;
            const char* options;
            std::vector<std::string> list; // lines of ml.txt
            std::vector<std::string> json; // parts of r.json
            std::vector<std::string> csv; // lines of r.csv
            std::vector<std::string> page; // parts of page.html
        };
        const std::vector<Case> cases = {
            // Without virtual draws an unbounded program shows its bound from the profile
            // likelihood. B lost all six games to A, three with each colour, A the core at 2000:
            // A's estimate is 0 by the symmetry, D's 0 without a draw, so the profile of B is
            // 6 ln f(2000 - t) and the bound f = exp(-z^2 / 12): 2000 - 169.33 = 1830.67.
            { "every game with an unbounded program", swept(), "--prior 0",
                { "White advantage = none (no game is left in the fit to estimate it from)\n",
                    "Draw            = none (no game is left in the fit to estimate it from)\n",
                    "  1 A                              : 2000       -      -         6  100.0 %   "
                    " 0.0 %      -\n",
                    "  2 B                              : < 1831     -      -         6    0.0 %   "
                    " 0.0 %   2000\n" },
                { "\"model\": {\"white_advantage\": null, \"white_estimated\": true, "
                  "\"white_error\": null, "
                  "\"draw_elo\": null, \"draw_estimated\": true, \"draw_error\": null, ",
                    "\"ml\": {\"rank\": 1, \"elo\": 2000, \"error\": null, \"los_next\": null, "
                    "\"average_opponent\": null, \"bound\": \"finite\"}",
                    "\"bound\": \"below\", \"elo_bound\": 1830.67" },
                { "1,1,1,A,2300,0,0,6,6,0,0,6,100,1700,0,1,2000,,,finite,\r\n",
                    "1,2,2,B,1700,0,0,6,0,0,6,0,0,2300,0,2,,,,below,1830.67" },
                { "White advantage none (no game is left in the fit), draw none (no game is left "
                  "in the fit), ",
                    "<td>2000<td>-<td>-\n", "<td>-inf<td>-<td>-\n" } },
            // B's profile 3 ln f(2500 - t - 70) + 3 ln f(2500 - t - 130) = -z^2 / 2 at
            // t = 2228.794.
            { "the core anchored, A and D given", swept(),
                "--prior 0 --anchor A=2500 --white 30 --draw 100",
                { "White advantage = 30.0 (fixed)\n", "Draw            = 100.0 (fixed)\n",
                    "  1 A                              : 2500  anchor      -         6  100.0 %   "
                    " 0.0 %      -\n" },
                { "\"ml\": {\"rank\": 1, \"elo\": 2500, \"error\": 0, \"los_next\": null, " },
                { "1,1,1,A,2300,0,0,6,6,0,0,6,100,1700,0,1,2500,0,,finite,\r\n",
                    "1,2,2,B,1700,0,0,6,0,0,6,0,0,2300,0,2,,,,below,2228.794" },
                { "White advantage 30.0 (fixed), draw 100.0 (fixed), ",
                    "<td>2500<td>anchor<td>-\n" } },
            // Each end of the chain won or lost its 40 games against Middle at 2000: the
            // profile 40 ln f(+-(t - 2000)), the bounds 2000 +- 400 log10(f / (1 - f)) with
            // f = exp(-z^2 / 80): 2523.25 and 1476.75.
            { "a chain", chain(), "--prior 0",
                { "  1 Top                            : > 2523     -      -        40  100.0 %    "
                  "0.0 %   2000\n",
                    "  2 Middle                         : 2000       -      -        80   50.0 %   "
                    " 0.0 %      -\n",
                    "  3 Bottom                         : < 1477     -      -        40    0.0 %   "
                    " 0.0 %   2000\n" },
                { "\"bound\": \"above\", \"elo_bound\": 2523.25",
                    "\"bound\": \"below\", \"elo_bound\": 1476.74" },
                { ",ml_bound,ml_elo_bound\r\n", ",,,above,2523.25", ",,,below,1476.74" },
                { "<td>+inf<td>-<td>-\n" } },
            { "a core of one beside a fitted cluster", smallMatch() + swept(), "--prior 0",
                { "Cluster 2: 2 programs, average 2000\n",
                    "  1 A                              : 2000       -      -         6  100.0 %   "
                    " 0.0 %      -\n" },
                {}, {}, {} },
            { "a small match by simulation", smallMatch(), "--simulations 100",
                { "Error and LOS   : 95 %, from 100 simulations (seed 1)\nNo maximum      : " },
                { "\"samples_without_maximum\": ", "\"error_samples\": " }, {},
                { " of 100 samples without a maximum\n" } },
            { "the example's first games by simulation", exampleStart(), "--simulations 100",
                { "\nNo maximum      : " }, {}, {}, {} },
            // Anchors with an SD: the header names each, the JSON gives its centre and SD; the
            // errors from the average say so in the header and the "model" object.
            { "an anchor with an SD, errors from the average", smallMatch(),
                "--anchor Weak=2400/50 --errors-from average",
                { "Errors          : in a cluster with anchors, from its average rating\n"
                  "Anchor prior    : Weak = 2400.0, SD 50.0 (its rating free)\n\n"
                  "Cluster 1: 2 programs, anchored\n" },
                { "\"errors_from\": \"average\"}",
                    "\"anchor_elo\": 2400, \"anchor_sd\": 50, "
                    "\"bound\": \"finite\"}" },
                {}, {} },
            { "A and D given far out", smallMatch(), "--white 0 --draw 3000",
                { "Draw            = 3000.0 (fixed)\n" }, {}, {}, {} },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            writeFile(dir / "games.pgn", c.pgn);
            const Outcome run = varnok(dir.path(), c.options + outputs);
            EXPECT_EQ(run.status, 0) << run.errors;
            if (run.status != 0) {
                continue;
            }
            EXPECT_EQ(run.errors, "");
            const std::string list = readReport(dir / "ml.txt");
            for (const std::string& line : c.list) {
                EXPECT_NE(list.find(line), std::string::npos) << line << "\nnot in\n" << list;
            }
            const std::string json = readFile(dir / "r.json");
            for (const std::string& part : c.json) {
                EXPECT_NE(json.find(part), std::string::npos) << part << "\nnot in\n" << json;
            }
            const std::string csv = readFile(dir / "r.csv");
            for (const std::string& line : c.csv) {
                EXPECT_NE(csv.find(line), std::string::npos) << line << "\nnot in\n" << csv;
            }
            const std::string page = readFile(dir / "page.html");
            for (const std::string& part : c.page) {
                EXPECT_NE(page.find(part), std::string::npos) << part << "\nnot in the page";
            }
            expectNoNanOrInfinity("ml.txt", list);
            expectNoNanOrInfinity("r.json", json);
            expectNoNanOrInfinity("r.csv", csv);
            expectNoNanOrInfinity("los.csv", readFile(dir / "los.csv"));
            expectNoNanOrInfinity("page.html", page);
            // The game pairs write an infinite Elo difference as "inf" or "-inf"; never NaN.
            const std::string pairs = readFile(dir / "pairs.csv");
            for (const char* word : { "nan", "NaN" }) {
                EXPECT_EQ(pairs.find(word), std::string::npos) << pairs;
            }
        }
    }

    TEST(LikelihoodRun, WhatCannotBeFittedEndsTheRunWithALineThatSaysWhy)
    {
        struct Case {
            const char* name;
            std::string pgn;
            const char* options;
            const char* line;
        };
        const std::vector<Case> cases = {
            { "A and D given beyond the precision", smallMatch(), "--white 0 --draw 1000000",
                "varnok: these games are all but impossible with the white advantage at 0.0 and "
                "the draw "
                "parameter at 1000000.0, as given: their likelihood lies below the precision of a "
                "double; "
                "give values nearer to what the games show\n" },
            { "D estimated without a maximum", games("A", "B", 3, 2, 0) + games("B", "A", 0, 3, 1),
                "--white 0",
                "varnok: these games give the draw parameter no finite estimate (the likelihood "
                "keeps rising "
                "as it grows, for example when a program never lost a game); give it with "
                "--draw\n" },
            { "an anchor given twice", smallMatch(), "--anchor Strong=2000 --anchor Strong=2100",
                "varnok: the anchor 'Strong' is given twice, at 2000.0 and at 2100.0\n" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TempDir dir;
            writeFile(dir / "games.pgn", c.pgn);
            const Outcome run
                = varnok(dir.path(), c.options + " --ml-list ml.txt --json r.json games.pgn"s);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.errors, c.line);
            EXPECT_EQ(filesIn(dir.path()), std::vector<std::string> { "games.pgn" });
        }
    }

    // The check of the exports that every run of the tests gets: a file that a run wrote and
    // that does not parse is a failure that names it; one that parses is none.
    TEST(LikelihoodRun, AnExportThatDoesNotParseFailsTheTestThatWroteIt)
    {
        TempDir dir;
        if (runCommand(dir.path(), "", "command -v python3 >/dev/null").exitStatus != 0) {
            GTEST_SKIP() << "no python3 on the PATH: the exports are not parsed";
        }
        struct Case {
            const char* file;
            std::string content;
            bool parses;
        };
        const std::vector<Case> cases = {
            { "a.json", "{\"elo\": nan}", false },
            { "a.json", "{\"elo\": NaN}", false },
            { "a.json", "{\"elo\": -Infinity}", false },
            { "a.json", "{\"name\": \"Bet\xe9\"}", false },
            { "a.json", "{\"elo\": 2000", false },
            { "a.json", "{\"elo\": null, \"name\": \"Bet\\ufffd\"}\n", true },
            { "a.csv", "a,b\r\n1,2,3\r\n", false },
            { "a.csv", "a,b\r\n1,nan\r\n", false },
            { "a.csv", "a,b\r\n\"x,\r\ny\r\n", false },
            { "a.csv", "a,b\r\n\"x,\r\n\"\"y\"\"\",-inf\r\n\xe9,\r\n", true },
            { "sub/a.csv", "a\r\n-nan\r\n", false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.content);
            TempDir work;
            writeFile(work / "content", c.content);
            const std::string command = "mkdir -p sub && cp content " + std::string(c.file);
            if (c.parses) {
                runCommand(work.path(), "", command);
            } else {
                EXPECT_NONFATAL_FAILURE(runCommand(work.path(), "", command), c.file);
            }
        }
    }

} // namespace
} // namespace varnok
