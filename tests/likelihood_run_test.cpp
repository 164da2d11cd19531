// The likelihood model end to end, on the databases where it cannot give every program a finite
// rating and an error: a core of one program, a chain, a small match whose samples have no
// maximum, values given far out. These take the classic prior, whose header their lines are
// derived for (the classic prior's virtual draws, as draws, leave the samples of the small
// match without a maximum where the relative ones hold them). No list, export or page holds NaN or infinity as a result
// (only the "+inf" and "-inf" of an unbounded rating), every export parses (the test support
// reads each with Python's json and csv modules), and what cannot be fitted ends the run with
// one line that names what did not converge.
#include "test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
            { "every game with an unbounded program", swept(), "--prior-classic 0",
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
                "--prior-classic 0 --anchor A=2500 --white 30 --draw 100",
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
            { "a chain", chain(), "--prior-classic 0",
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
            { "a core of one beside a fitted cluster", smallMatch() + swept(), "--prior-classic 0",
                { "Cluster 2: 2 programs, average 2000\n",
                    "  1 A                              : 2000       -      -         6  100.0 %   "
                    " 0.0 %      -\n" },
                {}, {}, {} },
            { "a small match by simulation", smallMatch(), "--prior-classic 2 --simulations 100",
                { "Error and LOS   : 95 %, from 100 simulations (seed 1)\nNo maximum      : " },
                { "\"samples_without_maximum\": ", "\"error_samples\": " }, {},
                { " of 100 samples without a maximum\n" } },
            { "the example's first games by simulation", exampleStart(),
                "--prior-classic 2 --simulations 100",
                { "\nNo maximum      : " }, {}, {}, {} },
            // Anchors with an SD: the header names each, the JSON gives its centre and SD; the
            // errors from the average say so in the header and the "model" object, before the
            // model's form where the list is not of the classic form.
            { "an anchor with an SD, errors from the average", smallMatch(),
                "--prior-classic 2 --anchor Weak=2400/50 --errors-from average",
                { "Errors          : in a cluster with anchors, from its average rating\n"
                  "Anchor prior    : Weak = 2400.0, SD 50.0 (its rating free)\n\n"
                  "Cluster 1: 2 programs, anchored\n" },
                { "\"errors_from\": \"average\"}",
                    "\"anchor_elo\": 2400, \"anchor_sd\": 50, "
                    "\"bound\": \"finite\"}" },
                {}, {} },
            { "an anchor with an SD in the logistic model", smallMatch(),
                "--model logistic --prior 2 --anchor Weak=2400/50 --errors-from average",
                { "Model           = logistic\n",
                    "Anchor prior    : Weak = 2400.0, SD 50.0 (its rating free)\n\n"
                    "Cluster 1: 2 programs, anchored\n" },
                { "\"errors_from\": \"average\", \"form\": \"logistic\"",
                    "\"anchor_elo\": 2400, \"anchor_sd\": 50, "
                    "\"bound\": \"finite\"}" },
                {}, {} },
            { "A and D given far out", smallMatch(), "--prior-classic 2 --white 0 --draw 3000",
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

    // A number of the JSON export: the value after `"key": ` in `json`, from `from` on.
    double jsonNumber(const std::string& json, const std::string& key, std::size_t from = 0)
    {
        const std::size_t at = json.find("\"" + key + "\": ", from);
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? std::nan("") : std::stod(json.substr(at + key.size() + 4));
    }

    // The classic form (the Rao-Kupper model, the classic prior, the ratings unscaled, D not
    // given as a draw rate) writes what earlier versions wrote: its options said or left to
    // their defaults, the same bytes; the list's header without the model's name and the draw
    // rate, the exports without the fields of the other forms.
    TEST(LikelihoodRun, TheClassicFormWritesWhatEarlierVersionsWrote)
    {
        const std::string outputs = " --min-games 0 --ml-list ml.txt --json r.json --csv r.csv "
                                    "--los-matrix los.csv --html page.html games.pgn";
        const std::string pgn = exampleStart() + smallMatch();
        std::vector<std::string> written[2];
        const char* forms[] = { "--prior-classic 2", "--model rao-kupper --scale 1 --prior-classic 2" };
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(forms[k]);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            const Outcome run = varnok(dir.path(), forms[k] + outputs);
            ASSERT_EQ(run.status, 0) << run.errors;
            for (const char* file : { "ml.txt", "r.json", "r.csv", "los.csv", "page.html",
                     "rating.dat", "programs.dat", "general.dat", "cluster.dat" }) {
                std::string text = readFile(dir / file);
                if (std::string(file) == "page.html") {
                    // The page names the day it was made.
                    text.erase(0, text.find("<div class=\"facts\">"));
                }
                written[k].push_back(text);
            }
        }
        ASSERT_EQ(written[0].size(), written[1].size());
        for (std::size_t f = 0; f < written[0].size(); ++f) {
            EXPECT_TRUE(written[0][f] == written[1][f]) << f;
        }
        const std::string& list = written[0][0];
        EXPECT_TRUE(list.starts_with("Maximum-likelihood rating list\n\nWhite advantage = ")) << list;
        EXPECT_NE(list.find("\nPrior           = 2 virtual draws per program\nError and LOS   : "),
            std::string::npos)
            << list;
        for (const char* newer : { "Model", "draws between equals", "Scale" }) {
            EXPECT_EQ(list.find(newer), std::string::npos) << newer;
        }
        for (const char* newer : { "\"form\"", "\"draw_rate\"", "\"prior_form\"", "\"scale\"",
                 "\"saddles_left\"" }) {
            EXPECT_EQ(written[0][1].find(newer), std::string::npos) << newer;
        }
        EXPECT_NE(written[0][4].find("<th>Likelihood model<td>White advantage "), std::string::npos);
    }

    // Two programs, A and D fixed at 0 and 100: A won 8 games (5 as White), drew 7 and lost 3
    // (1 as White). With A at 0 the colours do not matter, and the log-likelihood in
    // u = k (r(A) - r(B)), k = ln 10 / 400, d = k D, s the logistic function, is
    //   8 ln s(u - d) + 3 ln s(-u - d) + (7 + V) [ln s(d - u) + ln s(d + u)]
    // plus a constant, V the virtual draws of both colour orders: the classic prior P gives
    // each ordered pair (P/1 + P/1)/2, V = 2P; N relative ones give each (N/1 + N/1)/4 counted
    // against a draw between equals, which is constant here, V = N. So --prior-classic 1.5 and
    // --prior 3 have one maximum, found here by bisection on the slope, around the average
    // 2000; sd(x) of x = r(A) - r(B) from the curvature, each error 1.959964 sd(x) / 2, the LOS
    // Phi(x / sd(x)). The classic form's list is that of earlier versions byte for byte, with
    // its options said or left to their defaults; the relative one says what it is.
    TEST(LikelihoodRun, TheClassicPriorIsTwiceAsManyRelativeDrawsByHand)
    {
        const std::string pgn = games("A", "B", 5, 3, 1) + games("B", "A", 2, 4, 3);
        const double k = std::log(10.0) / 400.0;
        const double d = k * 100.0;
        const double v = 3.0;
        const auto s = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
        const auto slope = [&](double u) {
            return 8.0 * s(d - u) - 3.0 * s(u + d) + (7.0 + v) * (s(-d - u) - s(u - d));
        };
        double low = -10.0;
        double high = 10.0;
        for (int step = 0; step < 200; ++step) {
            const double middle = 0.5 * (low + high);
            (slope(middle) > 0.0 ? low : high) = middle;
        }
        const double u = 0.5 * (low + high);
        const double curvature = 8.0 * s(d - u) * s(u - d) + 3.0 * s(u + d) * s(-u - d)
            + (7.0 + v) * (s(u - d) * s(d - u) + s(d + u) * s(-d - u));
        const double x = u / k;
        const double sd = 1.0 / (k * std::sqrt(curvature));
        const double error = 1.959963984540054 * sd / 2.0;
        const double los = 0.5 * std::erfc(-(x / sd) / std::sqrt(2.0));
        char rows[400];
        std::snprintf(rows, sizeof rows,
            "  1 %-30s : %4.0f  %6.1f  %5.1f %%  %6d  %5.1f %%  %5.1f %%  %5.0f\n"
            "  2 %-30s : %4.0f  %6.1f      -    %6d  %5.1f %%  %5.1f %%  %5.0f\n",
            "A", 2000.0 + x / 2.0, error, 100.0 * los, 18, 100.0 * 11.5 / 18.0, 100.0 * 7.0 / 18.0,
            2000.0 - x / 2.0, "B", 2000.0 - x / 2.0, error, 18, 100.0 * 6.5 / 18.0,
            100.0 * 7.0 / 18.0, 2000.0 + x / 2.0);
        // Two equal programs draw with probability (a - 1) / (a + 1), a = 10^(D / 400).
        const double a = std::pow(10.0, 100.0 / 400.0);
        char rate[80];
        std::snprintf(rate, sizeof rate, "Draw            = 100.0 (fixed), %.1f %% draws between equals\n",
            100.0 * (a - 1.0) / (a + 1.0));
        const std::string classic = "White advantage = 0.0 (fixed)\n"
                                    "Draw            = 100.0 (fixed)\n"
                                    "Prior           = 1.5 virtual draws per program\n";
        const struct {
            const char* options;
            std::string header;
            double prior; // the JSON's
        } forms[] = {
            { "--prior-classic 1.5 --white 0 --draw 100", classic, 1.5 },
            { "--model rao-kupper --scale 1 --prior-classic 1.5 --white 0 --draw 100 "
              "--confidence 95 --start-elo 2000",
                classic, 1.5 },
            { "--prior 3 --white 0 --draw 100",
                "Model           = Rao-Kupper\nWhite advantage = 0.0 (fixed)\n"s + rate
                    + "Prior           = 3 virtual draws per program (as given)\n",
                3.0 },
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.options);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            const Outcome run = varnok(dir.path(),
                form.options + " --ml-list ml.txt --los-matrix los.csv --json r.json games.pgn"s);
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(readReport(dir / "ml.txt"),
                "Maximum-likelihood rating list\n\n" + form.header
                    + "Error and LOS   : 95 %, from the curvature of the likelihood\n\n"
                      "Cluster 1: 2 programs, average 2000\n\n"
                      "    Program                          Elo   Error    LOS     Games  Score    "
                      "Draws   Av.Op.\n\n"
                    + rows);
            const std::string matrix = readFile(dir / "los.csv");
            const std::size_t aRow = matrix.find("\r\nA,,");
            const std::size_t bRow = matrix.find("\r\nB,");
            ASSERT_EQ(matrix.substr(0, aRow), "name,A,B");
            ASSERT_NE(bRow, std::string::npos) << matrix;
            EXPECT_NEAR(std::stod(matrix.substr(aRow + 5)), los, 1e-9) << matrix;
            EXPECT_NEAR(std::stod(matrix.substr(bRow + 4)), 1.0 - los, 1e-9) << matrix;
            const std::string json = readFile(dir / "r.json");
            EXPECT_EQ(jsonNumber(json, "prior"), form.prior);
            EXPECT_NEAR(jsonNumber(json, "elo", json.find("\"ml\": ")), 2000.0 + x / 2.0, 1e-6);
            EXPECT_NEAR(jsonNumber(json, "error", json.find("\"ml\": ")), error, 1e-6);
        }
    }

    // The other forms name themselves above the list, with the draw rate between equals beside
    // D, the prior and how it came, the scale; the JSON export carries them, the page too.
    TEST(LikelihoodRun, TheOtherFormsSayWhatTheyAre)
    {
        const struct {
            const char* options;
            const char* model; // as the list names it
            const char* form; // as the JSON does
            const char* prior; // the list's line of the prior, with %s the prior
            const char* scale; // the list's line of the scale, with %s the scale; "" for none
        } rows[] = {
            { "--prior auto", "Rao-Kupper", "rao-kupper",
                "Prior           = %s virtual draws per program (auto: greatest evidence)\n", "" },
            { "--prior 3", "Rao-Kupper", "rao-kupper",
                "Prior           = %s virtual draws per program (as given)\n", "" },
            { "--model logistic --draw-rate 40 --prior 0", "logistic", "logistic",
                "Prior           = none\n", "" },
            { "--model logistic --prior-classic 1", "logistic", "logistic",
                "Prior           = %s virtual draws given by each program (classic)\n", "" },
            { "--scale 1.5 --prior 2", "Rao-Kupper", "rao-kupper",
                "Prior           = %s virtual draws per program (as given)\n",
                "Scale           = %s (as given)\n" },
            { "--scale equality --draw 300", "Rao-Kupper", "rao-kupper",
                "Prior           = %s virtual draws per program (auto: greatest evidence)\n",
                "Scale           = %s (the slope of the expected score at equality)\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.options);
            TempDir dir;
            writeFile(dir / "games.pgn", exampleStart());
            const Outcome run = varnok(
                dir.path(), row.options + " --ml-list ml.txt --json r.json --html page.html games.pgn"s);
            ASSERT_EQ(run.status, 0) << run.errors;
            const std::string list = readReport(dir / "ml.txt");
            const std::string json = readFile(dir / "r.json");
            EXPECT_TRUE(list.starts_with("Maximum-likelihood rating list\n\nModel           = "s
                + row.model + "\nWhite advantage = "))
                << list;
            // The draw rate between equals: (a - 1) / (a + 1), a = 10^(D/400).
            const double draw = jsonNumber(json, "draw_elo");
            const double a = std::pow(10.0, draw / 400.0);
            char rate[64];
            std::snprintf(rate, sizeof rate, ", %.1f %% draws between equals\n", 100.0 * (a - 1.0) / (a + 1.0));
            EXPECT_NE(list.find(rate), std::string::npos) << rate << list;
            EXPECT_NEAR(jsonNumber(json, "draw_rate"), 100.0 * (a - 1.0) / (a + 1.0), 1e-9);
            const double prior = jsonNumber(json, "prior");
            char number[32];
            std::snprintf(number, sizeof number, std::strstr(row.prior, "auto") ? "%.2g" : "%g", prior);
            char line[160];
            std::snprintf(line, sizeof line, row.prior, number);
            EXPECT_NE(list.find(line), std::string::npos) << line << list;
            const double scale = jsonNumber(json, "scale");
            if (*row.scale != '\0') {
                std::snprintf(number, sizeof number, std::strstr(row.scale, "slope") ? "%.4f" : "%g", scale);
                std::snprintf(line, sizeof line, row.scale, number);
                EXPECT_NE(list.find(line), std::string::npos) << line << list;
                if (std::strstr(row.scale, "slope")) {
                    const double x = std::pow(10.0, -draw / 400.0);
                    EXPECT_NEAR(scale, 4.0 * x / ((1.0 + x) * (1.0 + x)), 1e-12);
                }
            } else {
                EXPECT_EQ(list.find("Scale"), std::string::npos);
                EXPECT_EQ(scale, 1.0);
            }
            EXPECT_NE(json.find("\"form\": \""s + row.form + "\""), std::string::npos);
            EXPECT_EQ(json.find("\"prior_evidence\": [{\"prior\": 3, \"evidence\": ") != std::string::npos,
                std::strstr(row.prior, "auto") != nullptr);
            EXPECT_NE(readFile(dir / "page.html").find("<th>Likelihood model<td>"s + row.model + " model, "),
                std::string::npos);
            expectNoNanOrInfinity("ml.txt", list);
            expectNoNanOrInfinity("r.json", json);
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
            // (The relative virtual draws of the default prior hold D back: the classic ones,
            // as draws, do not.)
            { "D estimated without a maximum", games("A", "B", 3, 2, 0) + games("B", "A", 0, 3, 1),
                "--white 0 --prior-classic 2",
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
