// A game file read in two halves at once leaves the very store that one reading from start to
// end leaves: whatever the second half's first tags depend on from the first half, and also
// where its start lies inside a comment or a tag after all.
#include "pgn/split_reading.h"

#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using testing::describe;
    using testing::readLiterally;

    // `first` and `second` read as one file, the second half from the start of `second`.
    // (describe shows the store, and how many bad ECO tags were handed on: every one prints the
    // same line and reads one byte, so their number is all that shows.)
    // The store keeps the games by colour, which describe then shows too.
    std::string readInTwo(const std::string& first, const std::string& second,
        std::size_t blockSize, std::size_t pairsForTwoThreads = 50000,
        ThreadMaker makeThread = systemThread)
    {
        const std::string text = first + second;
        const RangeSource source = [&text](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
        ResultStore store;
        store.keepColours = true;
        GameCount badEco = 0;
        readPgnInTwo(
            store, source, 0, text.size(), [&badEco] { ++badEco; },
            SplitReading { blockSize, 0, first.size(), pairsForTwoThreads, makeThread });
        return describe(store, badEco);
    }

    TEST(SplitReading, TheSecondHalfTakesUpWhereTheFirstLeftOff)
    {
        const std::string game = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n[ECO \"C20\"]\n"
                                 "\n1. e4 e5 1-0\n\n";
        const struct {
            const char* name;
            std::string first;
            std::string second; // begins with "[" at the start of a line
        } rows[] = {
            { "whole games in both halves", game,
                "[White \"C\"]\n[Black \"A\"]\n[Result \"0-1\"]\n" },
            { "a Result charged to the first half's Black", game,
                "[White \"C\"]\n[Result \"1/2-1/2\"]\n[Black \"D\"]\n[Result \"1-0\"]\n" },
            { "a Result charged to both programs of the first half", game,
                "[Result \"0-1\"]\n[ECO \"A00\"]\n[White \"C\"][Black \"D\"][Result \"*\"]\n" },
            { "ECO tags judged by the first half's last result",
                "[White \"A\"][Black \"B\"][Result \"*\"]\n",
                "[ECO \"B10\"]\n[White \"C\"][Black \"A\"][ECO \"B20\"][Result \"1-0\"][ECO "
                "\"C30\"]\n" },
            { "bad ECO tags on both sides, in the order of the file",
                "[White \"A\"][Black \"B\"][Result \"1-0\"][ECO \"x\"]\n",
                "[ECO \"\"]\n[White \"B\"][Black \"A\"][Result \"1-0\"][ECO \"?\"][ECO \"!\"]\n" },
            { "names of the second half known from the first, and new ones", game,
                "[White \"New\"]\n[Black \"B\"]\n[Result \"1-0\"]\n[White \"A\"]\n"
                "[Black \"Newer\"]\n[Result \"0-1\"]\n" },
            { "a second half without any White tag", game,
                "[Black \"C\"]\n[Result \"0-1\"]\n[Result \"1-0\"]\n" },
            { "a second half without tags", game, "[Event \"x\"]\n1. e4 {[White \"Y\"]} 1-0\n" },
            { "the first half names nobody", "[Event \"e\"]\n",
                "[Result \"1-0\"]\n[White \"A\"][Black \"B\"][Result \"1-0\"]\n" },
            // The first half ends inside a comment, or inside a tag's value: the second half's
            // start was no tag after all.
            { "a start inside a comment", game + "{ an engine's note\n",
                "[White \"X\"] [Black \"Y\"] [Result \"1-0\"] }\n[White \"C\"][Black \"A\"][Result "
                "\"1-0\"]\n" },
            { "a start inside a tag value", game + "[Event \"odd\n",
                "[White \"X\"]\" [Black \"Z\"][Result \"0-1\"]\n" },
            { "a start after a tag without its closing bracket", game + "[Site \"s\"",
                "\n[White \"X\"][Black \"Z\"][Result \"0-1\"]\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string text = row.first + row.second;
            const testing::LiteralDatabase literal = readLiterally(text);
            for (const std::size_t blockSize :
                { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 4096 } }) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                const std::string expected = describe(literal, true);
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize), expected);
                // The second half's pairs taken over on two threads, as a large file's are.
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize, 0), expected);
                // No thread for the second half: all of it read on one.
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize, 0, testing::noThreadToBeHad),
                    expected);
            }
            EXPECT_EQ(testing::checkTagReader(text), "");
        }
    }

    // A generated file of many pairs, split at its middle: the same store whether the second
    // half's pairs are taken over on one thread or two.
    // With the games kept for the game pairs, a file asked to be read in two halves is read in
    // one piece: the games of a pair across the middle, the tags of a game on both sides of it
    // (its FEN after the middle), all as one reading from the start keeps them.
    TEST(SplitReading, GamesKeptForThePairsAreReadInOnePiece)
    {
        const std::string first = "[Round \"1.1\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n";
        const std::string second = "[FEN \"f\"]\n\n1. e4 1-0\n\n[Round \"1.2\"]\n[White \"B\"]\n"
                                   "[Black \"A\"]\n[Result \"0-1\"]\n[FEN \"f\"]\n\n1. e4 0-1\n";
        const std::string text = first + second;
        const RangeSource source = [&text](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
        ResultStore split;
        split.keepGames = true;
        readPgnInTwo(split, source, 0, text.size(), [] {},
            SplitReading { 7, 0, first.size(), 50000, systemThread });
        ResultStore whole;
        whole.keepGames = true;
        whole.key = split.key;
        readPgnText(whole, text, [] {});
        EXPECT_EQ(describe(split, 0), describe(whole, 0));
        ASSERT_EQ(split.games.size(), 2u);
        for (std::size_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(split.games[g].white, whole.games[g].white);
            EXPECT_EQ(split.games[g].roundGame, g + 1);
            EXPECT_EQ(split.games[g].round, whole.games[g].round);
            EXPECT_EQ(split.games[g].fen, tagHash(split, "f"));
        }
    }

    TEST(SplitReading, ManyPairsTakenOverOnOneThreadOrTwo)
    {
        bench::GeneratorOptions options;
        options.games = 20000;
        options.programs = 600;
        options.randomPairing = true;
        const std::string text = bench::generateGamesText(options);
        const std::size_t middle = text.find("\n[Event", text.size() / 2) + 1;
        const std::string expected = describe(readLiterally(text), true);
        for (const std::size_t pairsForTwoThreads :
            { std::size_t { 0 }, std::size_t { 1 } << 40 }) {
            EXPECT_EQ(
                readInTwo(text.substr(0, middle), text.substr(middle), 65536, pairsForTwoThreads),
                expected);
        }
    }

    // The second half's pairs join the first half's under the first half's numbering: pairs
    // that both halves have add up, each seen from its lower program in the whole file, and so
    // do their games by colour, also where a count passes 32 bits in either half and where the
    // two number the pair's programs the other way round. (Counted in bulk: nobody reads thousands
    // of millions of games in a test.)
    TEST(SplitReading, SecondHalfPairsAddUpUnderTheFirstHalfsNumbers)
    {
        for (const std::size_t pairsForTwoThreads :
            { std::size_t { 0 }, std::size_t { 1 } << 40 }) {
            ResultStore first;
            first.keepColours = true;
            for (const char* name : { "A", "B", "C" }) {
                findOrAddProgram(first, name);
            }
            countPairGames(first, 1, 3, GameResult::WhiteWin, 5000000000); // A beats C
            countPairGames(first, 3, 1, GameResult::WhiteWin, 2); // C beats A
            countPairGames(first, 1, 2, GameResult::Draw, 7);
            ResultStore second;
            second.keepColours = true;
            for (const char* name : { "C", "X", "A" }) {
                findOrAddProgram(second, name);
            }
            countPairGames(second, 1, 3, GameResult::WhiteWin, 6000000000); // C beats A
            countPairGames(second, 3, 1, GameResult::Draw, 4300000000);
            countPairGames(second, 3, 1, GameResult::WhiteWin, 5000000001); // A beats C
            countPairGames(second, 2, 1, GameResult::BlackWin, 3); // C beats X
            second.counters.finishedGames = 15300000004;
            first.counters.finishedGames = 5000000009;
            std::vector<ProgramIndex> programOf = { 0 };
            for (ProgramIndex i = 1; i <= programCount(second); ++i) {
                programOf.push_back(findOrAddProgram(first, second.names[i]));
            }
            takeSecondHalf(first, second, programOf, pairsForTwoThreads);

            const std::vector<PairResults> pairs = pairList(first);
            ASSERT_EQ(pairs.size(), 3u);
            const auto expectPair = [](const PairResults& pair, ProgramIndex low, ProgramIndex high,
                                        GameCount lowWins, GameCount draws, GameCount highWins) {
                EXPECT_EQ(pair.low, low);
                EXPECT_EQ(pair.high, high);
                EXPECT_EQ(pair.lowWins, lowWins);
                EXPECT_EQ(pair.draws, draws);
                EXPECT_EQ(pair.highWins, highWins);
            };
            expectPair(pairs[0], 1, 2, 0, 7, 0); // A, B
            expectPair(pairs[1], 1, 3, 10000000001, 4300000000, 6000000002); // A, C
            expectPair(pairs[2], 3, 4, 3, 0, 0); // C, X
            EXPECT_EQ(first.counters.finishedGames, 20300000013);
            EXPECT_TRUE(second.names.size() <= 1 && pairCount(second) == 0);
            // By colour: A as White won 5000000000 + 5000000001 and drew 4300000000; C as White
            // won 2 + 6000000000; C as Black beat X 3 times.
            std::vector<std::string> coloured;
            for (const ColouredGames& g : colouredGames(first)) {
                coloured.push_back(std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
                    + std::to_string(g.whiteWins) + "/" + std::to_string(g.draws) + "/"
                    + std::to_string(g.blackWins));
            }
            EXPECT_EQ(coloured,
                (std::vector<std::string> { "1-2:0/7/0", "1-3:10000000001/4300000000/0",
                    "3-1:6000000002/0/0", "4-3:0/0/3" }));
            EXPECT_TRUE(second.colourRows.empty());
        }
    }

    // A store of `programs` programs named with `prefix`, and as many games between two of them
    // drawn at random: most pairs meet once, as in a large pool.
    ResultStore poolOf(ProgramIndex programs, const std::string& prefix, std::uint32_t seed)
    {
        ResultStore store;
        for (ProgramIndex i = 1; i <= programs; ++i) {
            findOrAddProgram(store, prefix + std::to_string(i));
        }
        std::mt19937 random(seed);
        std::vector<PairGame> games;
        for (ProgramIndex g = 0; g < programs; ++g) {
            games.push_back({ 1 + static_cast<ProgramIndex>(random() % programs),
                1 + static_cast<ProgramIndex>(random() % programs), GameResult::WhiteWin });
        }
        countPairGames(store, games);
        return store;
    }

    // The second half of a pool of 800,000 programs is taken over in a time in proportion to
    // its pairs: a few times what copying them takes. Handing memory back every 128 rows walked
    // all that was free each time: some 20 times here, and more the larger the pool.
    TEST(SplitReading, ALargePoolsSecondHalfIsTakenOverInTimeWithItsPairs)
    {
        constexpr ProgramIndex PROGRAMS = 800000;
        ResultStore store = poolOf(PROGRAMS, "First ", 1);
        ResultStore part = poolOf(PROGRAMS, "Second ", 2);
        std::vector<ProgramIndex> programOf = { 0 };
        for (ProgramIndex i = 1; i <= PROGRAMS; ++i) {
            programOf.push_back(findOrAddProgram(store, part.names[i]));
        }
        const std::size_t pairs = pairCount(store) + pairCount(part);
        std::clock_t start = std::clock();
        {
            const ResultStore copy = part;
        }
        const double copying = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        start = std::clock();
        takeSecondHalf(store, part, programOf, 50000);
        const double taking = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_EQ(pairCount(store), pairs); // the two halves' programs are apart
        EXPECT_LT(taking, 6 * copying + 0.05)
            << "copying " << copying << " s, taking " << taking << " s";
    }

} // namespace
} // namespace varnok
