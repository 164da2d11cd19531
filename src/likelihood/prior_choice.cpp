#include "likelihood/prior_choice.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

namespace varnok {

namespace {

    constexpr double NO_EVIDENCE = -std::numeric_limits<double>::infinity();
    // The factor between the priors of the climb.
    constexpr double CLIMB = 2.0;

} // namespace

double priorEvidence(const FitLayout& layout, const FitPoint& point, const Evaluation& at,
    const std::vector<std::vector<ProgramIndex>>& members, WorkCrew& crew)
{
    const ModelGames& games = *layout.games;
    const std::size_t programs = games.programCount;
    // The fit's last evaluation holds it where its last step settled the fit.
    const double likelihood = at.hasLog ? at.logLikelihood : fitLogLikelihood(layout, point, crew);
    if (!std::isfinite(likelihood)) {
        return NO_EVIDENCE;
    }
    // The curvature of one virtual draw at equal ratings, in Elo.
    const double equal = (ELO_TO_LOGIT * ELO_TO_LOGIT)
        * equalDrawCurvature(games.model, point.white, point.draw);
    double information = 0.0; // sum ln H_kk
    double prior = 0.0; // sum ln P_ii
    bool positive = true;
    const auto rating = [&](ProgramIndex p) {
        // An anchor with an SD: its prior's curvature w is in its diagonal; the virtual draws'
        // share of its rating is left to that prior, as an anchor without an SD leaves it out
        // (1/2 ln w, the prior's own normalisation, in place of 1/2 ln P_ii), so that the
        // evidence tends to the fixed anchor's as the SD falls.
        const double weight = p < layout.priorWeight.size() ? layout.priorWeight[p] : 0.0;
        if (weight > 0.0) {
            positive = positive && at.diagonal[p] > 0.0;
            information += std::log(at.diagonal[p]);
            prior += std::log(weight);
            return;
        }
        double virtualDraws = 0.0;
        for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
            virtualDraws += 2.0 * games.pairs[games.pairOf[k]].virtualDraws;
        }
        const double own = at.diagonal[p];
        const double virtualOwn = equal * virtualDraws;
        positive = positive && own > 0.0 && virtualOwn > 0.0;
        information += std::log(own);
        prior += std::log(virtualOwn);
    };
    for (std::size_t c = 1; c < members.size(); ++c) {
        bool anchored = false;
        for (const ProgramIndex p : members[c]) {
            anchored = anchored || !layout.free[p]
                || (p < layout.priorWeight.size() && layout.priorWeight[p] > 0.0);
        }
        for (std::size_t m = anchored ? 0 : 1; m < members[c].size(); ++m) {
            if (layout.free[members[c][m]]) {
                rating(members[c][m]);
            }
        }
    }
    if (layout.whiteFree) {
        positive = positive && at.diagonal[programs + 1] > 0.0;
        information += std::log(at.diagonal[programs + 1]);
    }
    if (layout.drawFree) {
        positive = positive && at.diagonal[programs + 2] > 0.0;
        information += std::log(at.diagonal[programs + 2]);
    }
    if (!positive) {
        return NO_EVIDENCE;
    }
    return likelihood - 0.5 * information + 0.5 * prior;
}

