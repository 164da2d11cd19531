// The single competition calculator: one program's wins, draws and losses against opponents
// of a given average rating turned into a score, a performance rating and their confidence
// intervals, repeated until the user declines.
#pragma once

#include "analysis/game_pairs.h"
#include "platform/console.h"

#include <cstdint>
#include <string>

namespace varnok {

// One program's result in a match or a tournament.
struct MatchRecord {
    std::int32_t wins = 0;
    std::int32_t draws = 0;
    std::int32_t losses = 0;
    double averageOpponents = 0.0; // the opponents' average rating
};

// Why the record makes no calculation (no game, a negative count, more than 2^31 - 1 games),
// as one sentence; null when it makes one.
const char* matchProblem(const MatchRecord& record);

// Prints the result block of one calculation: the score and its intervals, the performance
// rating and its intervals. The record makes a calculation.
void printCalculation(Console& console, const MatchRecord& record);

// An Elo figure as the calculator and the console print it: one decimal, "+inf" or "-inf".
std::string eloText(double elo);

// Prints the figures of game pairs (see analysis/game_pairs.h): the five counts, the score,
// the Elo difference with its 95 % bounds, the LOS and nElo. At least one pair.
void printPairCalculation(Console& console, const Pentanomial& pentanomial);

// Runs calculations until the user answers 'n' or the input ends.
void runSingleCompetition(Console& console);

} // namespace varnok
