// The game database: names found byte for byte and numbered in order of first appearance, and
// the games of every two programs that met merged over both colours, seen from the lower
// index, however far the tables grow; and, when asked for, the games of every White and Black.
#include "store/result_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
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

    // Eight-byte names that all have one 32-bit hash under a fixed, unkeyed word-at-a-time hash
    // (xor-shift-multiply mixing, as fast name hashes are made): each step of such a hash can be
    // undone, so the names come from running it backwards from chosen results. A table indexed
    // by that hash probes past every earlier name for each new one.
    std::vector<std::string> namesCollidingUnderAFixedHash(std::size_t count)
    {
        constexpr std::uint64_t MIX = 0xd6e8feb86659fd93ull;
        constexpr std::uint64_t MIX_INVERSE = 0xcfee444d8b59a89bull; // MIX * this = 1 mod 2^64
        constexpr std::uint64_t ROUND = 0xff51afd7ed558ccdull;
        constexpr std::uint64_t ROUND_INVERSE = 0x4f74430c22a54005ull;
        static_assert(MIX * MIX_INVERSE == 1 && ROUND * ROUND_INVERSE == 1);
        const auto unmix = [](std::uint64_t h) { // mix: h ^= h >> 32; h *= MIX; h ^= h >> 32
            h ^= h >> 32;
            h *= MIX_INVERSE;
            return h ^ (h >> 32);
        };
        std::vector<std::string> names;
        for (std::uint64_t k = 1; names.size() < count; ++k) {
            // The hash: h = mix(mix(seed ^ length ^ word) * ROUND), of which the low half counts.
            const std::uint64_t result = (k << 32) | 0x5eed;
            const std::uint64_t word
                = unmix(unmix(result) * ROUND_INVERSE) ^ 0x9e3779b97f4a7c15ull ^ 8;
            std::string name(8, ' ');
            std::memcpy(name.data(), &word, 8);
            // Bytes a tag value can hold as they are.
            if (name.find_first_of(std::string("\0\"\r", 3)) == std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Reading stays near-linear whatever names a file holds: 160,000 names made to collide
    // under a fixed hash, each then looked up twice more, take as long as ordinary names do
    // (under a second). A table whose hash anyone can compute would compare some 10^10 names
    // here and take minutes, so the generous limit is no race against the machine's speed.
    TEST(ResultStore, NamesMadeToCollideCannotSlowTheLookup)
    {
        const std::vector<std::string> names = namesCollidingUnderAFixedHash(160000);
        const auto start = std::chrono::steady_clock::now();
        ResultStore store;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(findOrAddProgram(store, names[i]), i + 1);
        }
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                ASSERT_EQ(findOrAddProgram(store, names[i]), i + 1);
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took.count(), 30.0);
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
        EXPECT_EQ(shown(pairList(store)),
            (std::vector<std::string> { "1-2:2/2/2", "1-4:0/1/0", "3-4:1/0/0" }));
    }

    std::string shown(const ColouredGames& g)
    {
        return std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
            + std::to_string(g.whiteWins) + "/" + std::to_string(g.draws) + "/"
            + std::to_string(g.blackWins);
    }

    std::vector<std::string> shown(const std::vector<ColouredGames>& list)
    {
        std::vector<std::string> text;
        for (const ColouredGames& g : list) {
            text.push_back(shown(g));
        }
        return text;
    }

    // The same games as above, kept by colour: White's wins, draws, Black's wins of every
    // White and Black, pair by pair, the lower program as White first; and nothing of them
    // without keepColours, where the pairs are the same.
    TEST(ResultStore, GamesByColourOfEveryWhiteAndBlack)
    {
        const struct {
            ProgramIndex white;
            ProgramIndex black;
            GameResult result;
        } games[] = {
            { 2, 1, GameResult::WhiteWin },
            { 3, 3, GameResult::WhiteWin },
            { 1, 2, GameResult::WhiteWin },
            { 4, 3, GameResult::BlackWin },
            { 1, 2, GameResult::BlackWin },
            { 2, 1, GameResult::BlackWin },
            { 2, 1, GameResult::Draw },
            { 1, 2, GameResult::Draw },
            { 1, 2, GameResult::Draw },
            { 1, 4, GameResult::Draw },
            { 3, 3, GameResult::Draw },
            { 4, 4, GameResult::BlackWin },
        };
        for (const bool keep : { true, false }) {
            SCOPED_TRACE(keep ? "colours kept" : "colours not kept");
            ResultStore store;
            store.keepColours = keep;
            for (const char* name : { "P1", "P2", "P3", "P4" }) {
                findOrAddProgram(store, name);
            }
            for (const auto& g : games) {
                countPairGame(store, g.white, g.black, g.result);
            }
            EXPECT_EQ(shown(pairList(store)),
                (std::vector<std::string> { "1-2:2/3/2", "1-4:0/1/0", "3-4:1/0/0" }));
            EXPECT_EQ(shown(colouredGames(store)),
                keep ? (
                    std::vector<std::string> { "1-2:1/2/1", "2-1:1/1/1", "1-4:0/1/0", "4-3:0/0/1" })
                     : std::vector<std::string> {});
            // The colours outlive the pair rows, which the program totals take away.
            store.rows.clear();
            EXPECT_EQ(colouredGames(store).size(), keep ? 4u : 0u);
        }
    }

    TEST(ResultStore, SelfGamesAloneMakeNoPair)
    {
        ResultStore store;
        findOrAddProgram(store, "Alone");
        for (const GameResult result :
            { GameResult::WhiteWin, GameResult::BlackWin, GameResult::Draw }) {
            countPairGame(store, 1, 1, result);
        }
        EXPECT_TRUE(pairList(store).empty());
        EXPECT_EQ(pairCount(store), 0u);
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
            PairResults& pair
                = expected.insert({ { low, high }, PairResults { low, high } }).first->second;
            const ProgramIndex winner = result == GameResult::WhiteWin ? white
                : result == GameResult::BlackWin                       ? black
                                                                       : 0;
            ++(winner == 0 ? pair.draws : winner == low ? pair.lowWins : pair.highWins);
        }
        const auto expectedList = [&expected] {
            std::vector<PairResults> list;
            for (const auto& [programs, pair] : expected) {
                list.push_back(pair);
            }
            return shown(list);
        };
        EXPECT_EQ(pairCount(store), expected.size());
        EXPECT_EQ(shown(pairList(store)), expectedList());
        // One more draw for every pair that met, White the higher index: nothing new.
        for (auto& [programs, pair] : expected) {
            countPairGame(store, programs.second, programs.first, GameResult::Draw);
            ++pair.draws;
        }
        EXPECT_EQ(pairCount(store), expected.size());
        EXPECT_EQ(shown(pairList(store)), expectedList());
    }

    // Games counted many at a time, grouped by their lower program, leave the same pairs as
    // the same games counted one by one: with few programs for the games (grouped) and with
    // more programs than the batch has games (taken as they come).
    TEST(ResultStore, GamesCountedInBatchesAsOneByOne)
    {
        for (const ProgramIndex programs : { ProgramIndex { 50 }, ProgramIndex { 5000 } }) {
            SCOPED_TRACE(std::to_string(programs) + " programs");
            ResultStore oneByOne;
            ResultStore inBatches;
            inBatches.keepColours = true;
            // White's wins, draws and Black's wins by White and Black.
            std::map<std::pair<ProgramIndex, ProgramIndex>, std::vector<GameCount>> byColour;
            for (ProgramIndex i = 1; i <= programs; ++i) {
                findOrAddProgram(oneByOne, std::to_string(i));
                findOrAddProgram(inBatches, std::to_string(i));
            }
            std::vector<PairGame> batch;
            std::uint32_t state = 777;
            for (int game = 0; game < 20000; ++game) {
                state = state * 1664525u + 1013904223u;
                const PairGame g { 1 + (state >> 4) % programs, 1 + (state >> 17) % programs,
                    static_cast<GameResult>((state >> 29) % 3) };
                countPairGame(oneByOne, g.white, g.black, g.result);
                batch.push_back(g);
                if (g.white != g.black) {
                    std::vector<GameCount>& counts = byColour[{ g.white, g.black }];
                    counts.resize(3);
                    ++counts[g.result == GameResult::WhiteWin ? 0
                            : g.result == GameResult::Draw    ? 1
                                                              : 2];
                }
                if (batch.size() == 1000 || game % 7777 == 0) {
                    countPairGames(inBatches, batch);
                    batch.clear();
                }
            }
            countPairGames(inBatches, batch);
            EXPECT_EQ(pairCount(inBatches), pairCount(oneByOne));
            EXPECT_EQ(shown(pairList(inBatches)), shown(pairList(oneByOne)));
            // By colour: every White and Black, in pairs of the lower program and then of the
            // higher one, the lower one as White first.
            std::vector<ColouredGames> expected;
            for (const auto& [players, counts] : byColour) {
                expected.push_back(
                    { players.first, players.second, counts[0], counts[1], counts[2] });
            }
            std::sort(expected.begin(), expected.end(),
                [](const ColouredGames& a, const ColouredGames& b) {
                    const auto key = [](const ColouredGames& g) {
                        return std::make_tuple(std::min(g.white, g.black),
                            std::max(g.white, g.black), g.white > g.black);
                    };
                    return key(a) < key(b);
                });
            EXPECT_EQ(shown(colouredGames(inBatches)), shown(expected));
        }
    }

    // A pair's count runs past 2^32 - 1 games (counted in bulk, as no test reads that many) in
    // each of its three results and from either colour, and comes out whole; a 32-bit count
    // would wrap to a few games, or turn negative.
    TEST(ResultStore, CountsRunPastThirtyTwoBits)
    {
        ResultStore store;
        store.keepColours = true;
        findOrAddProgram(store, "A");
        findOrAddProgram(store, "B");
        findOrAddProgram(store, "C");
        constexpr GameCount BIG = 4294967295; // 2^32 - 1
        countPairGames(store, 1, 2, GameResult::WhiteWin, BIG);
        countPairGame(store, 2, 1, GameResult::BlackWin); // A wins again, with Black
        countPairGames(store, 2, 1, GameResult::Draw, 2147483653);
        countPairGames(store, 1, 2, GameResult::Draw, 2147483653);
        countPairGames(store, 2, 1, GameResult::WhiteWin, 3 * BIG);
        countPairGames(store, 3, 2, GameResult::Draw, 5); // another pair, without carries
        EXPECT_EQ(shown(pairList(store)),
            (std::vector<std::string> { "1-2:4294967296/4294967306/12884901885", "2-3:0/5/0" }));
        // The next game after 2^32 - 1 carries too.
        countPairGames(store, 3, 2, GameResult::WhiteWin, BIG);
        countPairGame(store, 3, 2, GameResult::WhiteWin);
        EXPECT_EQ(shown(pairList(store)),
            (std::vector<std::string> {
                "1-2:4294967296/4294967306/12884901885", "2-3:0/5/4294967296" }));
        // By colour, each count whole: A as White won 2^32 - 1 and drew 2147483653; B as White
        // won 3 (2^32 - 1), drew 2147483653 and lost once; C as White won 2^32 and drew 5.
        EXPECT_EQ(shown(colouredGames(store)),
            (std::vector<std::string> { "1-2:4294967295/2147483653/0",
                "2-1:12884901885/2147483653/1", "3-2:4294967296/5/0" }));
    }

    // The key of the hashes is new for every store, and the published values of SipHash-2-4
    // come out of the same rounds that the tables use (key 00 01 .. 0f, messages 00 01 ..).
    TEST(ResultStore, HashesAreKeyedAfreshForEveryStore)
    {
        HashKey reference;
        reference.sip[0] = 0x0706050403020100ull;
        reference.sip[1] = 0x0f0e0d0c0b0a0908ull;
        std::string message;
        EXPECT_EQ(sipHash(reference, message, 2, 4), 0x726fdb47dd0e0e31ull);
        message.push_back('\0');
        EXPECT_EQ(sipHash(reference, message, 2, 4), 0x74f839c593dc67fdull);

        const ResultStore one;
        const ResultStore other;
        EXPECT_NE(hashBytes(one.key, "Engine 1"), hashBytes(other.key, "Engine 1"));
        EXPECT_NE(one.key.tabulation, other.key.tabulation);
        EXPECT_EQ(hashBytes(seededHashKey(7), "Engine 1"), hashBytes(seededHashKey(7), "Engine 1"));
    }

} // namespace
} // namespace varnok
