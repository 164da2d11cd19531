// printf-style formatting into a std::string, byte for byte what std::snprintf writes for the
// same format literal and values, but with the literal parsed and checked against the argument
// types at compile time:
//
//     std::string line;
//     appendFormatted(line, "%-30s: %3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n", name, games, wins,
//                     draws, losses, percent);
//
// Conversions: %d (std::int32_t), %ld (a 64-bit signed integer, std::int64_t on every
// platform, also where long has 32 bits), %f (double; precision 6 unless ".N" is given), %s
// (std::string_view, std::string, const char*, or a char array) and %%. Each may have the flag
// '-' (pad on the right instead of the left) and a decimal minimum width; %f also a precision.
// Widths pad with blanks and never cut. Anything else, and an argument whose type does not
// match its conversion, does not compile.
//
// Numbers come from std::to_chars, which rounds a double from its exact binary value with
// ties to even, as glibc's printf and MinGW's own printf do in the default rounding mode. NaN
// and the infinities are written as glibc writes them: "nan", "-nan", "inf", "-inf".
//
// The bottom layer of the program: this header and its source use only the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace varnok {

namespace detail {

    // The layout of one conversion.
    struct ConversionSpec {
        std::uint16_t width = 0; // minimum width in bytes; 0: none
        std::uint16_t precision = 0; // digits after the decimal point (%f only)
        bool leftAligned = false; // '-': blanks after the value instead of before it
    };

    // A run of literal text, as an offset and a length into the format literal.
    struct LiteralRun {
        std::uint16_t begin = 0;
        std::uint16_t length = 0;
    };

    enum class ArgumentKind : std::uint8_t { Int32, Int64, Double, String, Unsupported };

    template <typename T>
    inline constexpr bool isCharArray = std::conjunction_v<std::is_array<T>,
        std::is_same<std::remove_cv_t<std::remove_extent_t<T>>, char>>;

    template <typename T>
    inline constexpr bool isText = std::disjunction_v<std::is_same<T, std::string_view>,
        std::is_same<T, std::string>, std::is_same<T, const char*>, std::is_same<T, char*>,
        std::bool_constant<isCharArray<T>>>;

    // The conversion an argument type belongs to. %ld takes either 64-bit signed type, so
    // that std::int64_t is accepted whether it is long or long long; a 32-bit long is not.
    template <typename T> consteval ArgumentKind argumentKind()
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, std::int32_t>) {
            return ArgumentKind::Int32;
        } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U> && sizeof(U) == 8) {
            return ArgumentKind::Int64;
        } else if constexpr (std::is_same_v<U, double>) {
            return ArgumentKind::Double;
        } else if constexpr (isText<U>) {
            return ArgumentKind::String;
        } else {
            return ArgumentKind::Unsupported;
        }
    }

    // Not constexpr: reached while a format literal is parsed, it stops the compilation,
    // and the compiler's message shows the call with its text.
    void formatError(const char* message);

    void appendInteger(std::string& out, std::int64_t value, ConversionSpec layout);
    void appendDouble(std::string& out, double value, ConversionSpec layout);
    void appendString(std::string& out, std::string_view text, ConversionSpec layout);

    // The same conversions written into room that the caller has made (see byteBound), each
    // returning the end of what it wrote.
    char* writeInteger(char* at, std::int64_t value, ConversionSpec layout);
    char* writeShortFixed(char* at, double value, ConversionSpec layout);
    char* writeString(char* at, std::string_view text, ConversionSpec layout);

    // Whether writeShortFixed takes the value: a finite value below 2^49 at a precision of at
    // most 3, as the reports print their numbers.
    bool isShortFixed(double value, ConversionSpec layout);

    // The most bytes an integer or a short fixed-point value takes, before its width.
    inline constexpr std::size_t integerBytes = 20; // "-9223372036854775808"
    inline constexpr std::size_t shortFixedBytes = 1 + 15 + 1 + 3; // sign, 2^49, point, digits

    // What printf's %s reads: up to the first NUL of a C string or of a char array; glibc
    // prints a null pointer as "(null)".
    template <typename T> std::string_view asText(const T& text)
    {
        if constexpr (isCharArray<T>) {
            constexpr std::size_t size = std::extent_v<T>;
            const char* end = std::char_traits<char>::find(text, size, '\0');
            return std::string_view(
                text, end != nullptr ? static_cast<std::size_t>(end - text) : size);
        } else if constexpr (std::is_pointer_v<T>) {
            return text != nullptr ? std::string_view(text) : std::string_view("(null)");
        } else {
            return std::string_view(text);
        }
    }

    template <typename T>
    void appendArgument(std::string& out, const T& value, ConversionSpec layout)
    {
        constexpr ArgumentKind kind = argumentKind<T>();
        if constexpr (kind == ArgumentKind::Int32 || kind == ArgumentKind::Int64) {
            appendInteger(out, static_cast<std::int64_t>(value), layout);
        } else if constexpr (kind == ArgumentKind::Double) {
            appendDouble(out, value, layout);
        } else {
            static_assert(kind == ArgumentKind::String);
            if (layout.width == 0) {
                out.append(asText(value));
            } else {
                appendString(out, asText(value), layout);
            }
        }
    }

    // The most bytes a conversion takes when it is written into room made for it, or 0 when
    // it cannot be (a double outside the short fixed-point values).
    template <typename T> std::size_t byteBound(const T& value, ConversionSpec layout)
    {
        constexpr ArgumentKind kind = argumentKind<T>();
        std::size_t bytes = 0;
        if constexpr (kind == ArgumentKind::Int32 || kind == ArgumentKind::Int64) {
            bytes = integerBytes;
        } else if constexpr (kind == ArgumentKind::Double) {
            if (!isShortFixed(value, layout)) {
                return 0;
            }
            bytes = shortFixedBytes;
        } else {
            bytes = asText(value).size();
        }
        return bytes > layout.width ? bytes : layout.width;
    }

    template <typename T> char* writeArgument(char* at, const T& value, ConversionSpec layout)
    {
        constexpr ArgumentKind kind = argumentKind<T>();
        if constexpr (kind == ArgumentKind::Int32 || kind == ArgumentKind::Int64) {
            return writeInteger(at, static_cast<std::int64_t>(value), layout);
        } else if constexpr (kind == ArgumentKind::Double) {
            return writeShortFixed(at, value, layout);
        } else {
            return writeString(at, asText(value), layout);
        }
    }

    // Up to this many "%%" in one format literal; each splits a literal run in two.
    inline constexpr std::size_t maxPercentSigns = 8;

    // A line up to this long is put together on the stack and appended at once.
    inline constexpr std::size_t lineBytes = 256;

} // namespace detail

