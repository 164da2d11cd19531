#include "likelihood/newton_fit.h"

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
    constexpr std::size_t PAIR_PIECE = 4096;
    constexpr std::size_t PROGRAM_PIECE = 512;
    // Below this many entries of the programs' lists of pairs a product of the information
    // is done on one thread: handing it over would cost more.
    constexpr std::size_t PARALLEL_ENTRIES = 50000;
    // A root of the preconditioner's forest whose pivot is below this share of its diagonal
    // has none: its tree had nothing else on the diagonal, and its level is free.
    constexpr double ROOT_PIVOT = 1e-9;

    // Each pair's share of the gradient and the information, from the lower program's side
    // (the higher one's is the negative, its weight the same).
    struct PairTerms {
        double weight = 0.0; // in the ratings' Laplacian
        double gradient = 0.0; // of the lower program's rating
        double white = 0.0; // information with A
        double draw = 0.0; // information with D
    };

    // What sums over the pairs: A and D's gradient and information, and the log-likelihood.
    struct PairSums {
        double gradientWhite = 0.0;
        double gradientDraw = 0.0;
        double whiteWhite = 0.0;
        double whiteDraw = 0.0;
        double drawDraw = 0.0;
        double logLikelihood = 0.0;

        void add(const PairSums& other)
        {
            gradientWhite += other.gradientWhite;
            gradientDraw += other.gradientDraw;
            whiteWhite += other.whiteWhite;
            whiteDraw += other.whiteDraw;
            drawDraw += other.drawDraw;
            logLikelihood += other.logLikelihood;
        }
    };

    // One colour order's logistic terms: with e = exp(-u), P(White wins) = 1 / (1 + e);
    // likewise f = exp(-v) for Black. Returns dL/du, dL/dv and the information in u and v.
    struct OrderTerms {
        double gu = 0.0;
        double gv = 0.0;
        double hu = 0.0;
        double hv = 0.0;
    };

    inline OrderTerms orderTerms(double e, double f, const double (&n)[3], double virtualDraws,
        bool wantLog, double& logLikelihood)
    {
        const double draws = n[DRAWN] + virtualDraws;
        // p = 1 / (1 + e) and 1 - p = e / (1 + e): one division each, and the limits where e
        // is infinite (an overflow of a rating difference far out of reach) set apart.
        double p = 1.0 / (1.0 + e);
        double pc = e * p;
        if (!(e <= std::numeric_limits<double>::max())) {
            p = 0.0;
            pc = 1.0;
        }
        double q = 1.0 / (1.0 + f);
        double qc = f * q;
        if (!(f <= std::numeric_limits<double>::max())) {
            q = 0.0;
            qc = 1.0;
        }
        OrderTerms terms;
        terms.gu = n[WHITE_WON] * pc - draws * p;
        terms.gv = n[BLACK_WON] * qc - draws * q;
        terms.hu = (n[WHITE_WON] + draws) * (p * pc);
        terms.hv = (n[BLACK_WON] + draws) * (q * qc);
        if (wantLog) {
            // ln P(White wins) = -ln(1 + e); ln P(draw) = ln(1 - exp(-2 d)) + ln(1 - p)
            // + ln(1 - q), the first part summed once for all draws.
            if (n[WHITE_WON] > 0.0) {
                logLikelihood -= n[WHITE_WON] * std::log1p(e);
            }
            if (n[BLACK_WON] > 0.0) {
                logLikelihood -= n[BLACK_WON] * std::log1p(f);
            }
            if (draws > 0.0) {
                // ln(1 - p) = -ln(1 + 1 / e) = ln(e p)
                logLikelihood += draws * (std::log(pc) + std::log(qc));
            }
        }
        return terms;
    }

    // The scale factors of a point: exp(-k A) and exp(k D).
    struct PointFactors {
        double white = 1.0;
        double whiteInverse = 1.0;
        double draw = 1.0;
    };

    PointFactors pointFactors(double white, double draw)
    {
        PointFactors factors;
        factors.white = std::exp(-ELO_TO_LOGIT * white);
        factors.whiteInverse = std::exp(ELO_TO_LOGIT * white);
        factors.draw = std::exp(ELO_TO_LOGIT * draw);
        return factors;
    }

    PairTerms pairTerms(const PairGames& pair, double difference, const PointFactors& factors,
        bool wantLog, PairSums& sums)
    {
        constexpr double K = ELO_TO_LOGIT;
        constexpr double K2 = ELO_TO_LOGIT * ELO_TO_LOGIT;
        // u = k (x + A - D) and v = k (-x - A - D) with x = r_low - r_high when `low` has
        // White; x changes sign when `high` has. One exponential serves all four.
        const double t = std::exp(-K * difference);
        const double ti = 1.0 / t;
        const OrderTerms first = orderTerms((t * factors.white) * factors.draw,
            (ti * factors.whiteInverse) * factors.draw, pair.lowWhite, pair.virtualDraws, wantLog,
            sums.logLikelihood);
        const OrderTerms second = orderTerms((ti * factors.white) * factors.draw,
            (t * factors.whiteInverse) * factors.draw, pair.highWhite, pair.virtualDraws, wantLog,
            sums.logLikelihood);
        PairTerms terms;
        const double all = ((first.hu + first.hv) + second.hu) + second.hv;
        terms.weight = K2 * all;
        terms.gradient = K * (((first.gu - first.gv) - second.gu) + second.gv);
        terms.white = K2 * (((first.hu + first.hv) - second.hu) - second.hv);
        terms.draw = K2 * (((first.hv - first.hu) + second.hu) - second.hv);
        sums.gradientWhite += K * (((first.gu - first.gv) + second.gu) - second.gv);
        sums.gradientDraw -= K * (((first.gu + first.gv) + second.gu) + second.gv);
        sums.whiteWhite += K2 * all;
        sums.whiteDraw += K2 * (((first.hv - first.hu) + second.hv) - second.hu);
        sums.drawDraw += K2 * all;
        return terms;
    }

    // Everything the Newton step needs at a point, by program and for A and D.
    struct Evaluation {
        std::vector<PairTerms> pairs;
        std::vector<double> gradient; // by program index, then A at n + 1 and D at n + 2
        std::vector<double> diagonal; // the information's diagonal, laid out alike
        std::vector<double> white; // by program index: information with A
        std::vector<double> draw; // with D
        std::vector<double> weight; // by entry of games.pairOf: the pair's weight
        double whiteDraw = 0.0;
        double logLikelihood = 0.0;
        bool hasLog = false;
    };

    double noMaximumBound(const ModelGames& games)
    {
        double all = 0.0;
        for (const PairGames& pair : games.pairs) {
            all += realGames(pair) + 2.0 * pair.virtualDraws;
        }
        return std::min(NO_MAXIMUM_ELO, 400.0 * std::log10(std::max(all, 10.0)) + NO_MAXIMUM_MARGIN);
    }

    double totalDraws(const ModelGames& games)
    {
        double draws = 0.0;
        for (const PairGames& pair : games.pairs) {
            draws += pair.lowWhite[DRAWN] + pair.highWhite[DRAWN] + 2.0 * pair.virtualDraws;
        }
        return draws;
    }

    void evaluate(const FitLayout& layout, const FitPoint& point, double draws, bool wantLog,
        WorkCrew& crew, Evaluation& out)
    {
        const ModelGames& games = *layout.games;
        const std::size_t programs = games.programCount;
        out.pairs.resize(games.pairs.size());
        std::vector<PairSums> pieces(pieceCount(games.pairs.size(), PAIR_PIECE));
        const PointFactors factors = pointFactors(point.white, point.draw);
        forEachPiece(crew, games.pairs.size(), PAIR_PIECE, [&](std::size_t begin, std::size_t end) {
            PairSums& sums = pieces[begin / PAIR_PIECE];
            for (std::size_t e = begin; e < end; ++e) {
                const PairGames& pair = games.pairs[e];
                out.pairs[e] = pairTerms(pair, point.rating[pair.low] - point.rating[pair.high],
                    factors, wantLog, sums);
            }
        });
        PairSums sums;
        for (const PairSums& piece : pieces) {
            sums.add(piece);
        }
        out.gradient.assign(programs + 3, 0.0);
        out.diagonal.assign(programs + 3, 0.0);
        out.white.assign(programs + 1, 0.0);
        out.draw.assign(programs + 1, 0.0);
        out.weight.resize(games.pairOf.size());
        forEachPiece(crew, programs + 1, PROGRAM_PIECE, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = std::max<std::size_t>(begin, 1); p < end; ++p) {
                double gradient = 0.0;
                double diagonal = 0.0;
                double white = 0.0;
                double draw = 0.0;
                for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                    const PairTerms& terms = out.pairs[games.pairOf[k]];
                    out.weight[k] = terms.weight;
                    diagonal += terms.weight;
                    if (games.other[k] > p) {
                        gradient += terms.gradient;
                        white += terms.white;
                        draw += terms.draw;
                    } else {
                        gradient -= terms.gradient;
                        white -= terms.white;
                        draw -= terms.draw;
                    }
                }
                out.gradient[p] = gradient;
                out.diagonal[p] = diagonal;
                out.white[p] = white;
                out.draw[p] = draw;
            }
        });
        // The draws' own term, N0 ln(1 - exp(-2 k D)), with its derivatives in D.
        if (draws > 0.0) {
            const double twoK = 2.0 * ELO_TO_LOGIT;
            const double below = std::expm1(twoK * point.draw); // exp(2 k D) - 1
            sums.gradientDraw += draws * twoK / below;
            sums.drawDraw += draws * (twoK * twoK) * ((below + 1.0) / (below * below));
            if (wantLog) {
                sums.logLikelihood += draws * std::log(-std::expm1(-twoK * point.draw));
            }
        }
        out.gradient[programs + 1] = sums.gradientWhite;
        out.gradient[programs + 2] = sums.gradientDraw;
        out.diagonal[programs + 1] = sums.whiteWhite;
        out.diagonal[programs + 2] = sums.drawDraw;
        out.whiteDraw = sums.whiteDraw;
        out.logLikelihood = sums.logLikelihood;
        out.hasLog = wantLog;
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

    // The pivots of the forest's part of the information plus the rest of the diagonal,
    // eliminated from the leaves up.
    void treePivots(const FitLayout& layout, const Evaluation& at, std::vector<double>& pivot)
    {
        pivot = at.diagonal;
        for (std::size_t k = layout.treeOrder.size(); k-- > 0;) {
            const ProgramIndex v = layout.treeOrder[k];
            const ProgramIndex parent = layout.treeParent[v];
            if (parent != 0 && pivot[v] > 0.0) {
                const double w = at.pairs[layout.treePair[v]].weight;
                pivot[parent] -= w * (w / pivot[v]);
            }
        }
    }

    // z = the preconditioner applied to r: the forest's system solved exactly (a root left
    // with no pivot, as a tree with nothing else on its diagonal, at 0), A and D by their
    // diagonal; then projected.
    void solveForest(const FitLayout& layout, const Evaluation& at,
        const std::vector<double>& pivot, const std::vector<double>& r, std::vector<double>& z)
    {
        const std::size_t programs = layout.free.size() - 1;
        z = r;
        for (std::size_t k = layout.treeOrder.size(); k-- > 0;) {
            const ProgramIndex v = layout.treeOrder[k];
            const ProgramIndex parent = layout.treeParent[v];
            if (parent != 0 && pivot[v] > 0.0) {
                z[parent] += (at.pairs[layout.treePair[v]].weight / pivot[v]) * z[v];
            }
        }
        for (const ProgramIndex v : layout.treeOrder) {
            const ProgramIndex parent = layout.treeParent[v];
            if (parent == 0) {
                z[v] = pivot[v] > ROOT_PIVOT * at.diagonal[v] ? z[v] / pivot[v] : 0.0;
            } else {
                z[v] = pivot[v] > 0.0 ? (z[v] + at.pairs[layout.treePair[v]].weight * z[parent]) / pivot[v] : 0.0;
            }
        }
        for (std::size_t i = programs + 1; i < z.size(); ++i) {
            z[i] = at.diagonal[i] > 0.0 ? r[i] / at.diagonal[i] : 0.0;
        }
        project(layout, z);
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
        treePivots(layout, at, pivot);
        const auto precondition = [&] { solveForest(layout, at, pivot, r, z); };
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
    evaluate(layout, outcome.point, draws, false, crew, at);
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
        evaluate(layout, next, draws, false, crew, trial);
        // The likelihood is concave: a slope still upwards at the end of the step means it
        // rose all along. Otherwise a long step is checked, and halved until it rises.
        const double rise = dot(at.gradient, step);
        const double slope = dot(trial.gradient, step);
        if (!(usable(trial) && (slope >= 0.0 || (length <= TRUSTED_STEP && slope >= -rise)))) {
            if (!at.hasLog) {
                evaluate(layout, outcome.point, draws, true, crew, at);
            }
            evaluate(layout, next, draws, true, crew, trial);
            while (!(usable(trial) && trial.logLikelihood >= at.logLikelihood)
                && length > CONVERGED_STEP) {
                for (double& x : step) {
                    x *= 0.5;
                }
                length *= 0.5;
                next = stepped(layout, outcome.point, step);
                evaluate(layout, next, draws, true, crew, trial);
            }
            if (!usable(trial)) {
                outcome.maximumFound = false;
                return outcome;
            }
        }
        outcome.point = std::move(next);
        std::swap(at, trial);
        if (std::fabs(outcome.point.white) > noMaximum || outcome.point.draw > noMaximum) {
            outcome.maximumFound = false;
            return outcome;
        }
        if (length <= CONVERGED_STEP) {
            return outcome;
        }
        tolerance = std::clamp(SOLVE_TOLERANCE * length, TIGHTEST_SOLVE, LOOSEST_SOLVE);
    }
}

