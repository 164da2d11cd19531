#include "analysis/rating_iteration.h"

#include "analysis/formulas.h"

#include <cmath>

namespace varnok {

namespace {

    // What a pass needs of each program, computed once.
    struct IterationInput {
        std::vector<ProgramIndex> active; // programs with games, increasing index
        std::vector<double> performance; // performanceDelta of the score, by index
        std::vector<double> offset; // itoffset of the program's cluster, by index
        std::vector<double> games; // the program's games, as a double
        std::vector<double> perGame; // 1.0 / its games: the weight of an opponent met once
    };

    IterationInput prepare(const ProgramTotals& totals, const Clusters& clusters)
    {
        IterationInput input;
        const std::size_t size = totals.records.size();
        input.performance.assign(size, 0.0);
        input.offset.assign(size, 0.0);
        input.games.assign(size, 0.0);
        input.perGame.assign(size, 0.0);
        for (ProgramIndex i = 1; i < size; ++i) {
            const Record& record = totals.records[i];
            if (record.games() == 0) {
                continue;
            }
            input.active.push_back(i);
            input.performance[i]
                = performanceDelta(scoreFraction(record.wins, record.draws, record.games()));
            input.offset[i] = clusters.itoffset[clusters.clusterOf[i]];
            input.games[i] = static_cast<double>(record.games());
            input.perGame[i] = 1.0 / input.games[i];
        }
        return input;
    }

    // One pass; returns the largest change of a rating. Every opponent's rating is read from
    // the previous pass, so the order of the programs does not matter; the sum over the
    // opponents runs in increasing index order as the printed ratings depend on the last bit.
    // An opponent's weight, its games times 1.0 divided by the program's games, is worked out
    // afresh in every pass rather than kept, which would take 8 bytes for every pair each way;
    // for an opponent met once it is exactly the program's 1.0 / games.
    double runPass(const ProgramTotals& totals, const IterationInput& input, Ratings& ratings,
        std::vector<double>& previous)
    {
        const ProgramIndex* opponent = totals.opponents.data();
        const EdgeCounts* counts = totals.counts.data();
        const bool carried = !totals.carries.empty();
        for (const ProgramIndex i : input.active) {
            double average = 0.0;
            const double games = input.games[i];
            const double perGame = input.perGame[i];
            for (std::size_t k = totals.opponentStart[i]; k < totals.opponentStart[i + 1]; ++k) {
                const GameCount pairGames = carried
                    ? totals.opponentAt(i, k).record.games()
                    : GameCount { counts[k].wins } + counts[k].draws + counts[k].losses;
                const double weight
                    = pairGames == 1 ? perGame : static_cast<double>(pairGames) * 1.0 / games;
                average += weight * previous[opponent[k]];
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
