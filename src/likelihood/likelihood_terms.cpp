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

} // namespace

double totalDraws(const ModelGames& games)
{
    double draws = 0.0;
    for (const PairGames& pair : games.pairs) {
        draws += pair.lowWhite[DRAWN] + pair.highWhite[DRAWN] + 2.0 * pair.virtualDraws;
    }
    return draws;
}

void evaluate(const ModelGames& games, const FitPoint& point, double draws, bool wantLog,
    WorkCrew& crew, Evaluation& out)
{
    const std::size_t programs = games.programCount;
    const std::size_t pairCount = games.pairs.size();
    std::vector<PairSums> pieces(pieceCount(pairCount, PAIR_PIECE));
    const PointFactors factors = pointFactors(point.white, point.draw);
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
                window[e] = pairTerms(
                    pair, point.rating[pair.low] - point.rating[pair.high], factors, wantLog, sums);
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
    out.gradient[programs + 1] = sums.gradientWhite;
    out.gradient[programs + 2] = sums.gradientDraw;
    out.diagonal[programs + 1] = sums.whiteWhite;
    out.diagonal[programs + 2] = sums.drawDraw;
    out.whiteDraw = sums.whiteDraw;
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
