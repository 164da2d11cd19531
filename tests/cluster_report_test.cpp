// The database structure "cluster.dat": one block per cluster with its members and their
// numbers of opponents, its size and its offset.
#include "reports/cluster_report.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    std::string clusterReport(const std::vector<Game>& games)
    {
        const ResultStore store = storeOf(games);
        const ProgramTotals totals = computeProgramTotals(store);
        const Clusters clusters = analyseClusters(totals);
        return reportText(
            [&](ReportFile& report) { writeClusterReport(report, store.names, totals, clusters); });
    }

    std::string padded(const std::string& name, std::size_t width)
    {
        return name.size() >= width ? name : name + std::string(width - name.size(), ' ');
    }

    TEST(ClusterReport, TwoClusters)
    {
        // Cluster 1: P1 beat P2 twice and drew P5 (two opponents): 2.5 of 3, P2 0 of 2, P5 0.5
        // of 1; 3 games. itoffset = (3 x 400 log10(5) - 2 x 600 + 0) / 6 = 200 log10(5) - 200
        // = -60.205999. Cluster 2: P3 0.5 of 2 and P4 1.5 of 2, deltas that cancel: 0.000000.
        // An unfinished game of Idle's and a game P1 played against itself show nowhere.
        EXPECT_EQ(clusterReport({ { "P1", "P2", "1-0" }, { "P3", "P4", "0-1" },
                      { "P5", "P1", "1/2-1/2" }, { "P1", "P2", "1-0" }, { "P3", "P4", "1/2-1/2" },
                      { "Idle", "P3", "*" }, { "P1", "P1", "1-0" } }),
            "Cluster No. 1:\n\n"
            "P1                             (2)\n"
            "P2                             (1)\n"
            "P5                             (1)\n"
            "\n3 programs, 3 games\n"
            "\nitoffset = -60.205999\n\n\n"
            "Cluster No. 2:\n\n"
            "P3                             (1)\n"
            "P4                             (1)\n"
            "\n2 programs, 2 games\n"
            "\nitoffset = 0.000000\n\n\n");
    }

    TEST(ClusterReport, NoClusterLeavesTheReportEmpty)
    {
        EXPECT_EQ(clusterReport({ { "A", "B", "*" }, { "C", "C", "1-0" } }), "");
    }

    TEST(ClusterReport, NamesOpponentCountsAndLargeNumbers)
    {
        // A name of 30 characters fills its field, one of 34 widens its line by 4. Ten games
        // against two opponents show (2). X and Y won 600 of their 1200 games each: "1200 games",
        // and both deltas are 0. "Many" played eleven opponents: (11).
        const std::string thirty(30, 't');
        const std::string long34 = "A program name of 34 characters ok";
        std::vector<Game> games;
        for (int g = 0; g < 10; ++g) {
            games.push_back({ "Ten", g % 2 == 0 ? thirty : long34, "1-0" });
        }
        for (int g = 0; g < 1200; ++g) {
            games.push_back({ "X", "Y", g % 2 == 0 ? "1-0" : "0-1" });
        }
        for (int o = 1; o <= 11; ++o) {
            games.push_back({ "Many", "O" + std::to_string(o), "1/2-1/2" });
        }
        std::string o11;
        for (int o = 1; o <= 11; ++o) {
            o11 += padded("O" + std::to_string(o), 30) + " (1)\n";
        }
        EXPECT_EQ(clusterReport(games),
            "Cluster No. 1:\n\n" + padded("Ten", 30) + " (2)\n" + thirty + " (1)\n" + long34
                + " (1)\n"
                + "\n3 programs, 10 games\n"
                  "\nitoffset = 0.000000\n\n\n"
                  "Cluster No. 2:\n\n"
                + padded("X", 30) + " (1)\n" + padded("Y", 30) + " (1)\n"
                + "\n2 programs, 1200 games\n"
                  "\nitoffset = 0.000000\n\n\n"
                  "Cluster No. 3:\n\n"
                + padded("Many", 30) + " (11)\n" + o11
                + "\n12 programs, 11 games\n"
                  "\nitoffset = 0.000000\n\n\n");
    }

    TEST(ClusterReport, ManyClusters)
    {
        // Twenty-five pairs of one game each: 25 blocks alike, numbered 1 to 25.
        std::vector<Game> games;
        std::string expected;
        for (int c = 1; c <= 25; ++c) {
            const std::string white = "W" + std::to_string(c);
            const std::string black = "B" + std::to_string(c);
            games.push_back({ white, black, "1-0" });
            expected += "Cluster No. " + std::to_string(c) + ":\n\n" + padded(white, 30) + " (1)\n"
                + padded(black, 30) + " (1)\n\n2 programs, 1 games\n\nitoffset = 0.000000\n\n\n";
        }
        EXPECT_EQ(clusterReport(games), expected);
    }

} // namespace
} // namespace varnok
