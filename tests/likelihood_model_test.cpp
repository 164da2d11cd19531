#include "likelihood/likelihood_model.h"

#include "likelihood/difference_spread.h"

#include "model_database.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <tuple>

namespace varnok {
namespace {

    using testing::modelDatabase;
    using testing::ModelDatabase;
    using testing::Tally;

    constexpr double K = 2.302585092994045684 / 400.0; // ln(10) / 400

    double logit(double p)
    {
        return std::log(p / (1.0 - p));
    }

    ModelFit fit(const ModelDatabase& database, const ModelSettings& settings)
    {
        EXPECT_EQ(modelProblem(database.games, database.clusters, settings), "");
        ModelFit result = fitModel(database.games, database.clusters, settings);
        EXPECT_EQ(result.problem, "");
        return result;
    }

    // The settings of earlier versions, the classic prior of 2, which the derivations of these
    // tests assume: what they test is not the prior's form (likelihood_forms_test.cpp has the
    // others).
    ModelSettings classic()
    {
        ModelSettings settings;
        settings.priorForm = PriorForm::Classic;
        settings.priorAuto = false;
        settings.prior = 2.0;
        return settings;
    }

    ModelSettings fixedColours(double white, std::optional<double> draw, double prior)
    {
        ModelSettings settings = classic();
        settings.whiteAdvantage = white;
        settings.drawElo = draw;
        settings.prior = prior;
        return settings;
    }

    // The log-likelihood as the model defines it, written out again: every ordered pair that
    // met gets (P / deg(i) + P / deg(j)) / 2 virtual draws in each colour order.
    double logLikelihood(const ModelDatabase& database, const std::vector<double>& rating,
        double white, double draw, double prior)
    {
        std::map<std::pair<ProgramIndex, ProgramIndex>, ColouredGames> ordered;
        std::vector<std::set<ProgramIndex>> opponents(database.programs + 1);
        for (const ColouredGames& g : database.games) {
            ordered[{ g.white, g.black }] = g;
            opponents[g.white].insert(g.black);
            opponents[g.black].insert(g.white);
        }
        double sum = 0.0;
        for (ProgramIndex i = 1; i <= database.programs; ++i) {
            for (const ProgramIndex j : opponents[i]) {
                const auto found = ordered.find({ i, j });
                const ColouredGames g = found == ordered.end() ? ColouredGames {} : found->second;
                const double virtualDraws = prior
                    * (1.0 / static_cast<double>(opponents[i].size())
                        + 1.0 / static_cast<double>(opponents[j].size()))
                    / 2.0;
                const double x = rating[i] - rating[j];
                const double pw = 1.0 / (1.0 + std::pow(10.0, -(x + white - draw) / 400.0));
                const double pb = 1.0 / (1.0 + std::pow(10.0, -(-x - white - draw) / 400.0));
                sum += static_cast<double>(g.whiteWins) * std::log(pw)
                    + static_cast<double>(g.blackWins) * std::log(pb);
                const double draws = static_cast<double>(g.draws) + virtualDraws;
                if (draws > 0.0) {
                    sum += draws * std::log(1.0 - pw - pb);
                }
            }
        }
        return sum;
    }

