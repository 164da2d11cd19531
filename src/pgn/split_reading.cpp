#include "pgn/split_reading.h"

#include "platform/memory.h"
#include "platform/worker_thread.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace varnok {

namespace {

    // How far past the middle the start of the second half is looked for.
    constexpr std::size_t SEARCH_BYTES = 1024 * 1024;

    // Scans the bytes [from, to) in blocks; returns the source's failure, if any.
    std::string readRange(TagScanner& scanner, ResultStore& store, const BadEcoHandler& onBadEco,
        const RangeSource& source, std::uint64_t from, std::uint64_t to, std::size_t blockSize)
    {
        std::vector<char> block(blockSize);
        std::string failure;
        for (std::uint64_t at = from; at < to;) {
            const auto wanted
                = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, to - at));
            const std::size_t got = source(block.data(), wanted, at, failure);
            if (got == 0) {
                return failure; // a failure, or the file ended earlier than it said
            }
            scanBlock(scanner, store, onBadEco, block.data(), got);
            at += got;
        }
        return failure;
    }

    // The offset of the first "[" that begins a line, at or after `from` (and before `end`),
    // where the second half starts.
    std::optional<std::uint64_t> lineStartTag(
        const RangeSource& source, std::uint64_t from, std::uint64_t end)
    {
        if (from == 0 || from >= end) {
            return std::nullopt;
        }
        std::vector<char> window(
            static_cast<std::size_t>(std::min<std::uint64_t>(SEARCH_BYTES, end - from + 1)));
        std::string failure;
        const std::size_t got = source(window.data(), window.size(), from - 1, failure);
        const std::string_view text(window.data(), got);
        const std::size_t found = text.find("\n[");
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        return from + found;
    }

    // The pairs of rows [from, to) of `part`, as games of `store`'s programs whose lower one
    // has `parity` (0 or 1; 2: any), added to `store`: each cell asked for some pairs ahead.
    void addRows(ResultStore& store, const ResultStore& part,
        const std::vector<ProgramIndex>& programOf, ProgramIndex from, ProgramIndex to,
        ProgramIndex parity, std::vector<PairResults>& pairs)
    {
        constexpr std::size_t AHEAD = 16;
        pairs.clear();
        for (ProgramIndex low = from; low < to; ++low) {
            for (const PairCell& cell : part.rows[low].cells) {
                if (cell.high == 0) {
                    continue;
                }
                PairResults pair = pairResults(part, low, cell);
                pair.low = programOf[pair.low];
                pair.high = programOf[pair.high];
                if (parity == 2 || std::min(pair.low, pair.high) % 2 == parity) {
                    pairs.push_back(pair);
                }
            }
        }
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (k + AHEAD < pairs.size()) {
                prefetchPairCell(store, pairs[k + AHEAD].low, pairs[k + AHEAD].high);
            }
            // `low` of `part` won with White against `high`, whichever of the two has the
            // lower index in `store`, and so on.
            const PairResults& pair = pairs[k];
            countPairGames(store, pair.low, pair.high, GameResult::WhiteWin, pair.lowWins);
            countPairGames(store, pair.low, pair.high, GameResult::Draw, pair.draws);
            countPairGames(store, pair.low, pair.high, GameResult::BlackWin, pair.highWins);
        }
    }

    // The same with the games kept by colour (`part` keeps them): the games of each ordered
    // pair with their colours. The colour slots name their pairs themselves.
    void addColourRows(ResultStore& store, const ResultStore& part,
        const std::vector<ProgramIndex>& programOf, ProgramIndex from, ProgramIndex to,
        ProgramIndex parity, std::vector<ColouredGames>& games)
    {
        constexpr std::size_t AHEAD = 16;
        games.clear();
        to = std::min(to, static_cast<ProgramIndex>(part.colourRows.size()));
        for (ProgramIndex low = from; low < to; ++low) {
            for (const ColourCell& cell : part.colourRows[low]) {
                if (cell.high == 0) {
                    continue;
                }
                ColourCarries carried;
                if (!part.colourCarries.empty()) {
                    const auto found
                        = part.colourCarries.find((std::uint64_t { low } << 32) | cell.high);
                    if (found != part.colourCarries.end()) {
                        carried = found->second;
                    }
                }
                const ProgramIndex lowThere = programOf[low];
                const ProgramIndex highThere = programOf[cell.high];
                if (parity != 2 && std::min(lowThere, highThere) % 2 != parity) {
                    continue;
                }
                for (std::size_t c = 0; c < 2; ++c) {
                    const auto full = [&](std::size_t r) {
                        return static_cast<GameCount>(
                            (carried.games[c][r] << 32) + cell.games[c][r]);
                    };
                    games.push_back({ c == 0 ? lowThere : highThere, c == 0 ? highThere : lowThere,
                        full(0), full(1), full(2) });
                }
            }
        }
        for (std::size_t k = 0; k < games.size(); ++k) {
            if (k + AHEAD < games.size()) {
                prefetchPairCell(store, games[k + AHEAD].white, games[k + AHEAD].black);
            }
            const ColouredGames& g = games[k];
            countPairGames(store, g.white, g.black, GameResult::WhiteWin, g.whiteWins);
            countPairGames(store, g.white, g.black, GameResult::Draw, g.draws);
            countPairGames(store, g.white, g.black, GameResult::BlackWin, g.blackWins);
        }
    }

    // What the second half's thread leaves.
    struct SecondHalf {
        TagScanner scanner;
        ResultStore store;
        GameCount badEcoTags = 0; // after its kept tags
        std::string failure;
        std::exception_ptr exception;
    };

} // namespace

