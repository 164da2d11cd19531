// The prior chosen by the evidence of the games (README.md, "--prior auto"): the likelihood of
// the real games given N in the Laplace approximation, the log-determinants of the information
// taken from their diagonals; computed at N = 3 and 6, then at twice the last N while it rises
// (up to 16) or at half the last while it does not fall (down to 0.25), and settled at the
// vertex of the parabola in ln N through the best N and its two neighbours.
#pragma once

#include "likelihood/newton_fit.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace varnok {

// The evidence of the real games at a fit of `layout`'s games (at their virtual draws, relative)
// at `point`: L(x) - 1/2 sum ln H_kk + 1/2 sum ln P_ii over the free ratings less the first
// program of each cluster without an anchor (`members` by cluster, in index order), and A and D
// where free; H the observed information (`observed`, evaluated at the point), P that of the
// virtual draws at equal ratings, in Elo. A cluster with an anchor with an SD counts as
// anchored; L(x) includes that anchor's prior, and its P_ii is the prior's weight 1 / SD^2.
// Minus infinity where a diagonal entry is not positive or the likelihood is not finite.
double priorEvidence(const FitLayout& layout, const FitPoint& point, const Evaluation& observed,
    const std::vector<std::vector<ProgramIndex>>& members, WorkCrew& crew);

struct PriorChoice {
    double prior = 0.0;
    std::vector<std::pair<double, double>> evidence; // each prior tried and its evidence
    FitOutcome outcome; // the last fit, at the prior chosen unless it failed
    std::int32_t fits = 0;
    std::int32_t iterations = 0; // of all the fits
    std::int32_t saddlesLeft = 0; // of all the fits
};

// Fits `games` (the games of `layout`, relative virtual draws) at each prior of the search,
// the first from `start` and each other from the fits before it (the line in ln N through the
// last two, or the parabola through the best and its neighbours), and leaves their virtual
// draws at the prior chosen. A prior whose fit has no maximum has no evidence: it is not
// chosen, and the search goes no further that way; where the first has none, there is no
// choice (the outcome says so). The fits of the search check for saddle points as
// `searchCheck` says, the last as the layout does.
PriorChoice choosePrior(ModelGames& games, FitLayout& layout, const FitPoint& start,
    const std::vector<std::vector<ProgramIndex>>& members, SaddleCheck searchCheck,
    WorkCrew& crew);

} // namespace varnok
