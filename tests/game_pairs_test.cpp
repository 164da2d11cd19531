// The game pairs: which games the reader keeps with which tags, how they pair (interleaved
// matches, Round, FEN and Opening tags that confirm or refuse, odd, unfinished and self-games),
// the five counts from each side, and the figures of a pentanomial, degenerate ones included.
#include "analysis/game_pairs.h"
#include "pgn/tag_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // A game's header and a move, the tags in the order a test manager writes them: Round
    // before the names, FEN and Opening after the result.
    struct Game {
        const char* white;
        const char* black;
        const char* result;
        const char* round = nullptr;
        const char* fen = nullptr;
        const char* opening = nullptr;
    };

    std::string pgnOf(const std::vector<Game>& games)
    {
        std::string text;
        for (const Game& g : games) {
            text += "[Event \"test\"]\n";
            if (g.round != nullptr) {
                text += std::string("[Round \"") + g.round + "\"]\n";
            }
            text += std::string("[White \"") + g.white + "\"]\n[Black \"" + g.black
                + "\"]\n[Result \"" + g.result + "\"]\n";
            if (g.fen != nullptr) {
                text += std::string("[FEN \"") + g.fen + "\"]\n[SetUp \"1\"]\n";
            }
            if (g.opening != nullptr) {
                text += std::string("[Opening \"") + g.opening + "\"]\n";
            }
            text += std::string("\n1. e4 {[Round \"7.1\"]} e5 ") + g.result + "\n\n";
        }
        return text;
    }

    ResultStore storeOf(const std::string& text, std::size_t blockSize = DEFAULT_BLOCK_SIZE)
    {
        ResultStore store;
        store.keepGames = true;
        readPgnText(
            store, text, [] {}, blockSize);
        return store;
    }

    // The pairs as text: "pairs unpaired | first-second ll ld dd wd ww | ...", names by index.
    std::string described(const ResultStore& store)
    {
        const GamePairs pairs = pairGames(store);
        std::string text = std::to_string(pairs.pairs) + " " + std::to_string(pairs.unpairedGames);
        for (const ProgramPairs& met : pairs.programs) {
            text += " | " + store.names[met.first] + "-" + store.names[met.second];
            for (const GameCount count : met.pentanomial.counts) {
                text += " " + std::to_string(count);
            }
        }
        return text;
    }

    // Each case: the games, then "pairs unpaired | pairs of two programs" worked out by hand.
    TEST(GamePairs, PairsAsTheRuleSays)
    {
        const struct {
            const char* what;
            std::vector<Game> games;
            const char* expected;
        } cases[] = {
            { "a pair of each outcome, from the side of the program named first",
                { { "A", "B", "1-0" }, { "B", "A", "0-1" }, { "A", "B", "1-0" },
                    { "B", "A", "1/2-1/2" }, { "A", "B", "1/2-1/2" }, { "B", "A", "1/2-1/2" },
                    { "A", "B", "1-0" }, { "B", "A", "1-0" }, { "A", "B", "0-1" },
                    { "B", "A", "1/2-1/2" }, { "A", "B", "0-1" }, { "B", "A", "1-0" } },
                "6 0 | A-B 1 1 2 1 1" },
            { "two matches interleaved",
                { { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "D", "C", "1-0" },
                    { "B", "A", "0-1" }, { "C", "D", "1/2-1/2" }, { "A", "B", "0-1" },
                    { "B", "A", "1-0" }, { "D", "C", "1/2-1/2" } },
                "4 0 | A-B 1 0 0 0 1 | C-D 0 0 2 0 0" },
            { "Round tags of the same pair",
                { { "A", "B", "1-0", "1.1" }, { "B", "A", "0-1", "1.2" } }, "1 0 | A-B 0 0 0 0 1" },
            { "Round tags of two pairs", { { "A", "B", "1-0", "1.1" }, { "B", "A", "0-1", "2.2" } },
                "0 2" },
            { "the second game of a pair first",
                { { "A", "B", "1-0", "1.2" }, { "B", "A", "0-1", "1.1" } }, "0 2" },
            { "Round tags of another form say nothing",
                { { "A", "B", "1-0", "5" }, { "B", "A", "0-1", "5" }, { "A", "B", "1-0", "6" },
                    { "B", "A", "0-1", "1.2" } },
                "2 0 | A-B 0 0 0 0 2" },
            { "the same FEN after the result confirms, another refuses",
                { { "A", "B", "1-0", nullptr, "p1" }, { "B", "A", "1-0", nullptr, "p1" },
                    { "A", "B", "1-0", nullptr, "p2" }, { "B", "A", "1-0", nullptr, "p3" } },
                "1 2 | A-B 0 0 1 0 0" },
            { "another Opening refuses",
                { { "A", "B", "1-0", "1.1", nullptr, "Sicilian" },
                    { "B", "A", "1-0", "1.2", nullptr, "French" } },
                "0 2" },
            { "a game with a tag pairs with one without",
                { { "A", "B", "1-0", "1.1", "p1", "Sicilian" }, { "B", "A", "1-0" } },
                "1 0 | A-B 0 0 1 0 0" },
            { "an odd game left over",
                { { "A", "B", "1-0" }, { "B", "A", "1-0" }, { "A", "B", "1-0" } },
                "1 1 | A-B 0 0 1 0 0" },
            { "the same colours twice: the first stays unpaired",
                { { "A", "B", "1-0" }, { "A", "B", "0-1" }, { "B", "A", "0-1" } },
                "1 1 | A-B 0 0 1 0 0" },
            { "a self-game between the two games of a pair",
                { { "A", "B", "1-0" }, { "A", "A", "1-0" }, { "B", "A", "1/2-1/2" } },
                "1 0 | A-B 0 0 0 1 0" },
            { "an unfinished game takes its place and pairs with nothing",
                { { "A", "B", "1-0" }, { "B", "A", "*" }, { "A", "B", "1-0" },
                    { "B", "A", "1-0" } },
                "1 1 | A-B 0 0 1 0 0" },
            { "a value that is no result is no game",
                { { "A", "B", "1-0" }, { "B", "A", "1-2" }, { "B", "A", "0-1" } },
                "1 0 | A-B 0 0 0 0 1" },
            { "no game", {}, "0 0" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string text = pgnOf(c.games);
            EXPECT_EQ(described(storeOf(text)), c.expected);
        }
    }

    // Against the field, each program from its own side; the programs of lower index first.
    TEST(GamePairs, EachProgramAgainstTheField)
    {
        const ResultStore store
            = storeOf(pgnOf({ { "A", "B", "1-0" }, { "B", "A", "0-1" }, { "C", "A", "1-0" },
                { "A", "C", "1/2-1/2" }, { "B", "C", "1/2-1/2" }, { "C", "B", "1/2-1/2" } }));
        const GamePairs pairs = pairGames(store);
        ASSERT_EQ(pairs.field.size(), 4u);
        const std::vector<std::vector<GameCount>> expected
            = { { 0, 1, 0, 0, 1 }, { 1, 0, 1, 0, 0 }, { 0, 0, 1, 1, 0 } };
        for (ProgramIndex p = 1; p <= 3; ++p) {
            SCOPED_TRACE(store.names[p]);
            EXPECT_EQ(std::vector<GameCount>(pairs.field[p].counts, pairs.field[p].counts + 5),
                expected[p - 1]);
        }
        ASSERT_EQ(pairs.programs.size(), 3u);
        EXPECT_EQ(pairs.programs[1].first, 1u); // A-C, though C was White first
        EXPECT_EQ(pairs.programs[1].second, 3u);
        EXPECT_EQ(pairs.programs[1].pentanomial.counts[1], 1);
    }

    // A game's tags wherever its header has them, and the next game's kept apart: a FEN
    // after one game's result and a Round before the next game's names; a game left out of
    // the store (a self-game) takes no tag of the next; a tag whose name only begins with
    // "Opening " is another tag; "\r\n" and blocks of every size alike.
    TEST(GamePairs, EachGameKeepsItsOwnTags)
    {
        const std::string text = "[Round \"1.1\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n"
                                 "[FEN \"f1\"]\n[Opening \"o1\"]\n[Opening 2 \"o9\"]\n\n1. e4 1-0\n\n"
                                 "[White \"A\"]\n[Black \"A\"]\n[Result \"1-0\"]\n[FEN \"f9\"]\n\n"
                                 "1. e4 1-0\n\n"
                                 "[Round \"1.2\"]\n[FEN \"f1\"]\n[White \"B\"]\n[Black \"A\"]\n"
                                 "[Result \"0-1\"]\n[Opening \"o2\"]\n\n1. e4 0-1\n\n"
                                 "[White \"B\"]\n[Black \"A\"]\n[Result \"*\"]\n\n";
        const ResultStore whole = storeOf(text);
        ASSERT_EQ(whole.games.size(), 3u);
        const auto hash = [&](const char* value) { return tagHash(whole, value); };
        EXPECT_EQ(whole.games[0].roundGame, 1);
        EXPECT_EQ(whole.games[0].round, hash("1"));
        EXPECT_EQ(whole.games[0].fen, hash("f1"));
        EXPECT_EQ(whole.games[0].opening, hash("o1"));
        EXPECT_EQ(whole.games[1].roundGame, 2);
        EXPECT_EQ(whole.games[1].round, hash("1"));
        EXPECT_EQ(whole.games[1].fen, hash("f1"));
        EXPECT_EQ(whole.games[1].opening, hash("o2"));
        EXPECT_TRUE(whole.games[1].finished);
        EXPECT_EQ(whole.games[2].roundGame, 0);
        EXPECT_EQ(whole.games[2].round, 0u);
        EXPECT_EQ(whole.games[2].fen, 0u);
        EXPECT_FALSE(whole.games[2].finished);
        // Each store has a key of its own: the games compared by which of the values they have.
        const auto gamesOf = [](const ResultStore& store) {
            const auto name = [&](std::uint64_t h) -> std::string {
                for (const char* value : { "1", "f1", "f9", "o1", "o2" }) {
                    if (h == tagHash(store, value)) {
                        return value;
                    }
                }
                return h == 0 ? "" : "?";
            };
            std::string games;
            for (const RecordedGame& g : store.games) {
                games += std::to_string(g.white) + std::to_string(g.black)
                    + (g.finished ? std::to_string(static_cast<int>(g.result)) : "*") + "/"
                    + std::to_string(g.roundGame) + name(g.round) + "/" + name(g.fen) + "/"
                    + name(g.opening) + ";";
            }
            return games;
        };
        for (std::size_t size = 1; size <= text.size(); ++size) {
            SCOPED_TRACE(size);
            ASSERT_EQ(gamesOf(storeOf(text, size)), gamesOf(whole));
            ASSERT_EQ(gamesOf(storeOf(withCrLf(text), size)), gamesOf(whole));
        }
    }

    // Keeping the games counts nothing else: the store is that of the plain reading.
    TEST(GamePairs, KeepingTheGamesChangesNoCount)
    {
        for (const char* name :
            { "round_robin_eight_programs.pgn", "self_play_two_programs.pgn" }) {
            SCOPED_TRACE(name);
            const std::string text = readFile(testDataDir() / name);
            ResultStore plain;
            GameCount plainBadEco = 0;
            readPgnText(plain, text, [&] { ++plainBadEco; });
            ResultStore kept;
            kept.keepGames = true;
            GameCount keptBadEco = 0;
            readPgnText(kept, text, [&] { ++keptBadEco; });
            EXPECT_EQ(describe(kept, keptBadEco), describe(plain, plainBadEco));
            EXPECT_TRUE(plain.games.empty());
            EXPECT_GT(kept.games.size(), 0u);
        }
    }

    // The figures, worked by hand from the formulas (see README.md, "Game pairs").
    TEST(GamePairs, FiguresOfAPentanomial)
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double z = 1.959964;
        const struct {
            const char* what;
            Pentanomial counts;
            double score, variance, elo, eloLow, eloHigh, los, nElo;
        } cases[] = {
            // m = 0.5, v = 0.25: 0.5 -+ z sqrt(0.125) = 0.5 -+ 0.693 lie past 0 and 1.
            { "LL and WW", { { 1, 0, 0, 0, 1 } }, 0.5, 0.25, 0.0, -inf, inf, 0.5, 0.0 },
            // m = 0.5, v = 0.0625, n = 8: the bounds from 0.5 -+ z 0.25 / sqrt(8).
            { "LD and WD", { { 0, 4, 0, 4, 0 } }, 0.5, 0.0625, 0.0,
                -400.0 * std::log10(1.0 / (0.5 - z * 0.25 / std::sqrt(8.0)) - 1.0),
                -400.0 * std::log10(1.0 / (0.5 + z * 0.25 / std::sqrt(8.0)) - 1.0), 0.5, 0.0 },
            // m = 0.625, v = 0.078125; Elo = 400 log10(5/3); LOS = Phi(2 / sqrt(5));
            // nElo = 0.125 / sqrt(0.15625) * 800 / ln 10.
            { "one each of LD, DD, WD, WW", { { 0, 1, 1, 1, 1 } }, 0.625, 0.078125, 88.7394998,
                -400.0 * std::log10(1.0 / (0.625 - z * std::sqrt(0.078125 / 4)) - 1.0),
                -400.0 * std::log10(1.0 / (0.625 + z * std::sqrt(0.078125 / 4)) - 1.0),
                0.8144533152, 109.8687790 },
            { "all draws: v = 0", { { 0, 0, 7, 0, 0 } }, 0.5, 0.0, 0.0, 0.0, 0.0, 0.5, 0.0 },
            { "all won", { { 0, 0, 0, 0, 3 } }, 1.0, 0.0, inf, inf, inf, 1.0, inf },
            { "all lost", { { 2, 0, 0, 0, 0 } }, 0.0, 0.0, -inf, -inf, -inf, 0.0, -inf },
            { "every pair a win and a draw", { { 0, 0, 0, 5, 0 } }, 0.75, 0.0, 190.8485019,
                190.8485019, 190.8485019, 1.0, inf },
            // m = 0.875, v = 0.015625, n = 2: m + z sqrt(v / 2) = 1.048 is past 1; Elo =
            // 400 log10(7); LOS = Phi(3 sqrt(2)) = 1 - erfc(3) / 2.
            { "a bound past a score of 1", { { 0, 0, 0, 1, 1 } }, 0.875, 0.015625, 338.0392160,
                -400.0 * std::log10(1.0 / (0.875 - z * std::sqrt(0.015625 / 2)) - 1.0), inf,
                0.9999889548, 0.375 / std::sqrt(0.03125) * 800.0 / std::log(10.0) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const PentanomialFigures f = pentanomialFigures(c.counts);
            EXPECT_EQ(f.pairs, c.counts.pairs());
            const std::pair<double, double> values[] = { { f.score, c.score },
                { f.variance, c.variance }, { f.elo, c.elo }, { f.eloLow, c.eloLow },
                { f.eloHigh, c.eloHigh }, { f.los, c.los }, { f.nElo, c.nElo } };
            for (const auto& [got, expected] : values) {
                EXPECT_FALSE(std::isnan(got));
                if (std::isinf(expected)) {
                    EXPECT_EQ(got, expected);
                } else {
                    EXPECT_NEAR(got, expected, 1e-7 * std::max(1.0, std::fabs(expected)));
                }
            }
        }
    }

} // namespace
} // namespace varnok
