#include "likelihood/likelihood_terms.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    // The pieces of the work, fixed so that sums over them never depend on the threads.
    constexpr std::size_t PAIR_PIECE = 4096;
    // Pieces of pairs whose terms are had at once (see evaluate).
    constexpr std::size_t WINDOW_PIECES = 16;

    // What sums over the pairs: A and D's gradient and information, and the log-likelihood.
    struct PairSums {
        double gradientWhite = 0.0;
        double gradientDraw = 0.0;
        double whiteWhite = 0.0;
        double whiteDraw = 0.0;
        double drawDraw = 0.0;
        double logLikelihood = 0.0;
        bool cut = false;

        void add(const PairSums& other)
        {
            cut = cut || other.cut;
            gradientWhite += other.gradientWhite;
            gradientDraw += other.gradientDraw;
            whiteWhite += other.whiteWhite;
            whiteDraw += other.whiteDraw;
            drawDraw += other.drawDraw;
            logLikelihood += other.logLikelihood;
        }
    };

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

    // Whether a colour order's information in u and d is positive semidefinite (in u alone
    // without D free).
    bool positive(const CurveTerms& t, bool drawFree)
    {
        if (!drawFree) {
            return t.huu >= 0.0;
        }
        return t.huu >= 0.0 && t.hdd >= 0.0 && t.huu * t.hdd >= t.hud * t.hud;
    }

    // A colour order's information cut to its positive part: the part of its positive
    // eigenvalue where the other is negative, nothing where both are. Without D free only the
    // curvature in u counts. Whether it was cut.
    bool positivePart(CurveTerms& t, bool drawFree)
    {
        if (positive(t, drawFree)) {
            return false;
        }
        if (!drawFree) {
            t.huu = 0.0;
            return true;
        }
        const double mean = 0.5 * (t.huu + t.hdd);
        const double radius = std::hypot(0.5 * (t.huu - t.hdd), t.hud);
        const double upper = mean + radius;
        const double lower = mean - radius;
        if (!(upper > 0.0)) {
            t.huu = t.hud = t.hdd = 0.0;
            return true;
        }
        // (H - lower I) upper / (upper - lower): the projection on the upper eigenvector.
        const double share = upper / (upper - lower);
        t.huu = (t.huu - lower) * share;
        t.hud = t.hud * share;
        t.hdd = (t.hdd - lower) * share;
        return true;
    }

    // The logistic model's pair terms, as pairTerms gives the Rao-Kupper model's.
    PairTerms logisticPairTerms(const PairGames& pair, double difference, double white,
        const DrawScale& draw, bool wantLog, Curvature curvature, bool drawFree, PairSums& sums)
    {
        constexpr double K = ELO_TO_LOGIT;
        constexpr double K2 = ELO_TO_LOGIT * ELO_TO_LOGIT;
        const auto order = [&](const double(&n)[3], double u) {
            if (n[WHITE_WON] + n[DRAWN] + n[BLACK_WON] + pair.virtualDraws == 0.0) {
                return CurveTerms {};
            }
            CurveTerms terms
                = curveTerms(OutcomeModel::Logistic, u, draw, n, pair.virtualDraws, wantLog);
            if (curvature == Curvature::Steps ? positivePart(terms, drawFree)
                                               : !positive(terms, drawFree)) {
                sums.cut = true;
            }
            return terms;
        };
        const CurveTerms first = order(pair.lowWhite, K * (difference + white));
        const CurveTerms second = order(pair.highWhite, K * (white - difference));
        sums.logLikelihood += first.value + second.value;
        PairTerms terms;
        terms.weight = K2 * (first.huu + second.huu);
        terms.gradient = K * (first.gu - second.gu);
        terms.white = K2 * (first.huu - second.huu);
        terms.draw = K2 * (first.hud - second.hud);
        sums.gradientWhite += K * (first.gu + second.gu);
        sums.gradientDraw += K * (first.gd + second.gd);
        sums.whiteWhite += K2 * (first.huu + second.huu);
        sums.whiteDraw += K2 * (first.hud + second.hud);
        sums.drawDraw += K2 * (first.hdd + second.hdd);
        return terms;
    }

    // One colour order's share of the log-likelihood from e = e^(d - x) and f = e^(x + d), with
    // E1 = ln(1 + e) and E2 = ln(1 + f): ln P(White wins) = -E1, ln P(Black wins) = -E2, and
    // ln(1 - P(White wins)) + ln(1 - P(Black wins)) = 2d - E1 - E2 for each draw (its factor
    // 1 - e^(-2d) left out).
    double orderLogLikelihood(double e, double f, double d, const double (&n)[3], double virtualDraws)
    {
        const double draws = n[DRAWN] + virtualDraws;
        const double wins = n[WHITE_WON] + draws;
        const double losses = n[BLACK_WON] + draws;
        if (wins + n[BLACK_WON] == 0.0) {
            return 0.0;
        }
        double value = draws > 0.0 ? 2.0 * d * draws : 0.0;
        if (wins > 0.0) {
            value -= wins * std::log1p(e);
        }
        if (losses > 0.0) {
            value -= losses * std::log1p(f);
        }
        return value;
    }

    // The same at u: x = u for the Rao-Kupper model, x = rho(u, d) for the logistic one.
    double orderLogLikelihood(OutcomeModel model, double u, const DrawScale& draw,
        const double (&n)[3], double virtualDraws)
    {
        if (n[WHITE_WON] + n[DRAWN] + n[BLACK_WON] + virtualDraws == 0.0) {
            return 0.0;
        }
        const double x = model == OutcomeModel::Logistic ? logisticPosition(u, draw) : u;
        const double ex = std::exp(x);
        return orderLogLikelihood(draw.exp / ex, ex * draw.exp, draw.d, n, virtualDraws);
    }

} // namespace

