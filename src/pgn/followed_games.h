// The games of a file that another program appends to, read a growth at a time into one store:
// each reading takes the new bytes, and gives the tag reader those up to the end of the last
// complete game (game_ends.h), keeping the rest for the next growth. After every reading the
// store is exactly what a reading of the file cut at that end would leave, with the scan
// carried over from one reading to the next as if the whole file had been read at once.
//
// A reading from the start of a large file reads most of it the fast way, as a run that reads
// the whole file does (split_reading.h), up to a place near its end where a game ends and the
// reader stands outside tags and comments, and looks at every byte for the ends of games only
// from there: the store, where the reading stops and the state it carries over are those of a
// reading that looked at every byte from the start.
#pragma once

#include "pgn/game_ends.h"
#include "pgn/split_reading.h"
#include "pgn/tag_reader.h"
#include "platform/block_reader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace varnok {

struct FollowedGames {
    TagScanner scanner;
    // Its gamesCompleted counts the complete games from where it began to look (`readFastTo`)
    // up to readTo: a reading after which it is the same has passed over empty lines and
    // comments alone, and left the store as it was.
    GameEndFinder finder;
    std::uint64_t readTo = 0; // the tag reader has read the bytes before: the last game's end
    std::uint64_t scannedTo = 0; // the finder has seen the bytes before
    // The first reading read the bytes before the fast way, the finder looking only from
    // there; 0 when it looked at every byte from the start.
    std::uint64_t readFastTo = 0;
};

// How a reading from the start of the file goes.
struct FirstReading {
    // The size of the file as it was seen before the reading; 0 (unknown) or less than
    // `fastFrom`: every byte is looked at from the start.
    std::uint64_t size = 0;
    std::uint64_t fastFrom = std::uint64_t { 1 } << 20;
    // How far back from `size` the places where the fast reading may stop are looked for
    // first (then eight times as far, once).
    std::size_t lookBack = std::size_t { 1 } << 20;
    SplitReading how; // the threads and parts of the fast reading
};

// Reads the bytes of `source` from where the last reading stopped to the end, and into the
// store those up to the end of the last complete game among them. Stops between two blocks
// when `stop` says so (the store then holds whole games, up to `readTo`; a stop in the fast
// part of a first reading leaves the reading at the start, the store as it was). Returns an
// empty string, or why the source could not be read (then too, a failure in the fast part
// leaves the reading at the start). A first reading (nothing read yet) goes as `first` says:
// there, `source` and `stop` may be called from the threads that read parts or blocks ahead.
std::string readNewGames(FollowedGames& games, ResultStore& store, const RangeSource& source,
    const BadEcoHandler& onBadEco, const std::function<bool()>& stop,
    std::size_t blockSize = DEFAULT_BLOCK_SIZE, const FirstReading& first = {});

} // namespace varnok
