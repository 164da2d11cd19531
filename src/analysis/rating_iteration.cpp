#include "analysis/rating_iteration.h"

#include "analysis/breadth_first_order.h"
#include "analysis/formulas.h"
#include "platform/memory.h"
#include "platform/parallel_work.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace varnok {

namespace {

    // Opponents (edges) from which a pass is shared by the threads.
    constexpr std::size_t EDGES_FOR_THREADS = 100000;

    // The number of shares into which the passes over `edges` opponents are cut: the threads
    // share them where there are enough opponents to be worth the meetings of the threads in
    // every pass. Each share has at least a tenth of EDGES_FOR_THREADS opponents: a small
    // database on a machine of many cores would spend its passes in the meetings.
    std::size_t sharesFor(std::size_t edges, unsigned threads)
    {
        return threads > 1 && edges >= EDGES_FOR_THREADS
            ? std::min<std::size_t>(threads, 10 * edges / EDGES_FOR_THREADS)
            : 1;
    }

    // Where `count` programs split into `shares` runs of about as many opponents each: run s
    // is [bounds[s], bounds[s + 1]). `opponentsOf(a)` is the number of the a-th's.
    template <typename OpponentsOf>
    std::vector<std::size_t> sharesOfTheWork(
        std::size_t count, std::size_t edges, std::size_t shares, const OpponentsOf& opponentsOf)
    {
        std::vector<std::size_t> bounds = { 0 };
        std::size_t sum = 0;
        for (std::size_t a = 0; a < count && bounds.size() < shares; ++a) {
            sum += opponentsOf(a);
            if (sum * shares >= edges * bounds.size()) {
                bounds.push_back(a + 1);
            }
        }
        while (bounds.size() <= shares) {
            bounds.push_back(count);
        }
        return bounds;
    }

    // Edge k of a program of `games` games (perGame = 1.0 / games), whose pair played
    // `pairGames`: its weight, the pair's games times 1.0 divided by the program's games,
    // times the opponent's rating. The weight is worked out afresh in every pass rather than
    // kept, which would take 8 bytes for every pair each way; for an opponent met once it is
    // exactly the program's 1.0 / games, which is worked out once a program rather than read:
    // a pass waits on memory, not on its divisions.
    inline double weighted(GameCount pairGames, double games, double perGame, double rating)
    {
        const double weight
            = pairGames == 1 ? perGame : static_cast<double>(pairGames) * 1.0 / games;
        return weight * rating;
    }

    // Two programs at a time, each adding up the terms of its own opponents, term(k) of edge
    // k, in their order, edges [ki, endI) and [kj, endJ): neither sum waits for the other's
    // additions, so the processor works on both at once.
    template <typename TermI, typename TermJ>
    void addUpTwo(std::size_t ki, std::size_t endI, const TermI& termI, double& averageI,
        std::size_t kj, std::size_t endJ, const TermJ& termJ, double& averageJ)
    {
        for (; ki < endI && kj < endJ; ++ki, ++kj) {
            averageI += termI(ki);
            averageJ += termJ(kj);
        }
        for (; ki < endI; ++ki) {
            averageI += termI(ki);
        }
        for (; kj < endJ; ++kj) {
            averageJ += termJ(kj);
        }
    }

    // Programs in the order of their indices, the figures by index.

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

    // The most games of a pair, or none where a count passed 32 bits (then the counts tell).
    std::uint64_t mostGamesOfAPair(const ProgramTotals& totals)
    {
        if (!totals.carries.empty()) {
            return UINT64_MAX;
        }
        std::uint64_t most = 0;
        for (const EdgeCounts& c : totals.counts) {
            most = std::max(most, std::uint64_t { c.wins } + c.draws + c.losses);
        }
        return most;
    }

    template <typename Games> void copyPairGames(const ProgramTotals& totals, FillVector<Games>& to)
    {
        to.resize(totals.counts.size());
        for (std::size_t k = 0; k < totals.counts.size(); ++k) {
            const EdgeCounts& c = totals.counts[k];
            to[k] = static_cast<Games>(std::uint64_t { c.wins } + c.draws + c.losses);
        }
    }

