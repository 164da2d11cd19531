#include "likelihood/profile_bound.h"

#include "likelihood/forest_preconditioner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    // The supremum of a profile is its value this far beyond the core: a result against the
    // odds there has a probability near 10^(-25), half the way for a program in between.
    constexpr double FAR_AWAY = 20000.0;
    // The search starts at the core's edge and moves this far out until the profile lies
    // below its target, at most so often.
    constexpr double SEARCH_STEP = 400.0;
    constexpr int SEARCH_STEPS = 40;
    // Newton's steps on the profile stop when one moves the rating by less than this (Elo).
    constexpr double CONVERGED_STEP = 0.001;
    constexpr int MAX_STEPS = 100;
    // Each step of the search is a fit of the whole database (some 15 evaluations of every
    // pair for a bound); beyond this many programs without a finite rating times the pairs
    // of the games (about a second of work) their bounds would cost too much time, and none
    // is given.
    constexpr double MOST_WORK = 2e6;

    // The "scored against" graph: i -> j when i won or drew a game against j.
    struct Scored {
        std::vector<std::vector<ProgramIndex>> forward;
        std::vector<std::vector<ProgramIndex>> backward;
    };

    Scored scoredGraph(const ModelGames& games)
    {
        Scored graph;
        graph.forward.resize(std::size_t { games.programCount } + 1);
        graph.backward.resize(std::size_t { games.programCount } + 1);
        for (const PairGames& pair : games.pairs) {
            const double lowScored = pair.lowWhite[WHITE_WON] + pair.lowWhite[DRAWN]
                + pair.highWhite[BLACK_WON] + pair.highWhite[DRAWN];
            const double highScored = pair.highWhite[WHITE_WON] + pair.highWhite[DRAWN]
                + pair.lowWhite[BLACK_WON] + pair.lowWhite[DRAWN];
            if (lowScored > 0.0) {
                graph.forward[pair.low].push_back(pair.high);
                graph.backward[pair.high].push_back(pair.low);
            }
            if (highScored > 0.0) {
                graph.forward[pair.high].push_back(pair.low);
                graph.backward[pair.low].push_back(pair.high);
            }
        }
        return graph;
    }

    // Marks in `seen` (1) every program reachable from `starts` along `edges`.
    void reach(const std::vector<std::vector<ProgramIndex>>& edges,
        const std::vector<ProgramIndex>& starts, std::vector<std::uint8_t>& seen)
    {
        std::vector<ProgramIndex> todo;
        for (const ProgramIndex p : starts) {
            if (!seen[p]) {
                seen[p] = 1;
                todo.push_back(p);
            }
        }
        while (!todo.empty()) {
            const ProgramIndex p = todo.back();
            todo.pop_back();
            for (const ProgramIndex q : edges[p]) {
                if (!seen[q]) {
                    seen[q] = 1;
                    todo.push_back(q);
                }
            }
        }
    }

    // One program's profile: its rating held at t, the others fitted again from the last
    // point.
    struct Profile {
        const FitLayout& layout;
        ProgramIndex program;
        FitPoint point;
        WorkCrew& crew;

        // The profile's value and slope at t; false where its fit has no maximum.
        bool at(double t, LikelihoodAt& out)
        {
            point.rating[program] = t;
            const FitOutcome outcome = newtonFit(layout, point, crew);
            if (!outcome.maximumFound) {
                return false;
            }
            point = outcome.point;
            out = likelihoodAt(layout, point, program, crew);
            return std::isfinite(out.value) && std::isfinite(out.slope);
        }
    };

    // Where a concave function of t, rising outward, falls to `target`: first outward steps
    // from `t` until it lies below, then Newton's steps, which from that side never pass the
    // root. `at` gives the value and the slope, false where it has none. NaN where not found.
    template <typename At> double rootFrom(double t, double outward, double target, At at)
    {
        LikelihoodAt here;
        if (!at(t, here)) {
            return NOT_A_NUMBER;
        }
        for (int step = 0; here.value >= target; ++step) {
            if (step == SEARCH_STEPS) {
                return NOT_A_NUMBER;
            }
            t -= outward * SEARCH_STEP;
            if (!at(t, here)) {
                return NOT_A_NUMBER;
            }
        }
        for (int step = 0; step < MAX_STEPS; ++step) {
            if (!(outward * here.slope > 0.0)) {
                return NOT_A_NUMBER;
            }
            const double move = (target - here.value) / here.slope;
            t += move;
            if (std::fabs(move) <= CONVERGED_STEP) {
                return t;
            }
            if (!at(t, here)) {
                return NOT_A_NUMBER;
            }
        }
        return NOT_A_NUMBER;
    }

    // The bound of `program`, `above` its core (else below), or NaN. `supremum` is the
    // likelihood of the fit, which the profile approaches without end where no program in
    // between has games inside its own component (NaN where that is not known).
    double boundOf(const ModelGames& all, const std::vector<std::uint8_t>& kept,
        const std::vector<std::uint8_t>& between,
        const std::vector<std::vector<ProgramIndex>>& members, const ModelSetup& setup,
        const FitPoint& fit, ProgramIndex program, bool above, double edge, double supremum,
        double z, WorkCrew& crew)
    {
        const ModelGames games = keptGames(all, kept);
        FitLayout layout = fitLayout(games, members, setup);
        bool alone = true;
        for (std::size_t p = 1; p < between.size(); ++p) {
            if (between[p]) {
                layout.free[p] = 1;
                alone = alone && p == program;
            }
        }
        layout.free[program] = 0;
        layout.forest = plantForest(games, layout.free);
        const double outward = above ? 1.0 : -1.0;

        Profile profile { layout, program, fit, crew };
        const FitPoint start = startPoint(layout, members, setup);
        if (!std::isfinite(profile.point.white)) {
            profile.point.white = start.white;
        }
        if (!std::isfinite(profile.point.draw)
            || (layout.drawFree && !(profile.point.draw > 0.0))) {
            profile.point.draw = start.draw;
        }
        if (setup.drawEstimated && !layout.drawFree) {
            profile.point.draw = 0.0;
        }
        const auto fitted = [&](double t, LikelihoodAt& out) { return profile.at(t, out); };
        if (alone && std::isfinite(supremum)) {
            // The others held where the fit has them first: a profile of the program's own
            // games, below the true one, so that its root lies outward of the true root, from
            // where one Newton step of the true profile comes back inside.
            ModelGames own;
            own.programCount = games.programCount;
            for (const PairGames& pair : games.pairs) {
                if (pair.low == program || pair.high == program) {
                    own.pairs.push_back(pair);
                }
            }
            listPairsOfPrograms(own);
            FitLayout ownLayout;
            ownLayout.games = &own;
            FitPoint held = profile.point;
            const double heldRoot
                = rootFrom(edge, outward, -0.5 * z * z, [&](double t, LikelihoodAt& out) {
                      held.rating[program] = t;
                      out = likelihoodAt(ownLayout, held, program, crew);
                      return std::isfinite(out.value) && std::isfinite(out.slope);
                  });
            if (std::isfinite(heldRoot)) {
                return rootFrom(heldRoot, outward, supremum - 0.5 * z * z, fitted);
            }
        }
        // The programs in between start half way from the core to the held rating.
        const auto placeBetween = [&](double t) {
            for (std::size_t p = 1; p < between.size(); ++p) {
                if (between[p] && p != program) {
                    profile.point.rating[p] = 0.5 * (edge + t);
                }
            }
        };
        LikelihoodAt far;
        placeBetween(edge + outward * FAR_AWAY);
        if (!profile.at(edge + outward * FAR_AWAY, far)) {
            return NOT_A_NUMBER;
        }
        placeBetween(edge);
        return rootFrom(edge, outward, far.value - 0.5 * z * z, fitted);
    }

} // namespace

