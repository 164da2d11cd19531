#include "likelihood/rating_covariance.h"

#include <cmath>
#include <limits>

namespace varnok {

namespace {

    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // One cluster's inverse information over its free ratings, and that inverse applied to the
    // ratings' information with A and with D.
    struct ClusterWork {
        std::vector<ProgramIndex> free;
        DenseMatrix inverse;
        std::vector<double> towardWhite;
        std::vector<double> towardDraw;
        bool held = false;
        bool averaged = false; // no anchor: all members free, their average fixed
    };

    // The information of a cluster's free ratings: its Laplacian over the pairs, and for a
    // cluster without anchors beta 1 1^T besides, which makes it invertible without changing
    // the inverse on the ratings of zero sum (1 is its only null vector, and the terms with A
    // and D are of zero sum): there (L + beta 1 1^T)^-1 = L^+ + 1 1^T / (beta m^2).
    // `place` is NO_SLOT by program index, and left so.
    bool invertCluster(const FitLayout& layout, const Information& information,
        ClusterWork& work, double& beta, std::vector<std::uint32_t>& place, WorkCrew& crew)
    {
        const ModelGames& games = *layout.games;
        const std::size_t f = work.free.size();
        for (std::size_t i = 0; i < f; ++i) {
            place[work.free[i]] = static_cast<std::uint32_t>(i);
        }
        work.inverse = DenseMatrix(f);
        DenseMatrix& h = work.inverse;
        double trace = 0.0;
        for (const ProgramIndex p : work.free) {
            for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                const std::uint32_t e = games.pairOf[k];
                const PairGames& pair = games.pairs[e];
                const double w = information.pairWeight[e];
                const std::uint32_t i = place[p];
                h(i, i) += w;
                trace += w;
                const ProgramIndex other = pair.low == p ? pair.high : pair.low;
                if (place[other] != NO_SLOT && place[other] < i) {
                    h(i, place[other]) -= w;
                }
            }
        }
        beta = 0.0;
        if (work.averaged) {
            beta = trace / static_cast<double>(f) / static_cast<double>(f);
            for (std::size_t i = 0; i < f; ++i) {
                for (std::size_t j = 0; j <= i; ++j) {
                    h(i, j) += beta;
                }
            }
        }
        for (const ProgramIndex p : work.free) {
            place[p] = NO_SLOT;
        }
        return invertPositiveDefinite(h, crew);
    }

    std::vector<double> timesColumn(const DenseMatrix& m, const std::vector<double>& x)
    {
        std::vector<double> y(m.n, 0.0);
        for (std::size_t i = 0; i < m.n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < m.n; ++j) {
                sum += m(i, j) * x[j];
            }
            y[i] = sum;
        }
        return y;
    }

    double dotProduct(const std::vector<double>& a, const std::vector<double>& b)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            sum += a[i] * b[i];
        }
        return sum;
    }

} // namespace

