// The maximum-likelihood rating model: ratings, the white advantage and the draw parameter
// fitted to every game by its colours (Rao-Kupper ties with a home-field term on the Elo scale),
// with error bars from the curvature of the likelihood or by parametric bootstrap, and the
// likelihood of superiority of one program over another. See README.md, "The likelihood model".
#pragma once

#include "analysis/clusters.h"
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

// The most free ratings (Finite programs less anchors) of a cluster whose covariance is had
// from the curvature where the machine's memory is not known: the factor of its information, a
// lower triangle of n (n + 1) / 2 doubles, takes 1.6 GB for 20,000.
inline constexpr std::size_t DEFAULT_COVARIANCE_PROGRAMS = 20000;

// The most free ratings of a cluster whose covariance a machine of `memoryBytes` of physical
// memory takes: its factor in at most half of that memory. 0 (not known):
// DEFAULT_COVARIANCE_PROGRAMS.
std::size_t mostCovariancePrograms(std::uint64_t memoryBytes);

struct ModelSettings {
    std::optional<double> whiteAdvantage; // A, fixed, in Elo; empty: estimated
    std::optional<double> drawElo; // D >= 0, fixed, in Elo; empty: estimated
    double prior = 2.0; // virtual draws per program, spread over its opponents; 0: none
    std::vector<std::pair<ProgramIndex, double>> anchors; // a program and its fixed rating
    // By entry of `anchors`: the standard deviation (Elo, > 0) of a normal prior on that
    // program's rating, centred at the anchor's rating, which is then free; 0, or no entry,
    // where the rating is fixed. A cluster with anchors, of either kind, keeps no average.
    std::vector<double> anchorDeviations;
    double startElo = 2000.0; // the average rating of a cluster without anchors
    double confidence = 0.95; // of the error bars, in (0, 1)
    std::int32_t simulations = 0; // 0: error bars from the curvature; else N >= 2 samples
    std::uint64_t seed = 1; // of the samples
    unsigned threads = 2; // at most this many threads; 1: none besides the caller's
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
    std::int32_t iterations = 0; // Newton steps of the fit of the games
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