bool boundsWanted(std::size_t unbounded, std::size_t pairs, std::size_t programs)
{
    return unbounded > 0
        && static_cast<double>(unbounded) * static_cast<double>(pairs + programs) <= MOST_WORK;
}

std::vector<double> profileBounds(const ModelGames& all, const std::vector<Bound>& bound,
    const Clusters& clusters, const ModelSetup& setup, const FitPoint& fit, double supremum,
    double z, WorkCrew& crew)
{
    const std::size_t programs = all.programCount;
    std::vector<double> result(programs + 1, NOT_A_NUMBER);
    double unbounded = 0.0;
    for (std::size_t p = 1; p <= programs; ++p) {
        unbounded += bound[p] == Bound::Above || bound[p] == Bound::Below ? 1.0 : 0.0;
    }
    if (!boundsWanted(static_cast<std::size_t>(unbounded), all.pairs.size(), programs)) {
        return result;
    }
    const Scored graph = scoredGraph(all);
    const std::vector<std::vector<ProgramIndex>> members = finiteMembers(clusters, bound);
    std::vector<std::uint8_t> finite(programs + 1, 0);
    for (std::size_t p = 1; p <= programs; ++p) {
        finite[p] = bound[p] == Bound::Finite;
    }
    // Who reaches each cluster's core, and whom it reaches; the core's highest and lowest
    // rating.
    std::vector<std::uint8_t> reachesCore(programs + 1, 0);
    std::vector<std::uint8_t> fromCore(programs + 1, 0);
    std::vector<double> top(std::size_t { clusters.count } + 1, NOT_A_NUMBER);
    std::vector<double> bottom(std::size_t { clusters.count } + 1, NOT_A_NUMBER);
    std::vector<ProgramIndex> unboundedPrograms;
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        const std::vector<ProgramIndex>& core = members[c];
        if (core.empty()) {
            continue;
        }
        reach(graph.backward, core, reachesCore);
        reach(graph.forward, core, fromCore);
        top[c] = -std::numeric_limits<double>::infinity();
        bottom[c] = std::numeric_limits<double>::infinity();
        for (const ProgramIndex p : core) {
            top[c] = std::max(top[c], fit.rating[p]);
            bottom[c] = std::min(bottom[c], fit.rating[p]);
        }
        for (const ProgramIndex p : clusters.membersOf(c)) {
            if (bound[p] == Bound::Above || bound[p] == Bound::Below) {
                unboundedPrograms.push_back(p);
            }
        }
    }
    // Each program's profile on its own, two at a time where there are two threads.
    forEachPiece(crew, unboundedPrograms.size(), 1, [&](std::size_t begin, std::size_t end) {
        WorkCrew alone(1);
        for (std::size_t k = begin; k < end; ++k) {
            const ProgramIndex p = unboundedPrograms[k];
            const ClusterIndex c = clusters.clusterOf[p];
            const bool above = bound[p] == Bound::Above;
            // Held at a rating, the program bounds those on a path between it and the core:
            // above, those it reaches that reach the core; below, those that reach it and
            // that the core reaches.
            std::vector<std::uint8_t> between(programs + 1, 0);
            reach(above ? graph.forward : graph.backward, { p }, between);
            std::vector<std::uint8_t> kept = finite;
            for (std::size_t q = 1; q <= programs; ++q) {
                between[q] = between[q] && !finite[q] && (above ? reachesCore[q] : fromCore[q]);
                kept[q] = kept[q] || between[q];
            }
            result[p] = boundOf(all, kept, between, members, setup, fit, p, above,
                above ? top[c] : bottom[c], supremum, z, alone);
        }
    });
    return result;
}

} // namespace varnok