PriorChoice choosePrior(ModelGames& games, FitLayout& layout, const FitPoint& start,
    const std::vector<std::vector<ProgramIndex>>& members, SaddleCheck searchCheck,
    WorkCrew& crew)
{
    PriorChoice choice;
    const SaddleCheck finalCheck = layout.saddleCheck;
    std::map<double, FitPoint> fitted; // by prior, those with a maximum
    std::map<double, double> evidence;
    Evaluation last;
    const auto fitAt = [&](double prior, FitPoint from, bool anew) {
        shareVirtualDraws(games, prior);
        choice.outcome = newtonFit(layout, centred(layout, std::move(from)), crew, &last);
        choice.fits += anew ? 1 : 0;
        choice.iterations += choice.outcome.iterations;
        choice.saddlesLeft += choice.outcome.saddlesLeft;
    };
    // The evidence at a prior, fitted from `from`: none where its fit has no maximum.
    const auto tryPrior = [&](double prior, FitPoint from) {
        fitAt(prior, std::move(from), true);
        double value = NO_EVIDENCE;
        if (choice.outcome.maximumFound) {
            fitted[prior] = choice.outcome.point;
            value = priorEvidence(layout, choice.outcome.point, last, members, crew);
        }
        evidence[prior] = value;
        choice.evidence.emplace_back(prior, value);
        return value;
    };
    // Where the fits of `priors` that have one (in ln N) put the fit at `prior`, on the
    // polynomial through them: D where it stays above 0.
    const auto foreseen = [&](double prior, std::vector<double> priors) {
        std::erase_if(priors, [&](double p) { return !fitted.contains(p); });
        FitPoint point = fitted[priors.back()];
        std::vector<double> weight(priors.size(), 1.0);
        for (std::size_t i = 0; i < priors.size(); ++i) {
            for (std::size_t j = 0; j < priors.size(); ++j) {
                if (j != i) {
                    weight[i] *= (std::log(prior) - std::log(priors[j]))
                        / (std::log(priors[i]) - std::log(priors[j]));
                }
            }
        }
        const auto combine = [&](auto member) {
            double sum = 0.0;
            for (std::size_t i = 0; i < priors.size(); ++i) {
                sum += weight[i] * member(fitted[priors[i]]);
            }
            return sum;
        };
        // Only what the fit varies: an anchor, a given A or D stay exactly as they are.
        for (std::size_t p = 0; p < point.rating.size(); ++p) {
            if (layout.free[p]) {
                point.rating[p] = combine([p](const FitPoint& f) { return f.rating[p]; });
            }
        }
        if (layout.whiteFree) {
            point.white = combine([](const FitPoint& f) { return f.white; });
        }
        const double draw = combine([](const FitPoint& f) { return f.draw; });
        point.draw = layout.drawFree && draw > 0.0 ? draw : point.draw;
        return point;
    };

    layout.saddleCheck = searchCheck;
    const double first = AUTO_PRIOR_START;
    const double atFirst = tryPrior(first, start);
    if (!choice.outcome.maximumFound) {
        // No choice without the first fit.
        layout.saddleCheck = finalCheck;
        return choice;
    }
    const double up = std::min(first * CLIMB, AUTO_PRIOR_MOST);
    double newest = up;
    double before = first;
    if (tryPrior(up, fitted[first]) > atFirst) {
        while (evidence[newest] > evidence[before] && newest < AUTO_PRIOR_MOST) {
            const double next = std::min(newest * CLIMB, AUTO_PRIOR_MOST);
            tryPrior(next, foreseen(next, { before, newest }));
            before = newest;
            newest = next;
        }
    } else {
        newest = first;
        before = up;
        while (evidence[newest] >= evidence[before] && newest > AUTO_PRIOR_LEAST) {
            const double next = std::max(newest / CLIMB, AUTO_PRIOR_LEAST);
            tryPrior(next, foreseen(next, { before, newest }));
            before = newest;
            newest = next;
        }
    }
    layout.saddleCheck = finalCheck;
    // The best in the order tried, the first of equals.
    double best = first;
    for (const auto& [prior, value] : choice.evidence) {
        if (value > evidence[best]) {
            best = prior;
        }
    }
    double chosen = best;
    std::vector<double> around = { best };
    const auto at = evidence.find(best);
    if (at != evidence.begin() && std::next(at) != evidence.end()
        && std::isfinite(std::prev(at)->second) && std::isfinite(at->second)
        && std::isfinite(std::next(at)->second)) {
        const auto below = std::prev(at);
        const auto above = std::next(at);
        around = { below->first, best, above->first };
        const double x0 = std::log(below->first);
        const double x1 = std::log(at->first);
        const double x2 = std::log(above->first);
        const double d1 = (at->second - below->second) / (x1 - x0);
        const double d2 = (above->second - at->second) / (x2 - x1);
        const double curvature = (d2 - d1) / (x2 - x0);
        if (curvature < 0.0) {
            const double vertex = 0.5 * (x0 + x1) - d1 / (2.0 * curvature);
            chosen = vertex <= x0 ? below->first
                : vertex >= x2    ? above->first
                                  : std::exp(vertex);
        }
    }
    choice.prior = chosen;
    // The list's fit: at the prior chosen, from the parabola through the best fit and its
    // neighbours (or from its own fit, which it confirms), with the layout's check of a saddle.
    const auto own = fitted.find(chosen);
    fitAt(chosen, own != fitted.end() ? own->second : foreseen(chosen, around),
        own == fitted.end());
    return choice;
}

} // namespace varnok
