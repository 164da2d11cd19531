// The error bars of both models on databases drawn from each: as often as their confidence
// says, the bars hold the true ratings, A and D.
#include "likelihood/likelihood_model.h"

#include "model_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

namespace varnok {
namespace {

    using testing::modelDatabase;
    using testing::ModelDatabase;
    using testing::Tally;

    // Fewer trials under the sanitizers, whose runs are many times slower; the bounds below
    // are computed for the number run.
#if defined(VARNOK_SANITIZE)
    constexpr int TRIALS = 40;
#else
    constexpr int TRIALS = 300;
#endif
    constexpr ProgramIndex CLUSTERS = 8;
    constexpr ProgramIndex MEMBERS = 6;
    constexpr int GAMES = 12; // in each colour order of every pair of a cluster
    constexpr double WHITE = 40.0;
    constexpr double DRAW = 200.0;
    constexpr double SPREAD = 120.0; // of the true ratings about 0
    // The checks below, of which a correct program fails each with a probability below
    // 10^-6 / CHECKS: together below 10^-6.
    constexpr int CHECKS = 8;

    // A number in [0, 1) from the generator, its 53 top bits: the C++ standard fixes both.
    double uniform(std::mt19937_64& random)
    {
        return static_cast<double>(random() >> 11) / 9007199254740992.0;
    }

    // A standard normal number by the Box-Muller transform.
    double normal(std::mt19937_64& random)
    {
        const double u = 1.0 - uniform(random);
        const double v = uniform(random);
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.14159265358979323846 * v);
    }

    // P(White wins) and P(Black wins) of each model as README.md states them, with
    // f(x) = 1 / (1 + 10^(-x/400)) and delta = r_w - r_b + A: Rao-Kupper f(delta - D) and
    // f(-delta - D); logistic the same at rho, 10^(|rho|/400) = (t cosh(kD) + sqrt(1 + t^2
    // sinh^2(kD))) / (1 - t), t = |2 f(delta) - 1|, k = ln 10 / 400, rho of delta's sign.
    std::pair<double, double> outcomeOdds(OutcomeModel model, double delta)
    {
        const auto f = [](double x) { return 1.0 / (1.0 + std::pow(10.0, -x / 400.0)); };
        double x = delta;
        if (model == OutcomeModel::Logistic) {
            const double k = std::log(10.0) / 400.0;
            const double t = std::fabs(2.0 * f(delta) - 1.0);
            const double root = (t * std::cosh(k * DRAW)
                                    + std::sqrt(1.0 + t * t * std::sinh(k * DRAW) * std::sinh(k * DRAW)))
                / (1.0 - t);
            x = std::copysign(400.0 * std::log10(root), delta);
        }
        return { f(x - DRAW), f(-x - DRAW) };
    }

    struct Trial {
        ModelDatabase database;
        std::vector<double> truth; // by program index, each cluster's average at 2000
    };

    // CLUSTERS clusters of MEMBERS programs each, every ordered pair of a cluster playing GAMES
    // games drawn from the model at A = WHITE and D = DRAW.
    Trial drawnTrial(OutcomeModel model, std::mt19937_64& random)
    {
        const ProgramIndex programs = CLUSTERS * MEMBERS;
        Trial trial;
        trial.truth.assign(std::size_t { programs } + 1, 0.0);
        std::vector<Tally> tallies;
        for (ProgramIndex c = 0; c < CLUSTERS; ++c) {
            const ProgramIndex first = c * MEMBERS + 1;
            double sum = 0.0;
            for (ProgramIndex p = first; p < first + MEMBERS; ++p) {
                trial.truth[p] = SPREAD * normal(random);
                sum += trial.truth[p];
            }
            for (ProgramIndex p = first; p < first + MEMBERS; ++p) {
                trial.truth[p] += 2000.0 - sum / MEMBERS;
            }
            for (ProgramIndex w = first; w < first + MEMBERS; ++w) {
                for (ProgramIndex b = first; b < first + MEMBERS; ++b) {
                    if (w == b) {
                        continue;
                    }
                    const auto [whiteWins, blackWins]
                        = outcomeOdds(model, trial.truth[w] - trial.truth[b] + WHITE);
                    Tally tally { w, b, 0, 0, 0 };
                    for (int g = 0; g < GAMES; ++g) {
                        const double u = uniform(random);
                        ++(u < whiteWins ? tally.whiteWins
                                : u < 1.0 - blackWins ? tally.draws
                                                      : tally.blackWins);
                    }
                    tallies.push_back(tally);
                }
            }
        }
        trial.database = modelDatabase(programs, tallies);
        return trial;
    }

