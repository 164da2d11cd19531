#include "reader_check.h"

#include "analysis/clusters.h"
#include "analysis/program_totals.h"
#include "following_check.h"
#include "game_end_model.h"
#include "literal_reader.h"
#include "pgn/game_ends.h"
#include "pgn/split_reading.h"
#include "pgn/tag_reader.h"
#include "store/result_store.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace varnok::testing {

namespace {

    // How the real reader's store is set up before reading: whether it keeps the games by
    // colour, and the name filter it reads through.
    struct Setup {
        bool colours = true;
        NameFilter filter;
    };

    ResultStore storeFor(const Setup& setup)
    {
        ResultStore store;
        store.keepColours = setup.colours;
        store.filter = setup.filter;
        return store;
    }

    // The games kept for the game pairs, one a line.
    std::string gamesText(const ResultStore& store)
    {
        std::string text = "games:\n";
        for (const RecordedGame& g : store.games) {
            text += std::to_string(g.white) + " " + std::to_string(g.black) + " "
                + (g.finished ? std::to_string(static_cast<int>(g.result)) : "*") + " "
                + std::to_string(g.roundGame) + " " + std::to_string(g.round) + " "
                + std::to_string(g.fen) + " " + std::to_string(g.opening) + "\n";
        }
        return text;
    }

    // The store the real reader leaves, with the number of bad ECO tags it reported.
    std::string readInBlocks(std::string_view bytes, std::size_t blockSize, ResultStore& store)
    {
        GameCount badEco = 0;
        readPgnText(
            store, bytes, [&badEco] { ++badEco; }, blockSize);
        return describe(store, badEco);
    }

