#include "likelihood/likelihood_model.h"

#include "likelihood/bootstrap.h"
#include "likelihood/difference_spread.h"
#include "likelihood/model_setup.h"
#include "likelihood/prior_choice.h"
#include "likelihood/profile_bound.h"
#include "likelihood/rating_covariance.h"
#include "platform/memory.h"
#include "platform/text_format.h"
#include "store/shown_names.h"

#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // A program's name as a message shows it.
    std::string nameOf(const std::vector<std::string>& names, ProgramIndex p)
    {
        if (p < names.size()) {
            return shownName(names[p]);
        }
        std::string name;
        appendFormatted(name, "program %ld", std::int64_t { p });
        return name;
    }

    // The standard normal distribution function.
    double normalCdf(double x)
    {
        return 0.5 * std::erfc(-x / std::sqrt(2.0));
    }

    // Its inverse: a rational first guess (three pieces, good to about 1e-9), then one step
    // of Halley's method on the distribution function, which makes it good to the last bits.
    double normalQuantile(double p)
    {
        static const double a[] = { -3.969683028665376e+01, 2.209460984245205e+02,
            -2.759285104469687e+02, 1.383577518672690e+02, -3.066479806614716e+01,
            2.506628277459239e+00 };
        static const double b[] = { -5.447609879822406e+01, 1.615858368580409e+02,
            -1.556989798598866e+02, 6.680131188771972e+01, -1.328068155288572e+01 };
        static const double c[] = { -7.784894002430293e-03, -3.223964580411365e-01,
            -2.400758277161838e+00, -2.549732539343734e+00, 4.374664141464968e+00,
            2.938163982698783e+00 };
        static const double d[] = { 7.784695709041462e-03, 3.224671290700398e-01,
            2.445134137142996e+00, 3.754408661907416e+00 };
        constexpr double LOW = 0.02425;
        double x = 0.0;
        if (p < LOW) {
            const double q = std::sqrt(-2.0 * std::log(p));
            x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
                / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
        } else if (p <= 1.0 - LOW) {
            const double q = p - 0.5;
            const double r = q * q;
            x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q
                / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
        } else {
            const double q = std::sqrt(-2.0 * std::log(1.0 - p));
            x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5])
                / ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
        }
        const double e = normalCdf(x) - p;
        const double u = e * std::sqrt(2.0 * 3.14159265358979323846) * std::exp(x * x / 2.0);
        return x - u / (1.0 + x * u / 2.0);
    }

    // An anchor's standard deviation as a message shows it: "none" where it is fixed.
    std::string deviationText(double deviation)
    {
        std::string text = "none";
        if (deviation > 0.0) {
            text.clear();
            appendFormatted(text, "%.1f", deviation);
        }
        return text;
    }

    // Where A or D cannot be estimated, whatever the ratings: the likelihood rises without end
    // as they grow with the ratings held.
    std::string estimateProblem(const ResultTotals& totals, const ModelSetup& setup)
    {
        const bool decisive = totals.whiteWins + totals.blackWins > 0.0;
        if (setup.drawEstimated && !decisive && totals.draws > 0.0) {
            return "Every game is a draw: the draw parameter has no finite estimate; give it with --draw.";
        }
        // With D estimated, draws do not hold A back: A and D grow together.
        const bool drawsHoldWhite = !setup.drawEstimated && totals.draws > 0.0;
        if (setup.whiteEstimated && decisive && !drawsHoldWhite) {
            if (totals.blackWins == 0.0) {
                return "No game was won by Black: the white advantage has no finite estimate; give it "
                       "with --white.";
            }
            if (totals.whiteWins == 0.0) {
                return "No game was won by White: the white advantage has no finite estimate; give it "
                       "with --white.";
            }
        }
        return std::string();
    }

    // What the games, once bounded, leave impossible to fit with these settings; `curable`
    // says whether more games may cure it.
    std::string gamesProblem(const ModelGames& fitted, const std::vector<Bound>& bound,
        const ModelSettings& settings, const ModelSetup& setup,
        const std::vector<std::string>& names, bool& curable)
    {
        // A draw once read stays in the games, and no more games bring a maximum then.
        const ResultTotals totals = resultTotals(fitted);
        curable = false;
        if (!fitted.pairs.empty() && !setup.drawEstimated && setup.draw == 0.0
            && totals.draws > 0.0) {
            return settings.priorForm == PriorForm::Classic && settings.prior > 0.0
                ? "A draw parameter of 0 makes a draw impossible, and the virtual draws of the prior "
                  "need one; give a larger one, or --prior 0 if no game is a draw."
                : "A draw parameter of 0 makes a draw impossible, and some games are draws; give a "
                  "larger one.";
        }
        curable = true;
        for (const auto& [program, rating] : settings.anchors) {
            if (program < bound.size() && bound[program] != Bound::Finite) {
                std::string line;
                appendFormatted(line,
                    "The anchor '%s' has no finite rating: without virtual draws (--prior 0) it is "
                    "out of reach of the rest of its cluster.",
                    nameOf(names, program));
                return line;
            }
        }
        if (fitted.pairs.empty()) {
            return std::string();
        }
        std::string problem = estimateProblem(totals, setup);
        if (problem.empty() && setup.whiteEstimated && whiteAdvantageHidden(fitted)) {
            problem = "These games cannot tell the white advantage apart from the ratings (no two "
                      "programs met with both colours, nor a cycle of them); give it with --white.";
        }
        return problem;
    }

    // What did not reach a maximum, by what the fit estimated.
    std::string noMaximumProblem(const ModelSetup& setup)
    {
        if (setup.whiteEstimated && setup.drawEstimated) {
            return "These games give the white advantage and the draw parameter no finite "
                   "estimate (the likelihood keeps rising as they grow, for example when a "
                   "program never lost a game); give them with --white and --draw.";
        }
        if (setup.drawEstimated) {
            return "These games give the draw parameter no finite estimate (the likelihood keeps "
                   "rising as it grows, for example when a program never lost a game); give it "
                   "with --draw.";
        }
        if (setup.whiteEstimated) {
            return "These games give the white advantage no finite estimate (the likelihood keeps "
                   "rising as it grows); give it with --white.";
        }
        std::string line;
        appendFormatted(line,
            "The ratings did not converge with the white advantage at %.1f and the draw "
            "parameter at %.1f, as given: the fit found no maximum of the likelihood within its "
            "steps.",
            setup.white, setup.draw);
        return line;
    }

    // Where the given A or D leave the games a likelihood below the least double.
    std::string beyondPrecisionProblem(const ModelSetup& setup)
    {
        std::string given;
        if (!setup.whiteEstimated && !setup.drawEstimated) {
            appendFormatted(given, "the white advantage at %.1f and the draw parameter at %.1f",
                setup.white, setup.draw);
        } else if (!setup.whiteEstimated) {
            appendFormatted(given, "the white advantage at %.1f", setup.white);
        } else if (!setup.drawEstimated) {
            appendFormatted(given, "the draw parameter at %.1f", setup.draw);
        } else {
            return noMaximumProblem(setup);
        }
        std::string line;
        appendFormatted(line,
            "These games are all but impossible with %s, as given: their likelihood lies below "
            "the precision of a double; give %s nearer to what the games show.",
            given, setup.whiteEstimated || setup.drawEstimated ? "a value" : "values");
        return line;
    }

    std::string settingsProblem(const std::vector<ColouredGames>& games, const Clusters& clusters,
        const ModelSettings& settings, const std::vector<std::string>& names, bool& curable)
    {
        (void)games;
        curable = false;
        if (!(settings.confidence > 0.0 && settings.confidence < 1.0)) {
            return "The confidence must lie between 0 and 100 %.";
        }
        if (settings.simulations < 0 || settings.simulations == 1) {
            return "The number of simulations must be 0 or at least 2.";
        }
        if (!(settings.prior >= 0.0) || !std::isfinite(settings.prior)) {
            return "The prior must be a number of virtual draws, 0 or more.";
        }
        if (settings.priorAuto && settings.priorForm != PriorForm::Relative) {
            return "The prior chosen by the evidence is one of relative virtual draws.";
        }
        if (settings.drawElo && !(*settings.drawElo >= 0.0 && std::isfinite(*settings.drawElo))) {
            return "The draw parameter must be a number of Elo points, 0 or more.";
        }
        if (settings.drawRate && settings.drawElo) {
            return "The draw parameter is given twice: as a number and as a draw rate.";
        }
        if (settings.drawRate && !(*settings.drawRate > 0.0 && *settings.drawRate < 100.0)) {
            return "The draw rate must lie between 0 and 100 %.";
        }
        if (!(settings.scale > 0.0) || !std::isfinite(settings.scale)) {
            return "The scale must be a number above 0.";
        }
        if (settings.model == OutcomeModel::Logistic
            && (settings.scale != 1.0 || settings.scaleAtEquality)) {
            return "The scale is for the Rao-Kupper model: the logistic model's ratings are Elo "
                   "differences of the expected score as they are.";
        }
        if ((settings.whiteAdvantage && !std::isfinite(*settings.whiteAdvantage))
            || !std::isfinite(settings.startElo)) {
            return "The white advantage and the start rating must be finite numbers.";
        }
        const ProgramIndex programs = static_cast<ProgramIndex>(clusters.clusterOf.size() - 1);
        // What no game can change first: a reading that waits for more games must not wait
        // for these.
        const auto deviationOf = [&](std::size_t a) {
            return a < settings.anchorDeviations.size() ? settings.anchorDeviations[a] : 0.0;
        };
        for (std::size_t a = 0; a < settings.anchors.size(); ++a) {
            const auto& [program, rating] = settings.anchors[a];
            std::string line;
            if (!std::isfinite(rating)) {
                appendFormatted(
                    line, "The anchor '%s' needs a finite rating.", nameOf(names, program));
                return line;
            }
            if (!(deviationOf(a) >= 0.0) || !std::isfinite(deviationOf(a))) {
                appendFormatted(line,
                    "The anchor '%s' needs a standard deviation that is a number greater than 0.",
                    nameOf(names, program));
                return line;
            }
            for (std::size_t b = 0; b < a; ++b) {
                if (settings.anchors[b].first == program && settings.anchors[b].second != rating) {
                    appendFormatted(line, "The anchor '%s' is given twice, at %.1f and at %.1f.",
                        nameOf(names, program), settings.anchors[b].second, rating);
                    return line;
                }
                if (settings.anchors[b].first == program && deviationOf(b) != deviationOf(a)) {
                    appendFormatted(line,
                        "The anchor '%s' is given twice, with standard deviations %s and %s.",
                        nameOf(names, program), deviationText(deviationOf(b)),
                        deviationText(deviationOf(a)));
                    return line;
                }
            }
        }
        curable = true;
        for (const auto& [program, rating] : settings.anchors) {
            if (program < 1 || program > programs) {
                return "An anchor names no program of the games.";
            }
            if (clusters.clusterOf[program] == 0) {
                std::string line;
                appendFormatted(line,
                    "The anchor '%s' has no finished game against another program.",
                    nameOf(names, program));
                return line;
            }
        }
        curable = false;
        return std::string();
    }

    // The prior the games get first: as given, or where the choice starts.
    double firstPrior(const ModelSettings& settings)
    {
        return settings.priorAuto ? AUTO_PRIOR_START : settings.prior;
    }

    // The games as the settings have the likelihood weigh them.
    ModelGames gamesOfSettings(const std::vector<ColouredGames>& games, ProgramIndex programs,
        const ModelSettings& settings)
    {
        ModelGames model = modelGames(games, programs, firstPrior(settings), settings.priorForm);
        model.model = settings.model;
        model.drawGuard = settings.model == OutcomeModel::Logistic && !settings.drawElo
            && !settings.drawRate;
        return model;
    }

    // By cluster: the rating its printed ratings are scaled about, its first anchor's or
    // the start rating.
    std::vector<double> scaleCentres(const Clusters& clusters, const ModelSettings& settings)
    {
        std::vector<double> centre(std::size_t { clusters.count } + 1, settings.startElo);
        std::vector<bool> anchored(centre.size(), false);
        for (const auto& [program, rating] : settings.anchors) {
            if (program >= 1 && program < clusters.clusterOf.size()) {
                const ClusterIndex c = clusters.clusterOf[program];
                if (c != 0 && !anchored[c]) {
                    anchored[c] = true;
                    centre[c] = rating;
                }
            }
        }
        return centre;
    }

    // Whether some cluster holds two anchors, or an anchor has an SD: then the fit depends on
    // the scale (the anchors' difference in the model's units, or the SD there).
    bool fitDependsOnScale(const Clusters& clusters, const ModelSettings& settings)
    {
        for (const double deviation : settings.anchorDeviations) {
            if (deviation > 0.0) {
                return true;
            }
        }
        std::vector<ProgramIndex> first(std::size_t { clusters.count } + 1, 0);
        for (const auto& [program, rating] : settings.anchors) {
            if (program >= 1 && program < clusters.clusterOf.size()) {
                ProgramIndex& seen = first[clusters.clusterOf[program]];
                if (seen != 0 && seen != program) {
                    return true;
                }
                seen = program;
            }
        }
        return false;
    }

    // The fit in the model's own units, each anchor taken at `scale` from its cluster's centre
    // (and an anchor's SD at `scale` of its own). With `release`, the games are given up as
    // soon as the fit has taken them in.
    ModelFit fitInModelUnits(std::vector<ColouredGames>& games, const Clusters& clusters,
        const ModelSettings& settings, double scale, bool release);

    // The printed ratings of a fit in the model's units: R = c + scale (r - c) about each
    // cluster's centre c, the fixed anchors at their ratings, the errors and the anchors' SDs
    // times the scale.
    void scaleRatings(ModelFit& fit, const Clusters& clusters, const ModelSettings& settings,
        double scale)
    {
        fit.scale = scale;
        if (scale == 1.0) {
            return;
        }
        const std::vector<double> centre = scaleCentres(clusters, settings);
        for (std::size_t p = 1; p < fit.rating.size(); ++p) {
            const double c = centre[clusters.clusterOf[p]];
            fit.rating[p] = c + scale * (fit.rating[p] - c);
            fit.error[p] *= scale;
            if (p < fit.anchorDeviation.size()) {
                fit.anchorDeviation[p] *= scale;
            }
        }
        for (std::size_t a = 0; a < settings.anchors.size(); ++a) {
            const auto& [program, rating] = settings.anchors[a];
            const bool withDeviation
                = a < settings.anchorDeviations.size() && settings.anchorDeviations[a] > 0.0;
            if (program >= 1 && program < fit.rating.size() && std::isfinite(fit.rating[program])
                && !withDeviation) {
                fit.rating[program] = rating;
            }
        }
    }

} // namespace