    // The least and the most of `count` trials, each a success with a probability in
    // [low, high], that a correct program shows but with a probability below `chance`: the
    // binomial(count, low) falls below the least, or the binomial(count, high) above the most,
    // each with a probability below chance / 2.
    std::pair<int, int> allowedCounts(int count, double low, double high, double chance)
    {
        const auto pmf = [count](double p, int k) {
            return std::exp(std::lgamma(count + 1.0) - std::lgamma(k + 1.0)
                - std::lgamma(count - k + 1.0) + k * std::log(p) + (count - k) * std::log1p(-p));
        };
        int least = 0;
        for (double tail = 0.0; tail + pmf(low, least) < chance / 2.0; ++least) {
            tail += pmf(low, least);
        }
        int most = count;
        for (double tail = 0.0; tail + pmf(high, most) < chance / 2.0; --most) {
            tail += pmf(high, most);
        }
        return { least, most };
    }

    TEST(LikelihoodCoverage, NinetyFivePercentBarsHoldTheTruthOfEitherModel)
    {
        // TRIALS databases from each model, of CLUSTERS clusters of 6 programs with true
        // ratings drawn about 0 (sd 120), 12 games in each colour order of every pair, A = 40
        // and D = 200 (33 % draws between equals). Fitted with A and D given at their true
        // values and no prior, the clusters are independent fits: the first program of each
        // gives one bar, TRIALS * CLUSTERS independent ones, whose count holding the true
        // rating (centred on the cluster's average of 2000) is binomial with the bars' true
        // coverage. Fitted again with A and D estimated, A's and D's bars give one each a
        // trial; and with the prior chosen by the evidence too (the default), the bar of one
        // program a trial, of cluster t mod 8 (the prior, chosen from all clusters, ties
        // their fits). The bars must hold the truth between 93 and 97 % of the time: each
        // count is allowed what a coverage in [0.93, 0.97] gives but with a probability below
        // 10^-6 / 8 (allowedCounts), so that the eight counts fail a correct program by chance
        // less than once in a million runs. The seed is fixed: the counts are the same every
        // run.
        for (const OutcomeModel model : { OutcomeModel::RaoKupper, OutcomeModel::Logistic }) {
            SCOPED_TRACE(model == OutcomeModel::Logistic ? "logistic" : "Rao-Kupper");
            std::mt19937_64 random(model == OutcomeModel::Logistic ? 37u : 41u);
            int ratings = 0;
            int white = 0;
            int draw = 0;
            int withPrior = 0;
            for (int t = 0; t < TRIALS; ++t) {
                const Trial trial = drawnTrial(model, random);
                ModelSettings settings;
                settings.model = model;
                settings.priorAuto = false;
                settings.prior = 0.0;
                settings.whiteAdvantage = WHITE;
                settings.drawElo = DRAW;
                const ModelDatabase& games = trial.database;
                ASSERT_EQ(modelProblem(games.games, games.clusters, settings), "");
                const ModelFit given = fitModel(games.games, games.clusters, settings);
                ASSERT_EQ(given.problem, "");
                for (ProgramIndex c = 0; c < CLUSTERS; ++c) {
                    const ProgramIndex p = c * MEMBERS + 1;
                    ASSERT_EQ(given.bound[p], Bound::Finite);
                    ratings += std::fabs(given.rating[p] - trial.truth[p]) <= given.error[p];
                }
                settings.whiteAdvantage.reset();
                settings.drawElo.reset();
                const ModelFit estimated = fitModel(games.games, games.clusters, settings);
                ASSERT_EQ(estimated.problem, "");
                white += std::fabs(estimated.whiteAdvantage - WHITE) <= estimated.whiteError;
                draw += std::fabs(estimated.drawElo - DRAW) <= estimated.drawError;
                settings.priorAuto = true;
                const ModelFit automatic = fitModel(games.games, games.clusters, settings);
                ASSERT_EQ(automatic.problem, "");
                const ProgramIndex p = static_cast<ProgramIndex>(t) % CLUSTERS * MEMBERS + 1;
                withPrior += std::fabs(automatic.rating[p] - trial.truth[p]) <= automatic.error[p];
            }
            const int bars = TRIALS * static_cast<int>(CLUSTERS);
            const auto [least, most] = allowedCounts(bars, 0.93, 0.97, 1e-6 / CHECKS);
            EXPECT_GE(ratings, least);
            EXPECT_LE(ratings, most);
            const auto [leastOne, mostOne] = allowedCounts(TRIALS, 0.93, 0.97, 1e-6 / CHECKS);
            for (const int count : { white, draw, withPrior }) {
                EXPECT_GE(count, leastOne);
                EXPECT_LE(count, mostOne);
            }
            std::printf("%s: ratings %d of %d (allowed %d to %d); A %d, D %d and ratings with "
                        "the prior chosen %d of %d (allowed %d to %d)\n",
                model == OutcomeModel::Logistic ? "logistic" : "Rao-Kupper", ratings, bars,
                least, most, white, draw, withPrior, TRIALS, leastOne, mostOne);
        }
    }

} // namespace
} // namespace varnok