    // The store of the bytes read in parts at once, on `threads` threads, each part after the
    // first from the first "[" that begins a line at or after its place in `splitsAt`.
    std::string readInParts(std::string_view bytes, const std::vector<std::uint64_t>& splitsAt,
        unsigned threads, std::size_t blockSize, std::size_t pairsForThreads, const Setup& setup)
    {
        const RangeSource source = [bytes](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= bytes.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, bytes.size() - offset);
            std::copy_n(bytes.data() + offset, got, buffer);
            return got;
        };
        ResultStore store = storeFor(setup);
        GameCount badEco = 0;
        SplitReading how;
        how.threads = threads;
        how.blockSize = blockSize;
        how.smallestPart = 0;
        how.splitsAt = splitsAt;
        how.pairsForThreads = pairsForThreads;
        readPgnInParts(
            store, source, 0, bytes.size(), [&badEco] { ++badEco; }, how);
        return describe(store, badEco);
    }

    // A new file open for reading and writing, removed when it is closed. Not std::tmpfile:
    // the Windows runtime creates that in the root of the drive, where a normal user may not
    // write, and from a counter that concurrent programs share.
    std::FILE* scratchStream()
    {
#if defined(_WIN32)
        static std::random_device random;
        const std::filesystem::path name = std::filesystem::temp_directory_path()
            / ("varnok-scratch-" + std::to_string(random()) + std::to_string(random()));
        return std::fopen(name.string().c_str(), "w+bD"); // D: removed when closed
#else
        return std::tmpfile();
#endif
    }

    std::string readFromFile(std::string_view bytes, BlockReading how, const Setup& setup)
    {
        std::FILE* file = scratchStream();
        if (file == nullptr) {
            return "no scratch file";
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        ResultStore store = storeFor(setup);
        GameCount badEco = 0;
        const std::string failure = readPgnTags(
            store, streamSource(file), [&badEco] { ++badEco; }, how);
        std::fclose(file);
        return failure.empty() ? describe(store, badEco) : "a read error: " + failure;
    }

    // The rules of the name index and the pair index: each entry once, found where it is.
    std::string brokenStoreRule(ResultStore& store)
    {
        const ProgramIndex programs = programCount(store);
        if (store.names.empty() || !store.names[0].empty()) {
            return "index 0 must stay unused";
        }
        std::size_t occupied = 0;
        for (const NameIndex::Slot& slot : store.nameIndex.slots) {
            occupied += slot.index != 0 ? 1 : 0;
        }
        if (occupied != programs) {
            return "the name index holds " + std::to_string(occupied) + " of "
                + std::to_string(programs) + " programs";
        }
        for (ProgramIndex i = 1; i <= programs; ++i) {
            const std::string name = store.names[i];
            if (findOrAddProgram(store, name) != i || programCount(store) != programs) {
                return "the name of program " + std::to_string(i) + " is not found at its index";
            }
        }

        // Every cell where its row's probes find it, each pair once, and the counts of cells
        // in use as the rows and the store say.
        std::size_t cells = 0;
        for (ProgramIndex low = 1; low < store.rows.size(); ++low) {
            const PairRow& row = store.rows[low];
            std::size_t used = 0;
            for (const PairCell& cell : row.cells) {
                used += cell.high != 0 ? 1 : 0;
            }
            if (used != row.count || (!row.cells.empty() && used * 4 > row.cells.size() * 3)) {
                return "row " + std::to_string(low) + " holds " + std::to_string(used)
                    + " cells but counts " + std::to_string(row.count);
            }
            cells += used;
        }
        if (cells != pairCount(store)) {
            return "the rows hold " + std::to_string(cells) + " pairs, the store counts "
                + std::to_string(pairCount(store));
        }
        std::set<std::pair<ProgramIndex, ProgramIndex>> met;
        GameCount pairGames = 0;
        const std::vector<PairResults> pairs = pairList(store);
        for (const PairResults& pair : pairs) {
            if (pair.low < 1 || pair.low >= pair.high || pair.high > programs) {
                return "a pair of programs out of order or out of range";
            }
            if (!met.insert({ pair.low, pair.high }).second) {
                return "the pair " + std::to_string(pair.low) + "-" + std::to_string(pair.high)
                    + " kept twice";
            }
            if (pair.lowWins < 0 || pair.draws < 0 || pair.highWins < 0
                || pair.lowWins + pair.draws + pair.highWins == 0) {
                return "a pair without games";
            }
            pairGames += pair.lowWins + pair.draws + pair.highWins;
            // Found where a lookup probes for it: from its hash scaled to the row's size on,
            // the first cell after the last, before any empty cell.
            const std::vector<PairCell>& row = store.rows[pair.low].cells;
            std::size_t at = static_cast<std::size_t>(
                (std::uint64_t { hashIndex(store.key, pair.high) } * row.size()) >> 32);
            while (row[at].high != 0 && row[at].high != pair.high) {
                at = (at + 1) % row.size();
            }
            if (row[at].high != pair.high) {
                return "the pair " + std::to_string(pair.low) + "-" + std::to_string(pair.high)
                    + " is not where its row's probes look";
            }
        }

        const DatabaseCounters& n = store.counters;
        if (n.finishedGames != n.whiteWinCount + n.blackWinCount + n.drawCount) {
            return "finished games are not the sum of wins with White, with Black and draws";
        }
        // Self-games are finished games of no pair.
        if (pairGames > n.finishedGames) {
            return "the pairs hold more games than were finished";
        }
        return "";
    }

    // The totals and clusters the next stages build from the store, against the pairs.
    std::string brokenTotalsRule(const ResultStore& store)
    {
        const ProgramIndex programs = programCount(store);
        // Each program's record against each opponent, from the pairs alone.
        std::vector<std::map<ProgramIndex, Record>> against(programs + std::size_t { 1 });
        for (const PairResults& pair : pairList(store)) {
            against[pair.low][pair.high] = { pair.lowWins, pair.draws, pair.highWins };
            against[pair.high][pair.low] = { pair.highWins, pair.draws, pair.lowWins };
        }
        const ProgramTotals totals = computeProgramTotals(store);
        if (totals.programCount() != programs) {
            return "totals of " + std::to_string(totals.programCount()) + " programs for "
                + std::to_string(programs);
        }
        for (ProgramIndex i = 1; i <= programs; ++i) {
            Record all;
            std::vector<Opponent> opponents;
            for (const std::size_t edge : totals.edgesOf(i)) {
                opponents.push_back(totals.opponentAt(i, edge));
            }
            if (opponents.size() != against[i].size()) {
                return "program " + std::to_string(i) + " has " + std::to_string(opponents.size())
                    + " opponents in its totals, " + std::to_string(against[i].size())
                    + " in the pairs";
            }
            auto expected = against[i].begin();
            for (const Opponent& o : opponents) {
                const Record& r = expected->second;
                if (o.index != expected->first || o.record.wins != r.wins
                    || o.record.draws != r.draws || o.record.losses != r.losses) {
                    return "the opponents of program " + std::to_string(i)
                        + " differ from its pairs (or are out of order)";
                }
                all.wins += r.wins;
                all.draws += r.draws;
                all.losses += r.losses;
                ++expected;
            }
            const Record& total = totals.records[i];
            if (total.wins != all.wins || total.draws != all.draws || total.losses != all.losses) {
                return "the totals of program " + std::to_string(i)
                    + " are not the sum over its opponents";
            }
        }

        // The run takes its totals out of the store, so that the pairs are never held twice:
        // the same totals, and no pairs left behind.
        ResultStore given = store;
        const ProgramTotals taken = takeProgramTotals(given);
        const auto sameCounts = [](const EdgeCounts& a, const EdgeCounts& b) {
            return a.wins == b.wins && a.draws == b.draws && a.losses == b.losses;
        };
        const auto sameRecord = [](const Record& a, const Record& b) {
            return a.wins == b.wins && a.draws == b.draws && a.losses == b.losses;
        };
        if (taken.opponentStart != totals.opponentStart || taken.opponents != totals.opponents
            || !std::equal(taken.counts.begin(), taken.counts.end(), totals.counts.begin(),
                totals.counts.end(), sameCounts)
            || !std::equal(taken.records.begin(), taken.records.end(), totals.records.begin(),
                totals.records.end(), sameRecord)) {
            return "the totals taken out of the store differ from those computed from it";
        }
        if (!given.rows.empty() || pairCount(given) != 0 || given.names != store.names) {
            return "taking the totals left pairs in the store, or took its names";
        }

        // Clusters: the programs joined by games, numbered in order of their lowest program.
        std::vector<ProgramIndex> root(programs + std::size_t { 1 });
        for (ProgramIndex i = 0; i <= programs; ++i) {
            root[i] = i;
        }
        auto find = [&root](ProgramIndex i) {
            while (root[i] != i) {
                i = root[i] = root[root[i]];
            }
            return i;
        };
        for (const PairResults& pair : pairList(store)) {
            const ProgramIndex a = find(pair.low);
            const ProgramIndex b = find(pair.high);
            root[std::max(a, b)] = std::min(a, b);
        }
        const Clusters clusters = analyseClusters(totals);
        std::map<ProgramIndex, ClusterIndex> clusterOfRoot; // lowest program -> its cluster
        ClusterIndex numbered = 0;
        for (ProgramIndex i = 1; i <= programs; ++i) {
            const ClusterIndex c = clusters.clusterOf[i];
            if (against[i].empty()) {
                if (c != 0) {
                    return "program " + std::to_string(i) + " has no games but a cluster";
                }
                continue;
            }
            const auto [known, added] = clusterOfRoot.insert({ find(i), c });
            if (added && c != ++numbered) {
                return "program " + std::to_string(i) + " begins cluster "
                    + std::to_string(numbered) + " but is in " + std::to_string(c);
            }
            if (known->second != c) {
                return "program " + std::to_string(i) + " and a program it is joined to by games"
                    + " in two clusters";
            }
        }
        if (clusters.count != numbered) {
            return std::to_string(clusters.count) + " clusters for " + std::to_string(numbered)
                + " groups of programs joined by games";
        }
        return "";
    }

    // Where two descriptions part, for a message that shows it.
    std::string firstDifference(const std::string& real, const std::string& literal)
    {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(real.begin(), real.end(), literal.begin(), literal.end()).first
            - real.begin());
        const std::size_t from = at > 40 ? at - 40 : 0;
        return "reader: ..." + printable(real.substr(from, 120)) + "\nliteral reading: ..."
            + printable(literal.substr(from, 120));
    }

} // namespace

