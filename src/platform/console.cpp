#include "platform/console.h"

#include "platform/run_signals.h"
#include "platform/windows_api.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#if defined(_WIN32)
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

    // A number is never longer than this; a longer word is not a number.
    constexpr std::size_t MAX_NUMBER_TEXT = 64;

    // The console's input is read in blocks of this size, or as much as is there.
    constexpr std::size_t INPUT_BLOCK_BYTES = 64 * 1024;

    // Reads what the input has, up to a block: at a terminal a line or a key, from a pipe what
    // has been written. The output is flushed first: the program is about to wait for input.
    // False at the end of input, and after a read error (a descriptor closed, a terminal gone),
    // which ends the input as well; neither is read again.
    bool refillInput(Console& console)
    {
        flushConsole(console);
        Console::Input& input = console.input;
        input.at = 0;
        input.end = 0;
        if (input.ended) {
            return false;
        }
        input.bytes.resize(INPUT_BLOCK_BYTES);
        for (;;) {
#if defined(_WIN32)
            const int got = _read(_fileno(console.in), input.bytes.data(),
                static_cast<unsigned>(input.bytes.size()));
#else
            const ssize_t got = read(fileno(console.in), input.bytes.data(), input.bytes.size());
            if (got < 0 && errno == EINTR) {
                continue; // a stop and a resume at a terminal
            }
#endif
            if (got <= 0) {
                input.ended = true;
                return false;
            }
            input.end = static_cast<std::size_t>(got);
            return true;
        }
    }

    // The next byte of input as it is, EOF at the end of input.
    int rawByte(Console& console)
    {
        console.lineOpen = false; // the prompt's line is answered
        Console::Input& input = console.input;
        if (input.at == input.end && !refillInput(console)) {
            return EOF;
        }
        return static_cast<unsigned char>(input.bytes[input.at++]);
    }

    // Puts the byte just read back, to be read again next: it is still in the buffer.
    void unreadByte(Console& console)
    {
        if (console.input.at > 0) {
            --console.input.at;
        }
    }

    // The next byte of input, with a line end "\r\n" read as "\n", so that answers typed or
    // saved on Windows read alike on every platform. After a lone "\r" the byte behind it is
    // put back.
    int nextByte(Console& console)
    {
        const int c = rawByte(console);
        if (c != '\r') {
            return c;
        }
        const int next = rawByte(console);
        if (next == '\n') {
            return '\n';
        }
        if (next != EOF) {
            unreadByte(console);
        }
        return '\r';
    }

    // Bytes of the input until one of `keys` or the end of input.
    int readKeyFromStream(Console& console, std::string_view keys)
    {
        int key = nextByte(console);
        while (key != EOF && keys.find(static_cast<char>(key)) == keys.npos) {
            key = nextByte(console);
        }
        return key;
    }

#if !defined(_WIN32)
    // Key presses from the terminal on `in`, without echo and without line editing, until one
    // of `keys` or the end of input. The terminal gets its settings back afterwards, and also
    // when a signal ends or stops the run meanwhile.
    int readKeyFromTerminal(Console& console, std::string_view keys)
    {
        const int fd = fileno(console.in);
        struct termios normal { };
        if (tcgetattr(fd, &normal) != 0) {
            return readKeyFromStream(console, keys);
        }
        struct termios keyMode = normal;
        keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
        watchTerminal(fd, normal, keyMode);
        tcsetattr(fd, TCSANOW, &keyMode);
        // Without line editing the terminal hands over Ctrl-D as a byte of its own.
        const int endOfInput = normal.c_cc[VEOF] != _POSIX_VDISABLE ? normal.c_cc[VEOF] : 4;
        int key = rawByte(console);
        while (key != EOF && key != endOfInput && keys.find(static_cast<char>(key)) == keys.npos) {
            key = rawByte(console);
        }
        tcsetattr(fd, TCSANOW, &normal);
        unwatchTerminal();
        return key == endOfInput ? EOF : key;
    }

    bool isTerminal(std::FILE* in)
    {
        return isatty(fileno(in)) != 0;
    }
#else
    // A console window. _isatty would also count the NUL device and serial ports, where
    // _getch would wait for a key on a console that may not even exist.
    bool isTerminal(std::FILE* in)
    {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
    }

    // _getch takes one key press straight from the console, without echo and without Enter,
    // until one of `keys`; Ctrl-D or Ctrl-Z ends the input. A function or arrow key arrives as
    // two codes, 0 or 0xE0 and then the key's own code: it answers no prompt, and its second
    // code could pass for a digit or a letter, so both go. The second code is already waiting
    // then; a lone 0xE0 is a typed character.
    int readKeyFromTerminal(Console&, std::string_view keys)
    {
        constexpr int CTRL_D = 4;
        constexpr int CTRL_Z = 26; // the end of input at a Windows console
        for (;;) {
            const int key = _getch();
            if ((key == 0 || key == 0xE0) && _kbhit() != 0) {
                _getch();
                continue;
            }
            if (key == CTRL_D || key == CTRL_Z) {
                return EOF;
            }
            if (keys.find(static_cast<char>(key)) != keys.npos) {
                return key;
            }
        }
    }
