// The maximum-likelihood rating model: ratings, the white advantage and the draw parameter
// fitted to every game by its colours (Rao-Kupper ties with a home-field term on the Elo scale,
// or the logistic expected score with its outcomes on the same curve of draws), a prior of
// virtual draws given or chosen by the evidence of the games, with error bars from the
// curvature of the likelihood or by parametric bootstrap, and the likelihood of superiority of
// one program over another. See README.md, "The likelihood model".
#pragma once

#include "analysis/clusters.h"
#include "platform/default_threads.h"
#include "platform/second_thread.h"
#include "store/result_store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok {

// The probabilities of a game's outcomes (README.md, "The models").
enum class OutcomeModel : std::uint8_t {
    RaoKupper, // P(White wins) = f(d - D), P(Black wins) = f(-d - D), d = r_w - r_b + A
    Logistic, // White's expected score f(d), the outcomes on the Rao-Kupper curve of D
};

// How the virtual draws of the prior count.
enum class PriorForm : std::uint8_t {
    // N a program on average, each counted relative to a draw between two equal programs:
    // they pull the ratings together and tell nothing of A and D.
    Relative,
    // P given by each program, each received from its opponents besides, entering as draws:
    // the lists of earlier versions.
    Classic,
};

// The prior an automatic choice starts from, and the bounds it keeps to.
inline constexpr double AUTO_PRIOR_START = 3.0;
inline constexpr double AUTO_PRIOR_LEAST = 0.25;
inline constexpr double AUTO_PRIOR_MOST = 16.0;

// The most free ratings (Finite programs less anchors) of a cluster whose covariance is had
// from the curvature where the machine's memory is not known: the factor of its information, a
// lower triangle of n (n + 1) / 2 doubles, takes 1.6 GB for 20,000.
inline constexpr std::size_t DEFAULT_COVARIANCE_PROGRAMS = 20000;

// The most free ratings of a cluster whose covariance a machine of `memoryBytes` of physical
// memory takes: its factor in at most half of that memory. 0 (not known):
// DEFAULT_COVARIANCE_PROGRAMS.
std::size_t mostCovariancePrograms(std::uint64_t memoryBytes);

struct ModelSettings {
    OutcomeModel model = OutcomeModel::RaoKupper;
    std::optional<double> whiteAdvantage; // A, fixed, in Elo; empty: estimated
    std::optional<double> drawElo; // D >= 0, fixed, in Elo; empty: estimated
    // D fixed by the share of draws between two equal programs, in percent, in (0, 100):
    // D = 400 log10((100 + P) / (100 - P)). Not with drawElo.
    std::optional<double> drawRate;
    PriorForm priorForm = PriorForm::Relative;
    bool priorAuto = true; // the prior of greatest evidence (Relative only); `prior` unused
    double prior = AUTO_PRIOR_START; // N (Relative) or P (Classic); 0: none
    // Every rating difference printed is `scale` times the model's (Rao-Kupper only); with
    // scaleAtEquality, the scale is the slope of the expected score at equality, from D.
    double scale = 1.0;
    bool scaleAtEquality = false;
    std::vector<std::pair<ProgramIndex, double>> anchors; // a program and its fixed rating
    // By entry of `anchors`: the standard deviation (Elo, > 0) of a normal prior on that
    // program's rating, centred at the anchor's rating, which is then free; 0, or no entry,
    // where the rating is fixed. A cluster with anchors, of either kind, keeps no average.
    std::vector<double> anchorDeviations;
    double startElo = 2000.0; // the average rating of a cluster without anchors
    double confidence = 0.95; // of the error bars, in (0, 1)
    std::int32_t simulations = 0; // 0: error bars from the curvature; else N >= 2 samples
    std::uint64_t seed = 1; // of the samples
    unsigned threads = DEFAULT_THREADS; // at most this many; 1: none besides the caller's
    ThreadMaker makeThread = systemThread; // where the threads come from (a test's may fail)
    // From the curvature: the most free ratings of a cluster whose covariance is had, beyond
    // which its errors are each of its rating alone (see mostCovariancePrograms); and whether
    // every entry of it is wanted (a matrix of every pair), not only the variances and those
    // that the likelihood of superiority of the list's neighbours asks for.
    std::size_t covariancePrograms = DEFAULT_COVARIANCE_PROGRAMS;
    bool wholeCovariance = false;
    // In a cluster with anchors, the error of a rating is that of its difference from the
    // cluster's average rating (of its Finite programs), an anchor's too, rather than from the
    // anchors. The other clusters' errors are already so.
    bool errorsFromAverage = false;
};

// Whether a program's rating is finite, and where it stands when not (prior 0 only).
enum class Bound : std::uint8_t { Finite, Above, Below, Undetermined };

