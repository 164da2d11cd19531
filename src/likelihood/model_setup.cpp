/*
 * Turns the settings into per-program anchor tables and a fixed or estimated A and D, then lays
 * out and starts each fit. modelSetup is built once. finiteMembers picks each cluster's Finite
 * programs from the bounds. fitLayout uses the members and setup to decide which ratings are free,
 * which clusters are held to an average and where priors apply. startPoint takes the same members
 * and setup to give the first point. The setup keeps a pointer to the clusters and the layout one
 * to the fitted games, so both must outlive them.
 */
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
    setup.anchorWeight.assign(std::size_t { programCount } + 1, 0.0);
    for (std::size_t a = 0; a < settings.anchors.size(); ++a) {
        const auto& [program, rating] = settings.anchors[a];
        // Anchors outside 1 .. programCount are ignored; a program listed twice takes its last
        // rating.
        if (program >= 1 && program <= programCount) {
            // A missing deviation counts as 0, which makes a fixed anchor. Example: a deviation of
            // 50 gives a prior weight of 1/2500 = 0.0004.
            const double deviation
                = a < settings.anchorDeviations.size() ? settings.anchorDeviations[a] : 0.0;
            if (deviation > 0.0) {
                setup.anchorWeight[program] = 1.0 / (deviation * deviation);
            } else {
                setup.anchored[program] = 1;
            }
            setup.anchorRating[program] = rating;
        }
    }
    setup.startElo = settings.startElo;
    setup.whiteEstimated = !settings.whiteAdvantage.has_value();
    setup.drawEstimated = !settings.drawElo.has_value() && !settings.drawRate.has_value();
    setup.white = settings.whiteAdvantage.value_or(0.0);
    // A draw rate, when given, takes precedence over a draw Elo and is converted by
    // drawOfDrawRate.
    setup.draw = settings.drawRate ? drawOfDrawRate(*settings.drawRate) : settings.drawElo.value_or(0.0);
    return setup;
}

std::vector<std::vector<ProgramIndex>> finiteMembers(
    const Clusters& clusters, const std::vector<Bound>& bound)
{
    std::vector<std::vector<ProgramIndex>> members(std::size_t { clusters.count } + 1);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        for (const ProgramIndex p : clusters.membersOf(c)) {
            // Programs beyond the bound vector are left out, along with those that are not Finite.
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
            // A cluster with any fixed anchor or prior already has its level set, so it gets no
            // averaged group.
            anchored = anchored || setup.anchored[p];
            if (setup.anchorWeight[p] > 0.0) {
                // A prior sets the level of its cluster: no average is kept there.
                anchored = true;
                // The prior vectors are allocated only when some prior exists, so an empty
                // priorWeight means there are none, which the fit's products test for.
                if (layout.priorWeight.empty()) {
                    layout.priorWeight.assign(layout.free.size(), 0.0);
                    layout.priorCentre.assign(layout.free.size(), 0.0);
                }
                layout.priorWeight[p] = setup.anchorWeight[p];
                layout.priorCentre[p] = setup.anchorRating[p];
            }
        }
        for (const ProgramIndex p : members[c]) {
            // Only fixed anchors are held; a program with a prior stays free.
            layout.free[p] = !setup.anchored[p];
            if (!anchored) {
                layout.averaged.push_back(p);
            }
        }
        if (!anchored && !members[c].empty()) {
            // Records where this cluster's run in averaged ends, with startElo as the average its
            // ratings are kept at.
            layout.averagedStart.push_back(layout.averaged.size());
            layout.average.push_back(setup.startElo);
        }
    }
    layout.whiteFree = setup.whiteEstimated;
    // resultTotals counts real and classic virtual draws only, so relative virtual draws alone
    // leave D fixed.
    layout.drawFree = setup.drawEstimated && resultTotals(fitted).draws > 0.0;
    layout.forest = plantForest(fitted, layout.free);
    return layout;
}

FitPoint startPoint(const FitLayout& layout, const std::vector<std::vector<ProgramIndex>>& members,
    const ModelSetup& setup)
{
    const ModelGames& games = *layout.games;
    FitPoint point;
    point.rating.assign(layout.free.size(), 0.0);
    // Each free rating first at the log-odds of its score (virtual draws included, and half a
    // draw more so that no score is 0 or 1), which the pairing at random of the large lists
    // makes close to the maximum; then each cluster moved to its average or its anchors.
    std::vector<double> score(layout.free.size(), 0.5);
    std::vector<double> played(layout.free.size(), 1.0);
    for (const PairGames& pair : games.pairs) {
        // Low's score counts its wins in both colours, half of each real draw, and the virtual
        // draws of both colour orders at half a point each; high gets the rest of the pair's
        // games.
        const double lowScore = pair.lowWhite[WHITE_WON] + pair.highWhite[BLACK_WON]
            + 0.5 * (pair.lowWhite[DRAWN] + pair.highWhite[DRAWN]) + pair.virtualDraws;
        const double all = realGames(pair) + 2.0 * pair.virtualDraws;
        score[pair.low] += lowScore;
        score[pair.high] += all - lowScore;
        played[pair.low] += all;
        played[pair.high] += all;
    }
    for (std::size_t c = 1; c < members.size(); ++c) {
        double anchors = 0.0;
        double anchorSum = 0.0;
        double sum = 0.0;
        // The anchors with a prior: the shift that puts them nearest their centres.
        double weights = 0.0;
        double weightedOffset = 0.0;
        for (const ProgramIndex p : members[c]) {
            const double share = score[p] / played[p];
            point.rating[p] = 400.0 * std::log10(share / (1.0 - share));
            sum += point.rating[p];
            if (setup.anchored[p]) {
                anchors += 1.0;
                anchorSum += setup.anchorRating[p];
            }
            if (setup.anchorWeight[p] > 0.0) {
                weights += setup.anchorWeight[p];
                weightedOffset += setup.anchorWeight[p] * (setup.anchorRating[p] - point.rating[p]);
            }
        }
        // Fixed anchors take precedence over priors. With fixed anchors, the shift moves the
        // cluster's mean onto the anchors' mean; otherwise, with priors, it is the weighted mean
        // offset to their centres; otherwise it moves the mean to startElo.
        const double shift = anchors > 0.0
            ? anchorSum / anchors - sum / static_cast<double>(members[c].size())
            : weights > 0.0 ? weightedOffset / weights
                            : setup.startElo - sum / static_cast<double>(members[c].size());
        for (const ProgramIndex p : members[c]) {
            // Fixed anchors then take their ratings exactly; programs outside members keep 0.
            point.rating[p] = setup.anchored[p] ? setup.anchorRating[p] : point.rating[p] + shift;
        }
    }
    point.white = setup.whiteEstimated ? 0.0 : setup.white;
    point.draw = setup.drawEstimated ? 0.0 : setup.draw;
    if (layout.drawFree) {
        // With A = 0 and equal ratings, P(draw) = s gives D = ln((1 + s) / (1 - s)) / k.
        const ResultTotals totals = resultTotals(games);
        // Uses the same totals that fitLayout tested, so share is above 0 here.
        const double share = totals.draws / ((totals.draws + totals.whiteWins) + totals.blackWins);
        point.draw = std::log((1.0 + share) / (1.0 - share)) / ELO_TO_LOGIT;
    }
    return point;
}

} // namespace varnok
