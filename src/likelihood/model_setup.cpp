#include "likelihood/model_setup.h"

#include <cmath>

namespace varnok {

ModelSetup modelSetup(
    const Clusters& clusters, ProgramIndex programCount, const ModelSettings& settings)
{
    ModelSetup setup;
    setup.clusters = &clusters;
    setup.anchored.assign(std::size_t { programCount } + 1, 0);
    setup.anchorRating.assign(std::size_t { programCount } + 1, 0.0);
    for (const auto& [program, rating] : settings.anchors) {
        if (program >= 1 && program <= programCount) {
            setup.anchored[program] = 1;
            setup.anchorRating[program] = rating;
        }
    }
    setup.startElo = settings.startElo;
    setup.whiteEstimated = !settings.whiteAdvantage.has_value();
    setup.drawEstimated = !settings.drawElo.has_value();
    setup.white = settings.whiteAdvantage.value_or(0.0);
    setup.draw = settings.drawElo.value_or(0.0);
    return setup;
}

std::vector<std::vector<ProgramIndex>> finiteMembers(
    const Clusters& clusters, const std::vector<Bound>& bound)
{
    std::vector<std::vector<ProgramIndex>> members(std::size_t { clusters.count } + 1);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        for (const ProgramIndex p : clusters.membersOf(c)) {
            if (p < bound.size() && bound[p] == Bound::Finite) {
                members[c].push_back(p);
            }
        }
    }
    return members;
}

FitLayout fitLayout(const ModelGames& fitted, const std::vector<std::vector<ProgramIndex>>& members,
    const ModelSetup& setup)
{
    FitLayout layout;
    layout.games = &fitted;
    layout.free.assign(std::size_t { fitted.programCount } + 1, 0);
    for (std::size_t c = 1; c < members.size(); ++c) {
        bool anchored = false;
        for (const ProgramIndex p : members[c]) {
            anchored = anchored || setup.anchored[p];
        }
        for (const ProgramIndex p : members[c]) {
            layout.free[p] = !setup.anchored[p];
            if (!anchored) {
                layout.averaged.push_back(p);
            }
        }
        if (!anchored && !members[c].empty()) {
            layout.averagedStart.push_back(layout.averaged.size());
            layout.average.push_back(setup.startElo);
        }
    }
    layout.whiteFree = setup.whiteEstimated;
    layout.drawFree = setup.drawEstimated && resultTotals(fitted).draws > 0.0;
    listNeighbours(layout);
    return layout;
}

FitPoint startPoint(const FitLayout& layout, const std::vector<std::vector<ProgramIndex>>& members,
    const ModelSetup& setup)
{
    FitPoint point;
    point.rating.assign(layout.free.size(), 0.0);
    for (std::size_t c = 1; c < members.size(); ++c) {
        double anchors = 0.0;
        double sum = 0.0;
        for (const ProgramIndex p : members[c]) {
            if (setup.anchored[p]) {
                anchors += 1.0;
                sum += setup.anchorRating[p];
            }
        }
        for (const ProgramIndex p : members[c]) {
            point.rating[p] = setup.anchored[p] ? setup.anchorRating[p]
                : anchors > 0.0                 ? sum / anchors
                                                : setup.startElo;
        }
    }
    point.white = setup.whiteEstimated ? 0.0 : setup.white;
    point.draw = setup.drawEstimated ? 0.0 : setup.draw;
    if (layout.drawFree) {
        // With A = 0 and equal ratings, P(draw) = s gives D = ln((1 + s) / (1 - s)) / k.
        const ResultTotals totals = resultTotals(*layout.games);
        const double share = totals.draws / ((totals.draws + totals.whiteWins) + totals.blackWins);
        point.draw = std::log((1.0 + share) / (1.0 - share)) / ELO_TO_LOGIT;
    }
    return point;
}

} // namespace varnok
