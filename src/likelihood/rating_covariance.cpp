#include "likelihood/rating_covariance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    // Rows, or columns, of the factor that one piece of work goes through.
    constexpr std::size_t ROW_PIECE = 64;

    // One cluster's work: its free ratings and what is kept of their covariance.
    struct ClusterWork {
        std::vector<ProgramIndex> free;
        bool averaged = false; // no anchor: all members free, their average fixed
        double beta = 0.0;
    };

    // The information of a cluster's free ratings, in `h`: its Laplacian over the pairs, and
    // for a cluster without anchors beta 1 1^T besides, which makes it invertible without
    // changing the inverse on the ratings of zero sum (1 is its only null vector, and the terms
    // with A and D are of zero sum): there (L + beta 1 1^T)^-1 = L^+ + 1 1^T / (beta m^2).
    // `place` is NO_SLOT by program index, and left so.
    void clusterInformation(const FitLayout& layout, const Information& information,
        ClusterWork& work, LowerMatrix& h, std::vector<std::uint32_t>& place)
    {
        const ModelGames& games = *layout.games;
        const std::size_t f = work.free.size();
        for (std::size_t i = 0; i < f; ++i) {
            place[work.free[i]] = static_cast<std::uint32_t>(i);
        }
        h = LowerMatrix(f);
        double trace = 0.0;
        for (const ProgramIndex p : work.free) {
            for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                const double w = information.pairWeight[games.pairOf[k]];
                const std::uint32_t i = place[p];
                h(i, i) += w;
                trace += w;
                const ProgramIndex other = games.other[k];
                if (place[other] != NO_SLOT && place[other] < i) {
                    h(i, place[other]) -= w;
                }
            }
        }
        if (!layout.priorWeight.empty()) {
            for (const ProgramIndex p : work.free) {
                h(place[p], place[p]) += layout.priorWeight[p];
            }
        }
        work.beta = 0.0;
        if (work.averaged) {
            work.beta = trace / static_cast<double>(f) / static_cast<double>(f);
            for (std::size_t i = 0; i < f; ++i) {
                for (std::size_t j = 0; j <= i; ++j) {
                    h(i, j) += work.beta;
                }
            }
        }
        for (const ProgramIndex p : work.free) {
            place[p] = NO_SLOT;
        }
    }

    // X^T X v for each v of `columns`, X lower triangular: first y = X v row by row, then the
    // sums over the rows of X's columns, each in the order of the rows.
    std::vector<std::vector<double>> gramTimes(
        const LowerMatrix& x, const std::vector<std::vector<double>>& columns, WorkCrew& crew)
    {
        const std::size_t n = x.n;
        std::vector<std::vector<double>> y(columns.size(), std::vector<double>(n, 0.0));
        forEachPiece(crew, n, ROW_PIECE, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const double* row = &x.a[k * (k + 1) / 2];
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    double sum = 0.0;
                    for (std::size_t i = 0; i <= k; ++i) {
                        sum += row[i] * columns[c][i];
                    }
                    y[c][k] = sum;
                }
            }
        });
        std::vector<std::vector<double>> result(columns.size(), std::vector<double>(n, 0.0));
        forEachPiece(crew, n, ROW_PIECE, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < n; ++k) {
                const double* row = &x.a[k * (k + 1) / 2];
                const std::size_t last = std::min(end, k + 1);
                for (std::size_t c = 0; c < columns.size(); ++c) {
                    const double yk = y[c][k];
                    double* out = result[c].data();
                    for (std::size_t i = begin; i < last; ++i) {
                        out[i] += row[i] * yk;
                    }
                }
            }
        });
        return result;
    }

    // The diagonal of X^T X: each column's squares summed in the order of the rows, as the
    // whole product sums them.
    std::vector<double> gramDiagonal(const LowerMatrix& x, WorkCrew& crew)
    {
        const std::size_t n = x.n;
        std::vector<double> diagonal(n, 0.0);
        forEachPiece(crew, n, ROW_PIECE, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < n; ++k) {
                const double* row = &x.a[k * (k + 1) / 2];
                const std::size_t last = std::min(end, k + 1);
                for (std::size_t i = begin; i < last; ++i) {
                    diagonal[i] += row[i] * row[i];
                }
            }
        });
        return diagonal;
    }

    // Entry (i, j) of X^T X, i >= j: column i times column j over the rows from i on, in
    // their order, as the whole product sums it.
    double gramEntry(const LowerMatrix& x, std::size_t i, std::size_t j)
    {
        double sum = 0.0;
        std::size_t rowStart = i * (i + 1) / 2;
        for (std::size_t k = i; k < x.n; ++k) {
            sum += x.a[rowStart + i] * x.a[rowStart + j];
            rowStart += k + 1;
        }
        return sum;
    }

    double dotProduct(const std::vector<double>& a, const std::vector<double>& b)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += a[i] * b[i];
        }
        return sum;
    }

    double sumOf(const std::vector<double>& v)
    {
        double sum = 0.0;
        for (const double x : v) {
            sum += x;
        }
        return sum;
    }

    // The information of a rating alone: the weights of its pairs, and of its prior.
    double ownInformation(const FitLayout& layout, const Information& information, ProgramIndex p)
    {
        const ModelGames& games = *layout.games;
        double diagonal = 0.0;
        for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
            diagonal += information.pairWeight[games.pairOf[k]];
        }
        if (p < layout.priorWeight.size()) {
            diagonal += layout.priorWeight[p];
        }
        return diagonal;
    }

    // Whether a program's rating has a prior.
    bool hasPrior(const FitLayout& layout, ProgramIndex p)
    {
        return p < layout.priorWeight.size() && layout.priorWeight[p] > 0.0;
    }

} // namespace

