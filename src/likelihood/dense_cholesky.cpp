#include "likelihood/dense_cholesky.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    constexpr std::size_t MR = 8;
    constexpr std::size_t NR = 8;
    constexpr std::size_t NB = 64;
    // Rows of tiles of one piece of work.
    constexpr std::size_t ROWS_PER_PIECE = 8 * MR;

    // tile[i][j] -= sum over k of a[k][i] * b[k][j], k = 0 .. depth - 1 in order.
#if defined(__GNUC__)
    // A row of the tile as one vector of the compiler's, which the vector units take whole
    // or in halves or quarters; each lane multiplies and subtracts as the plain code does.
    typedef double TileRow __attribute__((vector_size(NR * sizeof(double))));

    VARNOK_VECTOR_CLONES void subtractProducts(
        const double* a, const double* b, std::size_t depth, double* tile)
    {
        TileRow c[MR];
        std::memcpy(c, tile, sizeof c);
        for (std::size_t k = 0; k < depth; ++k) {
            TileRow bk;
            std::memcpy(&bk, b + k * NR, sizeof bk);
            for (std::size_t i = 0; i < MR; ++i) {
                c[i] -= a[k * MR + i] * bk;
            }
        }
        std::memcpy(tile, c, sizeof c);
    }
#else
    void subtractProducts(const double* a, const double* b, std::size_t depth, double* tile)
    {
        for (std::size_t k = 0; k < depth; ++k) {
            for (std::size_t i = 0; i < MR; ++i) {
                const double ai = a[k * MR + i];
                for (std::size_t j = 0; j < NR; ++j) {
                    tile[i * NR + j] -= ai * b[k * NR + j];
                }
            }
        }
    }