    IterationInput prepare(
        const ProgramTotals& totals, const Clusters& clusters, std::uint64_t mostGames)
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
        if (mostGames <= UINT8_MAX) {
            copyPairGames(totals, input.pairGames8);
        } else if (mostGames <= UINT16_MAX) {
            copyPairGames(totals, input.pairGames16);
        } else if (mostGames <= UINT32_MAX) {
            copyPairGames(totals, input.pairGames32);
        }
        return input;
    }

    // The average opponent rating of each of the programs active[from .. to), from the
    // ratings `previous`, handed in the order of the programs to `settle(i, average)`. The
    // sum over the opponents runs in increasing index order, as the printed ratings depend on
    // the last bit. The pairs' games are read from `pairGames`, by edge, or from the counts
    // where that is the edges' EdgeCounts.
    template <typename Games, typename Settle>
    void averageOpponents(const ProgramTotals& totals, const Games* pairGames,
        const IterationInput& input, const FillVector<double>& previous, std::size_t from,
        std::size_t to, const Settle& settle)
    {
        const ProgramIndex* opponent = totals.opponents.data();
        const std::size_t* start = totals.opponentStart.data();
        const auto term = [&](ProgramIndex i, std::size_t k, double games, double perGame) {
            GameCount pairGamesOfEdge = 0;
            if constexpr (std::is_same_v<Games, EdgeCounts>) {
                pairGamesOfEdge = totals.opponentAt(i, k).record.games();
            } else {
                pairGamesOfEdge = GameCount { pairGames[k] };
            }
            return weighted(pairGamesOfEdge, games, perGame, previous[opponent[k]]);
        };
        std::size_t a = from;
        for (; a + 1 < to; a += 2) {
            const ProgramIndex i = input.active[a];
            const ProgramIndex j = input.active[a + 1];
            const double gamesI = input.games[i];
            const double perGameI = 1.0 / gamesI;
            const double gamesJ = input.games[j];
            const double perGameJ = 1.0 / gamesJ;
            double averageI = 0.0;
            double averageJ = 0.0;
            addUpTwo(
                start[i], start[i + 1], [&](std::size_t k) { return term(i, k, gamesI, perGameI); },
                averageI, start[j], start[j + 1],
                [&](std::size_t k) { return term(j, k, gamesJ, perGameJ); }, averageJ);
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

    // A program's new rating from its average opponent rating: the performance equation's
    // value, damped by its previous rating. Returns it; `largestChange` takes its change where
    // that is larger (a change that is not a number is passed over, as by a comparison).
    inline double dampedRating(
        double average, double performance, double offset, double previous, double& largestChange)
    {
        double rating = average + performance - offset;
        rating = (rating + previous) * DAMPING;
        const double change = std::fabs(rating - previous);
        if (change > largestChange) {
            largestChange = change;
        }
        return rating;
    }

    // Runs the passes over the shares of `rateShare(previous, next, share)`, which rates the
    // share's programs into `next` from the ratings `previous` of the pass before and returns
    // the largest change among them; the buffers trade places after each pass, so that
    // `previous` holds the ratings of the last pass and `next` those of the pass before it.
    // Every opponent's rating is read from the previous pass, so the order of the programs
    // does not matter, nor which thread rates which. Returns the number of passes.
    template <typename RateShare>
    std::int32_t runPasses(WorkCrew& crew, std::size_t shares, FillVector<double>& previous,
        FillVector<double>& next, const RateShare& rateShare)
    {
        std::vector<double> largestOfShare(shares, 0.0);
        std::int32_t passes = 0;
        double largestChange = 0.0;
        do {
            ++passes;
            forEachShare(crew, shares, [&](std::size_t share) {
                largestOfShare[share] = rateShare(previous, next, share);
            });
            largestChange = 0.0;
            for (const double change : largestOfShare) {
                if (change > largestChange) {
                    largestChange = change;
                }
            }
            previous.swap(next);
        } while (largestChange > CONVERGENCE_LIMIT && passes <= PASS_LIMIT);
        return passes;
    }

    // The passes over the programs in the order of their indices.
    void iterateByIndex(const ProgramTotals& totals, const Clusters& clusters, unsigned threads,
        std::uint64_t mostGames, Ratings& ratings)
    {
        const std::size_t size = totals.records.size();
        const IterationInput input = prepare(totals, clusters, mostGames);
        // Two buffers of ratings, the previous pass's and the next, trade places after each
        // pass: a pass writes each rating once and copies none. Programs without games keep
        // zero. Each pass reads the opponents' ratings at random: large pages where there are
        // many.
        FillVector<double> previous(size, 0.0);
        for (const ProgramIndex i : input.active) {
            previous[i] = INTERNAL_BASE_RATING;
        }
        FillVector<double> next(size, 0.0);
        const std::size_t shares = sharesFor(totals.opponents.size(), threads);
        const std::vector<std::size_t> bounds = sharesOfTheWork(
            input.active.size(), totals.opponents.size(), shares, [&](std::size_t a) {
                const ProgramIndex i = input.active[a];
                return totals.opponentStart[i + 1] - totals.opponentStart[i];
            });
        WorkCrew crew(static_cast<unsigned>(shares));
        ratings.passCount = runPasses(crew, shares, previous, next,
            [&](const FillVector<double>& before, FillVector<double>& after, std::size_t share) {
                double largestChange = 0.0;
                averageOpponents(totals, input, before, bounds[share], bounds[share + 1],
                    [&](ProgramIndex i, double average) {
                        after[i] = dampedRating(average, input.performance[i], input.offset[i],
                            before[i], largestChange);
                    });
                return largestChange;
            });

        // The ratings of the last pass, and the average opponent rating it worked out from those
        // of the pass before, which `next` holds now: worked out once more, in the same way.
        ratings.internalRating.assign(previous.begin(), previous.end());
        forEachShare(crew, shares, [&](std::size_t share) {
            averageOpponents(totals, input, next, bounds[share], bounds[share + 1],
                [&](ProgramIndex i, double average) {
                    ratings.averageOpponentRating[i] = average;
                });
        });
    }

    // Programs in breadth-first order: every figure a pass reads by place, the place of a
    // program in that order.

    // What a pass reads of the program at a place, in one piece.
    struct PlaceFigures {
        double performance; // performanceDelta of the score
        std::uint32_t games; // the program's games
        std::uint32_t edgesEnd; // its edges are those from the place before's edgesEnd to this
    };

    // A pass adds up the terms of a place's edges four at a time, so that the places of a pool,
    // most with one to four opponents, take one turn each: a loop that ran as many turns as
    // each place has opponents would have the processor guess wrong at the end of most.
    constexpr std::size_t EDGES_A_TURN = 4;

    // The programs with games laid out by place. The places of cluster c are those from
    // memberStart[c] - memberStart[1] of the clusters to memberStart[c + 1] - memberStart[1].
    template <typename Games> struct LaidOut {
        std::vector<ProgramIndex> program; // by place
        FillVector<PlaceFigures> figures; // by place
        // By edge, a place's edges in the order of the program's list of opponents, and after
        // the last, EDGES_A_TURN - 1 that count for nobody (the first place, one game).
        FillVector<std::uint32_t> opponent; // the opponent's place
        FillVector<Games> pairGames; // the pair's games
    };

    // The first edge of the program at place p.
    template <typename Games> std::size_t firstEdge(const LaidOut<Games>& laid, std::size_t p)
    {
        return p == 0 ? 0 : laid.figures[p - 1].edgesEnd;
    }

    // Where the places split into `shares` runs of about as many opponents each.
    template <typename Games>
    std::vector<std::size_t> sharesOfThePlaces(
        const LaidOut<Games>& laid, std::size_t edges, std::size_t shares)
    {
        return sharesOfTheWork(laid.program.size(), edges, shares,
            [&](std::size_t p) { return laid.figures[p].edgesEnd - firstEdge(laid, p); });
    }

    // Lays out the programs of `order` (breadthFirstOrder), each program's edges copied on the
    // share of the threads whose places hold it.
    template <typename Games>
    LaidOut<Games> layOut(const ProgramTotals& totals, std::vector<ProgramIndex> order,
        WorkCrew& crew, std::size_t shares)
    {
        LaidOut<Games> laid;
        laid.program = std::move(order);
        const std::size_t places = laid.program.size();
        std::vector<std::uint32_t> placeOf(totals.records.size(), 0);
        laid.figures.resize(places);
        std::size_t edges = 0;
        for (std::size_t p = 0; p < places; ++p) {
            const ProgramIndex i = laid.program[p];
            placeOf[i] = static_cast<std::uint32_t>(p);
            const Record& record = totals.records[i];
            edges += totals.opponentStart[i + 1] - totals.opponentStart[i];
            laid.figures[p] = PlaceFigures { performanceDelta(scoreFraction(
                                                 record.wins, record.draws, record.games())),
                static_cast<std::uint32_t>(record.games()), static_cast<std::uint32_t>(edges) };
        }
        laid.opponent.resize(edges + EDGES_A_TURN - 1);
        laid.pairGames.resize(edges + EDGES_A_TURN - 1);
        std::fill(laid.opponent.begin() + static_cast<std::ptrdiff_t>(edges), laid.opponent.end(),
            std::uint32_t { 0 });
        std::fill(laid.pairGames.begin() + static_cast<std::ptrdiff_t>(edges), laid.pairGames.end(),
            Games { 1 });
        const std::vector<std::size_t> bounds = sharesOfThePlaces(laid, edges, shares);
        forEachShare(crew, shares, [&](std::size_t share) {
            for (std::size_t p = bounds[share]; p < bounds[share + 1]; ++p) {
                std::size_t at = firstEdge(laid, p);
                for (const std::size_t k : totals.edgesOf(laid.program[p])) {
                    const EdgeCounts& c = totals.counts[k];
                    laid.opponent[at] = placeOf[totals.opponents[k]];
                    laid.pairGames[at]
                        = static_cast<Games>(std::uint64_t { c.wins } + c.draws + c.losses);
                    ++at;
                }
            }
        });
        return laid;
    }

    // `term` where `keep`, else +0.0, without a branch. Adding +0.0 leaves a sum as it was:
    // a sum that starts at +0.0 is never -0.0, the one value that adding +0.0 would change.
    inline double keptOrZero(bool keep, double term)
    {
        return std::bit_cast<double>(
            std::bit_cast<std::uint64_t>(term) & (std::uint64_t { 0 } - std::uint64_t { keep }));
    }

    // The average opponent rating of the program at place p, whose edges start at `first`,
    // from the ratings `previous` by place: the same terms added up in the same order as by
    // index, four at a time, those past the place's last edge as +0.0.
    template <typename Games>
    inline double averageOfPlace(
        const LaidOut<Games>& laid, const double* previous, std::size_t p, std::size_t first)
    {
        const PlaceFigures& figures = laid.figures[p];
        const auto games = static_cast<double>(figures.games);
        const double perGame = 1.0 / games;
        const std::size_t end = figures.edgesEnd;
        const std::uint32_t* opponent = laid.opponent.data();
        const Games* pairGames = laid.pairGames.data();
        const auto term = [&](std::size_t k) {
            return keptOrZero(k < end,
                weighted(GameCount { pairGames[k] }, games, perGame, previous[opponent[k]]));
        };
        double average = 0.0;
        std::size_t k = first;
        do {
            average += term(k);
            average += term(k + 1);
            average += term(k + 2);
            average += term(k + 3);
            k += EDGES_A_TURN;
        } while (k < end);
        return average;
    }

    // The passes over the programs laid out in `order`.
    template <typename Games>
    void iterateByPlace(const ProgramTotals& totals, const Clusters& clusters,
        std::vector<ProgramIndex> order, unsigned threads, Ratings& ratings)
    {
        const std::size_t edges = totals.opponents.size();
        const std::size_t shares = sharesFor(edges, threads);
        WorkCrew crew(static_cast<unsigned>(shares));
        const LaidOut<Games> laid = layOut<Games>(totals, std::move(order), crew, shares);
        const std::size_t places = laid.program.size();
        const std::vector<std::size_t> bounds = sharesOfThePlaces(laid, edges, shares);
        FillVector<double> previous(places, INTERNAL_BASE_RATING);
        FillVector<double> next(places, 0.0);
        // Where each cluster's places end.
        std::vector<std::size_t> clusterEnd(std::size_t { clusters.count } + 1, 0);
        for (ClusterIndex c = 1; c <= clusters.count; ++c) {
            clusterEnd[c] = clusters.memberStart[c + 1] - clusters.memberStart[1];
        }
        ratings.passCount = runPasses(crew, shares, previous, next,
            [&](const FillVector<double>& before, FillVector<double>& after, std::size_t share) {
                const std::size_t to = bounds[share + 1];
                std::size_t p = bounds[share];
                std::size_t edge = firstEdge(laid, p);
                double largestChange = 0.0;
                // The share's places cluster by cluster, each with its cluster's offset.
                for (auto c = static_cast<ClusterIndex>(
                         std::upper_bound(clusterEnd.begin() + 1, clusterEnd.end(), p)
                         - clusterEnd.begin());
                     p < to; ++c) {
                    const double offset = clusters.itoffset[c];
                    for (const std::size_t end = std::min(to, clusterEnd[c]); p < end; ++p) {
                        const double average = averageOfPlace(laid, before.data(), p, edge);
                        edge = laid.figures[p].edgesEnd;
                        after[p] = dampedRating(
                            average, laid.figures[p].performance, offset, before[p], largestChange);
                    }
                }
                return largestChange;
            });

        // The ratings of the last pass, and the average opponent rating it worked out from those
        // of the pass before, which `next` holds now: worked out once more, in the same way.
        ratings.internalRating.assign(totals.records.size(), 0.0);
        for (std::size_t p = 0; p < places; ++p) {
            ratings.internalRating[laid.program[p]] = previous[p];
        }
        forEachShare(crew, shares, [&](std::size_t share) {
            std::size_t edge = firstEdge(laid, bounds[share]);
            for (std::size_t p = bounds[share]; p < bounds[share + 1]; ++p) {
                ratings.averageOpponentRating[laid.program[p]]
                    = averageOfPlace(laid, next.data(), p, edge);
                edge = laid.figures[p].edgesEnd;
            }
        });
    }

    // The iteration itself: its arrays are gone when it returns.
    Ratings iterate(const ProgramTotals& totals, const Clusters& clusters, unsigned threads,
        const LayoutLimits& limits)
    {
        const std::size_t size = totals.records.size();
        Ratings ratings;
        ratings.averageOpponentRating.assign(size, 0.0);
        ratings.ratingPlus.assign(size, 0.0);
        ratings.ratingMinus.assign(size, 0.0);

        // Laid out anew where many programs met few others, and every count fits the figures
        // of a place.
        const std::uint64_t mostGames = mostGamesOfAPair(totals);
        const std::size_t edges = totals.opponents.size();
        const std::size_t programs
            = clusters.count == 0 ? 0 : clusters.memberStart.back() - clusters.memberStart[1];
        const std::size_t perFound = limits.entriesPerFoundProgram;
        bool laidOut = programs >= limits.programs && programs > clusters.count && perFound > 0
            && edges / perFound + (edges % perFound != 0 ? 1 : 0) <= programs - clusters.count
            && mostGames <= UINT32_MAX && edges <= UINT32_MAX;
        for (ProgramIndex i = 1; i < size && laidOut; ++i) {
            laidOut = static_cast<std::uint64_t>(totals.records[i].games()) <= UINT32_MAX;
        }
        if (!laidOut) {
            iterateByIndex(totals, clusters, threads, mostGames, ratings);
        } else if (mostGames <= UINT8_MAX) {
            iterateByPlace<std::uint8_t>(
                totals, clusters, breadthFirstOrder(totals, clusters), threads, ratings);
        } else if (mostGames <= UINT16_MAX) {
            iterateByPlace<std::uint16_t>(
                totals, clusters, breadthFirstOrder(totals, clusters), threads, ratings);
        } else {
            iterateByPlace<std::uint32_t>(
                totals, clusters, breadthFirstOrder(totals, clusters), threads, ratings);
        }

        for (ProgramIndex i = 1; i < size; ++i) {
            const Record& record = totals.records[i];
            if (record.games() == 0) {
                continue;
            }
            const double p = scoreFraction(record.wins, record.draws, record.games());
            const ScoreDeviations deviations
                = scoreDeviations(record.wins, record.draws, record.losses, p);
            ratings.ratingPlus[i] = plusMargin(p, deviations.upperDeviation, MARGIN_FACTOR);
            ratings.ratingMinus[i] = minusMargin(p, deviations.lowerDeviation, MARGIN_FACTOR);
        }
        return ratings;
    }

} // namespace

Ratings computeRatings(const ProgramTotals& totals, const Clusters& clusters, unsigned threads,
    const LayoutLimits& layout)
{
    Ratings ratings = iterate(totals, clusters, threads, layout);
    // The iteration's arrays (some 64 bytes a program and one to four an opponent, five to
    // eight where the programs were laid out) go back to the system before what comes next is
    // made beside what stays.
    releaseFreeMemory();
    return ratings;
}

} // namespace varnok
