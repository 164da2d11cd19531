#include "analysis/rating_iteration.h"

#include "analysis/formulas.h"

#include <cmath>

namespace varnok {

namespace {

    // What a pass needs of each program and each pair, computed once: the pairs do not
    // change between passes, so a pass costs time in proportion to the pairs that met.
    struct IterationInput {
        std::vector<ProgramIndex> active; // programs with games, increasing index
        std::vector<double> performance; // performanceDelta of the score, by index
        std::vector<double> offset; // itoffset of the program's cluster, by index
        // The opponents of every program, as in the totals, in two plain arrays: a pass reads
        // nothing else of them, and reads them all, 1001 times at most.
        std::vector<ProgramIndex> opponent; // the opponent's index
        std::vector<double> weight; // pair games / own games
    };

    IterationInput prepare(const ProgramTotals& totals, const Clusters& clusters)
    {
        IterationInput input;
        const std::size_t size = totals.records.size();
        input.performance.assign(size, 0.0);
        input.offset.assign(size, 0.0);
        input.weight.assign(totals.opponents.size(), 0.0);
        input.opponent.resize(totals.opponents.size());
        for (std::size_t k = 0; k < totals.opponents.size(); ++k) {
            input.opponent[k] = totals.opponents[k].index;
        }
        for (ProgramIndex i = 1; i < size; ++i) {
            const Record& record = totals.records[i];
            if (record.games() == 0) {
                continue;
            }
            input.active.push_back(i);
            input.performance[i]
                = performanceDelta(scoreFraction(record.wins, record.draws, record.games()));
            input.offset[i] = clusters.itoffset[clusters.clusterOf[i]];
            const double games = static_cast<double>(record.games());
            for (std::size_t k = totals.opponentStart[i]; k < totals.opponentStart[i + 1]; ++k) {
                input.weight[k]
                    = static_cast<double>(totals.opponents[k].record.games()) * 1.0 / games;
            }
        }
        return input;
    }

    // One pass; returns the largest change of a rating. Every opponent's rating is read from
    // the previous pass, so the order of the programs does not matter; the sum over the
    // opponents runs in increasing index order as the printed ratings depend on the last bit.
    double runPass(const ProgramTotals& totals, const IterationInput& input, Ratings& ratings,
        std::vector<double>& previous)
    {
        const ProgramIndex* opponent = input.opponent.data();
        const double* weight = input.weight.data();
        for (const ProgramIndex i : input.active) {
            double average = 0.0;
            for (std::size_t k = totals.opponentStart[i]; k < totals.opponentStart[i + 1]; ++k) {
                average += weight[k] * previous[opponent[k]];
            }
            ratings.averageOpponentRating[i] = average;
            double rating = average + input.performance[i] - input.offset[i];
            rating = (rating + previous[i]) * DAMPING;
            ratings.internalRating[i] = rating;
        }
        double largestChange = 0.0;
        for (const ProgramIndex i : input.active) {
            const double change = std::fabs(ratings.internalRating[i] - previous[i]);
            if (change > largestChange) {
                largestChange = change;
            }
            previous[i] = ratings.internalRating[i];
        }
        return largestChange;
    }

} // namespace

Ratings computeRatings(const ProgramTotals& totals, const Clusters& clusters)
{
    const std::size_t size = totals.records.size();
    Ratings ratings;
    ratings.internalRating.assign(size, 0.0);
    ratings.averageOpponentRating.assign(size, 0.0);
    ratings.ratingPlus.assign(size, 0.0);
    ratings.ratingMinus.assign(size, 0.0);

    const IterationInput input = prepare(totals, clusters);
    std::vector<double> previous(size, INTERNAL_BASE_RATING);
    double largestChange = 0.0;
    do {
        ++ratings.passCount;
        largestChange = runPass(totals, input, ratings, previous);
    } while (largestChange > CONVERGENCE_LIMIT && ratings.passCount <= PASS_LIMIT);

    for (const ProgramIndex i : input.active) {
        const Record& record = totals.records[i];
        const double p = scoreFraction(record.wins, record.draws, record.games());
        const ScoreDeviations deviations
            = scoreDeviations(record.wins, record.draws, record.losses, p);
        ratings.ratingPlus[i] = plusMargin(p, deviations.upperDeviation, MARGIN_FACTOR);
        ratings.ratingMinus[i] = minusMargin(p, deviations.lowerDeviation, MARGIN_FACTOR);
    }
    return ratings;
}

} // namespace varnok
