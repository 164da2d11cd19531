#include "analysis/rating_iteration.h"

#include "analysis/formulas.h"
#include "platform/memory.h"
#include "platform/parallel_work.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace varnok {

namespace {

    // Opponents (edges) from which a pass is shared by the threads.
    constexpr std::size_t EDGES_FOR_THREADS = 100000;

    // What a pass needs of each program, computed once.
    struct IterationInput {
        std::vector<ProgramIndex> active; // programs with games, increasing index
        std::vector<double> performance; // performanceDelta of the score, by index
        std::vector<double> offset; // itoffset of the program's cluster, by index
        std::vector<double> games; // the program's games, as a double
        // By edge: the games of the pair, as a pass reads them all, in the narrowest of 8, 16
        // and 32 bits that holds those of every pair: in a pool of pairs met once or twice a
        // byte, a twelfth of what the edge's counts take. All three are empty where a count
        // passed 32 bits: then the counts are read.
        FillVector<std::uint8_t> pairGames8;
        FillVector<std::uint16_t> pairGames16;
        FillVector<std::uint32_t> pairGames32;
    };

    template <typename Games> void copyPairGames(const ProgramTotals& totals, FillVector<Games>& to)
    {
        to.resize(totals.counts.size());
        for (std::size_t k = 0; k < totals.counts.size(); ++k) {
            const EdgeCounts& c = totals.counts[k];
            to[k] = static_cast<Games>(std::uint64_t { c.wins } + c.draws + c.losses);
        }
    }

