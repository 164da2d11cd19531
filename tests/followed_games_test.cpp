// A file read a growth at a time: after every growth the store is the one a reading of the file
// cut after its last complete game leaves, whatever the pieces, and the reading stops there;
// a growth that completes no game leaves it as it was;
// a stop between blocks leaves whole games; a source that fails says why.
#include "pgn/followed_games.h"

#include "game_end_model.h"
#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using testing::describe;
    using testing::examplesDir;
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

} // namespace
} // namespace varnok
