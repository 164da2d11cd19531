// The first reading of a followed file, the fast way, against the reading that looks at every
// byte from the start: the same store, the same place to stop and the same state carried over
// to the readings of the growths after it. Free of GoogleTest, for the fuzz target too.
#pragma once

#include "pgn/followed_games.h"
#include "store/result_store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::testing {

// The state a reading that follows a file leaves: the store (counts, pairs, names, the games
// kept and the bad ECO tags told), where it stopped, and what it carries over to the next
// reading, the tag reader's state and the finder's (but for its count of complete games, which
// counts from where the finder began to look).
std::string describeFollowing(
    const FollowedGames& games, const ResultStore& store, GameCount badEcoTags);

// How the file grows and is read in a check.
struct FirstReadingWay {
    std::size_t firstCut = 0; // the bytes in the file at the first reading
    // The size the first reading is given as seen: firstCut, or less (the file grew after it
    // was seen), or more (it was cut shorter).
    std::uint64_t sizeSeen = 0;
    std::size_t lookBack = 64;
    unsigned threads = 1;
    std::vector<std::uint64_t> splitsAt; // where parts of the fast reading start
    std::size_t blockSize = DEFAULT_BLOCK_SIZE;
    std::vector<std::size_t> growths; // the bytes in the file at each later reading, increasing
};

// What differs between a reading that follows `bytes` as `way` says, its first reading the
// fast way, and one that looks at every byte from the start, both into a copy of `fresh`;
// empty when nothing does: after every reading the states (describeFollowing), and the number
// of games each reading completed. `handedOver`, when given, is set to where the first reading
// began to look at every byte (FollowedGames::readFastTo).
std::string brokenFirstReading(std::string_view bytes, const FirstReadingWay& way,
    const ResultStore& fresh, std::uint64_t* handedOver = nullptr);

} // namespace varnok::testing
