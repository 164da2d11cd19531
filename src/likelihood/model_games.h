// The games as the likelihood sees them: each pair of programs that met, with its real games
// by colours and its virtual draws, and who plays whom; and, without virtual draws, which
// programs have a finite rating (the core of each cluster) and where the others stand.
#pragma once

#include "likelihood/likelihood_model.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnok {

// Result columns of one colour order.
enum ResultColumn : std::size_t { WHITE_WON = 0, DRAWN = 1, BLACK_WON = 2 };

// The games of two programs, low < high, as doubles (exact up to 2^53 games).
struct PairGames {
    ProgramIndex low = 0;
    ProgramIndex high = 0;
    double lowWhite[3] = {}; // `low` as White: White won, drawn, Black won
    double highWhite[3] = {}; // `high` as White
    double virtualDraws = 0.0; // in each colour order
};

// The pairs, and each program's pairs, and how the likelihood weighs them.
struct ModelGames {
    ProgramIndex programCount = 0;
    OutcomeModel model = OutcomeModel::RaoKupper;
    // The virtual draws, if any, count relative to a draw between two equal programs
    // (PriorForm).
    bool relative = false;
    // The logistic model with D estimated: one virtual win and one virtual loss between two
    // equal programs without colours hold D back.
    bool drawGuard = false;
    std::vector<PairGames> pairs; // by (low, high)
    // Program i's pairs are pairOf[start[i] .. start[i + 1]), by the other's index, which
    // is in `other` at the same place.
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> pairOf;
    std::vector<ProgramIndex> other;
};

// The real games of the colour orders that met, merged by pair and sorted; counts of repeated
// entries are added. Entries without a finished game, of a program against itself or with an
// index outside 1 .. programCount are left out. Virtual draws by the prior in its form (none
// for 0).
ModelGames modelGames(const std::vector<ColouredGames>& games, ProgramIndex programCount,
    double prior, PriorForm form);

// Every pair's virtual draws for the prior `prior` in the games' form: of each colour order,
// (P/deg(low) + P/deg(high)) / 2 classic, (N/deg(low) + N/deg(high)) / 4 relative.
void shareVirtualDraws(ModelGames& games, double prior);

// The same games restricted to the pairs whose both programs are `kept`.
ModelGames keptGames(const ModelGames& games, const std::vector<std::uint8_t>& kept);

// Builds the lists of each program's pairs from `pairs`.
void listPairsOfPrograms(ModelGames& games);

// The real games of a pair, over both colour orders.
double realGames(const PairGames& pair);

// By program index: Finite for the programs of each cluster's core, the others Above, Below or
// Undetermined. The core is the component of the "scored against" graph with the most real
// games inside it; on a tie, the one whose programs played the most real games; then the one
// with the lowest program. With virtual draws (prior > 0) every program of a cluster is Finite.
std::vector<Bound> programBounds(const ModelGames& games, const Clusters& clusters, double prior);

// The games that a fit uses: those between two Finite programs (all of `games` when every
// program is).
ModelGames fittedGames(ModelGames games, const std::vector<Bound>& bound);

// The totals of the fitted games by result, for the checks of A and D.
struct ResultTotals {
    double whiteWins = 0.0; // real games won by White
    double blackWins = 0.0;
    double draws = 0.0; // real, and virtual where they count as draws (the classic prior)
};
ResultTotals resultTotals(const ModelGames& games);

// Whether the white advantage is lost in the ratings: there are ratings t such that every
// colour order with games, White w against Black b, has t_w - t_b = 1, so that A - s and the
// ratings r + s t fit the games alike for every s. Exact, on whole numbers. Virtual draws
// count only where they count as draws.
bool whiteAdvantageHidden(const ModelGames& games);

} // namespace varnok
