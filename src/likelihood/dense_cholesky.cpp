#include "likelihood/dense_cholesky.h"

#include <algorithm>
#include <cmath>

// The products below are built for the vector units the processor has (GCC picks one at load
// time). Each lane does what the plain code does, a multiplication and then a subtraction,
// never fused (-ffp-contract=off), so every choice gives the same bits.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VARNOK_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define VARNOK_VECTOR_CLONES
#endif

namespace varnok {

namespace {

    // A tile of MR rows and NR columns is what one call works on; the matrix goes in blocks
    // of NB rows or columns, a few tiles each way.
    constexpr std::size_t MR = 4;
    constexpr std::size_t NR = 8;
    constexpr std::size_t NB = 64;
    // Rows of tiles of one piece of work.
    constexpr std::size_t ROWS_PER_PIECE = 8 * MR;

    // tile[i][j] -= sum over k of a[k][i] * b[k][j], k = 0 .. depth - 1 in order.
    VARNOK_VECTOR_CLONES void subtractProducts(
        const double* a, const double* b, std::size_t depth, double* tile)
    {
        double c[MR][NR];
        for (std::size_t i = 0; i < MR; ++i) {
            for (std::size_t j = 0; j < NR; ++j) {
                c[i][j] = tile[i * NR + j];
            }
        }
        for (std::size_t k = 0; k < depth; ++k) {
            const double* ak = a + k * MR;
            const double* bk = b + k * NR;
            for (std::size_t i = 0; i < MR; ++i) {
                const double ai = ak[i];
                for (std::size_t j = 0; j < NR; ++j) {
                    c[i][j] -= ai * bk[j];
                }
            }
        }
        for (std::size_t i = 0; i < MR; ++i) {
            for (std::size_t j = 0; j < NR; ++j) {
                tile[i * NR + j] = c[i][j];
            }
        }
    }

    std::size_t roundUp(std::size_t x, std::size_t unit)
    {
        return (x + unit - 1) / unit * unit;
    }

    // Tile rows of the matrix's rows first .. n, shared out in pieces.
    void forEachRowPiece(WorkCrew& crew, std::size_t first, std::size_t n,
        const std::function<void(std::size_t, std::size_t)>& body)
    {
        if (first >= n) {
            return;
        }
        forEachPiece(crew, n - first, ROWS_PER_PIECE,
            [&](std::size_t begin, std::size_t end) { body(first + begin, first + end); });
    }

    // The lower triangle of the block's columns jb .. jb + jn: the updates from the columns
    // before jb, for every row from jb on.
    void updateBlockColumn(DenseMatrix& m, std::size_t jb, std::size_t jn, WorkCrew& crew)
    {
        const std::size_t n = m.n;
        const std::size_t groups = roundUp(jn, NR) / NR;
        // b[g][k][jj] = L[jb + g NR + jj][k]
        std::vector<double> b(groups * jb * NR, 0.0);
        for (std::size_t g = 0; g < groups; ++g) {
            for (std::size_t jj = 0; jj < NR && g * NR + jj < jn; ++jj) {
                const double* row = &m.a[(jb + g * NR + jj) * n];
                for (std::size_t k = 0; k < jb; ++k) {
                    b[(g * jb + k) * NR + jj] = row[k];
                }
            }
        }
        forEachRowPiece(crew, jb, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
            std::vector<double> a(jb * MR);
            double tile[MR * NR];
            for (std::size_t i = rowBegin; i < rowEnd; i += MR) {
                std::fill(a.begin(), a.end(), 0.0);
                for (std::size_t ii = 0; ii < MR && i + ii < rowEnd; ++ii) {
                    const double* row = &m.a[(i + ii) * n];
                    for (std::size_t k = 0; k < jb; ++k) {
                        a[k * MR + ii] = row[k];
                    }
                }
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t j = jb + g * NR;
                    if (j > i + MR - 1) {
                        break; // above the diagonal
                    }
                    const auto inside = [&](std::size_t ii, std::size_t jj) {
                        return i + ii < rowEnd && g * NR + jj < jn && j + jj <= i + ii;
                    };
                    for (std::size_t ii = 0; ii < MR; ++ii) {
                        for (std::size_t jj = 0; jj < NR; ++jj) {
                            tile[ii * NR + jj] = inside(ii, jj) ? m(i + ii, j + jj) : 0.0;
                        }
                    }
                    subtractProducts(a.data(), &b[g * jb * NR], jb, tile);
                    for (std::size_t ii = 0; ii < MR; ++ii) {
                        for (std::size_t jj = 0; jj < NR; ++jj) {
                            if (inside(ii, jj)) {
                                m(i + ii, j + jj) = tile[ii * NR + jj];
                            }
                        }
                    }
                }
            }
        });
    }

    // The inverse of the lower triangular diagonal block jb .. jb + jn, in place.
    void invertDiagonalBlock(DenseMatrix& m, std::size_t jb, std::size_t jn)
    {
        for (std::size_t j = jb + jn; j-- > jb;) {
            m(j, j) = 1.0 / m(j, j);
            const double factor = -m(j, j);
            // Column j below the diagonal times the inverse found so far, bottom row first so
            // that each row still reads the old column.
            for (std::size_t i = jb + jn; i-- > j + 1;) {
                double sum = 0.0;
                for (std::size_t l = j + 1; l <= i; ++l) {
                    sum += m(i, l) * m(l, j);
                }
                m(i, j) = sum * factor;
            }
        }
    }

} // namespace