void takeSecondHalf(ResultStore& store, ResultStore& part,
    const std::vector<ProgramIndex>& programOf, std::size_t pairsForTwoThreads)
{
    DatabaseCounters& into = store.counters;
    const DatabaseCounters& from = part.counters;
    const bool noCarries = store.carries.empty() && part.carries.empty()
        && store.colourCarries.empty() && part.colourCarries.empty()
        && into.finishedGames + from.finishedGames <= GameCount { UINT32_MAX };
    into.finishedGames += from.finishedGames;
    into.whiteWinCount += from.whiteWinCount;
    into.blackWinCount += from.blackWinCount;
    into.drawCount += from.drawCount;
    into.unfinishedCount += from.unfinishedCount;
    for (std::size_t letter = 0; letter < std::size(into.ecoCount); ++letter) {
        into.ecoCount[letter] += from.ecoCount[letter];
    }

    // Every row a pair can go to is made now: the threads then only fill rows.
    store.rows.resize(std::size_t { programCount(store) } + 1);
    if (store.keepColours) {
        store.colourRows.resize(store.rows.size());
    }
    // With colours, the pairs are taken from the colour slots, which hold each pair's games by
    // colour as well as in all.
    const bool colours = part.keepColours;
    WorkerThread helper;
    const bool twoThreads = noCarries && pairCount(part) >= pairsForTwoThreads;
    // A chunk is the rows of about this many pairs: few meetings of the threads where rows
    // are short (in a large pool most programs met one or two others), little held at once
    // where they are long.
    constexpr std::size_t PAIRS_PER_CHUNK = 32768;
    std::size_t rowBytes = 0;
    for (const PairRow& row : part.rows) {
        rowBytes += row.cells.capacity() * sizeof(PairCell);
    }
    for (const std::vector<ColourCell>& row : part.colourRows) {
        rowBytes += row.capacity() * sizeof(ColourCell);
    }
    GradualRelease release = gradualRelease(rowBytes);
    std::vector<PairResults> mine;
    std::vector<PairResults> helpers;
    std::vector<ColouredGames> myGames;
    std::vector<ColouredGames> helpersGames;
    const auto add = [&](ProgramIndex first, ProgramIndex last, ProgramIndex parity, bool helping) {
        if (colours) {
            addColourRows(
                store, part, programOf, first, last, parity, helping ? helpersGames : myGames);
        } else {
            addRows(store, part, programOf, first, last, parity, helping ? helpers : mine);
        }
    };
    const auto rows = static_cast<ProgramIndex>(part.rows.size());
    for (ProgramIndex chunk = 1, end = 1; chunk < rows; chunk = end) {
        for (std::size_t pairs = 0; end < rows && pairs < PAIRS_PER_CHUNK; ++end) {
            pairs += part.rows[end].count;
        }
        if (twoThreads) {
            giveJob(helper, [&, chunk, end] { add(chunk, end, 1, true); });
            add(chunk, end, 0, false);
            waitForJobs(helper);
        } else {
            add(chunk, end, 2, false);
        }
        std::size_t freed = 0;
        for (ProgramIndex low = chunk; low < end; ++low) {
            freed += part.rows[low].cells.capacity() * sizeof(PairCell);
            part.rows[low] = PairRow {};
            if (low < part.colourRows.size()) {
                freed += part.colourRows[low].capacity() * sizeof(ColourCell);
                part.colourRows[low] = std::vector<ColourCell>();
            }
        }
        noteFreed(release, freed);
    }
    finishJobs(helper);
    part = ResultStore {};
    releaseFreeMemory();
}