    TEST(LikelihoodModel, TwoProgramsWithoutDrawsDifferBy400Log10OfTheirScoreRatio)
    {
        // A = D = 0, no prior: P(1 beats 2) = f(r1 - r2) whatever the colours, so the
        // maximum has W / L = 10^((r1 - r2) / 400).
        struct Case {
            const char* name;
            std::vector<Tally> tallies;
            double wins;
            double losses;
        };
        const std::vector<Case> cases = {
            { "3 to 1, all with White", { { 1, 2, 3, 0, 1 } }, 3, 1 },
            { "10 to 10 over both colours", { { 1, 2, 4, 0, 6 }, { 2, 1, 4, 0, 6 } }, 10, 10 },
            { "7 to 2 split unevenly", { { 1, 2, 1, 0, 2 }, { 2, 1, 0, 0, 6 } }, 7, 2 },
            { "1 to 1000", { { 2, 1, 1000, 0, 1 } }, 1, 1000 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ModelFit result
                = fit(modelDatabase(2, c.tallies), fixedColours(0.0, 0.0, 0.0));
            const double difference = 400.0 * std::log10(c.wins / c.losses);
            EXPECT_NEAR(result.rating[1] - result.rating[2], difference, 1e-6);
            EXPECT_NEAR(result.rating[1] + result.rating[2], 4000.0, 1e-9);
        }
    }

    TEST(LikelihoodModel, TwoProgramsWithDrawsGiveTheDrawParameterInClosedForm)
    {
        // A = 0: every game has P(win) = f(x - D), P(loss) = f(-x - D), so at the maximum these
        // are the shares W / N and L / N of the N games, virtual draws included (with one
        // opponent each, each colour order gets P virtual draws):
        // k (x - D) = logit(W / N) and k (-x - D) = logit(L / N).
        struct Case {
            const char* name;
            std::vector<Tally> tallies;
            double wins, draws, losses, prior;
        };
        const std::vector<Case> cases = {
            { "no prior", { { 1, 2, 5, 6, 2 }, { 2, 1, 1, 4, 3 } }, 8, 10, 3, 0.0 },
            { "the classic prior of 2", { { 1, 2, 5, 6, 2 }, { 2, 1, 1, 4, 3 } }, 8, 10, 3, 2.0 },
            { "one colour, prior 0.5", { { 2, 1, 3, 1, 9 } }, 9, 1, 3, 0.5 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const ModelFit result
                = fit(modelDatabase(2, c.tallies), fixedColours(0.0, std::nullopt, c.prior));
            const double n = c.wins + c.draws + c.losses + 2.0 * c.prior;
            const double up = logit(c.wins / n) / K;
            const double down = logit(c.losses / n) / K;
            EXPECT_NEAR(result.rating[1] - result.rating[2], (up - down) / 2.0, 1e-6);
            EXPECT_NEAR(result.drawElo, -(up + down) / 2.0, 1e-6);
            EXPECT_TRUE(result.drawEstimated);
            EXPECT_GT(result.drawError, 0.0);
        }
    }

    TEST(LikelihoodModel, ColoursShiftTheRatingsByTheWhiteAdvantage)
    {
        // Program 1 always had White, 6 wins to 2: x + A = 400 log10(3) for a fixed A.
        const ModelDatabase oneColour = modelDatabase(2, { { 1, 2, 6, 0, 2 } });
        for (const double white : { 0.0, 35.0, -80.0 }) {
            SCOPED_TRACE(white);
            const ModelFit result = fit(oneColour, fixedColours(white, 0.0, 0.0));
            EXPECT_NEAR(result.rating[1] - result.rating[2], 400.0 * std::log10(3.0) - white, 1e-6);
        }
        // Both colours: s1 = 400 log10(w1 / l1) = x + A and s2 = 400 log10(w2 / l2) = -x + A.
        ModelSettings estimated = fixedColours(0.0, 0.0, 0.0);
        estimated.whiteAdvantage.reset();
        const ModelFit both = fit(modelDatabase(2, { { 1, 2, 9, 0, 3 }, { 2, 1, 4, 0, 2 } }), estimated);
        const double s1 = 400.0 * std::log10(3.0);
        const double s2 = 400.0 * std::log10(2.0);
        EXPECT_TRUE(both.whiteEstimated);
        EXPECT_NEAR(both.whiteAdvantage, (s1 + s2) / 2.0, 1e-6);
        EXPECT_NEAR(both.rating[1] - both.rating[2], (s1 - s2) / 2.0, 1e-6);
        EXPECT_GT(both.whiteError, 0.0);
        EXPECT_EQ(both.drawError, 0.0);
    }

    // Two clusters: 1-2-3 and 4-5-6, with colours and draws.
    ModelDatabase twoClusters()
    {
        return modelDatabase(6,
            { { 1, 2, 5, 4, 2 }, { 2, 1, 3, 5, 3 }, { 2, 3, 6, 3, 1 }, { 3, 1, 2, 2, 5 },
                { 4, 5, 3, 8, 2 }, { 5, 6, 4, 4, 4 }, { 6, 4, 1, 3, 6 }, { 4, 6, 2, 2, 1 } });
    }

    TEST(LikelihoodModel, EachClusterKeepsItsAverageAndAnAnchorMovesOnlyItsOwn)
    {
        const ModelDatabase database = twoClusters();
        ModelSettings settings = classic();
        settings.startElo = 1500.0;
        const ModelFit free = fit(database, settings);
        EXPECT_NEAR((free.rating[1] + free.rating[2] + free.rating[3]) / 3.0, 1500.0, 1e-9);
        EXPECT_NEAR((free.rating[4] + free.rating[5] + free.rating[6]) / 3.0, 1500.0, 1e-9);

        settings.anchors = { { 5, 2222.0 } };
        const ModelFit anchored = fit(database, settings);
        EXPECT_EQ(anchored.rating[5], 2222.0);
        EXPECT_EQ(anchored.error[5], 0.0);
        const double shift = 2222.0 - free.rating[5];
        for (const ProgramIndex p : { 4u, 6u }) {
            EXPECT_NEAR(anchored.rating[p], free.rating[p] + shift, 1e-6);
        }
        for (const ProgramIndex p : { 1u, 2u, 3u }) {
            EXPECT_NEAR(anchored.rating[p], free.rating[p], 1e-6);
            EXPECT_NEAR(anchored.error[p], free.error[p], 1e-6);
        }
        EXPECT_NEAR(anchored.whiteAdvantage, free.whiteAdvantage, 1e-6);
        EXPECT_NEAR(anchored.drawElo, free.drawElo, 1e-6);

        // Two anchors of one cluster both keep theirs; the third rating is free.
        settings.anchors = { { 4, 2000.0 }, { 6, 1800.0 } };
        const ModelFit twice = fit(database, settings);
        EXPECT_EQ(twice.rating[4], 2000.0);
        EXPECT_EQ(twice.rating[6], 1800.0);
        EXPECT_GT(twice.error[5], 0.0);
        EXPECT_NEAR((twice.rating[1] + twice.rating[2] + twice.rating[3]) / 3.0, 1500.0, 1e-9);
    }

    // A square matrix's inverse by Gauss-Jordan elimination with partial pivoting.
    std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a)
    {
        const std::size_t n = a.size();
        std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i) {
            b[i][i] = 1.0;
        }
        for (std::size_t c = 0; c < n; ++c) {
            std::size_t pivot = c;
            for (std::size_t r = c + 1; r < n; ++r) {
                if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                    pivot = r;
                }
            }
            std::swap(a[c], a[pivot]);
            std::swap(b[c], b[pivot]);
            const double d = a[c][c];
            for (std::size_t j = 0; j < n; ++j) {
                a[c][j] /= d;
                b[c][j] /= d;
            }
            for (std::size_t r = 0; r < n; ++r) {
                if (r != c) {
                    const double f = a[r][c];
                    for (std::size_t j = 0; j < n; ++j) {
                        a[r][j] -= f * a[c][j];
                        b[r][j] -= f * b[c][j];
                    }
                }
            }
        }
        return b;
    }

