// A file read a growth at a time: after every growth the store is the one a reading of the file
// cut after its last complete game leaves, whatever the pieces, and the reading stops there;
// a growth that completes no game leaves it as it was;
// a stop between blocks leaves whole games; a source that fails says why. A first reading
// that reads most of the file the fast way leaves what one that looks at every byte leaves.
#include "pgn/followed_games.h"

#include "following_check.h"
#include "game_end_model.h"
#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using testing::brokenFirstReading;
    using testing::describe;
    using testing::examplesDir;
    using testing::FirstReadingWay;
    using testing::fuzzCorpusDir;
    using testing::lastGameEnd;
    using testing::printable;
    using testing::readFile;
    using testing::withCrLf;
    namespace fs = std::filesystem;

    // The bytes of `text` as a file reads them.
    RangeSource sourceOf(const std::string& text)
    {
        return [&text](char* buffer, std::size_t size, std::uint64_t offset,
                   std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
    }

    // What a fresh reading of the text leaves: the store, and the bad ECO tags it met.
    std::string freshReading(std::string_view text)
    {
        ResultStore store;
        store.keepColours = true;
        GameCount badEco = 0;
        readPgnText(store, text, [&badEco] { ++badEco; });
        return describe(store, badEco);
    }

    // Appends `text` in the pieces that end at `cuts`, reads after each, and checks the
    // reading against a fresh one of the file cut at its last complete game.
    void followInPieces(
        const std::string& text, const std::vector<std::size_t>& cuts, std::size_t blockSize)
    {
        ResultStore store;
        store.keepColours = true;
        GameCount badEco = 0;
        FollowedGames games;
        std::string file;
        std::string before = describe(store, badEco);
        std::int64_t completedBefore = 0;
        for (const std::size_t cut : cuts) {
            file = text.substr(0, cut);
            const std::string failure = readNewGames(
                games, store, sourceOf(file), [&badEco] { ++badEco; }, [] { return false; },
                blockSize);
            ASSERT_EQ(failure, "");
            ASSERT_EQ(games.scannedTo, file.size());
            ASSERT_EQ(games.readTo, lastGameEnd(file)) << "after " << cut << " bytes";
            const std::string now = describe(store, badEco);
            ASSERT_EQ(now, freshReading(std::string_view(file).substr(0, games.readTo)))
                << "after " << cut << " bytes";
            // The follow mode updates only when a game was completed: until then the store
            // must stand as it was.
            ASSERT_EQ(games.finder.gamesCompleted,
                static_cast<std::int64_t>(testing::gamesCompleted(file)))
                << "after " << cut << " bytes";
            if (games.finder.gamesCompleted == completedBefore) {
                ASSERT_EQ(now, before) << "after " << cut << " bytes";
            }
            before = now;
            completedBefore = games.finder.gamesCompleted;
        }
    }

    TEST(FollowedGames, EveryGrowthReadsTheFileCutAtItsLastCompleteGame)
    {
        const std::string game = "[Event \"E\"]\n[White \"Alpha\"]\n[Black \"Beta\"]\n"
                                 "[Result \"1/2-1/2\"]\n[ECO \"X99\"]\n\n1. e4 {+0.3 [d=20]} e5\n"
                                 "2. Nf3 1/2-1/2\n\n[White \"Beta\"]\n[Black \"Gamma\"]\n"
                                 "[Result \"0-1\"]\n[ECO \"B01\"]\n\n1. d4 d5 0-1\n\n"
                                 "[White \"Gamma\"]\n[Black \"Alpha\"]\n[Result \"1-0\"]\n"
                                 "[ECO \"C00\"]\n\n1. c4 {no marker follows} c5\n\n";
        for (const std::string& text : { game, withCrLf(game), game + game }) {
            SCOPED_TRACE(printable(text.substr(0, 40)));
            // A byte at a time, and every cut into two pieces.
            std::vector<std::size_t> everyByte;
            for (std::size_t cut = 1; cut <= text.size(); ++cut) {
                everyByte.push_back(cut);
            }
            followInPieces(text, everyByte, 7);
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(cut);
                followInPieces(text, { cut, text.size() }, 16);
            }
        }
    }

    TEST(FollowedGames, RandomPiecesOfRealAndGeneratedFiles)
    {
        std::vector<std::string> files
            = { readFile(examplesDir() / "example.pgn").substr(0, 80000) };
        for (const auto& entry : fs::directory_iterator(fuzzCorpusDir())) {
            files.push_back(readFile(entry.path()));
        }
        bench::GeneratorOptions options;
        options.games = 60;
        options.programs = 8;
        options.crlf = true;
        files.push_back(bench::generateGamesText(options));
        std::mt19937 random(25);
        for (const std::string& text : files) {
            SCOPED_TRACE(printable(text.substr(0, 40)));
            for (const std::size_t blockSize :
                { std::size_t { 1 }, std::size_t { 13 }, std::size_t { 4096 } }) {
                std::vector<std::size_t> cuts;
                for (std::size_t at = 0; at < text.size();) {
                    at = std::min(text.size(), at + 1 + random() % 700);
                    cuts.push_back(at);
                }
                followInPieces(text, cuts, blockSize);
            }
        }
    }

    TEST(FollowedGames, AStopBetweenBlocksLeavesWholeGames)
    {
        const std::string text = readFile(examplesDir() / "example.pgn").substr(0, 50000);
        for (const int blocksBeforeStop : { 0, 1, 5, 20 }) {
            SCOPED_TRACE(blocksBeforeStop);
            ResultStore store;
            store.keepColours = true;
            FollowedGames games;
            int asked = 0;
            ASSERT_EQ(readNewGames(
                          games, store, sourceOf(text), [] {},
                          [&] { return asked++ >= blocksBeforeStop; }, 1000),
                "");
            EXPECT_EQ(games.scannedTo, std::size_t(blocksBeforeStop) * 1000);
            EXPECT_EQ(games.readTo, lastGameEnd(text.substr(0, games.scannedTo)));
            EXPECT_EQ(describe(store, 0), freshReading(text.substr(0, games.readTo)));
        }
    }

    TEST(FollowedGames, ASourceThatFailsSaysWhy)
    {
        const std::string text = readFile(examplesDir() / "example.pgn").substr(0, 20000);
        const struct {
            const char* name;
            std::size_t failAt; // reads at this offset or later fail
            std::size_t shortenTo; // reads again of bytes before the last block find the file
                                   // this long
            const char* failure;
        } rows[] = {
            { "a read error", 9000, 0, "Input/output error" },
            { "a file cut shorter while it is read", SIZE_MAX, 1500,
                "the file became shorter while it was read" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            ResultStore store;
            FollowedGames games;
            std::uint64_t furthest = 0;
            const RangeSource source = [&](char* buffer, std::size_t size, std::uint64_t offset,
                                           std::string& failure) -> std::size_t {
                if (offset >= row.failAt) {
                    failure = "Input/output error";
                    return 0;
                }
                // A byte read again, before the furthest read so far, from a shorter file.
                const std::size_t length
                    = row.shortenTo != 0 && offset < furthest ? row.shortenTo : text.size();
                furthest = std::max(furthest, offset);
                if (offset >= length) {
                    return 0;
                }
                const std::size_t got = std::min<std::size_t>(size, length - offset);
                std::copy_n(text.data() + offset, got, buffer);
                return got;
            };
            // Blocks of 1000 bytes: games of 1.7 KB, so that some end is found only after a
            // block without one, and its start is read again.
            EXPECT_EQ(readNewGames(
                          games, store, source, [] {}, [] { return false; }, 1000),
                row.failure);
        }
    }

    // One game of a tournament file, its move text as given.
    std::string game(const std::string& white, const std::string& black, const std::string& result,
        const std::string& eco, const std::string& moves)
    {
        return "[Event \"Live\"]\n[White \"" + white + "\"]\n[Black \"" + black + "\"]\n[Result \""
            + result + "\"]\n[ECO \"" + eco + "\"]\n\n" + moves + "\n\n";
    }

    // Four games as a tournament manager writes them: engine comments, one with a "[" in it,
    // a bad ECO tag, a game without a marker.
    std::string fourGames()
    {
        return game("Alpha", "Beta", "1-0", "C20", "1. e4 {+0.30/20 [pv e5]} e5 2. Nf3 1-0")
            + game("Beta", "Gamma", "1/2-1/2", "Z99", "1. d4 {book} d5 1/2-1/2")
            + game("Gamma", "Alpha", "0-1", "A10", "1. c4 e5 2. g3 {no marker}")
            + game("Alpha", "Gamma", "*", "B01", "1. e4 d5 *");
    }

    // The first reading of every cut of tricky files the fast way (the places where it hands
    // over looked for in the last 16 bytes and more, in one piece, and in parts at every fifth
    // cut) reads as the one that looks at every byte, and so does the reading of the rest after
    // it. For each file, whether the first reading of the whole file hands over, or reads it
    // all byte by byte: it finds no place to hand over, or the reader stands in a comment or a
    // tag at every one it finds.
    TEST(FollowedGames, AFastFirstReadingReadsAsOneByteByByte)
    {
        const std::string games = fourGames();
        const std::string headers = "[White \"Alpha\"]\n[Black \"Beta\"]\n[Result \"1-0\"]\n\n"
                                    "[White \"Beta\"]\n[Black \"Gamma\"]\n[Result \"0-1\"]\n\n"
                                    "[White \"Gamma\"]\n[Black \"Alpha\"]\n[Result \"*\"]\n";
        // Games without braces, quoted in a comment; lines without double quotes, in a value.
        // (More of them than the places to hand over tried.)
        std::string quoted;
        for (const char* const eco : { "A00", "A01", "A02", "A03", "A04", "A05" }) {
            quoted += game("Alpha", "Beta", "1-0", eco, "1. e4 1-0");
        }
        const std::string gamesInAComment = "{ games quoted:\n\n" + quoted;
        const struct {
            const char* name;
            std::string text;
            bool handsOver;
        } rows[] = {
            { "games with comments, a bad ECO tag, a game without a marker", games, true },
            { "the same with \"\\r\\n\"", withCrLf(games), true },
            { "the next game's tags right after a marker's line",
                game("Alpha", "Beta", "1-0", "A00", "1. e4 1-0\n[Event \"Next\"]")
                    + game("Beta", "Alpha", "0-1", "E99", "1. d4 0-1\n"),
                true },
            { "a last game without a marker",
                games + game("Beta", "Alpha", "1-0", "D00", "1. d4 d5 {unfinished"), true },
            { "headers without move text, apart by an empty line", headers, true },
            { "headers without move text, one after the other",
                "[White \"Alpha\"]\n[Black \"Beta\"]\n[Result \"1-0\"]\n[White \"Beta\"]\n"
                "[Black \"Alpha\"]\n[Result \"0-1\"]\n",
                false },
            { "a file that is one comment holding games", gamesInAComment, false },
            { "games and then a comment left open that holds games", games + gamesInAComment,
                false },
            { "games in a comment that ends before the last game",
                gamesInAComment + "}\n\n" + game("Beta", "Alpha", "1-0", "C00", "1. e4 1-0"),
                true },
            { "games in a tag value that goes over lines",
                game("Alpha", "Beta", "1-0", "A00", "1. e4 1-0")
                    + "[Annotator \"quoting:\n\n[Round 1]\n1-0\n[Round 2]\n\n[Round 3]\n\n"
                      "[Round 4]\n0-1\n[Round 5]\"]\n[White \"Gamma\"]\n",
                false },
            { "a comment and tags open to the last bytes",
                games + "[Event \"x\"]\n[White \"Delta\"]\n[Black \"Alpha\"]\n\n1. e4 {+0.1 [",
                true },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string& text = row.text;
            std::vector<std::uint64_t> lineStarts;
            for (std::size_t at = 1; at < text.size(); ++at) {
                if (text[at] == '[' && text[at - 1] == '\n') {
                    lineStarts.push_back(at);
                }
            }
            const std::vector<std::uint64_t> middle = lineStarts.empty()
                ? std::vector<std::uint64_t> {}
                : std::vector<std::uint64_t> { lineStarts[lineStarts.size() / 2] };
            ResultStore fresh;
            fresh.keepColours = true;
            ResultStore keeping = fresh;
            keeping.keepGames = true;
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(cut);
                const struct {
                    FirstReadingWay way;
                    const ResultStore& fresh;
                } ways[] = {
                    { { cut, cut, 16, 1, {}, 7, { text.size() } }, fresh },
                    { { cut, cut, 4096, 2, middle, 64, { text.size() } }, fresh },
                    { { cut, cut, 64, 1, {}, DEFAULT_BLOCK_SIZE, { text.size() } }, keeping },
                };
                for (const auto& [way, store] : ways) {
                    // In parts (threads started for each reading) at every fifth cut.
                    if (way.threads > 1 && cut % 5 != 0 && cut != text.size()) {
                        continue;
                    }
                    std::uint64_t at = 0;
                    ASSERT_EQ(brokenFirstReading(text, way, store, &at), "");
                    if (cut == text.size()) {
                        EXPECT_EQ(at > 0, row.handsOver) << "handed over at " << at;
                    }
                }
            }
        }
    }

    // Generated files and those of the fuzzer's corpus, cut at random places, read first the
    // fast way in one piece or in parts from random line starts, seen as long as they are or
    // shorter (they grew since), then grown in random pieces: as the reading byte by byte.
    TEST(FollowedGames, AFastFirstReadingOfRandomCutsReadsAsOneByteByByte)
    {
        std::vector<std::string> files
            = { readFile(examplesDir() / "example.pgn").substr(0, 120000) };
        for (const auto& entry : fs::directory_iterator(fuzzCorpusDir())) {
            files.push_back(readFile(entry.path()));
        }
        bench::GeneratorOptions options;
        options.games = 80;
        options.programs = 8;
        files.push_back(bench::generateGamesText(options));
        options.crlf = true;
        files.push_back(bench::generateGamesText(options));
        options.moves = false;
        files.push_back(bench::generateGamesText(options));
        std::mt19937 random(41);
        const auto below = [&random](std::size_t n) {
            return n == 0 ? std::size_t { 0 } : static_cast<std::size_t>(random() % n);
        };
        std::size_t handedOver = 0;
        std::size_t readings = 0;
        for (const std::string& text : files) {
            SCOPED_TRACE(printable(text.substr(0, 40)));
            std::vector<std::uint64_t> lineStarts;
            for (std::size_t at = 1; at < text.size(); ++at) {
                if (text[at] == '[' && text[at - 1] == '\n') {
                    lineStarts.push_back(at);
                }
            }
            for (int round = 0; round < 40; ++round) {
                FirstReadingWay way;
                way.firstCut = below(text.size() + 1);
                way.sizeSeen = below(2) == 0 ? way.firstCut : below(way.firstCut + 1);
                way.lookBack = std::size_t { 16 } << below(9);
                way.threads = 1 + static_cast<unsigned>(below(3));
                for (std::size_t k = below(4); k > 0 && !lineStarts.empty(); --k) {
                    way.splitsAt.push_back(lineStarts[below(lineStarts.size())]);
                }
                std::sort(way.splitsAt.begin(), way.splitsAt.end());
                way.blockSize = std::size_t { 1 } << below(17);
                for (std::size_t at = way.firstCut; at < text.size();) {
                    at = std::min(text.size(), at + 1 + below(3000));
                    way.growths.push_back(at);
                }
                ResultStore fresh;
                fresh.keepColours = below(2) == 0;
                fresh.keepGames = below(3) == 0;
                std::uint64_t at = 0;
                ASSERT_EQ(brokenFirstReading(text, way, fresh, &at), "")
                    << "cut at " << way.firstCut << ", seen " << way.sizeSeen << ", looking back "
                    << way.lookBack << ", on " << way.threads << " threads";
                if (text.size() > 10000) {
                    handedOver += at > 0 ? 1U : 0U;
                    ++readings;
                }
            }
        }
        // Most first readings of the larger files find a place to hand over (in the corpus's
        // files of a few hundred bytes, cut anywhere, most find none).
        EXPECT_GT(handedOver, readings / 2);
    }

    // A first reading the fast way that is stopped or fails before it hands over leaves the
    // reading at the start, the store as it was and no bad ECO tag told; once it has handed
    // over, a stop leaves whole games, as a reading byte by byte does. A file found shorter than
    // it was seen is read byte by byte.
    TEST(FollowedGames, AFastFirstReadingStoppedOrFailingLeavesTheStartOrWholeGames)
    {
        std::string text;
        while (text.size() < 60000) {
            text += fourGames();
        }
        const auto freshReading = [](std::string_view bytes) {
            ResultStore store;
            GameCount badEco = 0;
            readPgnText(store, bytes, [&badEco] { ++badEco; });
            return describe(store, badEco);
        };
        const std::string atStart = describe(ResultStore {}, 0);
        FirstReading first;
        first.size = text.size();
        first.fastFrom = 0;
        first.lookBack = 4096;
        first.how.threads = 2;
        first.how.smallestPart = 0;
        first.how.blockSize = 1000;
        first.how.splitsAt = { text.size() / 3 };
        // The fast reading asks for some 65 pieces (and asks whether to stop before each), the
        // reading byte by byte after it for blocks of 16 bytes of the last four games.
        std::size_t stoppedAtStart = 0;
        std::size_t stoppedAfter = 0;
        for (int callsBeforeStop = 0; callsBeforeStop < 120; callsBeforeStop += 3) {
            SCOPED_TRACE(callsBeforeStop);
            ResultStore store;
            FollowedGames games;
            GameCount badEco = 0;
            std::atomic<int> asked = 0;
            ASSERT_EQ(readNewGames(
                          games, store, sourceOf(text), [&badEco] { ++badEco; },
                          [&] { return asked++ >= callsBeforeStop; }, 16, first),
                "");
            if (games.scannedTo == 0) {
                ++stoppedAtStart;
                EXPECT_EQ(games.readTo, 0U);
                EXPECT_EQ(describe(store, badEco), atStart);
            } else {
                stoppedAfter += games.scannedTo < text.size() ? 1U : 0U;
                EXPECT_GT(games.readFastTo, 0U);
                EXPECT_EQ(games.readTo, lastGameEnd(text.substr(0, games.scannedTo)));
                EXPECT_EQ(describe(store, badEco), freshReading(text.substr(0, games.readTo)));
            }
        }
        EXPECT_GT(stoppedAtStart, 0U);
        EXPECT_GT(stoppedAfter, 0U);

        const struct {
            const char* name;
            std::uint64_t size; // the size seen
            std::size_t failFrom; // reads of the bytes from here fail
            const char* failure;
        } rows[] = {
            { "a read error in the first part", text.size(), 10000, "Input/output error" },
            { "a read error in the second part", text.size(), 40000, "Input/output error" },
            { "a file seen longer than it is", text.size() + 5000, SIZE_MAX, "" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const RangeSource source = [&](char* buffer, std::size_t size, std::uint64_t offset,
                                           std::string& failure) -> std::size_t {
                if (offset <= row.failFrom && offset + size > row.failFrom) {
                    failure = "Input/output error";
                    return 0;
                }
                return sourceOf(text)(buffer, size, offset, failure);
            };
            ResultStore store;
            FollowedGames games;
            GameCount badEco = 0;
            FirstReading seen = first;
            seen.size = row.size;
            EXPECT_EQ(readNewGames(
                          games, store, source, [&badEco] { ++badEco; }, [] { return false; }, 1000,
                          seen),
                row.failure);
            if (*row.failure != '\0') {
                EXPECT_EQ(games.scannedTo, 0U);
                EXPECT_EQ(describe(store, badEco), atStart);
            } else {
                EXPECT_EQ(games.readFastTo, 0U);
                EXPECT_EQ(games.readTo, text.size());
                EXPECT_EQ(describe(store, badEco), freshReading(text));
            }
        }
    }

} // namespace
} // namespace varnok
