// Where the complete games of a game file end, as the README states the rule for the follow
// mode, one byte at a time: the oracle of the game-end finder and of the follow mode's tests.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace varnok::testing {

// A place where a complete game ends, and the byte that shows it: the line end of a marker's
// line (the end is after it), or the "[" of the next game's first tag (the end is before it).
struct GameEndSeen {
    std::size_t end;
    std::size_t byte;
    bool completesGame; // a tag or a word of move text came since the end shown before it

    bool operator==(const GameEndSeen&) const = default;
};

// Every place in `bytes` where a complete game ends, in the order of the bytes that show them
// (one place may be shown by two bytes: a line end and the "[" after it).
std::vector<GameEndSeen> gameEndsSeen(std::string_view bytes);

// Every place in `bytes` where a complete game ends, in increasing order, each once.
std::vector<std::size_t> gameEndsLiterally(std::string_view bytes);

// The last of them, or 0 when there is none: where a reading that follows the file stops.
std::size_t lastGameEnd(std::string_view bytes);

// How many of the ends seen complete a game: the follow mode's updates.
std::size_t gamesCompleted(std::string_view bytes);

} // namespace varnok::testing
