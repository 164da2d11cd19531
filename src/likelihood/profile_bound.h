// The bounds of the programs without a finite rating (prior 0): for a program above its
// cluster's core, the rating at which its profile log-likelihood (every other parameter fitted
// again with its rating held) falls z^2 / 2 below its supremum, a lower bound of its rating at
// the confidence; for one below, the upper bound alike.
#pragma once

#include "likelihood/model_setup.h"

#include <vector>

namespace varnok {

// Whether the bounds of `unbounded` programs (Above or Below) are had at all, among games of
// `pairs` pairs of `programs` programs: each costs some fifteen fits of all of them, and past
// about a second of work none is.
bool boundsWanted(std::size_t unbounded, std::size_t pairs, std::size_t programs);

// By program index: the bound of each Above or Below program of `bound`, NaN for the others
// and where the profile has none (its fit without a maximum, or too much work: see the .cpp).
// `all` holds every game of the fit's programs (before fittedGames), `fit` the fitted point,
// whose Finite ratings, A and D start each profile's fit, and `supremum` the log-likelihood of
// the fitted games there (0 where there are none).
std::vector<double> profileBounds(const ModelGames& all, const std::vector<Bound>& bound,
    const Clusters& clusters, const ModelSetup& setup, const FitPoint& fit, double supremum,
    double z, WorkCrew& crew);

} // namespace varnok
