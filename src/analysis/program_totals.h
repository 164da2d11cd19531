// Every program's totals of wins, draws and losses against other programs, and its opponents
// with the results against each: what every stage after reading works from.
#pragma once

#include "store/result_store.h"

#include <cstddef>
#include <span>
#include <vector>

namespace varnok {

// Finished games of one program, against one opponent or against all of them.
struct Record {
    GameCount wins = 0;
    GameCount draws = 0;
    GameCount losses = 0;

    GameCount games() const { return wins + draws + losses; }
};

struct Opponent {
    ProgramIndex index = 0;
    Record record; // from the program's side, over both colour assignments
};

struct ProgramTotals {
    std::vector<Record> records; // by program index; records[0] unused
    // Program i's opponents, in increasing index order, are
    // opponents[opponentStart[i] .. opponentStart[i + 1]).
    std::vector<std::size_t> opponentStart;
    std::vector<Opponent> opponents;

    std::span<const Opponent> opponentsOf(ProgramIndex i) const
    {
        return std::span<const Opponent>(opponents).subspan(
            opponentStart[i], opponentStart[i + 1] - opponentStart[i]);
    }
    ProgramIndex programCount() const { return static_cast<ProgramIndex>(records.size() - 1); }
};

// The totals and opponents of every program of the store. Games of a program against itself
// count for nobody.
ProgramTotals computeProgramTotals(const ResultStore& store);

} // namespace varnok
