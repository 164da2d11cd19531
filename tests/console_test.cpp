// The console's input: answers with "\r\n" line ends read exactly like answers with "\n", on
// every platform, and the odd bytes that are no line end stay what they are; what a number
// is; a line on the error stream after a line left open.
#include "platform/console.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;

    std::string shown(int c)
    {
        if (c == EOF) {
            return "EOF";
        }
        if (c == '\n') {
            return "\\n";
        }
        if (c == '\r') {
            return "\\r";
        }
        return std::string(1, static_cast<char>(c));
    }

    // The reads of a rating run, in its order: a key among the menu's and the line end, the file
    // name, two numbers, then two pauses of one byte; what each one got, then what is left of
    // the input.
    std::string dialogueOf(const std::string& input)
    {
        MemoryConsole memory(input);
        Console& console = memory.console;
        std::string got = "key " + shown(readKeyAmong(console, "123\n"));
        std::string line;
        got += readLine(console, line) ? " | line [" + line + "]" : " | line EOF";
        for (int i = 0; i < 2; ++i) {
            const std::optional<std::int32_t> number = readInt(console, "");
            got += number ? " | number " + std::to_string(*number) : " | number EOF";
        }
        for (int i = 0; i < 2; ++i) {
            got += " | byte " + shown(readChar(console));
        }
        return got + " | left [" + memory.remainingInput() + "]";
    }

    std::string withWindowsLineEnds(const std::string& text)
    {
        std::string out;
        for (const char c : text) {
            if (c == '\n') {
                out += '\r';
            }
            out += c;
        }
        return out;
    }

    TEST(Console, WindowsLineEndsReadLikeUnixOnes)
    {
        struct Row {
            const char* name;
            std::string input; // with "\n" line ends; read again with "\r\n"
            std::string dialogue;
        };
        const std::vector<Row> rows = {
            { "key and name on one line", "1games\n2000\n20\nxy",
                "key 1 | line [games] | number 2000 | number 20 | byte \\n | byte x | left [y]" },
            { "empty lines before the name", "1\n\ngames\n2000 20\n\n",
                "key 1 | line [games] | number 2000 | number 20 | byte \\n | byte \\n | left []" },
            { "blanks in the name, a refused number", "2\n my games \nabc 5\n7\n8",
                "key 2 | line [ my games ] | number 7 | number 8 | byte EOF | byte EOF | left []" },
            { "input ends at the name", "1\n\n",
                "key 1 | line EOF | number EOF | number EOF | byte EOF | byte EOF | left []" },
            { "the key is a line end", "\ngames\n1\n2\n",
                "key \\n | line [games] | number 1 | number 2 | byte \\n | byte EOF | left []" },
            { "other bytes before the key are passed over", "x0\r4 1games\n1\n2\n",
                "key 1 | line [games] | number 1 | number 2 | byte \\n | byte EOF | left []" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(dialogueOf(row.input), row.dialogue);
            EXPECT_EQ(dialogueOf(withWindowsLineEnds(row.input)), row.dialogue);
        }
    }

    TEST(Console, BytesThatAreNoLineEnd)
    {
        struct Row {
            const char* name;
            std::string input;
            std::string dialogue;
        };
        const std::vector<Row> rows = {
            { "a lone \\r inside the name stays", "1a\rb\r\n1\n2\n",
                "key 1 | line [a\rb] | number 1 | number 2 | byte \\n | byte EOF | left []" },
            { "a lone \\r at the end of the input stays", "1games\r",
                "key 1 | line [games\r] | number EOF | number EOF | byte EOF | byte EOF | left "
                "[]" },
            { "a lone \\r ends a number and goes with it", "1g\n12\r34\rx\n",
                "key 1 | line [g] | number 12 | number 34 | byte x | byte \\n | left []" },
            { "\\r\\r\\n is a \\r and a line end", "1g\r\r\n5\n6\n",
                "key 1 | line [g\r] | number 5 | number 6 | byte \\n | byte EOF | left []" },
            { "a Ctrl-Z byte is no end of input", "1\x1a\n5\n6\n\x1a",
                "key 1 | line [\x1a] | number 5 | number 6 | byte \\n | byte \x1a | left []" },
            { "a zero byte ends the name's text, its line goes on",
                "1ga\0me\0s\r\n5\n6\n"s,
                "key 1 | line [ga] | number 5 | number 6 | byte \\n | byte EOF | left []" },
            { "a line of a zero byte is no empty line", "1\n\0\n5\n6\n"s,
                "key 1 | line [] | number 5 | number 6 | byte \\n | byte EOF | left []" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(dialogueOf(row.input), row.dialogue);
        }
    }

    // The numbers of the command line and of the prompts: an empty word is no number (it is
    // no 0: a script's unset variable), nor is anything around or beside the digits. A prompt
    // never gets an empty word: empty lines and blanks before an answer are passed over, the
    // prompt shown once.
    TEST(Console, WhatIsANumber)
    {
        const struct {
            std::string word;
            std::optional<double> decimal;
            std::optional<std::int32_t> whole;
        } rows[] = {
            { "", std::nullopt, std::nullopt },
            { "0", 0.0, 0 },
            { "-2147483648", -2147483648.0, INT32_MIN },
            { "2147483648", 2147483648.0, std::nullopt },
            { "+12", 12.0, 12 },
            { "-2.5", -2.5, std::nullopt },
            { "1e3", 1000.0, std::nullopt },
            { ".5", 0.5, std::nullopt },
            { "+", std::nullopt, std::nullopt },
            { "-", std::nullopt, std::nullopt },
            { ".", std::nullopt, std::nullopt },
            { "e", std::nullopt, std::nullopt },
            { " 5", std::nullopt, std::nullopt },
            { "5 ", std::nullopt, std::nullopt },
            { "0x10", std::nullopt, std::nullopt },
            { "inf", std::nullopt, std::nullopt },
            { "nan", std::nullopt, std::nullopt },
            { "1e999", std::nullopt, std::nullopt },
            { "5\0"s, std::nullopt, std::nullopt },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE("'" + row.word + "'");
            EXPECT_EQ(parseDecimalNumber(row.word), row.decimal);
            EXPECT_EQ(parseWholeNumber(row.word), row.whole);
        }
        for (const char* input : { "\n\n7\n", " \t\n  7\n", "\r\n7\r\n" }) {
            SCOPED_TRACE(input);
            MemoryConsole memory(input);
            EXPECT_EQ(readDouble(memory.console, "Elo = "), 7.0);
            EXPECT_EQ(memory.output(), "Elo = ");
        }
    }

    // A line on the error stream comes after what the output shows, on a line of its own: a
    // stage's line left open is ended first, a line already ended gets nothing, nor does a
    // prompt's line that an answer read from the input has ended. Both streams here go into
    // one file, as "2>&1" sends them.
    TEST(Console, ALineOnTheErrorStreamEndsAnOpenLineFirst)
    {
        const struct {
            const char* name;
            std::string input;
            std::string printed; // before the line on the error stream
            bool answered; // a number was read after it
            std::string together;
        } rows[] = {
            { "a stage's line left open", "", "Calculating ELO ratings... ", false,
                "Calculating ELO ratings... \nvarnok: wrong\n" },
            { "a line ended", "", "Reading g.pgn... 2 programs, 1 games\n", false,
                "Reading g.pgn... 2 programs, 1 games\nvarnok: wrong\n" },
            { "nothing printed", "", "", false, "varnok: wrong\n" },
            { "a prompt answered", "20\n", "Minimum number of games = ", true,
                "Minimum number of games = varnok: wrong\n" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            const TempDir dir;
            const std::string both = (dir / "both").string();
            MemoryConsole memory(row.input);
            Console& console = memory.console;
            console.out = std::fopen(both.c_str(), "ab");
            console.err = std::fopen(both.c_str(), "ab");
            ASSERT_NE(console.out, nullptr);
            ASSERT_NE(console.err, nullptr);
            writeConsole(console, row.printed);
            if (row.answered) {
                EXPECT_EQ(readInt(console, ""), 20);
            }
            sayError(console, "varnok: %s\n", "wrong");
            std::fclose(console.out);
            std::fclose(console.err);
            EXPECT_EQ(readFile(dir / "both"), row.together);
        }
    }

} // namespace
} // namespace varnok