namespace {

    // The ways the bytes are read, each compared with the literal reading.
    struct Readings {
        std::vector<std::size_t> blockSizes; // from memory
        std::vector<BlockReading> fromFile;
        // Where the parts after the first of a reading in parts start: each set read with a
        // thread for every part, and a set of more than one split also on two threads.
        std::vector<std::vector<std::uint64_t>> splits;
        std::vector<std::size_t> splitBlockSizes; // 7: tiny blocks, the pairs taken over on one
                                                  // thread; others: large, on all
        std::vector<std::size_t> crlfBlockSizes; // the bytes with "\r\n" line ends
    };

    // The real reader against the literal reading of `bytes` under `filter`, set up alike: in
    // blocks of several sizes, from a file, in two halves, with "\r\n" line ends.
    std::string readsAsTheLiteralReading(
        std::string_view bytes, const LiteralFilter& filter, const Readings& readings)
    {
        const Setup setup { true, nameFilterOf(filter) };
        const std::string expected = describe(readLiterally(bytes, filter), true);
        for (const std::size_t blockSize : readings.blockSizes) {
            ResultStore inBlocks = storeFor(setup);
            const std::string text = readInBlocks(bytes, blockSize, inBlocks);
            if (text != expected) {
                return "blocks of " + std::to_string(blockSize) + " bytes read differently\n"
                    + firstDifference(text, expected);
            }
            if (std::string broken = brokenStoreRule(inBlocks); !broken.empty()) {
                return broken;
            }
        }
        for (const BlockReading how : readings.fromFile) {
            if (const std::string text = readFromFile(bytes, how, setup); text != expected) {
                return "the file read in blocks of " + std::to_string(how.blockSize)
                    + (how.readAhead ? " bytes, read ahead," : " bytes")
                    + " differently from the same bytes in memory\n"
                    + firstDifference(text, expected);
            }
        }
        for (const std::vector<std::uint64_t>& split : readings.splits) {
            std::vector<unsigned> threadCounts = { static_cast<unsigned>(split.size() + 1) };
            if (split.size() > 1) {
                threadCounts.push_back(2);
            }
            for (const unsigned threads : threadCounts) {
                for (const std::size_t blockSize : readings.splitBlockSizes) {
                    const std::size_t pairsForThreads = blockSize == 7 ? SIZE_MAX : 0;
                    const std::string text
                        = readInParts(bytes, split, threads, blockSize, pairsForThreads, setup);
                    if (text != expected) {
                        std::string starts;
                        for (const std::uint64_t at : split) {
                            starts += " " + std::to_string(at);
                        }
                        return "read in parts from the bytes" + starts + " on "
                            + std::to_string(threads) + " threads in blocks of "
                            + std::to_string(blockSize) + " bytes, differently\n"
                            + firstDifference(text, expected);
                    }
                }
            }
        }
        // A text file with "\r\n" line ends reads as the same file with "\n".
        const std::string crlf = withCrLf(bytes);
        const std::string literal = bytes.find('\r') == std::string_view::npos
            ? expected
            : describe(readLiterally(crlf, filter), true);
        for (const std::size_t blockSize : readings.crlfBlockSizes) {
            ResultStore fromCrlf = storeFor(setup);
            if (const std::string text = readInBlocks(crlf, blockSize, fromCrlf); text != literal) {
                return "with \"\\r\\n\" line ends, in blocks of " + std::to_string(blockSize)
                    + " bytes, the reader and the literal reading differ\n"
                    + firstDifference(text, literal);
            }
        }
        return "";
    }

} // namespace

