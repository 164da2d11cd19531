/*
 * Compares two readings of the same growing file: one whose first reading takes the fast way, with
 * a given seen size, look-back, threads and splits, and one that looks at every byte from the
 * start. describeFollowing turns a reading's store and carried-over state into one text, so that
 * any difference in counts, kept games, stopping place, or tag reader or finder state shows up as
 * a mismatch between texts. brokenFirstReading cuts the file at the first size and at each growth
 * in turn. It runs both readings on each cut, carrying each one's state from cut to cut, and
 * reports the first cut where the two texts or the counts of completed games part.
 */
#include "following_check.h"

#include "literal_reader.h"
#include "reader_check.h"

#include <algorithm>
#include <string>

namespace varnok::testing {

namespace {

    std::string flag(const char* name, bool value)
    {
        // Gives " name=1" or " name=0", so every flag in a description has the same shape.
        return std::string(" ") + name + "=" + (value ? "1" : "0");
    }

    std::string number(const char* name, std::uint64_t value)
    {
        return std::string(" ") + name + "=" + std::to_string(value);
    }

    std::string namedProgram(const char* which, const TagScanner::NamedProgram& named)
    {
        return std::string("\n") + which + " '" + printable(named.name) + "'"
            + flag("named", named.named) + flag("kept", named.kept)
            + number("program", named.program);
    }

    // The bytes of `file` as a file reads them at any offset.
    RangeSource sourceOf(const std::string_view& file)
    {
        // The lambda holds a reference to `file`, so the caller's view must outlive every call. A
        // read at or past the end returns 0, which is the end of the file.
        return [&file](char* buffer, std::size_t size, std::uint64_t offset,
                   std::string&) -> std::size_t {
            if (offset >= file.size()) {
                return 0;
            }
            // A read near the end is short: with 5 bytes left and 8 asked for, it copies 5.
            const std::size_t got = std::min<std::size_t>(size, file.size() - offset);
            std::copy_n(file.data() + offset, got, buffer);
            return got;
        };
    }

    std::string firstDifference(const std::string& fast, const std::string& byByte)
    {
        // mismatch stops at the first differing byte, or at the end of the shorter text. With the
        // difference at byte 100, both excerpts start at byte 40 and show up to 160 bytes, 60 of
        // them before the difference.
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(fast.begin(), fast.end(), byByte.begin(), byByte.end()).first
            - fast.begin());
        const std::size_t from = at > 60 ? at - 60 : 0;
        return "\nthe fast way: ..." + printable(fast.substr(from, 160)) + "\nbyte by byte: ..."
            + printable(byByte.substr(from, 160));
    }

} // namespace

std::string describeFollowing(
    const FollowedGames& games, const ResultStore& store, GameCount badEcoTags)
{
    std::string text = describe(store, badEcoTags) + "\ngames kept:";
    for (const RecordedGame& g : store.games) {
        // Each kept game is written as white-black:result:roundGame:round:fen:opening, with "*" as
        // the result of an unfinished game.
        text += " " + std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
            + (g.finished ? std::to_string(static_cast<int>(g.result)) : "*") + ":"
            + std::to_string(g.roundGame) + ":" + std::to_string(g.round) + ":"
            + std::to_string(g.fen) + ":" + std::to_string(g.opening);
    }
    text += "\nread to " + std::to_string(games.readTo) + ", scanned to "
        + std::to_string(games.scannedTo);
    const TagScanner& scanner = games.scanner;
    // The tag reader's whole carried state, in a fixed order. A recordedGame of SIZE_MAX is
    // printed as "none".
    text += "\nreader:" + number("state", static_cast<std::uint64_t>(scanner.state))
        + number("white", scanner.currentWhite) + number("black", scanner.currentBlack)
        + " result=" + std::to_string(static_cast<int>(scanner.lastResultCode))
        + flag("blackNamedLast", scanner.blackNamedLast) + flag("afterResult", scanner.afterResult)
        + " recordedGame="
        + (scanner.recordedGame == SIZE_MAX ? std::string("none")
                                            : std::to_string(scanner.recordedGame))
        + number("roundGame", scanner.gameTags.roundGame) + number("round", scanner.gameTags.round)
        + number("fen", scanner.gameTags.fen) + number("opening", scanner.gameTags.opening)
        + number("gamesHeld", scanner.finishedGames.size())
        + flag("keepingTags", scanner.keepingTags) + namedProgram("named white", scanner.namedWhite)
        + namedProgram("named black", scanner.namedBlack);
    const GameEndFinder& finder = games.finder;
    text += "\nfinder:" + number("state", static_cast<std::uint64_t>(finder.state))
        + flag("moveText", finder.moveTextSinceTag) + flag("emptyLine", finder.emptyLineSinceTag)
        + flag("lineHasContent", finder.lineHasContent)
        + flag("inWord", finder.inWord)
        // A word of eight bytes or more is too long for a marker, whatever its bytes.
        + " word="
        + (finder.wordSize < sizeof finder.word
                ? "'" + printable(std::string(finder.word, finder.wordSize)) + "'"
                : std::string("(long)"))
        + flag("gameSinceEnd", finder.gameSinceEnd);
    return text;
}