bool factorCholesky(DenseMatrix& m, WorkCrew& crew)
{
    const std::size_t n = m.n;
    for (std::size_t jb = 0; jb < n; jb += NB) {
        const std::size_t jn = std::min(NB, n - jb);
        if (jb > 0) {
            updateBlockColumn(m, jb, jn, crew);
        }
        for (std::size_t j = jb; j < jb + jn; ++j) {
            double pivot = m(j, j);
            for (std::size_t l = jb; l < j; ++l) {
                pivot -= m(j, l) * m(j, l);
            }
            if (!(pivot > 0.0) || !std::isfinite(pivot)) {
                return false;
            }
            m(j, j) = std::sqrt(pivot);
            for (std::size_t i = j + 1; i < jb + jn; ++i) {
                double sum = m(i, j);
                for (std::size_t l = jb; l < j; ++l) {
                    sum -= m(i, l) * m(j, l);
                }
                m(i, j) = sum / m(j, j);
            }
        }
        forEachRowPiece(crew, jb + jn, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
            for (std::size_t i = rowBegin; i < rowEnd; ++i) {
                for (std::size_t j = jb; j < jb + jn; ++j) {
                    double sum = m(i, j);
                    for (std::size_t l = jb; l < j; ++l) {
                        sum -= m(i, l) * m(j, l);
                    }
                    m(i, j) = sum / m(j, j);
                }
            }
        });
    }
    return true;
}