#endif

    std::size_t roundUp(std::size_t x, std::size_t unit)
    {
        return (x + unit - 1) / unit * unit;
    }

    // Depth is taken in chunks of this many, so that the strips of one chunk stay in the
    // first-level cache while every tile of a block uses them. A tile is kept exactly between
    // chunks, so each element is still summed in one run over k.
    constexpr std::size_t KC = 256;

    // Strips of a block packed for subtractProducts: group h's element (k, i) at
    // data[(h * depth + k) * width + i].
    struct Strips {
        std::size_t width = 0; // MR or NR
        std::size_t depth = 0;
        std::size_t groups = 0;
        std::vector<double> data;

        Strips(std::size_t w, std::size_t d, std::size_t count)
            : width(w)
            , depth(d)
            , groups(roundUp(count, w) / w)
            , data(groups * d * w, 0.0)
        {
        }
        double& at(std::size_t k, std::size_t i) { return data[((i / width) * depth + k) * width + i % width]; }
        const double* group(std::size_t h) const { return &data[h * depth * width]; }
    };

    // tiles[h][g] -= a's group h times b's group g over k = 0 .. depth(h) - 1, for the tiles
    // that `wanted` keeps; tiles are MR by NR, row by row, h after h.
    template <typename Depth, typename Wanted>
    void subtractBlock(const Strips& a, const Strips& b, const Depth& depth, const Wanted& wanted,
        std::vector<double>& tiles)
    {
        for (std::size_t k0 = 0; k0 < a.depth; k0 += KC) {
            for (std::size_t h = 0; h < a.groups; ++h) {
                const std::size_t end = std::min(depth(h), k0 + KC);
                if (end <= k0) {
                    continue;
                }
                for (std::size_t g = 0; g < b.groups; ++g) {
                    if (wanted(h, g)) {
                        subtractProducts(a.group(h) + k0 * MR, b.group(g) + k0 * NR, end - k0,
                            &tiles[(h * b.groups + g) * MR * NR]);
                    }
                }
            }
        }
    }

    // Element (i, j) of the tiles of subtractBlock.
    double& tileAt(std::vector<double>& tiles, std::size_t colGroups, std::size_t i, std::size_t j)
    {
        return tiles[((i / MR) * colGroups + j / NR) * MR * NR + (i % MR) * NR + j % NR];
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
    template <typename Matrix>
    void updateBlockColumn(Matrix& m, std::size_t jb, std::size_t jn, WorkCrew& crew)
    {
        const std::size_t n = m.n;
        Strips b(NR, jb, jn); // b(k, j) = L[jb + j][k]
        for (std::size_t j = 0; j < jn; ++j) {
            for (std::size_t k = 0; k < jb; ++k) {
                b.at(k, j) = m(jb + j, k);
            }
        }
        forEachRowPiece(crew, jb, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
            const std::size_t rows = rowEnd - rowBegin;
            Strips a(MR, jb, rows); // a(k, i) = L[rowBegin + i][k]
            for (std::size_t i = 0; i < rows; ++i) {
                for (std::size_t k = 0; k < jb; ++k) {
                    a.at(k, i) = m(rowBegin + i, k);
                }
            }
            const auto inside = [&](std::size_t i, std::size_t j) {
                return i < rows && j < jn && jb + j <= rowBegin + i;
            };
            std::vector<double> tiles(a.groups * b.groups * MR * NR, 0.0);
            for (std::size_t i = 0; i < a.groups * MR; ++i) {
                for (std::size_t j = 0; j < b.groups * NR; ++j) {
                    if (inside(i, j)) {
                        tileAt(tiles, b.groups, i, j) = m(rowBegin + i, jb + j);
                    }
                }
            }
            subtractBlock(
                a, b, [&](std::size_t) { return jb; },
                [&](std::size_t h, std::size_t g) { return jb + g * NR <= rowBegin + h * MR + MR - 1; },
                tiles);
            for (std::size_t i = 0; i < rows; ++i) {
                for (std::size_t j = 0; j < jn; ++j) {
                    if (inside(i, j)) {
                        m(rowBegin + i, jb + j) = tileAt(tiles, b.groups, i, j);
                    }
                }
            }
        });
    }

    // The inverse of the lower triangular diagonal block jb .. jb + jn, in place.
    template <typename Matrix> void invertDiagonalBlock(Matrix& m, std::size_t jb, std::size_t jn)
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

    // Rows rowBegin .. rowEnd of the block columns jb .. jb + jn replaced by themselves times
    // w^T (transposed: w^T's (l, j) is w(j, l)), w lower triangular, jn by jn.
    template <typename Matrix>
    void timesLower(Matrix& m, std::size_t rowBegin, std::size_t rowEnd, std::size_t jb,
        std::size_t jn, const DenseMatrix& w, bool transposed)
    {
        const std::size_t rows = rowEnd - rowBegin;
        Strips a(MR, jn, rows);
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t l = 0; l < jn; ++l) {
                a.at(l, i) = m(rowBegin + i, jb + l);
            }
        }
        Strips b(NR, jn, jn);
        for (std::size_t l = 0; l < jn; ++l) {
            for (std::size_t j = 0; j < jn; ++j) {
                b.at(l, j) = transposed ? (l <= j ? w(j, l) : 0.0) : (l >= j ? w(l, j) : 0.0);
            }
        }
        std::vector<double> tiles(a.groups * b.groups * MR * NR, 0.0);
        subtractBlock(
            a, b, [&](std::size_t) { return jn; }, [](std::size_t, std::size_t) { return true; },
            tiles);
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t j = 0; j < jn; ++j) {
                m(rowBegin + i, jb + j) = -tileAt(tiles, b.groups, i, j);
            }
        }
    }

    template <typename Matrix> bool factorCholeskyOf(Matrix& m, WorkCrew& crew)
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
            if (jb + jn == n) {
                break;
            }
            // The rows below: L[i][J] = A[i][J] L[J][J]^-T, through the inverse of the block.
            DenseMatrix w(jn);
            for (std::size_t i = 0; i < jn; ++i) {
                for (std::size_t j = 0; j <= i; ++j) {
                    w(i, j) = m(jb + i, jb + j);
                }
            }
            invertDiagonalBlock(w, 0, jn);
            forEachRowPiece(crew, jb + jn, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
                timesLower(m, rowBegin, rowEnd, jb, jn, w, true);
            });
        }
        return true;
    }

    template <typename Matrix> void invertLowerOf(Matrix& m, WorkCrew& crew)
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
                Strips b(NR, depth, jn); // b(k, j) = L[j1 + k][jb + j]
                for (std::size_t k = 0; k < depth; ++k) {
                    for (std::size_t j = 0; j < jn; ++j) {
                        b.at(k, j) = m(j1 + k, jb + j);
                    }
                }
                DenseMatrix diagonal(jn);
                for (std::size_t i = 0; i < jn; ++i) {
                    for (std::size_t j = 0; j <= i; ++j) {
                        diagonal(i, j) = m(jb + i, jb + j);
                    }
                }
                forEachRowPiece(crew, j1, n, [&](std::size_t rowBegin, std::size_t rowEnd) {
                    const std::size_t rows = rowEnd - rowBegin;
                    // Row i of the inverse has nothing right of its diagonal.
                    const std::size_t used = rowEnd - j1;
                    Strips a(MR, used, rows); // a(k, i) = X[rowBegin + i][j1 + k]
                    for (std::size_t i = 0; i < rows; ++i) {
                        for (std::size_t k = 0; k + j1 <= rowBegin + i; ++k) {
                            a.at(k, i) = m(rowBegin + i, j1 + k);
                        }
                    }
                    std::vector<double> tiles(a.groups * b.groups * MR * NR, 0.0);
                    subtractBlock(
                        a, b,
                        [&](std::size_t h) {
                            return std::min(rowBegin + h * MR + MR, rowEnd) - j1;
                        },
                        [](std::size_t, std::size_t) { return true; }, tiles);
                    for (std::size_t i = 0; i < rows; ++i) {
                        for (std::size_t j = 0; j < jn; ++j) {
                            m(rowBegin + i, jb + j) = tileAt(tiles, b.groups, i, j);
                        }
                    }
                    timesLower(m, rowBegin, rowEnd, jb, jn, diagonal, false);
                });
            }
            if (jb == 0) {
                break;
            }
        }
    }

    // The lower triangle X replaced with the lower triangle of X^T X.
    template <typename Matrix> void lowerGramOf(Matrix& m, WorkCrew& crew)
    {
        const std::size_t n = m.n;
        for (std::size_t ib = 0; ib < n; ib += NB) {
            const std::size_t in = std::min(NB, n - ib);
            const std::size_t depth = n - ib;
            // a(k, i) = X[ib + k][ib + i], the block column of the rows of the result (X is
            // lower triangular: zero above its diagonal).
            Strips a(MR, depth, in);
            for (std::size_t k = 0; k < depth; ++k) {
                for (std::size_t i = 0; i < in && i <= k; ++i) {
                    a.at(k, i) = m(ib + k, ib + i);
                }
            }
            // Each piece is one block of columns of the result's block row; the last one is the
            // diagonal block. A block reads only its own place of the block row (and the rows
            // below, and the copy above), so they may be written as they are done.
            const std::size_t blocks = ib / NB + 1;
            forEachPiece(crew, blocks, 1, [&](std::size_t block, std::size_t) {
                const std::size_t jb = block * NB;
                const std::size_t jn = std::min(NB, n - jb);
                Strips b(NR, depth, jn); // b(k, j) = X[ib + k][jb + j]
                for (std::size_t k = 0; k < depth; ++k) {
                    for (std::size_t j = 0; j < jn && jb + j <= ib + k; ++j) {
                        b.at(k, j) = m(ib + k, jb + j);
                    }
                }
                std::vector<double> tiles(a.groups * b.groups * MR * NR, 0.0);
                subtractBlock(
                    a, b, [&](std::size_t) { return depth; },
                    [&](std::size_t h, std::size_t g) {
                        return jb + g * NR <= ib + h * MR + MR - 1;
                    },
                    tiles);
                for (std::size_t i = 0; i < in; ++i) {
                    for (std::size_t j = 0; j < jn && jb + j <= ib + i; ++j) {
                        m(ib + i, jb + j) = -tileAt(tiles, b.groups, i, j);
                    }
                }
            });
        }
    }

} // namespace

bool factorCholesky(DenseMatrix& m, WorkCrew& crew)
{
    return factorCholeskyOf(m, crew);
}

bool factorCholesky(LowerMatrix& m, WorkCrew& crew)
{
    return factorCholeskyOf(m, crew);
}

void invertLower(DenseMatrix& m, WorkCrew& crew)
{
    invertLowerOf(m, crew);
}

void invertLower(LowerMatrix& m, WorkCrew& crew)
{
    invertLowerOf(m, crew);
}

void lowerGram(DenseMatrix& m, WorkCrew& crew)
{
    lowerGramOf(m, crew);
    for (std::size_t i = 0; i < m.n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            m(j, i) = m(i, j);
        }
    }
}

void lowerGram(LowerMatrix& m, WorkCrew& crew)
{
    lowerGramOf(m, crew);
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
