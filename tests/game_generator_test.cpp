// The game-file generator of the benchmarks: its files must be what its options say, read as
// the program reads them, or the benchmark measures something else.
#include "game_generator.h"

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "pgn/tag_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    std::size_t occurrences(const std::string& text, const std::string& what)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

    struct Shape {
        ProgramIndex programs = 0;
        ClusterIndex clusters = 0;
        std::size_t mostOpponents = 0; // of any program
        GameCount finished = 0;
        GameCount unfinished = 0;
        GameCount draws = 0;
    };

    Shape shapeOf(const std::string& text)
    {
        ResultStore store;
        readPgnText(store, text, [] {});
        const ProgramTotals totals = computeProgramTotals(store);
        Shape shape { programCount(store), analyseClusters(totals).count, 0,
            store.counters.finishedGames, store.counters.unfinishedCount,
            store.counters.drawCount };
        for (ProgramIndex i = 1; i <= programCount(store); ++i) {
            shape.mostOpponents = std::max(shape.mostOpponents, totals.opponentsOf(i).size());
        }
        return shape;
    }

    TEST(GameGenerator, FilesHaveTheShapeTheOptionsAskFor)
    {
        struct Row {
            const char* name;
            bench::GeneratorOptions options;
            ClusterIndex clusters;
            std::size_t mostOpponents; // at most
        };
        auto options = [](std::int64_t games, std::int32_t programs, std::int32_t clusters,
                           std::int32_t neighbours, std::int32_t spread, bool random) {
            bench::GeneratorOptions o;
            o.games = games;
            o.programs = programs;
            o.clusters = clusters;
            o.neighbours = neighbours;
            o.spread = spread;
            o.randomPairing = random;
            return o;
        };
        const std::vector<Row> rows = {
            { "neighbours near in strength", options(2000, 40, 1, 3, 0, false), 1, 3 + 10 },
            { "three clusters", options(3000, 60, 3, 2, 4, false), 3, 2 + 4 },
            { "a chain", options(600, 25, 1, 1, 1, false), 1, 2 },
            { "random pairing in four clusters", options(4000, 40, 4, 1, 0, true), 4, 9 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string text = bench::generateGamesText(row.options);
            const Shape shape = shapeOf(text);
            EXPECT_EQ(shape.programs, static_cast<ProgramIndex>(row.options.programs));
            EXPECT_EQ(shape.clusters, row.clusters);
            EXPECT_LE(shape.mostOpponents, row.mostOpponents);
            EXPECT_EQ(shape.finished + shape.unfinished, row.options.games);
            // Ten tags per game, and about 2 KB of it.
            const auto games = static_cast<std::size_t>(row.options.games);
            EXPECT_EQ(occurrences(text, "\n[Event \""), games - 1);
            EXPECT_EQ(occurrences(text, "\"]\n[PlyCount \""), games);
            EXPECT_EQ(occurrences(text, "\"]\n"), 10 * games);
            EXPECT_GT(text.size(), 1600 * games);
            EXPECT_LT(text.size(), 2600 * games);
        }
    }

    // With random pairing every game has a pair of its own drawing: among 300 programs, two
    // games in a row are almost never between the same two, where matches always are.
    TEST(GameGenerator, RandomPairingDrawsAFreshPairForEveryGame)
    {
        for (const bool random : { true, false }) {
            SCOPED_TRACE(random ? "random pairing" : "matches");
            bench::GeneratorOptions options;
            options.games = 3000;
            options.programs = 300;
            options.randomPairing = random;
            const std::string text = bench::generateGamesText(options);
            // The two names of each game, in either colour.
            const auto nameAfter = [&text](std::size_t at) {
                const std::size_t begin = text.find('"', at) + 1;
                return text.substr(begin, text.find('"', begin) - begin);
            };
            std::size_t repeats = 0;
            std::pair<std::string, std::string> previous;
            for (std::size_t at = text.find("[White \""); at != std::string::npos;
                 at = text.find("[White \"", at + 1)) {
                std::pair<std::string, std::string> players
                    = { nameAfter(at), nameAfter(text.find("[Black \"", at)) };
                if (players.second < players.first) {
                    std::swap(players.first, players.second);
                }
                repeats += players == previous ? 1u : 0u;
                previous = players;
            }
            if (random) {
                EXPECT_LT(repeats, 30u);
            } else {
                EXPECT_GT(repeats, 1000u);
            }
        }
    }

    TEST(GameGenerator, SharesOfDrawsAndUnfinishedGames)
    {
        struct Row {
            double draws;
            double unfinished;
        };
        for (const Row row : { Row { 0.0, 0.0 }, Row { 1.0, 0.0 }, Row { 0.3, 0.1 } }) {
            SCOPED_TRACE(row.draws);
            bench::GeneratorOptions options;
            options.games = 2000;
            options.drawShare = row.draws;
            options.unfinishedShare = row.unfinished;
            const Shape shape = shapeOf(bench::generateGamesText(options));
            const double finished = static_cast<double>(shape.finished);
            EXPECT_NEAR(static_cast<double>(shape.unfinished) / 2000.0, row.unfinished, 0.02);
            EXPECT_NEAR(static_cast<double>(shape.draws) / finished, row.draws, 0.04);
        }
    }

    TEST(GameGenerator, SameOptionsSameBytesAndLineEndsAsAsked)
    {
        bench::GeneratorOptions options;
        options.games = 50;
        const std::string first = bench::generateGamesText(options);
        EXPECT_EQ(bench::generateGamesText(options), first);
        EXPECT_EQ(first.find('\r'), std::string::npos);
        options.seed += 1;
        EXPECT_NE(bench::generateGamesText(options), first);

        options.crlf = true;
        const std::string crlf = bench::generateGamesText(options);
        EXPECT_EQ(occurrences(crlf, "\r\n"), occurrences(crlf, "\n"));
        EXPECT_EQ(occurrences(crlf, "\r\n"), occurrences(crlf, "\r"));
    }

    // Without moves a game is its ten tags, a blank line and its result: the pools of millions
    // of programs fit the disk that way.
    TEST(GameGenerator, GamesWithoutMovesAreTheirTagsAndResult)
    {
        for (const bool random : { true, false }) {
            SCOPED_TRACE(random ? "random pairing" : "matches");
            bench::GeneratorOptions options;
            options.games = 3000;
            options.programs = 60;
            options.randomPairing = random;
            options.moves = false;
            const std::string text = bench::generateGamesText(options);
            const Shape shape = shapeOf(text);
            EXPECT_EQ(shape.programs, 60u);
            EXPECT_EQ(shape.finished + shape.unfinished, 3000);
            EXPECT_EQ(occurrences(text, "\"]\n"), 10u * 3000u);
            EXPECT_EQ(occurrences(text, "\n[PlyCount \"0\"]\n\n"), 3000u);
            std::size_t results = 0;
            for (const char* result : { "1-0", "0-1", "1/2-1/2", "*" }) {
                results += occurrences(text, std::string("\"]\n\n") + result + "\n\n");
            }
            EXPECT_EQ(results, 3000u);
            EXPECT_LT(text.size(), 250u * 3000u);
        }
    }

    // Each program's opponents are drawn from the quarter of the pool ranked above it: drawn in
    // a time of their own, not in that of the quarter, or a pool of a million programs takes
    // hours before its first game (400,000 programs took half a minute).
    TEST(GameGenerator, APoolOfManyProgramsIsMadeQuickly)
    {
        bench::GeneratorOptions options;
        options.games = 1000;
        options.programs = 400000;
        options.randomPairing = true;
        options.moves = false;
        const auto start = std::chrono::steady_clock::now();
        const std::string text = bench::generateGamesText(options);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(occurrences(text, "[White \""), 1000u);
        // Well under a second here; the bound leaves room for a slow or busy machine.
        EXPECT_LT(took.count(), 15.0);
    }

    TEST(GameGenerator, ProgramNamesAreDistinct)
    {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < 25000; ++i) {
            names.push_back(bench::programName(i));
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    }

    TEST(GameGenerator, RefusesOptionsThatMakeNoFile)
    {
        bench::GeneratorOptions options;
        options.programs = 3;
        options.clusters = 2; // one program would have nobody to play
        EXPECT_FALSE(bench::generateGames(options, [](std::string_view) {}));
        EXPECT_EQ(bench::generateGamesText(options), "");
        options.clusters = 1;
        options.drawShare = 1.5;
        EXPECT_FALSE(bench::generateGames(options, [](std::string_view) {}));
    }

} // namespace
} // namespace varnok