// Names that a filter file cannot hold are passed over: empty ones, and those with a line end,
// a carriage return or a byte order mark's first byte.
std::vector<std::pair<std::string, LiteralFilter>> filtersOf(const std::vector<std::string>& names)
{
    const std::string nobody = "nobody\x01at all";
    const std::string renamed = "renamed\x01by alias";
    const std::string ghost = "ghost\x01of a name";
    std::vector<std::string> usable;
    for (std::size_t i = 1; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!name.empty() && name.find_first_of("\r\n") == std::string::npos && name[0] != '\xef'
            && name != nobody && name != renamed && name != ghost) {
            usable.push_back(name);
        }
    }
    LiteralFilter excluding { {}, NameFilter::List::Exclude, { nobody } };
    LiteralFilter including { { { ghost, renamed } }, NameFilter::List::Include, { nobody } };
    LiteralFilter merging;
    for (std::size_t k = 0; k < usable.size(); ++k) {
        if (k % 3 == 0) {
            excluding.listed.push_back(usable[k]);
        }
        if (k % 2 == 1) {
            including.listed.push_back(usable[k]);
            merging.aliases.emplace_back(usable[k], usable[k - 1]);
        }
    }
    if (usable.size() >= 2) {
        including.aliases.emplace_back(usable[1], usable[0]);
    }
    if (usable.size() >= 3) {
        including.aliases.emplace_back(usable[2], renamed);
    }
    return { { "excluding every third program", excluding },
        { "including every other program, with aliases", including },
        { "programs merged in twos by aliases", merging } };
}

namespace {