CurvatureSpread curvatureSpread(const FitLayout& layout, const Information& information,
    const Clusters& clusters, const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored, const CovarianceWanted& wanted, WorkCrew& crew)
{
    const ModelGames& games = *layout.games;
    const std::size_t programs = games.programCount;
    CurvatureSpread result;
    ModelFit::Spread& spread = result.spread;
    spread.slot.assign(programs + 1, NO_SLOT);
    spread.freeSlot.assign(programs + 1, NO_SLOT);
    spread.variance.assign(programs + 1, NOT_A_NUMBER);
    spread.covariance.resize(std::size_t { clusters.count } + 1);
    result.othersHeld.assign(std::size_t { clusters.count } + 1, false);
    if (wanted.fromAverage) {
        result.fromAverage.assign(programs + 1, NOT_A_NUMBER);
    }

    // The Schur complement of the ratings in the information of A and D.
    double schur[2][2] = { { information.whiteWhite, information.whiteDraw },
        { information.whiteDraw, information.drawDraw } };
    const bool thetaFree[2] = { layout.whiteFree, layout.drawFree };
    std::vector<ClusterWork> work(std::size_t { clusters.count } + 1);
    std::vector<std::uint32_t> place(programs + 1, NO_SLOT);
    // By cluster with anchors, where the variances from the average are wanted: G 1.
    std::vector<std::vector<double>> gramOfOnes(work.size());
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        ClusterWork& cluster = work[c];
        ClusterCovariance& kept = spread.covariance[c];
        for (std::size_t s = 0; s < members[c].size(); ++s) {
            spread.slot[members[c][s]] = static_cast<std::uint32_t>(s);
            if (!anchored[members[c][s]]) {
                cluster.free.push_back(members[c][s]);
            }
        }
        cluster.averaged = cluster.free.size() == members[c].size();
        for (const ProgramIndex p : members[c]) {
            cluster.averaged = cluster.averaged && !hasPrior(layout, p);
        }
        if (cluster.free.empty() || (cluster.averaged && cluster.free.size() == 1)) {
            cluster.free.clear();
            continue;
        }
        kept.eachAlone = cluster.free.size() > wanted.mostPrograms;
        if (!kept.eachAlone) {
            clusterInformation(layout, information, cluster, kept.factor, place);
            kept.eachAlone = !factorCholesky(kept.factor, crew);
        }
        std::vector<double> white;
        std::vector<double> draw;
        for (const ProgramIndex p : cluster.free) {
            white.push_back(information.white[p]);
            draw.push_back(information.draw[p]);
        }
        if (kept.eachAlone) {
            // Each rating alone: the information as its diagonal.
            kept.factor = LowerMatrix();
            for (std::size_t i = 0; i < cluster.free.size(); ++i) {
                const double diagonal = ownInformation(layout, information, cluster.free[i]);
                kept.towardWhite.push_back(white[i] / diagonal);
                kept.towardDraw.push_back(draw[i] / diagonal);
            }
        } else {
            invertLower(kept.factor, crew);
            std::vector<std::vector<double>> columns = { white, draw };
            const bool fromAverage = wanted.fromAverage && !cluster.averaged;
            if (fromAverage) {
                columns.emplace_back(cluster.free.size(), 1.0);
            }
            std::vector<std::vector<double>> toward = gramTimes(kept.factor, columns, crew);
            kept.towardWhite = std::move(toward[0]);
            kept.towardDraw = std::move(toward[1]);
            if (fromAverage) {
                gramOfOnes[c] = std::move(toward[2]);
            }
            for (std::size_t i = 0; i < cluster.free.size(); ++i) {
                spread.freeSlot[cluster.free[i]] = static_cast<std::uint32_t>(i);
            }
        }
        schur[0][0] -= dotProduct(white, kept.towardWhite);
        schur[0][1] -= dotProduct(white, kept.towardDraw);
        schur[1][1] -= dotProduct(draw, kept.towardDraw);
    }
    schur[1][0] = schur[0][1];

    // The covariance of A and D: the inverse of the Schur complement over the free ones.
    double thetaCovariance[2][2] = { { 0.0, 0.0 }, { 0.0, 0.0 } };
    if (thetaFree[0] && thetaFree[1]) {
        const double determinant = schur[0][0] * schur[1][1] - schur[0][1] * schur[1][0];
        thetaCovariance[0][0] = schur[1][1] / determinant;
        thetaCovariance[1][1] = schur[0][0] / determinant;
        thetaCovariance[0][1] = thetaCovariance[1][0] = -schur[0][1] / determinant;
    } else if (thetaFree[0]) {
        thetaCovariance[0][0] = 1.0 / schur[0][0];
    } else if (thetaFree[1]) {
        thetaCovariance[1][1] = 1.0 / schur[1][1];
    }
    result.whiteVariance = thetaCovariance[0][0];
    result.drawVariance = thetaCovariance[1][1];

    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        ClusterWork& cluster = work[c];
        ClusterCovariance& kept = spread.covariance[c];
        for (const ProgramIndex p : members[c]) {
            spread.variance[p] = 0.0;
        }
        if (cluster.free.empty()) {
            continue;
        }
        const std::size_t f = cluster.free.size();
        if (kept.eachAlone) {
            result.othersHeld[c] = true;
            for (std::size_t i = 0; i < f; ++i) {
                const ProgramIndex p = cluster.free[i];
                spread.variance[p] = 1.0 / ownInformation(layout, information, p);
            }
            kept.towardWhite.clear();
            kept.towardDraw.clear();
            continue;
        }
        // Cov = G + T Cov(A, D) T^T with T = toward; less 1 1^T / (beta m^2) without anchors.
        kept.shift = cluster.averaged
            ? 1.0 / (cluster.beta * static_cast<double>(f) * static_cast<double>(f))
            : 0.0;
        kept.alongWhite.resize(f);
        kept.alongDraw.resize(f);
        for (std::size_t i = 0; i < f; ++i) {
            const double tw = kept.towardWhite[i];
            const double td = kept.towardDraw[i];
            kept.alongWhite[i] = tw * thetaCovariance[0][0] + td * thetaCovariance[1][0];
            kept.alongDraw[i] = tw * thetaCovariance[0][1] + td * thetaCovariance[1][1];
        }
        const std::vector<double> diagonal = gramDiagonal(kept.factor, crew);
        if (wanted.whole) {
            lowerGram(kept.factor, crew);
            kept.whole = true;
        }
        for (std::size_t i = 0; i < f; ++i) {
            spread.variance[cluster.free[i]] = (diagonal[i] - kept.shift)
                + (kept.alongWhite[i] * kept.towardWhite[i]
                    + kept.alongDraw[i] * kept.towardDraw[i]);
        }
        if (!gramOfOnes[c].empty()) {
            // Var(r_i - m) = Var(r_i) - 2 Cov(r_i, m) + Var(m), m the average of the cluster's
            // M Finite programs; the anchors' rows are 0.
            const double count = static_cast<double>(members[c].size());
            const double whiteSum = sumOf(kept.towardWhite);
            const double drawSum = sumOf(kept.towardDraw);
            std::vector<double> rowSum(f);
            for (std::size_t i = 0; i < f; ++i) {
                rowSum[i] = gramOfOnes[c][i]
                    + (kept.alongWhite[i] * whiteSum + kept.alongDraw[i] * drawSum);
            }
            const double ofAverage = sumOf(rowSum) / (count * count);
            for (const ProgramIndex p : members[c]) {
                result.fromAverage[p] = ofAverage;
            }
            for (std::size_t i = 0; i < f; ++i) {
                result.fromAverage[cluster.free[i]]
                    = (spread.variance[cluster.free[i]] - 2.0 * rowSum[i] / count) + ofAverage;
            }
        }
    }
    return result;
}

