// The covariance of the estimates from the curvature of the likelihood at its maximum: the
// inverse of the observed information over the free parameters, cluster by cluster, with A
// and D (which all clusters share) through their Schur complement.
#pragma once

#include "likelihood/model_spread.h"
#include "likelihood/newton_fit.h"

#include <vector>

namespace varnok {

struct CurvatureSpread {
    double whiteVariance = 0.0; // 0 when A is fixed
    double drawVariance = 0.0;
    std::vector<bool> othersHeld; // by cluster, as ModelFit::othersHeld
    // covariance, variance and slot filled; the rest left empty.
    ModelFit::Spread spread;
};

// `members` by cluster: the Finite programs of each (in index order); `anchored` by program.
CurvatureSpread curvatureSpread(const FitLayout& layout, const FitPoint& point,
    const Clusters& clusters, const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored, WorkCrew& crew);

} // namespace varnok