    // The ends of complete games that the follow mode stops at: the finder's, in blocks of
    // every kind, are those of the rule written out one byte at a time, and at each of them
    // the tag reader stands outside any tag. What is wrong, or an empty string.
    std::string brokenGameEnds(std::string_view bytes)
    {
        const std::vector<GameEndSeen> seen = gameEndsSeen(bytes);
        for (const std::size_t blockSize : { std::size_t { 1 }, std::size_t { 7 },
                 std::size_t { 64 }, DEFAULT_BLOCK_SIZE }) {
            GameEndFinder finder;
            std::size_t next = 0;
            for (std::size_t at = 0; at < bytes.size(); at += blockSize) {
                const std::size_t size = std::min(blockSize, bytes.size() - at);
                std::size_t expected = NO_GAME_END;
                for (; next < seen.size() && seen[next].byte < at + size; ++next) {
                    expected = seen[next].end - at;
                }
                const std::size_t found = findGameEnds(finder, bytes.data() + at, size);
                if (found != expected) {
                    return "in blocks of " + std::to_string(blockSize) + ", the block at "
                        + std::to_string(at) + " ends a game at "
                        + (found == NO_GAME_END ? std::string("none") : std::to_string(found))
                        + " instead of "
                        + (expected == NO_GAME_END ? std::string("none")
                                                   : std::to_string(expected));
                }
            }
        }
        TagScanner scanner;
        ResultStore store;
        std::size_t at = 0;
        for (const std::size_t end : gameEndsLiterally(bytes)) {
            scanBlock(scanner, store, [] {}, bytes.data() + at, end - at);
            at = end;
            if (scanner.state != TagScanner::State::Outside
                && scanner.state != TagScanner::State::Comment) {
                return "a game ends at " + std::to_string(end) + " inside a tag";
            }
        }
        return "";
    }

    // The first reading of a followed file the fast way reads as the one that looks at every
    // byte from the start: in one piece and in parts (from a "[" that begins a line in the
    // middle), the file whole or grown after it, seen shorter than it is (it grew since it was
    // seen) and longer (it was cut shorter), keeping the games, and through a filter (these two
    // read in one piece, so on one thread: threads cost the fuzzer much of its pace).
    std::string brokenFirstReadings(std::string_view bytes,
        const std::vector<std::uint64_t>& lineStarts, const LiteralDatabase& literal)
    {
        const std::size_t size = bytes.size();
        const std::size_t half = size / 2;
        const std::vector<std::uint64_t> split = lineStarts.empty()
            ? std::vector<std::uint64_t> {}
            : std::vector<std::uint64_t> { lineStarts[lineStarts.size() / 2] };
        const ResultStore coloured = storeFor({});
        ResultStore keeping = storeFor({});
        keeping.keepGames = true;
        const auto filters = filtersOf(literal.names);
        const ResultStore filtered = storeFor({ true, nameFilterOf(filters.front().second) });
        const struct {
            const char* name;
            FirstReadingWay way;
            const ResultStore& fresh;
        } ways[] = {
            { "whole, looking back 16 bytes", { size, size, 16, 1, {}, DEFAULT_BLOCK_SIZE, {} },
                coloured },
            { "whole, in two parts", { size, size, std::size_t { 1 } << 20, 2, split, 7, {} },
                coloured },
            { "half, then whole, keeping the games", { half, half, 64, 1, {}, 64, { size } },
                keeping },
            { "seen shorter than it is", { size, half, 64, 1, {}, 7, {} }, coloured },
            { "seen longer than it is, then whole", { half, size, 64, 1, {}, 64, { size } },
                coloured },
            { "through a filter, looking back 16 bytes", { size, size, 16, 1, {}, 64, {} },
                filtered },
        };
        for (const auto& way : ways) {
            if (std::string broken = brokenFirstReading(bytes, way.way, way.fresh);
                !broken.empty()) {
                return std::string("a first reading ") + way.name + ": " + broken;
            }
        }
        return "";
    }

} // namespace