std::size_t mostCovariancePrograms(std::uint64_t memoryBytes)
{
    if (memoryBytes == 0) {
        return DEFAULT_COVARIANCE_PROGRAMS;
    }
    // n (n + 1) / 2 doubles in half of it: n (n + 1) <= memoryBytes / sizeof(double).
    const std::uint64_t limit = memoryBytes / sizeof(double);
    auto n = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(limit)));
    while (n > 0 && n * (n + 1) > limit) {
        --n;
    }
    while ((n + 1) * (n + 2) <= limit) {
        ++n;
    }
    return static_cast<std::size_t>(n);
}

double curvatureCovariance(const ModelFit::Spread& spread, ProgramIndex i, ProgramIndex j)
{
    const std::uint32_t fi = spread.freeSlot[i];
    const std::uint32_t fj = spread.freeSlot[j];
    if (fi == NO_SLOT || fj == NO_SLOT) {
        return 0.0;
    }
    const ClusterCovariance& kept = spread.covariance[spread.clusterOf[i]];
    const std::size_t high = std::max(fi, fj);
    const std::size_t low = std::min(fi, fj);
    const double gram = kept.whole ? kept.factor(high, low) : gramEntry(kept.factor, high, low);
    return (gram - kept.shift)
        + (kept.alongWhite[fi] * kept.towardWhite[fj] + kept.alongDraw[fi] * kept.towardDraw[fj]);
}

} // namespace varnok