void invertLower(DenseMatrix& m, WorkCrew& crew)
{
    const std::size_t n = m.n;
    if (n == 0) {
        return;
    }
    for (std::size_t jb = (n - 1) / NB * NB;; jb -= NB) {
        const std::size_t jn = std::min(NB, n - jb);
        const std::size_t j1 = jb + jn;
        invertDiagonalBlock(m, jb, jn);
        if (j1 < n) {
            // X[i][J] = -(X[i][j1 ..] L[j1 .., J]) X[J][J], the rows below from the inverse
            // found so far and the factor's column block, which they replace.
            const std::size_t depth = n - j1;
            const std::size_t groups = roundUp(jn, NR) / NR;
            std::vector<double> b(groups * depth * NR, 0.0);
            for (std::size_t k = 0; k < depth; ++k) {
                for (std::size_t c = 0; c < jn; ++c) {
                    b[((c / NR) * depth + k) * NR + c % NR] = m(j1 + k, jb + c);
                }
            }
            forEachRowPiece(crew, j1, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
                std::vector<double> a(depth * MR);
                std::vector<double> product(MR * groups * NR);
                double tile[MR * NR];
                for (std::size_t i = rowBegin; i < rowEnd; i += MR) {
                    const std::size_t rows = std::min(MR, rowEnd - i);
                    // Row i + ii of the inverse has nothing right of its diagonal.
                    const std::size_t used = i + rows - j1;
                    std::fill(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(used * MR), 0.0);
                    for (std::size_t ii = 0; ii < rows; ++ii) {
                        for (std::size_t k = 0; k + j1 <= i + ii; ++k) {
                            a[k * MR + ii] = m(i + ii, j1 + k);
                        }
                    }
                    for (std::size_t g = 0; g < groups; ++g) {
                        std::fill(tile, tile + MR * NR, 0.0);
                        subtractProducts(a.data(), &b[g * depth * NR], used, tile);
                        for (std::size_t ii = 0; ii < MR; ++ii) {
                            for (std::size_t jj = 0; jj < NR; ++jj) {
                                product[ii * groups * NR + g * NR + jj] = tile[ii * NR + jj];
                            }
                        }
                    }
                    for (std::size_t ii = 0; ii < rows; ++ii) {
                        const double* t = &product[ii * groups * NR];
                        for (std::size_t j = 0; j < jn; ++j) {
                            double sum = 0.0;
                            for (std::size_t l = j; l < jn; ++l) {
                                sum += t[l] * m(jb + l, jb + j);
                            }
                            m(i + ii, jb + j) = sum;
                        }
                    }
                }
            });
        }
        if (jb == 0) {
            break;
        }
    }
}

void lowerGram(DenseMatrix& m, WorkCrew& crew)
{
    const std::size_t n = m.n;
    for (std::size_t ib = 0; ib < n; ib += NB) {
        const std::size_t in = std::min(NB, n - ib);
        const std::size_t depth = n - ib;
        const std::size_t rowGroups = roundUp(in, MR) / MR;
        // a[h][k][ii] = X[ib + k][ib + h MR + ii], the block column of the rows of the result
        // (X is lower triangular: zero above its diagonal).
        std::vector<double> a(rowGroups * depth * MR, 0.0);
        for (std::size_t k = 0; k < depth; ++k) {
            for (std::size_t c = 0; c < in && c <= k; ++c) {
                a[((c / MR) * depth + k) * MR + c % MR] = m(ib + k, ib + c);
            }
        }
        // Each piece is one block of columns of the result's block row; the last one is the
        // diagonal block. A block reads only its own place of the block row (and the rows
        // below, and the copy above), so they may be written as they are done.
        const std::size_t blocks = ib / NB + 1;
        forEachPiece(crew, blocks, 1, [&](std::size_t block, std::size_t) {
            const std::size_t jb = block * NB;
            const std::size_t jn = std::min(NB, n - jb);
            const std::size_t colGroups = roundUp(jn, NR) / NR;
            std::vector<double> b(colGroups * depth * NR, 0.0);
            for (std::size_t k = 0; k < depth; ++k) {
                for (std::size_t c = 0; c < jn && jb + c <= ib + k; ++c) {
                    b[((c / NR) * depth + k) * NR + c % NR] = m(ib + k, jb + c);
                }
            }
            double tile[MR * NR];
            for (std::size_t h = 0; h < rowGroups; ++h) {
                for (std::size_t g = 0; g < colGroups; ++g) {
                    std::fill(tile, tile + MR * NR, 0.0);
                    subtractProducts(&a[h * depth * MR], &b[g * depth * NR], depth, tile);
                    for (std::size_t ii = 0; ii < MR; ++ii) {
                        for (std::size_t jj = 0; jj < NR; ++jj) {
                            const std::size_t i = ib + h * MR + ii;
                            const std::size_t j = jb + g * NR + jj;
                            if (h * MR + ii < in && g * NR + jj < jn && j <= i) {
                                m(i, j) = -tile[ii * NR + jj];
                            }
                        }
                    }
                }
            }
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            m(j, i) = m(i, j);
        }
    }
}

bool invertPositiveDefinite(DenseMatrix& m, WorkCrew& crew)
{
    if (!factorCholesky(m, crew)) {
        return false;
    }
    invertLower(m, crew);
    lowerGram(m, crew);
    return true;
}

} // namespace varnok
