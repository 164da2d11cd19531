#include "likelihood/bootstrap.h"

#include "model_database.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>

namespace varnok {
namespace {

    using testing::modelDatabase;
    using testing::ModelDatabase;
    using testing::Tally;

    // The classic prior's settings (2 virtual draws given by each program, counted as draws),
    // which these tests were derived with: what they test is not the prior's form.
    ModelSettings classic()
    {
        ModelSettings settings;
        settings.priorForm = PriorForm::Classic;
        settings.priorAuto = false;
        settings.prior = 2.0;
        return settings;
    }

    TEST(Bootstrap, EachSampleHasItsOwnStreamFromTheSeed)
    {
        // xoshiro256** from SplitMix64: the same (seed, stream) gives the same numbers, any
        // other seed or stream others; the uniform numbers lie in [0, 1) with the mean of 1/2.
        SampleRandom a = sampleRandom(1, 0);
        SampleRandom again = sampleRandom(1, 0);
        SampleRandom stream = sampleRandom(1, 1);
        SampleRandom seed = sampleRandom(2, 0);
        int sameStream = 0;
        int sameSeed = 0;
        double sum = 0.0;
        const int draws = 100000;
        for (int i = 0; i < draws; ++i) {
            const std::uint64_t x = nextRandom(a);
            ASSERT_EQ(x, nextRandom(again));
            sameStream += x == nextRandom(stream);
            sameSeed += x == nextRandom(seed);
        }
        for (int i = 0; i < draws; ++i) {
            const double u = nextUniform(a);
            ASSERT_GE(u, 0.0);
            ASSERT_LT(u, 1.0);
            sum += u;
        }
        EXPECT_EQ(sameStream, 0);
        EXPECT_EQ(sameSeed, 0);
        // The standard deviation of the mean is 1 / sqrt(12 n), about 0.0009.
        EXPECT_NEAR(sum / draws, 0.5, 0.005);
    }

    // The smallest and the largest number of successes in `trials` trials of probability p
    // outside of which a count falls with a probability below 10^-6 (half on each side).
    std::pair<int, int> binomialBounds(int trials, double p)
    {
        std::vector<double> pmf(static_cast<std::size_t>(trials) + 1);
        for (int k = 0; k <= trials; ++k) {
            pmf[static_cast<std::size_t>(k)] = std::exp(std::lgamma(trials + 1.0) - std::lgamma(k + 1.0)
                - std::lgamma(trials - k + 1.0) + k * std::log(p) + (trials - k) * std::log1p(-p));
        }
        int low = 0;
        for (double tail = 0.0; tail + pmf[static_cast<std::size_t>(low)] < 5e-7; ++low) {
            tail += pmf[static_cast<std::size_t>(low)];
        }
        int high = trials;
        for (double tail = 0.0; tail + pmf[static_cast<std::size_t>(high)] < 5e-7; --high) {
            tail += pmf[static_cast<std::size_t>(high)];
        }
        return { low, high };
    }

    TEST(Bootstrap, IntervalsCoverTheTrueRatingsAsOftenAsTheirConfidenceSays)
    {
        // 300 databases drawn from known ratings (6 programs, 10 games in each colour order of
        // every pair, A = 30, D = 120; no prior, which would pull the ratings together). In
        // trial t the 95 % interval of program 1 + t mod 6 is checked, so the trials are
        // independent: the count of those holding the true rating is binomial(300, 0.95) when
        // the intervals are right, and falls outside [lo, hi] with a probability below 10^-6
        // (lo and hi are about 4.9 standard deviations, 18 trials, from 285). The errors from
        // the curvature are checked alike on the same databases. The seed is fixed, so the
        // test gives the same counts every time.
        const std::vector<double> truth = { 0.0, 1850.0, 1920.0, 2000.0, 2030.0, 2080.0, 2120.0 };
        const int trials = 300;
        std::mt19937_64 random(20240601);
        int simulated = 0;
        int curvature = 0;
        for (int t = 0; t < trials; ++t) {
            std::vector<Tally> tallies;
            for (ProgramIndex w = 1; w <= 6; ++w) {
                for (ProgramIndex b = 1; b <= 6; ++b) {
                    if (w == b) {
                        continue;
                    }
                    Tally tally { w, b, 0, 0, 0 };
                    for (int g = 0; g < 10; ++g) {
                        const int result = testing::drawnResult(random, truth[w], truth[b], 30.0, 120.0);
                        ++(result == 0 ? tally.whiteWins : result == 1 ? tally.draws : tally.blackWins);
                    }
                    tallies.push_back(tally);
                }
            }
            const ModelDatabase database = modelDatabase(6, tallies);
            ModelSettings settings = classic();
            settings.prior = 0.0;
            ASSERT_EQ(modelProblem(database.games, database.clusters, settings), "");
            const auto p = static_cast<ProgramIndex>(1 + t % 6);
            const ModelFit fromCurvature = fitModel(database.games, database.clusters, settings);
            curvature += std::fabs(fromCurvature.rating[p] - truth[p]) <= fromCurvature.error[p];
            settings.simulations = 100;
            settings.seed = static_cast<std::uint64_t>(t) + 1;
            const ModelFit fromSamples = fitModel(database.games, database.clusters, settings);
            ASSERT_EQ(fromSamples.problem, "");
            simulated += std::fabs(fromSamples.rating[p] - truth[p]) <= fromSamples.error[p];
        }
        const auto [low, high] = binomialBounds(trials, 0.95);
        EXPECT_GE(simulated, low);
        EXPECT_LE(simulated, high);
        EXPECT_GE(curvature, low);
        EXPECT_LE(curvature, high);
        std::printf("covered: %d by simulation, %d from the curvature, of %d (allowed %d to %d)\n",
            simulated, curvature, trials, low, high);
    }

