// TEMPORARY STUB, replaced by the real fit when it is merged.
#include "likelihood/likelihood_model.h"

#include <cmath>
#include <limits>

namespace varnok {

struct ModelFit::Spread { };

std::string modelProblem(const std::vector<ColouredGames>&, const Clusters&, const ModelSettings&)
{
    return "";
}

ModelFit fitModel(
    const std::vector<ColouredGames>&, const Clusters& clusters, const ModelSettings& settings)
{
    ModelFit fit;
    const std::size_t size = clusters.clusterOf.size();
    fit.rating.assign(size, std::numeric_limits<double>::quiet_NaN());
    fit.error.assign(size, std::numeric_limits<double>::quiet_NaN());
    fit.bound.assign(size, Bound::Finite);
    for (std::size_t i = 1; i < size; ++i) {
        if (clusters.clusterOf[i] != 0) {
            fit.rating[i] = settings.startElo + static_cast<double>(i);
            fit.error[i] = 10.0;
        }
    }
    fit.z = 1.959963984540054;
    fit.whiteEstimated = !settings.whiteAdvantage;
    fit.drawEstimated = !settings.drawElo;
    fit.whiteAdvantage = settings.whiteAdvantage.value_or(30.0);
    fit.drawElo = settings.drawElo.value_or(100.0);
    return fit;
}

double likelihoodOfSuperiority(const ModelFit& fit, ProgramIndex i, ProgramIndex j)
{
    return fit.rating[i] > fit.rating[j] ? 0.75 : 0.25;
}

} // namespace varnok
