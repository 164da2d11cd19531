// The rating list "rating.dat" in both layouts: small databases whose ratings are worked out
// by hand, a header for every cluster, rounded margins, and names and counts too wide for
// their fields.
#include "reports/rating_list.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    const std::string RATING_HEADER = "\n\n    Program                          Elo    +   -   "
                                      "Games   Score   Av.Op.  Draws\n\n";
    const std::string TOURNAMENT_HEADER = "\n\n    Program                            Score     %  "
                                          "  Av.Op.  Elo    +   -    Draws\n\n";

    RunSettings ratingList(std::int32_t minGames = 0)
    {
        return RunSettings { RunMode::RatingList, 2000, minGames };
    }

    RunSettings tournament()
    {
        return RunSettings { RunMode::TournamentMode, 2000, 0 };
    }

    std::string ratingReport(const RatedRun& run, const RunSettings& settings)
    {
        return reportText([&](ReportFile& report) {
            writeRatingList(report,
                RatedDatabase { run.store.names, run.totals, run.clusters, run.ratings, run.order },
                settings);
        });
    }

    std::string ratingReport(const std::vector<Game>& games, const RunSettings& settings)
    {
        return ratingReport(rate(games, settings), settings);
    }

    std::string padded(const std::string& name, std::size_t width)
    {
        return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
    }

    // A line of the list: the rank in three places (or more), the name in thirty, and the rest
    // after " : ".
    std::string line(int rank, const std::string& name, const std::string& rest)
    {
        const std::string number = std::to_string(rank);
        return std::string(3 - std::min<std::size_t>(number.size(), 3), ' ') + number + " "
            + padded(name, 30) + " : " + rest + "\n";
    }

    // A beat B in one cluster; C scored 1.5 of 2 against D in a second one.
    //
    // A and B: deltas +600 and -600, offset 0; internal 2700 and 2100 after two passes, shown
    // from 2000 as 2300 and 1700, each the other's average opponent. One game: no margins.
    // C and D: scores 0.75 and 0.25, deltas +-190.8485 (400 log10(3)), offset 0. Pass 1 gives
    // 2400 +- 190.8485 / 2 = 2495.4243 and 2304.5757, pass 2 the same again: shown 2095 and
    // 1905. Margins of C (a win and a draw): both deviations 0.25, so +(d(1.25) - d(0.75))
    // = 600 - 190.8485 = 409 and -(d(0.25) - d(0.75)) = 381.697, 382; D's mirrored. Both drew
    // one of two games, 50.0 %.
    const std::vector<Game> TWO_CLUSTERS
        = { { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "D", "C", "1/2-1/2" } };

    TEST(RatingList, RatingListLayout)
    {
        EXPECT_EQ(ratingReport(TWO_CLUSTERS, ratingList()),
            RATING_HEADER + line(1, "A", "2300    0   0     1   100.0 %   1700    0.0 %")
                + line(2, "B", "1700    0   0     1     0.0 %   2300    0.0 %") + RATING_HEADER
                + line(1, "C", "2095  409 382     2    75.0 %   1905   50.0 %")
                + line(2, "D", "1905  382 409     2    25.0 %   2095   50.0 %"));
    }

    TEST(RatingList, TournamentLayout)
    {
        // Points, games and score percent first; then the average opponent before the rating.
        EXPECT_EQ(ratingReport(TWO_CLUSTERS, tournament()),
            TOURNAMENT_HEADER + line(1, "A", "  1.0/  1  100.0   1700   2300    0   0    0.0 %")
                + line(2, "B", "  0.0/  1   0.0   2300   1700    0   0    0.0 %")
                + TOURNAMENT_HEADER
                + line(1, "C", "  1.5/  2  75.0   1905   2095  409 382   50.0 %")
                + line(2, "D", "  0.5/  2  25.0   2095   1905  382 409   50.0 %"));
    }

    // A cluster with an offset: A lost twice to B and drew C. A scores 1/6, delta -279.5880;
    // offset (3 x -279.5880 + 2 x 600) / 6 = 60.2060. The iteration ends within 0.001 of A =
    // 2230.1030, B = A + 600 - 60.2060 = 2769.8970 and C = A - 60.2060 = 2169.8970: shown 1830,
    // 2370 and 1770. The average opponent is shown less the offset, the rating is not: A's
    // (2 x 2769.8970 + 2169.8970) / 3 - 400 - 60.2060 = 2109.69, B's and C's 1830.1030 - 60.2060
    // = 1769.90. A's margins (0-1-2): upper (1/3) / sqrt(2), lower (1/6) / sqrt(2); d(0.63807)
    // - d(1/6) = 98.4984 + 279.5880 = 378.09, and d(-0.069) = -600 gives -320.41. B won every
    // game and C played one: no margins.
    TEST(RatingList, TheAverageOpponentIsShownLessTheClusterOffset)
    {
        const std::vector<Game> games
            = { { "A", "B", "0-1" }, { "A", "B", "0-1" }, { "A", "C", "1/2-1/2" } };
        EXPECT_EQ(ratingReport(games, ratingList()),
            RATING_HEADER + line(1, "B", "2370    0   0     2   100.0 %   1770    0.0 %")
                + line(2, "A", "1830  378 320     3    16.7 %   2110   33.3 %")
                + line(3, "C", "1770    0   0     1    50.0 %   1770   100.0 %"));
        EXPECT_EQ(ratingReport(games, tournament()),
            TOURNAMENT_HEADER + line(1, "B", "  2.0/  2  100.0   1770   2370    0   0    0.0 %")
                + line(2, "C", "  0.5/  1  50.0   1770   1770    0   0   100.0 %")
                + line(3, "A", "  0.5/  3  16.7   2110   1830  378 320   33.3 %"));
    }

    TEST(RatingList, EveryClusterHasItsHeader)
    {
        // A minimum of 2 games leaves A and B (one game each) out: their cluster keeps its
        // header, and C and D are ranked from 1 below the second one.
        EXPECT_EQ(ratingReport(TWO_CLUSTERS, ratingList(2)),
            RATING_HEADER + RATING_HEADER
                + line(1, "C", "2095  409 382     2    75.0 %   1905   50.0 %")
                + line(2, "D", "1905  382 409     2    25.0 %   2095   50.0 %"));
        EXPECT_EQ(ratingReport(TWO_CLUSTERS, ratingList(3)), RATING_HEADER + RATING_HEADER);
        // No cluster at all: an empty list.
        EXPECT_EQ(ratingReport({ { "A", "B", "*" }, { "C", "C", "1-0" } }, ratingList()), "");
    }

    TEST(RatingList, MarginsPrintAsTheirRoundedSize)
    {
        // Margins set by hand: +28.4 and -31.6 print as 28 and 32; a minus margin beyond the
        // clip, -790.8485, as 791.
        const RunSettings settings = ratingList();
        RatedRun run = rate({ { "A", "B", "1-0" } }, settings);
        run.ratings.ratingPlus[1] = 28.4;
        run.ratings.ratingMinus[1] = -31.6;
        run.ratings.ratingPlus[2] = 600.0;
        run.ratings.ratingMinus[2] = -790.8485;
        EXPECT_EQ(ratingReport(run, settings),
            RATING_HEADER + line(1, "A", "2300   28  32     1   100.0 %   1700    0.0 %")
                + line(2, "B", "1700  600 791     1     0.0 %   2300    0.0 %"));
    }

    TEST(RatingList, ALongNameWidensItsLine)
    {
        // 35 characters: the line is 5 characters wider from the " : " on, in both layouts.
        const std::string name = "A program name of 35 characters, ok";
        ASSERT_EQ(name.size(), 35u);
        const std::vector<Game> games = { { name, "B", "1-0" } };
        EXPECT_EQ(ratingReport(games, ratingList()),
            RATING_HEADER + "  1 " + name + " : 2300    0   0     1   100.0 %   1700    0.0 %\n"
                + line(2, "B", "1700    0   0     1     0.0 %   2300    0.0 %"));
        EXPECT_EQ(ratingReport(games, tournament()),
            TOURNAMENT_HEADER + "  1 " + name
                + " :   1.0/  1  100.0   1700   2300    0   0    0.0 %\n"
                + line(2, "B", "  0.0/  1   0.0   2300   1700    0   0    0.0 %"));
    }

    TEST(RatingList, LargeCountsWidenTheirFields)
    {
        // A scored 900 wins, 400 draws and 200 losses against B: 1100 of 1500, p = 11/15,
        // d(p) = 400 log10(11/4) = 175.7331, offset 0. Two passes: 2400 +- 87.8665, shown
        // 2088 and 1912. Draws 400 of 1500 = 26.7 %. Margins of A at two deviations: upper
        // = (4/15) / sqrt(1499), lower = sqrt(((0.5 - 11/15)^2 x 400 + (11/15)^2 x 200) / 600)
        // / sqrt(1499); d(p + 2 upper) - d(p) = +12.45 and d(p - 2 lower) - d(p) = -20.74.
        // B's mirrored. "%5.1f" of 1100.0 and "%3ld" of 1500 each take one place more.
        std::vector<Game> games;
        games.insert(games.end(), 900, { "A", "B", "1-0" });
        games.insert(games.end(), 400, { "A", "B", "1/2-1/2" });
        games.insert(games.end(), 200, { "A", "B", "0-1" });
        EXPECT_EQ(ratingReport(games, tournament()),
            TOURNAMENT_HEADER + line(1, "A", "1100.0/1500  73.3   1912   2088   12  21   26.7 %")
                + line(2, "B", "400.0/1500  26.7   2088   1912   21  12   26.7 %"));
        EXPECT_EQ(ratingReport(games, ratingList()),
            RATING_HEADER + line(1, "A", "2088   12  21  1500    73.3 %   1912   26.7 %")
                + line(2, "B", "1912   21  12  1500    26.7 %   2088   26.7 %"));
    }

    // A list of many pieces comes out the same from one thread or several, and every header,
    // rank and name in its place: five clusters, the first, the middle and the last of them
    // with nobody listed (one game each, below the minimum of two); 12,000 programs that met
    // a hub twice each, one of them with a name of 70,000 bytes, written from the names and
    // not copied into its piece; and a chain of 3,000 programs.
    TEST(RatingList, TheSameTextInPiecesOnAnyNumberOfThreads)
    {
        std::vector<Game> games = { { "E1", "E2", "1-0" } };
        std::string longName(70000, 'x');
        longName.front() = 'L';
        for (int k = 0; k < 12000; ++k) {
            const std::string name = k == 5000 ? longName : "Opponent " + std::to_string(k);
            games.push_back({ "Hub", name, k % 3 == 0 ? "1-0" : "1/2-1/2" });
            games.push_back({ name, "Hub", k % 5 == 0 ? "1-0" : "0-1" });
            if (k == 0) {
                games.push_back({ "M1", "M2", "0-1" });
            }
        }
        for (int k = 0; k + 1 < 3000; ++k) {
            const std::string a = "Chain " + std::to_string(k);
            const std::string b = "Chain " + std::to_string(k + 1);
            games.push_back({ a, b, k % 2 == 0 ? "1-0" : "1/2-1/2" });
            games.push_back({ b, a, "1/2-1/2" });
        }
        games.push_back({ "Z1", "Z2", "1/2-1/2" });
        const RunSettings settings = ratingList(2);
        const RatedRun run = rate(games, settings);
        ASSERT_EQ(run.clusters.count, 5u);
        for (const ClusterIndex empty : { 1u, 3u, 5u }) {
            EXPECT_TRUE(run.order.listedIn(empty).empty());
        }
        const auto textOn = [&](unsigned threads) {
            return reportText([&](ReportFile& report) {
                writeRatingList(report,
                    RatedDatabase {
                        run.store.names, run.totals, run.clusters, run.ratings, run.order },
                    settings, threads);
            });
        };
        const std::string one = textOn(1);
        // Each cluster's header, then its listed programs in order, ranked from 1, each line
        // up to " : " as the list has it.
        std::size_t at = 0;
        for (ClusterIndex c = 1; c <= run.clusters.count; ++c) {
            ASSERT_EQ(one.compare(at, RATING_HEADER.size(), RATING_HEADER), 0) << "cluster " << c;
            at += RATING_HEADER.size();
            int rank = 0;
            for (const ProgramIndex p : run.order.listedIn(c)) {
                std::string start = line(++rank, run.store.names[p], "");
                start.pop_back(); // the line break: the figures follow
                ASSERT_EQ(one.compare(at, start.size(), start), 0)
                    << "cluster " << c << ", rank " << rank;
                at = one.find('\n', at) + 1;
            }
        }
        EXPECT_EQ(at, one.size());
        for (const unsigned threads : { 2u, 3u, 7u }) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            EXPECT_TRUE(one == textOn(threads));
        }
    }

} // namespace
} // namespace varnok