double logLikelihood(const ModelGames& games, const FitPoint& point, WorkCrew& crew)
{
    constexpr double K = ELO_TO_LOGIT;
    const double d = K * point.draw;
    const DrawScale scale = drawScale(d);
    const PointFactors factors = pointFactors(point.white, point.draw);
    std::vector<double> pieces(pieceCount(games.pairs.size(), PAIR_PIECE), 0.0);
    forEachPiece(crew, games.pairs.size(), PAIR_PIECE, [&](std::size_t begin, std::size_t end) {
        double sum = 0.0;
        for (std::size_t e = begin; e < end; ++e) {
            const PairGames& pair = games.pairs[e];
            const double difference = point.rating[pair.low] - point.rating[pair.high];
            if (games.model == OutcomeModel::Logistic) {
                sum += orderLogLikelihood(games.model, K * (difference + point.white), scale,
                    pair.lowWhite, pair.virtualDraws);
                sum += orderLogLikelihood(games.model, K * (point.white - difference), scale,
                    pair.highWhite, pair.virtualDraws);
                continue;
            }
            // As in pairTerms: one exponential for both colour orders.
            const double t = std::exp(-K * difference);
            const double ti = 1.0 / t;
            sum += orderLogLikelihood((t * factors.white) * factors.draw,
                (ti * factors.whiteInverse) * factors.draw, d, pair.lowWhite, pair.virtualDraws);
            sum += orderLogLikelihood((ti * factors.white) * factors.draw,
                (t * factors.whiteInverse) * factors.draw, d, pair.highWhite, pair.virtualDraws);
        }
        pieces[begin / PAIR_PIECE] = sum;
    });
    double value = 0.0;
    for (const double piece : pieces) {
        value += piece;
    }
    if (const double draws = totalDraws(games); draws > 0.0) {
        value += draws * std::log(-std::expm1(-2.0 * d));
    }
    if (const double virtualDraws = games.relative ? totalVirtualDraws(games) : 0.0;
        virtualDraws > 0.0) {
        const double none[3] = { 0.0, 0.0, 0.0 };
        value -= virtualDraws * orderLogLikelihood(games.model, K * point.white, scale, none, 1.0);
    }
    if (games.drawGuard) {
        value -= 2.0 * std::log1p(std::exp(d));
    }
    return value;
}

