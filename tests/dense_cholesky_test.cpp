#include "likelihood/dense_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace varnok {
namespace {

    // A symmetric positive definite matrix: B B^T / n plus a little on the diagonal, with
    // entries of either sign, so that no pivot is trivially large.
    DenseMatrix positiveDefinite(std::size_t n, std::uint64_t seed)
    {
        std::mt19937_64 random(seed);
        std::vector<double> b(n * n);
        for (double& x : b) {
            x = static_cast<double>(random() % 2001) / 1000.0 - 1.0;
        }
        DenseMatrix m(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                double sum = 0.0;
                for (std::size_t k = 0; k < n; ++k) {
                    sum += b[i * n + k] * b[j * n + k];
                }
                m(i, j) = sum / static_cast<double>(n) + (i == j ? 0.1 : 0.0);
            }
        }
        return m;
    }

    TEST(DenseCholesky, TheInverseTimesTheMatrixIsTheIdentity)
    {
        // Sizes around the tiles (8), the blocks (64) and the chunks of depth (256), so that
        // every partial tile, block and chunk is met.
        for (const std::size_t n : std::vector<std::size_t> { 1, 2, 7, 8, 9, 63, 64, 65, 130, 300 }) {
            SCOPED_TRACE(n);
            const DenseMatrix original = positiveDefinite(n, n);
            DenseMatrix inverse = original;
            // What lies above the diagonal is not read.
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = i + 1; j < n; ++j) {
                    inverse(i, j) = std::nan("");
                }
            }
            WorkCrew crew(2);
            ASSERT_TRUE(invertPositiveDefinite(inverse, crew));
            double worst = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j < n; ++j) {
                    double sum = 0.0;
                    for (std::size_t k = 0; k < n; ++k) {
                        sum += original(i, k) * inverse(k, j);
                    }
                    worst = std::max(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
                }
                EXPECT_EQ(inverse(i, 0), inverse(0, i));
            }
            EXPECT_LT(worst, 1e-9);
        }
    }

    TEST(DenseCholesky, TheBitsDoNotDependOnTheThreads)
    {
        const DenseMatrix original = positiveDefinite(200, 3);
        DenseMatrix one = original;
        DenseMatrix two = original;
        WorkCrew alone(1);
        WorkCrew pair(2);
        ASSERT_TRUE(invertPositiveDefinite(one, alone));
        ASSERT_TRUE(invertPositiveDefinite(two, pair));
        EXPECT_EQ(std::memcmp(one.a.data(), two.a.data(), one.a.size() * sizeof(double)), 0);
    }

    TEST(DenseCholesky, ALowerTriangleAloneHasTheBitsOfTheSquareMatrix)
    {
        // Each step on the packed lower triangle against the same step on the square matrix,
        // across the tiles, blocks and chunks of depth; and each entry of the Gram product is
        // the plain sum over the rows in order from the first nonzero product, as the
        // covariance's entries are had one at a time.
        for (const std::size_t n : std::vector<std::size_t> { 1, 9, 64, 65, 300 }) {
            SCOPED_TRACE(n);
            DenseMatrix square = positiveDefinite(n, n + 11);
            LowerMatrix lower(n);
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t j = 0; j <= i; ++j) {
                    lower(i, j) = square(i, j);
                }
            }
            WorkCrew crew(2);
            const auto sameLower = [&](const char* step) {
                SCOPED_TRACE(step);
                for (std::size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(std::memcmp(&square.a[i * n], &lower.a[i * (i + 1) / 2],
                                  (i + 1) * sizeof(double)),
                        0);
                }
            };
            ASSERT_TRUE(factorCholesky(square, crew));
            ASSERT_TRUE(factorCholesky(lower, crew));
            sameLower("factor");
            invertLower(square, crew);
            invertLower(lower, crew);
            sameLower("inverse of the factor");
            const LowerMatrix inverse = lower;
            lowerGram(square, crew);
            lowerGram(lower, crew);
            sameLower("Gram product");
            for (std::size_t i = 0; i < n; i += 7) {
                for (std::size_t j = 0; j <= i; j += 5) {
                    double sum = 0.0;
                    for (std::size_t k = i; k < n; ++k) {
                        sum += inverse(k, i) * inverse(k, j);
                    }
                    EXPECT_EQ(sum, lower(i, j)) << i << ", " << j;
                }
            }
        }
    }

    TEST(DenseCholesky, AMatrixThatIsNotPositiveDefiniteIsRefused)
    {
        struct Case {
            const char* name;
            std::size_t n;
            std::vector<double> lower; // row by row, the lower triangle
        };
        const std::vector<Case> cases = {
            { "indefinite", 2, { 1.0, 2.0, 1.0 } },
            { "singular", 3, { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 } },
            { "zero", 1, { 0.0 } },
            { "not a number", 2, { 1.0, std::nan(""), 1.0 } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            DenseMatrix m(c.n);
            std::size_t at = 0;
            for (std::size_t i = 0; i < c.n; ++i) {
                for (std::size_t j = 0; j <= i; ++j) {
                    m(i, j) = c.lower[at++];
                }
            }
            WorkCrew crew(1);
            EXPECT_FALSE(invertPositiveDefinite(m, crew));
        }
        // A singular matrix past the first block is found there too.
        DenseMatrix large = positiveDefinite(100, 5);
        for (std::size_t j = 0; j < 100; ++j) {
            large(99, j) = large(98, j);
            large(j, 99) = large(j, 98);
        }
        large(99, 99) = large(98, 98);
        large(99, 98) = large(98, 98);
        WorkCrew crew(2);
        EXPECT_FALSE(invertPositiveDefinite(large, crew));
    }

}
} // namespace varnok
