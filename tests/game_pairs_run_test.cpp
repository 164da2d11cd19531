// The game pairs end to end: the pairs of a small file worked by hand (the CSV, the JSON, the
// console line) and the calculator of game pairs ("match --pairs").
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

    // The game pairs of a small file, worked by hand: A-B pairs by Round and FEN tags (a WD
    // and an LD for A), A-C interleaved with them (a WD for A), then a FEN that refuses, an
    // unfinished game and a game left over (three games unpaired) and a self-game (in no pair).
    // The CSV, the JSON's pairs, the console line; every report as without --pairs.
    TEST(GamePairsRun, GamePairsOfASmallFile)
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
        const Outcome run = varnok(dir.path(), "--pairs p.csv --json r.json games.pgn");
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
                elo(7.0 / 12.0 + a),
                0.5 * std::erfc(-(1.0 / 12.0) / std::sqrt(1.0 / 54.0) / std::sqrt(2.0)),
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
                    EXPECT_NEAR(
                        figures[f], expected[f], 1e-9 * std::max(1.0, std::fabs(expected[f])))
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
    TEST(GamePairsRun, MatchPrintsTheFiguresOfGamePairs)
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

} // namespace
} // namespace varnok
