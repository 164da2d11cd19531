// A game file read in parts at once, and several files read at once, leave the very store that
// one reading from start to end leaves, on any number of threads: whatever a part's first tags
// depend on from the parts before, and also where its start lies inside a comment or a tag
// after all.
#include "pgn/split_reading.h"

#include "compressors.h"
#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "tar_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace varnok {
namespace {

    using testing::describe;
    using testing::readLiterally;

    // The thread counts the readings are tried with.
    constexpr unsigned THREAD_COUNTS[] = { 1, 2, 3, 4, 7 };

    // The text read from memory in parts at once, each part after the first from the first "["
    // that begins a line at or after `splitsAt`, on `threads` threads.
    // (describe shows the store, and how many bad ECO tags were handed on: every one prints the
    // same line and reads one byte, so their number is all that shows.)
    // The store keeps the games by colour, which describe then shows too.
    std::string readTextInParts(const std::string& text, const std::vector<std::uint64_t>& splitsAt,
        std::size_t blockSize, unsigned threads, std::size_t pairsForThreads = 50000,
        ThreadMaker makeThread = systemThread)
    {
        const RangeSource source = [&text](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
        ResultStore store;
        store.keepColours = true;
        GameCount badEco = 0;
        SplitReading how;
        how.threads = threads;
        how.blockSize = blockSize;
        how.smallestPart = 0;
        how.splitsAt = splitsAt;
        how.pairsForThreads = pairsForThreads;
        how.makeThread = makeThread;
        readPgnInParts(
            store, source, 0, text.size(), [&badEco] { ++badEco; }, how);
        return describe(store, badEco);
    }

    // The parts read as one file, each part after the first from its own start.
    std::string readInParts(const std::vector<std::string>& parts, std::size_t blockSize,
        unsigned threads, std::size_t pairsForThreads = 50000,
        ThreadMaker makeThread = systemThread)
    {
        std::string text;
        std::vector<std::uint64_t> starts;
        for (const std::string& part : parts) {
            if (!text.empty()) {
                starts.push_back(text.size());
            }
            text += part;
        }
        return readTextInParts(text, starts, blockSize, threads, pairsForThreads, makeThread);
    }

    std::string readInTwo(const std::string& first, const std::string& second,
        std::size_t blockSize, std::size_t pairsForThreads = 50000,
        ThreadMaker makeThread = systemThread)
    {
        return readInParts({ first, second }, blockSize, 2, pairsForThreads, makeThread);
    }

    TEST(SplitReading, TheSecondHalfTakesUpWhereTheFirstLeftOff)
    {
        const std::string game = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n[ECO \"C20\"]\n"
                                 "\n1. e4 e5 1-0\n\n";
        const struct {
            const char* name;
            std::string first;
            std::string second; // begins with "[" at the start of a line
        } rows[] = {
            { "whole games in both halves", game,
                "[White \"C\"]\n[Black \"A\"]\n[Result \"0-1\"]\n" },
            { "a Result charged to the first half's Black", game,
                "[White \"C\"]\n[Result \"1/2-1/2\"]\n[Black \"D\"]\n[Result \"1-0\"]\n" },
            { "a Result charged to both programs of the first half", game,
                "[Result \"0-1\"]\n[ECO \"A00\"]\n[White \"C\"][Black \"D\"][Result \"*\"]\n" },
            { "ECO tags judged by the first half's last result",
                "[White \"A\"][Black \"B\"][Result \"*\"]\n",
                "[ECO \"B10\"]\n[White \"C\"][Black \"A\"][ECO \"B20\"][Result \"1-0\"][ECO "
                "\"C30\"]\n" },
            { "bad ECO tags on both sides, in the order of the file",
                "[White \"A\"][Black \"B\"][Result \"1-0\"][ECO \"x\"]\n",
                "[ECO \"\"]\n[White \"B\"][Black \"A\"][Result \"1-0\"][ECO \"?\"][ECO \"!\"]\n" },
            { "names of the second half known from the first, and new ones", game,
                "[White \"New\"]\n[Black \"B\"]\n[Result \"1-0\"]\n[White \"A\"]\n"
                "[Black \"Newer\"]\n[Result \"0-1\"]\n" },
            { "a second half without any White tag", game,
                "[Black \"C\"]\n[Result \"0-1\"]\n[Result \"1-0\"]\n" },
            { "a second half without tags", game, "[Event \"x\"]\n1. e4 {[White \"Y\"]} 1-0\n" },
            { "games without a Result tag first: the last White and Black before one count", game,
                "[White \"C\"][Black \"D\"][ECO \"A00\"]\n[White \"E\"][Black \"F\"][ECO \"x\"]\n"
                "[Black \"G\"][ECO \"B00\"][ECO \"A10\"][ECO \"\"]\n[Result \"0-1\"][ECO "
                "\"C00\"]\n" },
            { "ECO tags of every letter before the first Result, after an unfinished game",
                "[White \"A\"][Black \"B\"][Result \"*\"]\n",
                "[ECO \"A00\"][ECO \"x\"][ECO \"B00\"][ECO \"A10\"][ECO \"?\"][ECO \"E00\"]\n"
                "[White \"C\"][ECO \"D00\"][Result \"1-0\"][ECO \"C00\"]\n" },
            { "ECO tags of every letter before the first Result, after a finished game", game,
                "[ECO \"A00\"][ECO \"x\"][ECO \"B00\"][ECO \"A10\"][ECO \"?\"][ECO \"E00\"]\n"
                "[White \"C\"][ECO \"D00\"][Result \"1-0\"][ECO \"C00\"]\n" },
            { "Blacks and Results of the first half's White, each Black until the next Result",
                game,
                "[Black \"C\"][Black \"D\"][Result \"1-0\"][Result \"0-1\"][Black \"E\"]\n"
                "[Result \"1/2-1/2\"][Black \"C\"][Black \"A\"][Result \"1-0\"][White \"F\"]\n"
                "[Result \"0-1\"][White \"G\"][Black \"H\"][Result \"1-0\"]\n" },
            { "the first half names nobody", "[Event \"e\"]\n",
                "[Result \"1-0\"]\n[White \"A\"][Black \"B\"][Result \"1-0\"]\n" },
            // The first half ends inside a comment, or inside a tag's value: the second half's
            // start was no tag after all.
            { "a start inside a comment", game + "{ an engine's note\n",
                "[White \"X\"] [Black \"Y\"] [Result \"1-0\"] }\n[White \"C\"][Black \"A\"][Result "
                "\"1-0\"]\n" },
            { "a start inside a tag value", game + "[Event \"odd\n",
                "[White \"X\"]\" [Black \"Z\"][Result \"0-1\"]\n" },
            { "a start after a tag without its closing bracket", game + "[Site \"s\"",
                "\n[White \"X\"][Black \"Z\"][Result \"0-1\"]\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string text = row.first + row.second;
            const testing::LiteralDatabase literal = readLiterally(text);
            for (const std::size_t blockSize :
                { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 4096 } }) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                const std::string expected = describe(literal, true);
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize), expected);
                // The second half's pairs taken over on two threads, as a large file's are.
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize, 0), expected);
                // No thread for the second half: all of it read on one.
                EXPECT_EQ(readInTwo(row.first, row.second, blockSize, 0, testing::noThreadToBeHad),
                    expected);
                // One thread asked for: read in one piece.
                EXPECT_EQ(readInParts({ row.first, row.second }, blockSize, 1), expected);
            }
            EXPECT_EQ(testing::checkTagReader(text), "");
        }
    }

    // A game of four tags and a line of moves; ECO "x" is a bad one.
    std::string gameOf(const char* white, const char* black, const char* result, const char* eco)
    {
        return std::string("[White \"") + white + "\"]\n[Black \"" + black + "\"]\n[Result \""
            + result + "\"]\n[ECO \"" + eco + "\"]\n\n1. e4 {+0.3} e5 " + result + "\n\n";
    }

    // Files cut into several parts, where each part's start stands in a comment, in a tag value,
    // after a tag without its closing bracket, or outside any of them; with bad ECO tags in every
    // part, so that their number shows that none is lost or handed on twice.
    std::vector<std::pair<const char*, std::vector<std::string>>> partedFiles()
    {
        return {
            { "a part that starts in a comment, and one taken over after it is read again",
                { gameOf("A", "B", "1-0", "x") + "{ an engine's note\n",
                    "[White \"X\"] [Black \"Y\"] [Result \"1-0\"] }\n" + gameOf("C", "A", "0-1", "?"),
                    gameOf("D", "B", "1/2-1/2", "") + "[Result \"0-1\"]\n",
                    "[ECO \"x\"]\n[Result \"1-0\"]\n[ECO \"E10\"]\n" + gameOf("E", "A", "*", "!") } },
            { "parts that end in a tag value, after a tag without its bracket, in a comment",
                { gameOf("A", "B", "1-0", "A00") + "[Event \"odd\n",
                    "[White \"X\"]\" [Black \"Z\"][Result \"0-1\"][ECO \"x\"]\n" + gameOf("B", "C", "0-1", "B1")
                        + "[Site \"s\"",
                    "\n[White \"X\"][Black \"Z\"][Result \"0-1\"][ECO \"x\"]\n{ open\n",
                    "[White \"Q\"] }\n" + gameOf("Z", "A", "1/2-1/2", "x"),
                    "[ECO \"C\"]\n{ a comment the file never closes [White \"W\"]\n" } },
            { "parts that name nobody, or only a Black, or only results",
                { "[Event \"e\"]\n", "[Result \"1-0\"]\n[ECO \"x\"]\n", "[Black \"B\"]\n[Result \"0-1\"]\n",
                    "[White \"A\"]\n[ECO \"D10\"]\n[Result \"1/2-1/2\"]\n[ECO \"x\"]\n",
                    "[Result \"*\"]\n[ECO \"A\"]\n", gameOf("C", "B", "1-0", "x"), "[White \"C\"]\n",
                    "[Black \"A\"][Result \"0-1\"]\n" } },
            { "a name cut by the parts' line ends, and programs met again far apart",
                { gameOf("A", "B", "1-0", "A1"), "[White \"New\n", "[Black \"name\"]\n[Result \"1-0\"]\n",
                    gameOf("B", "A", "0-1", "x") + gameOf("New\nname", "A", "1-0", "x"),
                    gameOf("A", "New\nname", "1/2-1/2", "B") } },
        };
    }

    TEST(SplitReading, EveryPartTakesUpWhereTheOneBeforeLeftOff)
    {
        for (const auto& [name, parts] : partedFiles()) {
            SCOPED_TRACE(name);
            for (const bool crlf : { false, true }) {
                SCOPED_TRACE(crlf ? "\"\\r\\n\" line ends" : "\"\\n\" line ends");
                std::vector<std::string> cut;
                std::string text;
                for (const std::string& part : parts) {
                    cut.push_back(crlf ? testing::withCrLf(part) : part);
                    text += cut.back();
                }
                const std::string expected = describe(readLiterally(text), true);
                for (const unsigned threads : THREAD_COUNTS) {
                    for (const std::size_t blockSize :
                        { std::size_t { 1 }, std::size_t { 5 }, std::size_t { 4096 } }) {
                        SCOPED_TRACE(std::to_string(threads) + " threads, blocks of "
                            + std::to_string(blockSize));
                        EXPECT_EQ(readInParts(cut, blockSize, threads), expected);
                        EXPECT_EQ(readInParts(cut, blockSize, threads, 0), expected);
                    }
                }
                EXPECT_EQ(readInParts(cut, 7, 4, 0, testing::noThreadToBeHad), expected);
            }
        }
    }

    // The same files cut anywhere, into as many parts as threads and into more: each cut moves
    // on to the next "[" that begins a line, wherever it falls (inside a "\r\n" too).
    TEST(SplitReading, ACutAnywhereReadsAsOne)
    {
        std::string text;
        for (const auto& [name, parts] : partedFiles()) {
            for (const std::string& part : parts) {
                text += part;
            }
        }
        std::mt19937 random(24);
        for (const std::string& file : { text, testing::withCrLf(text) }) {
            const std::string expected = describe(readLiterally(file), true);
            for (const unsigned threads : THREAD_COUNTS) {
                for (std::size_t round = 0; round < 12; ++round) {
                    const std::size_t cuts = 1 + random() % (2 * threads);
                    std::vector<std::uint64_t> splits;
                    for (std::size_t k = 0; k < cuts; ++k) {
                        splits.push_back(1 + random() % (file.size() - 1));
                    }
                    std::sort(splits.begin(), splits.end());
                    std::string where;
                    for (const std::uint64_t at : splits) {
                        where += " " + std::to_string(at);
                    }
                    SCOPED_TRACE(std::to_string(threads) + " threads, cut at" + where);
                    EXPECT_EQ(readTextInParts(file, splits, 64, threads, round % 2 == 0 ? 0 : 50000),
                        expected);
                }
            }
        }
    }

    // A part read ahead holds what it counts, not what it passed: the tags it keeps for the
    // parts before it stay a few however many games it passes without a Result tag (each
    // White, Black and ECO tag was kept before: on two threads a file of such games took 20
    // times the memory of one), and a part that would keep more than a part may hold (Result
    // tags without a White tag of its own, which count for the White of the parts before)
    // gives up and is read again in its turn. Either way the store is that of one reading.
    TEST(SplitReading, APartReadAheadKeepsFewTagsWhereNoGameCounts)
    {
        const std::string game = gameOf("A", "B", "1-0", "A00");
        std::string noResults;
        for (int k = 0; k < 20000; ++k) {
            static const char* const ECO[] = { "A10", "B20", "x", "C30", "", "D40", "E50", "?" };
            noResults += "[White \"P" + std::to_string(k % 50) + "\"]\n[Black \"Q"
                + std::to_string(k % 7) + "\"]\n[ECO \"" + ECO[k % 8] + "\"]\n\n1. e4 e5\n\n";
        }
        std::string noWhites;
        for (std::size_t k = 0; k < TagScanner::KEPT_TAGS_AT_MOST + 10; ++k) {
            noWhites += "[Black \"Q" + std::to_string(k % 5) + "\"]\n[Result \"1/2-1/2\"]\n";
        }
        const struct {
            const char* what;
            std::string second;
            std::size_t keptAtMost;
            bool givenUp;
        } cases[] = {
            { "games without a Result tag", noResults, 8, false },
            { "games without a Result tag, then one with", noResults + game, 8, false },
            { "Result tags without a White tag", noWhites + game, TagScanner::KEPT_TAGS_AT_MOST + 1,
                true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The second part as a thread reads it ahead.
            TagScanner scanner;
            scanner.keepingTags = true;
            ResultStore part;
            GameCount badEco = 0;
            for (std::size_t at = 0; at < c.second.size() && !scanner.givenUp; at += 4096) {
                scanBlock(
                    scanner, part, [&badEco] { ++badEco; }, c.second.data() + at,
                    std::min<std::size_t>(4096, c.second.size() - at));
            }
            EXPECT_LE(scanner.keptTags.size(), c.keptAtMost);
            EXPECT_EQ(scanner.givenUp, c.givenUp);
            const std::string expected = describe(readLiterally(game + c.second), true);
            for (const unsigned threads : THREAD_COUNTS) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                EXPECT_EQ(readInParts({ game, c.second }, 4096, threads), expected);
            }
        }
    }

    // A part read ahead whose start turns out to lie in a comment (a file whose body is one
    // comment full of tags) is not waited for: when its turn comes it is read at once, and its
    // reader stops at its next block. Here the reader ahead cannot go on until the part has
    // been read in its turn; waiting for it, the reading would stand still.
    TEST(SplitReading, APartThatWillNotBeTakenIsNotWaitedFor)
    {
        const std::string first = gameOf("A", "B", "1-0", "A00") + "{ a comment full of tags\n";
        std::string second;
        for (int k = 0; k < 2000; ++k) {
            second += "[White \"X" + std::to_string(k) + "\"]\n[Black \"Y\"]\n[Result \"1-0\"]\n";
        }
        second += "}\n" + gameOf("B", "A", "0-1", "B00");
        const std::string text = first + second;
        constexpr std::size_t BLOCK = 1024;
        const std::thread::id inTurn = std::this_thread::get_id();
        std::mutex mutex;
        std::condition_variable changed;
        bool aheadStarted = false;
        bool secondReadInTurn = false;
        bool releasedInTime = true;
        const RangeSource source = [&](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            std::unique_lock lock(mutex);
            if (std::this_thread::get_id() == inTurn) {
                if (offset == 0) {
                    // The first part waits until the second is being read ahead.
                    changed.wait_for(lock, std::chrono::seconds(20), [&] { return aheadStarted; });
                }
                // A block of the reading (not the look for where the second part starts).
                secondReadInTurn
                    = secondReadInTurn || (size <= BLOCK && offset + got == text.size());
                changed.notify_all();
            } else if (offset == first.size()) {
                aheadStarted = true;
                changed.notify_all();
            } else if (offset > first.size()) {
                // The reader ahead, past its first block: held until the part was read in turn
                // (once for 20 seconds at most).
                releasedInTime = releasedInTime
                    && changed.wait_for(
                        lock, std::chrono::seconds(20), [&] { return secondReadInTurn; });
            }
            return got;
        };
        ResultStore store;
        store.keepColours = true;
        GameCount badEco = 0;
        SplitReading how;
        how.threads = 2;
        how.blockSize = BLOCK;
        how.smallestPart = 0;
        how.splitsAt = { first.size() };
        readPgnInParts(
            store, source, 0, text.size(), [&badEco] { ++badEco; }, how);
        EXPECT_TRUE(aheadStarted);
        EXPECT_TRUE(releasedInTime);
        EXPECT_EQ(describe(store, badEco), describe(readLiterally(text), true));
    }

    // The threads a test's reading has made.
    std::atomic<int> threadsMade { 0 };

    std::thread countedThread(std::function<void()> body)
    {
        ++threadsMade;
        return std::thread(std::move(body));
    }

    // Several game files, read at once on any number of threads (and the larger cut into parts
    // besides), read as their concatenation: a tag or a comment that one file leaves open goes
    // on in the next, a compressed file and a stream among them take their turns, and a file
    // that cannot be read is the first such in their order.
    TEST(SplitReading, ManyFilesReadAtOnceAsTheirConcatenation)
    {
        const testing::TempDir dir;
        std::vector<std::string> texts;
        for (const auto& [name, parts] : partedFiles()) {
            std::string text;
            for (const std::string& part : parts) {
                text += part;
            }
            texts.push_back(text);
        }
        bench::GeneratorOptions options;
        options.games = 300;
        options.programs = 40;
        options.randomPairing = true;
        texts.push_back(bench::generateGamesText(options));
        texts.push_back("");
        texts.push_back("[Result \"0-1\"]\n[ECO \"x\"]\n{ unclosed");
        texts.push_back("}\n" + gameOf("A", "Last", "1-0", "A2"));
        std::vector<GameFile> files;
        std::string all;
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const std::filesystem::path path = dir.path() / ("f" + std::to_string(k) + ".pgn");
            // One of them compressed, where the build reads gzip.
            testing::writeFile(path,
                k == 1 && testing::buildReads(Compression::Gzip)
                    ? testing::compressed(Compression::Gzip, texts[k])
                    : texts[k]);
            files.push_back({ path.string() });
            all += texts[k];
        }
        // A stream among them: read once, at its turn.
        const testing::ScratchFile stream(texts[2]);
        files.insert(files.begin() + 3, GameFile { "-", true, stream.get() });
        all = texts[0] + texts[1] + texts[2] + texts[2];
        for (std::size_t k = 3; k < texts.size(); ++k) {
            all += texts[k];
        }
        const std::string expected = describe(readLiterally(all), true);
        for (const unsigned threads : THREAD_COUNTS) {
            for (const std::uint64_t smallestPart : { std::uint64_t { 32 } << 20, std::uint64_t { 4096 } }) {
                SCOPED_TRACE(std::to_string(threads) + " threads, parts of at least "
                    + std::to_string(smallestPart) + " bytes");
                std::rewind(stream.get());
                ResultStore store;
                store.keepColours = true;
                GameCount badEco = 0;
                std::size_t failedFile = 99;
                SplitReading how;
                how.threads = threads;
                how.smallestPart = smallestPart;
                how.pairsForThreads = 0;
                how.makeThread = countedThread;
                threadsMade = 0;
                EXPECT_EQ(readGameFiles(
                              store, files, [&badEco] { ++badEco; }, failedFile, how),
                    "");
                EXPECT_EQ(describe(store, badEco), expected);
                // One thread reads everything itself, nothing ahead; more read side by side.
                if (threads == 1) {
                    EXPECT_EQ(threadsMade, 0);
                } else {
                    EXPECT_GT(threadsMade, 0);
                }

                std::vector<GameFile> failing = files;
                failing[4].path = (dir.path() / "missing.pgn").string();
                failing[6].path = dir.path().string(); // a directory
                std::rewind(stream.get());
                ResultStore partial;
                EXPECT_NE(readGameFiles(
                              partial, failing, [] {}, failedFile, how),
                    "");
                EXPECT_EQ(failedFile, 4u);
            }
        }
    }

    // A tar whose members are stored plain is read in parts as the text of its members one
    // after the other: the store is the one its text read as one file leaves, on any number of
    // threads, parts starting in any member. A tar that is read through libarchive instead (a
    // member compressed on its own) reads the same, and one cut off fails, as a whole file.
    TEST(SplitReading, APlainTarReadInPartsAsItsMembersText)
    {
        if (!testing::buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        bench::GeneratorOptions options;
        options.games = 400;
        options.programs = 30;
        options.randomPairing = true;
        const std::string text = bench::generateGamesText(options);
        // Cut inside a tag, in a game's moves, and a member of nothing.
        const std::size_t first = text.find("[White", text.size() / 3) + 3;
        const std::size_t second = text.find("\n\n1.", 2 * text.size() / 3) + 4;
        const std::string tar = testing::paxEntry({ { "path", std::string(130, 'a') } })
            + testing::tarEntry('0', "a", text.substr(0, first)) + testing::tarEntry('5', "d/", "")
            + testing::tarEntry(
                'L', "././@LongLink", std::string(140, 'b') + '\0', testing::GNU_HEADER)
            + testing::tarEntry('0', "b", text.substr(first, second - first), testing::GNU_HEADER)
            + testing::tarEntry('0', "empty", "") + testing::tarEntry('0', "c", text.substr(second))
            + testing::tarEnd(20);
        const std::string expected = describe(readLiterally(text), true);
        const testing::TempDir dir;
        const struct {
            const char* name;
            std::string bytes;
            bool fails;
        } rows[] = {
            { "a plain tar", tar, false },
            { "a tar with a member compressed on its own",
                testing::buildReads(Compression::Gzip)
                    ? testing::tarEntry('0', "a.gz",
                          testing::compressed(Compression::Gzip, text.substr(0, first)))
                        + testing::tarEntry('0', "b", text.substr(first)) + testing::tarEnd()
                    : tar,
                false },
            { "a tar cut inside its last member", tar.substr(0, tar.size() - 20 * 512 - 700),
                true },
            { "a tar cut inside its first end block", tar.substr(0, tar.size() - 19 * 512 - 100),
                true },
            { "a tar cut in the zeros after its end blocks",
                tar.substr(0, tar.size() - 18 * 512 + 100), false },
        };
        for (const auto& row : rows) {
            const std::filesystem::path path = dir.path() / "games.tar";
            testing::writeFile(path, row.bytes);
            const std::vector<GameFile> files = { { path.string() } };
            for (const unsigned threads : THREAD_COUNTS) {
                SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(threads) + " threads");
                ResultStore store;
                store.keepColours = true;
                GameCount badEco = 0;
                std::size_t failedFile = 99;
                SplitReading how;
                how.threads = threads;
                how.smallestPart = 4096;
                how.smallestTarEntry = 0;
                how.blockSize = 1000;
                const std::string failure = readGameFiles(
                    store, files, [&badEco] { ++badEco; }, failedFile, how);
                if (row.fails) {
                    EXPECT_NE(failure, "");
                    EXPECT_EQ(failedFile, 0u);
                } else {
                    EXPECT_EQ(failure, "");
                    EXPECT_EQ(describe(store, badEco), expected);
                }
            }
        }
    }

    // With the games kept for the game pairs, a file asked to be read in parts is read in one
    // piece: the games of a pair across a cut, the tags of a game on both sides of it
    // (its FEN after the middle), all as one reading from the start keeps them.
    TEST(SplitReading, GamesKeptForThePairsAreReadInOnePiece)
    {
        const std::string first = "[Round \"1.1\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n";
        const std::string second = "[FEN \"f\"]\n\n1. e4 1-0\n\n[Round \"1.2\"]\n[White \"B\"]\n"
                                   "[Black \"A\"]\n[Result \"0-1\"]\n[FEN \"f\"]\n\n1. e4 0-1\n";
        const std::string text = first + second;
        const RangeSource source = [&text](char* buffer, std::size_t size, std::uint64_t offset,
                                       std::string&) -> std::size_t {
            if (offset >= text.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
            std::copy_n(text.data() + offset, got, buffer);
            return got;
        };
        ResultStore split;
        split.keepGames = true;
        SplitReading how;
        how.threads = 3;
        how.blockSize = 7;
        how.smallestPart = 0;
        how.splitsAt = { first.size() };
        readPgnInParts(split, source, 0, text.size(), [] {}, how);
        ResultStore whole;
        whole.keepGames = true;
        whole.key = split.key;
        readPgnText(whole, text, [] {});
        EXPECT_EQ(describe(split, 0), describe(whole, 0));
        ASSERT_EQ(split.games.size(), 2u);
        for (std::size_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(split.games[g].white, whole.games[g].white);
            EXPECT_EQ(split.games[g].roundGame, g + 1);
            EXPECT_EQ(split.games[g].round, whole.games[g].round);
            EXPECT_EQ(split.games[g].fen, tagHash(split, "f"));
        }
    }

    // A generated file of many pairs, split at its middle and into several parts: the same
    // store whether the parts' pairs are taken over on one thread or several.
    TEST(SplitReading, ManyPairsTakenOverOnOneThreadOrSeveral)
    {
        bench::GeneratorOptions options;
        options.games = 20000;
        options.programs = 600;
        options.randomPairing = true;
        const std::string text = bench::generateGamesText(options);
        const std::size_t middle = text.find("\n[Event", text.size() / 2) + 1;
        const std::string expected = describe(readLiterally(text), true);
        for (const std::size_t pairsForTwoThreads :
            { std::size_t { 0 }, std::size_t { 1 } << 40 }) {
            EXPECT_EQ(
                readInTwo(text.substr(0, middle), text.substr(middle), 65536, pairsForTwoThreads),
                expected);
            for (const unsigned threads : THREAD_COUNTS) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                std::vector<std::uint64_t> splits;
                for (unsigned k = 1; k < threads; ++k) {
                    splits.push_back(text.size() / threads * k);
                }
                EXPECT_EQ(readTextInParts(text, splits, 65536, threads, pairsForTwoThreads),
                    expected);
            }
        }
    }

    // The second half's pairs join the first half's under the first half's numbering: pairs
    // that both halves have add up, each seen from its lower program in the whole file, and so
    // do their games by colour, also where a count passes 32 bits in either half and where the
    // two number the pair's programs the other way round. (Counted in bulk: nobody reads thousands
    // of millions of games in a test.)
    TEST(SplitReading, SecondHalfPairsAddUpUnderTheFirstHalfsNumbers)
    {
        for (const auto& [pairsForThreads, threads] :
            { std::pair { std::size_t { 0 }, 2u }, std::pair { std::size_t { 0 }, 7u },
                std::pair { std::size_t { 1 } << 40, 2u } }) {
            ResultStore first;
            first.keepColours = true;
            for (const char* name : { "A", "B", "C" }) {
                findOrAddProgram(first, name);
            }
            countPairGames(first, 1, 3, GameResult::WhiteWin, 5000000000); // A beats C
            countPairGames(first, 3, 1, GameResult::WhiteWin, 2); // C beats A
            countPairGames(first, 1, 2, GameResult::Draw, 7);
            ResultStore second;
            second.keepColours = true;
            for (const char* name : { "C", "X", "A" }) {
                findOrAddProgram(second, name);
            }
            countPairGames(second, 1, 3, GameResult::WhiteWin, 6000000000); // C beats A
            countPairGames(second, 3, 1, GameResult::Draw, 4300000000);
            countPairGames(second, 3, 1, GameResult::WhiteWin, 5000000001); // A beats C
            countPairGames(second, 2, 1, GameResult::BlackWin, 3); // C beats X
            second.counters.finishedGames = 15300000004;
            first.counters.finishedGames = 5000000009;
            std::vector<ProgramIndex> programOf = { 0 };
            for (ProgramIndex i = 1; i <= programCount(second); ++i) {
                programOf.push_back(findOrAddProgram(first, second.names[i]));
            }
            takePart(first, second, programOf, pairsForThreads, threads);

            const std::vector<PairResults> pairs = pairList(first);
            ASSERT_EQ(pairs.size(), 3u);
            const auto expectPair = [](const PairResults& pair, ProgramIndex low, ProgramIndex high,
                                        GameCount lowWins, GameCount draws, GameCount highWins) {
                EXPECT_EQ(pair.low, low);
                EXPECT_EQ(pair.high, high);
                EXPECT_EQ(pair.lowWins, lowWins);
                EXPECT_EQ(pair.draws, draws);
                EXPECT_EQ(pair.highWins, highWins);
            };
            expectPair(pairs[0], 1, 2, 0, 7, 0); // A, B
            expectPair(pairs[1], 1, 3, 10000000001, 4300000000, 6000000002); // A, C
            expectPair(pairs[2], 3, 4, 3, 0, 0); // C, X
            EXPECT_EQ(first.counters.finishedGames, 20300000013);
            EXPECT_TRUE(second.names.size() <= 1 && pairCount(second) == 0);
            // By colour: A as White won 5000000000 + 5000000001 and drew 4300000000; C as White
            // won 2 + 6000000000; C as Black beat X 3 times.
            std::vector<std::string> coloured;
            for (const ColouredGames& g : colouredGames(first)) {
                coloured.push_back(std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
                    + std::to_string(g.whiteWins) + "/" + std::to_string(g.draws) + "/"
                    + std::to_string(g.blackWins));
            }
            EXPECT_EQ(coloured,
                (std::vector<std::string> { "1-2:0/7/0", "1-3:10000000001/4300000000/0",
                    "3-1:6000000002/0/0", "4-3:0/0/3" }));
            EXPECT_TRUE(second.colourRows.empty());
        }
    }

    // A store of `programs` programs named with `prefix`, and as many games between two of them
    // drawn at random: most pairs meet once, as in a large pool.
    ResultStore poolOf(ProgramIndex programs, const std::string& prefix, std::uint32_t seed)
    {
        ResultStore store;
        for (ProgramIndex i = 1; i <= programs; ++i) {
            findOrAddProgram(store, prefix + std::to_string(i));
        }
        std::mt19937 random(seed);
        std::vector<PairGame> games;
        for (ProgramIndex g = 0; g < programs; ++g) {
            games.push_back({ 1 + static_cast<ProgramIndex>(random() % programs),
                1 + static_cast<ProgramIndex>(random() % programs), GameResult::WhiteWin });
        }
        countPairGames(store, games);
        return store;
    }

    // The second half of a pool of 800,000 programs is taken over in a time in proportion to
    // its pairs: a few times what copying them takes. Handing memory back every 128 rows walked
    // all that was free each time: some 20 times here, and more the larger the pool.
    TEST(SplitReading, ALargePoolsSecondHalfIsTakenOverInTimeWithItsPairs)
    {
        constexpr ProgramIndex PROGRAMS = 800000;
        ResultStore store = poolOf(PROGRAMS, "First ", 1);
        ResultStore part = poolOf(PROGRAMS, "Second ", 2);
        std::vector<ProgramIndex> programOf = { 0 };
        for (ProgramIndex i = 1; i <= PROGRAMS; ++i) {
            programOf.push_back(findOrAddProgram(store, part.names[i]));
        }
        const std::size_t pairs = pairCount(store) + pairCount(part);
        std::clock_t start = std::clock();
        {
            const ResultStore copy = part;
        }
        const double copying = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        start = std::clock();
        takePart(store, part, programOf, 50000);
        const double taking = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_EQ(pairCount(store), pairs); // the two halves' programs are apart
        EXPECT_LT(taking, 6 * copying + 0.05)
            << "copying " << copying << " s, taking " << taking << " s";
    }

} // namespace
} // namespace varnok
