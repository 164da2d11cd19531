// What every fit of one database shares (the anchors, the start rating, which of A and D are
// estimated), and how a fit of some of its games is laid out and started.
#pragma once

#include "likelihood/newton_fit.h"

#include <cstdint>
#include <vector>

namespace varnok {

struct ModelSetup {
    const Clusters* clusters = nullptr;
    std::vector<std::uint8_t> anchored; // by program index
    std::vector<double> anchorRating; // by program index, where anchored (with a prior too)
    // By program index: 1 / SD^2 of the prior of an anchor with an SD, whose rating is free
    // and its anchor rating the prior's centre; 0 elsewhere.
    std::vector<double> anchorWeight;
    double startElo = 2000.0;
    bool whiteEstimated = false;
    bool drawEstimated = false;
    double white = 0.0; // A when fixed
    double draw = 0.0; // D when fixed
};

// The setup of the settings, which must have passed modelProblem.
ModelSetup modelSetup(
    const Clusters& clusters, ProgramIndex programCount, const ModelSettings& settings);

// By cluster: its Finite programs, in index order.
std::vector<std::vector<ProgramIndex>> finiteMembers(
    const Clusters& clusters, const std::vector<Bound>& bound);

// The layout of a fit of `fitted` (the games between Finite programs). D is free only when
// estimated and some draw, real or virtual, is there to estimate it from.
FitLayout fitLayout(const ModelGames& fitted, const std::vector<std::vector<ProgramIndex>>& members,
    const ModelSetup& setup);

// A point to start from: the ratings at the log-odds of their scores, each cluster moved to
// its average or to the average of its anchors; A at 0 and D from the share of draws, when
// estimated.
FitPoint startPoint(const FitLayout& layout, const std::vector<std::vector<ProgramIndex>>& members,
    const ModelSetup& setup);

} // namespace varnok
