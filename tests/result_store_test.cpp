// The game database: names found byte for byte and numbered in order of first appearance, and
// the games of every two programs that met merged over both colours, seen from the lower
// index, however far the tables grow.
#include "store/result_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    std::string shown(const PairResults& p)
    {
        return std::to_string(p.low) + "-" + std::to_string(p.high) + ":"
            + std::to_string(p.lowWins) + "/" + std::to_string(p.draws) + "/"
            + std::to_string(p.highWins);
    }

    std::vector<std::string> shown(const std::vector<PairResults>& pairs)
    {
        std::vector<std::string> text;
        for (const PairResults& p : pairs) {
            text.push_back(shown(p));
        }
        return text;
    }

    TEST(ResultStore, NamesAreNumberedInOrderOfFirstAppearanceAndCompareByteForByte)
    {
        const std::string longName(300, 'x');
        const struct {
            std::string name;
            ProgramIndex index;
        } lookups[] = {
            { "Beta", 1 },
            { "Alpha", 2 },
            { "Beta", 1 },
            { "beta", 3 }, // letter case
            { "Beta ", 4 }, // a trailing blank
            { " Beta", 5 },
            { "Beta\t", 6 },
            { std::string("Beta\0", 5), 7 }, // a zero byte is a byte like any other
            { "", 8 },
            { "", 8 },
            { "Alpha", 2 },
            // Names alike in their first 8 or 16 bytes, and prefixes of each other.
            { "Engine 1", 9 },
            { "Engine 12", 10 },
            { "Engine 1 2024-01-01", 11 },
            { "Engine 1 2024-01-02", 12 },
            { "Engine 1", 9 },
            { longName, 13 },
            { longName + "y", 14 },
            { longName, 13 },
        };
        ResultStore store;
        std::vector<std::string> names = { "" };
        for (const auto& lookup : lookups) {
            SCOPED_TRACE("\"" + lookup.name + "\"");
            EXPECT_EQ(findOrAddProgram(store, lookup.name), lookup.index);
            if (lookup.index == names.size()) {
                names.push_back(lookup.name);
            }
        }
        EXPECT_EQ(programCount(store), 14u);
        EXPECT_EQ(store.names, names);
    }

    // Far past any fixed table: every name found at its own index after each growth of the
    // index, and in any order afterwards.
    TEST(ResultStore, GrowsPastAnyFixedNumberOfProgramsWithEveryNameFoundAtItsIndex)
    {
        ResultStore store;
        constexpr ProgramIndex COUNT = 5000;
        auto nameOf = [](ProgramIndex i) { return "Engine " + std::to_string(i * 7919u); };
        std::size_t slots = 0;
        for (ProgramIndex i = 1; i <= COUNT; ++i) {
            ASSERT_EQ(findOrAddProgram(store, nameOf(i)), i);
            if (store.nameIndex.slots.size() != slots) { // the index has just grown
                slots = store.nameIndex.slots.size();
                for (ProgramIndex k = 1; k <= i; ++k) {
                    ASSERT_EQ(findOrAddProgram(store, nameOf(k)), k) << "after growing to " << i;
                }
            }
        }
        EXPECT_GE(slots, std::size_t { COUNT });
        for (ProgramIndex i = COUNT; i >= 1; --i) {
            ASSERT_EQ(findOrAddProgram(store, nameOf(i)), i);
            ASSERT_EQ(store.names[i], nameOf(i));
        }
        EXPECT_EQ(programCount(store), COUNT);
    }

    TEST(ResultStore, PairsMergeBothColoursSeenFromTheLowerIndex)
    {
        ResultStore store;
        for (const char* name : { "P1", "P2", "P3", "P4" }) {
            findOrAddProgram(store, name);
        }
        const struct {
            ProgramIndex white;
            ProgramIndex black;
            GameResult result;
        } games[] = {
            { 2, 1, GameResult::WhiteWin }, // 2 wins with White
            { 3, 3, GameResult::WhiteWin }, // a program against itself: no pair
            { 1, 2, GameResult::WhiteWin }, // 1 wins with White
            { 4, 3, GameResult::BlackWin }, // 3 wins with Black
            { 1, 2, GameResult::BlackWin }, // 2 wins with Black
            { 2, 1, GameResult::BlackWin }, // 1 wins with Black
            { 2, 1, GameResult::Draw },
            { 1, 2, GameResult::Draw },
            { 1, 4, GameResult::Draw },
            { 3, 3, GameResult::Draw },
            { 4, 4, GameResult::BlackWin },
        };
        for (const auto& g : games) {
            countPairGame(store, g.white, g.black, g.result);
        }
        // In the order the pairs first met.
        EXPECT_EQ(shown(store.pairs),
            (std::vector<std::string> { "1-2:2/2/2", "3-4:1/0/0", "1-4:0/1/0" }));
    }

    TEST(ResultStore, SelfGamesAloneMakeNoPair)
    {
        ResultStore store;
        findOrAddProgram(store, "Alone");
        for (const GameResult result :
            { GameResult::WhiteWin, GameResult::BlackWin, GameResult::Draw }) {
            countPairGame(store, 1, 1, result);
        }
        EXPECT_TRUE(store.pairs.empty());
    }

    // Many pairs met in a scrambled order: each kept once, found again when its programs meet
    // once more, with the counts of a plain map of the same games.
    TEST(ResultStore, PairsAreFoundAgainWhileTheTablesGrow)
    {
        ResultStore store;
        constexpr ProgramIndex PROGRAMS = 300;
        for (ProgramIndex i = 1; i <= PROGRAMS; ++i) {
            findOrAddProgram(store, std::to_string(i));
        }
        std::map<std::pair<ProgramIndex, ProgramIndex>, PairResults> expected;
        std::vector<std::pair<ProgramIndex, ProgramIndex>> firstMet;
        std::uint32_t state = 12345;
        for (int game = 0; game < 40000; ++game) {
            state = state * 1664525u + 1013904223u;
            const ProgramIndex white = 1 + (state >> 8) % PROGRAMS;
            const ProgramIndex black = 1 + (state >> 20) % PROGRAMS;
            const auto result = static_cast<GameResult>((state >> 4) % 3);
            countPairGame(store, white, black, result);
            if (white == black) {
                continue;
            }
            const ProgramIndex low = std::min(white, black);
            const ProgramIndex high = std::max(white, black);
            auto [at, added] = expected.insert({ { low, high }, PairResults { low, high } });
            if (added) {
                firstMet.push_back({ low, high });
            }
            const ProgramIndex winner = result == GameResult::WhiteWin ? white
                : result == GameResult::BlackWin                       ? black
                                                                       : 0;
            ++(winner == 0          ? at->second.draws
                    : winner == low ? at->second.lowWins
                                    : at->second.highWins);
        }
        ASSERT_EQ(store.pairs.size(), expected.size());
        for (std::size_t k = 0; k < firstMet.size(); ++k) {
            ASSERT_EQ(shown(store.pairs[k]), shown(expected.at(firstMet[k]))) << "pair " << k;
        }
        // One more draw for every pair that met, White the higher index: nothing new.
        for (const auto& [pair, results] : expected) {
            countPairGame(store, pair.second, pair.first, GameResult::Draw);
        }
        ASSERT_EQ(store.pairs.size(), expected.size());
        for (std::size_t k = 0; k < firstMet.size(); ++k) {
            PairResults more = expected.at(firstMet[k]);
            ++more.draws;
            ASSERT_EQ(shown(store.pairs[k]), shown(more)) << "pair " << k;
        }
    }

} // namespace
} // namespace varnok
