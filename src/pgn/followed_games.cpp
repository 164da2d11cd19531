#include "pgn/followed_games.h"

#include <algorithm>
#include <vector>

namespace varnok {

std::string readNewGames(FollowedGames& games, ResultStore& store, const RangeSource& source,
    const BadEcoHandler& onBadEco, const std::function<bool()>& stop, std::size_t blockSize)
{
    blockSize = std::max<std::size_t>(blockSize, 1);
    std::vector<char> block(blockSize);
    std::vector<char> before; // the bytes of a game begun in earlier blocks, read again
    std::string failure;
    // The scan is brought up to an end found in a block: the game that ends there may have
    // begun before it, in bytes the finder saw but the tag reader has not had yet.
    const auto readUpTo = [&](std::uint64_t blockStart, std::size_t endInBlock) {
        if (games.readTo < blockStart) {
            before.resize(blockSize);
            for (std::uint64_t at = games.readTo; at < blockStart;) {
                const auto wanted
                    = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, blockStart - at));
                const std::size_t got = source(before.data(), wanted, at, failure);
                if (got < wanted) {
                    if (failure.empty()) {
                        failure = "the file became shorter while it was read";
                    }
                    return false;
                }
                scanBlock(games.scanner, store, onBadEco, before.data(), got);
                at += got;
                games.readTo = at;
            }
        }
        const auto from = static_cast<std::size_t>(games.readTo - blockStart);
        scanBlock(games.scanner, store, onBadEco, block.data() + from, endInBlock - from);
        games.readTo = blockStart + endInBlock;
        return true;
    };
    while (!stop()) {
        const std::uint64_t at = games.scannedTo;
        const std::size_t got = source(block.data(), blockSize, at, failure);
        if (got == 0) {
            break;
        }
        const std::size_t end = findGameEnds(games.finder, block.data(), got);
        games.scannedTo = at + got;
        if (end != NO_GAME_END && !readUpTo(at, end)) {
            break;
        }
    }
    countHeldGames(games.scanner, store);
    return failure;
}

} // namespace varnok
