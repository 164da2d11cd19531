// The score-to-rating formulas: worked values, the clip limits on both sides, the spread of a
// record on each of its three branches, and the margins in rating points and in percent.
#include "analysis/formulas.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace varnok {
namespace {

    TEST(Formulas, PointsAndScoreFraction)
    {
        EXPECT_EQ(points(0, 0), 0.0);
        EXPECT_EQ(points(6, 2), 7.0);
        EXPECT_EQ(points(0, 3), 1.5);
        EXPECT_EQ(scoreFraction(6, 2, 10), 0.7);
        EXPECT_EQ(scoreFraction(2, 1, 4), 0.625);
        EXPECT_EQ(scoreFraction(0, 0, 3), 0.0);
        EXPECT_EQ(scoreFraction(0, 8, 8), 0.5);
        // Counts past 32 bits are not cut: 2^33 wins and 2^33 draws of 2^34 games score
        // (2^33 + 2^32) / 2^34 = 0.75, and the points are exact.
        const std::int64_t big = std::int64_t { 1 } << 33;
        EXPECT_EQ(points(big, big), 12884901888.0);
        EXPECT_EQ(scoreFraction(big, big, 2 * big), 0.75);
        EXPECT_EQ(points(3000000000, 1), 3000000000.5);
    }

    TEST(Formulas, PerformanceDeltaAtKnownScoresAndBothSidesOfTheClipLimits)
    {
        // 400 log10(p / (1 - p)): log10(3) = 0.4771213, log10(9) = 0.9542425, log10(7/3)
        // = 0.3679768. At the limits themselves the formula gives 600.000176 in size; strictly
        // beyond them the result is 600.0 exactly.
        struct Row {
            double p;
            double expected;
            double tolerance; // 0: exactly
        };
        const Row rows[] = {
            { 0.5, 0.0, 0.0 },
            { 0.75, 190.8485, 5e-5 },
            { 0.25, -190.8485, 5e-5 },
            { 0.9, 381.6970, 5e-5 },
            { 0.7, 147.1907, 5e-5 },
            { 0.0, -600.0, 0.0 },
            { 1.0, 600.0, 0.0 },
            { -0.5, -600.0, 0.0 },
            { 1.5, 600.0, 0.0 },
            { 0.0306533, -600.0, 0.0 },
            { SCORE_CLIP_LOW, -600.000176, 5e-7 },
            { 0.9693467, 600.0, 0.0 },
            { SCORE_CLIP_HIGH, 600.000176, 5e-7 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.p);
            if (row.tolerance == 0.0) {
                EXPECT_EQ(performanceDelta(row.p), row.expected);
            } else {
                EXPECT_NEAR(performanceDelta(row.p), row.expected, row.tolerance);
            }
        }
        EXPECT_EQ(SCORE_CLIP_LOW, 0.0306534);
        EXPECT_EQ(SCORE_CLIP_HIGH, 0.9693466);
    }

    TEST(Formulas, PerformanceDeltaIsAntisymmetricAboutOneHalf)
    {
        for (const double p : { 0.01, 0.1, 0.3, 0.45, 0.0306534, 0.0306533 }) {
            SCOPED_TRACE(p);
            EXPECT_NEAR(performanceDelta(1.0 - p), -performanceDelta(p), 1e-9);
        }
    }

