// The probabilities of a game's outcomes on the natural scale, u = k (r_w - r_b + A) and
// d = k D with k = ln 10 / 400: the Rao-Kupper curve, P(White wins) = s(x - d),
// P(Black wins) = s(-x - d), P(draw) = (1 - e^(-2d)) s(d - x) s(d + x), s the logistic function,
// at x = u; the logistic model at the x = rho(u, d) where White's expected score is s(u). With
// the derivatives of one colour order's share of the log-likelihood that the fit needs.
#pragma once

#include "likelihood/likelihood_model.h"

#include <cmath>
#include <limits>

namespace varnok {

// ln(10) / 400: Elo points to the natural scale of the logistic function.
inline constexpr double ELO_TO_LOGIT = 2.302585092994045684 / 400.0;

// One colour order's logistic terms on the Rao-Kupper curve at x: with e = exp(-(x - d)),
// P(White wins) = 1 / (1 + e); likewise f = exp(-(-x - d)) for Black. dL/dx' and dL/dy' and
// the information in x' = x - d and y' = -x - d, which are independent there. The factor
// (1 - e^(-2d)) of every draw is left out (it is summed once for all draws).
struct OrderTerms {
    double gu = 0.0;
    double gv = 0.0;
    double hu = 0.0;
    double hv = 0.0;
};

inline OrderTerms orderTerms(double e, double f, const double (&n)[3], double virtualDraws,
    bool wantLog, double& logLikelihood)
{
    const double draws = n[1] + virtualDraws;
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
    terms.gu = n[0] * pc - draws * p;
    terms.gv = n[2] * qc - draws * q;
    terms.hu = (n[0] + draws) * (p * pc);
    terms.hv = (n[2] + draws) * (q * qc);
    if (wantLog) {
        // ln P(White wins) = -ln(1 + e); ln P(draw) = ln(1 - exp(-2 d)) + ln(1 - p)
        // + ln(1 - q), the first part summed once for all draws.
        if (n[0] > 0.0) {
            logLikelihood -= n[0] * std::log1p(e);
        }
        if (n[2] > 0.0) {
            logLikelihood -= n[2] * std::log1p(f);
        }
        if (draws > 0.0) {
            // ln(1 - p) = -ln(1 + 1 / e) = ln(e p)
            logLikelihood += draws * (std::log(pc) + std::log(qc));
        }
    }
    return terms;
}

// d = k D with what the logistic model's place takes of it.
struct DrawScale {
    double d = 0.0;
    double exp = 1.0; // e^d
    double cosh = 1.0;
    double sinh = 0.0;
};
DrawScale drawScale(double d);

// The logistic model's place on the Rao-Kupper curve: the x at which P(White wins) minus
// P(Black wins) is 2 s(u) - 1, with e^(d - x) and e^(x + d) and the derivatives of x in u and d.
struct LogisticLink {
    double x = 0.0;
    double e = 0.0; // e^(d - x)
    double f = 0.0; // e^(x + d)
    double u = 0.0;
    double d = 0.0;
    double uu = 0.0;
    double ud = 0.0;
    double dd = 0.0;
};
LogisticLink logisticLink(double u, const DrawScale& draw);

// x alone, in closed form.
double logisticPosition(double u, const DrawScale& draw);

// One colour order's share of the log-likelihood, n[0] won by White, n[1] drawn and n[2] won by
// Black plus `virtualDraws` draws (the factor 1 - e^(-2d) of every draw left out), at u and d:
// its value (when asked for), gradient and information (minus the Hessian) in u and d.
struct CurveTerms {
    double value = 0.0;
    double gu = 0.0;
    double gd = 0.0;
    double huu = 0.0;
    double hud = 0.0;
    double hdd = 0.0;
};
CurveTerms curveTerms(OutcomeModel model, double u, const DrawScale& draw, const double (&n)[3],
    double virtualDraws, bool wantLog);

// The probabilities of White winning and of a draw in one game, White w against Black b.
struct GameOdds {
    double whiteWins = 0.0;
    double draw = 0.0;
};
GameOdds gameOdds(OutcomeModel model, double whiteRating, double blackRating, double white,
    double draw);

} // namespace varnok