#endif

    bool isBlank(int c)
    {
        return c != EOF && std::isspace(c) != 0;
    }

    enum class WordRead { Word, TooLong, EndOfInput };

    // Skips white space (line ends included) and reads the next word: the bytes up to the
    // next white space, which stays unread.
    WordRead readWord(Console& console, std::string& word)
    {
        word.clear();
        int c = nextByte(console);
        while (isBlank(c)) {
            c = nextByte(console);
        }
        if (c == EOF) {
            return WordRead::EndOfInput;
        }
        bool tooLong = false;
        while (c != EOF && !isBlank(c)) {
            if (word.size() < MAX_NUMBER_TEXT) {
                word.push_back(static_cast<char>(c));
            } else {
                tooLong = true;
            }
            c = nextByte(console);
        }
        // A lone "\r" ending the word is dropped, with the byte after it already put back.
        if (c != EOF && c != '\r') {
            unreadByte(console);
        }
        return tooLong ? WordRead::TooLong : WordRead::Word;
    }

    // Drops the rest of the current input line, its line end included.
    void discardLine(Console& console)
    {
        int c = nextByte(console);
        while (c != EOF && c != '\n') {
            c = nextByte(console);
        }
    }

    template <typename Parse>
    auto readNumber(Console& console, const char* prompt, Parse parse)
        -> decltype(parse(std::string {}))
    {
        std::string word;
        for (;;) {
            writeConsole(console, prompt);
            const WordRead read = readWord(console, word);
            if (read == WordRead::EndOfInput) {
                return std::nullopt;
            }
            if (read == WordRead::Word) {
                if (auto value = parse(word)) {
                    return value;
                }
            }
            discardLine(console);
        }
    }

} // namespace

std::optional<std::int32_t> parseWholeNumber(const std::string& word)
{
    std::size_t at = (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (at == word.size()) {
        return std::nullopt;
    }
    for (std::size_t i = at; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') {
            return std::nullopt;
        }
    }
    errno = 0;
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<double> parseDecimalNumber(const std::string& word)
{
    // An empty word is no number (strtod would read it as 0): a script's unset variable.
    if (word.empty() || word.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(value)) {
        return std::nullopt; // not wholly a number, or too large for a double
    }
    return value;
}

void prepareConsole(Console& console)
{
#if !defined(_WIN32)
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor: this one.
            const int standIn = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (fd == STDOUT_FILENO && console.writeError == 0) {
                console.writeError = EBADF;
            }
            if (fd == STDIN_FILENO) {
                console.inputClosed = true;
            }
            (void)standIn;
        }
    }
#else
    // A program started without a standard input has no descriptor behind the stream.
    console.inputClosed = _fileno(console.in) < 0;
#endif
    console.inputIsTerminal = isTerminal(console.in);
#if defined(_WIN32)
    if (!console.inputIsTerminal) {
        _setmode(_fileno(console.in), _O_BINARY);
    }
#endif
}

void writeConsole(Console& console, std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), console.out) != text.size()
        && console.writeError == 0) {
        console.writeError = errno != 0 ? errno : EIO;
    }
    if (!text.empty()) {
        console.lineOpen = text.back() != '\n';
    }
}

void endOpenLine(Console& console)
{
    if (console.lineOpen) {
        writeConsole(console, "\n");
    }
    flushConsole(console);
}

void flushConsole(Console& console)
{
    if (std::fflush(console.out) != 0 && console.writeError == 0) {
        console.writeError = errno != 0 ? errno : EIO;
    }
}

bool consoleWritten(Console& console)
{
    flushConsole(console);
    return console.writeError == 0;
}

int readKeyAmong(Console& console, std::string_view keys)
{
    if (console.inputIsTerminal) {
        // Key presses at a Windows console come past the input buffer.
        flushConsole(console);
        return readKeyFromTerminal(console, keys);
    }
    return readKeyFromStream(console, keys);
}

int readChar(Console& console)
{
    return nextByte(console);
}

bool readLine(Console& console, std::string& line)
{
    line.clear();
    int c = nextByte(console);
    while (c == '\n') {
        c = nextByte(console);
    }
    if (c == EOF) {
        return false;
    }
    bool zeroMet = false;
    while (c != EOF && c != '\n') {
        zeroMet = zeroMet || c == '\0';
        if (!zeroMet) {
            line.push_back(static_cast<char>(c));
        }
        c = nextByte(console);
    }
    if (c != EOF) {
        unreadByte(console);
    }
    return true;
}

std::optional<std::int32_t> readInt(Console& console, const char* prompt)
{
    return readNumber(console, prompt, parseWholeNumber);
}

std::optional<double> readDouble(Console& console, const char* prompt)
{
    return readNumber(console, prompt, parseDecimalNumber);
}

} // namespace varnok
