// The cluster analysis: which programs finished games connect, how the clusters are numbered,
// their members, games and rating offsets.
#include "analysis/clusters.h"

#include "analysis/formulas.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    Clusters clustersOf(const std::vector<Game>& games)
    {
        return analyseClusters(computeProgramTotals(storeOf(games)));
    }

    // The members of every cluster, cluster 1 first.
    std::vector<std::vector<ProgramIndex>> membersOf(const Clusters& clusters)
    {
        std::vector<std::vector<ProgramIndex>> members;
        for (ClusterIndex c = 1; c <= clusters.count; ++c) {
            const std::span<const ProgramIndex> m = clusters.membersOf(c);
            members.emplace_back(m.begin(), m.end());
        }
        return members;
    }

    TEST(Clusters, NumberedByTheirLowestProgram)
    {
        struct Row {
            const char* name;
            std::vector<Game> games;
            std::vector<ClusterIndex> clusterOf; // of programs 1..n
            std::vector<std::vector<ProgramIndex>> members; // of clusters 1..count
        };
        const std::vector<Row> rows = {
            { "nothing", {}, {}, {} },
            { "only unfinished games and games against itself",
                { { "A", "B", "*" }, { "C", "C", "1-0" } }, { 0, 0, 0 }, {} },
            // The cluster of program 1 takes in program 5 and stays number 1, although the
            // cluster of 3 and 4 has the lower highest index.
            { "1-2, 3-4 and 5-1",
                { { "P1", "P2", "1-0" }, { "P3", "P4", "0-1" }, { "P5", "P1", "1/2-1/2" } },
                { 1, 1, 2, 2, 1 }, { { 1, 2, 5 }, { 3, 4 } } },
            { "a program without finished games between two clusters",
                { { "A", "B", "1-0" }, { "Idle", "A", "*" }, { "Idle", "Idle", "1-0" },
                    { "C", "D", "0-1" } },
                { 1, 1, 0, 2, 2 }, { { 1, 2 }, { 4, 5 } } },
            { "joined late through a third program",
                { { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "E", "F", "1-0" },
                    { "F", "B", "0-1" } },
                { 1, 1, 2, 2, 1, 1 }, { { 1, 2, 5, 6 }, { 3, 4 } } },
            // 2-3 and 4-1 first, then 3-4 joins them: one cluster.
            { "two pairs joined by a third game",
                { { "B", "C", "1-0" }, { "D", "A", "1-0" }, { "A", "B", "*" },
                    { "C", "D", "1/2-1/2" } },
                { 1, 1, 1, 1 }, { { 1, 2, 3, 4 } } },
            { "met only in draws, always the same colours",
                { { "A", "B", "1/2-1/2" }, { "A", "B", "1/2-1/2" } }, { 1, 1 }, { { 1, 2 } } },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const Clusters clusters = clustersOf(row.games);
            EXPECT_EQ(clusters.count, row.members.size());
            EXPECT_EQ(
                std::vector<ClusterIndex>(clusters.clusterOf.begin() + 1, clusters.clusterOf.end()),
                row.clusterOf);
            EXPECT_EQ(membersOf(clusters), row.members);
        }
    }

    TEST(Clusters, ALongChainIsOneClusterWithoutDeepRecursion)
    {
        // Far more programs than a call stack has frames for a search that recurses.
        constexpr int LENGTH = 200000;
        std::vector<Game> games;
        for (int i = 1; i < LENGTH; ++i) {
            games.push_back({ "P" + std::to_string(i), "P" + std::to_string(i + 1), "1-0" });
        }
        const Clusters clusters = clustersOf(games);
        ASSERT_EQ(clusters.count, 1u);
        EXPECT_EQ(clusters.membersOf(1).size(), std::size_t { LENGTH });
        EXPECT_EQ(clusters.clusterOf[LENGTH], 1u);
        EXPECT_EQ(clusters.games[1], 2 * GameCount { LENGTH - 1 });
    }

    TEST(Clusters, ManyClusters)
    {
        // Thirty separate pairs, then one more program that joins the first pair.
        std::vector<Game> games;
        for (int c = 1; c <= 30; ++c) {
            games.push_back({ "W" + std::to_string(c), "B" + std::to_string(c), "1-0" });
        }
        games.push_back({ "Late", "W1", "0-1" });
        const Clusters clusters = clustersOf(games);
        ASSERT_EQ(clusters.count, 30u);
        for (ClusterIndex c = 1; c <= 30; ++c) {
            SCOPED_TRACE(c);
            std::vector<ProgramIndex> expected = { 2 * c - 1, 2 * c };
            if (c == 1) {
                expected.push_back(61);
            }
            const std::span<const ProgramIndex> members = clusters.membersOf(c);
            EXPECT_EQ(std::vector<ProgramIndex>(members.begin(), members.end()), expected);
            EXPECT_EQ(clusters.games[c], c == 1 ? 4 : 2);
        }
    }

    TEST(Clusters, GamesAndOffsetOfEachCluster)
    {
        // Cluster 1: P1 beat P2 twice and drew P5: 2.5 of 3; P2 0 of 2; P5 0.5 of 1.
        // itoffset = (3 d(5/6) + 2 d(0) + 1 d(1/2)) / 6 = (3 x 400 log10(5) - 1200 + 0) / 6
        // = 200 log10(5) - 200 = -60.2059991.
        // Cluster 2: P3 0.5 of 2, P4 1.5 of 2: d(0.25) = -d(0.75), so the offset is 0.
        const Clusters clusters = clustersOf({ { "P1", "P2", "1-0" }, { "P3", "P4", "0-1" },
            { "P5", "P1", "1/2-1/2" }, { "P1", "P2", "1-0" }, { "P3", "P4", "1/2-1/2" } });
        ASSERT_EQ(clusters.count, 2u);
        // Each game counted by both its programs.
        EXPECT_EQ(clusters.games[1], 6);
        EXPECT_EQ(clusters.games[2], 4);
        EXPECT_NEAR(clusters.itoffset[1], 200.0 * std::log10(5.0) - 200.0, 1e-9);
        EXPECT_NEAR(clusters.itoffset[1], -60.205999, 5e-7);
        EXPECT_NEAR(clusters.itoffset[2], 0.0, 1e-9);
    }

    TEST(Clusters, TwoProgramsHaveNoOffset)
    {
        // Scores p and 1 - p over the same games: d(p) = -d(1 - p), the clip included.
        struct Row {
            const char* name;
            int firstWins, draws, secondWins;
        };
        const Row rows[] = {
            { "one game", 1, 0, 0 },
            { "ten wins, past the clip", 10, 0, 0 },
            { "32 to 1, just past the clip", 32, 0, 1 },
            { "7-2-1", 7, 2, 1 },
            { "all drawn", 0, 5, 0 },
            { "3-0-5", 3, 0, 5 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::vector<Game> games;
            games.insert(games.end(), static_cast<std::size_t>(row.firstWins), { "A", "B", "1-0" });
            games.insert(games.end(), static_cast<std::size_t>(row.draws), { "B", "A", "1/2-1/2" });
            games.insert(
                games.end(), static_cast<std::size_t>(row.secondWins), { "B", "A", "1-0" });
            const Clusters clusters = clustersOf(games);
            ASSERT_EQ(clusters.count, 1u);
            EXPECT_EQ(clusters.games[1], 2 * (row.firstWins + row.draws + row.secondWins));
            EXPECT_NEAR(clusters.itoffset[1], 0.0, 1e-9);
        }
    }

    TEST(Clusters, OffsetIsTheGamesWeightedMeanOfThePerformances)
    {
        // A beat B three times, B and C drew twice, C beat A once. A: 3 of 4, B: 1 of 5, C: 2
        // of 3, 12 games counted from both sides. itoffset = (4 d(3/4) + 5 d(1/5) + 3 d(2/3)) / 12
        // = (4 x 400 log10(3) - 5 x 400 log10(4) + 3 x 400 log10(2)) / 12
        // = (1600 log10(3) - 2800 log10(2)) / 12 = -6.6236.
        const Clusters clusters
            = clustersOf({ { "A", "B", "1-0" }, { "B", "A", "0-1" }, { "A", "B", "1-0" },
                { "B", "C", "1/2-1/2" }, { "A", "C", "0-1" }, { "C", "B", "1/2-1/2" } });
        ASSERT_EQ(clusters.count, 1u);
        EXPECT_EQ(clusters.games[1], 12);
        EXPECT_NEAR(clusters.itoffset[1],
            (1600.0 * std::log10(3.0) - 2800.0 * std::log10(2.0)) / 12.0, 1e-9);
    }

} // namespace
} // namespace varnok