    // A record's spread and its margins at two deviations. By hand:
    // 6-2-2: p = 0.7 > 0.5; upper = (1 - 0.7) / sqrt(9) = 0.1; lower = sqrt((0.2^2 x 2 + 0.7^2 x 2)
    //   / 4) / 3 = 0.171594; plus = d(0.9) - d(0.7) = 234.5063, minus = d(0.356812) - d(0.7)
    //   = -249.5499.
    // 3-4-3: p = 0.5; both sqrt((0.25 x 3 + 0.25 x 3) / 10) / 3 = 0.129099; +-198.5299.
    // 2-1-7: p = 0.25 < 0.5; upper = sqrt((0.25^2 x 1 + 0.75^2 x 2) / 3) / 3 = 0.209718, lower
    //   = 0.25 / 3; plus = d(0.669435) - d(0.25) = 400 log10(0.669435 / 0.330565) + 190.8485
    //   = 313.4293; minus = d(1/12) - d(1/4) = -400 log10(11) + 400 log10(3) = -225.7086.
    // 1-0-1: p = 0.5; both sqrt((0.25 + 0.25) / 2) / 1 = 0.5; p +- 1.0 lies beyond the clip:
    //   +600 and -600.
    // Records of one kind of result, and a single game, have no spread.
    TEST(Formulas, DeviationsAndMarginsOfWorkedRecords)
    {
        struct Row {
            const char* name;
            std::int64_t wins, draws, losses;
            double upper, lower;
            double plus2, minus2;
        };
        const Row rows[] = {
            { "6-2-2", 6, 2, 2, 0.1, 0.171594, 234.5063, -249.5499 },
            { "3-4-3", 3, 4, 3, 0.129099, 0.129099, 198.5299, -198.5299 },
            { "2-1-7", 2, 1, 7, 0.209718, 0.083333, 313.4293, -225.7086 },
            { "1-0-1", 1, 0, 1, 0.5, 0.5, 600.0, -600.0 },
            { "only wins", 10, 0, 0, 0.0, 0.0, 0.0, 0.0 },
            { "only draws", 0, 5, 0, 0.0, 0.0, 0.0, 0.0 },
            { "only losses", 0, 0, 3, 0.0, 0.0, 0.0, 0.0 },
            { "one game", 1, 0, 0, 0.0, 0.0, 0.0, 0.0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const double p = scoreFraction(row.wins, row.draws, row.wins + row.draws + row.losses);
            const ScoreDeviations d = scoreDeviations(row.wins, row.draws, row.losses, p);
            EXPECT_NEAR(d.upperDeviation, row.upper, 5e-7);
            EXPECT_NEAR(d.lowerDeviation, row.lower, 5e-7);
            EXPECT_NEAR(plusMargin(p, d.upperDeviation, 2.0), row.plus2, 5e-5);
            EXPECT_NEAR(minusMargin(p, d.lowerDeviation, 2.0), row.minus2, 5e-5);
        }
    }

    TEST(Formulas, MinusMarginCanExceedTheClip)
    {
        // d(0.75 - 0.75) - d(0.75) = -600 - 190.8485.
        EXPECT_NEAR(minusMargin(0.75, 0.25, 3.0), -790.8485, 5e-5);
        // And the plus margin of the mirrored record: 600 + 190.8485.
        EXPECT_NEAR(plusMargin(0.25, 0.25, 3.0), 790.8485, 5e-5);
    }

    // Percent margins: low = (p - k lower) 100 raised to 0, high = (p + k upper) 100 lowered to
    // 100, plus = k upper 100 and minus = k lower 100 each lowered to 100: every clamp alone.
    TEST(Formulas, PercentMarginsClampEachValueOnItsOwn)
    {
        struct Row {
            const char* name;
            double p, upper, lower, k;
            double plus, minus, low, high;
        };
        const Row rows[] = {
            { "6-2-2 at one deviation", 0.7, 0.1, 0.171594, 1.0, 10.0, 17.1594, 52.8406, 80.0 },
            { "6-2-2 at two deviations", 0.7, 0.1, 0.171594, 2.0, 20.0, 34.3188, 35.6812, 90.0 },
            // 70 + 30: the top of the scale, nothing to clamp.
            { "6-2-2 at three deviations", 0.7, 0.1, 0.171594, 3.0, 30.0, 51.4782, 18.5218, 100.0 },
            { "2-1-7 at two deviations", 0.25, 0.209718, 0.0833333, 2.0, 41.9435, 16.6667, 8.3333,
                66.9435 },
            { "1-0-1 at one deviation", 0.5, 0.5, 0.5, 1.0, 50.0, 50.0, 0.0, 100.0 },
            // low from -50, high from 150; plus and minus stay at 100.
            { "1-0-1 at two deviations", 0.5, 0.5, 0.5, 2.0, 100.0, 100.0, 0.0, 100.0 },
            // plus and minus from 150.
            { "1-0-1 at three deviations", 0.5, 0.5, 0.5, 3.0, 100.0, 100.0, 0.0, 100.0 },
            // low from -50 to 0, while minus stays 75 rather than the 25 down to 0.
            { "low end clamped alone", 0.25, 0.05, 0.25, 3.0, 15.0, 75.0, 0.0, 40.0 },
            // high from 150 to 100, while plus stays 75 rather than the 25 up to 100.
            { "high end clamped alone", 0.75, 0.25, 0.05, 3.0, 75.0, 15.0, 60.0, 100.0 },
            // minus from 120 to 100 while plus stays 30; low from -60 to 0, high 60 + 30.
            { "minus clamped alone", 0.6, 0.1, 0.4, 3.0, 30.0, 100.0, 0.0, 90.0 },
            // plus from 120 to 100 while minus stays 30; low 40 - 30, high from 160 to 100.
            { "plus clamped alone", 0.4, 0.4, 0.1, 3.0, 100.0, 30.0, 10.0, 100.0 },
            { "no spread", 1.0, 0.0, 0.0, 3.0, 0.0, 0.0, 100.0, 100.0 },
            { "no spread, all lost", 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0 },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const PercentMargins m = percentMargins(row.p, row.upper, row.lower, row.k);
            EXPECT_NEAR(m.plusPercent, row.plus, 5e-4);
            EXPECT_NEAR(m.minusPercent, row.minus, 5e-4);
            EXPECT_NEAR(m.lowPercent, row.low, 5e-4);
            EXPECT_NEAR(m.highPercent, row.high, 5e-4);
        }
    }

} // namespace
} // namespace varnok
