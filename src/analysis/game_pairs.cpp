#include "analysis/game_pairs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace varnok {

namespace {

    // The normal quantile of 97.5 %, as the engine testers write it.
    constexpr double Z_95 = 1.959964;

    // Whether two tags of one kind (their hashes, 0: none) let the games
    // pair: where both games have one, they must be equal.
    bool agree(std::uint64_t first, std::uint64_t second)
    {
        return first == 0 || second == 0 || first == second;
    }

    // Round tags of the forms "N.1" and "N.2" agree when they are the first and the second game
    // of the same N; a round of another form says nothing.
    bool roundsAgree(const RecordedGame& first, const RecordedGame& second)
    {
        if (first.roundGame == 0 || second.roundGame == 0) {
            return true;
        }
        return first.roundGame == 1 && second.roundGame == 2 && first.round == second.round;
    }

    bool formPair(const RecordedGame& first, const RecordedGame& second)
    {
        return first.finished && second.finished && first.white == second.black
            && first.black == second.white && roundsAgree(first, second)
            && agree(first.fen, second.fen) && agree(first.opening, second.opening);
    }

    // The points of `side` in a game, doubled: 0, 1 or 2.
    int doubledPoints(const RecordedGame& game, ProgramIndex side)
    {
        switch (game.result) {
        case GameResult::WhiteWin:
            return game.white == side ? 2 : 0;
        case GameResult::BlackWin:
            return game.black == side ? 2 : 0;
        case GameResult::Draw:
            break;
        }
        return 1;
    }

} // namespace

GamePairs pairGames(const ResultStore& store)
{
    GamePairs result;
    result.field.assign(std::size_t { programCount(store) } + 1, Pentanomial {});
    // By (low << 32 | high): the place of each two programs in `result.programs`, and their
    // game waiting for the next one (SIZE_MAX: none).
    struct Waiting {
        std::size_t programs = SIZE_MAX;
        std::size_t game = SIZE_MAX;
    };
    std::unordered_map<std::uint64_t, Waiting> waiting;
    std::vector<ProgramPairs> found; // in the order of their first pair
    for (std::size_t g = 0; g < store.games.size(); ++g) {
        const RecordedGame& game = store.games[g];
        const ProgramIndex low = std::min(game.white, game.black);
        const ProgramIndex high = std::max(game.white, game.black);
        Waiting& pair = waiting[std::uint64_t { low } << 32 | high];
        if (pair.game == SIZE_MAX) {
            pair.game = g;
            continue;
        }
        const RecordedGame& first = store.games[pair.game];
        if (!formPair(first, game)) {
            result.unpairedGames += first.finished ? 1 : 0;
            pair.game = g;
            continue;
        }
        pair.game = SIZE_MAX;
        if (pair.programs == SIZE_MAX) {
            pair.programs = found.size();
            found.push_back({ low, high, {} });
        }
        const int points = doubledPoints(first, low) + doubledPoints(game, low);
        ++found[pair.programs].pentanomial.counts[points];
        ++result.field[low].counts[points];
        ++result.field[high].counts[4 - points];
        ++result.pairs;
    }
    for (const auto& [key, pair] : waiting) {
        if (pair.game != SIZE_MAX && store.games[pair.game].finished) {
            ++result.unpairedGames;
        }
    }
    std::sort(found.begin(), found.end(), [](const ProgramPairs& a, const ProgramPairs& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    result.programs = std::move(found);
    return result;
}

double eloOfScore(double score)
{
    if (!(score > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    if (!(score < 1.0)) {
        return std::numeric_limits<double>::infinity();
    }
    // Plus zero: at a score of 0.5 the product is -0, which the exports would write "-0".
    return -400.0 * std::log10(1.0 / score - 1.0) + 0.0;
}

PentanomialFigures pentanomialFigures(const Pentanomial& pentanomial)
{
    constexpr double SCORES[5] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
    PentanomialFigures figures;
    figures.pairs = pentanomial.pairs();
    const double n = static_cast<double>(figures.pairs);
    double sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        sum += static_cast<double>(pentanomial.counts[k]) * SCORES[k];
    }
    const double m = sum / n;
    double squares = 0.0;
    for (int k = 0; k < 5; ++k) {
        const double d = SCORES[k] - m;
        squares += static_cast<double>(pentanomial.counts[k]) * (d * d);
    }
    const double v = squares / n;
    figures.score = m;
    figures.variance = v;
    figures.elo = eloOfScore(m);
    const double margin = Z_95 * std::sqrt(v / n);
    figures.eloLow = eloOfScore(m - margin);
    figures.eloHigh = eloOfScore(m + margin);
    const double excess = m - 0.5;
    if (v > 0.0) {
        figures.los = 0.5 * std::erfc(-(excess / std::sqrt(v / n)) / std::sqrt(2.0));
        figures.nElo = excess / std::sqrt(2.0 * v) * 800.0 / std::log(10.0);
    } else {
        // Every pair scored alike: no spread to measure the excess against.
        const double infinity = std::numeric_limits<double>::infinity();
        figures.los = excess > 0.0 ? 1.0 : excess < 0.0 ? 0.0 : 0.5;
        figures.nElo = excess > 0.0 ? infinity : excess < 0.0 ? -infinity : 0.0;
    }
    return figures;
}

} // namespace varnok
