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

// A cluster's covariance from the curvature, over its free ratings (its Finite programs less
// the anchors; an anchor's covariances are 0): with H their information, X = L^-1 of its
// Cholesky factor H = L L^T, and G = H^-1 = X^T X,
//   Cov(r_i, r_j) = (G_ij - shift) + (alongWhite_i towardWhite_j + alongDraw_i towardDraw_j),
// where `toward` is H^-1 times the ratings' information with A or D, `along` that times the
// covariance of A and D, and `shift` takes out of G the term that fixed the cluster's average.
// Only what is asked is had: X alone gives an entry of G as one sum over the rows, and the
// whole of G is had where every entry is wanted.
struct ClusterCovariance {
    LowerMatrix factor; // X, or G where `whole`
    bool whole = false;
    // The cluster's errors are each of its rating alone (ModelFit::othersHeld): nothing else
    // is kept.
    bool eachAlone = false;
    std::vector<double> towardWhite; // by free slot
    std::vector<double> towardDraw;
    std::vector<double> alongWhite;
    std::vector<double> alongDraw;
    double shift = 0.0;
};

struct ModelFit::Spread {
    std::vector<ClusterIndex> clusterOf; // by program index, as Clusters::clusterOf
    // By program index: its place among the Finite programs of its cluster (in index order),
    // or NO_SLOT.
    std::vector<std::uint32_t> slot;
    // From the curvature, by program index: its place among the free ratings of its cluster
    // (in index order), or NO_SLOT (an anchor, or a program outside the fit).
    std::vector<std::uint32_t> freeSlot;
    std::vector<ClusterCovariance> covariance; // by cluster, from the curvature
    std::vector<double> variance; // by program index, from the curvature
    // By simulation: the samples (0: the errors are from the curvature) and, by program
    // index, where its ratings in the samples start in `sampled` (NO_SLOT: none kept).
    std::int32_t samples = 0;
    std::vector<std::uint32_t> sampleRow;
    std::vector<double> sampled; // a row of `samples` ratings per Finite program
};

} // namespace varnok
