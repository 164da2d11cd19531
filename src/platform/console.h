// The console: formatted output, single-key reads, line and number prompts, end of input.
// Everything the program prints or reads goes through here, so a test can drive the whole
// program through a pipe.
#pragma once

#include "platform/text_format.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnok {

struct Console {
    std::FILE* in = stdin; // line input and key presses, read through `input` below
    std::FILE* out = stdout;
    std::FILE* err = stderr; // failures that are no part of the dialogue
    bool inputIsTerminal = false; // keys are read from a terminal (set by prepareConsole)
    // The program was started with its standard input closed: `in` reads a stand-in that is
    // empty, which the dialogue takes as the end of input, but which is no game file.
    bool inputClosed = false;
    int writeError = 0; // errno of the first write to `out` that failed; 0 while none did
    // What was last written to `out` ends inside a line (a stage's "Calculating ELO
    // ratings... ", waiting for its figure), and no input has been read since (an answer typed
    // at a prompt ends the prompt's line at a terminal).
    bool lineOpen = false;
    // The console's own buffer of input, read from the descriptor of `in` as it comes. The
    // output is flushed exactly when this runs empty, before the program waits for input: so
    // the user always sees the prompt that is waiting, and answers given ahead (a script's)
    // cost no write each.
    struct Input {
        std::vector<char> bytes;
        std::size_t at = 0; // the next byte to be read
        std::size_t end = 0; // the end of what was read
        bool ended = false; // the end of input (or a read error) has been met
    } input;
};

// Readies the console before the first read: gives every standard stream that was closed a
// stand-in (so that no file the run opens can take its place; a closed output counts as a
// failed write, a closed input is noted), tells whether the input is a terminal, and on
// Windows has a pipe or a file read byte for byte, as everywhere else (text mode would end it
// at a Ctrl-Z byte); line ends "\r\n" are this layer's business on every platform. A console
// window stays as it is.
void prepareConsole(Console& console);

// Writes text to the console as it stands.
void writeConsole(Console& console, std::string_view text);

// Formatted output to the console, from a printf-style literal.
template <typename... Args>
void say(Console& console, FormatString<std::type_identity_t<Args>...> format, const Args&... args)
{
    std::string text;
    appendFormatted(text, format, args...);
    writeConsole(console, text);
}

// Readies the console for a line on the standard error stream: ends a line left open on the
// output, and makes the output visible, so that where both streams show together (a terminal,
// "2>&1") the line stands on its own after what was printed before it.
void endOpenLine(Console& console);

// Formatted output to the standard error stream: one line about a failure.
template <typename... Args>
void sayError(
    Console& console, FormatString<std::type_identity_t<Args>...> format, const Args&... args)
{
    std::string text;
    appendFormatted(text, format, args...);
    endOpenLine(console);
    std::fwrite(text.data(), 1, text.size(), console.err);
    std::fflush(console.err);
}

// Makes everything printed so far visible, before a read or a long computation.
void flushConsole(Console& console);

// Whether everything printed so far has reached the console: false once a write has failed
// (a full device, a closed pipe), which the run reports at its end.
bool consoleWritten(Console& console);

// Waits for one of `keys` and returns it: on a terminal each key press counts, without echo
// and without waiting for Enter, and Ctrl-D ends the input; otherwise each byte of the input
// counts. Every other key is passed over without a word. EOF at the end of input.
int readKeyAmong(Console& console, std::string_view keys);

// The next byte of line input, EOF at the end of input.
int readChar(Console& console);

// The next non-empty line, without its line end (which stays unread); empty lines are passed
// over. A zero byte ends the line's text, as a C string ends there: the bytes after it up to
// the line end are read and dropped as they come. False at the end of input.
bool readLine(Console& console, std::string& line);

// A whole number in the 32-bit range, in decimal with an optional sign and nothing else around
// it, as the number prompts take it; empty otherwise.
std::optional<std::int32_t> parseWholeNumber(const std::string& word);

// A finite decimal number, as a user types a rating: no hexadecimal, no infinity, no "nan",
// nothing for an empty word; empty otherwise.
std::optional<double> parseDecimalNumber(const std::string& word);

// Prints the prompt and reads a whole number in the 32-bit range. Anything else discards the
// rest of the input line and prints the prompt again. Empty at the end of input.
std::optional<std::int32_t> readInt(Console& console, const char* prompt);

// The same for a finite floating-point number.
std::optional<double> readDouble(Console& console, const char* prompt);

} // namespace varnok
