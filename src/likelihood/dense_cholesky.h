// The inverse of a dense symmetric positive definite matrix through its Cholesky factor, in
// place and blocked for the caches, its products shared by the threads. Every element is
// summed in one fixed order whatever the threads and the processor's vector width, so the
// result has the same bits everywhere.
#pragma once

#include "platform/parallel_work.h"

#include <cstddef>
#include <vector>

namespace varnok {

// A square matrix, row by row.
struct DenseMatrix {
    std::size_t n = 0;
    std::vector<double> a;

    explicit DenseMatrix(std::size_t size = 0)
        : n(size)
        , a(size * size, 0.0)
    {
    }
    double& operator()(std::size_t i, std::size_t j) { return a[i * n + j]; }
    double operator()(std::size_t i, std::size_t j) const { return a[i * n + j]; }
};

// A lower triangle, row by row: half the memory of a square matrix. Element (i, j), j <= i,
// stands at i (i + 1) / 2 + j.
struct LowerMatrix {
    std::size_t n = 0;
    std::vector<double> a;

    explicit LowerMatrix(std::size_t size = 0)
        : n(size)
        , a(size * (size + 1) / 2, 0.0)
    {
    }
    double& operator()(std::size_t i, std::size_t j) { return a[i * (i + 1) / 2 + j]; }
    double operator()(std::size_t i, std::size_t j) const { return a[i * (i + 1) / 2 + j]; }
};

// Replaces the lower triangle of m (the upper one is not read) with its inverse's, both halves
// filled: false, with m spoiled, when m is not positive definite.
bool invertPositiveDefinite(DenseMatrix& m, WorkCrew& crew);

// The steps of invertPositiveDefinite, on a square matrix or on a lower triangle alone, with
// the same bits. L with m = L L^T into the lower triangle; false when a pivot is not positive.
bool factorCholesky(DenseMatrix& m, WorkCrew& crew);
bool factorCholesky(LowerMatrix& m, WorkCrew& crew);
// The lower triangle L replaced with L^-1.
void invertLower(DenseMatrix& m, WorkCrew& crew);
void invertLower(LowerMatrix& m, WorkCrew& crew);
// The lower triangle X replaced with the lower triangle of X^T X (each element summed over
// the rows in order, from the first nonzero product), then for a square matrix mirrored above.
void lowerGram(DenseMatrix& m, WorkCrew& crew);
void lowerGram(LowerMatrix& m, WorkCrew& crew);

} // namespace varnok