double totalDraws(const ModelGames& games)
{
    double draws = 0.0;
    for (const PairGames& pair : games.pairs) {
        draws += games.relative ? pair.lowWhite[DRAWN] + pair.highWhite[DRAWN]
                                : pair.lowWhite[DRAWN] + pair.highWhite[DRAWN] + 2.0 * pair.virtualDraws;
    }
    return draws;
}

double totalVirtualDraws(const ModelGames& games)
{
    double draws = 0.0;
    for (const PairGames& pair : games.pairs) {
        draws += 2.0 * pair.virtualDraws;
    }
    return draws;
}

double equalDrawCurvature(OutcomeModel model, double white, double draw)
{
    const double none[3] = { 0.0, 0.0, 0.0 };
    return curveTerms(model, ELO_TO_LOGIT * white, drawScale(ELO_TO_LOGIT * draw), none, 1.0, false)
        .huu;
}

void evaluate(const ModelGames& games, const FitPoint& point, double draws, bool wantLog,
    WorkCrew& crew, Evaluation& out, Curvature curvature, bool drawFree)
{
    const std::size_t programs = games.programCount;
    const std::size_t pairCount = games.pairs.size();
    std::vector<PairSums> pieces(pieceCount(pairCount, PAIR_PIECE));
    const PointFactors factors = pointFactors(point.white, point.draw);
    const bool logistic = games.model == OutcomeModel::Logistic;
    const double naturalDraw = ELO_TO_LOGIT * point.draw;
    const DrawScale scale = drawScale(naturalDraw);
    out.gradient.assign(programs + 3, 0.0);
    out.diagonal.assign(programs + 3, 0.0);
    out.white.assign(programs + 1, 0.0);
    out.draw.assign(programs + 1, 0.0);
    out.weight.resize(games.pairOf.size());
    // The terms of a window of pairs at a time, then added up by program: those of every pair
    // at once would take about half the memory of the games. A program's pairs in the order of
    // the pairs are its entries in their order (the pairs with a lower program first, then
    // those with a higher one, each by the other's index), so each program's sums take its
    // pairs in the order of its entries, whatever the window; each share of the threads adds
    // up its own programs.
    std::vector<std::size_t> next(games.start.begin(), games.start.end() - 1);
    std::vector<PairTerms> window(std::min(pairCount, WINDOW_PIECES * PAIR_PIECE));
    const std::size_t threads = crew.helpers.size() + 1;
    const std::size_t share = (programs + threads) / threads;
    for (std::size_t first = 0; first < pairCount; first += window.size()) {
        const std::size_t count = std::min(window.size(), pairCount - first);
        forEachPiece(crew, count, PAIR_PIECE, [&](std::size_t begin, std::size_t end) {
            PairSums& sums = pieces[(first + begin) / PAIR_PIECE];
            for (std::size_t e = begin; e < end; ++e) {
                const PairGames& pair = games.pairs[first + e];
                const double difference = point.rating[pair.low] - point.rating[pair.high];
                window[e] = logistic
                    ? logisticPairTerms(
                          pair, difference, point.white, scale, wantLog, curvature, drawFree, sums)
                    : pairTerms(pair, difference, factors, wantLog, sums);
            }
        });
        forEachPiece(crew, programs + 1, share, [&](std::size_t begin, std::size_t end) {
            for (std::size_t e = 0; e < count; ++e) {
                const PairGames& pair = games.pairs[first + e];
                const PairTerms& terms = window[e];
                if (pair.low >= begin && pair.low < end) {
                    const ProgramIndex p = pair.low;
                    out.weight[next[p]++] = terms.weight;
                    out.diagonal[p] += terms.weight;
                    out.gradient[p] += terms.gradient;
                    out.white[p] += terms.white;
                    out.draw[p] += terms.draw;
                }
                if (pair.high >= begin && pair.high < end) {
                    const ProgramIndex p = pair.high;
                    out.weight[next[p]++] = terms.weight;
                    out.diagonal[p] += terms.weight;
                    out.gradient[p] -= terms.gradient;
                    out.white[p] -= terms.white;
                    out.draw[p] -= terms.draw;
                }
            }
        });
    }
    PairSums sums;
    for (const PairSums& piece : pieces) {
        sums.add(piece);
    }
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
    // The relative virtual draws' term at equal ratings, -V ln P(draw | u = k A) (its factor
    // 1 - e^(-2 k D) cancels against theirs, which `draws` leaves out).
    out.relativeWhiteWhite = out.relativeWhiteDraw = out.relativeDrawDraw = 0.0;
    out.relativeValue = out.relativeWhite = out.relativeDraw = 0.0;
    if (const double virtualDraws = games.relative ? totalVirtualDraws(games) : 0.0;
        virtualDraws > 0.0) {
        constexpr double K = ELO_TO_LOGIT;
        const double none[3] = { 0.0, 0.0, 0.0 };
        const CurveTerms equal = curveTerms(games.model, K * point.white, scale, none, 1.0, true);
        out.relativeValue = -virtualDraws * equal.value;
        out.relativeWhite = -virtualDraws * (K * equal.gu);
        out.relativeDraw = -virtualDraws * (K * equal.gd);
        sums.gradientWhite += out.relativeWhite;
        sums.gradientDraw += out.relativeDraw;
        out.relativeWhiteWhite = -virtualDraws * ((K * K) * equal.huu);
        out.relativeWhiteDraw = -virtualDraws * ((K * K) * equal.hud);
        out.relativeDrawDraw = -virtualDraws * ((K * K) * equal.hdd);
        sums.whiteWhite += out.relativeWhiteWhite;
        sums.whiteDraw += out.relativeWhiteDraw;
        sums.drawDraw += out.relativeDrawDraw;
        sums.logLikelihood += out.relativeValue;
    }
    // The guard of the logistic model's D: 2 ln s(-d), one virtual win and one virtual loss
    // between two equal programs without colours.
    if (games.drawGuard) {
        constexpr double K = ELO_TO_LOGIT;
        const double up = 1.0 / (1.0 + std::exp(-naturalDraw)); // s(d)
        const double down = 1.0 / (1.0 + std::exp(naturalDraw)); // s(-d)
        sums.gradientDraw -= 2.0 * (K * up);
        sums.drawDraw += 2.0 * ((K * K) * (up * down));
        if (wantLog) {
            sums.logLikelihood -= 2.0 * std::log1p(std::exp(naturalDraw));
        }
    }
    out.gradient[programs + 1] = sums.gradientWhite;
    out.gradient[programs + 2] = sums.gradientDraw;
    out.diagonal[programs + 1] = sums.whiteWhite;
    out.diagonal[programs + 2] = sums.drawDraw;
    out.whiteDraw = sums.whiteDraw;
    out.cut = sums.cut;
    out.logLikelihood = sums.logLikelihood;
    out.hasLog = wantLog;
}

Information informationAt(const ModelGames& games, const FitPoint& point, WorkCrew& crew)
{
    Evaluation at;
    evaluate(games, point, totalDraws(games), false, crew, at);
    Information information;
    const std::size_t programs = games.programCount;
    information.pairWeight.resize(games.pairs.size());
    for (std::size_t p = 1; p <= programs; ++p) {
        for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
            if (games.other[k] > p) {
                information.pairWeight[games.pairOf[k]] = at.weight[k];
            }
        }
    }
    information.white = std::move(at.white);
    information.draw = std::move(at.draw);
    information.whiteWhite = at.diagonal[programs + 1];
    information.whiteDraw = at.whiteDraw;
    information.drawDraw = at.diagonal[programs + 2];
    return information;
}

} // namespace varnok