bool classicForm(const ModelSettings& settings)
{
    return settings.model == OutcomeModel::RaoKupper && settings.priorForm == PriorForm::Classic
        && settings.scale == 1.0 && !settings.scaleAtEquality && !settings.drawRate;
}

double drawRateOfDraw(double drawElo)
{
    // (a - 1) / (a + 1) = tanh(k D / 2)
    return std::tanh(0.5 * ELO_TO_LOGIT * drawElo);
}

double drawOfDrawRate(double percent)
{
    return 400.0 * std::log10((100.0 + percent) / (100.0 - percent));
}

double slopeAtEquality(double drawElo)
{
    const double x = std::pow(10.0, -drawElo / 400.0);
    return 4.0 * x / ((1.0 + x) * (1.0 + x));
}

std::string modelProblem(const std::vector<ColouredGames>& games, const Clusters& clusters,
    const ModelSettings& settings, const std::vector<std::string>& names, bool* moreGamesMayCure)
{
    bool curable = false;
    std::string problem = settingsProblem(games, clusters, settings, names, curable);
    if (problem.empty()) {
        const auto programs = static_cast<ProgramIndex>(clusters.clusterOf.size() - 1);
        ModelGames all = gamesOfSettings(games, programs, settings);
        const std::vector<Bound> bound = programBounds(all, clusters, firstPrior(settings));
        problem = gamesProblem(fittedGames(std::move(all), bound), bound, settings,
            modelSetup(clusters, programs, settings), names, curable);
    }
    if (moreGamesMayCure != nullptr) {
        *moreGamesMayCure = !problem.empty() && curable;
    }
    return problem;
}

