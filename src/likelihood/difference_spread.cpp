/*
 * Turns a fit's spread of ratings into the error of a difference of two ratings, and in clusters
 * with an anchor replaces each program's simulated deviation with that of its rating less the
 * cluster's per-sample average. Errors come either from bootstrap samples, stored as a program's
 * row times the sample count plus the sample, or from the curvature's variances and covariances.
 * Both paths share deviationOf, a two-pass sample standard deviation.
 */
#include "likelihood/difference_spread.h"

#include "likelihood/rating_covariance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // The standard deviation of the values (divisor K - 1 for K of them); NaN with fewer than
    // two.
    double deviationOf(const std::vector<double>& values)
    {
        // Fewer than two values would leave the divisor K - 1 at zero or below, so no deviation is
        // given.
        if (values.size() < 2) {
            return NOT_A_NUMBER;
        }
        double sum = 0.0;
        for (const double x : values) {
            sum += x;
        }
        const double count = static_cast<double>(values.size());
        // The mean comes first and the squares are summed about it in a second pass. Example: {1,
        // 3} gives mean 2, squares 2, divisor 1, result sqrt 2.
        const double mean = sum / count;
        double squares = 0.0;
        for (const double x : values) {
            squares += (x - mean) * (x - mean);
        }
        return std::sqrt(squares / (count - 1.0));
    }

} // namespace

double differenceError(const ModelFit& fit, ProgramIndex i, ProgramIndex j)
{
    if (!fit.spread || i == j) {
        return NOT_A_NUMBER;
    }
    const ModelFit::Spread& spread = *fit.spread;
    // A positive sample count selects the simulated path; otherwise the curvature's variances are
    // used.
    if (spread.samples > 0) {
        const std::uint32_t ri = spread.sampleRow[i];
        const std::uint32_t rj = spread.sampleRow[j];
        if (ri == NO_SLOT || rj == NO_SLOT || spread.clusterOf[i] != spread.clusterOf[j]
            || fit.bound[i] != Bound::Finite || fit.bound[j] != Bound::Finite) {
            return NOT_A_NUMBER;
        }
        const auto samples = static_cast<std::size_t>(spread.samples);
        const double* a = &spread.sampled[ri * samples];
        const double* b = &spread.sampled[rj * samples];
        std::vector<double> differences;
        // Only samples where both ratings are finite count, so K can fall below the sample count;
        // with fewer than two such samples deviationOf gives NaN.
        for (std::size_t s = 0; s < samples; ++s) {
            if (std::isfinite(a[s]) && std::isfinite(b[s])) {
                differences.push_back(a[s] - b[s]);
            }
        }
        return fit.scale * (fit.z * deviationOf(differences));
    }
    const ClusterIndex c = spread.clusterOf[i];
    if (c == 0 || c != spread.clusterOf[j] || spread.slot[i] == NO_SLOT
        || spread.slot[j] == NO_SLOT) {
        return NOT_A_NUMBER;
    }
    // The lower program's row, so that the matrix is symmetric to the last bit.
    const ProgramIndex low = std::min(i, j);
    const ProgramIndex high = std::max(i, j);
    // Where the cluster's ratings are each taken alone the two variances simply add; otherwise the
    // covariances replace this sum, and a result that rounding left negative gives NaN through
    // sqrt.
    double variance = spread.variance[low] + spread.variance[high];
    if (!spread.covariance[c].eachAlone) {
        // The two variances are summed before twice the covariance is taken off, one fixed order
        // for both (i, j) and (j, i).
        variance = (curvatureCovariance(spread, low, low) + curvatureCovariance(spread, high, high))
            - 2.0 * curvatureCovariance(spread, low, high);
    }
    return fit.scale * (fit.z * std::sqrt(variance));
}

void deviationsFromAverage(BootstrapSpread& samples,
    const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored)
{
    const ModelFit::Spread& spread = samples.spread;
    const auto count = static_cast<std::size_t>(spread.samples);
    for (const std::vector<ProgramIndex>& cluster : members) {
        bool withAnchor = false;
        for (const ProgramIndex p : cluster) {
            withAnchor = withAnchor || anchored[p];
        }
        // Clusters without any anchor keep their deviations as the bootstrap gave them.
        if (!withAnchor) {
            continue;
        }
        // The average of each sample in which every program of the cluster is finite.
        std::vector<std::size_t> kept;
        std::vector<double> average;
        for (std::size_t s = 0; s < count; ++s) {
            double sum = 0.0;
            bool finite = true;
            for (const ProgramIndex p : cluster) {
                const double r = spread.sampled[spread.sampleRow[p] * count + s];
                finite = finite && std::isfinite(r);
                sum += r;
            }
            // A sample is kept only when every program of the cluster is finite in it; the sum is
            // still formed and then dropped.
            if (finite) {
                kept.push_back(s);
                // Each program's own rating is part of the average it is compared with.
                average.push_back(sum / static_cast<double>(cluster.size()));
            }
        }
        // One buffer of the kept samples' length serves every program of the cluster, each pass
        // overwriting it completely.
        std::vector<double> differences(kept.size());
        for (const ProgramIndex p : cluster) {
            const double* row = &spread.sampled[spread.sampleRow[p] * count];
            for (std::size_t k = 0; k < kept.size(); ++k) {
                differences[k] = row[kept[k]] - average[k];
            }
            // With fewer than two kept samples every program of the cluster gets NaN.
            samples.ratingDeviation[p] = deviationOf(differences);
        }
    }
}

} // namespace varnok