    // The ratings of program p in the samples of a fit, as the likelihood of superiority has them.
    std::vector<double> samplesOf(const ModelFit& fit, ProgramIndex p)
    {
        const ModelFit::Spread& spread = *fit.spread;
        const auto samples = static_cast<std::size_t>(spread.samples);
        const auto row
            = spread.sampled.begin() + static_cast<std::ptrdiff_t>(spread.sampleRow[p] * samples);
        return std::vector<double>(row, row + static_cast<std::ptrdiff_t>(samples));
    }

    // z times the standard deviation (divisor K - 1) of the K finite values, and K.
    std::pair<double, std::int32_t> finiteSpread(const std::vector<double>& values, double z)
    {
        std::vector<double> finite;
        for (const double v : values) {
            if (std::isfinite(v)) {
                finite.push_back(v);
            }
        }
        double mean = 0.0;
        for (const double v : finite) {
            mean += v / static_cast<double>(finite.size());
        }
        double squares = 0.0;
        for (const double v : finite) {
            squares += (v - mean) * (v - mean);
        }
        return { z * std::sqrt(squares / static_cast<double>(finite.size() - 1)),
            static_cast<std::int32_t>(finite.size()) };
    }

    TEST(Bootstrap, AnErrorComesFromTheSamplesThatGiveItsProgramAFiniteRating)
    {
        // Without the prior, program 3 beat 2 once and lost once in 2 games: a sample where it
        // won both (or lost both) leaves it out of reach, and its error comes from the others.
        // 1 and 2 played 40 games and stay in reach of each other. A match of 20 games, 11
        // wins, 8 draws and 1 loss for 1: a sample where 2 wins no game has no maximum (D and
        // 1's lead grow together), about four in ten; every error comes from the others, and
        // the samples without a maximum count for 1, ahead in the fit, in its LOS over 2.
        struct Case {
            const char* name;
            std::vector<Tally> tallies;
            double prior;
            std::optional<double> white;
            bool withoutMaximum; // some samples have no maximum
            ProgramIndex partial; // a program out of reach in some samples, or 0
        };
        const std::vector<Case> cases = {
            { "out of reach",
                { { 1, 2, 10, 20, 10 }, { 2, 1, 8, 22, 10 }, { 3, 2, 1, 0, 0 }, { 2, 3, 1, 0, 0 } },
                0.0, 0.0, false, 3 },
            { "no maximum", { { 1, 2, 5, 4, 1 }, { 2, 1, 0, 4, 6 } }, 2.0, std::nullopt, true, 0 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ModelDatabase database = modelDatabase(c.partial == 0 ? 2 : 3, c.tallies);
            ModelSettings settings = classic();
            settings.prior = c.prior;
            settings.whiteAdvantage = c.white;
            settings.simulations = 100;
            ASSERT_EQ(modelProblem(database.games, database.clusters, settings), "");
            const ModelFit result = fitModel(database.games, database.clusters, settings);
            ASSERT_EQ(result.problem, "");
            EXPECT_EQ(result.samplesWithoutMaximum > 20, c.withoutMaximum)
                << result.samplesWithoutMaximum;
            const std::int32_t withMaximum = 100 - result.samplesWithoutMaximum;
            for (ProgramIndex p = 1; p <= database.programs; ++p) {
                SCOPED_TRACE(p);
                const auto [error, finite] = finiteSpread(samplesOf(result, p), result.z);
                EXPECT_EQ(result.ratingSamples[p], finite);
                EXPECT_EQ(finite < withMaximum, p == c.partial);
                EXPECT_GT(finite, 30);
                EXPECT_NEAR(result.error[p], error, 1e-9 * error);
            }
            EXPECT_TRUE(std::isfinite(result.whiteError) && std::isfinite(result.drawError));
            // The LOS of 1 over 2: the samples where 1 is above, and half the ties.
            const std::vector<double> one = samplesOf(result, 1);
            const std::vector<double> two = samplesOf(result, 2);
            double above = 0.0;
            for (std::size_t s = 0; s < one.size(); ++s) {
                above += one[s] > two[s] ? 1.0 : one[s] == two[s] ? 0.5 : 0.0;
            }
            const double ahead = result.rating[1] > result.rating[2] ? 1.0 : 0.0;
            EXPECT_DOUBLE_EQ(likelihoodOfSuperiority(result, 1, 2),
                (above + ahead * result.samplesWithoutMaximum) / 100.0);
        }
    }

    TEST(Bootstrap, ASampleThatDoesNotOrderTwoProgramsCountsForTheOneAheadInTheFit)
    {
        // Eight samples of programs 1 and 2, by hand: 1 above; no maximum; both above the
        // core; 1 below; 1 undetermined; a tie of finite ratings; 1 above the core, 2 finite;
        // both below the core. Those that order them count 1, 0, 1/2 and 1: 2.5 of 8; the
        // other four count for the one the fit puts ahead.
        constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
        constexpr double INF = std::numeric_limits<double>::infinity();
        const std::vector<double> one = { 2050.0, NONE, INF, 1990.0, NONE, 2000.0, INF, -INF };
        const std::vector<double> two = { 2000.0, NONE, INF, 2000.0, 2010.0, 2000.0, 2300.0, -INF };
        struct Case {
            double ratingOfOne; // in the fit; 2 at 2000
            double los; // of 1 over 2
        };
        for (const Case c :
            { Case { 2100.0, 6.5 / 8 }, Case { 1900.0, 2.5 / 8 }, Case { 2000.0, 4.5 / 8 } }) {
            SCOPED_TRACE(c.ratingOfOne);
            ModelFit fit;
            fit.rating = { NONE, c.ratingOfOne, 2000.0 };
            fit.bound = { Bound::Finite, Bound::Finite, Bound::Finite };
            auto spread = std::make_shared<ModelFit::Spread>();
            spread->clusterOf = { 0, 1, 1 };
            spread->samples = 8;
            spread->sampleRow = { NO_SLOT, 0, 1 };
            spread->sampled = one;
            spread->sampled.insert(spread->sampled.end(), two.begin(), two.end());
            fit.spread = spread;
            EXPECT_DOUBLE_EQ(likelihoodOfSuperiority(fit, 1, 2), c.los);
            EXPECT_DOUBLE_EQ(likelihoodOfSuperiority(fit, 2, 1), 1.0 - c.los);
        }
    }

    struct Cost {
        double wall = 0.0; // seconds
        double processor = 0.0; // seconds of all the process's threads (wall time on Windows)
    };

    Cost costOf(const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t processor = std::clock();
        work();
        return { std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<double>(std::clock() - processor) / CLOCKS_PER_SEC };
    }

    TEST(Bootstrap, SamplesCostAboutAFitEachSharedByTheThreads)
    {
        // Each sample starts from the fit's maximum, so it costs at most a fit of processor
        // time, and N samples about N / 2 fits of time on two threads. Allowed: N fits of
        // both, for a machine whose second core is busy.
        const ModelDatabase database = testing::randomModelDatabase(300, 30000, 11);
        ModelSettings settings = classic();
        Cost fit { 1e9, 1e9 };
        for (int round = 0; round < 3; ++round) {
            const Cost one = costOf([&] { fitModel(database.games, database.clusters, settings); });
            fit = { std::min(fit.wall, one.wall), std::min(fit.processor, one.processor) };
        }
        settings.simulations = 40;
        const Cost samples = costOf([&] { fitModel(database.games, database.clusters, settings); });
        EXPECT_LT(samples.processor, 40 * fit.processor)
            << "one fit " << fit.processor << " s, 40 samples " << samples.processor << " s";
        EXPECT_LT(samples.wall, 40 * fit.wall) << "one fit " << fit.wall << " s, 40 samples " << samples.wall << " s";
    }

}
} // namespace varnok
