/*
 * Turns counts of wins, draws and losses into score fractions and rating differences, and gives
 * the error margins of those figures. scoreDeviations measures the spread on each side of p.
 * plusMargin, minusMargin and percentMargins then take those deviations, scaled by k, to rating
 * points or to percent. Nothing is shared between calls.
 */
#include "analysis/formulas.h"

#include <cmath>

namespace varnok {

double points(std::int64_t wins, std::int64_t draws)
{
    // Written out as the products it is made of: every printed percentage and rating that
    // starts from a score depends on the last bit.
    return static_cast<double>(wins) * 1.0 + static_cast<double>(draws) * 0.5;
}

double scoreFraction(std::int64_t wins, std::int64_t draws, std::int64_t games)
{
    return points(wins, draws) / static_cast<double>(games);
}

// Example: p = 0.75 gives 400 log10(3) = 190.85, and p = 0.5 gives 0.
double performanceDelta(double p)
{
    // The limits are tested on p, never on the result.
    if (p < SCORE_CLIP_LOW) {
        return -DELTA_CLIP;
    }
    if (p > SCORE_CLIP_HIGH) {
        return DELTA_CLIP;
    }
    return ELO_SCALE * std::log10(p / (1.0 - p));
}

ScoreDeviations scoreDeviations(
    std::int64_t wins, std::int64_t draws, std::int64_t losses, double p)
{
    // When any two of the three counts sum to zero, the record holds only one kind of result, so
    // both deviations stay 0.
    if (wins + draws == 0 || draws + losses == 0 || wins + losses == 0
        || wins + draws + losses == 0) {
        return {};
    }
    // Squares are written out as products and summed left to right, as the printed margins
    // depend on the last bit.
    const double drawDistance = (0.5 - p) * (0.5 - p);
    const double winDistance = (1.0 - p) * (1.0 - p);
    const double lossDistance = (0.0 - p) * (0.0 - p);
    ScoreDeviations result;
    // Below 0.5 the only worse outcome is a loss, so the lower deviation is just p. Example: 1 win
    // and 3 losses give p = 0.25, upper sqrt(0.5625) = 0.75 and lower 0.25. Divided by sqrt(3)
    // these become 0.433 and 0.144.
    if (p < 0.5) {
        result.upperDeviation = std::sqrt(
            (drawDistance * static_cast<double>(draws) + winDistance * static_cast<double>(wins))
            / static_cast<double>(draws + wins));
        result.lowerDeviation = std::sqrt(lossDistance);
    } else if (p > 0.5) {
        result.lowerDeviation = std::sqrt(
            (drawDistance * static_cast<double>(draws) + lossDistance * static_cast<double>(losses))
            / static_cast<double>(draws + losses));
        result.upperDeviation = std::sqrt(winDistance);
    } else {
        result.lowerDeviation = std::sqrt(
            (drawDistance * static_cast<double>(draws) + lossDistance * static_cast<double>(losses)
                + winDistance * static_cast<double>(wins))
            / static_cast<double>(draws + losses + wins));
        result.upperDeviation = result.lowerDeviation;
    }
    // This point is reached only with two kinds of result, so n is at least 2 and root is at least
    // 1.
    const double root = std::sqrt(static_cast<double>(wins + draws + losses - 1));
    result.upperDeviation = result.upperDeviation / root;
    result.lowerDeviation = result.lowerDeviation / root;
    return result;
}

double plusMargin(double p, double upperDeviation, double k)
{
    // performanceDelta clips beyond its limits, so a wide deviation never yields more than 600
    // minus the delta at p.
    return performanceDelta(p + k * upperDeviation) - performanceDelta(p);
}

double minusMargin(double p, double lowerDeviation, double k)
{
    return performanceDelta(p - k * lowerDeviation) - performanceDelta(p);
}

PercentMargins percentMargins(double p, double upperDeviation, double lowerDeviation, double k)
{
    PercentMargins margins;
    // Each bound is clamped without touching the others, so plus and minus may still exceed the
    // clipped ends.
    margins.lowPercent = (p - k * lowerDeviation) * 100.0;
    if (margins.lowPercent < 0.0) {
        margins.lowPercent = 0.0;
    }
    margins.highPercent = (p + k * upperDeviation) * 100.0;
    if (margins.highPercent > 100.0) {
        margins.highPercent = 100.0;
    }
    margins.plusPercent = k * upperDeviation * 100.0;
    if (margins.plusPercent > 100.0) {
        margins.plusPercent = 100.0;
    }
    margins.minusPercent = k * lowerDeviation * 100.0;
    if (margins.minusPercent > 100.0) {
        margins.minusPercent = 100.0;
    }
    return margins;
}

} // namespace varnok