    TEST(LikelihoodModel, CurvatureErrorsAreTheInverseOfTheLikelihoodsSecondDifferences)
    {
        // The covariance from finite differences of the log-likelihood written out above, over
        // the free parameters: programs 1 .. 4 of 5 (the fifth keeps the average), or all but
        // the anchor, and A and D. The fit is also checked to be its maximum.
        const ModelDatabase database = modelDatabase(5,
            { { 1, 2, 5, 4, 2 }, { 2, 1, 3, 5, 3 }, { 2, 3, 6, 3, 1 }, { 3, 1, 2, 2, 5 },
                { 3, 4, 7, 2, 4 }, { 4, 5, 3, 3, 3 }, { 5, 4, 2, 5, 1 }, { 5, 1, 4, 1, 2 },
                { 2, 5, 1, 1, 1 } });
        for (const bool anchored : { false, true }) {
            SCOPED_TRACE(anchored ? "anchored" : "average");
            ModelSettings settings = classic();
            if (anchored) {
                settings.anchors = { { 3, 2100.0 } };
            }
            const ModelFit result = fit(database, settings);
            // Parameters: the free ratings, then A and D.
            std::vector<ProgramIndex> free;
            for (ProgramIndex p = 1; p <= 5; ++p) {
                if (anchored ? p != 3 : p != 5) {
                    free.push_back(p);
                }
            }
            const std::size_t n = free.size() + 2;
            const auto at = [&](const std::vector<double>& theta) {
                std::vector<double> rating = result.rating;
                double sum = 0.0;
                for (std::size_t i = 0; i < free.size(); ++i) {
                    rating[free[i]] = theta[i];
                    sum += theta[i];
                }
                if (!anchored) {
                    rating[5] = 5 * 2000.0 - sum;
                }
                return logLikelihood(database, rating, theta[n - 2], theta[n - 1], 2.0);
            };
            std::vector<double> theta;
            for (const ProgramIndex p : free) {
                theta.push_back(result.rating[p]);
            }
            theta.push_back(result.whiteAdvantage);
            theta.push_back(result.drawElo);
            const double h = 0.5;
            std::vector<std::vector<double>> information(n, std::vector<double>(n));
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<double> up = theta;
                std::vector<double> down = theta;
                up[i] += 1e-3;
                down[i] -= 1e-3;
                EXPECT_NEAR((at(up) - at(down)) / 2e-3, 0.0, 1e-6) << "the slope in " << i;
                for (std::size_t j = 0; j < n; ++j) {
                    std::vector<double> pp = theta, pm = theta, mp = theta, mm = theta;
                    pp[i] += h, pp[j] += h;
                    pm[i] += h, pm[j] -= h;
                    mp[i] -= h, mp[j] += h;
                    mm[i] -= h, mm[j] -= h;
                    information[i][j] = -(at(pp) - at(pm) - at(mp) + at(mm)) / (4 * h * h);
                }
            }
            const auto covariance = inverse(information);
            // The last rating of an average is minus the sum of the others.
            const auto variance = [&](ProgramIndex p) {
                if (!anchored && p == 5) {
                    double sum = 0.0;
                    for (std::size_t i = 0; i < free.size(); ++i) {
                        for (std::size_t j = 0; j < free.size(); ++j) {
                            sum += covariance[i][j];
                        }
                    }
                    return sum;
                }
                const std::size_t i = static_cast<std::size_t>(std::find(free.begin(), free.end(), p) - free.begin());
                return covariance[i][i];
            };
            for (const ProgramIndex p : free) {
                SCOPED_TRACE(p);
                EXPECT_NEAR(result.error[p], result.z * std::sqrt(variance(p)), 1e-3 * result.error[p]);
            }
            EXPECT_NEAR(result.whiteError, result.z * std::sqrt(covariance[n - 2][n - 2]), 1e-3 * result.whiteError);
            EXPECT_NEAR(result.drawError, result.z * std::sqrt(covariance[n - 1][n - 1]), 1e-3 * result.drawError);
            // LOS of 1 over 2 from Var(r1 - r2) = C11 + C22 - 2 C12.
            const double spread = covariance[0][0] + covariance[1][1] - 2.0 * covariance[0][1];
            const double expected = 0.5 * std::erfc(-(result.rating[1] - result.rating[2]) / std::sqrt(2.0 * spread));
            EXPECT_NEAR(likelihoodOfSuperiority(result, 1, 2), expected, 1e-4);
            EXPECT_NEAR(likelihoodOfSuperiority(result, 2, 1), 1.0 - expected, 1e-4);
        }
        EXPECT_NEAR(fit(database, classic()).z, 1.959963984540054, 1e-12);
    }

    bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    }

    TEST(LikelihoodModel, OneTwoOrRefusedThreadsGiveTheSameBits)
    {
        // Large enough for several pieces of every parallel loop (pairs, programs, blocks of
        // the dense inverse).
        const ModelDatabase database = testing::randomModelDatabase(700, 40000, 7);
        struct Case {
            const char* name;
            std::int32_t simulations;
        };
        for (const Case c : { Case { "curvature", 0 }, Case { "simulations", 6 } }) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            settings.simulations = c.simulations;
            settings.threads = 1;
            const ModelFit one = fit(database, settings);
            settings.threads = 2;
            const ModelFit two = fit(database, settings);
            settings.makeThread = testing::noThreadToBeHad;
            const ModelFit refused = fit(database, settings);
            for (const ModelFit* other : { &two, &refused }) {
                EXPECT_TRUE(sameBits(one.rating, other->rating));
                EXPECT_TRUE(sameBits(one.error, other->error));
                EXPECT_TRUE(sameBits({ one.whiteAdvantage, one.drawElo, one.whiteError, one.drawError },
                    { other->whiteAdvantage, other->drawElo, other->whiteError, other->drawError }));
                EXPECT_TRUE(sameBits(
                    { likelihoodOfSuperiority(one, 1, 2), likelihoodOfSuperiority(one, 700, 3) },
                    { likelihoodOfSuperiority(*other, 1, 2), likelihoodOfSuperiority(*other, 700, 3) }));
            }
            EXPECT_GT(one.error[1], 0.0);
        }
    }

    TEST(LikelihoodModel, TheCovarianceGivesTheSameBitsEntryByEntryOrWhole)
    {
        // The errors, the LOS and the errors of differences of a cluster with and without
        // anchors, each entry of the covariance had on its own or read from the whole of it.
        const ModelDatabase database = testing::randomModelDatabase(150, 6000, 11);
        for (const bool anchored : { false, true }) {
            SCOPED_TRACE(anchored ? "anchored" : "average fixed");
            ModelSettings settings;
            if (anchored) {
                settings.anchors = { { 3, 2500.0 }, { 40, 2450.0 } };
            }
            const ModelFit entries = fit(database, settings);
            settings.wholeCovariance = true;
            const ModelFit whole = fit(database, settings);
            EXPECT_TRUE(sameBits(entries.error, whole.error));
            std::vector<double> a;
            std::vector<double> b;
            for (ProgramIndex i = 1; i <= 150; i += 7) {
                for (ProgramIndex j = 1; j <= 150; j += 3) {
                    for (const ModelFit* f : { &entries, &whole }) {
                        std::vector<double>& into = f == &entries ? a : b;
                        into.push_back(likelihoodOfSuperiority(*f, i, j));
                        into.push_back(differenceError(*f, i, j));
                    }
                }
            }
            EXPECT_TRUE(sameBits(a, b));
            // The LOS is Phi of the difference over its error's standard deviation.
            const double z = entries.z;
            EXPECT_NEAR(likelihoodOfSuperiority(entries, 5, 9),
                0.5
                    * std::erfc(-(entries.rating[5] - entries.rating[9]) * z
                        / (differenceError(entries, 5, 9) * std::sqrt(2.0))),
                1e-12);
            EXPECT_TRUE(std::isnan(differenceError(entries, 5, 5)));
            EXPECT_EQ(
                differenceError(entries, 3, 40), anchored ? 0.0 : differenceError(entries, 40, 3));
        }
    }

    TEST(LikelihoodModel, ErrorsFromTheAverageOfAnAnchoredCluster)
    {
        // Var(r_i - m), m the average of the cluster's M ratings, from the errors of the
        // differences: (1/M) sum_j Var(r_i - r_j) - (1/(2 M^2)) sum_j,k Var(r_j - r_k). So from
        // the curvature, and by simulation over samples that all have a maximum (a prior), with
        // the sample variances alike. A cluster without anchors keeps its errors bit for bit.
        // Two clusters: programs 1 .. 40 and 41 .. 52, each a chain and random games.
        std::mt19937_64 random(5);
        std::vector<Tally> tallies;
        for (const auto& [first, last, games] :
            { std::tuple { 1u, 40u, 3000 }, std::tuple { 41u, 52u, 400 } }) {
            const ProgramIndex size = last - first + 1;
            for (ProgramIndex p = first; p < last; ++p) {
                tallies.push_back({ p, p + 1, 1, 1, 1 });
            }
            for (int g = 0; g < games; ++g) {
                const auto white = static_cast<ProgramIndex>(first + random() % size);
                const auto black = static_cast<ProgramIndex>(first + random() % size);
                if (white != black) {
                    Tally t { white, black, 0, 0, 0 };
                    const double gap
                        = 10.0 * static_cast<double>(white) - 10.0 * static_cast<double>(black);
                    const int result
                        = testing::drawnResult(random, 2000.0 + gap, 2000.0, 30.0, 120.0);
                    ++(result == 0 ? t.whiteWins : result == 1 ? t.draws : t.blackWins);
                    tallies.push_back(t);
                }
            }
        }
        const ModelDatabase database = testing::modelDatabase(52, tallies);
        ASSERT_EQ(database.clusters.count, 2u);
        struct Case {
            const char* name;
            std::int32_t simulations;
            double tolerance;
        };
        for (const Case c : { Case { "curvature", 0, 1e-9 }, Case { "simulations", 30, 1e-9 } }) {
            SCOPED_TRACE(c.name);
            ModelSettings settings;
            settings.simulations = c.simulations;
            settings.anchors = { { 2, 2600.0 }, { 17, 2500.0 } };
            const ModelFit plain = fit(database, settings);
            settings.errorsFromAverage = true;
            const ModelFit average = fit(database, settings);
            const ClusterIndex anchoredCluster = database.clusters.clusterOf[2];
            std::vector<ProgramIndex> members;
            for (ProgramIndex p = 1; p <= 52; ++p) {
                if (database.clusters.clusterOf[p] == anchoredCluster) {
                    members.push_back(p);
                } else {
                    EXPECT_TRUE(sameBits({ plain.error[p] }, { average.error[p] })) << p;
                }
            }
            const auto variance = [&](ProgramIndex i, ProgramIndex j) {
                const double e = i == j ? 0.0 : differenceError(average, i, j) / average.z;
                return e * e;
            };
            const double m = static_cast<double>(members.size());
            double all = 0.0;
            for (const ProgramIndex j : members) {
                for (const ProgramIndex k : members) {
                    all += variance(j, k);
                }
            }
            for (const ProgramIndex i : members) {
                double row = 0.0;
                for (const ProgramIndex j : members) {
                    row += variance(i, j);
                }
                const double want = average.z * std::sqrt(row / m - all / (2.0 * m * m));
                EXPECT_NEAR(average.error[i], want, c.tolerance * want) << i;
            }
            EXPECT_GT(average.error[2], 0.0);
            EXPECT_EQ(plain.error[2], 0.0);
        }
    }

    TEST(LikelihoodModel, WithoutPriorProgramsOutOfReachAreUnboundedAndLeftOut)
    {
        // 1, 2, 3 scored against each other: the core. 4 beat 1 and never lost: above.
        // 5 lost to 2: below. 6 lost to 4 only: neither reaches the other: undetermined.
        const std::vector<Tally> core = { { 1, 2, 2, 1, 1 }, { 2, 3, 1, 2, 2 }, { 3, 1, 2, 0, 1 } };
        std::vector<Tally> all = core;
        all.push_back({ 4, 1, 2, 0, 0 });
        all.push_back({ 2, 5, 1, 0, 0 });
        all.push_back({ 6, 4, 0, 0, 3 });
        ModelSettings settings = classic();
        settings.prior = 0.0;
        const ModelFit result = fit(modelDatabase(6, all), settings);
        const std::vector<Bound> expected = { Bound::Finite, Bound::Finite, Bound::Finite,
            Bound::Finite, Bound::Above, Bound::Below, Bound::Undetermined };
        EXPECT_EQ(result.bound, expected);
        for (const ProgramIndex p : { 4u, 5u, 6u }) {
            EXPECT_TRUE(std::isnan(result.rating[p]));
            EXPECT_TRUE(std::isnan(result.error[p]));
        }
        // The core alone gives the same fit: the other games count for nothing, A and D
        // included, and the core keeps the average.
        const ModelFit alone = fit(modelDatabase(3, core), settings);
        for (const ProgramIndex p : { 1u, 2u, 3u }) {
            EXPECT_NEAR(result.rating[p], alone.rating[p], 1e-9);
            EXPECT_NEAR(result.error[p], alone.error[p], 1e-9);
        }
        EXPECT_NEAR(result.whiteAdvantage, alone.whiteAdvantage, 1e-9);
        EXPECT_NEAR(result.drawElo, alone.drawElo, 1e-9);

        // With the prior every program has a rating.
        const ModelFit withPrior = fit(modelDatabase(6, all), classic());
        for (ProgramIndex p = 1; p <= 6; ++p) {
            EXPECT_EQ(withPrior.bound[p], Bound::Finite);
            EXPECT_TRUE(std::isfinite(withPrior.rating[p]));
        }
    }

    TEST(LikelihoodModel, TheCoreHasTheMostGamesInsideThenTheMostPlayedThenTheLowestProgram)
    {
        struct Case {
            const char* name;
            ProgramIndex programs;
            std::vector<Tally> tallies;
            std::vector<Bound> expected;
        };
        // {1, 2} and {3, 4} each scored both ways; 1 beat 3 once, so 1 and 2 reach 3 and 4.
        const auto twoPairs = [](GameCount gamesOf34) {
            return std::vector<Tally> { { 1, 2, 1, 0, 1 },
                { 3, 4, gamesOf34 / 2, 0, gamesOf34 / 2 }, { 1, 3, 1, 0, 0 } };
        };
        const std::vector<Case> cases = {
            { "more games in 3-4", 4, twoPairs(4),
                { Bound::Finite, Bound::Above, Bound::Above, Bound::Finite, Bound::Finite } },
            { "as many games: the lowest program", 4, twoPairs(2),
                { Bound::Finite, Bound::Finite, Bound::Finite, Bound::Below, Bound::Below } },
            // A chain: 1 beat 2 in every game, 2 beat 3 in every game. No component has a game
            // inside it; 2 played 80, the others 40: 2 is the core, 1 above it, 3 below.
            { "a chain: the most games played", 3,
                { { 1, 2, 20, 0, 0 }, { 2, 1, 0, 0, 20 }, { 2, 3, 20, 0, 0 }, { 3, 2, 0, 0, 20 } },
                { Bound::Finite, Bound::Above, Bound::Finite, Bound::Below } },
            // The same chain read the other way round: 3 beat 2, 2 beat 1.
            { "a chain the other way", 3,
                { { 2, 1, 20, 0, 0 }, { 3, 2, 20, 0, 0 }, { 2, 3, 0, 0, 20 } },
                { Bound::Finite, Bound::Below, Bound::Finite, Bound::Above } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            settings.prior = 0.0;
            settings.whiteAdvantage = 0.0;
            const ModelFit result = fit(modelDatabase(c.programs, c.tallies), settings);
            EXPECT_EQ(result.bound, c.expected);
        }
    }

    TEST(LikelihoodModel, ACoreOfOneProgramSitsWhereItsClusterPutsItWithoutAnError)
    {
        // Without the prior a core of one program has no game to fit: it sits at the start
        // rating, or at its anchor; its rating has no error (NaN) unless an anchor fixes it
        // (0). Where no game is left in the fit at all, an estimated A or D has no estimate
        // (NaN), a given one stays as given. 1 beat 2 in every game of both colours: 2 is
        // below. Programs 3 and 4 of the last rows play a cluster of their own that is fitted.
        const std::vector<Tally> swept = { { 1, 2, 3, 0, 0 }, { 2, 1, 0, 0, 3 } };
        std::vector<Tally> beside = swept;
        for (const Tally& t : std::vector<Tally> { { 3, 4, 5, 4, 2 }, { 4, 3, 3, 5, 3 } }) {
            beside.push_back(t);
        }
        constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
        struct Case {
            const char* name;
            ProgramIndex programs;
            std::vector<Tally> tallies;
            std::function<void(ModelSettings&)> change;
            double rating; // of program 1
            double error; // of program 1
            double white; // A, NaN: no estimate; any other number: as given or estimated
            bool fitted; // some game is left in the fit
        };
        const std::vector<Case> cases = {
            { "every game with an unbounded program", 2, swept,
                [](ModelSettings& s) { s.startElo = 1500.0; }, 1500.0, NONE, NONE, false },
            { "A and D given", 2, swept,
                [](ModelSettings& s) {
                    s.whiteAdvantage = 30.0;
                    s.drawElo = 100.0;
                },
                2000.0, NONE, 30.0, false },
            { "the core anchored", 2, swept,
                [](ModelSettings& s) {
                    s.anchors = { { 1, 2500.0 } };
                },
                2500.0, 0.0, NONE, false },
            { "beside a fitted cluster", 4, beside, [](ModelSettings&) {}, 2000.0, NONE, 0.0,
                true },
            { "beside a fitted cluster, by simulation", 4, beside,
                [](ModelSettings& s) { s.simulations = 20; }, 2000.0, NONE, 0.0, true },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            settings.prior = 0.0;
            c.change(settings);
            const ModelDatabase database = modelDatabase(c.programs, c.tallies);
            const ModelFit result = fit(database, settings);
            EXPECT_EQ(result.bound[1], Bound::Finite);
            EXPECT_EQ(result.bound[2], Bound::Below);
            EXPECT_EQ(result.rating[1], c.rating);
            if (std::isnan(c.error)) {
                EXPECT_TRUE(std::isnan(result.error[1])) << result.error[1];
            } else {
                EXPECT_EQ(result.error[1], c.error);
            }
            EXPECT_TRUE(std::isnan(result.rating[2]));
            if (std::isnan(c.white)) {
                EXPECT_TRUE(std::isnan(result.whiteAdvantage) && std::isnan(result.whiteError)
                    && std::isnan(result.drawElo) && std::isnan(result.drawError));
            } else if (!c.fitted) {
                EXPECT_EQ(result.whiteAdvantage, *settings.whiteAdvantage);
                EXPECT_EQ(result.drawElo, *settings.drawElo);
            }
            if (c.fitted) {
                // The cluster beside is fitted as it would be alone: A and D from its games.
                ModelSettings alone = settings;
                const ModelFit other = fit(modelDatabase(4, { beside[2], beside[3] }), alone);
                for (const ProgramIndex p : { 3u, 4u }) {
                    EXPECT_NEAR(result.rating[p], other.rating[p], 1e-9);
                    EXPECT_GT(result.error[p], 0.0);
                }
                EXPECT_NEAR(result.whiteAdvantage, other.whiteAdvantage, 1e-9);
                EXPECT_TRUE(std::isfinite(result.whiteError) && std::isfinite(result.drawError));
            }
        }
    }

    TEST(LikelihoodModel, SettingsAndGamesThatCannotBeFittedAreNamed)
    {
        const ModelDatabase twoClustersDatabase = twoClusters();
        // Program 7 played only itself: it has no cluster.
        ModelDatabase lonely = modelDatabase(7, { { 1, 2, 1, 1, 1 }, { 7, 7, 1, 0, 0 } });
        struct Case {
            const char* name;
            const ModelDatabase& database;
            std::function<void(ModelSettings&)> change;
            std::string problem;
        };
        const ModelDatabase draws = modelDatabase(2, { { 1, 2, 0, 3, 0 }, { 2, 1, 0, 2, 0 } });
        const ModelDatabase noBlackWin = modelDatabase(2, { { 1, 2, 2, 1, 0 }, { 2, 1, 1, 3, 0 } });
        const ModelDatabase oneColour = modelDatabase(2, { { 1, 2, 2, 1, 3 } });
        const ModelDatabase outOfReach = modelDatabase(3, { { 1, 2, 1, 1, 1 }, { 3, 1, 2, 0, 0 } });
        const std::vector<Case> cases = {
            { "fixed D of 0 with draws", twoClustersDatabase,
                [](ModelSettings& s) {
                    s.drawElo = 0.0;
                    s.prior = 0.0;
                },
                "A draw parameter of 0 makes a draw impossible, and some games are draws; give a "
                "larger one." },
            { "fixed D of 0 with virtual draws", oneColour,
                [](ModelSettings& s) { s.drawElo = 0.0; },
                "A draw parameter of 0 makes a draw impossible, and the virtual draws of the prior "
                "need one; give a "
                "larger one, or --prior 0 if no game is a draw." },
            { "anchor without games", lonely,
                [](ModelSettings& s) {
                    s.anchors = { { 7, 2000.0 } };
                },
                "The anchor 'P7' has no finished game against another program." },
            { "anchored twice", twoClustersDatabase,
                [](ModelSettings& s) {
                    s.anchors = { { 2, 2000.0 }, { 2, 2100.5 } };
                },
                "The anchor 'P2' is given twice, at 2000.0 and at 2100.5." },
            { "all draws", draws, [](ModelSettings&) {},
                "Every game is a draw: the draw parameter has no finite estimate; give it with "
                "--draw." },
            { "no black win", noBlackWin, [](ModelSettings&) {},
                "No game was won by Black: the white advantage has no finite estimate; give it "
                "with --white." },
            { "white hidden", oneColour, [](ModelSettings& s) { s.prior = 0.0; },
                "These games cannot tell the white advantage apart from the ratings (no two "
                "programs met with both "
                "colours, nor a cycle of them); give it with --white." },
            { "anchor out of reach", outOfReach,
                [](ModelSettings& s) {
                    s.prior = 0.0;
                    s.whiteAdvantage = 0.0;
                    s.anchors = { { 3, 2500.0 } };
                },
                "The anchor 'P3' has no finite rating: without virtual draws (--prior 0) it is out "
                "of reach of the "
                "rest of its cluster." },
            { "one simulation", twoClustersDatabase, [](ModelSettings& s) { s.simulations = 1; },
                "The number of simulations must be 0 or at least 2." },
        };
        std::vector<std::string> names = { "" };
        for (int p = 1; p <= 7; ++p) {
            names.push_back("P" + std::to_string(p));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            c.change(settings);
            EXPECT_EQ(modelProblem(c.database.games, c.database.clusters, settings, names), c.problem);
        }
        // What is fine: the same anchor twice at one rating, all draws with D given.
        ModelSettings same = classic();
        same.anchors = { { 2, 2000.0 }, { 2, 2000.0 } };
        EXPECT_EQ(modelProblem(twoClustersDatabase.games, twoClustersDatabase.clusters, same), "");
        ModelSettings given = classic();
        given.drawElo = 200.0;
        given.whiteAdvantage = 0.0;
        EXPECT_EQ(modelProblem(draws.games, draws.clusters, given), "");
        const ModelFit drawn = fit(draws, given);
        EXPECT_NEAR(drawn.rating[1], drawn.rating[2], 1e-9);
    }

    // A follower waits for more games where they may mend a problem, and stops where no game
    // can: what no game can mend is named first, even where the games show another problem.
    TEST(LikelihoodModel, WhatMoreGamesMayMendIsToldFromWhatTheSettingsFix)
    {
        const ModelDatabase lonely = modelDatabase(7, { { 1, 2, 1, 1, 1 }, { 7, 7, 1, 0, 0 } });
        const ModelDatabase draws = modelDatabase(2, { { 1, 2, 0, 3, 0 }, { 2, 1, 0, 2, 0 } });
        const ModelDatabase noWhiteWin = modelDatabase(2, { { 1, 2, 0, 1, 2 }, { 2, 1, 0, 1, 1 } });
        const ModelDatabase oneColour = modelDatabase(2, { { 1, 2, 2, 1, 3 } });
        const ModelDatabase outOfReach = modelDatabase(3, { { 1, 2, 1, 1, 1 }, { 3, 1, 2, 0, 0 } });
        struct Case {
            const char* name;
            const ModelDatabase& database;
            std::function<void(ModelSettings&)> change;
            const char* problemBegins;
            bool moreGamesMayCure;
        };
        const std::vector<Case> cases = {
            { "nothing wrong", lonely, [](ModelSettings&) {}, "", false },
            { "an anchor that no program has", lonely, [](ModelSettings& s) { s.anchors = { { 9, 2000.0 } }; },
                "An anchor names no program", true },
            { "an anchor without games", lonely, [](ModelSettings& s) { s.anchors = { { 7, 2000.0 } }; },
                "The anchor 'P7' has no finished game", true },
            { "all draws", draws, [](ModelSettings&) {}, "Every game is a draw", true },
            { "no white win", noWhiteWin, [](ModelSettings&) {}, "No game was won by White", true },
            { "white hidden", oneColour, [](ModelSettings& s) { s.prior = 0.0; }, "These games cannot tell", true },
            { "anchor out of reach", outOfReach,
                [](ModelSettings& s) { s.prior = 0.0; s.whiteAdvantage = 0.0; s.anchors = { { 3, 2500.0 } }; },
                "The anchor 'P3' has no finite rating", true },
            { "fixed D of 0 with virtual draws", oneColour, [](ModelSettings& s) { s.drawElo = 0.0; },
                "A draw parameter of 0", false },
            { "fixed D of 0 with draws", draws, [](ModelSettings& s) { s.drawElo = 0.0; s.prior = 0.0; },
                "A draw parameter of 0", false },
            { "anchored twice", lonely, [](ModelSettings& s) { s.anchors = { { 2, 2000.0 }, { 2, 2100.0 } }; },
                "The anchor 'P2' is given twice", false },
            { "an anchor that is no number", lonely,
                [](ModelSettings& s) { s.anchors = { { 1, std::numeric_limits<double>::infinity() } }; },
                "The anchor 'P1' needs a finite rating", false },
            { "one simulation", lonely, [](ModelSettings& s) { s.simulations = 1; },
                "The number of simulations", false },
            { "anchored twice after an anchor without games", lonely,
                [](ModelSettings& s) { s.anchors = { { 7, 2000.0 }, { 1, 2000.0 }, { 1, 2100.0 } }; },
                "The anchor 'P1' is given twice", false },
            { "a fixed D of 0 and an anchor out of reach", outOfReach,
                [](ModelSettings& s) {
                    s.prior = 0.0;
                    s.whiteAdvantage = 0.0;
                    s.drawElo = 0.0;
                    s.anchors = { { 3, 2500.0 } };
                },
                "A draw parameter of 0", false },
        };
        std::vector<std::string> names = { "" };
        for (int p = 1; p <= 7; ++p) {
            names.push_back("P" + std::to_string(p));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            c.change(settings);
            bool moreGamesMayCure = !c.moreGamesMayCure;
            const std::string problem = modelProblem(
                c.database.games, c.database.clusters, settings, names, &moreGamesMayCure);
            EXPECT_TRUE(problem.starts_with(c.problemBegins)) << problem;
            EXPECT_EQ(problem.empty(), std::string_view(c.problemBegins).empty()) << problem;
            EXPECT_EQ(moreGamesMayCure, c.moreGamesMayCure);
        }
    }

    TEST(LikelihoodModel, ALikelihoodWithoutAFiniteMaximumIsAProblemNotAHugeNumber)
    {
        // What did not converge is named by what was estimated. Program 1 never lost: with D
        // estimated, D and 1's lead grow together without end, virtual draws or not. Without
        // virtual draws, 1 and 2 won every game with White, and 3 and 4 drew theirs with one
        // colour only: A grows without end, the rating of 3 against 4 following it. A draw
        // parameter of a million makes every decisive game's probability underflow.
        const ModelDatabase neverLost = modelDatabase(2, { { 1, 2, 3, 2, 0 }, { 2, 1, 0, 3, 1 } });
        const ModelDatabase whiteWins
            = modelDatabase(4, { { 1, 2, 1, 0, 0 }, { 2, 1, 1, 0, 0 }, { 3, 4, 0, 2, 0 } });
        const ModelDatabase match = modelDatabase(2, { { 1, 2, 5, 4, 1 }, { 2, 1, 0, 4, 6 } });
        struct Case {
            const char* name;
            const ModelDatabase& database;
            std::function<void(ModelSettings&)> change;
            std::string problem;
        };
        const std::vector<Case> cases = {
            { "A and D estimated", neverLost, [](ModelSettings&) {},
                "These games give the white advantage and the draw parameter no finite estimate "
                "(the "
                "likelihood keeps rising as they grow, for example when a program never lost a "
                "game); give "
                "them with --white and --draw." },
            { "D estimated", neverLost, [](ModelSettings& s) { s.whiteAdvantage = 0.0; },
                "These games give the draw parameter no finite estimate (the likelihood keeps "
                "rising as it "
                "grows, for example when a program never lost a game); give it with --draw." },
            { "A estimated", whiteWins,
                [](ModelSettings& s) {
                    s.drawElo = 100.0;
                    s.prior = 0.0;
                },
                "These games give the white advantage no finite estimate (the likelihood keeps "
                "rising as it "
                "grows); give it with --white." },
            { "both given, D past the precision", match,
                [](ModelSettings& s) {
                    s.whiteAdvantage = 0.0;
                    s.drawElo = 1e6;
                },
                "These games are all but impossible with the white advantage at 0.0 and the draw "
                "parameter at "
                "1000000.0, as given: their likelihood lies below the precision of a double; give "
                "values "
                "nearer to what the games show." },
            { "D given past the precision", match, [](ModelSettings& s) { s.drawElo = 1e6; },
                "These games are all but impossible with the draw parameter at 1000000.0, as "
                "given: their "
                "likelihood lies below the precision of a double; give a value nearer to what the "
                "games "
                "show." },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = classic();
            c.change(settings);
            EXPECT_EQ(modelProblem(c.database.games, c.database.clusters, settings), "");
            const ModelFit result = fitModel(c.database.games, c.database.clusters, settings);
            EXPECT_EQ(result.problem, c.problem);
        }
        // With D given the games of 1 that never lost have a maximum, and so do those of the
        // match with D given far out, though not beyond the precision: a bound on how far an
        // estimate may run holds no value that was given.
        ModelSettings settings = classic();
        settings.whiteAdvantage = 0.0;
        settings.drawElo = 150.0;
        const ModelFit given = fit(neverLost, settings);
        EXPECT_GT(given.rating[1], given.rating[2]);
        settings.drawElo = 3000.0;
        const ModelFit far = fit(match, settings);
        EXPECT_EQ(far.drawElo, 3000.0);
        EXPECT_GT(far.rating[1] - far.rating[2], 2000.0);
        EXPECT_GT(far.error[1], 0.0);
    }

    TEST(LikelihoodModel, WithoutGamesBetweenProgramsThereIsNothingToFit)
    {
        // Only a game of a program against itself: no rating, and A and D have no estimate
        // where they are estimated, the values given where they are given.
        const ModelDatabase database = modelDatabase(2, { { 1, 1, 1, 0, 0 } });
        EXPECT_EQ(modelProblem(database.games, database.clusters, classic()), "");
        const ModelFit result = fit(database, classic());
        EXPECT_TRUE(std::isnan(result.rating[1]));
        EXPECT_TRUE(std::isnan(result.error[2]));
        EXPECT_TRUE(std::isnan(result.whiteAdvantage));
        EXPECT_TRUE(std::isnan(result.whiteError));
        EXPECT_TRUE(std::isnan(result.drawElo));
        EXPECT_TRUE(std::isnan(result.drawError));
        EXPECT_TRUE(std::isnan(likelihoodOfSuperiority(result, 1, 2)));
        ModelSettings given = classic();
        given.whiteAdvantage = 20.0;
        given.drawElo = 90.0;
        const ModelFit asGiven = fit(database, given);
        EXPECT_EQ(asGiven.whiteAdvantage, 20.0);
        EXPECT_EQ(asGiven.whiteError, 0.0);
        EXPECT_EQ(asGiven.drawElo, 90.0);
        EXPECT_EQ(asGiven.drawError, 0.0);
    }

    TEST(LikelihoodModel, SuperiorityOfAnchorsAndOfDifferentClusters)
    {
        const ModelDatabase database = twoClusters();
        ModelSettings settings = classic();
        settings.anchors = { { 1, 2000.0 }, { 2, 2000.0 }, { 3, 1990.0 } };
        const ModelFit result = fit(database, settings);
        EXPECT_EQ(likelihoodOfSuperiority(result, 1, 2), 0.5);
        EXPECT_EQ(likelihoodOfSuperiority(result, 1, 3), 1.0);
        EXPECT_EQ(likelihoodOfSuperiority(result, 3, 2), 0.0);
        EXPECT_TRUE(std::isnan(likelihoodOfSuperiority(result, 1, 4)));
        const double los = likelihoodOfSuperiority(result, 4, 5);
        EXPECT_NEAR(los + likelihoodOfSuperiority(result, 5, 4), 1.0, 1e-12);
        EXPECT_EQ(los > 0.5, result.rating[4] > result.rating[5]);
    }

    TEST(LikelihoodModel, AClusterTooLargeForTheCovarianceHoldsTheOthers)
    {
        // A chain of one program more than the covariance takes, and a pair beside it. In the
        // chain each error is that of its rating alone: z / sqrt(its information), the
        // information being the weights of its pairs, k^2 times the sum over its games of
        // p (1 - p) for the two logistic parts of each. The pair beside keeps the full
        // covariance.
        constexpr std::size_t MOST = 300;
        const auto chain = static_cast<ProgramIndex>(MOST + 1);
        std::vector<Tally> tallies;
        for (ProgramIndex p = 1; p < chain; ++p) {
            tallies.push_back({ p, p + 1, 2, 3, 1 });
        }
        tallies.push_back({ chain + 1, chain + 2, 1, 1, 1 });
        const ModelDatabase database = modelDatabase(chain + 2, tallies);
        ModelSettings settings = classic();
        settings.whiteAdvantage = 0.0;
        settings.drawElo = 100.0;
        settings.prior = 0.0;
        settings.covariancePrograms = MOST;
        const ModelFit result = fit(database, settings);
        EXPECT_EQ(result.othersHeld, (std::vector<bool> { false, true, false }));
        const auto information = [&](ProgramIndex p) {
            double sum = 0.0;
            for (const Tally& t : tallies) {
                if (t.white != p && t.black != p) {
                    continue;
                }
                const double x = result.rating[t.white] - result.rating[t.black];
                const double games = static_cast<double>(t.whiteWins + t.draws + t.blackWins);
                for (const double u : { x - 100.0, -x - 100.0 }) {
                    const double q = 1.0 / (1.0 + std::pow(10.0, -u / 400.0));
                    // Each logistic part counts its own result and the draws.
                    const double counted = u == x - 100.0 ? static_cast<double>(t.whiteWins + t.draws)
                                                          : static_cast<double>(t.blackWins + t.draws);
                    sum += K * K * counted * q * (1.0 - q);
                }
                (void)games;
            }
            return sum;
        };
        for (const ProgramIndex p : { 1u, 150u, chain }) {
            SCOPED_TRACE(p);
            EXPECT_NEAR(result.error[p], result.z / std::sqrt(information(p)), 1e-6 * result.error[p]);
        }
        const double spread = result.error[1] * result.error[1] + result.error[2] * result.error[2];
        EXPECT_NEAR(likelihoodOfSuperiority(result, 1, 2),
            0.5 * std::erfc(-(result.rating[1] - result.rating[2]) * result.z / std::sqrt(2.0 * spread)), 1e-9);
        // Beside it, two programs of three games: Var(r1 - r2) = 4 Var(r1), the full one.
        EXPECT_GT(result.error[chain + 1], 0.0);
        EXPECT_EQ(result.error[chain + 1], result.error[chain + 2]);
    }
}
} // namespace varnok
