// Which programs the rating list shows, in which order and under which rank; and the
// tournament check.
#include "analysis/list_order.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // The listed programs of every cluster, cluster 1 first, best first.
    std::vector<std::vector<ProgramIndex>> listedOf(const ListOrder& order, ClusterIndex clusters)
    {
        std::vector<std::vector<ProgramIndex>> listed;
        for (ClusterIndex c = 1; c <= clusters; ++c) {
            const std::span<const ProgramIndex> l = order.listedIn(c);
            listed.emplace_back(l.begin(), l.end());
        }
        return listed;
    }

    RunSettings ratingList(std::int32_t minGames)
    {
        return RunSettings { RunMode::RatingList, 2000, minGames };
    }

    RunSettings tournament(std::int32_t minGames = 0)
    {
        return RunSettings { RunMode::TournamentMode, 2000, minGames };
    }

    TEST(ListOrder, ProgramsWithEnoughGames)
    {
        // E (1) beat F (2) twice and G (3) once: 3, 2 and 1 games. E rates highest; F and G
        // both lost everything to E alone and rate alike, so F, named first, goes first.
        const std::vector<Game> games
            = { { "E", "F", "1-0" }, { "F", "E", "0-1" }, { "G", "E", "0-1" } };
        struct Row {
            const char* name;
            RunSettings settings;
            std::vector<ProgramIndex> listed;
        };
        const Row rows[] = {
            { "4: above every count", ratingList(4), {} },
            { "3: reached by one", ratingList(3), { 1 } },
            { "2", ratingList(2), { 1, 2 } },
            { "1", ratingList(1), { 1, 2, 3 } },
            { "0", ratingList(0), { 1, 2, 3 } },
            { "-7", ratingList(-7), { 1, 2, 3 } },
            { "tournament mode ignores the minimum", tournament(4), { 1, 2, 3 } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const RatedRun run = rate(games, row.settings);
            ASSERT_EQ(run.clusters.count, 1u);
            EXPECT_EQ(
                listedOf(run.order, 1), std::vector<std::vector<ProgramIndex>> { row.listed });
        }
    }

    TEST(ListOrder, ProgramsWithoutFinishedGamesAreNeverListed)
    {
        // Idle (1) has an unfinished game, Self (3) a game against itself only; A (2) beat B (4).
        const std::vector<Game> games
            = { { "Idle", "A", "*" }, { "Self", "Self", "1-0" }, { "A", "B", "1-0" } };
        for (const RunSettings& settings : { ratingList(0), ratingList(-1), tournament() }) {
            const RatedRun run = rate(games, settings);
            EXPECT_EQ(run.order.listed, (std::vector<ProgramIndex> { 2, 4 }));
        }
    }

    // One cluster of five programs whose ratings are set by hand, so that the order by rating
    // and the order by score disagree and ratings tie.
    class ListOrderOfHandRatings : public ::testing::Test {
    protected:
        // A round robin of five, A = 1 to E = 5. Scores: A 1.5, B 3.0, C 1.5, D 2.5, E 1.5 of 4.
        const std::vector<Game> games = {
            { "A", "B", "0-1" },
            { "A", "C", "1/2-1/2" },
            { "A", "D", "0-1" },
            { "A", "E", "1-0" },
            { "B", "C", "1-0" },
            { "B", "D", "1/2-1/2" },
            { "B", "E", "1/2-1/2" },
            { "C", "D", "1-0" },
            { "C", "E", "0-1" },
            { "D", "E", "1-0" },
        };
        RatedRun run = rate(games);

        ListOrder orderWith(const std::vector<double>& ratings, const RunSettings& settings)
        {
            Ratings hand = run.ratings;
            hand.internalRating = ratings;
            return orderList(run.totals, run.clusters, hand, settings);
        }
    };

    TEST_F(ListOrderOfHandRatings, ByRatingOrByScoreTiesToTheLowerIndex)
    {
        ASSERT_EQ(run.clusters.count, 1u);
        struct Row {
            const char* name;
            std::vector<double> ratings; // of programs 1..5 after an unused 0
            RunSettings settings;
            std::vector<ProgramIndex> listed;
        };
        const Row rows[] = {
            { "by rating, unlike the score order", { 0, 2600, 2300, 2500, 2400, 2700 },
                ratingList(0), { 5, 1, 3, 4, 2 } },
            { "by rating, all tied", { 0, 2400, 2400, 2400, 2400, 2400 }, ratingList(0),
                { 1, 2, 3, 4, 5 } },
            { "by rating, two ties of two and three", { 0, 2500, 2400, 2500, 2400, 2500 },
                ratingList(0), { 1, 3, 5, 2, 4 } },
            { "by rating, ties broken apart by a higher program",
                { 0, 2300, 2500, 2300, 2600, 2300 }, ratingList(0), { 4, 2, 1, 3, 5 } },
            // The ratings do not matter: B 0.75, D 0.625, then A, C and E at 0.375.
            { "by score, whatever the ratings", { 0, 2600, 2300, 2500, 2400, 2700 }, tournament(),
                { 2, 4, 1, 3, 5 } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const ListOrder order = orderWith(row.ratings, row.settings);
            EXPECT_EQ(listedOf(order, 1), std::vector<std::vector<ProgramIndex>> { row.listed });
        }
    }

    TEST(ListOrder, ProgramsWithoutPointsComeLastInIndexOrder)
    {
        // Loser2 (1), Top (2), Loser1 (3), Mid (4), Loser3 (5). Top 2.5 of 3, Mid 1.5 of 2,
        // each loser 0 of 1.
        const std::vector<Game> games = { { "Loser2", "Top", "0-1" }, { "Loser1", "Top", "0-1" },
            { "Top", "Mid", "1/2-1/2" }, { "Loser3", "Mid", "0-1" } };
        const RatedRun run = rate(games, tournament());
        EXPECT_EQ(run.order.listed, (std::vector<ProgramIndex> { 2, 4, 1, 3, 5 }));
    }

    TEST(ListOrder, EveryClusterRankedFromOne)
    {
        // Cluster 1: A (1), B (2), F (6); cluster 2: C (3), D (4); cluster 3: E (5), G (7), H (8).
        const std::vector<Game> games = {
            { "A", "B", "0-1" },
            { "C", "D", "0-1" },
            { "E", "C", "*" },
            { "F", "A", "0-1" },
            { "G", "E", "1-0" },
            { "H", "E", "1-0" },
            { "A", "B", "0-1" },
            { "D", "C", "1/2-1/2" },
            { "G", "H", "1/2-1/2" },
        };
        // By score: B 2 of 2, A 1 of 3, F 0 of 1; D 1.5 of 2, C 0.5 of 2; G and H 1.5 of 2,
        // E 0 of 2.
        const RatedRun run = rate(games, tournament());
        ASSERT_EQ(run.clusters.count, 3u);
        EXPECT_EQ(listedOf(run.order, 3),
            (std::vector<std::vector<ProgramIndex>> { { 2, 1, 6 }, { 4, 3 }, { 7, 8, 5 } }));

        // With a minimum of 3 games only A is left, and the other clusters are empty.
        const RatedRun few = rate(games, ratingList(3));
        EXPECT_EQ(
            listedOf(few.order, 3), (std::vector<std::vector<ProgramIndex>> { { 1 }, {}, {} }));
    }

    TEST(ListOrder, NoClusterNothingListed)
    {
        const RatedRun run = rate({ { "A", "B", "*" } }, ratingList(0));
        EXPECT_EQ(run.clusters.count, 0u);
        EXPECT_TRUE(run.order.listed.empty());
    }

    TEST(ListOrder, SameNumberOfGamesAsProgramOne)
    {
        struct Row {
            const char* name;
            std::vector<Game> games;
            bool same;
        };
        const std::vector<Row> rows = {
            { "round robin, everybody two games",
                { { "A", "B", "1-0" }, { "B", "C", "0-1" }, { "C", "A", "1/2-1/2" } }, true },
            { "two separate pairs of one game each", { { "A", "B", "1-0" }, { "C", "D", "0-1" } },
                true },
            // A 6, the others 4 each.
            { "program 1 differs from all others",
                { { "A", "B", "1-0" }, { "A", "C", "1-0" }, { "A", "D", "1-0" },
                    { "B", "C", "1-0" }, { "C", "D", "1-0" }, { "D", "B", "1-0" },
                    { "A", "B", "1-0" }, { "A", "C", "1-0" }, { "A", "D", "1-0" } },
                false },
            { "a later program differs", { { "A", "B", "1-0" }, { "B", "C", "1-0" } }, false },
            { "a program with unfinished games only",
                { { "A", "B", "1-0" }, { "B", "A", "1-0" }, { "A", "Idle", "*" } }, false },
            { "games against itself count for nothing",
                { { "A", "B", "1-0" }, { "B", "B", "1-0" } }, true },
            { "no programs", {}, true },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(sameNumberOfGames(computeProgramTotals(storeOf(row.games))), row.same);
        }
    }

} // namespace
} // namespace varnok
