#include "likelihood/model_games.h"

#include "model_database.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

    using testing::modelDatabase;
    using testing::Tally;

    TEST(ModelGames, PairsMergeTheColoursAndCarryVirtualDrawsByDegree)
    {
        // 1 met 2, 3 and 4; 2 met 1 and 3; 3 met 1 and 2; 4 met 1 only. Entries repeat an
        // ordered pair (they add up), and some are not games: a program against itself, an
        // index out of range, no finished game.
        const std::vector<ColouredGames> games = { { 2, 1, 1, 0, 2 }, { 1, 2, 3, 1, 0 }, { 3, 1, 0, 2, 0 },
            { 2, 3, 1, 1, 1 }, { 4, 1, 0, 0, 5 }, { 1, 2, 1, 0, 0 }, { 3, 3, 4, 4, 4 }, { 1, 9, 1, 1, 1 },
            { 2, 4, 0, 0, 0 } };
        // Relative virtual draws: each program gives N/2 of them over its opponents, so the
        // ordered pair gets (N/deg + N/deg) / 4 of them, half the classic share of P = N.
        const ModelGames relative = modelGames(games, 4, 3.0, PriorForm::Relative);
        const double relativeShares[] = { (3.0 / 3 + 3.0 / 2) / 4, (3.0 / 3 + 3.0 / 2) / 4,
            (3.0 / 3 + 3.0 / 1) / 4, (3.0 / 2 + 3.0 / 2) / 4 };
        ASSERT_EQ(relative.pairs.size(), 4u);
        double received = 0.0;
        for (std::size_t e = 0; e < 4; ++e) {
            EXPECT_DOUBLE_EQ(relative.pairs[e].virtualDraws, relativeShares[e]) << e;
            received += 2.0 * 2.0 * relative.pairs[e].virtualDraws; // both orders, both programs
        }
        // N virtual draws a program on average: each counts for both its programs.
        EXPECT_DOUBLE_EQ(received / 4.0, 3.0);
        EXPECT_TRUE(relative.relative);
        const ModelGames model = modelGames(games, 4, 3.0, PriorForm::Classic);
        EXPECT_FALSE(model.relative);
        ASSERT_EQ(model.pairs.size(), 4u);
        struct Expected {
            ProgramIndex low, high;
            double lowWhite[3], highWhite[3], virtualDraws;
        };
        const Expected expected[] = {
            { 1, 2, { 4, 1, 0 }, { 1, 0, 2 }, (3.0 / 3 + 3.0 / 2) / 2 },
            { 1, 3, { 0, 0, 0 }, { 0, 2, 0 }, (3.0 / 3 + 3.0 / 2) / 2 },
            { 1, 4, { 0, 0, 0 }, { 0, 0, 5 }, (3.0 / 3 + 3.0 / 1) / 2 },
            { 2, 3, { 1, 1, 1 }, { 0, 0, 0 }, (3.0 / 2 + 3.0 / 2) / 2 },
        };
        for (std::size_t e = 0; e < 4; ++e) {
            SCOPED_TRACE(e);
            const PairGames& pair = model.pairs[e];
            EXPECT_EQ(pair.low, expected[e].low);
            EXPECT_EQ(pair.high, expected[e].high);
            for (std::size_t r = 0; r < 3; ++r) {
                EXPECT_EQ(pair.lowWhite[r], expected[e].lowWhite[r]);
                EXPECT_EQ(pair.highWhite[r], expected[e].highWhite[r]);
            }
            EXPECT_DOUBLE_EQ(pair.virtualDraws, expected[e].virtualDraws);
        }
        // Each program's list of pairs, by the other's index.
        const std::vector<ProgramIndex> others = { 2, 3, 4, 1, 3, 1, 2, 1 };
        EXPECT_EQ(model.other, others);
        EXPECT_EQ(model.start, (std::vector<std::size_t> { 0, 0, 3, 5, 7, 8 }));
        for (const PriorForm form : { PriorForm::Classic, PriorForm::Relative }) {
            EXPECT_EQ(modelGames(games, 4, 0.0, form).pairs[0].virtualDraws, 0.0);
        }
    }

    TEST(ModelGames, TheWhiteAdvantageIsHiddenOnlyWhenWhiteIsAlwaysOneLevelUp)
    {
        struct Case {
            const char* name;
            ProgramIndex programs;
            std::vector<Tally> tallies;
            double prior;
            bool hidden;
            PriorForm form = PriorForm::Classic;
        };
        const std::vector<Case> cases = {
            { "one colour order", 2, { { 1, 2, 1, 1, 1 } }, 0.0, true },
            { "both colour orders", 2, { { 1, 2, 1, 1, 1 }, { 2, 1, 1, 0, 0 } }, 0.0, false },
            { "virtual draws in both orders", 2, { { 1, 2, 1, 1, 1 } }, 1.0, false },
            // Relative virtual draws tell nothing of A: they do not count as games.
            { "relative virtual draws in both orders", 2, { { 1, 2, 1, 1, 1 } }, 1.0, true,
                PriorForm::Relative },
            { "a chain of levels", 3, { { 1, 2, 1, 0, 0 }, { 2, 3, 0, 0, 1 } }, 0.0, true },
            { "a path of two levels down and one up", 3,
                { { 1, 2, 1, 0, 0 }, { 2, 3, 0, 0, 1 }, { 1, 3, 1, 1, 0 } }, 0.0, false },
            { "a cycle of three", 3, { { 1, 2, 1, 0, 0 }, { 2, 3, 0, 0, 1 }, { 3, 1, 1, 0, 0 } }, 0.0, false },
            { "two clusters, each hidden", 4, { { 1, 2, 1, 0, 1 }, { 4, 3, 0, 1, 0 } }, 0.0, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto database = modelDatabase(c.programs, c.tallies);
            EXPECT_EQ(whiteAdvantageHidden(modelGames(database.games, c.programs, c.prior, c.form)),
                c.hidden);
        }
    }

}
} // namespace varnok
