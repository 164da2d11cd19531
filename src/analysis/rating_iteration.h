// Rating iteration: every program's rating, average opponent rating and error margins, by a
// damped fixed-point (Jacobi) iteration on the performance equation.
#pragma once

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "platform/default_threads.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnok {

constexpr double INTERNAL_BASE_RATING = 2400.0; // every program starts here
constexpr double DAMPING = 0.5; // new rating = mean of the equation's value and the old one
constexpr double CONVERGENCE_LIMIT = 0.001; // rating points
constexpr std::int32_t PASS_LIMIT = 1000; // another pass starts only while passes <= this
constexpr double MARGIN_FACTOR = 2.0; // margins at two deviations

// By program index, on the internal scale; zero for programs without games.
struct Ratings {
    std::int32_t passCount = 0; // passes run
    std::vector<double> internalRating; // the rating of the last pass
    std::vector<double> averageOpponentRating; // games-weighted, without the cluster offset
    std::vector<double> ratingPlus; // upper error margin, rating points, >= 0
    std::vector<double> ratingMinus; // lower error margin, rating points, <= 0

    // The pass limit was reached: the ratings are those of the last pass, not converged.
    bool failed() const { return passCount >= PASS_LIMIT; }
};

// When the passes lay the programs out in memory in breadth-first order (see computeRatings).
struct LayoutLimits {
    // Programs with games from which they are laid out: the figures of fewer stay in the
    // processor's caches in any order.
    std::size_t programs = 100000;
    // The most opponent entries for each program found through an opponent (every program but
    // the first of its cluster): a pass reads two entries of each such pair in the order of
    // the layout, a short way behind or ahead, and the others from anywhere. At four, at least
    // half the reads follow the order.
    std::size_t entriesPerFoundProgram = 4;
};

// Runs the passes until the largest change is at most the convergence limit or the pass
// limit is exceeded, then computes every program's margins from its own record.
// What the passes held goes back to the system before it returns.
// Large databases share each pass among `threads` threads; the ratings are the same to the last
// bit for any number. A database of many programs that mostly met one or two others (a pool)
// is laid out for the passes in breadth-first order (breadthFirstOrder), where `layout` allows,
// so that the opponents' ratings that a pass reads lie near each other: every sum still adds
// up the same terms in the same order, so the ratings are the same to the last bit either way.
Ratings computeRatings(const ProgramTotals& totals, const Clusters& clusters,
    unsigned threads = DEFAULT_THREADS, const LayoutLimits& layout = {});

} // namespace varnok
