// The covariance of the estimates from the curvature of the likelihood at its maximum: the
// inverse of the observed information over the free parameters, cluster by cluster, with A
// and D (which all clusters share) through their Schur complement. Of each cluster's inverse
// only the factor is kept, from which the entries that are printed are had as they are asked
// for, and the whole inverse only where a matrix of every pair wants it.
#pragma once

#include "likelihood/model_spread.h"
#include "likelihood/newton_fit.h"

#include <cstdint>
#include <vector>

namespace varnok {

// What the covariance is wanted for, besides the errors and the LOS of neighbours.
struct CovarianceWanted {
    bool whole = false; // every entry of every cluster (a matrix of every pair is written)
    // The variances of the ratings less their cluster's average, in the anchored clusters.
    bool fromAverage = false;
    // A cluster of more free ratings gets errors of each rating alone.
    std::size_t mostPrograms = DEFAULT_COVARIANCE_PROGRAMS;
};

struct CurvatureSpread {
    double whiteVariance = 0.0; // 0 when A is fixed
    double drawVariance = 0.0;
    std::vector<bool> othersHeld; // by cluster, as ModelFit::othersHeld
    // slot, freeSlot, covariance and variance filled; the rest left empty.
    ModelFit::Spread spread;
    // With CovarianceWanted::fromAverage, by program index: Var(r_i - the average rating of
    // its cluster's Finite programs) in the anchored clusters whose covariance was had (an
    // anchor's too); NaN elsewhere. Empty when not wanted.
    std::vector<double> fromAverage;
};

// `information` at the maximum, of the layout's games, of which only who met whom is read
// (their pairs may be gone); `members` by cluster: the Finite programs of each (in index
// order); `anchored` by program.
CurvatureSpread curvatureSpread(const FitLayout& layout, const Information& information,
    const Clusters& clusters, const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored, const CovarianceWanted& wanted, WorkCrew& crew);

// Cov(r_i, r_j) from a spread of the curvature: i and j Finite programs of one cluster whose
// errors are not each alone. Row i, column j of the covariance, as the bits go.
double curvatureCovariance(const ModelFit::Spread& spread, ProgramIndex i, ProgramIndex j);

} // namespace varnok