void plantForest(FitLayout& layout)
{
    const ModelGames& games = *layout.games;
    const std::size_t programs = layout.free.size() - 1;
    // Kruskal's algorithm over the pairs between free programs, most games first (counted
    // out, a count past 65535 as 65535; ties in the pairs' order), with a union-find of
    // halving paths.
    constexpr std::size_t MOST = 65535;
    std::vector<std::size_t> first(MOST + 2, 0);
    std::vector<std::uint32_t> rank(games.pairs.size(), 0);
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        if (layout.free[games.pairs[e].low] && layout.free[games.pairs[e].high]) {
            rank[e] = static_cast<std::uint32_t>(MOST - std::min<double>(realGames(games.pairs[e]), MOST));
            ++first[rank[e] + 1];
        } else {
            rank[e] = MOST + 1; // not a pair of the forest
        }
    }
    for (std::size_t k = 1; k < first.size(); ++k) {
        first[k] += first[k - 1];
    }
    std::vector<std::uint32_t> order(first.back());
    for (std::size_t e = 0; e < games.pairs.size(); ++e) {
        if (rank[e] <= MOST) {
            order[first[rank[e]]++] = static_cast<std::uint32_t>(e);
        }
    }
    std::vector<ProgramIndex> root(programs + 1);
    for (std::size_t p = 0; p <= programs; ++p) {
        root[p] = static_cast<ProgramIndex>(p);
    }
    const auto find = [&](ProgramIndex p) {
        while (root[p] != p) {
            root[p] = root[root[p]];
            p = root[p];
        }
        return p;
    };
    std::vector<std::uint32_t> chosen;
    for (const std::uint32_t e : order) {
        const ProgramIndex a = find(games.pairs[e].low);
        const ProgramIndex b = find(games.pairs[e].high);
        if (a != b) {
            root[std::max(a, b)] = std::min(a, b);
            chosen.push_back(e);
        }
    }
    // The chosen pairs of each program, then each tree in breadth-first order from its
    // lowest program.
    std::vector<std::size_t> start(programs + 2, 0);
    for (const std::uint32_t e : chosen) {
        ++start[games.pairs[e].low + 1];
        ++start[games.pairs[e].high + 1];
    }
    for (std::size_t p = 1; p < start.size(); ++p) {
        start[p] += start[p - 1];
    }
    std::vector<std::uint32_t> tree(start.back());
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const std::uint32_t e : chosen) {
            tree[fill[games.pairs[e].low]++] = e;
            tree[fill[games.pairs[e].high]++] = e;
        }
    }
    layout.treeOrder.clear();
    layout.treeParent.assign(programs + 1, 0);
    layout.treePair.assign(programs + 1, 0);
    std::vector<std::uint8_t> seen(programs + 1, 0);
    for (ProgramIndex top = 1; top <= programs; ++top) {
        if (!layout.free[top] || seen[top]) {
            continue;
        }
        seen[top] = 1;
        std::size_t next = layout.treeOrder.size();
        layout.treeOrder.push_back(top);
        for (; next < layout.treeOrder.size(); ++next) {
            const ProgramIndex v = layout.treeOrder[next];
            for (std::size_t k = start[v]; k < start[v + 1]; ++k) {
                const PairGames& pair = games.pairs[tree[k]];
                const ProgramIndex w = pair.low == v ? pair.high : pair.low;
                if (!seen[w]) {
                    seen[w] = 1;
                    layout.treeParent[w] = v;
                    layout.treePair[w] = tree[k];
                    layout.treeOrder.push_back(w);
                }
            }
        }
    }
}

