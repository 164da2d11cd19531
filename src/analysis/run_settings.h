// What the user chose for a run: the mode, the shown rating of the internal base rating and
// the least number of games for a program to be listed.
#pragma once

#include <cstdint>

namespace varnok {

enum class RunMode : char { RatingList = '1', TournamentMode = '2', SingleCompetition = '3' };

struct RunSettings {
    RunMode mode = RunMode::RatingList;
    std::int32_t startElo = 0; // the shown rating of the internal base rating
    std::int32_t minGames = 0; // least games to be listed, rating-list mode only
};

} // namespace varnok
