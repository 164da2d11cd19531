// Databases for the tests of the likelihood model: games given as tallies of one colour order,
// turned into the store's clusters and the model's coloured games as a run would.
#pragma once

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "likelihood/likelihood_model.h"
#include "store/result_store.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace varnok::testing {

// `white` against `black` (programs numbered from 1): this many wins, draws and losses of
// White.
struct Tally {
    ProgramIndex white = 0;
    ProgramIndex black = 0;
    GameCount whiteWins = 0;
    GameCount draws = 0;
    GameCount blackWins = 0;
};

struct ModelDatabase {
    ProgramIndex programs = 0;
    Clusters clusters;
    std::vector<ColouredGames> games; // one entry per ordered pair
};

// The database of the tallies between programs 1 .. programs (a tally may repeat a colour
// order: they add up).
ModelDatabase modelDatabase(ProgramIndex programs, const std::vector<Tally>& tallies);

// One game between programs of the given true ratings, drawn from the model's probabilities
// with a generator whose numbers the C++ standard fixes: 0 White won, 1 drawn, 2 Black won.
int drawnResult(std::mt19937_64& random, double whiteRating, double blackRating, double white,
    double draw);

// A database of `programs` programs in one cluster (a chain of one win, one draw and one loss
// each, then `games` games between two drawn at random, colours at random), from ratings
// drawn within 300 Elo of 2000, A = 30 and D = 120.
ModelDatabase randomModelDatabase(ProgramIndex programs, std::int64_t games, std::uint64_t seed);

} // namespace varnok::testing
