// Every program's totals and its list of opponents, each with the record against it, both
// colours merged.
#include "analysis/program_totals.h"

#include "game_generator.h"
#include "pgn/split_reading.h"
#include "pgn/tag_reader.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    struct Expected {
        ProgramIndex opponent;
        GameCount wins, draws, losses;
    };

    void expectRecord(const Record& record, GameCount wins, GameCount draws, GameCount losses)
    {
        EXPECT_EQ(record.wins, wins);
        EXPECT_EQ(record.draws, draws);
        EXPECT_EQ(record.losses, losses);
        EXPECT_EQ(record.games(), wins + draws + losses);
    }

    void expectOpponents(
        const ProgramTotals& totals, ProgramIndex i, const std::vector<Expected>& expected)
    {
        const std::vector<Opponent> opponents = opponentsWithRecords(totals, i);
        ASSERT_EQ(opponents.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE("opponent " + std::to_string(k));
            EXPECT_EQ(opponents[k].index, expected[k].opponent);
            expectRecord(
                opponents[k].record, expected[k].wins, expected[k].draws, expected[k].losses);
        }
    }

    TEST(ProgramTotals, BothColoursMergedAndOpponentsInIncreasingOrder)
    {
        // A = 1, B = 2, C = 3, D = 4, E = 5, Idle = 6, Self = 7. The pairs first meet in the
        // order A-B, C-D, A-D, A-C, B-D, A-E: not the order of their indices.
        const ResultStore store = storeOf({
            { "A", "B", "1-0" }, // A wins with White
            { "C", "D", "1/2-1/2" },
            { "D", "A", "0-1" }, // A wins with Black
            { "A", "D", "0-1" }, // D wins with Black
            { "A", "C", "1/2-1/2" },
            { "C", "A", "1/2-1/2" },
            { "B", "D", "0-1" },
            { "D", "B", "1/2-1/2" },
            { "B", "A", "1-0" }, // B wins with White
            { "A", "A", "1-0" }, // against itself: for nobody
            { "A", "E", "0-1" }, // E is only ever Black
            { "A", "E", "1/2-1/2" },
            { "A", "E", "0-1" },
            { "Idle", "A", "*" }, // unfinished: for nobody
            { "B", "Idle", "*" },
            { "Self", "Self", "1/2-1/2" },
            { "A", "B", "*" },
        });
        const ProgramTotals totals = computeProgramTotals(store);
        ASSERT_EQ(totals.programCount(), 7u);

        // A: 1-0-1 against B, 0-2-0 against C, 1-0-1 against D, 0-1-2 against E.
        expectOpponents(
            totals, 1, { { 2, 1, 0, 1 }, { 3, 0, 2, 0 }, { 4, 1, 0, 1 }, { 5, 0, 1, 2 } });
        expectRecord(totals.records[1], 2, 3, 4);
        // B: the mirror of A's record against it; D won with Black against B, then a draw.
        expectOpponents(totals, 2, { { 1, 1, 0, 1 }, { 4, 0, 1, 1 } });
        expectRecord(totals.records[2], 1, 1, 2);
        expectOpponents(totals, 3, { { 1, 0, 2, 0 }, { 4, 0, 1, 0 } });
        expectRecord(totals.records[3], 0, 3, 0);
        // D met C first, then A, then B; listed by index all the same.
        expectOpponents(totals, 4, { { 1, 1, 0, 1 }, { 2, 1, 1, 0 }, { 3, 0, 1, 0 } });
        expectRecord(totals.records[4], 2, 2, 1);
        expectOpponents(totals, 5, { { 1, 2, 1, 0 } });
        expectRecord(totals.records[5], 2, 1, 0);
        // Only unfinished games, or only games against itself: nothing at all.
        for (const ProgramIndex i : { 6u, 7u }) {
            SCOPED_TRACE(store.names[i]);
            EXPECT_TRUE(totals.opponentsOf(i).empty());
            expectRecord(totals.records[i], 0, 0, 0);
        }
    }

    TEST(ProgramTotals, NoProgramsNoTotals)
    {
        const ProgramTotals totals = computeProgramTotals(storeOf({}));
        EXPECT_EQ(totals.programCount(), 0u);
        EXPECT_TRUE(totals.opponents.empty());
    }

    // A database of many pairs in an irregular order: every total is the sum of its opponent
    // records, every pair is seen alike from both sides, and all games add up to twice the
    // finished games between two programs.
    TEST(ProgramTotals, TotalsAreTheSumsOfTheOpponentRecords)
    {
        std::vector<Game> games;
        const char* results[] = { "1-0", "0-1", "1/2-1/2", "1-0", "*" };
        std::uint32_t state = 12345;
        GameCount finishedBetweenTwo = 0;
        for (int g = 0; g < 600; ++g) {
            state = state * 1103515245u + 12345u;
            const std::uint32_t white = (state >> 8) % 23;
            const std::uint32_t black = (state >> 16) % 23;
            const char* result = results[(state >> 24) % 5];
            games.push_back({ "P" + std::to_string(white), "P" + std::to_string(black), result });
            finishedBetweenTwo += (white != black && std::string(result) != "*") ? 1 : 0;
        }
        const ProgramTotals totals = computeProgramTotals(storeOf(games));

        GameCount allGames = 0;
        for (ProgramIndex i = 1; i <= totals.programCount(); ++i) {
            SCOPED_TRACE(i);
            Record sum;
            ProgramIndex previous = 0;
            for (const Opponent& o : opponentsWithRecords(totals, i)) {
                EXPECT_GT(o.index, previous);
                EXPECT_NE(o.index, i);
                EXPECT_GT(o.record.games(), 0);
                previous = o.index;
                sum.wins += o.record.wins;
                sum.draws += o.record.draws;
                sum.losses += o.record.losses;
                // The same pair from the opponent's side.
                bool found = false;
                for (const Opponent& back : opponentsWithRecords(totals, o.index)) {
                    if (back.index == i) {
                        found = true;
                        EXPECT_EQ(back.record.wins, o.record.losses);
                        EXPECT_EQ(back.record.draws, o.record.draws);
                        EXPECT_EQ(back.record.losses, o.record.wins);
                    }
                }
                EXPECT_TRUE(found);
            }
            expectRecord(totals.records[i], sum.wins, sum.draws, sum.losses);
            allGames += totals.records[i].games();
        }
        EXPECT_EQ(allGames, 2 * finishedBetweenTwo);
    }

    TEST(ProgramTotals, CountsPastThirtyTwoBits)
    {
        // Counted in bulk: nobody reads six billion games in a test.
        ResultStore store;
        findOrAddProgram(store, "A");
        findOrAddProgram(store, "B");
        countPairGames(store, 1, 2, GameResult::WhiteWin, 3000000000);
        countPairGames(store, 2, 1, GameResult::Draw, 1500000000);
        countPairGames(store, 1, 2, GameResult::BlackWin, 2000000000);
        const ProgramTotals totals = computeProgramTotals(store);
        expectRecord(totals.records[1], 3000000000, 1500000000, 2000000000);
        expectRecord(totals.records[2], 2000000000, 1500000000, 3000000000);
        EXPECT_EQ(totals.records[1].games(), 6500000000);

        // Each count of a pair past 2^32, by a different amount, so that the part above 32
        // bits of each must go to its own count on each side.
        ResultStore wide;
        findOrAddProgram(wide, "A");
        findOrAddProgram(wide, "B");
        findOrAddProgram(wide, "C");
        countPairGames(wide, 3, 2, GameResult::WhiteWin, 9000000001); // C beats B
        countPairGames(wide, 2, 3, GameResult::Draw, 4300000002);
        countPairGames(wide, 2, 3, GameResult::WhiteWin, 5000000003); // B beats C
        countPairGames(wide, 1, 3, GameResult::Draw, 7);
        const ProgramTotals wideTotals = computeProgramTotals(wide);
        expectRecord(wideTotals.records[2], 5000000003, 4300000002, 9000000001);
        expectRecord(wideTotals.records[3], 9000000001, 4300000009, 5000000003);
        for (const ProgramIndex i : { ProgramIndex { 2 }, ProgramIndex { 3 } }) {
            const bool isB = i == 2;
            for (const std::size_t edge : wideTotals.edgesOf(i)) {
                const Opponent o = wideTotals.opponentAt(i, edge);
                if (o.index != 1) {
                    expectRecord(o.record, isB ? 5000000003 : 9000000001, 4300000002,
                        isB ? 9000000001 : 5000000003);
                }
            }
        }
    }

    // A store large enough that two threads make the lists (60,000 pairs and more, met at
    // random): the same lists and totals as one thread makes, also when they are taken out of
    // the store, which is left without pairs.
    TEST(ProgramTotals, TheSameListsFromOneThreadOrSeveral)
    {
        bench::GeneratorOptions options;
        options.games = 70000;
        options.programs = 1000;
        options.randomPairing = true;
        ResultStore store;
        readPgnText(store, bench::generateGamesText(options), [] {});
        // Past the 50,000 pairs from which the threads share the work.
        ASSERT_GT(pairCount(store), 60000u);
        const ProgramTotals one = computeProgramTotals(store, 1);
        for (const unsigned threads : { 2u, 3u, 4u, 7u }) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ResultStore given = store;
            const ProgramTotals two = takeProgramTotals(given, threads);
            EXPECT_TRUE(given.rows.empty());
            EXPECT_EQ(pairCount(given), 0u);
            EXPECT_EQ(one.opponentStart, two.opponentStart);
            EXPECT_EQ(one.opponents, two.opponents);
            ASSERT_EQ(one.counts.size(), two.counts.size());
            for (std::size_t k = 0; k < one.counts.size(); ++k) {
                ASSERT_EQ(one.counts[k].wins, two.counts[k].wins) << "edge " << k;
                ASSERT_EQ(one.counts[k].draws, two.counts[k].draws) << "edge " << k;
                ASSERT_EQ(one.counts[k].losses, two.counts[k].losses) << "edge " << k;
            }
            for (ProgramIndex i = 1; i <= one.programCount(); ++i) {
                expectRecord(
                    two.records[i], one.records[i].wins, one.records[i].draws, one.records[i].losses);
            }
            const ProgramTotals computed = computeProgramTotals(store, threads);
            EXPECT_EQ(one.opponents, computed.opponents);
        }
    }

    // Taking the lists gives up the name index too; the names are still found, each once, and
    // a new one still comes after them: no program is registered twice.
    TEST(ProgramTotals, TakenStoreStillFindsItsNames)
    {
        ResultStore store;
        // Enough names that the index grew several times.
        for (int k = 1; k <= 40; ++k) {
            findOrAddProgram(store, "Program " + std::to_string(k));
        }
        countPairGame(store, 1, 40, GameResult::Draw);
        takeProgramTotals(store);
        ASSERT_EQ(programCount(store), 40u);
        for (ProgramIndex i = 1; i <= 40; ++i) {
            EXPECT_EQ(findProgram(store, "Program " + std::to_string(i)), i);
        }
        EXPECT_EQ(findProgram(store, "Program 41"), 0u);
        EXPECT_EQ(findProgram(store, ""), 0u);
        EXPECT_EQ(findOrAddProgram(store, "Program 17"), 17u);
        EXPECT_EQ(findOrAddProgram(store, "Program 41"), 41u);
        EXPECT_EQ(findOrAddProgram(store, "Program 40"), 40u);
        EXPECT_EQ(findProgram(store, "Program 41"), 41u);
        EXPECT_EQ(programCount(store), 41u);
    }

    // The processor time of `work`, both threads' (where the clock can tell).
    template <typename Work> double processorSeconds(const Work& work)
    {
        const std::clock_t start = std::clock();
        work();
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    }

    // A pool of 400,000 programs met at random, most of them once or twice, read in two halves
    // as a large file is: taking the lists out of the store, and handing its memory back on the
    // way, costs a small multiple of making them from it. Handing memory back every few
    // hundred rows walked all that was free each time: 18 times as long here, and minutes for
    // a million programs.
    TEST(ProgramTotals, TakingThePairsOfALargePoolCostsWhatMakingTheListsCosts)
    {
        bench::GeneratorOptions options;
        options.games = 400000;
        options.programs = 400000;
        options.randomPairing = true;
        options.moves = false;
        const std::string text = bench::generateGamesText(options);
        const RangeSource source = [&text](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            const std::size_t got
                = offset < text.size() ? std::min<std::size_t>(size, text.size() - offset) : 0;
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
        ResultStore store;
        SplitReading inTwo;
        inTwo.smallestPart = 0;
        readPgnInParts(
            store, source, 0, text.size(), [] {}, inTwo);
        ASSERT_GT(programCount(store), 300000u);
        ProgramTotals made;
        const double making = processorSeconds([&] { made = computeProgramTotals(store); });
        ProgramTotals taken;
        const double taking = processorSeconds([&] { taken = takeProgramTotals(store); });
        EXPECT_EQ(pairCount(store), 0u);
        EXPECT_EQ(taken.opponents, made.opponents);
        // About 1.5 times here; the bound leaves room for a busy machine.
        EXPECT_LT(taking, 5 * making + 0.05)
            << "making " << making << " s, taking " << taking << " s";
    }

} // namespace
} // namespace varnok
