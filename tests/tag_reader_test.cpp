// The tag reader: one tiny game file per behaviour of the format with what it must leave
// written out by hand, read in blocks of every size; then real, example and generated files
// (clean and damaged) against the literal reading of the format; then read errors.
#include "pgn/tag_reader.h"

#include "game_generator.h"
#include "literal_reader.h"
#include "reader_check.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace varnok {
namespace {

    using namespace std::string_literals;
    using testing::checkTagReader;
    using testing::describe;
    using testing::LiteralDatabase;
    using testing::readLiterally;
    using testing::ScratchFile;

    // The five game counters of one row, copied field by field into the literal counters by
    // expectedText. They are zero by default, so a row that counts nothing can leave them out.
    struct Games {
        GameCount finished = 0;
        GameCount whiteWins = 0;
        GameCount blackWins = 0;
        GameCount draws = 0;
        GameCount unfinished = 0;
    };

    // One behaviour: a game file and everything the reader must leave after it.
    struct Case {
        // The text SCOPED_TRACE shows when the row fails. In the `read` of a FilterCase it is left
        // empty.
        const char* behaviour;
        // A std::string rather than a C string, so rows built with the s suffix keep their zero
        // bytes inside the file.
        std::string pgn;
        std::vector<std::string> names; // in index order
        // Each entry holds the lower index, the higher index, the lower one's wins, the draws and
        // the higher one's wins. For example { 1, 2, 0, 1, 1 } means one draw and one win for
        // program 2.
        std::vector<PairResults> pairs = {}; // low, high, low's wins, draws, high's wins
        // Finished, won by White, won by Black, drawn and unfinished, in the order of the Games
        // fields.
        Games games = {};
        // Index 0 is the letter A and index 4 is E. expectedText copies exactly these five.
        std::array<GameCount, 5> eco = {}; // A to E
        // Counts the calls of the handler given to the reader, which readText and the file reads
        // turn into a plain counter.
        GameCount badEco = 0; // ECO tags handed to the handler
    };

    // Builds the expected store by hand in a LiteralDatabase and renders it with the same describe
    // used on the reader's store. Each check then compares two strings, and a failure prints both
    // in full. Row names are appended in index order, the five counters are copied one by one, the
    // five ECO counts go in letter by letter, and the bad ECO count is set last.
    std::string expectedText(const Case& c)
    {
        LiteralDatabase expected;
        expected.names.insert(expected.names.end(), c.names.begin(), c.names.end());
        expected.pairs = c.pairs;
        expected.counters.finishedGames = c.games.finished;
        expected.counters.whiteWinCount = c.games.whiteWins;
        expected.counters.blackWinCount = c.games.blackWins;
        expected.counters.drawCount = c.games.draws;
        expected.counters.unfinishedCount = c.games.unfinished;
        for (std::size_t letter = 0; letter < 5; ++letter) {
            expected.counters.ecoCount[letter] = c.eco[letter];
        }
        expected.badEcoTags = c.badEco;
        return describe(expected);
    }

    // Reads `pgn` from memory in blocks of `blockSize` into a fresh store, then renders it the way
    // expectedText renders the row. A difference between block sizes therefore shows up as a text
    // mismatch.
    std::string readText(const std::string& pgn, std::size_t blockSize)
    {
        ResultStore store;
        GameCount badEco = 0;
        // Each call of the handler stands for one ECO tag the reader could not place, so the count
        // matches the row's badEco.
        readPgnText(
            store, pgn, [&badEco] { ++badEco; }, blockSize);
        return describe(store, badEco);
    }

    // One complete game: A as White beats B, with ECO B01 (one count for B). Several rows append a
    // return game to it. The "1-0" after the moves is move text, which a row shows is not read.
    const std::string GAME_AB = "[Event \"t\"]\n[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n"
                                "[ECO \"B01\"]\n\n1. e4 d5 1-0\n\n";
    // 100 bytes, longer than the 32 and 64 bytes the reader takes a tag in at once. A tag carrying
    // this name can never fit in one of those windows.
    const std::string LONG_NAME(100, 'w');