// A format literal parsed into literal runs and conversions at compile time, and checked
// against the argument types: a mismatch or an unsupported conversion is a compile error.
template <typename... Args> class FormatString {
public:
    consteval FormatString(const char* text)
        : text_(text)
    {
        using detail::ArgumentKind;
        using detail::formatError;
        constexpr std::size_t count = sizeof...(Args);
        constexpr ArgumentKind kinds[]
            = { detail::argumentKind<Args>()..., ArgumentKind::Unsupported };
        for (std::size_t i = 0; i < count; ++i) {
            if (kinds[i] == ArgumentKind::Unsupported) {
                formatError("an argument type that no conversion takes: int32_t for %d, "
                            "int64_t for %ld, double for %f, a string for %s");
            }
        }

        std::size_t runCount = 0;
        std::size_t runStart = 0;
        const auto closeRun = [&](std::size_t end) {
            if (end == runStart) {
                return;
            }
            if (runCount == runs_.size()) {
                formatError(
                    "too many \"%%\" in one format literal (detail::maxPercentSigns always fit)");
            }
            runs_[runCount++] = { static_cast<std::uint16_t>(runStart),
                static_cast<std::uint16_t>(end - runStart) };
            literalBytes_ += end - runStart;
        };
        const auto readNumber = [&](std::size_t& pos) {
            std::uint16_t number = 0;
            for (int digits = 0; text[pos] >= '0' && text[pos] <= '9'; ++digits, ++pos) {
                if (digits == 4) {
                    formatError("a width or precision above 9999");
                }
                number = static_cast<std::uint16_t>(number * 10 + (text[pos] - '0'));
            }
            return number;
        };

        std::size_t argument = 0;
        std::size_t pos = 0;
        while (text[pos] != '\0') {
            if (pos >= 0xffff) {
                formatError("a format literal longer than 65534 bytes");
            }
            if (text[pos] != '%') {
                ++pos;
                continue;
            }
            if (text[pos + 1] == '%') {
                // The run keeps the first '%' and the next one starts after the second.
                closeRun(pos + 1);
                pos += 2;
                runStart = pos;
                continue;
            }
            closeRun(pos);
            ++pos;
            detail::ConversionSpec layout;
            if (text[pos] == '-') {
                layout.leftAligned = true;
                ++pos;
            }
            if (text[pos] == '-' || text[pos] == '+' || text[pos] == ' ' || text[pos] == '#'
                || text[pos] == '0') {
                formatError("a flag other than one '-' (no '+', ' ', '#' or '0')");
            }
            if (text[pos] == '*') {
                formatError("a width or precision given as an argument ('*')");
            }
            layout.width = readNumber(pos);
            bool hasPrecision = false;
            if (text[pos] == '.') {
                ++pos;
                if (text[pos] == '*') {
                    formatError("a width or precision given as an argument ('*')");
                }
                hasPrecision = true;
                layout.precision = readNumber(pos);
            }
            bool isLong = false;
            if (text[pos] == 'l') {
                isLong = true;
                ++pos;
            }
            ArgumentKind expected = ArgumentKind::Unsupported;
            switch (text[pos]) {
            case 'd':
                expected = isLong ? ArgumentKind::Int64 : ArgumentKind::Int32;
                if (hasPrecision) {
                    formatError("a precision with %d or %ld");
                }
                break;
            case 'f':
                expected = ArgumentKind::Double;
                if (isLong) {
                    formatError("%lf: write %f");
                }
                if (!hasPrecision) {
                    layout.precision = 6;
                }
                break;
            case 's':
                expected = ArgumentKind::String;
                if (isLong || hasPrecision) {
                    formatError("%ls or a precision with %s");
                }
                break;
            case '\0':
                formatError("the format literal ends inside a conversion");
                break;
            default:
                formatError("an unsupported conversion: only %d, %ld, %f, %s and %%");
            }
            ++pos;
            if (argument == count) {
                formatError("more conversions than arguments");
            }
            if (kinds[argument] != expected) {
                formatError("an argument whose type does not match its conversion: int32_t "
                            "for %d, int64_t for %ld, double for %f, a string for %s");
            }
            specs_[argument] = layout;
            groupEnds_[argument] = static_cast<std::uint16_t>(runCount);
            ++argument;
            runStart = pos;
        }
        closeRun(pos);
        groupEnds_[count] = static_cast<std::uint16_t>(runCount);
        if (argument != count) {
            formatError("more arguments than conversions");
        }
    }

    // Appends the formatted text; appendFormatted below is the way to call it.
    void appendTo(std::string& out, const Args&... args) const
    {
        if (!writeLine(out, std::index_sequence_for<Args...> {}, args...)) {
            appendAll(out, std::index_sequence_for<Args...> {}, args...);
        }
    }

private:
    // A line that surely fits a small buffer is written there and appended in one step: the
    // reports are millions of such lines.
    template <std::size_t... I>
    bool writeLine(std::string& out, std::index_sequence<I...>, const Args&... args) const
    {
        std::size_t bound = literalBytes_;
        bool fits = true;
        (
            [&] {
                const std::size_t bytes = detail::byteBound(args, specs_[I]);
                fits = fits && bytes != 0;
                bound += bytes;
            }(),
            ...);
        if (!fits || bound > detail::lineBytes) {
            return false;
        }
        char line[detail::lineBytes];
        char* at = line;
        std::size_t run = 0;
        ((at = copyRuns(at, run, groupEnds_[I]), at = detail::writeArgument(at, args, specs_[I])),
            ...);
        at = copyRuns(at, run, groupEnds_[sizeof...(Args)]);
        out.append(line, static_cast<std::size_t>(at - line));
        return true;
    }

    char* copyRuns(char* at, std::size_t& run, std::size_t end) const
    {
        for (; run < end; ++run) {
            std::char_traits<char>::copy(at, text_ + runs_[run].begin, runs_[run].length);
            at += runs_[run].length;
        }
        return at;
    }

    template <std::size_t... I>
    void appendAll(std::string& out, std::index_sequence<I...>, const Args&... args) const
    {
        std::size_t run = 0;
        ((appendRuns(out, run, groupEnds_[I]), detail::appendArgument(out, args, specs_[I])), ...);
        appendRuns(out, run, groupEnds_[sizeof...(Args)]);
    }

    void appendRuns(std::string& out, std::size_t& run, std::size_t end) const
    {
        for (; run < end; ++run) {
            out.append(text_ + runs_[run].begin, runs_[run].length);
        }
    }

    const char* text_;
    std::size_t literalBytes_ = 0; // the bytes of all literal runs
    // The literal runs in order: runs_[groupEnds_[i - 1], groupEnds_[i]) come before
    // argument i, and the last group ends the format.
    std::array<detail::LiteralRun, sizeof...(Args) + 1 + detail::maxPercentSigns> runs_ {};
    std::array<std::uint16_t, sizeof...(Args) + 1> groupEnds_ {};
    std::array<detail::ConversionSpec, sizeof...(Args)> specs_ {};
};

// Appends to `out` exactly the bytes std::snprintf would write for the same format and values
// (with %ld given a 64-bit value on every platform).
template <typename... Args>
void appendFormatted(
    std::string& out, FormatString<std::type_identity_t<Args>...> format, const Args&... args)
{
    format.appendTo(out, args...);
}

// An infinite figure as the lists and the calculator show it, with its sign either way:
// "+inf" or "-inf" (where %f writes "inf" or "-inf").
constexpr const char* signedInfinity(bool positive) { return positive ? "+inf" : "-inf"; }

} // namespace varnok
