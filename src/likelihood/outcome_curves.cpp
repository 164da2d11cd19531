#include "likelihood/outcome_curves.h"

#include <cmath>

namespace varnok {

namespace {

    constexpr double LN2 = 0.693147180559945309417;

    // 1 / (1 + e) and e / (1 + e), with their limits where e overflows.
    void logisticPair(double e, double& p, double& pc)
    {
        p = 1.0 / (1.0 + e);
        pc = e * p;
        if (!(e <= std::numeric_limits<double>::max())) {
            p = 0.0;
            pc = 1.0;
        }
    }

} // namespace

DrawScale drawScale(double d)
{
    return { d, std::exp(d), std::cosh(d), std::sinh(d) };
}

namespace {

    // x, and s(|u|), s(-|u|) on the way.
    struct Place {
        double x = 0.0;
        double up = 0.0; // s(|u|)
        double down = 0.0; // s(-|u|)
    };

    Place place(double u, const DrawScale& draw)
    {
        // With t = tanh(|u| / 2) = (1 - E) / (1 + E), E = e^-|u|:
        // e^|x| = (t cosh d + sqrt(1 + t^2 sinh^2 d)) / (1 - t), which is e^|u| at d = 0. Both
        // logarithms are formed without cancellation: the first by log1p of what exceeds 1, the
        // second as ln 2 - |u| - ln(1 + E), since 1 - t = 2 E / (1 + E); 1 - E by expm1 where
        // E is near 1.
        const double au = std::fabs(u);
        double below = 0.0; // E
        double apart = 0.0; // 1 - E
        if (au < 1.0) {
            apart = -std::expm1(-au);
            below = 1.0 - apart;
        } else {
            below = std::exp(-au);
            apart = 1.0 - below;
        }
        Place at;
        at.up = 1.0 / (1.0 + below);
        at.down = below * at.up;
        const double t = apart * at.up;
        const double ts = t * draw.sinh;
        const double y = ts * ts;
        const double above = t * draw.cosh + y / (std::sqrt(1.0 + y) + 1.0);
        const double x = std::log1p(above) - ((LN2 - au) - std::log1p(below));
        at.x = u < 0.0 ? -x : x;
        return at;
    }

} // namespace

double logisticPosition(double u, const DrawScale& draw)
{
    return place(u, draw).x;
}

LogisticLink logisticLink(double u, const DrawScale& draw)
{
    const Place at = place(u, draw);
    LogisticLink link;
    link.x = at.x;
    const double ex = std::exp(at.x);
    link.e = draw.exp / ex;
    link.f = ex * draw.exp;
    // H(x, d) = s(x - d) - s(-x - d) = T(u) = tanh(u / 2), differentiated implicitly.
    double w = 0.0;
    double wc = 0.0;
    logisticPair(link.e, w, wc);
    double l = 0.0;
    double lc = 0.0;
    logisticPair(link.f, l, lc);
    const double qa = w * wc;
    const double qb = l * lc;
    const double ka = qa * (wc - w);
    const double kb = qb * (lc - l);
    const double hx = qa + qb;
    const double hd = qb - qa;
    const double hxx = ka - kb;
    const double hxd = -ka - kb;
    const double hdd = ka - kb;
    const double t = u < 0.0 ? at.down - at.up : at.up - at.down;
    const double tu = 2.0 * (at.up * at.down);
    const double tuu = -t * tu;
    link.u = tu / hx;
    link.d = -hd / hx;
    link.uu = (tuu - hxx * (link.u * link.u)) / hx;
    link.ud = -((hxx * link.d + hxd) * link.u) / hx;
    link.dd = -((hxx * (link.d * link.d) + 2.0 * (hxd * link.d)) + hdd) / hx;
    return link;
}

CurveTerms curveTerms(OutcomeModel model, double u, const DrawScale& draw, const double (&n)[3],
    double virtualDraws, bool wantLog)
{
    CurveTerms terms;
    LogisticLink link;
    if (model == OutcomeModel::Logistic) {
        link = logisticLink(u, draw);
    } else {
        link.x = u;
        link.e = std::exp(-u) * draw.exp;
        link.f = std::exp(u) * draw.exp;
        link.u = 1.0;
    }
    const OrderTerms at = orderTerms(link.e, link.f, n, virtualDraws, wantLog, terms.value);
    // The share F(x, d): F_x = gu - gv, F_d = -gu - gv; -F_xx = -F_dd = hu + hv,
    // F_xd = hu - hv.
    const double fx = at.gu - at.gv;
    const double fd = -at.gu - at.gv;
    const double both = at.hu + at.hv;
    const double apart = at.hu - at.hv;
    terms.gu = fx * link.u;
    terms.gd = fx * link.d + fd;
    terms.huu = both * (link.u * link.u) - fx * link.uu;
    terms.hud = (both * link.d - apart) * link.u - fx * link.ud;
    terms.hdd = ((both * (link.d * link.d) - 2.0 * (apart * link.d)) + both) - fx * link.dd;
    return terms;
}

GameOdds gameOdds(OutcomeModel model, double whiteRating, double blackRating, double white,
    double draw)
{
    if (model == OutcomeModel::Logistic) {
        const double d = ELO_TO_LOGIT * draw;
        const double x
            = logisticPosition(ELO_TO_LOGIT * ((whiteRating - blackRating) + white), drawScale(d));
        const double drawn = (-std::expm1(-2.0 * d) * (1.0 / (1.0 + std::exp(x - d))))
            * (1.0 / (1.0 + std::exp(-x - d)));
        return { 1.0 / (1.0 + std::exp(d - x)), drawn };
    }
    const double u = ELO_TO_LOGIT * (((whiteRating - blackRating) + white) - draw);
    const double v = ELO_TO_LOGIT * (((blackRating - whiteRating) - white) - draw);
    // 1 - P(White) - P(Black) loses its digits when draws are rare; the product form
    // (1 - exp(-2 k D)) (1 - P(White)) (1 - P(Black)) keeps them.
    const double drawn = (-std::expm1(-2.0 * ELO_TO_LOGIT * draw) * (1.0 / (1.0 + std::exp(u))))
        * (1.0 / (1.0 + std::exp(v)));
    return { 1.0 / (1.0 + std::exp(-u)), drawn };
}

} // namespace varnok
