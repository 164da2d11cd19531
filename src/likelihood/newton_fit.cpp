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
        WorkCrew& crew, Evaluation& out)
    {
        evaluate(*layout.games, point, draws, wantLog, crew, out);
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
    std::vector<double> newtonStep(
        const FitLayout& layout, const Evaluation& at, double tolerance, WorkCrew& crew)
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
        const std::size_t limit = std::max<std::size_t>(200, std::min<std::size_t>(size, 50000));
        for (std::size_t iteration = 0; iteration < limit && rz > tolerance * tolerance * first;
             ++iteration) {
            multiply(layout, at, d, crew, q);
            project(layout, q);
            const double dq = dot(d, q);
            if (!(dq > 0.0)) {
                break;
            }
            const double alpha = rz / dq;
            for (std::size_t i = 0; i < size; ++i) {
                x[i] += alpha * d[i];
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
        for (std::size_t g = 0; g + 1 < layout.averagedStart.size(); ++g) {
            double sum = 0.0;
            for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
                sum += to.rating[layout.averaged[m]];
            }
            const double drift = sum
                    / static_cast<double>(layout.averagedStart[g + 1] - layout.averagedStart[g])
                - layout.average[g];
            for (std::size_t m = layout.averagedStart[g]; m < layout.averagedStart[g + 1]; ++m) {
                to.rating[layout.averaged[m]] -= drift;
            }
        }
        return to;
    }

    bool usable(const Evaluation& at)
    {
        return std::isfinite(dot(at.gradient, at.gradient))
            && (!at.hasLog || !std::isnan(at.logLikelihood));
    }

} // namespace

FitOutcome newtonFit(const FitLayout& layout, FitPoint start, WorkCrew& threads)
{
    WorkCrew alone(1);
    WorkCrew& crew = layout.games->pairOf.size() >= PARALLEL_ENTRIES ? threads : alone;
    FitOutcome outcome;
    outcome.point = std::move(start);
    const double draws = totalDraws(*layout.games);
    const double noMaximum = noMaximumBound(*layout.games);
    Evaluation at;
    Evaluation trial;
    evaluateFit(layout, outcome.point, draws, false, crew, at);
    const std::size_t programs = layout.free.size() - 1;
    double tolerance = LOOSEST_SOLVE;
    for (;;) {
        if (outcome.iterations == MAX_ITERATIONS) {
            outcome.maximumFound = false;
            return outcome;
        }
        ++outcome.iterations;
        std::vector<double> step = newtonStep(layout, at, tolerance, crew);
        double length = largest(step);
        if (length > MAX_STEP) {
            for (double& x : step) {
                x *= MAX_STEP / length;
            }
            length = MAX_STEP;
        }
        // D stays above 0, where the likelihood of a draw vanishes: at most half way there.
        const double drawStep = step[programs + 2];
        if (layout.drawFree && outcome.point.draw + drawStep <= 0.5 * outcome.point.draw) {
            const double shrink = -0.5 * outcome.point.draw / drawStep;
            for (double& x : step) {
                x *= shrink;
            }
            length *= shrink;
        }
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

bool finiteLikelihood(const FitLayout& layout, const FitPoint& point, WorkCrew& threads)
{
    WorkCrew alone(1);
    WorkCrew& crew = layout.games->pairOf.size() >= PARALLEL_ENTRIES ? threads : alone;
    Evaluation at;
    evaluateFit(layout, point, totalDraws(*layout.games), true, crew, at);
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
