#include "likelihood/newton_fit.h"

#include "likelihood/forest_preconditioner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    // The fit stops after a step that moved no parameter by more than this, in Elo.
    constexpr double CONVERGED_STEP = 0.001;
    // A step that would move some parameter further is shortened to this length: far from
    // the maximum a Newton step of the logistic likelihood can overshoot wildly.
    constexpr double MAX_STEP = 500.0;
    // A step up to this length whose slope at its end falls no steeper than it rose at its
    // start is taken without checking that the likelihood rose: there the likelihood is as
    // good as its quadratic model, for which that slope means it did, and the check costs a
    // logarithm per game.
    constexpr double TRUSTED_STEP = 100.0;
    // |A| or D past 400 log10(games) + NO_MAXIMUM_MARGIN, or past NO_MAXIMUM_ELO, has no finite
    // maximum behind it: a result of a probability of 10^(-|A| / 400) or so would not be seen
    // in the games, which the maximum would need. Where the likelihood rises without end, the
    // probabilities it drives to 0 fall below the precision of a double near 10^(-3200 / 400):
    // there the steps stop moving, and the bound has to come before.
    constexpr double NO_MAXIMUM_MARGIN = 1000.0;
    constexpr double NO_MAXIMUM_ELO = 3000.0;
    constexpr std::int32_t MAX_ITERATIONS = 500;
    // Conjugate gradients stop when the residual (in the preconditioned norm) has fallen to
    // this share of the first one times the length of the last step, within these bounds: a
    // step far from the maximum need not be exact, the last ones are (inexact Newton).
    constexpr double SOLVE_TOLERANCE = 1e-4;
    constexpr double LOOSEST_SOLVE = 1e-2;
    constexpr double TIGHTEST_SOLVE = 1e-10;
    // The pieces of the work, fixed so that sums over them never depend on the threads.
    constexpr std::size_t PROGRAM_PIECE = 512;
    // Below this many entries of the programs' lists of pairs a product of the information
    // is done on one thread: handing it over would cost more.
    constexpr std::size_t PARALLEL_ENTRIES = 50000;
    // A likelihood that is not concave: a step that should raise it by less than this share of
    // its value (its rounding) is taken on the slope at its end, as a concave one's is.
    constexpr double RISE_RESOLUTION = 1e-9;
    // The most stationary points a fit leaves, and the lengths (Elo, along a direction whose
    // largest entry is 1) it tries in leaving one, largest first.
    constexpr std::int32_t MOST_SADDLES = 20;
    constexpr double SADDLE_MOVES[] = { 64.0, 32.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5 };
    // The conjugate gradients that look for a direction along which the likelihood curves up:
    // at most this many, stopping where the residual has fallen to this share of the first.
    constexpr std::size_t SADDLE_SEARCH_STEPS = 200;
    constexpr double SADDLE_SEARCH_TOLERANCE = 1e-8;

    double noMaximumBound(const ModelGames& games)
    {
        double all = 0.0;
        for (const PairGames& pair : games.pairs) {
            all += realGames(pair) + 2.0 * pair.virtualDraws;
        }
        return std::min(NO_MAXIMUM_ELO, 400.0 * std::log10(std::max(all, 10.0)) + NO_MAXIMUM_MARGIN);
    }

    // The anchors' priors at `point`, added to the terms of the games: -(r - c) w to the
    // gradient, w to the information's diagonal, -(r - c)^2 w / 2 to the log-likelihood.
    void addPriors(const FitLayout& layout, const FitPoint& point, Evaluation& at)
    {
        for (std::size_t p = 0; p < layout.priorWeight.size(); ++p) {
            const double w = layout.priorWeight[p];
            if (w > 0.0) {
                const double offset = point.rating[p] - layout.priorCentre[p];
                at.gradient[p] -= w * offset;
                at.diagonal[p] += w;
                if (at.hasLog) {
                    at.logLikelihood -= 0.5 * w * (offset * offset);
                }
            }
        }
    }

    // The terms of the layout's games and of its priors at `point`.
    void evaluateFit(const FitLayout& layout, const FitPoint& point, double draws, bool wantLog,
        WorkCrew& crew, Evaluation& out, Curvature curvature = Curvature::Observed,
        bool drawFree = true)
    {
        evaluate(*layout.games, point, draws, wantLog, crew, out, curvature, drawFree);
        addPriors(layout, point, out);
    }

    // Keeps only what the layout varies, with each averaged group summing to zero.
    void project(const FitLayout& layout, std::vector<double>& v)
    {
        const std::size_t programs = layout.free.size() - 1;
        for (std::size_t p = 0; p <= programs; ++p) {
            if (!layout.free[p]) {
                v[p] = 0.0;
            }
        }
        for (std::size_t g = 0; g + 1 < layout.averagedStart.size(); ++g) {
            double sum = 0.0;
            for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
                sum += v[layout.averaged[m]];
            }
            const double mean
                = sum / static_cast<double>(layout.averagedStart[g + 1] - layout.averagedStart[g]);
            for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
                v[layout.averaged[m]] -= mean;
            }
        }
        if (!layout.whiteFree) {
            v[programs + 1] = 0.0;
        }
        if (!layout.drawFree) {
            v[programs + 2] = 0.0;
        }
    }

    double dot(const std::vector<double>& a, const std::vector<double>& b)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += a[i] * b[i];
        }
        return sum;
    }

    // out = H v over the free parameters, v zero elsewhere.
    void multiply(const FitLayout& layout, const Evaluation& at, const std::vector<double>& v,
        WorkCrew& crew, std::vector<double>& out)
    {
        const ModelGames& games = *layout.games;
        const std::size_t programs = games.programCount;
        const double vWhite = v[programs + 1];
        const double vDraw = v[programs + 2];
        forEachPiece(crew, programs + 1, PROGRAM_PIECE, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                if (!layout.free[p]) {
                    out[p] = 0.0;
                    continue;
                }
                double sum = 0.0;
                const double own = v[p];
                for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                    sum += at.weight[k] * (own - v[games.other[k]]);
                }
                out[p] = (sum + at.white[p] * vWhite) + at.draw[p] * vDraw;
                if (!layout.priorWeight.empty() && layout.priorWeight[p] > 0.0) {
                    out[p] += layout.priorWeight[p] * own;
                }
            }
        });
        double white = 0.0;
        double draw = 0.0;
        for (std::size_t p = 1; p <= programs; ++p) {
            white += at.white[p] * v[p];
            draw += at.draw[p] * v[p];
        }
        out[programs + 1] = (white + at.diagonal[programs + 1] * vWhite) + at.whiteDraw * vDraw;
        out[programs + 2] = (draw + at.whiteDraw * vWhite) + at.diagonal[programs + 2] * vDraw;
    }

    // The Newton step: H step = gradient over the free parameters, by conjugate gradients.
    // `curvedUp`, when given, says whether a direction along which H is not positive stopped
    // them.
    std::vector<double> newtonStep(const FitLayout& layout, const Evaluation& at,
        double tolerance, WorkCrew& crew, bool* curvedUp = nullptr)
    {
        const std::size_t size = at.gradient.size();
        std::vector<double> r = at.gradient;
        project(layout, r);
        std::vector<double> x(size, 0.0);
        std::vector<double> z(size);
        std::vector<double> q(size);
        std::vector<double> pivot;
        forestPivots(layout.forest, at, pivot);
        const auto precondition = [&] {
            solveForest(layout.forest, at, pivot, r, z);
            const std::size_t programs = layout.free.size() - 1;
            for (std::size_t i = programs + 1; i < size; ++i) {
                z[i] = at.diagonal[i] > 0.0 ? r[i] / at.diagonal[i] : 0.0;
            }
            project(layout, z);
        };
        precondition();
        std::vector<double> d = z;
        double rz = dot(r, z);
        const double first = rz;
        // Where the preconditioner is not positive (information that curves up) the iteration
        // has no meaning.
        if (curvedUp != nullptr && rz < 0.0) {
            *curvedUp = true;
            return x;
        }
        const std::size_t limit = std::max<std::size_t>(200, std::min<std::size_t>(size, 50000));
        for (std::size_t iteration = 0; iteration < limit && rz > tolerance * tolerance * first;
             ++iteration) {
            multiply(layout, at, d, crew, q);
            project(layout, q);
            const double dq = dot(d, q);
            if (!(dq > 0.0)) {
                if (curvedUp != nullptr) {
                    *curvedUp = true;
                }
                break;
            }
            const double alpha = rz / dq;
            for (std::size_t i = 0; i < size; ++i) {
                x[i] += alpha * d[i];
                r[i] -= alpha * q[i];
            }
            precondition();
            const double next = dot(r, z);
            if (curvedUp != nullptr && next < 0.0) {
                *curvedUp = true;
                break;
            }
            const double beta = next / rz;
            rz = next;
            for (std::size_t i = 0; i < size; ++i) {
                d[i] = z[i] + beta * d[i];
            }
        }
        return x;
    }

    double largest(const std::vector<double>& v)
    {
        double most = 0.0;
        for (const double x : v) {
            most = std::max(most, std::fabs(x));
        }
        return most;
    }

    // Shortens a Newton step to at most MAX_STEP Elo in any coordinate and, D staying above 0
    // where the likelihood of a draw vanishes, to at most half way there; returns its length.
    double boundStep(const FitLayout& layout, const FitPoint& point, std::vector<double>& step)
    {
        double length = largest(step);
        if (length > MAX_STEP) {
            for (double& x : step) {
                x *= MAX_STEP / length;
            }
            length = MAX_STEP;
        }
        const double drawStep = step[layout.free.size() + 1];
        if (layout.drawFree && point.draw + drawStep <= 0.5 * point.draw) {
            const double shrink = -0.5 * point.draw / drawStep;
            for (double& x : step) {
                x *= shrink;
            }
            length *= shrink;
        }
        return length;
    }

    FitPoint stepped(const FitLayout& layout, const FitPoint& from, const std::vector<double>& step)
    {
        FitPoint to = from;
        const std::size_t programs = layout.free.size() - 1;
        for (std::size_t p = 1; p <= programs; ++p) {
            if (layout.free[p]) {
                to.rating[p] += step[p];
            }
        }
        to.white += step[programs + 1];
        to.draw += step[programs + 2];
        // Rounding must not move an average off its value over many steps.
        recentre(layout, to.rating);
        return to;
    }

    bool usable(const Evaluation& at)
    {
        return std::isfinite(dot(at.gradient, at.gradient))
            && (!at.hasLog || !std::isnan(at.logLikelihood));
    }

    // The fit of a concave likelihood: the Rao-Kupper model with the classic prior.
    FitOutcome concaveFit(const FitLayout& layout, FitPoint start, WorkCrew& crew)
    {
    FitOutcome outcome;
    outcome.point = std::move(start);
    const double draws = totalDraws(*layout.games);
    const double noMaximum = noMaximumBound(*layout.games);
    Evaluation at;
    Evaluation trial;
    evaluateFit(layout, outcome.point, draws, false, crew, at);
    double tolerance = LOOSEST_SOLVE;
    for (;;) {
        if (outcome.iterations == MAX_ITERATIONS) {
            outcome.maximumFound = false;
            return outcome;
        }
        ++outcome.iterations;
        std::vector<double> step = newtonStep(layout, at, tolerance, crew);
        double length = boundStep(layout, outcome.point, step);
        FitPoint next = stepped(layout, outcome.point, step);
        evaluateFit(layout, next, draws, false, crew, trial);
        // The likelihood is concave: a slope still upwards at the end of the step means it
        // rose all along. Otherwise a long step is checked, and halved until it rises.
        const double rise = dot(at.gradient, step);
        const double slope = dot(trial.gradient, step);
        if (!(usable(trial) && (slope >= 0.0 || (length <= TRUSTED_STEP && slope >= -rise)))) {
            if (!at.hasLog) {
                evaluateFit(layout, outcome.point, draws, true, crew, at);
            }
            evaluateFit(layout, next, draws, true, crew, trial);
            while (!(usable(trial) && trial.logLikelihood >= at.logLikelihood)
                && length > CONVERGED_STEP) {
                for (double& x : step) {
                    x *= 0.5;
                }
                length *= 0.5;
                next = stepped(layout, outcome.point, step);
                evaluateFit(layout, next, draws, true, crew, trial);
            }
            if (!usable(trial)) {
                outcome.maximumFound = false;
                return outcome;
            }
        }
        outcome.point = std::move(next);
        std::swap(at, trial);
        // Only an estimate runs off: a value given stays where it was given.
        if ((layout.whiteFree && std::fabs(outcome.point.white) > noMaximum)
            || (layout.drawFree && outcome.point.draw > noMaximum)) {
            outcome.maximumFound = false;
            return outcome;
        }
        if (length <= CONVERGED_STEP) {
            return outcome;
        }
        tolerance = std::clamp(SOLVE_TOLERANCE * length, TIGHTEST_SOLVE, LOOSEST_SOLVE);
    }
    }

    // Takes the share of the relative virtual draws out of A and D's information, or puts it
    // back.
    void relativeShare(Evaluation& at, std::size_t programs, double sign)
    {
        at.diagonal[programs + 1] += sign * at.relativeWhiteWhite;
        at.whiteDraw += sign * at.relativeWhiteDraw;
        at.diagonal[programs + 2] += sign * at.relativeDrawDraw;
    }

    // A free parameter along which the likelihood curves up at `at` (the observed information),
    // or else a direction found by conjugate gradients on H x = b (b a fixed spread of +-1),
    // preconditioned by `steps` (positive definite): where H is not positive definite its
    // lowest eigenvalue shows in their first steps, as a search direction along which it is
    // not positive. Empty when none is found. Projected.
    std::vector<double> curvingUp(const FitLayout& layout, const Evaluation& at,
        const Evaluation& steps, bool full, WorkCrew& crew)
    {
        const std::size_t size = at.gradient.size();
        const std::size_t programs = layout.free.size() - 1;
        std::vector<double> q(size);
        std::size_t lowest = size;
        for (std::size_t p = 1; p < size; ++p) {
            const bool free = p <= programs ? layout.free[p] != 0
                : p == programs + 1         ? layout.whiteFree
                                            : layout.drawFree;
            if (free && !(at.diagonal[p] > 0.0)
                && (lowest == size || at.diagonal[p] < at.diagonal[lowest])) {
                lowest = p;
            }
        }
        if (lowest < size) {
            std::vector<double> d(size, 0.0);
            d[lowest] = 1.0;
            project(layout, d);
            multiply(layout, at, d, crew, q);
            project(layout, q);
            if (dot(d, q) < 0.0) {
                return d;
            }
        }
        if (!full) {
            return {};
        }
        std::vector<double> r(size);
        for (std::size_t p = 0; p < size; ++p) {
            r[p] = ((p * 0x9E3779B97F4A7C15ULL) >> 63) != 0 ? 1.0 : -1.0;
        }
        project(layout, r);
        std::vector<double> pivot;
        forestPivots(layout.forest, steps, pivot);
        std::vector<double> z(size);
        const auto precondition = [&] {
            solveForest(layout.forest, steps, pivot, r, z);
            for (std::size_t i = programs + 1; i < size; ++i) {
                z[i] = steps.diagonal[i] > 0.0 ? r[i] / steps.diagonal[i] : 0.0;
            }
            project(layout, z);
        };
        precondition();
        std::vector<double> d = z;
        double rz = dot(r, z);
        const double first = rz;
        for (std::size_t step = 0; step < SADDLE_SEARCH_STEPS
             && rz > SADDLE_SEARCH_TOLERANCE * SADDLE_SEARCH_TOLERANCE * first;
             ++step) {
            multiply(layout, at, d, crew, q);
            project(layout, q);
            const double dq = dot(d, q);
            if (dq < 0.0) {
                return d;
            }
            if (!(dq > 0.0)) {
                break;
            }
            const double alpha = rz / dq;
            for (std::size_t i = 0; i < size; ++i) {
                r[i] -= alpha * q[i];
            }
            precondition();
            const double next = dot(r, z);
            const double beta = next / rz;
            rz = next;
            for (std::size_t i = 0; i < size; ++i) {
                d[i] = z[i] + beta * d[i];
            }
        }
        return {};
    }

    // What the safeguarded fit keeps of its point: the evaluation there (observed) and the
    // log-likelihood, once it is needed.
    struct FitState {
        FitOutcome outcome;
        Evaluation at;
        double likelihood = 0.0;
        bool hasLikelihood = false;
    };

    // Where the steps stopped, a direction along which the likelihood curves up is followed,
    // the longest move first, to where it is higher. Whether it was.
    bool leaveSaddle(const FitLayout& layout, FitState& state, double draws, WorkCrew& crew)
    {
        std::vector<double> direction;
        if (state.at.cut) {
            Evaluation steps;
            evaluateFit(layout, state.outcome.point, draws, false, crew, steps, Curvature::Steps,
                layout.drawFree);
            direction = curvingUp(layout, state.at, steps,
                layout.saddleCheck == SaddleCheck::Full, crew);
        } else {
            direction = curvingUp(layout, state.at, state.at,
                layout.saddleCheck == SaddleCheck::Full, crew);
        }
        const double length = largest(direction);
        if (!(length > 0.0)) {
            return false;
        }
        if (!state.hasLikelihood) {
            state.likelihood = fitLogLikelihood(layout, state.outcome.point, crew);
            state.hasLikelihood = true;
        }
        for (const double move : SADDLE_MOVES) {
            for (const double sign : { 1.0, -1.0 }) {
                std::vector<double> step = direction;
                for (double& x : step) {
                    x *= sign * move / length;
                }
                FitPoint to = stepped(layout, state.outcome.point, step);
                if (layout.drawFree && !(to.draw > 0.0)) {
                    continue;
                }
                const double likelihood = fitLogLikelihood(layout, to, crew);
                if (likelihood > state.likelihood) {
                    Evaluation there;
                    evaluateFit(layout, to, draws, false, crew, there, Curvature::Observed,
                        layout.drawFree);
                    if (!usable(there)) {
                        continue;
                    }
                    state.outcome.point = std::move(to);
                    state.at = std::move(there);
                    state.likelihood = likelihood;
                    return true;
                }
            }
        }
        return false;
    }

    // Whether a step from `at` to `trial` raised the likelihood, as far as can be told without
    // its value: for the Rao-Kupper model, whose pairs' share is concave, when that share's
    // slope at the end of the step and the relative term's own rise add up to no fall (the
    // share rose by at least that slope); for any, as the concave fit trusts a short step,
    // when the step solved the system of the observed information (near a maximum the
    // likelihood is its quadratic model) and the slope at its end falls no steeper than it
    // rose.
    bool trustedRise(const FitLayout& layout, const Evaluation& at, const Evaluation& trial,
        const std::vector<double>& step, double length, bool observedSystem)
    {
        const std::size_t programs = layout.free.size() - 1;
        const double slope = dot(trial.gradient, step);
        if (layout.games->model == OutcomeModel::RaoKupper) {
            const double relativeSlope
                = trial.relativeWhite * step[programs + 1] + trial.relativeDraw * step[programs + 2];
            if ((slope - relativeSlope) + (trial.relativeValue - at.relativeValue) >= 0.0) {
                return true;
            }
        }
        return observedSystem && length <= TRUSTED_STEP && slope >= -dot(at.gradient, step);
    }

    // The step of the safeguarded fit from `at` (the observed information): the Newton step of
    // its system where that is positive definite (the conjugate gradients meet no direction in
    // which it is not, and the step goes up the gradient); otherwise of the system with each
    // colour order's share cut to its positive part, and without the relative term's share
    // where that is not positive definite either. Whether it was the observed one.
    bool safeStep(const FitLayout& layout, const FitPoint& point, Evaluation& at, double draws,
        double tolerance, WorkCrew& crew, std::vector<double>& step)
    {
        const std::size_t programs = layout.free.size() - 1;
        bool curvedUp = false;
        step = newtonStep(layout, at, tolerance, crew, &curvedUp);
        if (!curvedUp && dot(at.gradient, step) > 0.0) {
            return true;
        }
        Evaluation cut;
        Evaluation& steps = at.cut ? cut : at;
        if (at.cut) {
            evaluateFit(layout, point, draws, false, crew, cut, Curvature::Steps, layout.drawFree);
            curvedUp = false;
            step = newtonStep(layout, steps, tolerance, crew, &curvedUp);
            if (!curvedUp && dot(at.gradient, step) > 0.0) {
                return false;
            }
        }
        relativeShare(steps, programs, -1.0);
        step = newtonStep(layout, steps, tolerance, crew);
        relativeShare(steps, programs, 1.0);
        return false;
    }

    // The fit of a likelihood that may not be concave: the logistic model, or relative virtual
    // draws, whose term at equal ratings curves up in A and D. Each step is safeStep's; one that
    // trustedRise does not vouch for is checked on the likelihood and halved until it rises,
    // save one too short to raise it beyond its rounding. Where the steps stop, a direction
    // along which the likelihood curves up leads away from a saddle.
    FitOutcome safeguardedFit(
        const FitLayout& layout, FitPoint start, WorkCrew& crew, Evaluation* last)
    {
        FitState state;
        state.outcome.point = std::move(start);
        FitOutcome& outcome = state.outcome;
        const ModelGames& games = *layout.games;
        const double draws = totalDraws(games);
        const double noMaximum = noMaximumBound(games);
        Evaluation& at = state.at;
        Evaluation trial;
        // Where the evaluation at the end is asked for, the log-likelihood too at a step short
        // enough to settle the fit: a choice of the prior weighs the fit by it.
        const auto observe = [&](const FitPoint& point, Evaluation& out, bool settled = false) {
            evaluateFit(layout, point, draws, settled && last != nullptr, crew, out,
                Curvature::Observed, layout.drawFree);
        };
        observe(outcome.point, at);
        double tolerance = LOOSEST_SOLVE;
        std::vector<double> step;
        for (;;) {
            if (outcome.iterations == MAX_ITERATIONS) {
                outcome.maximumFound = false;
                return outcome;
            }
            ++outcome.iterations;
            const bool observedSystem
                = safeStep(layout, outcome.point, at, draws, tolerance, crew, step);
            double length = boundStep(layout, outcome.point, step);
            FitPoint next = stepped(layout, outcome.point, step);
            observe(next, trial, length <= CONVERGED_STEP);
            double likelihood = 0.0;
            bool hasLikelihood = false;
            if (!(usable(trial) && trustedRise(layout, at, trial, step, length, observedSystem))) {
                if (!state.hasLikelihood) {
                    state.likelihood = fitLogLikelihood(layout, outcome.point, crew);
                    state.hasLikelihood = true;
                }
                likelihood = fitLogLikelihood(layout, next, crew);
                hasLikelihood = true;
                const double rise = dot(at.gradient, step);
                const bool slight = length <= TRUSTED_STEP
                    && rise <= RISE_RESOLUTION * (1.0 + std::fabs(state.likelihood));
                bool accepted = usable(trial)
                    && (likelihood >= state.likelihood
                        || (slight && dot(trial.gradient, step) >= -rise));
                bool halved = false;
                while (!accepted && length > CONVERGED_STEP) {
                    for (double& x : step) {
                        x *= 0.5;
                    }
                    length *= 0.5;
                    next = stepped(layout, outcome.point, step);
                    likelihood = fitLogLikelihood(layout, next, crew);
                    accepted = likelihood >= state.likelihood;
                    halved = true;
                }
                if (halved) {
                    observe(next, trial, length <= CONVERGED_STEP);
                }
                if (!usable(trial) || std::isnan(likelihood)) {
                    outcome.maximumFound = false;
                    return outcome;
                }
            }
            outcome.point = std::move(next);
            std::swap(at, trial);
            state.likelihood = likelihood;
            state.hasLikelihood = hasLikelihood;
            if ((layout.whiteFree && std::fabs(outcome.point.white) > noMaximum)
                || (layout.drawFree && outcome.point.draw > noMaximum)) {
                outcome.maximumFound = false;
                return outcome;
            }
            if (length > CONVERGED_STEP) {
                tolerance = std::clamp(SOLVE_TOLERANCE * length, TIGHTEST_SOLVE, LOOSEST_SOLVE);
                continue;
            }
            if (layout.saddleCheck != SaddleCheck::None && outcome.saddlesLeft < MOST_SADDLES
                && leaveSaddle(layout, state, draws, crew)) {
                ++outcome.saddlesLeft;
                tolerance = LOOSEST_SOLVE;
                continue;
            }
            if (last != nullptr) {
                *last = std::move(at);
            }
            return outcome;
        }
    }

} // namespace