ModelFit fitModel(
    std::vector<ColouredGames> games, const Clusters& clusters, const ModelSettings& settings)
{
    if (!settings.scaleAtEquality) {
        ModelFit fit = fitInModelUnits(games, clusters, settings, settings.scale, true);
        scaleRatings(fit, clusters, settings, settings.scale);
        return fit;
    }
    // The slope at equality of D: given, or as estimated. Where no cluster holds two anchors
    // and no anchor has an SD the model's ratings do not depend on the scale; otherwise the
    // anchors' difference or the SDs in the model's units do, and the fit is made again at the
    // slope of its D until that settles.
    constexpr int MOST_FITS = 50;
    constexpr double SETTLED = 1e-12;
    const ModelSetup given = modelSetup(clusters, 0, settings);
    double scale = given.drawEstimated ? 1.0 : slopeAtEquality(given.draw);
    const bool again = given.drawEstimated && fitDependsOnScale(clusters, settings);
    ModelFit fit = fitInModelUnits(games, clusters, settings, scale, false);
    for (int k = 0; given.drawEstimated && fit.problem.empty() && k < MOST_FITS; ++k) {
        const double slope = std::isfinite(fit.drawElo) ? slopeAtEquality(fit.drawElo) : 1.0;
        if (!again) {
            scale = slope;
            break;
        }
        if (std::fabs(slope - scale) <= SETTLED * scale) {
            break;
        }
        scale = slope;
        fit = fitInModelUnits(games, clusters, settings, scale, false);
    }
    scaleRatings(fit, clusters, settings, scale);
    return fit;
}

