#include "pgn/followed_games.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

namespace varnok {

namespace {

    // The places tried in turn where the fast reading may stop: the last few found.
    constexpr std::size_t PLACES_TRIED = 4;

    bool isLineBlank(char byte)
    {
        return byte == ' ' || byte == '\t' || byte == '\r';
    }

    // Whether the "[" at `at` in `text` ends a game whatever came before these bytes, once the
    // reader is known to stand outside tags and comments there (so that the "[" begins a tag).
    // It must begin a line (blanks before it), and
    // - the line before it be empty (blanks alone): the line ends and blanks before the "["
    //   leave the reader where it stands, so the first of the two line ends was read outside
    //   tags and comments too, or as the byte that ends a tag, and the line after it is empty;
    // - or the last byte before it other than blanks and line ends be neither a double quote
    //   nor a bracket nor a brace that opens, nor follow a double quote: such a byte leaves the
    //   reader where it stands, or ends the tag whose closing quote came before it, so it was
    //   read outside tags and comments, as move text (or as the "}" that ends a comment, which
    //   is move text since the tag before it too).
    // Either way the "[" follows move text or an empty line since the tag before it.
    bool endsGameAt(std::string_view text, std::size_t at)
    {
        std::size_t k = at;
        while (k > 0 && isLineBlank(text[k - 1])) {
            --k;
        }
        if (k == 0 || text[k - 1] != '\n') {
            return false;
        }
        --k;
        while (k > 0 && isLineBlank(text[k - 1])) {
            --k;
        }
        if (k > 0 && text[k - 1] == '\n') {
            return true;
        }
        if (k < 2) {
            return false;
        }
        const char last = text[k - 1];
        return last != '"' && last != '[' && last != '{' && text[k - 2] != '"';
    }

    // The last few places in the file, in increasing order, where a "[" ends a game whatever
    // came before (endsGameAt), looked for in its last `lookBack` bytes, then eight times as
    // many. None where the source gives fewer bytes than `size` says.
    std::vector<std::uint64_t> placesToStop(
        const RangeSource& source, std::uint64_t size, std::size_t lookBack)
    {
        std::vector<char> window;
        std::vector<std::uint64_t> places;
        for (int look = 0; look < 2 && places.empty(); ++look) {
            const auto back = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, std::uint64_t { lookBack } << (3 * look)));
            const std::uint64_t from = size - back;
            window.resize(back);
            std::string failure;
            if (source(window.data(), back, from, failure) < back) {
                return {};
            }
            const std::string_view text(window.data(), back);
            for (std::size_t at = text.size(); at > 0 && places.size() < PLACES_TRIED;) {
                at = text.rfind('[', at - 1);
                if (at == std::string_view::npos) {
                    break;
                }
                if (endsGameAt(text, at)) {
                    places.push_back(from + at);
                }
            }
            if (back == size) {
                break;
            }
        }
        std::reverse(places.begin(), places.end());
        return places;
    }

    enum class FastStart : std::uint8_t { HandedOver, FromTheStart, Stopped, Failed };

    // Reads the file the fast way up to the first of the places to stop (placesToStop) where
    // the reader stands outside tags and comments, and hands the reading over to the finder
    // there; when there is none, leaves the reading at the start, the store as it was (the bad
    // ECO tags met are told only when the reading is handed over: read again, they would be
    // told twice).
    FastStart readStartFast(FollowedGames& games, ResultStore& store, const RangeSource& source,
        const BadEcoHandler& onBadEco, const std::function<bool()>& stop, const FirstReading& first,
        std::string& failure)
    {
        const std::vector<std::uint64_t> places = placesToStop(source, first.size, first.lookBack);
        if (places.empty()) {
            return FastStart::FromTheStart;
        }
        const ResultStore atStart = store;
        GameCount badEcoTags = 0;
        const BadEcoHandler countBadEco = [&badEcoTags] { ++badEcoTags; };
        std::atomic<bool> stopped = false;
        std::atomic<bool> shorter = false;
        const RangeSource watched = [&](char* buffer, std::size_t size, std::uint64_t offset,
                                        std::string& failed) -> std::size_t {
            if (stopped.load(std::memory_order_relaxed) || stop()) {
                stopped = true;
                failed = "stopped";
                return 0;
            }
            const std::size_t got = source(buffer, size, offset, failed);
            // Every byte asked for lies before `first.size`.
            if (got < size && failed.empty()) {
                shorter = true;
                failed = "the file became shorter while it was read";
            }
            return got < size ? 0 : got;
        };
        TagScanner& scanner = games.scanner;
        SplitReading inOnePiece = first.how;
        inOnePiece.threads = 1;
        FastStart outcome = FastStart::FromTheStart;
        std::uint64_t readTo = 0;
        for (const std::uint64_t place : places) {
            failure = readPgnRange(scanner, store, watched, readTo, place, countBadEco,
                readTo == 0 ? first.how : inOnePiece);
            readTo = place;
            if (!failure.empty()) {
                outcome = stopped ? FastStart::Stopped
                    : shorter     ? FastStart::FromTheStart
                                  : FastStart::Failed;
                break;
            }
            if (scanner.state == TagScanner::State::Outside) {
                outcome = FastStart::HandedOver;
                break;
            }
        }
        if (outcome != FastStart::HandedOver) {
            games = FollowedGames {};
            store = atStart;
            if (outcome == FastStart::FromTheStart) {
                failure.clear();
            }
            return outcome;
        }
        for (GameCount k = 0; k < badEcoTags; ++k) {
            onBadEco();
        }
        // A game ends there (endsGameAt), and the "[" begins a tag: the finder goes on from
        // there as after any byte-by-byte look at the bytes before (see beginTag in
        // game_ends.cpp), but for its count of complete games, which begins there.
        games.readTo = games.scannedTo = games.readFastTo = readTo;
        games.finder = GameEndFinder {};
        return FastStart::HandedOver;
    }

} // namespace

std::string readNewGames(FollowedGames& games, ResultStore& store, const RangeSource& source,
    const BadEcoHandler& onBadEco, const std::function<bool()>& stop, std::size_t blockSize,
    const FirstReading& first)
{
    if (games.scannedTo == 0 && first.size > 0 && first.size >= first.fastFrom) {
        std::string failure;
        switch (readStartFast(games, store, source, onBadEco, stop, first, failure)) {
        case FastStart::Stopped:
            return "";
        case FastStart::Failed:
            return failure;
        case FastStart::HandedOver:
        case FastStart::FromTheStart:
            break;
        }
    }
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
