// The individual statistics "programs.dat": an entry for every listed program, in the order
// and under the rank of the rating list, with its record against each opponent it met.
#include "reports/individual_statistics.h"

#include "game_generator.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    const std::string HEADING = "Individual statistics:";

    std::string programsReport(const std::vector<Game>& games, const RunSettings& settings = {})
    {
        const RatedRun run = rate(games, settings);
        return reportText([&](ReportFile& report) {
            writeIndividualStatistics(report, run.store.names, run.totals, run.clusters, run.order);
        });
    }

    std::string padded(const std::string& name, std::size_t width)
    {
        return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
    }

    // The first line of an entry, up to the line break after its record, and an opponent line:
    // the record after the name's field.
    std::string entry(int rank, const std::string& name, const std::string& record)
    {
        return "\n\n(" + std::to_string(rank) + ") " + padded(name, 26) + ": " + record + "\n\n";
    }

    std::string opponent(const std::string& name, const std::string& record)
    {
        return padded(name, 30) + ": " + record + "\n";
    }

    TEST(IndividualStatistics, TwoClustersNumberedLikeTheRatingList)
    {
        // A beat B; C scored a win and a draw against D, 75.0 %. Listed by rating: A, B; C, D;
        // each cluster from 1.
        EXPECT_EQ(
            programsReport({ { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "D", "C", "1/2-1/2" } }),
            HEADING + entry(1, "A", "  1 (+  1,=  0,-  0), 100.0 %")
                + opponent("B", "  1 (+  1,=  0,-  0), 100.0 %")
                + entry(2, "B", "  1 (+  0,=  0,-  1),  0.0 %")
                + opponent("A", "  1 (+  0,=  0,-  1),  0.0 %")
                + entry(1, "C", "  2 (+  1,=  1,-  0), 75.0 %")
                + opponent("D", "  2 (+  1,=  1,-  0), 75.0 %")
                + entry(2, "D", "  2 (+  0,=  1,-  1), 25.0 %")
                + opponent("C", "  2 (+  0,=  1,-  1), 25.0 %"));
    }

    TEST(IndividualStatistics, ProgramsLeftOutStillShowAsOpponents)
    {
        // E (1) beat F (2) twice and G (3) once. With a minimum of 2 games G has no entry, but
        // its game is in E's.
        EXPECT_EQ(programsReport({ { "E", "F", "1-0" }, { "F", "E", "0-1" }, { "G", "E", "0-1" } },
                      RunSettings { RunMode::RatingList, 2000, 2 }),
            HEADING + entry(1, "E", "  3 (+  3,=  0,-  0), 100.0 %")
                + opponent("F", "  2 (+  2,=  0,-  0), 100.0 %")
                + opponent("G", "  1 (+  1,=  0,-  0), 100.0 %")
                + entry(2, "F", "  2 (+  0,=  0,-  2),  0.0 %")
                + opponent("E", "  2 (+  0,=  0,-  2),  0.0 %"));
    }

    TEST(IndividualStatistics, OpponentsInIndexOrderWithBothColoursMerged)
    {
        // Hub (1) met Zed (2), Amy (4) and Max (5), not Lone (3), whose only game is unfinished,
        // nor itself. The opponents come in the order the file named them, not by result.
        // Against Zed: two wins (one with each colour), a draw and a loss: 4 games, 62.5 %.
        // Hub in all: 2 wins, 2 draws, 2 losses, 50.0 %: the sums of its opponent lines.
        // Tournament order: Amy 1 of 1; Hub 3 of 6 and Max 0.5 of 1, Hub named first; Zed 1.5
        // of 4.
        const std::vector<Game> games = {
            { "Hub", "Zed", "1-0" },
            { "Zed", "Hub", "0-1" },
            { "Hub", "Zed", "1/2-1/2" },
            { "Zed", "Hub", "1-0" },
            { "Lone", "Hub", "*" },
            { "Hub", "Hub", "1-0" },
            { "Amy", "Hub", "1-0" },
            { "Max", "Hub", "1/2-1/2" },
        };
        EXPECT_EQ(programsReport(games, RunSettings { RunMode::TournamentMode, 0, 0 }),
            HEADING + entry(1, "Amy", "  1 (+  1,=  0,-  0), 100.0 %")
                + opponent("Hub", "  1 (+  1,=  0,-  0), 100.0 %")
                + entry(2, "Hub", "  6 (+  2,=  2,-  2), 50.0 %")
                + opponent("Zed", "  4 (+  2,=  1,-  1), 62.5 %")
                + opponent("Amy", "  1 (+  0,=  0,-  1),  0.0 %")
                + opponent("Max", "  1 (+  0,=  1,-  0), 50.0 %")
                + entry(3, "Max", "  1 (+  0,=  1,-  0), 50.0 %")
                + opponent("Hub", "  1 (+  0,=  1,-  0), 50.0 %")
                + entry(4, "Zed", "  4 (+  1,=  1,-  2), 37.5 %")
                + opponent("Hub", "  4 (+  1,=  1,-  2), 37.5 %"));
    }

    TEST(IndividualStatistics, LongNamesAndLargeCountsWiden)
    {
        // A 33-character name widens the entry's field by 7 and the opponent's by 3. 1500 games:
        // 1000 wins, 300 draws and 200 losses, 1150 points, 76.7 %; every count of four digits
        // takes one place more than "%3ld".
        const std::string long33(33, 'L');
        std::vector<Game> games;
        games.insert(games.end(), 1000, { long33, "B", "1-0" });
        games.insert(games.end(), 300, { "B", long33, "1/2-1/2" });
        games.insert(games.end(), 200, { "B", long33, "1-0" });
        EXPECT_EQ(programsReport(games),
            HEADING + "\n\n(1) " + long33 + ": 1500 (+1000,=300,-200), 76.7 %\n\n"
                + opponent("B", "1500 (+1000,=300,-200), 76.7 %")
                + entry(2, "B", "1500 (+200,=300,-1000), 23.3 %") + long33
                + ": 1500 (+200,=300,-1000), 23.3 %\n");
    }

    TEST(IndividualStatistics, NoListedProgramLeavesTheHeadingAlone)
    {
        // No line break after the heading: every entry brings its own.
        EXPECT_EQ(programsReport({ { "A", "B", "*" } }), HEADING);
        EXPECT_EQ(
            programsReport({ { "A", "B", "1-0" } }, RunSettings { RunMode::RatingList, 0, 5 }),
            HEADING);
    }

    // A report of many pieces (two clusters, some 20,000 pairs: over 40,000 lines) comes out byte
    // for byte the same whether its pieces are formatted on one thread or on two.
    TEST(IndividualStatistics, TheSameTextFromOneThreadOrTwo)
    {
        bench::GeneratorOptions options;
        options.games = 30000;
        options.programs = 400;
        options.clusters = 2;
        options.randomPairing = true;
        const RatedRun run = rateText(bench::generateGamesText(options), RunSettings {});
        const auto textOn = [&](unsigned threads) {
            return reportText([&](ReportFile& report) {
                writeIndividualStatistics(
                    report, run.store.names, run.totals, run.clusters, run.order, threads);
            });
        };
        const std::string one = textOn(1);
        EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 40000);
        for (const unsigned threads : { 2u, 3u, 4u, 7u }) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(sameText(one, textOn(threads)));
        }
    }

    // A name longer than its field is written from the names where a piece goes to the report,
    // not copied into the piece: a hub of 40 bytes beats 6,000 programs of 35 bytes once each,
    // 18,000 lines in four pieces, made on one thread or two, and each name comes out where it
    // belongs.
    TEST(IndividualStatistics, NamesLongerThanTheirFieldsInManyPieces)
    {
        const std::string hub = "The hub, a name of forty bytes in all...";
        ASSERT_EQ(hub.size(), 40u);
        std::vector<Game> games;
        std::vector<std::string> others;
        for (int k = 0; k < 6000; ++k) {
            std::string name = "Opponent number " + std::to_string(k);
            name.resize(35, '.');
            others.push_back(name);
            games.push_back(
                { k % 2 == 0 ? hub : name, k % 2 == 0 ? name : hub, k % 2 == 0 ? "1-0" : "0-1" });
        }
        // Every opponent scores nothing: they follow the hub in the order they were named.
        std::string expected = HEADING + "\n\n(1) " + hub + ": 6000 (+6000,=  0,-  0), 100.0 %\n\n";
        for (const std::string& name : others) {
            expected += name + ":   1 (+  1,=  0,-  0), 100.0 %\n";
        }
        for (std::size_t k = 0; k < others.size(); ++k) {
            expected += "\n\n(" + std::to_string(k + 2) + ") " + others[k]
                + ":   1 (+  0,=  0,-  1),  0.0 %\n\n" + hub + ":   1 (+  0,=  0,-  1),  0.0 %\n";
        }
        const RatedRun run = rate(games, RunSettings { RunMode::TournamentMode, 0, 0 });
        for (const unsigned threads : { 1u, 2u, 3u, 7u }) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(sameText(expected, reportText([&](ReportFile& report) {
                writeIndividualStatistics(
                    report, run.store.names, run.totals, run.clusters, run.order, threads);
            })));
        }
    }

} // namespace
} // namespace varnok
