// The spread of differences of ratings: the error of r_i - r_j for a matrix of every pair, and
// with simulations the spread of each rating less its cluster's average.
#pragma once

#include "likelihood/bootstrap.h"
#include "likelihood/likelihood_model.h"

#include <cstdint>
#include <vector>

namespace varnok {

// The error of the difference of two ratings, r_i - r_j, at the fit's confidence: from the
// curvature z sqrt(Var(r_i) + Var(r_j) - 2 Cov(r_i, r_j)) (each rating alone where the
// cluster's errors are: z sqrt(Var(r_i) + Var(r_j))), by simulation z times the standard
// deviation of r_i - r_j over the samples in which both are finite (divisor K - 1); the same
// for (j, i). NaN unless both are Finite programs of one cluster and i != j, for a fit with a
// problem, and where there is no value (a variance that rounding left below 0, fewer than two
// such samples). Times the fit's scale, as the ratings' errors are (the spread is the model's).
double differenceError(const ModelFit& fit, ProgramIndex i, ProgramIndex j);

// With simulations, in each cluster with an anchor: each program's deviation (the anchors'
// too) replaced by that of its rating less the average rating of the cluster's Finite programs,
// over the samples in which all of them are finite (divisor K - 1; NaN with fewer than two).
void deviationsFromAverage(BootstrapSpread& samples,
    const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored);

} // namespace varnok