FitOutcome newtonFit(const FitLayout& layout, FitPoint start, WorkCrew& threads, Evaluation* last)
{
    WorkCrew alone(1);
    WorkCrew& crew = layout.games->pairOf.size() >= PARALLEL_ENTRIES ? threads : alone;
    const ModelGames& games = *layout.games;
    if (games.model == OutcomeModel::RaoKupper && !games.relative) {
        FitOutcome outcome = concaveFit(layout, std::move(start), crew);
        if (last != nullptr) {
            evaluateFit(layout, outcome.point, totalDraws(games), false, crew, *last);
        }
        return outcome;
    }
    return safeguardedFit(layout, std::move(start), crew, last);
}

void recentre(const FitLayout& layout, std::vector<double>& rating)
{
    for (std::size_t g = 0; g + 1 < layout.averagedStart.size(); ++g) {
        double sum = 0.0;
        for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
            sum += rating[layout.averaged[m]];
        }
        const double drift = sum
                / static_cast<double>(layout.averagedStart[g + 1] - layout.averagedStart[g])
            - layout.average[g];
        for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
            rating[layout.averaged[m]] -= drift;
        }
    }
}

double fitLogLikelihood(const FitLayout& layout, const FitPoint& point, WorkCrew& crew)
{
    double value = logLikelihood(*layout.games, point, crew);
    for (std::size_t p = 0; p < layout.priorWeight.size(); ++p) {
        const double w = layout.priorWeight[p];
        if (w > 0.0) {
            const double offset = point.rating[p] - layout.priorCentre[p];
            value -= 0.5 * w * (offset * offset);
        }
    }
    return value;
}

FitPoint centred(const FitLayout& layout, FitPoint point)
{
    const std::vector<double> none(point.rating.size() + 2, 0.0);
    return stepped(layout, point, none);
}

bool finiteLikelihood(const FitLayout& layout, const FitPoint& point, WorkCrew& threads)
{
    WorkCrew alone(1);
    WorkCrew& crew = layout.games->pairOf.size() >= PARALLEL_ENTRIES ? threads : alone;
    const ModelGames& games = *layout.games;
    if (games.model != OutcomeModel::RaoKupper || games.relative) {
        return std::isfinite(fitLogLikelihood(layout, point, crew));
    }
    Evaluation at;
    evaluateFit(layout, point, totalDraws(games), true, crew, at);
    return std::isfinite(at.logLikelihood);
}

LikelihoodAt likelihoodAt(
    const FitLayout& layout, const FitPoint& point, ProgramIndex program, WorkCrew& threads)
{
    WorkCrew alone(1);
    WorkCrew& crew = layout.games->pairOf.size() >= PARALLEL_ENTRIES ? threads : alone;
    Evaluation at;
    evaluateFit(layout, point, totalDraws(*layout.games), true, crew, at);
    return { at.logLikelihood, at.gradient[program] };
}

} // namespace varnok
