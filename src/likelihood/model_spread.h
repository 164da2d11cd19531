// What a fit keeps for the likelihood of superiority: the covariance of each cluster's ratings
// from the curvature, or every sample's ratings.
#pragma once

#include "likelihood/dense_cholesky.h"
#include "likelihood/likelihood_model.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace varnok {

inline constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();

struct ModelFit::Spread {
    std::vector<ClusterIndex> clusterOf; // by program index, as Clusters::clusterOf
    // By program index: its place among the Finite programs of its cluster (in index order),
    // or NO_SLOT.
    std::vector<std::uint32_t> slot;
    // From the curvature, by cluster: the covariance of its Finite programs' ratings, by
    // slot; empty where the cluster's errors hold the others (ModelFit::othersHeld).
    std::vector<DenseMatrix> covariance;
    std::vector<double> variance; // by program index, from the curvature
    // By simulation: the samples (0: the errors are from the curvature) and, by program
    // index, where its ratings in the samples start in `sampled` (NO_SLOT: none kept).
    std::int32_t samples = 0;
    std::vector<std::uint32_t> sampleRow;
    std::vector<double> sampled; // a row of `samples` ratings per Finite program
};

} // namespace varnok
