// The games of a file that another program appends to, read a growth at a time into one store:
// each reading takes the new bytes, and gives the tag reader those up to the end of the last
// complete game (game_ends.h), keeping the rest for the next growth. After every reading the
// store is exactly what a reading of the file cut at that end would leave, with the scan
// carried over from one reading to the next as if the whole file had been read at once.
#pragma once

#include "pgn/game_ends.h"
#include "pgn/tag_reader.h"
#include "platform/block_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varnok {

struct FollowedGames {
    TagScanner scanner;
    // Its gamesCompleted counts the complete games up to readTo: a reading after which it is
    // the same has passed over empty lines and comments alone, and left the store as it was.
    GameEndFinder finder;
    std::uint64_t readTo = 0; // the tag reader has read the bytes before: the last game's end
    std::uint64_t scannedTo = 0; // the finder has seen the bytes before
};

// Reads the bytes of `source` from where the last reading stopped to the end, and into the
// store those up to the end of the last complete game among them. Stops between two blocks
// when `stop` says so (the store then holds whole games, up to `readTo`). Returns an empty
// string, or why the source could not be read.
std::string readNewGames(FollowedGames& games, ResultStore& store, const RangeSource& source,
    const BadEcoHandler& onBadEco, const std::function<bool()>& stop,
    std::size_t blockSize = DEFAULT_BLOCK_SIZE);

} // namespace varnok