    IterationInput prepare(const ProgramTotals& totals, const Clusters& clusters)
    {
        IterationInput input;
        const std::size_t size = totals.records.size();
        input.performance.assign(size, 0.0);
        input.offset.assign(size, 0.0);
        input.games.assign(size, 0.0);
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
        }
        if (totals.carries.empty()) {
            std::uint64_t most = 0;
            for (const EdgeCounts& c : totals.counts) {
                most = std::max(most, std::uint64_t { c.wins } + c.draws + c.losses);
            }
            if (most <= UINT8_MAX) {
                copyPairGames(totals, input.pairGames8);
            } else if (most <= UINT16_MAX) {
                copyPairGames(totals, input.pairGames16);
            } else if (most <= UINT32_MAX) {
                copyPairGames(totals, input.pairGames32);
            }
        }
        return input;
    }

    // The average opponent rating of each of the programs active[from .. to), from the
    // ratings `previous`, handed in the order of the programs to `settle(i, average)`. The
    // sum over the opponents runs in increasing index order, as the printed ratings depend on
    // the last bit. An opponent's weight, its games times 1.0 divided by the program's games,
    // is worked out afresh in every pass from the pair's games rather than kept, which would
    // take 8 bytes for every pair each way; for an opponent met once it is exactly the
    // program's 1.0 / games, which is worked out once a program rather than read: a pass
    // waits on memory, not on its divisions. The pairs' games are read from `pairGames`, by
    // edge, or from the counts where that is the edges' EdgeCounts.
    template <typename Games, typename Settle>
    void averageOpponents(const ProgramTotals& totals, const Games* pairGames,
        const IterationInput& input, const FillVector<double>& previous, std::size_t from,
        std::size_t to, const Settle& settle)
    {
        const ProgramIndex* opponent = totals.opponents.data();
        const std::size_t* start = totals.opponentStart.data();
        // Edge k of program i, its weight times the opponent's rating.
        const auto term = [&](ProgramIndex i, std::size_t k, double games, double perGame) {
            GameCount pairGamesOfEdge = 0;
            if constexpr (std::is_same_v<Games, EdgeCounts>) {
                pairGamesOfEdge = totals.opponentAt(i, k).record.games();
            } else {
                pairGamesOfEdge = GameCount { pairGames[k] };
            }
            const double weight = pairGamesOfEdge == 1
                ? perGame
                : static_cast<double>(pairGamesOfEdge) * 1.0 / games;
            return weight * previous[opponent[k]];
        };
        // Two programs at a time, each adding up its own opponents in their order: neither
        // sum waits for the other's additions, so the processor works on both at once.
        std::size_t a = from;
        for (; a + 1 < to; a += 2) {
            const ProgramIndex i = input.active[a];
            const ProgramIndex j = input.active[a + 1];
            const double gamesI = input.games[i];
            const double perGameI = 1.0 / gamesI;
            const double gamesJ = input.games[j];
            const double perGameJ = 1.0 / gamesJ;
            std::size_t ki = start[i];
            std::size_t kj = start[j];
            const std::size_t endI = start[i + 1];
            const std::size_t endJ = start[j + 1];
            double averageI = 0.0;
            double averageJ = 0.0;
            for (; ki < endI && kj < endJ; ++ki, ++kj) {
                averageI += term(i, ki, gamesI, perGameI);
                averageJ += term(j, kj, gamesJ, perGameJ);
            }
            for (; ki < endI; ++ki) {
                averageI += term(i, ki, gamesI, perGameI);
            }
            for (; kj < endJ; ++kj) {
                averageJ += term(j, kj, gamesJ, perGameJ);
            }
            settle(i, averageI);
            settle(j, averageJ);
        }
        if (a < to) {
            const ProgramIndex i = input.active[a];
            const double games = input.games[i];
            const double perGame = 1.0 / games;
            double average = 0.0;
            for (std::size_t k = start[i]; k < start[i + 1]; ++k) {
                average += term(i, k, games, perGame);
            }
            settle(i, average);
        }
    }

    template <typename Settle>
    void averageOpponents(const ProgramTotals& totals, const IterationInput& input,
        const FillVector<double>& previous, std::size_t from, std::size_t to, const Settle& settle)
    {
        if (!input.pairGames8.empty()) {
            averageOpponents(totals, input.pairGames8.data(), input, previous, from, to, settle);
        } else if (!input.pairGames16.empty()) {
            averageOpponents(totals, input.pairGames16.data(), input, previous, from, to, settle);
        } else if (!input.pairGames32.empty()) {
            averageOpponents(totals, input.pairGames32.data(), input, previous, from, to, settle);
        } else {
            averageOpponents(totals, totals.counts.data(), input, previous, from, to, settle);
        }
    }

    // One pass over the programs active[from .. to): each one's new rating into `next`, from
    // the ratings of the previous pass. Every opponent's rating is read from the previous
    // pass, so the order of the programs does not matter, nor which thread rates which.
    // Returns the largest change of a rating among them (a change that is not a number is
    // passed over, as by a comparison).
    double ratePrograms(const ProgramTotals& totals, const IterationInput& input,
        const FillVector<double>& previous, FillVector<double>& next, std::size_t from,
        std::size_t to)
    {
        double largestChange = 0.0;
        averageOpponents(totals, input, previous, from, to, [&](ProgramIndex i, double average) {
            double rating = average + input.performance[i] - input.offset[i];
            rating = (rating + previous[i]) * DAMPING;
            next[i] = rating;
            const double change = std::fabs(rating - previous[i]);
            if (change > largestChange) {
                largestChange = change;
            }
        });
        return largestChange;
    }

    // Where the active programs split into `shares` runs of about as many opponents each: run
    // s is [bounds[s], bounds[s + 1]).
    std::vector<std::size_t> sharesOfTheWork(
        const ProgramTotals& totals, const IterationInput& input, std::size_t shares)
    {
        std::vector<std::size_t> bounds = { 0 };
        const std::size_t all = totals.opponents.size();
        std::size_t edges = 0;
        for (std::size_t a = 0; a < input.active.size() && bounds.size() < shares; ++a) {
            const ProgramIndex i = input.active[a];
            edges += totals.opponentStart[i + 1] - totals.opponentStart[i];
            if (edges * shares >= all * bounds.size()) {
                bounds.push_back(a + 1);
            }
        }
        while (bounds.size() <= shares) {
            bounds.push_back(input.active.size());
        }
        return bounds;
    }

    // The iteration itself: its arrays are gone when it returns.
    Ratings iterate(const ProgramTotals& totals, const Clusters& clusters, unsigned threads)
    {
        const std::size_t size = totals.records.size();
        Ratings ratings;
        ratings.averageOpponentRating.assign(size, 0.0);
        ratings.ratingPlus.assign(size, 0.0);
        ratings.ratingMinus.assign(size, 0.0);

        const IterationInput input = prepare(totals, clusters);
        // Two buffers of ratings, the previous pass's and the next, trade places after each pass:
        // a pass writes each rating once and copies none. Programs without games keep zero.
        // Each pass reads the opponents' ratings at random: large pages where there are many.
        FillVector<double> previous(size, 0.0);
        for (const ProgramIndex i : input.active) {
            previous[i] = INTERNAL_BASE_RATING;
        }
        FillVector<double> next(size, 0.0);
        // The threads rate a share of the programs each in every pass, where there are enough
        // opponents to be worth the meetings of the threads in every pass; one share is rated on
        // this thread alone.
        // Each share has at least a tenth of EDGES_FOR_THREADS opponents: a small database on a
        // machine of many cores would spend its passes in the meetings.
        const std::size_t shares = threads > 1 && totals.opponents.size() >= EDGES_FOR_THREADS
            ? std::min<std::size_t>(threads, 10 * totals.opponents.size() / EDGES_FOR_THREADS)
            : 1;
        const std::vector<std::size_t> bounds = sharesOfTheWork(totals, input, shares);
        WorkCrew crew(static_cast<unsigned>(shares));
        std::vector<double> largestOfShare(shares, 0.0);
        double largestChange = 0.0;
        do {
            ++ratings.passCount;
            forEachShare(crew, shares, [&](std::size_t share) {
                largestOfShare[share]
                    = ratePrograms(totals, input, previous, next, bounds[share], bounds[share + 1]);
            });
            largestChange = 0.0;
            for (const double change : largestOfShare) {
                if (change > largestChange) {
                    largestChange = change;
                }
            }
            previous.swap(next);
        } while (largestChange > CONVERGENCE_LIMIT && ratings.passCount <= PASS_LIMIT);

        // The ratings of the last pass, and the average opponent rating it worked out from those
        // of the pass before, which `next` holds now: worked out once more, in the same way.
        ratings.internalRating.assign(previous.begin(), previous.end());
        forEachShare(crew, shares, [&](std::size_t share) {
            averageOpponents(totals, input, next, bounds[share], bounds[share + 1],
                [&](ProgramIndex i, double average) {
                    ratings.averageOpponentRating[i] = average;
                });
        });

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

} // namespace

Ratings computeRatings(const ProgramTotals& totals, const Clusters& clusters, unsigned threads)
{
    Ratings ratings = iterate(totals, clusters, threads);
    // The iteration's arrays (some 64 bytes a program and one to four an opponent) go back to
    // the system before what comes next is made beside what stays.
    releaseFreeMemory();
    return ratings;
}

} // namespace varnok
