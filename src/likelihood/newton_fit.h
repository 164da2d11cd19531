// The maximum of the likelihood by Newton's method: every free rating, A and D together, each
// Newton system solved by conjugate gradients (preconditioned by a spanning forest), the
// clusters' conditions kept exactly by projection, a step limit and a check of the likelihood
// far from the maximum. A likelihood that is not concave (the logistic model, the relative
// virtual draws) takes its steps on a positive definite part of its information, checks the
// likelihood at every step, and leaves a stationary point that is no maximum.
#pragma once

#include "likelihood/forest_preconditioner.h"
#include "likelihood/likelihood_terms.h"

#include <cstdint>
#include <vector>

namespace varnok {

// How a fit of a likelihood that is not concave makes sure that it ends at a maximum.
enum class SaddleCheck : std::uint8_t {
    None, // not at all
    Diagonal, // a free parameter along which the likelihood curves up
    Full, // besides, any direction, found by conjugate gradients
};

// What a fit varies and what it keeps.
struct FitLayout {
    const ModelGames* games = nullptr; // the fitted games
    std::vector<std::uint8_t> free; // by program index: the rating is a parameter
    // The groups of free programs whose average stays fixed (the clusters without anchors):
    // group g's members are averaged[averagedStart[g] .. averagedStart[g + 1]).
    std::vector<std::size_t> averagedStart = { 0 };
    std::vector<ProgramIndex> averaged;
    std::vector<double> average; // by group: the average rating kept
    bool whiteFree = false;
    bool drawFree = false;
    // By program index, empty where no anchor has an SD: the weight 1 / SD^2 of a normal prior
    // on the rating (0: none) and its centre; the log-likelihood gains
    // -(r - centre)^2 weight / 2 for each.
    std::vector<double> priorWeight;
    std::vector<double> priorCentre;
    Forest forest; // the preconditioner of the Newton systems
    SaddleCheck saddleCheck = SaddleCheck::Full;
};

struct FitOutcome {
    FitPoint point;
    std::int32_t iterations = 0;
    // False when A or D ran past any value a finite maximum could have, or the steps did not
    // settle: the likelihood rises without end along some direction.
    bool maximumFound = true;
    std::int32_t saddlesLeft = 0; // stationary points that were no maximum
};

// The maximum from `start`, whose averaged groups must already have their averages. `last`,
// when given, receives the evaluation at the point reached: the observed information, and the
// log-likelihood where the fit's last step was short enough to end it (`hasLog`).
FitOutcome newtonFit(
    const FitLayout& layout, FitPoint start, WorkCrew& crew, Evaluation* last = nullptr);

// Each averaged group of `rating` (by program index) moved by the same amount to its average.
void recentre(const FitLayout& layout, std::vector<double>& rating);

// The log-likelihood of the layout's games at `point` with its anchors' priors, as the fit's
// evaluations give it (but for rounding), at logLikelihood's cost.
double fitLogLikelihood(const FitLayout& layout, const FitPoint& point, WorkCrew& crew);

// `point` with each averaged group moved to its average, as rounding may leave it.
FitPoint centred(const FitLayout& layout, FitPoint point);

// Whether the log-likelihood of the layout's games at `point` is a finite number: with A or D
// given far from what the games show, a result's probability may lie below the least double,
// and the steps then stand still where nothing can be weighed.
bool finiteLikelihood(const FitLayout& layout, const FitPoint& point, WorkCrew& crew);

// The log-likelihood of the layout's games and priors at `point`, and its derivative along the
// rating of `program` (free or not).
struct LikelihoodAt {
    double value = 0.0;
    double slope = 0.0;
};
LikelihoodAt likelihoodAt(
    const FitLayout& layout, const FitPoint& point, ProgramIndex program, WorkCrew& crew);

} // namespace varnok