CurvatureSpread curvatureSpread(const FitLayout& layout, const FitPoint& point,
    const Clusters& clusters, const std::vector<std::vector<ProgramIndex>>& members,
    const std::vector<std::uint8_t>& anchored, WorkCrew& crew)
{
    const Information information = informationAt(*layout.games, point, crew);
    const ModelGames& games = *layout.games;
    const std::size_t programs = games.programCount;
    CurvatureSpread result;
    ModelFit::Spread& spread = result.spread;
    spread.slot.assign(programs + 1, NO_SLOT);
    spread.variance.assign(programs + 1, NOT_A_NUMBER);
    spread.covariance.resize(std::size_t { clusters.count } + 1);
    result.othersHeld.assign(std::size_t { clusters.count } + 1, false);

    // The Schur complement of the ratings in the information of A and D.
    double schur[2][2] = { { information.whiteWhite, information.whiteDraw },
        { information.whiteDraw, information.drawDraw } };
    const bool thetaFree[2] = { layout.whiteFree, layout.drawFree };
    std::vector<ClusterWork> work(std::size_t { clusters.count } + 1);
    std::vector<double> beta(work.size(), 0.0);
    std::vector<std::uint32_t> place(programs + 1, NO_SLOT);
    for (ClusterIndex c = 1; c <= clusters.count; ++c) {
        ClusterWork& cluster = work[c];
        for (std::size_t s = 0; s < members[c].size(); ++s) {
            spread.slot[members[c][s]] = static_cast<std::uint32_t>(s);
            if (!anchored[members[c][s]]) {
                cluster.free.push_back(members[c][s]);
            }
        }
        cluster.averaged = cluster.free.size() == members[c].size();
        if (cluster.free.empty() || (cluster.averaged && cluster.free.size() == 1)) {
            cluster.free.clear();
            continue;
        }
        cluster.held = cluster.free.size() > MAX_COVARIANCE_PROGRAMS
            || !invertCluster(layout, information, cluster, beta[c], place, crew);
        std::vector<double> white;
        std::vector<double> draw;
        for (const ProgramIndex p : cluster.free) {
            white.push_back(information.white[p]);
            draw.push_back(information.draw[p]);
        }
        if (cluster.held) {
            // Each rating alone: the information as its diagonal.
            cluster.inverse = DenseMatrix();
            for (std::size_t i = 0; i < cluster.free.size(); ++i) {
                const ProgramIndex p = cluster.free[i];
                double diagonal = 0.0;
                for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                    diagonal += information.pairWeight[games.pairOf[k]];
                }
                cluster.towardWhite.push_back(white[i] / diagonal);
                cluster.towardDraw.push_back(draw[i] / diagonal);
            }
        } else {
            cluster.towardWhite = timesColumn(cluster.inverse, white);
            cluster.towardDraw = timesColumn(cluster.inverse, draw);
        }
        schur[0][0] -= dotProduct(white, cluster.towardWhite);
        schur[0][1] -= dotProduct(white, cluster.towardDraw);
        schur[1][1] -= dotProduct(draw, cluster.towardDraw);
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
        for (const ProgramIndex p : members[c]) {
            spread.variance[p] = 0.0;
        }
        if (cluster.free.empty()) {
            spread.covariance[c] = DenseMatrix(members[c].size());
            continue;
        }
        const std::vector<double>& tw = cluster.towardWhite;
        const std::vector<double>& td = cluster.towardDraw;
        const std::size_t f = cluster.free.size();
        if (cluster.held) {
            result.othersHeld[c] = true;
            for (std::size_t i = 0; i < f; ++i) {
                const ProgramIndex p = cluster.free[i];
                double diagonal = 0.0;
                for (std::size_t k = games.start[p]; k < games.start[p + 1]; ++k) {
                    diagonal += information.pairWeight[games.pairOf[k]];
                }
                spread.variance[p] = 1.0 / diagonal;
            }
            continue;
        }
        // Cov = inverse + T Cov(A, D) T^T with T the inverse times the terms with A and D;
        // less 1 1^T / (beta m^2) without anchors.
        DenseMatrix& cov = cluster.inverse;
        const double shift
            = cluster.averaged ? 1.0 / (beta[c] * static_cast<double>(f) * static_cast<double>(f)) : 0.0;
        for (std::size_t i = 0; i < f; ++i) {
            const double a = tw[i] * thetaCovariance[0][0] + td[i] * thetaCovariance[1][0];
            const double d = tw[i] * thetaCovariance[0][1] + td[i] * thetaCovariance[1][1];
            for (std::size_t j = 0; j < f; ++j) {
                cov(i, j) = (cov(i, j) - shift) + (a * tw[j] + d * td[j]);
            }
        }
        if (cluster.averaged) {
            for (std::size_t i = 0; i < f; ++i) {
                spread.variance[cluster.free[i]] = cov(i, i);
            }
            spread.covariance[c] = std::move(cov);
            continue;
        }
        // With anchors: the anchors' rows and columns are zero.
        DenseMatrix full(members[c].size());
        for (std::size_t i = 0; i < f; ++i) {
            const std::uint32_t si = spread.slot[cluster.free[i]];
            spread.variance[cluster.free[i]] = cov(i, i);
            for (std::size_t j = 0; j < f; ++j) {
                full(si, spread.slot[cluster.free[j]]) = cov(i, j);
            }
        }
        cluster.inverse = DenseMatrix();
        spread.covariance[c] = std::move(full);
    }
    return result;
}

} // namespace varnok
