// Where a complete game ends, for the follow mode: the finder against hand-worked cases and
// against the rule written out one byte at a time, in blocks of every size, the ends that
// complete a game (and not an empty line or a comment after one) counted; and every end it
// finds is a place where the tag reader stands outside any tag, so that a reading cut there
// counts what a reading of the whole file counts up to there.
#include "pgn/game_ends.h"
#include "pgn/tag_reader.h"

#include "game_end_model.h"
#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    using testing::examplesDir;
    using testing::fuzzCorpusDir;
    using testing::gameEndsLiterally;
    using testing::printable;
    using testing::readFile;
    using testing::testDataDir;
    using testing::withCrLf;
    namespace fs = std::filesystem;

    // What the finder reports when the bytes come in blocks: the last end of each block that
    // has one, and after every block the number of ends that completed a game.
    struct BlockEnds {
        std::vector<std::size_t> lastEnds;
        std::vector<std::int64_t> gamesCompleted;

        bool operator==(const BlockEnds&) const = default;
    };

    BlockEnds endsOfBlocks(const std::string& text, std::size_t blockSize)
    {
        GameEndFinder finder;
        BlockEnds ends;
        for (std::size_t at = 0; at < text.size(); at += blockSize) {
            const std::size_t size = std::min(blockSize, text.size() - at);
            const std::size_t end = findGameEnds(finder, text.data() + at, size);
            if (end != NO_GAME_END) {
                EXPECT_LE(end, size);
                ends.lastEnds.push_back(at + end);
            }
            ends.gamesCompleted.push_back(finder.gamesCompleted);
        }
        return ends;
    }

    // The same from the rule: the last end that a byte of each block shows, and the ends that
    // complete a game shown by the bytes up to the block's end.
    BlockEnds expectedEnds(const std::string& text, std::size_t blockSize)
    {
        const std::vector<testing::GameEndSeen> seen = testing::gameEndsSeen(text);
        BlockEnds ends;
        std::size_t next = 0;
        std::int64_t completed = 0;
        for (std::size_t at = 0; at < text.size(); at += blockSize) {
            const std::size_t blockEnd = std::min(at + blockSize, text.size());
            bool found = false;
            std::size_t last = 0;
            for (; next < seen.size() && seen[next].byte < blockEnd; ++next) {
                found = true;
                last = seen[next].end;
                completed += seen[next].completesGame ? 1 : 0;
            }
            if (found) {
                ends.lastEnds.push_back(last);
            }
            ends.gamesCompleted.push_back(completed);
        }
        return ends;
    }

    void PrintTo(const BlockEnds& ends, std::ostream* out)
    {
        *out << ::testing::PrintToString(ends.lastEnds) << " completing "
             << ::testing::PrintToString(ends.gamesCompleted);
    }

    std::vector<std::string> sampleFiles()
    {
        std::vector<std::string> files
            = { readFile(examplesDir() / "example.pgn").substr(0, 60000) };
        for (const auto& entry : fs::directory_iterator(testDataDir())) {
            if (entry.path().extension() == ".pgn") {
                files.push_back(readFile(entry.path()).substr(0, 60000));
            }
        }
        for (const auto& entry : fs::directory_iterator(fuzzCorpusDir())) {
            files.push_back(readFile(entry.path()));
        }
        bench::GeneratorOptions options;
        options.games = 40;
        options.programs = 6;
        files.push_back(bench::generateGamesText(options));
        options.moves = false;
        options.crlf = true;
        files.push_back(bench::generateGamesText(options));
        const std::size_t plain = files.size();
        for (std::size_t k = 0; k < plain; ++k) {
            files.push_back(withCrLf(files[k]));
        }
        return files;
    }

    // Texts with "|" where a complete game ends (no other "|" in them).
    TEST(GameEnds, CompleteGamesEndWhereTheRuleSays)
    {
        const std::string header = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n";
        const struct {
            const char* name;
            std::string text;
        } rows[] = {
            { "the line of the marker ends", header + "\n1. e4 e5 1-0\n|" },
            { "each line end after it, empty lines too", header + "\n1. e4 1-0\n|\n|\n|" },
            { "a line end with \\r", header + "\n1. e4 1-0\r\n|" },
            { "\\r alone ends no line", header + "\n1. e4 1-0\r" },
            { "no line end yet", header + "\n1. e4 e5 1-0" },
            { "every marker", "1. e4 0-1\n|1/2-1/2\n|*\n|1-0\n|" },
            { "a comment after the marker", header + "\n1. e4 1-0 {White wins}\n|" },
            { "a comment over lines after the marker", header + "\n1. e4 1-0 {a\nb}\n|" },
            { "a marker in a comment", header + "\n1. e4 {1-0}\n{1-0\n}\n" },
            { "a marker in a tag value", "[Result \"1-0\"]\n[Event \"x\n1-0\n\"]\n" },
            { "a word that only begins or ends like one", "11-0\n1-00\nx*\n*x\n1/2-1/2x\n" },
            { "a word after the marker", "1-0 e4\n" },
            { "a blank or a tab before the line end", "1-0 \t\n|" },
            { "the next game's first tag after move text",
                header + "\n1. e4 e5\n|" + header + "\n1. d4 0-1\n|" },
            { "after move text on the same line", "1. e4 e5 |[White \"C\"]\n" },
            { "a tag after the marker on its line", "1. e4 1-0 |[White \"C\"]\n" },
            { "after a comment alone", "{only a comment}|[White \"C\"]" },
            { "a header right after a header: one game", header + header },
            { "headers without move text, an empty line between",
                header + "\n|" + header + "\n \r\n|" + header },
            { "an empty line at the start", "\n|[White \"A\"]" },
            { "a bracket in a comment", "1. e4 {see [this]} e5\n" },
            { "a brace closing nothing", "1. e4 } e5 1-0\n|" },
            { "a tag without its bracket swallows a line end", "[White \"A\"\n[Black \"B\"]\n" },
            { "the byte after a tag swallows a bracket", "1. e4 e5\n|[White \"A\"[Black \"B\"]\n" },
            { "a tag not ended", "1. e4 1-0 |[White \"A\n1-0\n" },
            { "a tag name up to its first quote", "1-0 e4 |[Event\n1-0\n\"x\"]\n" },
            { "a zero byte is part of a word", std::string("1-0\0\n", 5) },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            std::string text;
            std::vector<std::size_t> expected;
            for (const char c : row.text) {
                if (c == '|') {
                    expected.push_back(text.size());
                } else {
                    text += c;
                }
            }
            EXPECT_EQ(gameEndsLiterally(text), expected) << printable(text);
            for (const std::size_t blockSize : { std::size_t { 1 }, std::size_t { 2 },
                     std::size_t { 5 }, std::size_t { 17 }, text.size() + 1 }) {
                SCOPED_TRACE(blockSize);
                EXPECT_EQ(endsOfBlocks(text, blockSize), expectedEnds(text, blockSize))
                    << printable(text);
            }
        }
    }

    // Texts with "|" where an end completes a game, and "^" where the ends complete none (a
    // place may be an end twice: a line end and the "[" after it).
    TEST(GameEnds, AnEndCompletesAGameOnlyAfterATagOrAWord)
    {
        const std::string header = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n";
        const struct {
            const char* name;
            std::string text;
        } rows[] = {
            { "the empty lines after a marker's line", header + "\n1. e4 1-0\n|\n^ \t\r\n^" },
            { "a comment after it, a marker in it too", "1-0\n|{engine 1-0}\n^{1-0\n}\n^" },
            { "the next game's tag after an empty line", "1-0\n|\n^[White \"C\"]" },
            { "the tag right after the marker's line", "0-1\n|[White \"C\"]" },
            { "a word after the end", "1-0\n|1-0\n|x\n*\n|" },
            { "a tag after the end", "1-0\n|[White \"C\"]\n1/2-1/2\r\n|\r\n^" },
            { "headers without move text", header + "\n|" + header + "\n\n|" + header },
            { "a comment alone before the first tag", "{only a comment}^[White \"C\"]" },
            { "an empty line at the start", "\n^[White \"A\"]" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            std::string text;
            std::vector<std::pair<std::size_t, bool>> expected;
            for (const char c : row.text) {
                if (c == '|' || c == '^') {
                    expected.emplace_back(text.size(), c == '|');
                } else {
                    text += c;
                }
            }
            std::vector<std::pair<std::size_t, bool>> ends;
            for (const testing::GameEndSeen& seen : testing::gameEndsSeen(text)) {
                if (!ends.empty() && ends.back().first == seen.end) {
                    ends.back().second = ends.back().second || seen.completesGame;
                } else {
                    ends.emplace_back(seen.end, seen.completesGame);
                }
            }
            EXPECT_EQ(ends, expected) << printable(text);
            for (const std::size_t blockSize :
                { std::size_t { 1 }, std::size_t { 3 }, text.size() + 1 }) {
                SCOPED_TRACE(blockSize);
                EXPECT_EQ(endsOfBlocks(text, blockSize), expectedEnds(text, blockSize))
                    << printable(text);
            }
        }
    }

    TEST(GameEnds, BlocksOfEverySizeFindWhatTheRuleFinds)
    {
        for (const std::string& text : sampleFiles()) {
            SCOPED_TRACE(printable(text.substr(0, 60)));
            for (const std::size_t blockSize :
                { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 16 }, std::size_t { 31 },
                    std::size_t { 64 }, std::size_t { 4096 }, std::size_t { 1 } << 20 }) {
                SCOPED_TRACE(blockSize);
                ASSERT_EQ(endsOfBlocks(text, blockSize), expectedEnds(text, blockSize));
            }
        }
    }

    // The tag reader, given the bytes up to an end and then the rest, stands outside any tag
    // at the end: a scan that ended there would count nothing more of a tag cut off.
    TEST(GameEnds, TheReaderStandsOutsideEveryTagAtAnEnd)
    {
        std::size_t checked = 0;
        for (const std::string& text : sampleFiles()) {
            SCOPED_TRACE(printable(text.substr(0, 60)));
            TagScanner scanner;
            ResultStore store;
            std::size_t at = 0;
            for (const std::size_t end : gameEndsLiterally(text)) {
                scanBlock(
                    scanner, store, [] {}, text.data() + at, end - at);
                at = end;
                ASSERT_TRUE(scanner.state == TagScanner::State::Outside
                    || scanner.state == TagScanner::State::Comment)
                    << "at " << end;
                ++checked;
            }
        }
        EXPECT_GT(checked, 500U); // the files have hundreds of games
    }

} // namespace
} // namespace varnok
