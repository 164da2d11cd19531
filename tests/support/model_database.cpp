/*
 * Builds small result databases for the likelihood model's tests. Programs are named "P1" onwards
 * in the store, each tally's wins, draws and losses are counted into it as pair games, and the
 * same tallies are merged per ordered White/Black pair. Clusters come from the store's program
 * totals. The random variant draws true ratings, chains neighbouring programs together, draws
 * games through drawnResult, and hands the tallies to modelDatabase.
 */
#include "model_database.h"

#include <cmath>
#include <map>
#include <utility>

namespace varnok::testing {

ModelDatabase modelDatabase(ProgramIndex programs, const std::vector<Tally>& tallies)
{
    ResultStore store;
    for (ProgramIndex p = 1; p <= programs; ++p) {
        // One name per program, added in the order of its number.
        findOrAddProgram(store, "P" + std::to_string(p));
    }
    // Keyed by (white, black): repeated colour orders add up, and the games come out sorted by
    // that key whatever order the tallies had.
    std::map<std::pair<ProgramIndex, ProgramIndex>, ColouredGames> ordered;
    for (const Tally& t : tallies) {
        const std::pair<GameResult, GameCount> results[] = { { GameResult::WhiteWin, t.whiteWins },
            { GameResult::Draw, t.draws }, { GameResult::BlackWin, t.blackWins } };
        for (const auto& [result, count] : results) {
            // Zero counts are passed over, so no pair gains an empty entry.
            if (count > 0) {
                countPairGames(store, t.white, t.black, result, count);
            }
        }
        ColouredGames& g = ordered[{ t.white, t.black }];
        g.white = t.white;
        g.black = t.black;
        g.whiteWins += t.whiteWins;
        g.draws += t.draws;
        g.blackWins += t.blackWins;
    }
    ModelDatabase database;
    database.programs = programs;
    database.clusters = analyseClusters(computeProgramTotals(store, false));
    for (const auto& [key, games] : ordered) {
        database.games.push_back(games);
    }
    return database;
}

int drawnResult(std::mt19937_64& random, double whiteRating, double blackRating, double white,
    double draw)
{
    const double x = whiteRating - blackRating;
    // With equal ratings, white 30 and draw 120: whiteWins = 1/(1+10^(90/400)) ≈ 0.373 and
    // blackWins = 1/(1+10^(150/400)) ≈ 0.297, which leaves ≈ 0.330 for a draw.
    const double whiteWins = 1.0 / (1.0 + std::pow(10.0, -(x + white - draw) / 400.0));
    const double blackWins = 1.0 / (1.0 + std::pow(10.0, -(-x - white - draw) / 400.0));
    // The top 53 bits over 2^53 give a uniform value in [0, 1).
    const double u = static_cast<double>(random() >> 11) / 9007199254740992.0;
    // [0, whiteWins) is a White win, up to 1 − blackWins a draw, and the rest a Black win.
    return u < whiteWins ? 0 : u < 1.0 - blackWins ? 1 : 2;
}

ModelDatabase randomModelDatabase(ProgramIndex programs, std::int64_t games, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> truth(std::size_t { programs } + 1);
    for (ProgramIndex p = 1; p <= programs; ++p) {
        // Ratings from 1700 to 2299.
        truth[p] = 2000.0 + static_cast<double>(random() % 600) - 300.0;
    }
    std::vector<Tally> tallies;
    // Each program meets the next with one win, one draw and one loss, so all of them form one
    // cluster.
    for (ProgramIndex p = 1; p < programs; ++p) {
        tallies.push_back({ p, p + 1, 1, 1, 1 });
    }
    for (std::int64_t g = 0; g < games; ++g) {
        const auto white = static_cast<ProgramIndex>(random() % programs + 1);
        const auto black = static_cast<ProgramIndex>(random() % programs + 1);
        // Self-pairings are dropped, so fewer than `games` games may be added.
        if (white == black) {
            continue;
        }
        Tally t { white, black, 0, 0, 0 };
        const int result = drawnResult(random, truth[white], truth[black], 30.0, 120.0);
        ++(result == 0 ? t.whiteWins : result == 1 ? t.draws : t.blackWins);
        tallies.push_back(t);
    }
    return modelDatabase(programs, tallies);
}

} // namespace varnok::testing