namespace {

ModelFit fitInModelUnits(std::vector<ColouredGames>& games, const Clusters& clusters,
    const ModelSettings& given, double scale, bool release)
{
    ModelSettings settings = given;
    if (scale != 1.0) {
        const std::vector<double> centre = scaleCentres(clusters, settings);
        for (auto& [program, rating] : settings.anchors) {
            if (program >= 1 && program < clusters.clusterOf.size()) {
                const double c = centre[clusters.clusterOf[program]];
                rating = c + (rating - c) / scale;
            }
        }
        for (double& deviation : settings.anchorDeviations) {
            deviation /= scale;
        }
    }
    ModelFit fit;
    const auto programs = static_cast<ProgramIndex>(clusters.clusterOf.size() - 1);
    fit.z = normalQuantile(0.5 + settings.confidence / 2.0);
    fit.rating.assign(std::size_t { programs } + 1, NOT_A_NUMBER);
    fit.error.assign(std::size_t { programs } + 1, NOT_A_NUMBER);
    fit.othersHeld.assign(std::size_t { clusters.count } + 1, false);
    const ModelSetup setup = modelSetup(clusters, programs, settings);
    fit.anchored.assign(setup.anchored.begin(), setup.anchored.end());
    fit.anchorDeviation.assign(std::size_t { programs } + 1, 0.0);
    // By program index: an anchor of either kind, whose cluster keeps no average.
    std::vector<std::uint8_t> anyAnchor = setup.anchored;
    for (std::size_t p = 1; p < setup.anchorWeight.size(); ++p) {
        if (setup.anchorWeight[p] > 0.0) {
            fit.anchorDeviation[p] = 1.0 / std::sqrt(setup.anchorWeight[p]);
            anyAnchor[p] = 1;
        }
    }
    fit.errorsFromAverage = settings.errorsFromAverage;
    fit.whiteEstimated = setup.whiteEstimated;
    fit.drawEstimated = setup.drawEstimated;
    fit.whiteAdvantage = setup.white;
    fit.drawElo = setup.draw;

    ModelGames all = gamesOfSettings(games, programs, settings);
    if (release) {
        games = std::vector<ColouredGames>();
    }
    fit.prior = firstPrior(settings);
    fit.bound = programBounds(all, clusters, fit.prior);
    fit.ratingBound.assign(std::size_t { programs } + 1, NOT_A_NUMBER);
    // The programs without a finite rating get bounds from the profile of every game (the
    // Rao-Kupper model's: the logistic one shows them unbounded, as it did).
    std::optional<ModelGames> everyGame;
    std::size_t unbounded = 0;
    for (const Bound b : fit.bound) {
        unbounded += b == Bound::Above || b == Bound::Below ? 1 : 0;
    }
    if (settings.model == OutcomeModel::RaoKupper
        && boundsWanted(unbounded, all.pairs.size(), std::size_t { programs })) {
        everyGame = all;
    }
    ModelGames fitted = fittedGames(std::move(all), fit.bound);
    bool curable = false;
    fit.problem = gamesProblem(fitted, fit.bound, settings, setup, {}, curable);
    if (!fit.problem.empty()) {
        return fit;
    }
    const std::vector<std::vector<ProgramIndex>> members = finiteMembers(clusters, fit.bound);
    // A cluster whose fitted part is one program (a core of one, without virtual draws) has
    // no game to fit: the program sits where the cluster's condition puts it, with no error
    // unless an anchor fixes it.
    const auto placeAlone = [&] {
        for (std::size_t c = 1; c < members.size(); ++c) {
            if (members[c].size() == 1) {
                const ProgramIndex p = members[c][0];
                fit.rating[p] = anyAnchor[p] ? setup.anchorRating[p] : setup.startElo;
                // From the average (of itself alone) an anchor's error is 0.
                fit.error[p] = setup.anchored[p] || (anyAnchor[p] && settings.errorsFromAverage)
                    ? 0.0
                    : anyAnchor[p] ? fit.z * fit.anchorDeviation[p]
                                   : NOT_A_NUMBER;
            }
        }
    };
    WorkCrew crew(std::max(1u, settings.threads), settings.makeThread);
    const auto boundFrom = [&](const FitPoint& point, double supremum) {
        if (everyGame) {
            fit.ratingBound = profileBounds(
                *everyGame, fit.bound, clusters, setup, point, supremum, fit.z, crew);
            everyGame.reset();
        }
    };
    if (fitted.pairs.empty()) {
        // No game left to fit: A and D as given, or without an estimate.
        placeAlone();
        if (setup.whiteEstimated) {
            fit.whiteAdvantage = fit.whiteError = NOT_A_NUMBER;
        }
        if (setup.drawEstimated) {
            fit.drawElo = fit.drawError = NOT_A_NUMBER;
        }
        FitPoint point;
        point.rating = fit.rating;
        point.white = fit.whiteAdvantage;
        point.draw = fit.drawElo;
        boundFrom(point, 0.0);
        return fit;
    }
    FitLayout layout = fitLayout(fitted, members, setup);
    releaseFreeMemory();
    FitOutcome outcome;
    if (settings.priorAuto) {
        PriorChoice choice = choosePrior(fitted, layout, startPoint(layout, members, setup),
            members,
            settings.model == OutcomeModel::Logistic ? SaddleCheck::Diagonal : SaddleCheck::None,
            crew);
        outcome = std::move(choice.outcome);
        fit.prior = choice.prior;
        fit.priorEvidence = std::move(choice.evidence);
        fit.fits = choice.fits;
        fit.iterations = choice.iterations;
        fit.saddlesLeft = choice.saddlesLeft;
    } else {
        outcome = newtonFit(layout, startPoint(layout, members, setup), crew);
        fit.fits = 1;
        fit.iterations = outcome.iterations;
        fit.saddlesLeft = outcome.saddlesLeft;
    }
    if (!outcome.maximumFound) {
        fit.problem = noMaximumProblem(setup);
        return fit;
    }
    if (!finiteLikelihood(layout, outcome.point, crew)) {
        fit.problem = beyondPrecisionProblem(setup);
        return fit;
    }
    const FitPoint& point = outcome.point;
    if (everyGame) {
        boundFrom(point, likelihoodAt(layout, point, 0, crew).value);
    }
    fit.whiteAdvantage = point.white;
    fit.drawElo = point.draw;
    for (std::size_t c = 1; c < members.size(); ++c) {
        for (const ProgramIndex p : members[c]) {
            fit.rating[p] = point.rating[p];
        }
    }

    auto spread = std::make_shared<ModelFit::Spread>();
    if (settings.simulations >= 2) {
        BootstrapSpread samples = bootstrapSpread(fitted, point, members, setup, settings, crew);
        if (settings.errorsFromAverage) {
            deviationsFromAverage(samples, members, anyAnchor);
        }
        for (std::size_t c = 1; c < members.size(); ++c) {
            for (const ProgramIndex p : members[c]) {
                fit.error[p] = fit.z * samples.ratingDeviation[p];
            }
        }
        fit.whiteError = fit.z * samples.whiteDeviation;
        fit.drawError = layout.drawFree ? fit.z * samples.drawDeviation : 0.0;
        fit.samplesWithoutMaximum = samples.withoutMaximum;
        fit.ratingSamples = std::move(samples.ratingSamples);
        *spread = std::move(samples.spread);
    } else {
        CovarianceWanted wanted;
        wanted.whole = settings.wholeCovariance;
        wanted.fromAverage = settings.errorsFromAverage;
        wanted.mostPrograms = settings.covariancePrograms;
        // Past the information the covariance needs of the games only who met whom: the
        // counts give their memory to its factor.
        Information information = informationAt(fitted, point, crew);
        fitted.pairs = std::vector<PairGames>();
        releaseFreeMemory();
        CurvatureSpread curvature
            = curvatureSpread(layout, information, clusters, members, setup.anchored, wanted, crew);
        for (std::size_t c = 1; c < members.size(); ++c) {
            for (const ProgramIndex p : members[c]) {
                const bool fromAverage
                    = !curvature.fromAverage.empty() && !std::isnan(curvature.fromAverage[p]);
                fit.error[p] = fit.z
                    * std::sqrt(
                        fromAverage ? curvature.fromAverage[p] : curvature.spread.variance[p]);
            }
        }
        fit.whiteError = layout.whiteFree ? fit.z * std::sqrt(curvature.whiteVariance) : 0.0;
        fit.drawError = layout.drawFree ? fit.z * std::sqrt(curvature.drawVariance) : 0.0;
        fit.othersHeld = std::move(curvature.othersHeld);
        *spread = std::move(curvature.spread);
    }
    placeAlone();
    // An error is a finite number or none: a variance that rounding left below 0, or that
    // could not be had, gives none rather than NaN or infinity.
    for (double& error : fit.error) {
        error = std::isfinite(error) ? error : NOT_A_NUMBER;
    }
    for (double* error : { &fit.whiteError, &fit.drawError }) {
        *error = std::isfinite(*error) ? *error : NOT_A_NUMBER;
    }
    spread->clusterOf = clusters.clusterOf;
    fit.spread = std::move(spread);
    return fit;
}

} // namespace

