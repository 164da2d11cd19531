// What the stages of a run produce for its outputs: the totals, clusters, ratings and order of
// the list, and the likelihood model and game pairs when they are asked for. Every report,
// export and the page read it.
#pragma once

#include "analysis/clusters.h"
#include "analysis/game_pairs.h"
#include "analysis/list_order.h"
#include "analysis/program_totals.h"
#include "analysis/rating_iteration.h"
#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// The likelihood model of a run, as the reports show it.
struct LikelihoodListing {
    const ModelFit& fit;
    const LikelihoodOrder& order;
    const ModelSettings& settings;
    std::vector<bool> anchoredCluster; // by cluster: it holds an anchor
};

// What the rating list shows of a run.
struct RatedDatabase {
    const std::vector<std::string>& names;
    const ProgramTotals& totals;
    const Clusters& clusters;
    const Ratings& ratings;
    const ListOrder& order;
    const LikelihoodListing* likelihood = nullptr; // the likelihood model, when asked for
    const GamePairs* pairs = nullptr; // the game pairs, when asked for
    // The likelihood model was asked for, but the games do not allow a fit yet (the follow
    // mode waits for more): why, as a sentence; `likelihood` is then null. Empty otherwise.
    std::string_view modelWaits = {};
};

} // namespace varnok