Information informationAt(const FitLayout& layout, const FitPoint& point, WorkCrew& crew)
{
    Evaluation at;
    evaluate(layout, point, totalDraws(*layout.games), false, crew, at);
    Information information;
    const std::size_t programs = layout.free.size() - 1;
    information.pairWeight.resize(at.pairs.size());
    for (std::size_t e = 0; e < at.pairs.size(); ++e) {
        information.pairWeight[e] = at.pairs[e].weight;
    }
    information.white = std::move(at.white);
    information.draw = std::move(at.draw);
    information.whiteWhite = at.diagonal[programs + 1];
    information.whiteDraw = at.whiteDraw;
    information.drawDraw = at.diagonal[programs + 2];
    return information;
}

GameOdds gameOdds(double whiteRating, double blackRating, double white, double draw)
{
    const double u = ELO_TO_LOGIT * (((whiteRating - blackRating) + white) - draw);
    const double v = ELO_TO_LOGIT * (((blackRating - whiteRating) - white) - draw);
    // 1 - P(White) - P(Black) loses its digits when draws are rare; the product form
    // (1 - exp(-2 k D)) (1 - P(White)) (1 - P(Black)) keeps them.
    const double drawn = (-std::expm1(-2.0 * ELO_TO_LOGIT * draw) * (1.0 / (1.0 + std::exp(u))))
        * (1.0 / (1.0 + std::exp(v)));
    return { 1.0 / (1.0 + std::exp(-u)), drawn };
}

} // namespace varnok