double likelihoodOfSuperiority(const ModelFit& fit, ProgramIndex i, ProgramIndex j)
{
    if (!fit.spread || i == j) {
        return NOT_A_NUMBER;
    }
    const ModelFit::Spread& spread = *fit.spread;
    if (spread.samples > 0) {
        const std::uint32_t ri = spread.sampleRow[i];
        const std::uint32_t rj = spread.sampleRow[j];
        if (ri == NO_SLOT || rj == NO_SLOT) {
            return NOT_A_NUMBER;
        }
        const auto samples = static_cast<std::size_t>(spread.samples);
        const double* a = &spread.sampled[ri * samples];
        const double* b = &spread.sampled[rj * samples];
        // A sample that does not order them counts for the one the fit puts ahead.
        const double ahead = fit.rating[i] > fit.rating[j] ? 1.0
            : fit.rating[i] < fit.rating[j]                ? 0.0
                                                           : 0.5;
        double wins = 0.0;
        for (std::size_t s = 0; s < samples; ++s) {
            // A tie of two finite ratings counts one half.
            wins += a[s] > b[s]                       ? 1.0
                : a[s] < b[s]                         ? 0.0
                : a[s] == b[s] && std::isfinite(a[s]) ? 0.5
                                                      : ahead;
        }
        return wins / static_cast<double>(samples);
    }
    const ClusterIndex c = spread.clusterOf[i];
    if (c == 0 || c != spread.clusterOf[j] || spread.slot[i] == NO_SLOT
        || spread.slot[j] == NO_SLOT) {
        return NOT_A_NUMBER;
    }
    double variance = spread.variance[i] + spread.variance[j];
    if (!spread.covariance[c].eachAlone) {
        variance = (curvatureCovariance(spread, i, i) + curvatureCovariance(spread, j, j))
            - 2.0 * curvatureCovariance(spread, i, j);
    }
    // The variances are in the model's units, the ratings printed at its scale.
    const double difference
        = fit.scale == 1.0 ? fit.rating[i] - fit.rating[j] : (fit.rating[i] - fit.rating[j]) / fit.scale;
    if (!(variance > 0.0)) {
        return difference > 0.0 ? 1.0 : difference < 0.0 ? 0.0 : 0.5;
    }
    return normalCdf(difference / std::sqrt(variance));
}

} // namespace varnok
