// The maximum of the likelihood by Newton's method: every free rating, A and D together, each
// Newton system solved by conjugate gradients preconditioned with the diagonal, the clusters'
// conditions kept exactly by projection, a step limit and a check of the likelihood far from
// the maximum.
#pragma once

#include "likelihood/model_games.h"
#include "likelihood/parallel_work.h"

#include <cstdint>
#include <vector>

namespace varnok {

// ln(10) / 400: Elo points to the natural scale of the logistic function.
inline constexpr double ELO_TO_LOGIT = 2.302585092994045684 / 400.0;

// What a fit varies and what it keeps.
struct FitLayout {
    const ModelGames* games = nullptr; // the fitted games
    std::vector<std::uint8_t> free; // by program index: the rating is a parameter
    // The groups of free programs whose average stays fixed (the clusters without anchors):
    // group g's members are averaged[averagedStart[g] .. averagedStart[g + 1]).
    std::vector<std::size_t> averagedStart = { 0 };
    std::vector<ProgramIndex> averaged;
    std::vector<double> average; // by group: the average rating kept
    bool whiteFree = false;
    bool drawFree = false;
    // A spanning forest of the free programs through the pairs between them, the pairs of
    // most games first, whose part of the information (with the rest of it on the diagonal)
    // preconditions each Newton system: exact on a chain, and the diagonal where a program
    // has hundreds of opponents.
    std::vector<ProgramIndex> treeOrder; // the free programs, each after its parent
    std::vector<ProgramIndex> treeParent; // by program index; 0 for a root
    std::vector<std::uint32_t> treePair; // by program index: the pair with its parent
};

// Fills the forest of the layout from its games and free programs.
void plantForest(FitLayout& layout);

struct FitPoint {
    std::vector<double> rating; // by program index; entry 0 and programs outside the fit unused
    double white = 0.0; // A
    double draw = 0.0; // D
};

struct FitOutcome {
    FitPoint point;
    std::int32_t iterations = 0;
    // False when A or D ran past any value a finite maximum could have, or the steps did not
    // settle: the likelihood rises without end along some direction.
    bool maximumFound = true;
};

// The maximum from `start`, whose averaged groups must already have their averages.
FitOutcome newtonFit(const FitLayout& layout, FitPoint start, WorkCrew& crew);

// The observed information (minus the Hessian of the log-likelihood) at a point: the weight of
// each pair in the ratings' Laplacian, each program's terms with A and D, and A and D's own.
struct Information {
    std::vector<double> pairWeight; // by pair of the games
    std::vector<double> white; // by program index: with A
    std::vector<double> draw; // by program index: with D
    double whiteWhite = 0.0;
    double whiteDraw = 0.0;
    double drawDraw = 0.0;
};

Information informationAt(const FitLayout& layout, const FitPoint& point, WorkCrew& crew);

// The probabilities of White winning and of a draw in one game, White w against Black b.
struct GameOdds {
    double whiteWins = 0.0;
    double draw = 0.0;
};
GameOdds gameOdds(double whiteRating, double blackRating, double white, double draw);

} // namespace varnok