struct ModelFit {
    // What kept the games from a fit, in one line for the user; empty when the fit went well.
    // The likelihood may have no maximum at finite A and D (or ratings): it only approaches its
    // highest value as they grow without end. Then nothing below is meaningful. With settings
    // that passed modelProblem, games added to these may cure it.
    std::string problem;
    // A and D: as given when fixed; when estimated and no game is left in the fit (every game
    // has an unbounded program, or there is none), NaN: they have no estimate.
    double whiteAdvantage = 0.0; // A
    bool whiteEstimated = false;
    // +- at the confidence; 0 when fixed or at a bound; NaN where there is none (no estimate,
    // or fewer than two samples with a maximum).
    double whiteError = 0.0;
    double drawElo = 0.0; // D
    bool drawEstimated = false;
    double drawError = 0.0;
    std::int32_t iterations = 0; // Newton steps of the fits of the games, all together
    std::int32_t fits = 0; // fits of the games: one, or those of the choice of the prior
    double prior = 0.0; // of the list: as given, or as chosen
    // With the prior chosen: each prior tried and its evidence, in the order tried.
    std::vector<std::pair<double, double>> priorEvidence;
    double scale = 1.0; // of the ratings printed
    // Stationary points that were no maximum (the logistic model's likelihood is not concave),
    // left along a direction in which the likelihood curves down.
    std::int32_t saddlesLeft = 0;
    double z = 0.0; // the normal quantile of the confidence
    // By program index (entry 0 unused). A program without finished games, or one that is not
    // Finite, has NaN for its rating and error. A cluster whose fitted part is one program (a
    // core of one, prior 0) has that program at the cluster's condition: the start rating, or
    // its anchor.
    std::vector<double> rating; // on the scale of the start rating
    // +- at the confidence, Elo: 0 for an anchor; NaN where the rating has none: a program
    // that is not Finite, one fixed by its cluster's average alone, and with simulations one
    // with a finite rating in fewer than two samples.
    std::vector<double> error;
    std::vector<Bound> bound;
    // By program index: for an Above (Below) program, the lower (upper) bound of its rating at
    // the confidence, where its profile log-likelihood falls z^2 / 2 below its supremum; NaN
    // elsewhere, and where the profile gives none.
    std::vector<double> ratingBound;
    std::vector<bool> anchored; // by program index: its rating is fixed by an anchor
    // By program index: the standard deviation of the prior of an anchor that has one (its
    // rating free, its error from the fit), 0 elsewhere.
    std::vector<double> anchorDeviation;
    // The errors of the clusters with anchors are those of the ratings less the cluster's
    // average, the anchors' too (ModelSettings::errorsFromAverage).
    bool errorsFromAverage = false;
    // By cluster (entry 0 unused): true when the cluster was too large for the full
    // covariance (more than ModelSettings::covariancePrograms free ratings), or its information
    // could not be inverted, so that the errors of its ratings are each with the other ratings, A
    // and D held at their estimates, and the likelihood of superiority takes no covariance
    // between two ratings. Always false with simulations.
    std::vector<bool> othersHeld;
    // With simulations: the samples whose likelihood had no maximum at finite values (see
    // `problem`). They give no rating: they are left out of every error, and in the likelihood
    // of superiority each counts for the program that the fit of the games puts ahead.
    std::int32_t samplesWithoutMaximum = 0;
    // With simulations, by program index: the samples in which it had a finite rating, those
    // its error comes from (fewer than the samples with a maximum without virtual draws, where
    // a sample may leave it out of reach).
    std::vector<std::int32_t> ratingSamples;
    // What the likelihood of superiority needs (the covariance of each cluster, or the
    // samples); see likelihoodOfSuperiority.
    struct Spread;
    std::shared_ptr<const Spread> spread;
};

// Whether the settings are those of the lists of earlier versions: the Rao-Kupper model with
// the classic prior, the ratings unscaled, D not given by a draw rate. Their list, exports and
// page are written as those versions wrote them.
bool classicForm(const ModelSettings& settings);

// The share of draws between two equal programs without colours, in [0, 1): (a - 1) / (a + 1)
// with a = 10^(D / 400).
double drawRateOfDraw(double drawElo);

// The draw parameter of a draw rate in percent, in (0, 100).
double drawOfDrawRate(double percent);

// The slope of the Rao-Kupper expected score at equality relative to the logistic one:
// 4x / (1 + x)^2 with x = 10^(-D / 400).
double slopeAtEquality(double drawElo);

// What went wrong with the settings, in one line for the user (a fixed D of 0 where a draw is
// needed, an anchor without games, two anchors of one program, A or D that the games cannot
// determine); empty when nothing did. `names` (by program index), when given, names the
// programs in the line. `moreGamesMayCure`, when given, says whether games added to these may
// cure the problem (A or D not yet determined, an anchor without games yet or, with prior 0,
// out of reach of its cluster so far), rather than the settings themselves (their numbers,
// an anchor given two ratings, a fixed D of 0 where a draw is needed).
std::string modelProblem(const std::vector<ColouredGames>& games, const Clusters& clusters,
    const ModelSettings& settings, const std::vector<std::string>& names = {},
    bool* moreGamesMayCure = nullptr);

// Fits the model to the games. `games` holds each ordered pair (White, Black) that played at
// least one finished game once, in any order (given up once the fit has taken them in: a caller
// that needs them no more moves them in); `clusters` are the reports' clusters. The settings
// must have passed modelProblem.
ModelFit fitModel(
    std::vector<ColouredGames> games, const Clusters& clusters, const ModelSettings& settings);

// The likelihood that program i is stronger than program j, in [0, 1]: both of one cluster and
// Finite, i != j (NaN otherwise, and for a fit with a problem). By simulation, a sample that
// does not order the two (no maximum, either without a rating in it, or both unbounded the
// same way) counts for the one the fit puts ahead, one half where it puts them level.
double likelihoodOfSuperiority(const ModelFit& fit, ProgramIndex i, ProgramIndex j);

} // namespace varnok