std::string checkTagReader(std::string_view bytes)
{
    const LiteralDatabase literal = readLiterally(bytes);
    const std::string expected = describe(literal, true);
    ResultStore store = storeFor({});
    const std::string read = readInBlocks(bytes, DEFAULT_BLOCK_SIZE, store);
    if (read != expected) {
        return "the reader and the literal reading differ\n" + firstDifference(read, expected);
    }
    if (std::string broken = brokenStoreRule(store); !broken.empty()) {
        return broken;
    }
    if (std::string broken = brokenTotalsRule(store); !broken.empty()) {
        return broken;
    }
    // Without the colours, the rest the same.
    ResultStore withoutColours = storeFor({ false, {} });
    if (const std::string text = readInBlocks(bytes, DEFAULT_BLOCK_SIZE, withoutColours);
        text != describe(literal)) {
        return "without the colours the reader and the literal reading differ\n"
            + firstDifference(text, describe(literal));
    }
    // Keeping the games in their order for the game pairs changes no count, and the games come
    // alike in blocks of 7 bytes and of the default size, and with "\r\n" line ends where the
    // text has no "\r" of its own. (A text with one would read otherwise: "\r\r\n" is "\r" and a line end.)
    {
        std::string firstGames;
        for (const bool crlf : { false, true }) {
            if (crlf && bytes.find('\r') != std::string_view::npos) {
                break;
            }
            const std::string text = crlf ? withCrLf(bytes) : std::string(bytes);
            // Few ways, so that the fuzzer keeps its pace: 7 bytes cut most tags.
            for (const std::size_t size :
                crlf ? std::vector<std::size_t> { DEFAULT_BLOCK_SIZE }
                     : std::vector<std::size_t> { 7, DEFAULT_BLOCK_SIZE }) {
                ResultStore kept = storeFor({});
                kept.keepGames = true;
                kept.key = store.key; // the same hashes of the same values
                const std::string described = readInBlocks(text, size, kept);
                if (!crlf && described != expected) {
                    return "keeping the games, the reader and the literal reading differ\n"
                        + firstDifference(described, expected);
                }
                const std::string games = gamesText(kept);
                if (firstGames.empty()) {
                    firstGames = games;
                } else if (games != firstGames) {
                    return std::string("the games kept differ in blocks of ") + std::to_string(size)
                        + (crlf ? " with \"\\r\\n\"" : "") + "\n" + firstDifference(games, firstGames);
                }
            }
        }
    }
    // "[" that begin a line (up to two of them, spread over the text), where the second half
    // of a reading in two halves starts; and up to six, where the parts of a reading in as
    // many as seven parts start.
    std::vector<std::uint64_t> lineStarts;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
        if (bytes[at] == '[' && bytes[at - 1] == '\n') {
            lineStarts.push_back(at);
        }
    }
    const auto spread = [&lineStarts](std::size_t most) {
        const std::size_t step = lineStarts.size() / most + 1;
        std::vector<std::uint64_t> some;
        for (std::size_t k = 0; k < lineStarts.size(); k += step) {
            some.push_back(lineStarts[k]);
        }
        return some;
    };
    std::vector<std::vector<std::uint64_t>> splits;
    for (const std::uint64_t at : spread(2)) {
        splits.push_back({ at });
    }
    if (const std::vector<std::uint64_t> many = spread(6); many.size() > 1) {
        splits.push_back(many);
    }
    // Tiny blocks cut every tag; 64 and 97 bytes also let the reader's 64-byte windows fill
    // before a block ends, once in step with the blocks and once not. From a file, on one
    // thread and with the next blocks read on another. (Tiny blocks read ahead would cost a
    // meeting of two threads every few bytes: the block reader's own tests take those.)
    const Readings all { { 1, 2, 3, 7, 64, 97 },
        { BlockReading { 7, false }, BlockReading { 61, true },
            BlockReading { DEFAULT_BLOCK_SIZE, true } },
        splits, { 7, DEFAULT_BLOCK_SIZE }, { 5, DEFAULT_BLOCK_SIZE } };
    if (std::string broken = readsAsTheLiteralReading(bytes, {}, all); !broken.empty()) {
        return broken;
    }
    // The filters change what the tags do, not how the bytes come: fewer ways, so that the
    // fuzzer keeps its pace. (A filtered file is read in one piece even when asked for two.)
    const Readings fewer { { 1, 64, DEFAULT_BLOCK_SIZE },
        { BlockReading { DEFAULT_BLOCK_SIZE, true } },
        std::vector<std::vector<std::uint64_t>>(
            splits.begin(), splits.begin() + (splits.empty() ? 0 : 1)),
        { DEFAULT_BLOCK_SIZE }, { 5 } };
    for (const auto& [name, filter] : filtersOf(literal.names)) {
        if (std::string broken = readsAsTheLiteralReading(bytes, filter, fewer); !broken.empty()) {
            return name + ": " + broken;
        }
    }
    if (std::string broken = brokenFirstReadings(bytes, lineStarts, literal); !broken.empty()) {
        return broken;
    }
    return brokenGameEnds(bytes);
}

std::string printable(std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out.push_back(c);
        } else {
            out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        }
    }
    return out;
}

std::string withCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

} // namespace varnok::testing
