// The likelihood's terms at a point: each pair's share of the gradient and of the observed
// information (minus the Hessian of the log-likelihood), summed by program and for A and D,
// and the log-likelihood itself; the probabilities of one game.
#pragma once

#include "likelihood/model_games.h"
#include "platform/parallel_work.h"

#include <vector>

namespace varnok {

// ln(10) / 400: Elo points to the natural scale of the logistic function.
inline constexpr double ELO_TO_LOGIT = 2.302585092994045684 / 400.0;

struct FitPoint {
    std::vector<double> rating; // by program index; entry 0 and programs outside the fit unused
    double white = 0.0; // A
    double draw = 0.0; // D
};

// Each pair's share of the gradient and the information, from the lower program's side
// (the higher one's is the negative, its weight the same).
struct PairTerms {
    double weight = 0.0; // in the ratings' Laplacian
    double gradient = 0.0; // of the lower program's rating
    double white = 0.0; // information with A
    double draw = 0.0; // information with D
};

// Everything the Newton step needs at a point, by program and for A and D.
struct Evaluation {
    std::vector<double> gradient; // by program index, then A at n + 1 and D at n + 2
    std::vector<double> diagonal; // the information's diagonal, laid out alike
    std::vector<double> white; // by program index: information with A
    std::vector<double> draw; // with D
    std::vector<double> weight; // by entry of games.pairOf: the pair's weight
    double whiteDraw = 0.0;
    double logLikelihood = 0.0;
    bool hasLog = false;
};

// The draws of the games, real and virtual.
double totalDraws(const ModelGames& games);

// The terms at `point`, the log-likelihood too when `wantLog` (it costs a logarithm a game);
// `draws` is totalDraws(games).
void evaluate(const ModelGames& games, const FitPoint& point, double draws, bool wantLog,
    WorkCrew& crew, Evaluation& out);

// The observed information at a point, as the covariance needs it: the weight of each pair in
// the ratings' Laplacian, each program's terms with A and D, and A and D's own.
struct Information {
    std::vector<double> pairWeight; // by pair of the games
    std::vector<double> white; // by program index: with A
    std::vector<double> draw; // by program index: with D
    double whiteWhite = 0.0;
    double whiteDraw = 0.0;
    double drawDraw = 0.0;
};

Information informationAt(const ModelGames& games, const FitPoint& point, WorkCrew& crew);

// The probabilities of White winning and of a draw in one game, White w against Black b.
struct GameOdds {
    double whiteWins = 0.0;
    double draw = 0.0;
};
GameOdds gameOdds(double whiteRating, double blackRating, double white, double draw);

} // namespace varnok
