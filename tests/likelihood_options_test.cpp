// The likelihood model's options end to end: the list, the LOS matrix and the exports'
// columns of two programs against the closed form, a likelihood without a finite maximum that
// writes nothing, and the limit of the LOS matrix.
#include "program_runs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;
    namespace fs = std::filesystem;

    // Four games of A against B, 3 to 1 without draws, A and D fixed at 0 and no prior: the
    // likelihood has its maximum where A's expected score is 3/4, x = r(A) - r(B) = 400 log10 3,
    // around the average 2000. Its second derivative in x is n p (1 - p) (ln 10 / 400)^2, so
    // sd(x) = 1 / sqrt of it, each rating's error 1.959964 sd(x) / 2, and the LOS of A over B
    // Phi(x / sd(x)). The list, the LOS matrix and the exports' columns carry these. So do the
    // logistic model's, which at D = 0 has the same probabilities (no draw, White's expected
    // score f(x)), and the Rao-Kupper model's with the other prior's form, whose list says so
    // in its header: that of earlier versions for the classic form.
    TEST(LikelihoodOptions, TheLikelihoodListOfTwoProgramsInClosedForm)
    {
        TempDir dir;
        std::string pgn;
        for (const char* result : { "1-0", "1-0", "0-1", "1-0" }) {
            pgn += "[White \"A\"]\n[Black \"B\"]\n[Result \""s + result + "\"]\n\n" + result
                + "\n\n";
        }
        writeFile(dir / "games.pgn", pgn);
        const struct {
            const char* options;
            const char* header;
        } forms[] = {
            { "--prior-classic 0",
                "White advantage = 0.0 (fixed)\n"
                "Draw            = 0.0 (fixed)\n"
                "Prior           = none\n" },
            { "--prior 0",
                "Model           = Rao-Kupper\n"
                "White advantage = 0.0 (fixed)\n"
                "Draw            = 0.0 (fixed), 0.0 % draws between equals\n"
                "Prior           = none\n" },
            { "--prior 0 --model logistic",
                "Model           = logistic\n"
                "White advantage = 0.0 (fixed)\n"
                "Draw            = 0.0 (fixed), 0.0 % draws between equals\n"
                "Prior           = none\n" },
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.options);
            const Outcome run = varnok(dir.path(),
                form.options
                    + " --white 0 --draw 0 --ml-list ml.txt --los-matrix los.csv --csv r.csv "
                      "games.pgn"s);
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_NE(run.output.find("Calculating ELO ratings... 2 iterations\n"
                                      "Fitting the likelihood model... "),
                std::string::npos)
                << run.output;
            EXPECT_NE(
                run.output.find("Likelihood rating list in 'ml.txt'\nLOS matrix in 'los.csv'\n"),
                std::string::npos)
                << run.output;

            const double x = 400.0 * std::log10(3.0);
            const double scale = std::log(10.0) / 400.0;
            const double sd = 1.0 / std::sqrt(4.0 * 0.75 * 0.25 * scale * scale);
            const double error = 1.959963984540054 * sd / 2.0;
            const double los = 0.5 * std::erfc(-(x / sd) / std::sqrt(2.0));
            char a[200];
            char b[200];
            std::snprintf(a, sizeof a,
                "  1 %-30s : %4.0f  %6.1f  %5.1f %%  %6d  %5.1f %%  %5.1f %%  %5.0f\n", "A",
                2000.0 + x / 2.0, error, 100.0 * los, 4, 75.0, 0.0, 2000.0 - x / 2.0);
            std::snprintf(b, sizeof b,
                "  2 %-30s : %4.0f  %6.1f      -    %6d  %5.1f %%  %5.1f %%  %5.0f\n", "B",
                2000.0 - x / 2.0, error, 4, 25.0, 0.0, 2000.0 + x / 2.0);
            EXPECT_EQ(readReport(dir / "ml.txt"),
                "Maximum-likelihood rating list\n\n"s + form.header
                    + "Error and LOS   : 95 %, from the curvature of the likelihood\n\n"
                      "Cluster 1: 2 programs, average 2000\n\n"
                      "    Program                          Elo   Error    LOS     Games  Score    "
                      "Draws   "
                      "Av.Op.\n\n"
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
    }

    // Games whose likelihood has no maximum at finite values (without the prior, each program
    // only won or only drew against another) give no list of "nan": the run ends with status 2
    // and a line that says why, as a part of a line, and writes nothing.
    TEST(LikelihoodOptions, ALikelihoodWithoutAFiniteMaximumWritesNoList)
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
    TEST(LikelihoodOptions, ALosMatrixOfMoreProgramsThanItsLimitIsRefused)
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

} // namespace
} // namespace varnok
