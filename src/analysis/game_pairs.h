// Game pairs: the two games of one opening between the same two programs with the colours
// reversed, as test managers play them, and the figures of their five outcomes (the
// pentanomial counts), whose spread takes the pairing into account.
#pragma once

#include "store/result_store.h"

#include <cstdint>
#include <vector>

namespace varnok {

// The pairs by the points of one side in its two games: [0] lost both (0), [1] a loss and a
// draw (0.5), [2] two draws or a win and a loss (1), [3] a win and a draw (1.5), [4] won
// both (2).
struct Pentanomial {
    GameCount counts[5] = {};

    GameCount pairs() const { return counts[0] + counts[1] + counts[2] + counts[3] + counts[4]; }
};

// The pairs of two programs, from the side of `first`, the one of the lower index.
struct ProgramPairs {
    ProgramIndex first = 0;
    ProgramIndex second = 0;
    Pentanomial pentanomial;
};

struct GamePairs {
    // Every two programs with a pair of games, by the first index, then the second.
    std::vector<ProgramPairs> programs;
    // By program index: its pairs against every opponent, from its side; [0] unused.
    std::vector<Pentanomial> field;
    GameCount pairs = 0;
    // Finished games between two different programs that are in no pair.
    GameCount unpairedGames = 0;
};

// Pairs the games of `store.games` (kept with ResultStore::keepGames). Each two programs'
// games are taken in the order of the file, games of other programs between them or not; a
// game pairs with the next game of the same two programs when both are finished, the colours
// are reversed, and where both games carry the same kind of tag, they agree: Round tags "N.1"
// and "N.2" of the same N (a Round of another form says nothing), FEN tags equal, Opening tags
// equal. The next game of a pair is then the one after the second; otherwise the first stays
// unpaired and the second may pair with the one after it. An unfinished game pairs with
// nothing.
GamePairs pairGames(const ResultStore& store);

// The figures of a pentanomial (see README.md, "Game pairs"). With s a pair's score (its
// points halved: 0, 0.25, 0.5, 0.75 or 1), m and v the mean and the variance (divisor: the
// number of pairs) of s over the pairs: the Elo difference -400 log10(1/m - 1), its 95 %
// bounds from m -+ 1.959964 sqrt(v / pairs), the LOS Phi((m - 0.5) / sqrt(v / pairs)) and
// nElo (m - 0.5) / sqrt(2 v) * 800 / ln 10. A score of 0 or 1 (a bound at or past them too)
// is an infinite Elo difference; with v = 0 the LOS is 1, 0 or 0.5 and nElo is infinite or 0,
// as m is above, below or at 0.5. At least one pair.
struct PentanomialFigures {
    GameCount pairs = 0;
    double score = 0.0; // m
    double variance = 0.0; // v
    double elo = 0.0;
    double eloLow = 0.0;
    double eloHigh = 0.0;
    double los = 0.0; // 0 to 1
    double nElo = 0.0;
};

PentanomialFigures pentanomialFigures(const Pentanomial& pentanomial);

// The Elo difference of a score: -400 log10(1/score - 1), infinite at 0 and 1 and beyond.
double eloOfScore(double score);

} // namespace varnok