std::string brokenFirstReading(std::string_view bytes, const FirstReadingWay& way,
    const ResultStore& fresh, std::uint64_t* handedOver)
{
    // Each way keeps its own followed state, store and bad-ECO count across all the cuts, as a
    // reading that follows a file carries them from one reading to the next.
    struct Reading {
        FollowedGames games;
        ResultStore store;
        GameCount badEcoTags = 0;
        std::int64_t completedBefore = 0;
    };
    Reading fast;
    Reading byByte;
    fast.store = fresh;
    byByte.store = fresh;
    // Only the fast way's first reading gets these settings. Every later reading, and every
    // byte-by-byte reading, is given a default FirstReading.
    FirstReading first;
    first.size = way.sizeSeen;
    first.fastFrom = 0;
    first.lookBack = way.lookBack;
    first.how.threads = way.threads;
    first.how.smallestPart = 0;
    first.how.splitsAt = way.splitsAt;
    first.how.blockSize = way.blockSize;
    // The cuts are the first size, then each growth. The file at step k is the first cuts[k] bytes
    // of `bytes`.
    std::vector<std::size_t> cuts = { way.firstCut };
    cuts.insert(cuts.end(), way.growths.begin(), way.growths.end());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::string_view file = bytes.substr(0, cuts[k]);
        const std::string at = "at the reading of " + std::to_string(file.size()) + " bytes: ";
        std::string described[2];
        std::int64_t completed[2] = { 0, 0 };
        // On each cut the fast way reads first. A failure of either way ends the check, and the
        // message names that way.
        for (const bool isFast : { true, false }) {
            Reading& reading = isFast ? fast : byByte;
            const std::string failure = readNewGames(
                reading.games, reading.store, sourceOf(file), [&reading] { ++reading.badEcoTags; },
                [] { return false; }, way.blockSize, isFast && k == 0 ? first : FirstReading {});
            if (!failure.empty()) {
                return at + (isFast ? "the fast way" : "byte by byte") + " failed: " + failure;
            }
            described[isFast ? 0 : 1]
                = describeFollowing(reading.games, reading.store, reading.badEcoTags);
            // gamesCompleted is a running total across readings, so subtracting the previous total
            // gives what this reading alone completed.
            completed[isFast ? 0 : 1]
                = reading.games.finder.gamesCompleted - reading.completedBefore;
            reading.completedBefore = reading.games.finder.gamesCompleted;
        }
        // Only the fast first reading decides where reading byte by byte began, so the value is
        // taken after the first cut.
        if (k == 0 && handedOver != nullptr) {
            *handedOver = fast.games.readFastTo;
        }
        if (described[0] != described[1]) {
            return at + "the states differ" + firstDifference(described[0], described[1]);
        }
        // The first reading counts from where it began to look; the next ones alike.
        if (k > 0 && completed[0] != completed[1]) {
            return at + "it completed " + std::to_string(completed[0]) + " games, not "
                + std::to_string(completed[1]);
        }
    }
    // An empty text means both ways agreed after every cut.
    return "";
}

} // namespace varnok::testing
