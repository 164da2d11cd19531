// The maximum-likelihood rating list, as a text report in the spirit of "rating.dat": the
// fitted white advantage and draw parameter above it, then cluster by cluster every listed
// program with its rating, error, LOS over the next, games, score, draws and average opponent.
#pragma once

#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"
#include "platform/report_files.h"
#include "reports/rating_list.h"

#include <cstdint>
#include <vector>

namespace varnok {

// The likelihood model of a run, as the reports show it.
struct LikelihoodListing {
    const ModelFit& fit;
    const LikelihoodOrder& order;
    const ModelSettings& settings;
    std::vector<bool> anchoredCluster; // by cluster: it holds an anchor
};

// How the list shows a rating that is not finite: "+inf", "-inf", or "?" where it is
// undetermined.
const char* boundText(Bound bound);

// Where the error bars and LOS of a fit come from.
enum class ErrorSource : std::uint8_t {
    Curvature, // the full covariance of every cluster
    Simulation, // the samples of the parametric bootstrap
    EachAlone, // the curvature, with each rating alone in some cluster (too large or singular)
};
ErrorSource errorSource(const LikelihoodListing& model);

// The LOS of `p` over the next program of its cluster's likelihood list, when both are
// finite: empty for the last, or where one is unbounded.
std::optional<double> losOverNext(const RatedDatabase& rated, ProgramIndex p);

// The games-weighted average of the likelihood ratings of p's opponents, those with a finite
// rating; empty when it has none.
std::optional<double> likelihoodAverageOpponent(const RatedDatabase& rated, ProgramIndex p);

// Writes the list; where the model waits for more games (`rated.likelihood` null), the
// header and why it waits.
void writeLikelihoodList(ReportFile& report, const RatedDatabase& rated);

} // namespace varnok
