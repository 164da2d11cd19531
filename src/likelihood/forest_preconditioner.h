// The preconditioner of the Newton systems: a spanning forest of the free programs through
// the pairs between them, the pairs of most games first, whose part of the information (with
// the rest of it on the diagonal) is solved exactly from the leaves up. Exact on a chain, and
// the diagonal alone where a program has hundreds of opponents.
#pragma once

#include "likelihood/likelihood_terms.h"

#include <cstdint>
#include <vector>

namespace varnok {

struct Forest {
    std::vector<ProgramIndex> order; // the free programs, each after its parent
    std::vector<ProgramIndex> parent; // by program index; 0 for a root
    // By program index: its entry (of ModelGames::pairOf) of the pair with its parent.
    std::vector<std::size_t> entry;
};

// The forest of the free programs (`free` by program index) through the games' pairs.
Forest plantForest(const ModelGames& games, const std::vector<std::uint8_t>& free);

// The pivots of the forest's part of the information at `at` plus the rest of its diagonal,
// eliminated from the leaves up.
void forestPivots(const Forest& forest, const Evaluation& at, std::vector<double>& pivot);

// z = r solved in the forest's system, over the free programs' entries only (a root left with
// no pivot, as a tree with nothing else on its diagonal, at 0).
void solveForest(const Forest& forest, const Evaluation& at, const std::vector<double>& pivot,
    const std::vector<double>& r, std::vector<double>& z);

} // namespace varnok
