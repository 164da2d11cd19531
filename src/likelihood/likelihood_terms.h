// The likelihood's terms at a point: each pair's share of the gradient and of the observed
// information (minus the Hessian of the log-likelihood), summed by program and for A and D,
// and the log-likelihood itself.
#pragma once

#include "likelihood/model_games.h"
#include "likelihood/outcome_curves.h"
#include "platform/parallel_work.h"

#include <vector>

namespace varnok {

struct FitPoint {
    std::vector<double> rating; // by program index; entry 0 and programs outside the fit unused
    double white = 0.0; // A
    double draw = 0.0; // D
};

// Each pair's share of the gradient and the information, from the lower program's side
// (the higher one's is the negative, its weight the same).
struct PairTerms {
    double weight = 0.0; // in the ratings' Laplacian
    double gradient = 0.0; // of the lower program's rating
    double white = 0.0; // information with A
    double draw = 0.0; // information with D
};

// The curvature an evaluation holds: the observed information, or the one the Newton steps
// take, where each colour order's share of the logistic model's information, which may curve
// up, is cut to its positive part (as the Rao-Kupper model's always is).
enum class Curvature : std::uint8_t { Observed, Steps };

// Everything the Newton step needs at a point, by program and for A and D.
struct Evaluation {
    std::vector<double> gradient; // by program index, then A at n + 1 and D at n + 2
    std::vector<double> diagonal; // the information's diagonal, laid out alike
    std::vector<double> white; // by program index: information with A
    std::vector<double> draw; // with D
    std::vector<double> weight; // by entry of games.pairOf: the pair's weight
    double whiteDraw = 0.0;
    // The share of the relative virtual draws' term, -V ln P(draw | equal ratings), in the
    // information of A and D (included above): it curves up, so it may be left out of a step.
    double relativeWhiteWhite = 0.0;
    double relativeWhiteDraw = 0.0;
    double relativeDrawDraw = 0.0;
    // That term itself and its gradient in A and D (in the sums above), whether or not the
    // log-likelihood is asked for: a step weighs its rise on them.
    double relativeValue = 0.0;
    double relativeWhite = 0.0;
    double relativeDraw = 0.0;
    // Some colour order's share of the information is not positive semidefinite: with
    // Curvature::Steps it was cut to its positive part (the terms are not the observed
    // information).
    bool cut = false;
    double logLikelihood = 0.0;
    bool hasLog = false;
};

// The draws of the games whose factor 1 - e^(-2 k D) is summed once: the real ones, and the
// virtual ones where they count as draws (the classic prior).
double totalDraws(const ModelGames& games);

// The virtual draws of the games over all ordered pairs.
double totalVirtualDraws(const ModelGames& games);

// The terms at `point`, the log-likelihood too when `wantLog` (it costs a logarithm a game);
// `draws` is totalDraws(games). With `Curvature::Steps` the logistic model's shares are cut to
// their positive parts: in D too only where `drawFree` (which also tells which shares count as
// positive for Evaluation::cut).
void evaluate(const ModelGames& games, const FitPoint& point, double draws, bool wantLog,
    WorkCrew& crew, Evaluation& out, Curvature curvature = Curvature::Observed,
    bool drawFree = true);

// The log-likelihood alone at `point`, as evaluate gives it (but for rounding), at a fraction
// of its cost: two logarithms a colour order.
double logLikelihood(const ModelGames& games, const FitPoint& point, WorkCrew& crew);

// -d^2/du^2 ln P(draw | u) at u = k A and d = k D: the curvature of one virtual draw between
// two equal programs in the rating difference, on the natural scale.
double equalDrawCurvature(OutcomeModel model, double white, double draw);

// The observed information at a point, as the covariance needs it: the weight of each pair in
// the ratings' Laplacian, each program's terms with A and D, and A and D's own.
struct Information {
    std::vector<double> pairWeight; // by pair of the games
    std::vector<double> white; // by program index: with A
    std::vector<double> draw; // by program index: with D
    double whiteWhite = 0.0;
    double whiteDraw = 0.0;
    double drawDraw = 0.0;
};

Information informationAt(const ModelGames& games, const FitPoint& point, WorkCrew& crew);

} // namespace varnok