    // A row: the behaviour, the file, the names by index, the pairs (lower index, higher index,
    // the lower one's wins, draws, the higher one's wins) in the order of their programs, the
    // games (finished, won by White, won by Black, drawn, unfinished), the ECO counts A to E
    // and the number of bad ECO tags.
    const Case CASES[] = {
        { "an empty file", "", {} },
        { "one game with the usual tags", GAME_AB, { "A", "B" }, { { 1, 2, 1, 0, 0 } },
            { 1, 1, 0, 0, 0 }, { 0, 1, 0, 0, 0 } },
        { "colours reversed in the second game: the same pair, from the lower index",
            GAME_AB + "[White \"B\"]\n[Black \"A\"]\n[Result \"0-1\"]\n", { "A", "B" },
            { { 1, 2, 2, 0, 0 } }, { 2, 1, 1, 0, 0 }, { 0, 1, 0, 0, 0 } },
        { "Black before White: indices in order of first appearance",
            "[Black \"First\"]\n[White \"Second\"]\n[Result \"1/2-1/2\"]\n", { "First", "Second" },
            { { 1, 2, 0, 1, 0 } }, { 1, 0, 0, 1, 0 } },
        { "names compare byte for byte: letter case and a trailing blank",
            "[White \"Eng\"][Black \"eng\"][Result \"1-0\"]\n"
            "[White \"Eng \"][Black \"Eng\"][Result \"0-1\"]\n",
            { "Eng", "eng", "Eng " }, { { 1, 2, 1, 0, 0 }, { 1, 3, 1, 0, 0 } }, { 2, 1, 1, 0, 0 } },
        { "pairs met in any order are listed by their programs",
            "[White \"A\"][Black \"B\"][White \"C\"][Black \"D\"][Result \"1-0\"]\n"
            "[White \"B\"][Black \"A\"][Result \"1/2-1/2\"][White \"D\"][Result \"0-1\"]\n",
            { "A", "B", "C", "D" }, { { 1, 2, 0, 1, 0 }, { 1, 4, 1, 0, 0 }, { 3, 4, 1, 0, 0 } },
            { 3, 1, 1, 1, 0 } },
        { "a game without a White tag is charged to the previous White",
            "[White \"A\"][Black \"B\"][Result \"1-0\"]\n[Black \"C\"][Result \"1-0\"]\n",
            { "A", "B", "C" }, { { 1, 2, 1, 0, 0 }, { 1, 3, 1, 0, 0 } }, { 2, 2, 0, 0, 0 } },
        { "a Result tag before the names of its game is charged to the previous pair",
            "[White \"A\"][Black \"B\"][Result \"1-0\"]\n"
            "[Result \"0-1\"][White \"C\"][Black \"D\"]\n",
            { "A", "B", "C", "D" }, { { 1, 2, 1, 0, 1 } }, { 2, 1, 1, 0, 0 } },
        { "two Result tags in one game count twice",
            "[White \"A\"][Black \"B\"][Result \"1-0\"][Result \"1-0\"]\n", { "A", "B" },
            { { 1, 2, 2, 0, 0 } }, { 2, 2, 0, 0, 0 } },
        { "a Result before both programs are named counts nowhere, but its code judges ECO",
            "[Result \"*\"][ECO \"A00\"][White \"A\"][Result \"1-0\"][ECO \"B00\"]"
            "[Black \"B\"][Result \"1/2-1/2\"][ECO \"C00\"]\n",
            { "A", "B" }, { { 1, 2, 0, 1, 0 } }, { 1, 0, 0, 1, 0 }, { 0, 1, 1, 0, 0 } },
        { "an ECO tag before the first Result tag of the file counts",
            "[ECO \"D45\"][White \"A\"][Black \"B\"][Result \"1-0\"]\n", { "A", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 }, { 0, 0, 0, 1, 0 } },
        { "a program against itself: its games count, in no pair",
            "[White \"Self\"][Black \"Self\"][Result \"1-0\"]\n[Result \"1/2-1/2\"]"
            "[Black \"Other\"][Result \"0-1\"]\n",
            { "Self", "Other" }, { { 1, 2, 0, 0, 1 } }, { 3, 1, 1, 1, 0 } },
        { "the result token after the moves is not read",
            "[White \"A\"][Black \"B\"][Result \"*\"]\n1. e4 1-0 0-1 1/2-1/2\n", { "A", "B" }, {},
            { 0, 0, 0, 0, 1 } },
        { "Result values other than the four count nothing; the ECO tag after them counts",
            "[White \"A\"][Black \"B\"][Result \"1-0 \"][ECO \"C20\"][Result \"1:0\"][Result \"\"]"
            "[ECO \"D00\"][Result \"*\"][Result \"1-0x\"][ECO \"E00\"][Result \"1/2\"]"
            "[Result \"1/2-1/2 \"][Result \"1/2-1/2x\"][Result \"0-1\t\"][Result \"**\"]\n",
            { "A", "B" }, {}, { 0, 0, 0, 0, 1 }, { 0, 0, 1, 1, 1 } },
        { "an ECO tag after \"*\" is not counted, after a finished result it is",
            "[White \"A\"][Black \"B\"][Result \"*\"][ECO \"A00\"]\n[Result \"0-1\"][ECO "
            "\"A00\"]\n",
            { "A", "B" }, { { 1, 2, 0, 0, 1 } }, { 1, 0, 1, 0, 1 }, { 1, 0, 0, 0, 0 } },
        { "an ECO tag before its Result is judged by the previous game's",
            "[White \"A\"][Black \"B\"][Result \"*\"]\n[ECO \"E1\"][Result \"1-0\"]\n"
            "[ECO \"E\"][Result \"1-0\"]\n",
            { "A", "B" }, { { 1, 2, 2, 0, 0 } }, { 2, 2, 0, 0, 1 }, { 0, 0, 0, 0, 1 } },
        { "the first letter of an ECO value decides, capitals A to E only",
            "[ECO \"a00\"][ECO \"\"][ECO \"1\"][ECO \" B\"][ECO \"F00\"][ECO \"@\"][ECO \"E\"]"
            "[ECO \"Alekhine\"][ECO \"\0B\"][ECO \"C\0\"]"s,
            {}, {}, {}, { 1, 0, 1, 0, 1 }, 7 },
        { "a tag inside a comment is not read",
            "[White \"A\"][Black \"B\"]{ [White \"X\"] [%clk 0:01:00] }[Result \"1-0\"]\n",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a comment straight after a tag and straight after a bracket in a comment",
            "[White \"A\"]{[White \"X\"]}[Black \"B\"]{[Black \"Y\"][}[Result \"1-0\"]\n",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "braces do not nest: the first closing brace ends the comment",
            "{ a { b } [White \"A\"] } [Black \"B\"] [Result \"1-0\"]\n", { "A", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a closing brace outside a comment changes nothing",
            "} [White \"A\"] }} [Black \"B\"] [Result \"1-0\"]\n", { "A", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a file that ends in a comment",
            "[White \"A\"][Black \"B\"]{ [Result \"1-0\"] [Result \"0-1\"]", { "A", "B" } },
        { "a bracket in the move text starts a tag that swallows text up to the next quote",
            "[White \"A\"][Black \"B\"][Result \"1-0\"]\n1. e4 [%eval 0.3] 1-0\n\n"
            "[White \"C\"]\n[Black \"D\"]\n[Result \"0-1\"]\n",
            { "A", "B", "D" }, { { 1, 2, 1, 0, 0 }, { 1, 3, 0, 0, 1 } }, { 2, 1, 1, 0, 0 } },
        { "two blanks, a tab, small letters, a leading blank or more text: no White tag",
            "[White  \"Two\"][White\t\"Tab\"][white \"Small\"][ White \"Lead\"][WHITE \"Caps\"]"
            "[White X\"More\"][White\n\"Line\"][White \"A\"][Black \"B\"][Result \"1-0\"]\n",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "Result and ECO tags with two blanks, a tab or small letters are ignored",
            "[White \"A\"][Black \"B\"][Result  \"1-0\"][result \"0-1\"][Result\t\"1-0\"]"
            "[ECO  \"A00\"][eco \"A00\"][Eco \"x\"][ECO\t\"x\"]\n",
            { "A", "B" } },
        { "white space of any kind, or none, or other text between tags",
            "[White \"A\"]\t \n\v\f[Black \"B\"]x[Result \"1-0\"]", { "A", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a missing closing bracket loses the next tag",
            "[White \"A\"[Black \"B\"]\n[Black \"C\"]\n[Result \"1-0\"]\n", { "A", "C" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "the byte after the closing quote can be a brace and opens no comment",
            "[White \"A\"{[Black \"B\"][Result \"1-0\"]\n", { "A", "B" }, { { 1, 2, 1, 0, 0 } },
            { 1, 1, 0, 0, 0 } },
        { "an escaped quote ends the value, backslash kept, the rest passed over",
            "[White \"Deep \\\"Blue\\\"\"][Black \"B\"][Result \"1-0\"]\n", { "Deep \\", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "single quotes are no quotes: the tag name runs to the next double quote",
            "[White 'A'][Black \"B\"][White \"C\"][Black \"D\"][Result \"1-0\"]", { "C", "D" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "braces inside a tag value open no comment",
            "[White \"A{x\"][Black \"B}\"][Result \"1-0\"][Event \"{\"][Result \"0-1\"]\n",
            { "A{x", "B}" }, { { 1, 2, 1, 0, 1 } }, { 2, 1, 1, 0, 0 } },
        { "empty values: a program with the empty name",
            "[White \"\"][Black \"B\"][Result \"1/2-1/2\"]\n", { "", "B" }, { { 1, 2, 0, 1, 0 } },
            { 1, 0, 0, 1, 0 } },
        { "a quote straight after the bracket: an empty tag name",
            "[\"White \"][White \"A\"][Black \"B\"][Result \"1-0\"]\n", { "A", "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a file that ends right after a bracket", "[White \"A\"][Black \"B\"][Result \"1-0\"]\n[",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a file that ends inside a tag name", "[White \"A\"][Black \"B\"][Result \"1-0\"][Result",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a file that ends after a complete tag name: the empty value counts",
            "[White \"A\"][Black ", { "A", "" } },
        { "a file that ends after the opening quote", "[White \"A\"][Black \"B\"][White \"",
            { "A", "B", "" } },
        { "a file that ends inside a value still registers it", "[White \"A\"][Black \"Cut",
            { "A", "Cut" } },
        { "a file that ends after the closing quote", "[White \"A\"][Black \"B\"][Result \"0-1\"",
            { "A", "B" }, { { 1, 2, 0, 0, 1 } }, { 1, 0, 1, 0, 0 } },
        { "names of any length are kept whole",
            "[White \"" + LONG_NAME + "\"][Black \"B\"][Result \"1-0\"]", { LONG_NAME, "B" },
            { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a long tag name is no known tag",
            "[White" + std::string(50, ' ') + "\"X\"][White \"A\"][Black \"B\"][Result \"1-0\"]",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "a zero byte ends a tag value as in a C string",
            "[White \"Ze\0ro\"][Black \"B\"][Result \"1-0\0x\"][ECO \"\0C\"][Result \"0-1\0\"]"
            "[Black \"\0\"][Result \"1/2-1/2\"]\n"s,
            { "Ze", "B", "" }, { { 1, 2, 1, 0, 1 }, { 1, 3, 0, 1, 0 } }, { 3, 1, 1, 1, 0 }, {}, 1 },
        { "a zero byte ends a tag name: the known name before it counts, or none",
            "[White \0junk \"Q\"][Black \"B\"][Result \"1-0\"][White\0 \"C\"][Result\0\"0-1\"]"s,
            { "Q", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "zero bytes outside tags are passed over",
            "\0[White \"A\"]\0[Black \"B\"]\0{\0[White \"X\"]\0}\0[Result \"1-0\"]\0"s,
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "\"\\r\\n\" in a name is one line end, a lone \"\\r\" is a byte of it",
            "[White \"Two\r\nLines\"][Black \"Two\nLines\"][Result \"1-0\"][White \"CR\r\"]"
            "[Black \"CR\r\r\n\"][Result \"1/2-1/2\"]",
            { "Two\nLines", "CR\r", "CR\r\n" }, { { 2, 3, 0, 1, 0 } }, { 2, 1, 0, 1, 0 } },
        { "\"\\r\\n\" line ends all through the file",
            "[White \"A\"]\r\n[Black \"B\"]\r\n[Result \"1-0\"]\r\n\r\n1. e4 {a\r\n[White \"X\"]} "
            "1-0\r\n\r\n",
            { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
        { "bytes above 127 in names are kept",
            "[White \"Caf\xc3\xa9\"][Black \"\xff\x80\"][Result \"0-1\"]",
            { "Caf\xc3\xa9", "\xff\x80" }, { { 1, 2, 0, 0, 1 } }, { 1, 0, 1, 0, 0 } },
    };

    // Every block size from one byte, through the 32 and 64 bytes the reader takes a tag in
    // at once, to the default.
    const std::size_t BLOCK_SIZES[]
        = { 1, 2, 3, 4, 5, 7, 8, 13, 31, 32, 33, 63, 64, 65, 97, 128, DEFAULT_BLOCK_SIZE };

    // Each row is read from memory in every block size and once from a temporary file, and every
    // read must equal the hand-written text. A mismatch at one block size only points to state
    // that is lost where a block ends inside a tag.
    TEST(TagReader, EachBehaviourOfTheFormatInBlocksOfEverySize)
    {
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.behaviour);
            // Built once per row, since it does not depend on the block size.
            const std::string expected = expectedText(c);
            for (const std::size_t blockSize : BLOCK_SIZES) {
                // Nested under the row's trace, so a failure names both the behaviour and the
                // block size.
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                // EXPECT rather than ASSERT, so every block size that disagrees is reported, not
                // only the first.
                EXPECT_EQ(readText(c.pgn, blockSize), expected);
            }
            // The row's bytes in a temporary file; file.get() is the open stream that streamSource
            // wraps.
            const ScratchFile file(c.pgn);
            ResultStore store;
            GameCount badEco = 0;
            // readPgnTags answers with the text of a read failure, and the empty string means the
            // whole file was read. No block size is passed here, so the reader's own is used.
            EXPECT_EQ(readPgnTags(store, streamSource(file.get()), [&badEco] { ++badEco; }), "");
            // The file read must leave the same store and the same bad ECO count as the reads from
            // memory.
            EXPECT_EQ(describe(store, badEco), expected) << "from a file";
        }
    }

    // The same rows against the literal reading, also from a file and with "\r\n" line ends.
    TEST(TagReader, EachBehaviourOfTheFormatAsTheLiteralReadingHasIt)
    {
        // Every row is checked twice more: against the literal reading, and through
        // checkTagReader.
        for (const Case& c : CASES) {
            SCOPED_TRACE(c.behaviour);
            // The hand-written row and the literal reader must agree, so an error in either the
            // table or the literal reader shows up here.
            EXPECT_EQ(describe(readLiterally(c.pgn)), expectedText(c));
            // checkTagReader returns the first rule it finds broken, or the empty string when the
            // reader agrees with the literal reading in all the ways it tries.
            EXPECT_EQ(checkTagReader(c.pgn), "");
        }
    }

    // A tag of every length at every place of a block: ending as the block's last byte, just
    // before or after the 32 or 64 bytes that the reader takes a tag in at once, with a zero
    // byte or a carriage return last in its value, and followed by "]" or by the byte that a
    // missing "]" lets it swallow.
    TEST(TagReader, TagsOfEveryLengthEndingAtEveryPlaceOfABlock)
    {
        // How much of this tail counts depends on how the reader took the byte `after` and the
        // bytes before it. The expected text therefore comes from the literal reading, never from
        // a hand-written row.
        const std::string tail = "Black \"X\"] [Black \"X2\"]} [Black \"B\"][Result \"1-0\"]";
        // The s suffix matters for "\0"s: without it the literal would be an empty C string rather
        // than one zero byte.
        for (const std::string& valueEnd : { ""s, "\r"s, "\0"s }) {
            // ']' closes the tag normally. '[' and '{' are bytes that a missing closing bracket
            // leaves inside the tag.
            for (const char after : { ']', '[', '{' }) {
                // Values from empty to 70 bytes take the tag's end to before, onto and past both
                // the 32-byte and the 64-byte mark.
                for (std::size_t length = 0; length <= 70; ++length) {
                    const std::string tag
                        = "[White \"" + std::string(length, 'v') + valueEnd + "\"" + after;
                    // Block sizes equal to the two widths the reader takes a tag in at once, so a
                    // window and a block can end on the same byte.
                    for (const std::size_t blockSize : { std::size_t { 32 }, std::size_t { 64 } }) {
                        // Leading blanks shift the tag over every offset within a block. With
                        // blocks of 64, a pad of 63 puts the '[' as the block's last byte. Over
                        // all the loops this makes 3 × 3 × 71 × (32 + 64) = 61,344 inputs.
                        for (std::size_t pad = 0; pad < blockSize; ++pad) {
                            const std::string pgn = std::string(pad, ' ') + tag + tail;
                            // Far too many inputs to write out by hand, so each one is judged by
                            // the literal reading of the same bytes.
                            const std::string expected = describe(readLiterally(pgn));
                            // ASSERT stops at the first mismatch, so one broken shape does not
                            // print thousands of failures. The message gives the value length, the
                            // pad, the byte after and the block size, enough to rebuild the input.
                            ASSERT_EQ(readText(pgn, blockSize), expected)
                                << "value of " << length << " bytes after " << pad
                                << " blanks, then byte " << static_cast<int>(after)
                                << ", blocks of " << blockSize;
                        }
                    }
                }
            }
        }
    }

    // The reader must start at the stream's current position, not rewind to the start of the file.
    TEST(TagReader, ReadsFromTheFilesCurrentPosition)
    {
        // If this tag were read, a program named Skipped would be registered.
        const std::string skipped = "[White \"Skipped\"]";
        const ScratchFile file(skipped + "[White \"A\"][Black \"B\"][Result \"1-0\"]");
        // Moves the stream just past the skipped tag; fseek returns 0 when the move succeeds.
        ASSERT_EQ(std::fseek(file.get(), static_cast<long>(skipped.size()), SEEK_SET), 0);
        ResultStore store;
        // Blocks of 5 bytes with reading ahead switched on, so the position is honoured by the
        // read-ahead path as well.
        EXPECT_EQ(readPgnTags(store, streamSource(file.get()), [] {}, { 5, true }), "");
        // Index 0 is the unused empty entry, followed by A and B only.
        EXPECT_EQ(store.names, (std::vector<std::string> { "", "A", "B" }));
        EXPECT_EQ(store.counters.whiteWinCount, 1);
    }

    // Returns the text of what failed, or the empty string when the reader agrees with the literal
    // reading of the file.
    std::string checkFile(const std::filesystem::path& path)
    {
        // An empty result is reported as "no file", so a missing or empty test file fails instead
        // of passing without checking anything.
        const std::string bytes = testing::readFile(path);
        if (bytes.empty()) {
            return "no file " + path.string();
        }
        // Not a file that reads as nothing, where any reader would agree with any other.
        if (readLiterally(bytes).counters.finishedGames == 0) {
            return "no finished game in " + path.string();
        }
        // Runs the full comparison: block sizes, a file read and "\r\n" line ends.
        return checkTagReader(bytes);
    }

    TEST(TagReader, RealAndExampleFilesReadAsTheLiteralReadingHasThem)
    {
        // The example file shipped with the program is checked along with every .pgn file in the
        // test data directory.
        std::vector<std::filesystem::path> files = { testing::examplesDir() / "example.pgn" };
        for (const auto& entry : std::filesystem::directory_iterator(testing::testDataDir())) {
            if (entry.path().extension() == ".pgn") {
                files.push_back(entry.path());
            }
        }
        // At least the example and five data files must be there, so a moved or empty data
        // directory fails here instead of quietly checking less.
        ASSERT_GE(files.size(), 6u);
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            // Every file is checked even after one fails, and each failure is traced by its file
            // name.
            EXPECT_EQ(checkFile(file), "");
        }
    }

    // Sets only the number of games and programs; every other generator option keeps its default,
    // and callers change single fields afterwards.
    bench::GeneratorOptions generated(std::int64_t games, std::int32_t programs)
    {
        bench::GeneratorOptions options;
        options.games = games;
        options.programs = programs;
        return options;
    }

    TEST(TagReader, GeneratedFilesReadAsTheLiteralReadingHasThem)
    {
        struct Row {
            const char* name;
            bench::GeneratorOptions options;
        };
        std::vector<Row> rows;
        // 300 games among 16 programs in two clusters, with about 5% of games unfinished.
        rows.push_back({ "matches in two clusters", generated(300, 16) });
        rows.back().options.clusters = 2;
        rows.back().options.unfinishedShare = 0.05;
        // Opponents drawn at random instead of in matches.
        rows.push_back({ "random pairing", generated(600, 24) });
        rows.back().options.randomPairing = true;
        // "\r\n" line ends with a fixed seed, so the file is the same on each run.
        rows.push_back({ "\"\\r\\n\" line ends", generated(200, 12) });
        rows.back().options.crlf = true;
        rows.back().options.seed = 5;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const std::string text = bench::generateGamesText(row.options);
            const LiteralDatabase literal = readLiterally(text);
            // The generator's file holds what its options say.
            EXPECT_EQ(literal.names.size() - 1, static_cast<std::size_t>(row.options.programs));
            // Every generated game has exactly one Result that the literal reading counts, as
            // finished or unfinished.
            EXPECT_EQ(literal.counters.finishedGames + literal.counters.unfinishedCount,
                row.options.games);
            // With the generator's file confirmed, the reader must agree with the literal reading
            // of it.
            EXPECT_EQ(checkTagReader(text), "");
        }
    }

    // Finished games are counted in their pairs a batch at a time: a file of several batches
    // of games, and then some, leaves every game counted once, whatever batch it fell in; also
    // where the held games are counted early (countPendingGames, which gives the memory of the
    // batches back) and the scan goes on. Once the scan has ended, neither the scanner nor the
    // store holds memory for a batch.
    TEST(TagReader, GamesOfSeveralBatchesAreEachCountedOnce)
    {
        // 200,003 games of one line each. White is P(game % 97) and Black is P((7 · game + 3) %
        // 89), so the two sides share names. Game 0 is P0 against P3, winning 1-0, and game 3 is
        // P3 against P24 with "*".
        std::string text;
        std::vector<std::size_t> gameStarts;
        const char* const results[] = { "1-0", "0-1", "1/2-1/2", "*", "1-0" };
        for (int game = 0; game < 200003; ++game) {
            // The byte offset of each game, so the early counts can be cut exactly at a game's
            // start or a few bytes into it.
            gameStarts.push_back(text.size());
            text += "[White \"P" + std::to_string(game % 97) + "\"][Black \"P"
                + std::to_string((game * 7 + 3) % 89) + "\"][Result \"" + results[game % 5]
                + "\"]\n";
        }
        // Rendered once and shared by the plain read and all five cut reads.
        const std::string literal = describe(readLiterally(text));
        {
            ResultStore store;
            readPgnText(store, text, [] {});
            // Each game counted exactly once, as finished or unfinished: 200,003 in all.
            EXPECT_EQ(store.counters.finishedGames + store.counters.unfinishedCount, 200003);
            EXPECT_EQ(describe(store, 0), literal);
            // Once the read has ended, the store has handed back the memory of its batches.
            EXPECT_EQ(store.gamesInOrder.capacity(), 0u);
        }
        // Where the games are counted early: at the start, inside the first batch, about where
        // it fills (four games in five are finished), inside a tag and at the end.
        const struct {
            // Shown in the trace of a failing cut.
            const char* name;
            // The byte at which the scan stops for countPendingGames. Game 81,920 comes after
            // 65,536 finished games (81,920 × 4/5). gameStarts[150000] + 3 falls after "[Wh",
            // inside a tag.
            std::size_t at;
        } cuts[] = {
            { "at the start", 0 },
            { "inside the first batch", gameStarts[1000] },
            { "about where the first batch fills", gameStarts[81920] },
            { "inside a tag", gameStarts[150000] + 3 },
            { "at the end", text.size() },
        };
        for (const auto& cut : cuts) {
            SCOPED_TRACE(cut.name);
            ResultStore store;
            // Carries the reader's state from one scanBlock call to the next, including a tag that
            // a block ended inside.
            TagScanner scanner;
            constexpr std::size_t BLOCK = 65536;
            // Feeds the bytes [from, to) in blocks of BLOCK, the last block shorter. Since a cut
            // need not fall on a block boundary, the blocks after it start at other bytes than in
            // a plain read. An empty range makes no call.
            const auto scan = [&](std::size_t from, std::size_t to) {
                for (std::size_t at = from; at < to; at += BLOCK) {
                    scanBlock(
                        scanner, store, [] {}, text.data() + at, std::min(BLOCK, to - at));
                }
            };
            scan(0, cut.at);
            // Counts the games held so far while the scan is in the middle of the file, possibly
            // in the middle of a tag.
            countPendingGames(scanner, store);
            // Counting early gives the batch memory back at once, not only at the end of the scan.
            EXPECT_EQ(scanner.finishedGames.capacity(), 0u);
            scan(cut.at, text.size());
            // Ends the scan, including whatever the last block left unfinished.
            finishTagScan(scanner, store, [] {});
            // Wherever the early count fell, the store must match the literal reading, so no game
            // was counted twice or lost.
            EXPECT_EQ(describe(store, 0), literal);
            EXPECT_EQ(scanner.finishedGames.capacity(), 0u);
            EXPECT_EQ(store.gamesInOrder.capacity(), 0u);
            // None of the three batch buffers keeps any capacity after the scan.
            EXPECT_EQ(store.gamesPerRow.capacity(), 0u);
        }
    }

    // From some 33,000 programs on, the names of each piece of a block are looked up ahead of
    // the scan, from what looks like a White or Black tag: the first games of this file are
    // read without, the rest with it, among tags in comments, tags cut by a block's end and
    // names the reader changes ("\r\n", a zero byte, no closing quote before the next tag).
    TEST(TagReader, NamesLookedUpAheadAmongManyProgramsReadAsTheLiteralReadingHasThem)
    {
        // 40,000 programs, more than the some 33,000 from which names are looked up ahead.
        constexpr int PROGRAMS = 40000;
        std::string text;
        const char* const results[] = { "1-0", "0-1", "1/2-1/2", "*" };
        // 120,000 games. White runs through every program three times, and Black is spread by a
        // multiplier so that pairs vary.
        for (int game = 0; game < 3 * PROGRAMS; ++game) {
            const int white = game % PROGRAMS;
            const int black = (game * 7919 + 13) % PROGRAMS;
            text += "[White \"Engine " + std::to_string(white) + "\"]\n[Black \"Engine "
                + std::to_string(black) + "\"]\n[Result \"" + results[game % 4] + "\"]\n\n";
            // Game numbers ending in 001, 002 and 003 get damage after their tags, and every other
            // game gets a line of move text.
            switch (game % 1000) {
            case 1:
                // A White tag inside a comment, which must not register a program even when the
                // look-ahead sees it.
                text += "{ [White \"In a comment " + std::to_string(game) + "\"] } 1-0\n";
                break;
            case 2:
                text += "[White \"Cut\r\nby a line end\"][Black \"Zero\0byte\"]\n";
                break;
            case 3:
                // The White value has no closing quote on its line, so it runs on to the quote
                // that opens the Black value. The name registered is not the one written here.
                text += "[White \"No closing quote]\n[Black \"Engine 5\"][Result \"1-0\"]\n";
                break;
            default:
                // A result token in the move text, which the reader does not count.
                text += "1-0\n\n";
            }
        }
        // Judged by the literal reading, since the damaged games make the names too many to list
        // by hand.
        const std::string expected = describe(readLiterally(text));
        // One MiB, 65,536 + 7 and 4,093 bytes put the block ends at different places in the tags.
        for (const std::size_t blockSize : { std::size_t { 1 } << 20, std::size_t { 65536 + 7 },
                 std::size_t { 4093 } }) {
            SCOPED_TRACE(blockSize);
            ResultStore store;
            readPgnText(store, text, [] {}, blockSize);
            // The 40,000 engine names plus the names from the damaged games, which also proves the
            // look-ahead threshold was passed.
            EXPECT_GT(programCount(store), ProgramIndex { PROGRAMS });
            EXPECT_EQ(describe(store, 0), expected);
        }
    }

    // Names of megabytes, read in blocks of any size, come out whole (a "\r\n" in one read as
    // "\n", a zero byte ending one), and the scan keeps no buffer of their size once their tag
    // is read: the store's copy is the only one. (The buffer stayed, up to twice the longest
    // name.)
    TEST(TagReader, LongNamesAreReadWholeAndTheirBufferGivenUp)
    {
        // Three MiB of one byte: a single name far larger than any block used here.
        const std::string mega(3u << 20, 'm');
        const struct {
            const char* name;
            std::string text;
        } cases[] = {
            { "White and Black",
                "[White \"" + mega + "\"][Black \"b" + mega + "\"][Result \"1-0\"]" },
            { "a line end in one",
                "[White \"" + mega + "\r\n" + mega + "\"][Black \"B\"][Result \"0-1\"]" },
            { "a zero byte in one",
                "[White \"" + mega + "\0"s + mega + "\"][Black \"B\"][Result \"*\"]" },
            { "cut off by the end of the file", "[Black \"B\"][White \"" + mega },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string literal = describe(readLiterally(c.text));
            for (const std::size_t blockSize : { std::size_t { 4096 }, std::size_t { 1 } << 20 }) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                ResultStore store;
                TagScanner scanner;
                // Blocks are fed to scanBlock directly, so the scanner can be inspected after the
                // scan.
                for (std::size_t at = 0; at < c.text.size(); at += blockSize) {
                    scanBlock(
                        scanner, store, [] {}, c.text.data() + at,
                        std::min(blockSize, c.text.size() - at));
                }
                // Needed for the case that ends inside the value: the cut-off name is registered
                // only here.
                finishTagScan(scanner, store, [] {});
                EXPECT_EQ(describe(store, 0), literal);
                // After the tag, the scanner's value buffer is under 1 MiB, well below the 3 MiB
                // name, so it did not keep a copy of that size.
                EXPECT_LT(scanner.value.capacity(), std::size_t { 1 } << 20);
            }
        }
    }

    // Generated games with the bytes and pieces of tags that steer the reader dropped in at
    // random places: braces, brackets, quotes, zero bytes, carriage returns, clock annotations,
    // bad ECO values, missing brackets, cut-off and misspelt tags.
    TEST(TagReader, DamagedGeneratedFilesReadAsTheLiteralReadingHasThem)
    {
        // Single bytes that switch the reader's state, tag fragments that open or close values,
        // bad ECO values, misspelt and doubled-blank tags, a self game, and brace or bracket pairs
        // in odd order.
        const std::string inserts[] = { "{", "}", "[", "]", "\"", "\0"s, "\r", "\r\n", "\n",
            "[%clk 0:00:59]", "[White \"", "[Black \"X\r\nY\"]", "[Result \"", "[Result \"*\"]",
            "[Result \"1-0\"]", "[ECO \"x\"]", "[ECO \"", "\"]", "[White \"A\"", "{[White \"C\"]}",
            "[White \"Z\0\"]"s, "[Black \0x \"Q\"]"s, "[White  \"Two\"]", "[white \"w\"]", "[\"\"]",
            "\\\"", "[White \"Self\"][Black \"Self\"]", "}{", "]{" };
        for (const bool crlf : { false, true }) {
            SCOPED_TRACE(crlf ? "\"\\r\\n\" line ends" : "\"\\n\" line ends");
            // 80 games among 8 programs, small enough that about one insert per 100 bytes damages
            // most games.
            bench::GeneratorOptions options = generated(80, 8);
            options.crlf = crlf;
            // A different fixed seed for each line ending, both repeatable from run to run.
            options.seed = crlf ? 7 : 8;
            const std::string clean = bench::generateGamesText(options);
            std::string damaged;
            std::uint64_t state = options.seed;
            for (std::size_t pos = 0; pos < clean.size();) {
                // A linear congruential step on unsigned 64-bit arithmetic, which wraps modulo
                // 2^64, so a seed gives the same damage on every run.
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // The high bits give 0 to 199, so 1 to 200 clean bytes are copied between inserts.
                const std::size_t step = 1 + (state >> 33) % 200;
                // append stops at the end of `clean`, so the last step may copy fewer bytes than
                // `step`.
                damaged.append(clean, pos, step);
                pos += step;
                // A separate range of the same state picks the insert. An insert follows every
                // piece, including the last one.
                damaged += inserts[(state >> 20) % std::size(inserts)];
            }
            // The damage reaches the reader: bad ECO tags, and other programs and counts.
            const LiteralDatabase literal = readLiterally(damaged);
            // At least one bad ECO tag, which shows the inserted ECO values reached the reader.
            EXPECT_GT(literal.badEcoTags, 0);
            // The damage changed what the file reads as, so agreement below is not just agreement
            // on the clean file.
            EXPECT_NE(describe(literal), describe(readLiterally(clean)));
            // The damaged bytes must satisfy every check the clean files pass.
            EXPECT_EQ(checkTagReader(damaged), "");
        }
    }

    // Renders each entry as "white-black:whiteWins/draws/blackWins" by index. For example,
    // "2-1:0/0/1" means Black (program 1) won one game against White (program 2).
    std::vector<std::string> shown(const std::vector<ColouredGames>& list)
    {
        std::vector<std::string> text;
        for (const ColouredGames& g : list) {
            text.push_back(std::to_string(g.white) + "-" + std::to_string(g.black) + ":"
                + std::to_string(g.whiteWins) + "/" + std::to_string(g.draws) + "/"
                + std::to_string(g.blackWins));
        }
        return text;
    }

    // The games by colour as the reader counts them: White's wins, draws, Black's wins of
    // every White and Black (by index), in blocks of every size and from a file.
    TEST(TagReader, GamesByColourOfEachWhiteAndBlack)
    {
        // Each row gives the file and the coloured games it must leave, in the order colouredGames
        // lists them.
        const struct {
            const char* behaviour;
            std::string pgn;
            std::vector<std::string> coloured;
        } cases[] = {
            { "a game and its return game: one pair, two colourings",
                GAME_AB + "[White \"B\"]\n[Black \"A\"]\n[Result \"0-1\"]\n",
                { "1-2:1/0/0", "2-1:0/0/1" } },
            { "Black named before White: the colours are those of the tags",
                "[Black \"First\"]\n[White \"Second\"]\n[Result \"1/2-1/2\"]\n", { "2-1:0/1/0" } },
            { "a game against itself and an unfinished game have no colouring",
                "[White \"S\"][Black \"S\"][Result \"1-0\"][Black \"O\"][Result \"*\"]"
                "[Result \"0-1\"]\n",
                { "1-2:0/0/1" } },
            { "a game without a White tag is White's of the previous game; then C against C",
                "[White \"A\"][Black \"B\"][Result \"1-0\"]\n[Black \"C\"][Result \"1/2-1/2\"]\n"
                "[White \"C\"][Result \"1/2-1/2\"][Result \"1-0\"]\n",
                { "1-2:1/0/0", "1-3:0/1/0" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.behaviour);
            for (const std::size_t blockSize : BLOCK_SIZES) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                ResultStore store;
                // The store is told to keep colours before reading, and colouredGames reports them
                // afterwards.
                store.keepColours = true;
                readPgnText(
                    store, c.pgn, [] {}, blockSize);
                // In the third row, S against S (1-0) is a self game, and "*" is unfinished. Only
                // the final "0-1", S as White against O, is coloured: "1-2:0/0/1".
                EXPECT_EQ(shown(colouredGames(store)), c.coloured);
            }
            const ScratchFile file(c.pgn);
            ResultStore store;
            store.keepColours = true;
            // The file read must give the same colourings as every block size from memory.
            EXPECT_EQ(readPgnTags(store, streamSource(file.get()), [] {}), "");
            EXPECT_EQ(shown(colouredGames(store)), c.coloured) << "from a file";
        }
    }

    // One behaviour of a name filter: its files, a game file, and everything the reader must
    // leave after it, with the names of the files that no game used.
    struct FilterCase {
        // Left empty; the trace uses the row's own behaviour instead.
        const char* behaviour;
        // Each line holds a name to use followed by its other names, separated by commas. A name
        // in double quotes may contain a comma.
        std::string aliases; // the aliases file
        // None, Include or Exclude. With None, the listed file is ignored.
        NameFilter::List list;
        // One name per line, read as an include or an exclude list according to `list`.
        std::string listed; // the include or exclude file
        // Only its file and its expectations are used.
        Case read; // its `behaviour` unused
        // Other names in the aliases file that no counted game used.
        std::vector<std::string> unusedAliases = {};
        // Names in the listed file that no counted game used.
        std::vector<std::string> unusedListed = {};
    };

    const FilterCase FILTER_CASES[] = {
        { "another name reads as the name to use: one program under both",
            "Stockfish,SF,Stockfish 16\n", NameFilter::List::None, "",
            { "",
                "[White \"SF\"][Black \"Komodo\"][Result \"1-0\"]\n"
                "[White \"Komodo\"][Black \"Stockfish 16\"][Result \"1/2-1/2\"]\n"
                "[White \"Stockfish\"][Black \"Komodo\"][Result \"0-1\"]\n",
                { "Stockfish", "Komodo" }, { { 1, 2, 1, 1, 1 } }, { 3, 1, 1, 1, 0 } } },
        { "a program against another name of itself: a game in no pair", "A,A2\n",
            NameFilter::List::None, "",
            { "",
                "[White \"A\"][Black \"A2\"][Result \"1-0\"]\n"
                "[White \"A2\"][Black \"B\"][Result \"0-1\"]\n",
                { "A", "B" }, { { 1, 2, 0, 0, 1 } }, { 2, 1, 1, 0, 0 } } },
        { "a name with a comma, in double quotes", "\"Deep Blue\",\"Deep, Blue\"\n",
            NameFilter::List::None, "",
            { "", "[White \"Deep, Blue\"][Black \"K\"][Result \"1-0\"]\n", { "Deep Blue", "K" },
                { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } } },
        { "no game of an excluded program counts, not even its ECO tag", "",
            NameFilter::List::Exclude, "B\n",
            { "",
                "[White \"A\"][Black \"B\"][Result \"1-0\"][ECO \"A00\"]\n"
                "[White \"C\"][Black \"A\"][Result \"0-1\"][ECO \"B00\"]\n"
                "[White \"B\"][Black \"C\"][Result \"*\"][ECO \"x\"]\n"
                "[White \"A\"][Black \"C\"][Result \"1/2-1/2\"][ECO \"C00\"]\n",
                { "C", "A" }, { { 1, 2, 0, 1, 1 } }, { 2, 0, 1, 1, 0 }, { 0, 1, 1, 0, 0 } } },
        { "an ECO tag before its Result is judged by the last Result that counted", "",
            NameFilter::List::Exclude, "X\n",
            { "",
                "[White \"A\"][Black \"B\"][Result \"1-0\"]\n"
                "[White \"X\"][Black \"A\"][Result \"*\"]\n"
                "[White \"B\"][Black \"A\"][ECO \"D00\"][Result \"1-0\"]\n",
                { "A", "B" }, { { 1, 2, 1, 0, 1 } }, { 2, 2, 0, 0, 0 }, { 0, 0, 0, 1, 0 } } },
        { "an alias of an excluded name is excluded", "B,B2\n", NameFilter::List::Exclude, "B\n",
            { "",
                "[White \"A\"][Black \"B2\"][Result \"1-0\"]\n"
                "[White \"C\"][Black \"A\"][Result \"0-1\"]\n",
                { "C", "A" }, { { 1, 2, 0, 0, 1 } }, { 1, 0, 1, 0, 0 } } },
        { "only games between two included programs count, named through the aliases", "Alpha,A1\n",
            NameFilter::List::Include, "A1\nGamma\n",
            { "",
                "[White \"Beta\"][Black \"Alpha\"][Result \"1-0\"]\n"
                "[White \"Gamma\"][Black \"A1\"][Result \"0-1\"]\n"
                "[White \"Alpha\"][Black \"Gamma\"][Result \"1-0\"]\n",
                { "Gamma", "Alpha" }, { { 1, 2, 0, 0, 2 } }, { 2, 1, 1, 0, 0 } } },
        { "the names of the files that no game used", "A,A1,A2\nB,B1\n", NameFilter::List::Include,
            "A\nB\nZed\nA2\n",
            { "", "[White \"A1\"][Black \"B\"][Result \"1-0\"]\n", { "A", "B" },
                { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
            { "A2", "B1" }, { "Zed" } },
        { "programs are registered by the first game of theirs that counts, in tag order", "",
            NameFilter::List::Exclude, "X\n",
            { "",
                "[White \"X\"][Black \"A\"][Result \"1-0\"]\n"
                "[Black \"B\"][White \"A\"][Result \"0-1\"]\n",
                { "B", "A" }, { { 1, 2, 1, 0, 0 } }, { 1, 0, 1, 0, 0 } } },
        { "a game without a Result tag registers nobody", "", NameFilter::List::Exclude, "X\n",
            { "",
                "[White \"A\"][Black \"C\"]\n\n1. e4\n\n"
                "[White \"B\"][Black \"A\"][Result \"1-0\"]\n",
                { "B", "A" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 } },
            {}, { "X" } },
        { "a Result other than the four registers the two programs and counts nothing", "",
            NameFilter::List::Exclude, "X\n",
            { "", "[White \"A\"][Black \"B\"][Result \"?\"][ECO \"E00\"]\n", { "A", "B" }, {}, {},
                { 0, 0, 0, 0, 1 } },
            {}, { "X" } },
        { "an include file without names leaves every game out", "", NameFilter::List::Include, "",
            { "", GAME_AB, {} } },
        { "an empty line is no name, a \"\\r\\n\" line end reads as \"\\n\"", "",
            NameFilter::List::Include, "A\r\n\r\nB\r\n",
            { "", GAME_AB + "[White \"\"][Black \"A\"][Result \"1-0\"][ECO \"C00\"]\n",
                { "A", "B" }, { { 1, 2, 1, 0, 0 } }, { 1, 1, 0, 0, 0 }, { 0, 1, 0, 0, 0 } } },
        { "names longer than a tag read at once, through an alias and not",
            "Short," + LONG_NAME + "\n", NameFilter::List::None, "",
            { "",
                "[White \"" + LONG_NAME + "\"][Black \"" + LONG_NAME
                    + "b\"][Result \"1-0\"]\n"
                      "[White \""
                    + LONG_NAME + "b\"][Black \"C\"][Result \"0-1\"]\n",
                { "Short", LONG_NAME + "b", "C" }, { { 1, 2, 1, 0, 0 }, { 2, 3, 0, 0, 1 } },
                { 2, 1, 1, 0, 0 } } },
    };

    // Builds a new filter on each call, so each read starts from a filter that no earlier read has
    // used. An empty answer from addAliases or addList means the file was accepted.
    NameFilter filterOf(const FilterCase& c)
    {
        NameFilter filter;
        EXPECT_EQ(addAliases(filter, c.aliases, "aliases.csv"), "");
        // The list is added only when the row has one, so the plain alias rows read without any
        // list.
        if (c.list != NameFilter::List::None) {
            EXPECT_EQ(addList(filter, c.list, c.listed), "");
        }
        return filter;
    }

    // The read's expected text, plus the unused names when the row expects any.
    std::string expectedText(const FilterCase& c)
    {
        const std::string read = expectedText(c.read);
        // With no unused names expected, the plain read text is the whole expectation.
        if (c.unusedAliases.empty() && c.unusedListed.empty()) {
            return read;
        }
        // describe renders a LiteralDatabase that holds only the unused names. Everything before
        // its " unused:" part describes an empty database and is cut off before the rest is
        // appended.
        LiteralDatabase unused;
        unused.unusedAliases = c.unusedAliases;
        unused.unusedListed = c.unusedListed;
        const std::string text = describe(unused);
        return read + text.substr(text.find(" unused:"));
    }

    TEST(TagReader, EachBehaviourOfANameFilterInBlocksOfEverySize)
    {
        for (const FilterCase& c : FILTER_CASES) {
            SCOPED_TRACE(c.behaviour);
            const std::string expected = expectedText(c);
            for (const std::size_t blockSize : BLOCK_SIZES) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize));
                ResultStore store;
                // A fresh filter for every block size, so the unused names reflect this read
                // alone.
                store.filter = filterOf(c);
                GameCount badEco = 0;
                readPgnText(
                    store, c.read.pgn, [&badEco] { ++badEco; }, blockSize);
                // The unused names are part of the text, so a name wrongly marked as used fails
                // here.
                EXPECT_EQ(describe(store, badEco), expected);
            }
            const ScratchFile file(c.read.pgn);
            ResultStore store;
            store.filter = filterOf(c);
            GameCount badEco = 0;
            // The file read must leave the same store, bad ECO count and unused names as the reads
            // from memory.
            EXPECT_EQ(readPgnTags(store, streamSource(file.get()), [&badEco] { ++badEco; }), "");
            EXPECT_EQ(describe(store, badEco), expected) << "from a file";
        }
    }

    // The same rows as the literal reading has them.
    TEST(TagReader, EachBehaviourOfANameFilterAsTheLiteralReadingHasIt)
    {
        for (const FilterCase& c : FILTER_CASES) {
            SCOPED_TRACE(c.behaviour);
            // The list kind comes from the row. The aliases and names are filled in below from the
            // real filter.
            testing::LiteralFilter filter { {}, c.list, {} };
            const NameFilter real = filterOf(c);
            // The literal filter takes each alias pair and each listed name from what the real
            // filter parsed. Both readers then see the same names after quoting and line ends are
            // handled, and only the reading of games is compared.
            for (const NameFilter::Place alias : real.aliases) {
                filter.aliases.emplace_back(
                    nameAt(real, alias), nameAt(real, real.names[alias].toUse));
            }
            for (const NameFilter::Place listed : real.listed) {
                filter.listed.emplace_back(nameAt(real, listed));
            }
            // The literal reading through this filter must give the hand-written row, unused names
            // included.
            EXPECT_EQ(describe(readLiterally(c.read.pgn, filter)), expectedText(c));
        }
    }

    // The games of a well-formed file one by one, with the values of their White and Black
    // tags: a game begins at a tag line after a line that is no tag line.
    struct SplitGame {
        // The game's lines, joined unchanged, so concatenating every game gives back the file.
        std::string text;
        std::string white;
        std::string black;
    };

    // Splits `text` into games, taking the White and Black values from lines that start with those
    // tags.
    std::vector<SplitGame> gamesOf(const std::string& text)
    {
        std::vector<SplitGame> games;
        // Whether the previous line was a tag line.
        bool inHeader = false;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            // The end includes the '\n'. A last line without one runs to the end of the text.
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string line = text.substr(at, end - at);
            // The line is never empty here, since `at` is inside the text.
            const bool tagLine = line[0] == '[';
            // A tag line after a line that is not a tag line, or at the very start, opens a new
            // game.
            if (tagLine && !inHeader) {
                games.emplace_back();
            }
            inHeader = tagLine;
            // Text before the first tag line becomes a game of its own, with empty names.
            if (games.empty()) {
                games.emplace_back(); // text before the first game
            }
            for (const char* tag : { "[White \"", "[Black \"" }) {
                // rfind at position 0 tests whether the line starts with the tag.
                if (line.rfind(tag, 0) == 0) {
                    // The value runs to the next quote on the line. Without a quote, the substring
                    // takes the rest of the line.
                    const std::size_t from = std::strlen(tag);
                    (tag[1] == 'W' ? games.back().white : games.back().black)
                        = line.substr(from, line.find('"', from) - from);
                }
            }
            // Lines are kept whole, line end included.
            games.back().text += line;
            at = end;
        }
        return games;
    }

    // `text` without the games that `filter` leaves out, and the other names of the rest
    // replaced by their names to use.
    std::string reducedBy(const std::string& text, const testing::LiteralFilter& filter)
    {
        // The name to use of the first alias entry naming `name`, or `name` itself when no entry
        // names it.
        const auto nameToUse = [&filter](const std::string& name) {
            for (const auto& [other, toUse] : filter.aliases) {
                if (other == name) {
                    return toUse;
                }
            }
            return name;
        };
        // A name counts as listed when it and some listed entry have the same name to use. None
        // keeps every name, Include keeps the listed ones and Exclude keeps the rest.
        const auto kept = [&](const std::string& name) {
            bool listed = false;
            for (const std::string& entry : filter.listed) {
                listed = listed || nameToUse(entry) == nameToUse(name);
            }
            return filter.list == NameFilter::List::None
                || (filter.list == NameFilter::List::Include) == listed;
        };
        std::string reduced;
        for (SplitGame& game : gamesOf(text)) {
            // A game is dropped if either side is left out. The text before the first game, with
            // its empty names, is kept only if the empty name passes.
            if (!kept(game.white) || !kept(game.black)) {
                continue;
            }
            // The first White and the first Black tag of the game get the name to use, so aliases
            // in the reduced file are already merged.
            for (const auto& [tag, name] :
                { std::pair { "[White \"", game.white }, std::pair { "[Black \"", game.black } }) {
                const std::string from = tag + name + "\"";
                const std::size_t at = game.text.find(from);
                if (at != std::string::npos) {
                    game.text.replace(at, from.size(), tag + nameToUse(name) + "\"");
                }
            }
            // Kept games stay in their order, so programs are registered in the same order as in
            // the filtered read.
            reduced += game.text;
        }
        return reduced;
    }

    // A well-formed file read through a filter leaves the store of the same file with the
    // games of the programs left out deleted and the other names replaced by the names to use,
    // so every report of the run is that file's: the programs, their order, the pairs, the
    // counters, the ECO letters, the games by colour. Real files and generated ones, under
    // each filter that the checks of the reader make of their names.
    TEST(TagReader, AFilteredFileReadsAsTheFileWithoutItsLeftOutGames)
    {
        // Every data file, the example file and two generated files.
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(testing::testDataDir())) {
            if (entry.path().extension() == ".pgn") {
                files.emplace_back(
                    entry.path().filename().string(), testing::readFile(entry.path()));
            }
        }
        files.emplace_back(
            "example.pgn", testing::readFile(testing::examplesDir() / "example.pgn"));
        // 400 games among 20 programs, with about a tenth unfinished.
        bench::GeneratorOptions options = generated(400, 20);
        options.unfinishedShare = 0.1;
        files.emplace_back("generated", bench::generateGamesText(options));
        // The second generated file adds "\r\n" line ends and random pairing to the same options.
        options.crlf = true;
        options.randomPairing = true;
        files.emplace_back(
            "generated with \"\\r\\n\" line ends", bench::generateGamesText(options));
        for (const auto& [name, text] : files) {
            SCOPED_TRACE(name);
            const LiteralDatabase whole = readLiterally(text);
            bool someLeft = false;
            // Each filter comes with a description for the trace and is built from the names of
            // the whole file.
            for (const auto& [what, filter] : testing::filtersOf(whole.names)) {
                SCOPED_TRACE(what);
                const std::string reduced = reducedBy(text, filter);
                // The filter leaves some games out, or merges programs.
                const LiteralDatabase left = readLiterally(reduced);
                // A filter that changed nothing would make the comparison below say nothing.
                EXPECT_TRUE(left.counters.finishedGames < whole.counters.finishedGames
                    || left.names.size() < whole.names.size());
                // Records that at least one filter leaves some finished game, checked after the
                // loop.
                someLeft = someLeft || left.counters.finishedGames > 0;
                ResultStore filtered;
                filtered.keepColours = true;
                // The same filter in the reader's own form.
                filtered.filter = testing::nameFilterOf(filter);
                GameCount badEco = 0;
                readPgnText(filtered, text, [&badEco] { ++badEco; });
                // Replaced by an empty filter before rendering, so the names the filter did not
                // use are left out of the comparison.
                filtered.filter = NameFilter {}; // its unused names are not the question here
                ResultStore ofReduced;
                ofReduced.keepColours = true;
                GameCount reducedBadEco = 0;
                readPgnText(ofReduced, reduced, [&reducedBadEco] { ++reducedBadEco; });
                // Both stores keep colours, so the comparison covers the programs, their order,
                // the pairs, the counters, the ECO letters and the games by colour.
                EXPECT_EQ(describe(filtered, badEco), describe(ofReduced, reducedBadEco));
            }
            // Each file must have some filter that keeps a finished game, or every comparison was
            // between empty stores.
            EXPECT_TRUE(someLeft) << "every filter leaves every game out";
        }
    }

    // The failure of reading the stream, in one thread and with reading ahead.
    [[maybe_unused]] std::string failureOf(std::FILE* file)
    {
        // The answers of both reads, each followed by ';'. The function closes `file` when it is
        // done.
        std::string failures;
        for (const bool ahead : { false, true }) {
            // Each read starts from the beginning of the stream.
            std::rewind(file);
            ResultStore store;
            // Blocks of 4,096 bytes, once without and once with reading ahead. The answer is the
            // failure text, or empty after a full read.
            failures += readPgnTags(store, streamSource(file), [] {}, { 4096, ahead }) + ";";
        }
        std::fclose(file);
        return failures;
    }

    TEST(TagReader, ReadErrorsAreReportedAsSuch)
    {
#if defined(__linux__)
        // A directory opens as a stream on Linux, and reading it fails.
        const testing::TempDir directory;
        // On Linux, fopen succeeds on a directory; only the reads fail.
        std::FILE* file = std::fopen(directory.path().string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Both reading modes must report the system's message for a directory, not an empty answer
        // or a partial read.
        EXPECT_EQ(failureOf(file), "Is a directory;Is a directory;") << "a directory";
        // The process's own memory from address 0, which is never mapped.
        file = std::fopen("/proc/self/mem", "rb");
        ASSERT_NE(file, nullptr);
        // Reading at offset 0 of the process's memory fails with an input/output error in both
        // modes.
        EXPECT_EQ(failureOf(file), "Input/output error;Input/output error;") << "/proc/self/mem";
#else
        // On other systems the test is skipped rather than passed.
        GTEST_SKIP() << "no stream here that opens and then fails to read";
#endif
    }

} // namespace
} // namespace varnok