std::string readGameFiles(ResultStore& store, const std::vector<GameFile>& files,
    const BadEcoHandler& onBadEco, std::size_t& failedFile)
{
    failedFile = 0;
    // One file open at a time, from its turn to its end: descriptors and decoders do not
    // grow with the number of files.
    GameInput input;
    std::size_t current = 0;
    bool opened = false;
    // One plain regular file, large enough: in two halves at once. The size of a file of the
    // system's own (under /proc, say) may say 0 bytes and more follow: only a size large
    // enough to split is taken at its word. Not under a name filter: the second half's kept
    // tags know nothing of it, and whether a game counts depends on names from before. Nor
    // when the games are kept in their order: a game's tags may stand on both sides of the
    // split, and a pair of games too.
    if (files.size() == 1 && !filters(store.filter) && !store.keepGames) {
        if (InputFailure failure = openGameFile(input, files[0])) {
            return failure.reason;
        }
        opened = true;
        RangeSource range;
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        if (input.compression == Compression::None && !input.failure && input.sniffedHandedOut == 0
            && regularFileRange(input.file, range, begin, end) && begin >= input.sniffedSize
            && end - begin >= SplitReading {}.smallestSplit) {
            // From the first byte, which the compression's test has read already.
            return readPgnInTwo(store, range, begin - input.sniffedSize, end, onBadEco);
        }
    }
    // Anything else in blocks, one file after the other as if they were one: a tag that one
    // file leaves open goes on in the next.
    const BlockSource source = [&](char* buffer, std::size_t size, std::string& failure) {
        while (current < files.size()) {
            InputFailure failed;
            if (!opened) {
                failed = openGameFile(input, files[current]);
                opened = true;
            }
            const std::size_t got = failed ? 0 : readGameInput(input, buffer, size, failed);
            if (failed) {
                failure = failed.reason;
                return std::size_t { 0 };
            }
            if (got > 0) {
                return got;
            }
            closeGameInput(input);
            opened = false;
            ++current;
        }
        return std::size_t { 0 };
    };
    std::string failure = readPgnTags(store, source, onBadEco);
    if (!failure.empty()) {
        failedFile = current;
    }
    return failure;
}

std::string readPgnInTwo(ResultStore& store, const RangeSource& source, std::uint64_t begin,
    std::uint64_t end, const BadEcoHandler& onBadEco, SplitReading how)
{
    TagScanner scanner;
    const std::optional<std::uint64_t> middle = end - begin < how.smallestSplit
        ? std::nullopt
        : lineStartTag(source, how.splitAt != 0 ? how.splitAt : begin + (end - begin) / 2, end);
    const auto inOnePiece = [&] {
        std::string failure
            = readRange(scanner, store, onBadEco, source, begin, UINT64_MAX, how.blockSize);
        finishTagScan(scanner, store, onBadEco);
        return failure;
    };
    // A name filter, or games kept in their order, are read in one piece (see readGameFiles).
    if (!middle || *middle <= begin || filters(store.filter) || store.keepGames) {
        return inOnePiece();
    }

    SecondHalf second;
    second.scanner.keepingTags = true;
    second.store.keepColours = store.keepColours;
    std::thread secondThread;
    const bool started = startThread(
        secondThread,
        [&second, &source, &how, middle] {
            try {
                const BadEcoHandler countBadEco = [&second] { ++second.badEcoTags; };
                // To the end of the file, wherever that is now: a file still being written may
                // have grown since its size was taken.
                second.failure = readRange(second.scanner, second.store, countBadEco, source,
                    *middle, UINT64_MAX, how.blockSize);
                finishTagScan(second.scanner, second.store, countBadEco);
            } catch (...) {
                second.exception = std::current_exception();
            }
        },
        how.makeThread);
    if (!started) {
        return inOnePiece();
    }
    std::string failure;
    try {
        failure = readRange(scanner, store, onBadEco, source, begin, *middle, how.blockSize);
    } catch (...) {
        secondThread.join();
        throw;
    }
    secondThread.join();
    if (!failure.empty()) {
        return failure;
    }
    if (scanner.state != TagScanner::State::Outside || second.exception
        || !second.failure.empty()) {
        // The second half did not start where a reading from the start would have begun a
        // tag, or could not be read: it is read again, after the first.
        second = SecondHalf {};
        failure = readRange(scanner, store, onBadEco, source, *middle, UINT64_MAX, how.blockSize);
        finishTagScan(scanner, store, onBadEco);
        return failure;
    }

    // The second half's programs take their places after the first half's, in the order the
    // second half named them; then its kept tags and its bad ECO tags, as they came.
    std::vector<ProgramIndex> programOf(second.store.names.size(), 0);
    for (ProgramIndex i = 1; i < programOf.size(); ++i) {
        programOf[i] = findOrAddProgram(store, second.store.names[i]);
    }
    playKeptTags(scanner, store, onBadEco, second.scanner.keptTags, programOf);
    for (GameCount k = 0; k < second.badEcoTags; ++k) {
        onBadEco();
    }
    takeSecondHalf(store, second.store, programOf, how.pairsForTwoThreads);
    finishTagScan(scanner, store, onBadEco);
    return "";
}

} // namespace varnok
