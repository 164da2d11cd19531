// The forms of the likelihood model besides the classic one: the logistic model's curve and
// its saddle points, the relative virtual draws, the prior chosen by the evidence, the draw
// rate and the scale of the printed ratings.
#include "likelihood/likelihood_model.h"
#include "likelihood/outcome_curves.h"

#include "model_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    using testing::modelDatabase;
    using testing::ModelDatabase;
    using testing::Tally;

    constexpr double K = 2.302585092994045684 / 400.0; // ln(10) / 400

    double f(double x)
    {
        return 1.0 / (1.0 + std::pow(10.0, -x / 400.0));
    }

    ModelFit fit(const ModelDatabase& database, const ModelSettings& settings)
    {
        EXPECT_EQ(modelProblem(database.games, database.clusters, settings), "");
        ModelFit result = fitModel(database.games, database.clusters, settings);
        EXPECT_EQ(result.problem, "");
        return result;
    }

    ModelSettings relative(double prior)
    {
        ModelSettings settings;
        settings.priorAuto = false;
        settings.prior = prior;
        return settings;
    }

    TEST(LikelihoodForms, TheLogisticCurveHasTheEloExpectedScoreAndTheRaoKupperDraws)
    {
        // White's expected score P(win) + P(draw) / 2 is f(delta) exactly, and the outcomes
        // lie on the Rao-Kupper curve of D: the odds of a win and of a loss multiply to
        // 10^(-2D/400). The place rho on it is the root of f(rho - D) - f(-rho - D) =
        // 2 f(delta) - 1, found again here by bisection. The Rao-Kupper odds are f(delta - D)
        // and f(-delta - D).
        struct Case {
            double whiteRating, blackRating, white, draw;
        };
        const Case cases[] = { { 2000, 2000, 0, 300 }, { 2100, 2000, 35, 0 },
            { 1800, 2020, 40, 150 }, { 2700, 2000, 0, 400 }, { 0, 2500, 50, 250 },
            { 2000, 2000, 1e-7, 332 }, { 2000, 1950, -60, 1200 } };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.whiteRating - c.blackRating + c.white);
            const double delta = c.whiteRating - c.blackRating + c.white;
            const GameOdds odds
                = gameOdds(OutcomeModel::Logistic, c.whiteRating, c.blackRating, c.white, c.draw);
            const double loss = 1.0 - odds.whiteWins - odds.draw;
            EXPECT_NEAR(odds.whiteWins + odds.draw / 2.0, f(delta), 1e-12);
            if (std::fabs(delta) < 1000.0) {
                EXPECT_NEAR(odds.whiteWins / (1.0 - odds.whiteWins) * loss / (1.0 - loss),
                    std::pow(10.0, -2.0 * c.draw / 400.0),
                    1e-9 * std::pow(10.0, -2.0 * c.draw / 400.0));
            }
            double low = -20000.0;
            double high = 20000.0;
            for (int k = 0; k < 200; ++k) {
                const double middle = 0.5 * (low + high);
                (f(middle - c.draw) - f(-middle - c.draw) < 2.0 * f(delta) - 1.0 ? low : high)
                    = middle;
            }
            EXPECT_NEAR(logisticPosition(K * delta, drawScale(K * c.draw)) / K, 0.5 * (low + high),
                1e-7);
            const GameOdds rk
                = gameOdds(OutcomeModel::RaoKupper, c.whiteRating, c.blackRating, c.white, c.draw);
            EXPECT_NEAR(rk.whiteWins, f(delta - c.draw), 1e-14);
            EXPECT_NEAR(1.0 - rk.whiteWins - rk.draw, f(-delta - c.draw), 1e-12);
        }
    }

    TEST(LikelihoodForms, EachColourOrdersTermsAreTheDerivativesOfItsShare)
    {
        // The gradient and the information of a colour order's share in u and d against
        // central differences of its value and of its gradient, both models, with real games
        // and virtual draws, near equality and far from it.
        struct Case {
            double u, d;
            double n[3];
            double virtualDraws;
        };
        const Case cases[] = { { 0.3, 0.8, { 3, 2, 1 }, 0.0 }, { -1.2, 1.9, { 1, 5, 2 }, 0.75 },
            { 4.0, 0.4, { 0, 0, 2 }, 1.5 }, { 0.0, 2.5, { 2, 0, 2 }, 0.0 },
            { -0.05, 0.02, { 1, 1, 1 }, 3.0 }, { 7.5, 1.2, { 4, 1, 0 }, 0.5 } };
        const double h = 1e-5;
        for (const OutcomeModel model : { OutcomeModel::RaoKupper, OutcomeModel::Logistic }) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(c.u) + " " + std::to_string(c.d)
                    + (model == OutcomeModel::Logistic ? " logistic" : " Rao-Kupper"));
                const auto at = [&](double u, double d) {
                    return curveTerms(model, u, drawScale(d), c.n, c.virtualDraws, true);
                };
                const CurveTerms terms = at(c.u, c.d);
                const CurveTerms uUp = at(c.u + h, c.d);
                const CurveTerms uDown = at(c.u - h, c.d);
                const CurveTerms dUp = at(c.u, c.d + h);
                const CurveTerms dDown = at(c.u, c.d - h);
                const double scale = 1.0 + std::fabs(terms.gu) + std::fabs(terms.gd);
                EXPECT_NEAR(terms.gu, (uUp.value - uDown.value) / (2 * h), 1e-7 * scale);
                EXPECT_NEAR(terms.gd, (dUp.value - dDown.value) / (2 * h), 1e-7 * scale);
                EXPECT_NEAR(terms.huu, -(uUp.gu - uDown.gu) / (2 * h), 1e-7 * scale);
                EXPECT_NEAR(terms.hud, -(dUp.gu - dDown.gu) / (2 * h), 1e-7 * scale);
                EXPECT_NEAR(terms.hud, -(uUp.gd - uDown.gd) / (2 * h), 1e-7 * scale);
                EXPECT_NEAR(terms.hdd, -(dUp.gd - dDown.gd) / (2 * h), 1e-7 * scale);
            }
        }
    }

    TEST(LikelihoodForms, RelativeVirtualDrawsCountNothingAtEqualRatings)
    {
        // Both colours alike, 5 wins, 3 draws and 2 losses for White each way: the ratings are
        // equal by symmetry, where the relative virtual draws' term is 0 with all its
        // derivatives in A and D, so A and D and their errors are those of the real games
        // alone, one trinomial of 20 games: k (A - D) = logit(10 / 20), k (-A - D) =
        // logit(4 / 20), and their variances by the delta method on the two logits. (The
        // classic prior's virtual draws, as draws, would raise D.)
        const ModelDatabase symmetric = modelDatabase(2, { { 1, 2, 5, 3, 2 }, { 2, 1, 5, 3, 2 } });
        const double n = 20.0;
        const double p1 = 10.0 / n;
        const double p2 = 4.0 / n;
        const double l1 = std::log(p1 / (1.0 - p1));
        const double l2 = std::log(p2 / (1.0 - p2));
        const double v1 = 1.0 / (n * p1 * (1.0 - p1));
        const double v2 = 1.0 / (n * p2 * (1.0 - p2));
        const double c12 = -1.0 / (n * (1.0 - p1) * (1.0 - p2));
        const double z = 1.959963984540054;
        std::vector<ModelSettings> forms = { relative(0.5), relative(3.0), ModelSettings {} };
        for (const ModelSettings& settings : forms) {
            SCOPED_TRACE(settings.priorAuto ? "auto" : std::to_string(settings.prior));
            const ModelFit result = fit(symmetric, settings);
            EXPECT_NEAR(result.rating[1], 2000.0, 1e-6);
            EXPECT_NEAR(result.whiteAdvantage, (l1 - l2) / 2.0 / K, 1e-6);
            EXPECT_NEAR(result.drawElo, -(l1 + l2) / 2.0 / K, 1e-6);
            EXPECT_NEAR(result.whiteError, z * std::sqrt((v1 + v2 - 2 * c12) / 4.0) / K, 1e-6);
            EXPECT_NEAR(result.drawError, z * std::sqrt((v1 + v2 + 2 * c12) / 4.0) / K, 1e-6);
        }
        // Without a drawn game they need no draw: D fixed at 0 is no problem, and D estimated
        // stays at its bound.
        const ModelDatabase noDraws = modelDatabase(2, { { 1, 2, 5, 0, 2 }, { 2, 1, 3, 0, 4 } });
        ModelSettings zero = relative(2.0);
        zero.drawElo = 0.0;
        EXPECT_EQ(fit(noDraws, zero).drawElo, 0.0);
        const ModelFit bound = fit(noDraws, relative(2.0));
        EXPECT_EQ(bound.drawElo, 0.0);
        EXPECT_EQ(bound.drawError, 0.0);
    }

    TEST(LikelihoodForms, TheAutomaticPriorFollowsItsSearch)
    {
        // The priors tried: 3, then 6; upwards by factors of two while the evidence rises (to
        // 16), else downwards while it does not fall (to 0.25); the one chosen, the vertex of
        // the parabola in ln N through the best and its neighbours, found again here from the
        // evidence the fit gives (without a neighbour, or with the parabola open upwards, the
        // best itself). The databases: random ones of many and of few games a program, whose
        // evidence peaks at different priors.
        const ModelDatabase databases[] = { testing::randomModelDatabase(40, 2000, 3),
            testing::randomModelDatabase(30, 150, 5), testing::randomModelDatabase(12, 3000, 9),
            modelDatabase(6,
                { { 1, 2, 5, 4, 2 }, { 2, 1, 3, 5, 3 }, { 2, 3, 6, 3, 1 }, { 3, 1, 2, 2, 5 },
                    { 4, 5, 3, 8, 2 }, { 5, 6, 4, 4, 4 }, { 6, 4, 1, 3, 6 }, { 4, 6, 2, 2, 1 } }) };
        for (const OutcomeModel model : { OutcomeModel::RaoKupper, OutcomeModel::Logistic }) {
            for (const ModelDatabase& database : databases) {
                SCOPED_TRACE(std::to_string(database.games.size()) + " pairs");
                ModelSettings settings;
                settings.model = model;
                const ModelFit result = fit(database, settings);
                const auto& tried = result.priorEvidence;
                ASSERT_GE(tried.size(), 3u);
                EXPECT_EQ(tried[0].first, 3.0);
                EXPECT_EQ(tried[1].first, 6.0);
                // The chain of the climb: 3, 6, ... upwards, 6, 3, ... downwards; each prior
                // after the second is tried because the one before rose (upwards) or did not
                // fall (downwards) from the one before it, and the climb ends where that fails
                // or at a bound.
                const bool upwards = tried[1].second > tried[0].second;
                std::vector<std::pair<double, double>> chain = { tried[upwards ? 0 : 1],
                    tried[upwards ? 1 : 0] };
                chain.insert(chain.end(), tried.begin() + 2, tried.end());
                const auto goesOn = [&](std::size_t k) {
                    return upwards ? chain[k - 1].second > chain[k - 2].second
                                   : chain[k - 1].second >= chain[k - 2].second;
                };
                for (std::size_t k = 2; k < chain.size(); ++k) {
                    EXPECT_TRUE(goesOn(k)) << k;
                    EXPECT_EQ(chain[k].first,
                        upwards ? std::min(2.0 * chain[k - 1].first, 16.0)
                                : std::max(chain[k - 1].first / 2.0, 0.25));
                }
                EXPECT_TRUE(!goesOn(chain.size()) || chain.back().first == (upwards ? 16.0 : 0.25));
                std::map<double, double> byPrior(tried.begin(), tried.end());
                auto best = tried.begin();
                for (auto at = tried.begin(); at != tried.end(); ++at) {
                    best = at->second > best->second ? at : best;
                }
                double chosen = best->first;
                const auto place = byPrior.find(best->first);
                if (place != byPrior.begin() && std::next(place) != byPrior.end()) {
                    const double x0 = std::log(std::prev(place)->first);
                    const double x1 = std::log(place->first);
                    const double x2 = std::log(std::next(place)->first);
                    const double y0 = std::prev(place)->second;
                    const double y1 = place->second;
                    const double y2 = std::next(place)->second;
                    // The parabola through the three points: y = a x^2 + b x + c.
                    const double a = ((y2 - y1) / (x2 - x1) - (y1 - y0) / (x1 - x0)) / (x2 - x0);
                    const double b = (y1 - y0) / (x1 - x0) - a * (x0 + x1);
                    if (a < 0.0) {
                        chosen = std::exp(std::clamp(-b / (2.0 * a), x0, x2));
                    }
                }
                EXPECT_NEAR(result.prior, chosen, 1e-9 * chosen);
                EXPECT_GE(result.prior, AUTO_PRIOR_LEAST);
                EXPECT_LE(result.prior, AUTO_PRIOR_MOST);
            }
        }
    }

    TEST(LikelihoodForms, TheLogisticFitLeavesASaddlePoint)
    {
        // X and Y drew once with each colour, X won once as Black and lost once as White.
        // With A = 78 and D = 332 given and no prior, the likelihood along X - Y is symmetric,
        // and 0, where the fit starts (both scored half) with a gradient of exactly 0, is a
        // minimum between two equal maxima at +-delta (found here by golden section on the
        // curve of README.md). The fit must leave it for one of them, with an error there.
        const ModelDatabase saddle = modelDatabase(2, { { 2, 1, 0, 1, 1 }, { 1, 2, 0, 1, 1 } });
        const auto logLikelihood = [](double difference) {
            const auto odds = [](double delta) {
                const double t = std::fabs(2.0 * f(delta) - 1.0);
                const double root = (t * std::cosh(K * 332.0)
                                        + std::sqrt(1.0 + t * t * std::sinh(K * 332.0) * std::sinh(K * 332.0)))
                    / (1.0 - t);
                const double rho = std::copysign(400.0 * std::log10(root), delta);
                return std::pair<double, double> { f(rho - 332.0), f(-rho - 332.0) };
            };
            // X (program 1) as White: a draw and a loss; Y as White: a draw and a loss.
            const auto [xWins, yWins] = odds(difference + 78.0);
            const auto [yWinsAsWhite, xWinsAsBlack] = odds(-difference + 78.0);
            return std::log(1.0 - xWins - yWins) + std::log(yWins)
                + std::log(1.0 - yWinsAsWhite - xWinsAsBlack) + std::log(xWinsAsBlack);
        };
        double low = 0.0;
        double high = 300.0;
        for (int k = 0; k < 200; ++k) {
            const double a = high - 0.618 * (high - low);
            const double b = low + 0.618 * (high - low);
            (logLikelihood(a) > logLikelihood(b) ? high : low) = logLikelihood(a) > logLikelihood(b) ? b : a;
        }
        const double delta = 0.5 * (low + high);
        ASSERT_GT(logLikelihood(delta), logLikelihood(0.0) + 1e-4);
        ModelSettings settings = relative(0.0);
        settings.model = OutcomeModel::Logistic;
        settings.whiteAdvantage = 78.0;
        settings.drawElo = 332.0;
        const ModelFit result = fit(saddle, settings);
        EXPECT_GE(result.saddlesLeft, 1);
        EXPECT_NEAR(std::fabs(result.rating[1] - result.rating[2]), delta, 1e-3);
        EXPECT_NEAR(result.rating[1] + result.rating[2], 4000.0, 1e-9);
        EXPECT_GT(result.error[1], 0.0);
        EXPECT_TRUE(std::isfinite(result.error[1]));
        // The Rao-Kupper model's likelihood of the same games is concave: its maximum is 0.
        settings.model = OutcomeModel::RaoKupper;
        const ModelFit concave = fit(saddle, settings);
        EXPECT_EQ(concave.saddlesLeft, 0);
        EXPECT_NEAR(concave.rating[1], 2000.0, 1e-9);
    }

    TEST(LikelihoodForms, TheScaleMultipliesTheDifferencesAboutTheAnchorsOrTheAverage)
    {
        // At scale s the likelihood takes (R_w - R_b) / s: the ratings are c + s (r - c)
        // about the cluster's average or its first anchor c, r those of the unscaled fit with
        // the anchors at c + (R - c) / s (the same r where one anchor or none fixes a cluster);
        // each anchor keeps its rating, the errors are s times, A, D and the LOS as they are.
        // At equality s is 4x / (1 + x)^2, x = 10^(-D/400); with two anchors in a cluster the
        // fit is made again at the slope of its D until that settles.
        const ModelDatabase database = modelDatabase(6,
            { { 1, 2, 5, 4, 2 }, { 2, 1, 3, 5, 3 }, { 2, 3, 6, 3, 1 }, { 3, 1, 2, 2, 5 },
                { 4, 5, 3, 8, 2 }, { 5, 6, 4, 4, 4 }, { 6, 4, 1, 3, 6 }, { 4, 6, 2, 2, 1 } });
        struct Case {
            const char* name;
            double scale;
            bool equality;
            std::optional<double> draw;
            std::vector<std::pair<ProgramIndex, double>> anchors;
        };
        const std::vector<Case> cases = {
            { "1.5 about the averages", 1.5, false, std::nullopt, {} },
            { "0.4 about an anchor", 0.4, false, std::nullopt, { { 5, 2600.0 } } },
            { "at equality of a given D", 1.0, true, 300.0, { { 1, 2100.0 } } },
            { "at equality, two anchors in a cluster", 1.0, true, std::nullopt,
                { { 4, 2400.0 }, { 6, 2300.0 }, { 2, 1900.0 } } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ModelSettings settings = relative(2.0);
            settings.drawElo = c.draw;
            settings.anchors = c.anchors;
            settings.scale = c.scale;
            settings.scaleAtEquality = c.equality;
            const ModelFit scaled = fit(database, settings);
            const double s = scaled.scale;
            if (c.equality) {
                const double x = std::pow(10.0, -scaled.drawElo / 400.0);
                EXPECT_NEAR(s, 4.0 * x / ((1.0 + x) * (1.0 + x)), 1e-10 * s);
            } else {
                EXPECT_EQ(s, c.scale);
            }
            // The unscaled fit with the anchors where the scaled one puts them.
            ModelSettings plain = settings;
            plain.scale = 1.0;
            plain.scaleAtEquality = false;
            std::vector<double> centre = { 0.0, 2000.0, 2000.0 };
            std::vector<bool> anchored(3, false);
            for (auto& [program, rating] : plain.anchors) {
                const ClusterIndex cluster = database.clusters.clusterOf[program];
                if (!anchored[cluster]) {
                    anchored[cluster] = true;
                    centre[cluster] = rating;
                }
                rating = centre[cluster] + (rating - centre[cluster]) / s;
            }
            const ModelFit unscaled = fit(database, plain);
            for (ProgramIndex p = 1; p <= 6; ++p) {
                SCOPED_TRACE(p);
                const double at = centre[database.clusters.clusterOf[p]];
                EXPECT_NEAR(scaled.rating[p], at + s * (unscaled.rating[p] - at), 1e-6);
                EXPECT_NEAR(scaled.error[p], s * unscaled.error[p], 1e-6);
            }
            for (const auto& [program, rating] : c.anchors) {
                EXPECT_EQ(scaled.rating[program], rating);
                EXPECT_EQ(scaled.error[program], 0.0);
            }
            EXPECT_NEAR(scaled.whiteAdvantage, unscaled.whiteAdvantage, 1e-6);
            EXPECT_NEAR(scaled.drawElo, unscaled.drawElo, 1e-6);
            EXPECT_NEAR(likelihoodOfSuperiority(scaled, 4, 5), likelihoodOfSuperiority(unscaled, 4, 5),
                1e-9);
        }
    }

    TEST(LikelihoodForms, ADrawRateFixesTheDrawParameter)
    {
        // D = 400 log10((100 + P) / (100 - P)), and the share of draws between equals that
        // the list prints is (a - 1) / (a + 1) with a = 10^(D/400): P again.
        const struct {
            double percent, draw;
        } rows[] = { { 50.0, 400.0 * std::log10(3.0) }, { 33.33333333333333, 400.0 * std::log10(2.0) },
            { 1e-6, 400.0 * std::log10((100.0 + 1e-6) / (100.0 - 1e-6)) }, { 99.9, 400.0 * std::log10(1999.0) } };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.percent);
            EXPECT_NEAR(drawOfDrawRate(row.percent), row.draw, 1e-9 * (1.0 + row.draw));
            EXPECT_NEAR(100.0 * drawRateOfDraw(row.draw), row.percent, 1e-9);
        }
        const ModelDatabase database = modelDatabase(2, { { 1, 2, 5, 3, 2 }, { 2, 1, 4, 3, 3 } });
        ModelSettings settings = relative(1.0);
        settings.drawRate = 50.0;
        const ModelFit result = fit(database, settings);
        EXPECT_EQ(result.drawElo, drawOfDrawRate(50.0));
        EXPECT_FALSE(result.drawEstimated);
        EXPECT_EQ(result.drawError, 0.0);
    }

    TEST(LikelihoodForms, SettingsOfTheFormsThatCannotBeAreNamed)
    {
        const ModelDatabase database = modelDatabase(2, { { 1, 2, 5, 3, 2 }, { 2, 1, 4, 3, 3 } });
        const struct {
            const char* name;
            std::function<void(ModelSettings&)> change;
            const char* problem;
        } rows[] = {
            { "a scale of the logistic model",
                [](ModelSettings& s) {
                    s.model = OutcomeModel::Logistic;
                    s.scale = 2.0;
                },
                "The scale is for the Rao-Kupper model" },
            { "the slope at equality of the logistic model",
                [](ModelSettings& s) {
                    s.model = OutcomeModel::Logistic;
                    s.scaleAtEquality = true;
                },
                "The scale is for the Rao-Kupper model" },
            { "a scale of 0", [](ModelSettings& s) { s.scale = 0.0; }, "The scale must be a number above 0." },
            { "D and a draw rate",
                [](ModelSettings& s) {
                    s.drawElo = 100.0;
                    s.drawRate = 20.0;
                },
                "The draw parameter is given twice" },
            { "a draw rate of 100 %", [](ModelSettings& s) { s.drawRate = 100.0; },
                "The draw rate must lie between 0 and 100 %." },
            { "the classic prior chosen by the evidence",
                [](ModelSettings& s) { s.priorForm = PriorForm::Classic; },
                "The prior chosen by the evidence is one of relative virtual draws." },
            { "nothing wrong: the logistic model with a draw rate",
                [](ModelSettings& s) {
                    s.model = OutcomeModel::Logistic;
                    s.drawRate = 60.0;
                },
                "" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            ModelSettings settings;
            row.change(settings);
            EXPECT_TRUE(modelProblem(database.games, database.clusters, settings).starts_with(row.problem))
                << modelProblem(database.games, database.clusters, settings);
            EXPECT_EQ(modelProblem(database.games, database.clusters, settings).empty(),
                std::string(row.problem).empty());
        }
    }

} // namespace
} // namespace varnok
