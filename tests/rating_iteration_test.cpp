// The rating iteration: worked databases, what converged ratings satisfy, the pass limit and
// its failure flag, and the margins.
#include "analysis/rating_iteration.h"

#include "analysis/breadth_first_order.h"
#include "analysis/formulas.h"
#include "game_generator.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // What the performance equation asks of program i less its rating: rating = average
    // opponent rating + performanceDelta(score) - the cluster's offset. The last pass set the
    // rating to the mean of this value and the previous rating, so the difference is also the
    // change that pass made.
    double equationGap(const RatedRun& run, ProgramIndex i)
    {
        const Record& r = run.totals.records[i];
        return run.ratings.averageOpponentRating[i]
            + performanceDelta(scoreFraction(r.wins, r.draws, r.games()))
            - run.clusters.itoffset[run.clusters.clusterOf[i]] - run.ratings.internalRating[i];
    }

    // The largest change of the last pass.
    double lastChange(const RatedRun& run)
    {
        double largest = 0.0;
        for (ProgramIndex i = 1; i <= run.totals.programCount(); ++i) {
            if (run.totals.records[i].games() != 0) {
                largest = std::max(largest, std::fabs(equationGap(run, i)));
            }
        }
        return largest;
    }

    TEST(RatingIteration, TwoProgramsOneGame)
    {
        // Deltas +600 and -600, offset 0. Pass 1: (2400 + 600 + 2400) / 2 = 2700 and
        // (2400 - 600 + 2400) / 2 = 2100, each from the other's rating before the pass. Pass 2:
        // (2100 + 600 + 2700) / 2 = 2700 and (2700 - 600 + 2100) / 2 = 2100: no change.
        const RatedRun run = rate({ { "A", "B", "1-0" } });
        EXPECT_EQ(run.ratings.passCount, 2);
        EXPECT_FALSE(run.ratings.failed());
        EXPECT_EQ(run.ratings.internalRating[1], 2700.0);
        EXPECT_EQ(run.ratings.internalRating[2], 2100.0);
        EXPECT_EQ(run.ratings.averageOpponentRating[1], 2100.0);
        EXPECT_EQ(run.ratings.averageOpponentRating[2], 2700.0);
        for (const ProgramIndex i : { 1u, 2u }) {
            // One game: no spread, no margins.
            EXPECT_EQ(run.ratings.ratingPlus[i], 0.0);
            EXPECT_EQ(run.ratings.ratingMinus[i], 0.0);
        }
    }

    TEST(RatingIteration, AllDrawnNeedsOnePass)
    {
        // Every delta 0 and the offset 0: the first pass changes nothing.
        const RatedRun run
            = rate({ { "A", "B", "1/2-1/2" }, { "B", "C", "1/2-1/2" }, { "C", "A", "1/2-1/2" } });
        EXPECT_EQ(run.ratings.passCount, 1);
        for (const ProgramIndex i : { 1u, 2u, 3u }) {
            EXPECT_EQ(run.ratings.internalRating[i], INTERNAL_BASE_RATING);
            EXPECT_EQ(run.ratings.averageOpponentRating[i], INTERNAL_BASE_RATING);
        }
    }

    TEST(RatingIteration, ChainOfThreeConvergesInTwentyPasses)
    {
        // A beat B, B beat C: deltas +600, 0, -600, offset (600 + 0 - 600) / 4 = 0. The
        // solution is B = 2400 (the cluster's games-weighted mean), A = B + 600, C = B - 600;
        // the error halves every pass, from 600 down to 0.00114 after pass 19 and 0.00057
        // after pass 20. Shown from a start rating of 2000: 2600, 2000, 1400.
        const RatedRun run = rate({ { "A", "B", "1-0" }, { "B", "C", "1-0" } });
        EXPECT_EQ(run.ratings.passCount, 20);
        EXPECT_FALSE(run.ratings.failed());
        const double expected[] = { 0.0, 2600.0, 2000.0, 1400.0 };
        for (const ProgramIndex i : { 1u, 2u, 3u }) {
            EXPECT_NEAR(
                run.ratings.internalRating[i] - INTERNAL_BASE_RATING + 2000, expected[i], 0.001);
        }
        // The middle program, one win and one loss, has margins of a full clip either way.
        EXPECT_NEAR(run.ratings.ratingPlus[2], 600.0, 1e-9);
        EXPECT_NEAR(run.ratings.ratingMinus[2], -600.0, 1e-9);
        EXPECT_EQ(run.ratings.ratingPlus[1], 0.0);
        EXPECT_EQ(run.ratings.ratingMinus[3], 0.0);
    }

    // A lost twice to B and drew C: A scores 1/6, delta 400 log10(0.2) = -279.5880; B +600,
    // C 0; offset (3 x -279.5880 + 2 x 600) / 6 = 60.2060. Pass 1 puts A at its solution,
    // (2400 - 279.5880 - 60.2060 + 2400) / 2 = 2230.1030, B at 2669.8970 and C at 2369.8970,
    // which the solution wants at A + 600 - 60.2060 = 2769.8970 and A - 60.2060 = 2169.8970:
    // errors -100 and +200. A's error stays 0 (2/3 x -100 + 1/3 x 200 = 0) and the others
    // halve every pass, so pass n raises B by 200 / 2^n and lowers C by 400 / 2^n. The fall
    // decides: 400 / 2^18 = 0.0015 and 400 / 2^19 = 0.00076, 19 passes (the rise alone would
    // stop after 18). In the mirror, with every result reversed, C's rise decides.
    TEST(RatingIteration, FallsCountAsMuchAsRises)
    {
        struct Row {
            const char* name;
            std::vector<Game> games;
            double a, b, c; // the solution
        };
        const Row rows[] = {
            { "C falls", { { "A", "B", "0-1" }, { "A", "B", "0-1" }, { "A", "C", "1/2-1/2" } },
                2230.1030, 2769.8970, 2169.8970 },
            { "C rises", { { "A", "B", "1-0" }, { "A", "B", "1-0" }, { "A", "C", "1/2-1/2" } },
                2569.8970, 2030.1030, 2630.1030 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const RatedRun run = rate(row.games);
            EXPECT_EQ(run.ratings.passCount, 19);
            EXPECT_LE(lastChange(run), CONVERGENCE_LIMIT);
            EXPECT_NEAR(run.ratings.internalRating[1], row.a, 1e-3);
            EXPECT_NEAR(run.ratings.internalRating[2], row.b, 1e-3);
            EXPECT_NEAR(run.ratings.internalRating[3], row.c, 1e-3);
        }
    }

    TEST(RatingIteration, ProgramsWithoutGamesAndOtherClustersAreLeftOut)
    {
        // Idle (1) and Ghost (2) have only an unfinished game, Self (3) only games against
        // itself; A (4) beat B (5); C (6) and D (7) drew. A's and B's results do not reach C and
        // D: they stay at 2400, and so does their average opponent rating.
        const RatedRun run = rate({ { "Idle", "Ghost", "*" }, { "Self", "Self", "1-0" },
            { "A", "B", "1-0" }, { "C", "D", "1/2-1/2" } });
        for (const ProgramIndex i : { 1u, 2u, 3u }) {
            EXPECT_EQ(run.ratings.internalRating[i], 0.0);
            EXPECT_EQ(run.ratings.averageOpponentRating[i], 0.0);
            EXPECT_EQ(run.ratings.ratingPlus[i], 0.0);
            EXPECT_EQ(run.ratings.ratingMinus[i], 0.0);
        }
        EXPECT_EQ(run.ratings.internalRating[4], 2700.0);
        EXPECT_EQ(run.ratings.internalRating[5], 2100.0);
        for (const ProgramIndex i : { 6u, 7u }) {
            EXPECT_EQ(run.ratings.internalRating[i], INTERNAL_BASE_RATING);
            EXPECT_EQ(run.ratings.averageOpponentRating[i], INTERNAL_BASE_RATING);
        }
    }

    TEST(RatingIteration, ConvergedRatingsSatisfyThePerformanceEquation)
    {
        // Two clusters of uneven records: six programs that meet irregularly (a seventh, E3,
        // plays only itself and is in no cluster), and a pair.
        std::vector<Game> games;
        const char* results[] = { "1-0", "0-1", "1/2-1/2", "1-0", "1-0" };
        for (int i = 0; i < 60; ++i) {
            games.push_back({ "E" + std::to_string(i % 7), "E" + std::to_string((i * 3 + 1) % 7),
                results[i % 5] });
        }
        games.push_back({ "X", "Y", "1-0" });
        games.push_back({ "X", "Y", "1/2-1/2" });
        const RatedRun run = rate(games);
        ASSERT_EQ(run.clusters.count, 2u);
        EXPECT_FALSE(run.ratings.failed());

        for (ClusterIndex c = 1; c <= run.clusters.count; ++c) {
            SCOPED_TRACE(c);
            double weighted = 0.0;
            for (const ProgramIndex i : run.clusters.membersOf(c)) {
                SCOPED_TRACE(run.store.names[i]);
                EXPECT_LE(std::fabs(equationGap(run, i)), 0.001 + 1e-9);
                // The average opponent rating is the games-weighted mean of the opponents'
                // ratings, one pass older than the ratings themselves: within the limit.
                double average = 0.0;
                for (const Opponent& o : opponentsWithRecords(run.totals, i)) {
                    average += static_cast<double>(o.record.games())
                        / static_cast<double>(run.totals.records[i].games())
                        * run.ratings.internalRating[o.index];
                }
                EXPECT_NEAR(run.ratings.averageOpponentRating[i], average, 0.001 + 1e-9);
                weighted += static_cast<double>(run.totals.records[i].games())
                    * run.ratings.internalRating[i];
            }
            // The offset keeps every cluster's games-weighted mean at the base rating.
            EXPECT_NEAR(
                weighted / static_cast<double>(run.clusters.games[c]), INTERNAL_BASE_RATING, 1e-6);
        }
    }

    TEST(RatingIteration, MarginsAtTwoDeviationsOfTheOwnRecord)
    {
        // A scored 6-2-2 against B; B's record is its mirror 2-2-6. A: +234.5063 and
        // -249.5499 (the worked 6-2-2 record). B: p = 0.3, upper = sqrt((0.2^2 x 2 + 0.7^2 x
        // 2) / 4) / 3, lower = 0.3 / 3; by the antisymmetry of the delta the margins are A's
        // swapped: +249.5499 and -234.5063.
        std::vector<Game> games;
        games.insert(games.end(), 6, { "A", "B", "1-0" });
        games.insert(games.end(), 2, { "B", "A", "1/2-1/2" });
        games.insert(games.end(), 2, { "B", "A", "1-0" });
        const RatedRun run = rate(games);
        EXPECT_NEAR(run.ratings.ratingPlus[1], 234.5063, 5e-5);
        EXPECT_NEAR(run.ratings.ratingMinus[1], -249.5499, 5e-5);
        EXPECT_NEAR(run.ratings.ratingPlus[2], 249.5499, 5e-5);
        EXPECT_NEAR(run.ratings.ratingMinus[2], -234.5063, 5e-5);
    }

    // A chain of programs, each beating the next once, converges slowly; a few more games on
    // one link change how slowly. The pass counts on either side of the limit are found among
    // such chains.
    std::vector<Game> slowChain(int length, int link, int extraGames, const char* extraResult)
    {
        std::vector<Game> games;
        for (int i = 1; i < length; ++i) {
            games.push_back({ "P" + std::to_string(i), "P" + std::to_string(i + 1), "1-0" });
        }
        for (int g = 0; g < extraGames; ++g) {
            games.push_back(
                { "P" + std::to_string(link), "P" + std::to_string(link + 1), extraResult });
        }
        return games;
    }

    // The iteration fails from the 1000th pass on: a database that needs 999 passes does not,
    // one that converges in exactly the 1000th does, and so does one that the 1001st pass, the
    // last there is, ends. The search tries chains of 14 to 18 with one to six extra games of
    // one result on one link, and takes the first chain found for each of the three counts.
    TEST(RatingIteration, FailureFromTheThousandthPassOn)
    {
        struct Wanted {
            std::int32_t passes;
            bool failed;
            bool found;
        };
        std::array<Wanted, 3> wanted = { Wanted { 999, false, false }, Wanted { 1000, true, false },
            Wanted { 1001, true, false } };
        std::size_t left = wanted.size();
        for (int length = 14; length <= 18 && left > 0; ++length) {
            for (int link = 1; link < length && left > 0; ++link) {
                for (int extra = 1; extra <= 6 && left > 0; ++extra) {
                    for (const char* result : { "1-0", "0-1", "1/2-1/2" }) {
                        const RatedRun run = rate(slowChain(length, link, extra, result));
                        for (Wanted& w : wanted) {
                            if (w.found || run.ratings.passCount != w.passes) {
                                continue;
                            }
                            w.found = true;
                            --left;
                            SCOPED_TRACE("a chain of " + std::to_string(length) + ", "
                                + std::to_string(extra) + " x " + result + " on link "
                                + std::to_string(link) + ": " + std::to_string(w.passes)
                                + " passes");
                            EXPECT_EQ(run.ratings.failed(), w.failed);
                            // Up to the 1000th pass the iteration ends only when the last pass
                            // changed no rating by more than the convergence limit; the 1001st
                            // is the last pass whatever it changed.
                            if (w.passes <= PASS_LIMIT) {
                                EXPECT_LE(lastChange(run), CONVERGENCE_LIMIT + 1e-9);
                            }
                            // The margins are computed all the same: a program of the chain
                            // that the extra games do not touch won once and lost once.
                            const ProgramIndex untouched = link >= 3 ? 2u : 12u;
                            EXPECT_NEAR(run.ratings.ratingPlus[untouched], 600.0, 1e-9);
                            EXPECT_NEAR(run.ratings.ratingMinus[untouched], -600.0, 1e-9);
                        }
                    }
                }
            }
        }
        for (const Wanted& w : wanted) {
            EXPECT_TRUE(w.found) << "no chain among those tried needs " << w.passes << " passes";
        }
    }

    // 70,000 games between 1,000 programs paired at random (about 60,000 pairs, most met
    // once), in two clusters: large enough that two threads share every pass.
    RatedRun randomPairsInTwoClusters()
    {
        bench::GeneratorOptions options;
        options.games = 70000;
        options.programs = 1000;
        options.clusters = 2;
        options.randomPairing = true;
        return rateText(bench::generateGamesText(options), RunSettings {});
    }

    // Such a database gives the same ratings to the last bit on one thread as on several.
    TEST(RatingIteration, TheSameRatingsFromOneThreadOrTwo)
    {
        const RatedRun run = randomPairsInTwoClusters();
        ASSERT_GT(run.totals.opponents.size(), 100000u);
        const Ratings one = computeRatings(run.totals, run.clusters, 1);
        EXPECT_GT(one.passCount, 5);
        for (const unsigned threads : { 2u, 3u, 4u, 7u }) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const Ratings two = computeRatings(run.totals, run.clusters, threads);
            EXPECT_EQ(one.passCount, two.passCount);
            EXPECT_EQ(one.internalRating, two.internalRating);
            EXPECT_EQ(one.averageOpponentRating, two.averageOpponentRating);
            EXPECT_EQ(one.ratingPlus, two.ratingPlus);
            EXPECT_EQ(one.ratingMinus, two.ratingMinus);
        }
    }

    // The iteration written out as plainly as it reads: every pass works out each program's
    // average opponent rating from the ratings of the pass before, sets its rating, and then
    // all new ratings become the previous ones; the margins are left out.
    Ratings plainIteration(const ProgramTotals& totals, const Clusters& clusters)
    {
        const std::size_t size = totals.records.size();
        Ratings ratings;
        ratings.internalRating.assign(size, 0.0);
        ratings.averageOpponentRating.assign(size, 0.0);
        std::vector<double> previous(size, INTERNAL_BASE_RATING);
        double largestChange = 0.0;
        do {
            ++ratings.passCount;
            for (ProgramIndex i = 1; i < size; ++i) {
                const Record& record = totals.records[i];
                if (record.games() == 0) {
                    continue;
                }
                const auto games = static_cast<double>(record.games());
                double average = 0.0;
                for (const std::size_t edge : totals.edgesOf(i)) {
                    const Opponent opponent = totals.opponentAt(i, edge);
                    average += static_cast<double>(opponent.record.games()) * 1.0 / games
                        * previous[opponent.index];
                }
                ratings.averageOpponentRating[i] = average;
                const double delta
                    = performanceDelta(scoreFraction(record.wins, record.draws, record.games()));
                const double rating = average + delta - clusters.itoffset[clusters.clusterOf[i]];
                ratings.internalRating[i] = (rating + previous[i]) * DAMPING;
            }
            largestChange = 0.0;
            for (ProgramIndex i = 1; i < size; ++i) {
                if (totals.records[i].games() != 0) {
                    largestChange = std::max(
                        largestChange, std::fabs(ratings.internalRating[i] - previous[i]));
                    previous[i] = ratings.internalRating[i];
                }
            }
        } while (largestChange > CONVERGENCE_LIMIT && ratings.passCount <= PASS_LIMIT);
        return ratings;
    }

    // 40 programs in a ring, each met its next neighbour and the third one on from it, with
    // up to `most` games a pair (one pair exactly that many) and uneven results: a pass reads
    // the pairs' games in as many bits as `most` needs.
    RatedRun ringOfHeavyPairs(GameCount most)
    {
        constexpr ProgramIndex PROGRAMS = 40;
        std::mt19937_64 random(static_cast<std::uint64_t>(most));
        RatedRun run;
        for (ProgramIndex i = 1; i <= PROGRAMS; ++i) {
            findOrAddProgram(run.store, "P" + std::to_string(i));
        }
        for (ProgramIndex i = 1; i <= PROGRAMS; ++i) {
            for (const ProgramIndex step : { 1u, 3u }) {
                const ProgramIndex j = (i - 1 + step) % PROGRAMS + 1;
                const GameCount games
                    = i == 1 ? most : 1 + static_cast<GameCount>(random() % std::uint64_t(most));
                const GameCount wins = games * static_cast<GameCount>(random() % 60) / 100;
                const GameCount draws
                    = (games - wins) * static_cast<GameCount>(random() % 50) / 100;
                countPairResults(run.store, i, j, wins, draws, games - wins - draws);
            }
        }
        run.totals = computeProgramTotals(run.store);
        run.clusters = analyseClusters(run.totals);
        return run;
    }

    // A pool: 20,000 games between 20,000 programs drawn at random, tags and results only,
    // most programs playing once or twice, in hundreds of clusters (one large, the rest of two
    // to a few programs), a few programs with no finished game.
    RatedRun smallPool()
    {
        bench::GeneratorOptions options;
        options.games = 20000;
        options.programs = 20000;
        options.randomPairing = true;
        options.moves = false;
        return rateText(bench::generateGamesText(options), RunSettings {});
    }

    // Laid out in breadth-first order whatever the size of the database.
    constexpr LayoutLimits ALWAYS_LAID_OUT { 0, std::numeric_limits<std::size_t>::max() };

    // The ratings, and the average opponent ratings of the last pass (from the ratings of the
    // pass before it), are those of the plain iteration to the last bit, on one thread and on
    // several, the programs in the order of their indices or laid out breadth-first: on pairs
    // met at random, most once, in two clusters, where the averages still move in the last
    // pass; on a small pool of many clusters; on a chain that runs to the pass limit; and on
    // pairs of up to 255, 256, 65,535 and 65,536 games. The margins do not depend on the layout.
    TEST(RatingIteration, TheSameRatingsAsThePlainIteration)
    {
        const RatedRun random = randomPairsInTwoClusters();
        const RatedRun pool = smallPool();
        ASSERT_GT(pool.clusters.count, 100u);
        const RatedRun chain = rate(slowChain(16, 3, 2, "1-0"));
        // The most games a pair may have for 8 and 16 bits, and one more.
        const RatedRun heavy[] = { ringOfHeavyPairs(255), ringOfHeavyPairs(256),
            ringOfHeavyPairs(65535), ringOfHeavyPairs(65536) };
        for (const RatedRun* run :
            { &random, &pool, &chain, &heavy[0], &heavy[1], &heavy[2], &heavy[3] }) {
            const Ratings plain = plainIteration(run->totals, run->clusters);
            EXPECT_GT(plain.passCount, 5);
            const Ratings byIndex = computeRatings(run->totals, run->clusters, 1);
            for (const unsigned threads : { 1u, 2u, 3u }) {
                for (const bool laidOut : { false, true }) {
                    SCOPED_TRACE(std::to_string(plain.passCount) + " passes, "
                        + std::to_string(threads) + " threads, "
                        + (laidOut ? "laid out" : "by index"));
                    const Ratings ratings = computeRatings(run->totals, run->clusters, threads,
                        laidOut ? ALWAYS_LAID_OUT : LayoutLimits {});
                    EXPECT_EQ(ratings.passCount, plain.passCount);
                    EXPECT_EQ(ratings.internalRating, plain.internalRating);
                    EXPECT_EQ(ratings.averageOpponentRating, plain.averageOpponentRating);
                    EXPECT_EQ(ratings.ratingPlus, byIndex.ratingPlus);
                    EXPECT_EQ(ratings.ratingMinus, byIndex.ratingMinus);
                }
            }
        }
    }

    // The breadth-first order of a small pool and of a chain: every program with a finished
    // game once and no other, cluster after cluster in the order of their numbers, each
    // cluster from its lowest member, and every program after the first of its cluster met one
    // placed before it.
    TEST(RatingIteration, TheBreadthFirstOrderHoldsEachClusterInTurn)
    {
        const RatedRun pool = smallPool();
        const RatedRun chain = rate(slowChain(16, 3, 2, "1-0"));
        for (const RatedRun* run : { &pool, &chain }) {
            const ProgramTotals& totals = run->totals;
            const Clusters& clusters = run->clusters;
            const std::vector<ProgramIndex> order = breadthFirstOrder(totals, clusters);
            std::vector<int> placed(totals.records.size(), 0);
            std::size_t place = 0;
            for (ClusterIndex c = 1; c <= clusters.count; ++c) {
                SCOPED_TRACE("cluster " + std::to_string(c));
                const std::size_t members = clusters.membersOf(c).size();
                ASSERT_LE(place + members, order.size());
                EXPECT_EQ(order[place], clusters.membersOf(c).front());
                for (std::size_t k = place; k < place + members; ++k) {
                    const ProgramIndex i = order[k];
                    ASSERT_EQ(clusters.clusterOf[i], c);
                    EXPECT_EQ(placed[i]++, 0);
                    if (k > place) {
                        const auto opponents = totals.opponentsOf(i);
                        EXPECT_TRUE(std::any_of(opponents.begin(), opponents.end(),
                            [&placed](ProgramIndex o) { return placed[o] == 1; }));
                    }
                }
                place += members;
            }
            EXPECT_EQ(place, order.size());
        }
    }

    // A pair whose counts pass 32 bits (3,000,000,000 wins of A against 1,000,000,000 of B)
    // is rated as the same score over a few games: the weights and scores are the same doubles,
    // so the ratings are the same to the last bit. (Counted in bulk: nobody reads four thousand
    // million games in a test.)
    TEST(RatingIteration, CountsPastThirtyTwoBitsRateAsTheirScore)
    {
        const auto ratingsOf = [](GameCount aWins, GameCount bWins) {
            ResultStore store;
            findOrAddProgram(store, "A");
            findOrAddProgram(store, "B");
            countPairGames(store, 1, 2, GameResult::WhiteWin, aWins);
            countPairGames(store, 1, 2, GameResult::BlackWin, bWins);
            const ProgramTotals totals = computeProgramTotals(store);
            return computeRatings(totals, analyseClusters(totals));
        };
        const Ratings large = ratingsOf(3000000000, 1000000000);
        const Ratings small = ratingsOf(3, 1);
        EXPECT_EQ(large.passCount, small.passCount);
        EXPECT_EQ(large.internalRating, small.internalRating);
        EXPECT_EQ(large.averageOpponentRating, small.averageOpponentRating);
        // A scores 75 %: 190.8485 above B, around 2400.
        EXPECT_NEAR(large.internalRating[1] - large.internalRating[2], 190.8485, 0.002);
        EXPECT_NEAR(large.internalRating[1] + large.internalRating[2], 4800.0, 1e-9);
    }

} // namespace
} // namespace varnok
