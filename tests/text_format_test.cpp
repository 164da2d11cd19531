// The formatter against the C library's snprintf: a table of hand-checked cases, then millions
// of random values through conversions of every width and precision, and random arguments
// through every format literal of the reports and the console.
//
// VARNOK_FORMAT_CASES = N scales the random tests, which then format about 0.7 N values: by
// default N is 4 million, a few seconds in a Release build, and 1 million under the sanitizers.
// VARNOK_FORMAT_SEED changes their random values.
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Set when GCC builds with AddressSanitizer, which it announces through __SANITIZE_ADDRESS__;
// caseCount then takes the smaller default.
#define VARNOK_FORMAT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
// Clang announces its sanitizers through __has_feature, so either the address or the
// undefined-behaviour sanitizer takes the smaller default; the nested #if keeps compilers without
// __has_feature from seeing the call.
#define VARNOK_FORMAT_SANITIZED 1
#endif
#endif

namespace varnok {
namespace {

    // std::type_identity_t keeps the format out of deduction, so Args come from the arguments
    // alone and the literal is then converted to the FormatString of exactly those types.
    template <typename... Args>
    std::string formatted(FormatString<std::type_identity_t<Args>...> format, const Args&... args)
    {
        std::string out;
        // appendFormatted appends, so an empty string leaves just the formatted text; the last row
        // of the table checks the appending itself.
        appendFormatted(out, format, args...);
        return out;
    }

    // The NaN and infinity shared by the table and the random values; the NaN with its sign bit is
    // made from quietNan with std::copysign where it is needed.
    const double quietNan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    // Every row is formatted while the array is built, so all cases run even when an earlier one
    // differs, and SCOPED_TRACE names the row that fails.
    TEST(TextFormat, HandCheckedCases)
    {
        // expected views a string literal, which lives for the whole program, while actual owns
        // the formatter's text.
        struct Row {
            const char* name;
            std::string actual;
            std::string_view expected;
        };
        // Eight bytes with a NUL after "ab": the row expects the formatter to stop there and write
        // "ab", not "ab\0cd".
        const char nulInside[8] = "ab\0cd";
        // Three letters and no NUL: the row expects the formatter to stop at the end of the array
        // and write "xyz".
        const char noNul[3] = { 'x', 'y', 'z' };
        // A null const char*, which the row expects written as "(null)".
        const char* nullName = nullptr;
        // In the 1e308 row the 309 digits are padded by two blanks to width 311; the left-aligned
        // -1e308 is 310 characters with its sign, so one blank follows it.
        const Row rows[] = {
            { "ties go to the even digit", formatted("%.0f %.0f %.0f %.0f", 0.5, 1.5, 2.5, -2.5),
                "0 2 2 -2" },
            { "ties at one and two decimals",
                formatted("%.1f %.1f %.2f %.2f", 0.25, 0.75, 0.125, 0.375), "0.2 0.8 0.12 0.38" },
            // 0.35 is 0.34999..., 0.45 is 0.45000...1, 1.005 is 1.00499... in binary.
            { "no tie: the binary value decides", formatted("%.1f %.1f %.2f", 0.35, 0.45, 1.005),
                "0.3 0.5 1.00" },
            { "%f alone has six decimals", formatted("%f|%5.1f|%4.0f", 3.14159265, 45.25, 1999.5),
                "3.141593| 45.2|2000" },
            { "negative zero", formatted("%f|%.0f|%4.1f", -0.0, -0.0, -0.0), "-0.000000|-0|-0.0" },
            { "rounds to a negative zero", formatted("%.1f|%.0f|%.3f", -0.04, -0.4, -1e-300),
                "-0.0|-0|-0.000" },
            { "NaN and the infinities as glibc writes them",
                formatted("%f|%f|%5.1f|%-6.0f|%.3f", quietNan, std::copysign(quietNan, -1.0),
                    infinity, -infinity, infinity),
                "nan|-nan|  inf|-inf  |inf" },
            { "the largest double has 309 digits",
                formatted("%.0f", std::numeric_limits<double>::max()),
                "1797693134862315708145274237317043567980705675258449965989174768031572607800285387"
                "6058955863276687817154045895351438246423432132688946418276846754670353751698604991"
                "0576551282076245490090389328944075868508455133942304583236903222948165808559332123"
                "348274797826204144723168738177180919299881250404026184124858368" },
            { "1e308 right-aligned and left-aligned past its digits",
                formatted("%311.0f|%-311.0f|", 1e308, -1e308),
                "  "
                "100000000000000001097906362944045541740492309677311846336810682903157585404911491"
                "5371633289784946888990612496697211725156115902837431400883283070091981460460312716"
                "6450293302718569748969958855904333838446616500117842689762621294517762809119578670"
                "7458122783970171784415105291802893207873272974885715430223118336|-"
                "10000000000000000"
                "1097906362944045541740492309677311846336810682903157585404911491537163328978494688"
                "8990612496697211725156115902837431400883283070091981460460312716645029330271856974"
                "8969958855904333838446616500117842689762621294517762809119578670745812278397017178"
                "4415105291802893207873272974885715430223118336 |" },
            { "a long precision past the short buffer", formatted("%.70f", -1e-5),
                "-0.0000100000000000000008180305391403130954586231382563710212707519531250" },
            { "the smallest doubles",
                formatted("%.3f|%f", 5e-324, std::numeric_limits<double>::min()),
                "0.000|0.000000" },
            { "integer limits",
                formatted("%d|%d|%ld|%ld", std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(),
                    std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max()),
                "-2147483648|2147483647|-9223372036854775808|9223372036854775807" },
            { "widths pad and never cut",
                formatted("[%5d][%-5d][%2d][%3ld][%-1ld][%6s][%-6s][%2s]", 42, -42, 12345,
                    std::int64_t { -1234567 }, std::int64_t { 0 }, "ab", "ab", "abcd"),
                "[   42][-42  ][12345][-1234567][0][    ab][ab    ][abcd]" },
            { "a width counts bytes, not letters", formatted("[%-12s][%12s]", "Bärbel 2.0", "Ünal"),
                "[Bärbel 2.0 ][       Ünal]" },
            { "every kind of string",
                formatted("%s|%s|%s|%s|%s", std::string_view("view"), std::string("string"),
                    "array", static_cast<const char*>("pointer"), nullName),
                "view|string|array|pointer|(null)" },
            { "a char array ends at its first NUL, or at its end",
                formatted("%s|%s|%-4s|", nulInside, noNul, nulInside), "ab|xyz|ab  |" },
            { "percent signs", formatted("100 %%|%%%d%%|%%%%", 5), "100 %|%5%|%%" },
            { "eight percent signs in one literal", formatted("%%%%%%%%%%%%%%%%"), "%%%%%%%%" },
            { "no conversions", formatted("\n\n    Program   Score     %%\n\n"),
                "\n\n    Program   Score     %\n\n" },
            { "nothing at all", formatted(""), "" },
            { "the opponent line of programs.dat",
                formatted("%-30s: %3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n",
                    std::string_view("Opponent 1.0"), std::int64_t { 120 }, std::int64_t { 50 },
                    std::int64_t { 40 }, std::int64_t { 30 }, 62.25),
                "Opponent 1.0                  : 120 (+ 50,= 40,- 30), 62.2 %\n" },
            { "appends to what the string holds",
                [] {
                    // Starts from text already in the string; 2012.5 is a tie at "%4.0f" and goes
                    // to the even 2012, appended after "Elo: ".
                    std::string out = "Elo: ";
                    appendFormatted(out, "%4.0f\n", 2012.5);
                    return out;
                }(),
                "Elo: 2012\n" },
        };
        // Each difference is reported on its own, so one run shows every failing row.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.actual, row.expected);
        }
    }

    // ---- The random tests -------------------------------------------------------------------

    std::uint64_t environmentNumber(const char* name, std::uint64_t fallback)
    {
        // An unset or empty variable gives the fallback.
        const char* text = std::getenv(name);
        if (text == nullptr || *text == '\0') {
            return fallback;
        }
        char* end = nullptr;
        // Base 10; end points past the last digit read, so anything left after it, such as "4e6"
        // or "10 ", is reported and the fallback used instead.
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (*end != '\0') {
            ADD_FAILURE() << name << " is not a number: " << text;
            return fallback;
        }
        return value;
    }

    std::uint64_t caseCount()
    {
#if defined(VARNOK_FORMAT_SANITIZED)
        constexpr std::uint64_t defaultCases = 1'000'000;
#else
        constexpr std::uint64_t defaultCases = 4'000'000;
#endif
        // Each random test takes a share of this count: doubles a quarter, long precisions a
        // 500th, each integer kind an eighth, strings and program literals a twentieth each.
        return environmentNumber("VARNOK_FORMAT_CASES", defaultCases);
    }

    std::uint64_t seed()
    {
        // Each test builds its own Values from this seed, so a failing case recurs on the next run
        // with the same seed.
        return environmentNumber("VARNOK_FORMAT_SEED", 20240601);
    }

    // glibc writes a NaN with its sign bit as "-nan", and so does the formatter everywhere;
    // MinGW's printf writes "nan". There the random tests give snprintf its positive twin (the
    // hand-checked table holds the formatter to "-nan").
    bool printfWritesNegativeNan()
    {
        // Probes the C library once: a NaN with its sign bit set, compared with "-nan"; sixteen
        // bytes hold either spelling.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%f", std::copysign(quietNan, -1.0));
        return std::string_view(buffer) == "-nan";
    }

    // Random values, mixed from the kinds that break formatters.
    class Values {
    public:
        // All values come from one mt19937_64, so a given seed gives the same sequence of kinds,
        // conversions and values.
        explicit Values(std::uint64_t seed)
            : random_(seed)
        {
        }

        // A number from 0 to n - 1 by remainder; n must not be zero.
        std::uint64_t below(std::uint64_t n) { return random_() % n; }
        // The lowest bit of the next number.
        bool coin() { return (random_() & 1) != 0; }

        // The sign is drawn first even for kinds that ignore it; each of the sixteen cases is
        // equally likely, so kinds under two labels come twice as often.
        double nextDouble()
        {
            const double sign = coin() ? -1.0 : 1.0;
            switch (below(16)) {
            case 0: // any bit pattern: every exponent, subnormals, NaN payloads, infinities
                // About one pattern in 2048 has an exponent of all ones and so is an infinity or a
                // NaN with some payload.
                return std::bit_cast<double>(random_());
            case 1:
            case 2: // any mantissa at a moderate exponent
                // 1 + fraction() lies in [1, 2) and the exponent runs from -40 to 59, so
                // magnitudes run from 2^-40 to just under 2^60.
                return sign * std::ldexp(1.0 + fraction(), static_cast<int>(below(100)) - 40);
            case 3:
            case 4: { // short decimals, the nearest doubles to a tie more often than not
                // For example 1234567 over 10^3 gives 1234.567, which no double holds exactly, so
                // the value lies just off the decimal.
                const double scale = std::pow(10.0, static_cast<double>(below(7)));
                return sign * static_cast<double>(below(10'000'000)) / scale;
            }
            case 5:
            case 6: // an exact tie at precision q: an odd multiple of 2^-(q+1)
                return sign * exactTie();
            case 7:
            case 8: { // just below or above an exact tie
                const double tie = exactTie();
                // One step below or above the tie; the tie is always positive, so toward 0.0 is
                // below and toward infinity above.
                return sign * std::nextafter(tie, coin() ? 0.0 : infinity);
            }
            case 9: // halves and quarters of small integers
                // From -40000 to 40000 divided by 4: -10000 to 10000 in steps of 0.25, all held
                // exactly.
                return static_cast<double>(static_cast<std::int64_t>(below(80'001)) - 40'000) / 4.0;
            case 10: // subnormals and the smallest normal numbers
                // A biased exponent of 0, 1 or 2 with a random 52-bit mantissa: subnormals and the
                // two smallest binades of normal numbers.
                return sign * std::bit_cast<double>((below(3) << 52) | (random_() >> 12));
            case 11: // the largest numbers
                return sign
                    * std::bit_cast<double>(((0x7fdull + below(2)) << 52) | (random_() >> 12));
            case 12: { // small negative values, which may round to "-0.0"
                const double scale = std::pow(10.0, static_cast<double>(below(9)));
                // fraction() over a power of ten up to 10^8; a fraction of zero gives -0.0.
                return -fraction() / scale;
            }
            case 13: { // the specials
                static const double specials[] = { 0.0, -0.0, quietNan,
                    std::copysign(quietNan, -1.0), infinity, -infinity,
                    std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                    std::numeric_limits<double>::denorm_min(),
                    std::numeric_limits<double>::epsilon(), 0.5, 9.5, 99.95, 999.5,
                    // Where the exact short way for up to three decimals ends: 2^49.
                    0x1p49, 0x1.fffffffffffffp48, 0x1.ffffffffffff8p48, 0x1.0000000000001p49 };
                return sign * specials[below(std::size(specials))];
            }
            case 14: // a percentage
                // From 0 up to but not including 100.
                return 100.0 * fraction();
            default: // a rating
                // From 1000 up to but not including 3500.
                return 1000.0 + 2500.0 * fraction();
            }
        }

        // Four kinds, equally likely; the sign is used only by the powers of ten and the
        // digit-count kind.
        std::int64_t nextInt64()
        {
            const std::int64_t sign = coin() ? -1 : 1;
            switch (below(4)) {
            case 0:
                // From -1000 to 1000.
                return static_cast<std::int64_t>(below(2001)) - 1000;
            case 1: {
                const auto offset = static_cast<std::int64_t>(below(1000));
                // An offset under 1000 keeps both sums inside the range of std::int64_t.
                return coin() ? std::numeric_limits<std::int64_t>::min() + offset
                              : std::numeric_limits<std::int64_t>::max() - offset;
            }
            case 2: { // a power of ten and its neighbours
                // 10^0 to 10^18, all within std::int64_t; with the neighbours, 10^3 gives 999,
                // 1000 or 1001, and 10^0 gives 0, 1 or 2.
                std::int64_t power = 1;
                for (std::uint64_t i = below(19); i > 0; --i) {
                    power *= 10;
                }
                return sign * (power + static_cast<std::int64_t>(below(3)) - 1);
            }
            default: // every number of digits equally often
                // A shift from 1 to 63 leaves at most 63 bits, so the cast never yields a negative
                // number; a shift of 63 leaves 0 or 1.
                return sign * static_cast<std::int64_t>(random_() >> (1 + below(63)));
            }
        }

        // Three kinds, equally likely, as for nextInt64 but without the powers of ten.
        std::int32_t nextInt32()
        {
            switch (below(3)) {
            case 0:
                return static_cast<std::int32_t>(below(2001)) - 1000;
            case 1: {
                const auto offset = static_cast<std::int32_t>(below(1000));
                return coin() ? std::numeric_limits<std::int32_t>::min() + offset
                              : std::numeric_limits<std::int32_t>::max() - offset;
            }
            default: // every number of digits equally often
                // The 32-bit value shifted by 1 to 31 is at most 2^31 - 1, so it fits std::int32_t
                // before the sign is applied.
                return (coin() ? -1 : 1)
                    * static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(random_()) >> (1 + below(31)));
            }
        }

        // A name: empty to longer than any width, with blanks, punctuation and UTF-8 letters.
        std::string nextText()
        {
            // "ä", "Ü", "ß", "é" and the three-byte piece are UTF-8 with more than one byte, so a
            // width counted in bytes and one counted in letters disagree on them.
            static const std::string_view pieces[] = { "a", "Z", "7", " ", "-", ".", "%", "(", "ä",
                "Ü", "ß", "é", "\xe2\x82\xac", "\t" };
            std::string text;
            // Pieces are added until the size reaches a target from 0 to 7 or from 0 to 44; a
            // multibyte piece can overshoot, as a target of 3 reached by "ä" and then the
            // three-byte piece gives 5 bytes.
            for (std::uint64_t length = below(coin() ? 8 : 45); text.size() < length;) {
                text += pieces[below(std::size(pieces))];
            }
            return text;
        }

        // Used by programFormat to draw one value per argument type; any type other than the three
        // numbers gets a name, which here is std::string.
        template <typename T> T next()
        {
            if constexpr (std::is_same_v<T, std::int32_t>) {
                return nextInt32();
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return nextInt64();
            } else if constexpr (std::is_same_v<T, double>) {
                return nextDouble();
            } else {
                return nextText();
            }
        }

    private:
        // The top 53 bits times 2^-53: an exact multiple of 2^-53 in [0, 1).
        double fraction() { return static_cast<double>(random_() >> 11) * 0x1p-53; }

        // A value whose digits end in a 5 just past precision q: with q = 2, odd is 1, 3, 5 or 7
        // and the fraction .125, .375, .625 or .875, each halfway between two values of two
        // decimals.
        double exactTie()
        {
            const std::uint64_t precision = below(12);
            // A shift of q + 13 leaves at most 51 - q bits, and the fraction needs q + 1, so whole
            // plus fraction fit in the 53 bits of a double and the tie stays exact.
            const std::uint64_t whole = coin() ? below(1000) : random_() >> (precision + 13);
            const std::uint64_t odd = 2 * below(std::uint64_t { 1 } << precision) + 1;
            return static_cast<double>(whole)
                + std::ldexp(static_cast<double>(odd), -static_cast<int>(precision) - 1);
        }

        // The only state of Values; every method advances it.
        std::mt19937_64 random_;
    };

    // The format text for snprintf: the conversion "%ld" becomes the platform's 64-bit one.
    std::string printfSpelling(std::string_view format)
    {
        // For example "%3ld" becomes "%3" followed by PRId64, while "%%" is copied as it stands,
        // since the search from the '%' finds the second '%' at once.
        std::string text;
        for (std::size_t i = 0; i < format.size(); ++i) {
            text += format[i];
            if (format[i] != '%') {
                continue;
            }
            std::size_t end = format.find_first_of("%dfs", i + 1);
            if (format.compare(end - 1, 2, "ld") == 0) {
                // Copies flags, width and precision but drops "ld", as PRId64 brings its own
                // length and conversion letters.
                text.append(format, i + 1, end - 1 - (i + 1));
                text += PRId64;
            } else {
                text.append(format, i + 1, end - i);
            }
            // Skips to the conversion letter; the loop's increment then moves past it.
            i = end;
        }
        return text;
    }

    // snprintf's variadic arguments need a C string, so a std::string is passed as its c_str();
    // numbers pass as they are.
    template <typename T> auto printfArgument(const T& value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            return value.c_str();
        } else {
            return value;
        }
    }

    // std::vsnprintf behind a C-style variadic function, which takes a format built at run time
    // also when it has no arguments.
    int printfInto(char* buffer, std::size_t size, const char* format, ...)
    {
        std::va_list args;
        va_start(args, format);
        // Gives the length the whole text needs, or a negative number on error, even when the
        // buffer is too small.
        const int length = std::vsnprintf(buffer, size, format, args);
        va_end(args);
        return length;
    }

    // What snprintf writes, in a buffer that holds any of the formats here.
    class Printf {
    public:
        template <typename... Args>
        std::string_view operator()(const std::string& format, const Args&... args)
        {
            // One buffer serves every call, so the returned view holds only until the next call;
            // each caller compares it at once.
            const int length = printfInto(
                buffer_.data(), buffer_.size(), format.c_str(), printfArgument(args)...);
            // A length equal to the buffer size or more means the text was cut.
            if (length < 0 || static_cast<std::size_t>(length) >= buffer_.size()) {
                ADD_FAILURE() << "snprintf failed or overflowed with " << format;
                return {};
            }
            return std::string_view(buffer_.data(), static_cast<std::size_t>(length));
        }

    private:
        // 16384 bytes exceed the longest text here: about 1385 characters for 1074 decimals after
        // the 309 digits of the largest double.
        std::vector<char> buffer_ = std::vector<char>(16384);
    };

    std::string describe(double value)
    {
        char text[64];
        // %.17g gives a decimal that reads back to the same double, and the bits show what the
        // decimal hides: the sign of a zero or a NaN and a NaN's payload.
        std::snprintf(text, sizeof text, "%.17g (bits %016" PRIx64 ")", value,
            std::bit_cast<std::uint64_t>(value));
        return text;
    }
    std::string describe(std::int64_t value)
    {
        return std::to_string(value);
    }
    std::string describe(std::int32_t value)
    {
        return std::to_string(value);
    }
    std::string describe(const std::string& value)
    {
        // Quotes show empty names and leading or trailing blanks.
        return '"' + value + '"';
    }

    // Reports the first few differences and then stops the test.
    class Differences {
    public:
        // The random loops stop once ten differences are reported.
        bool tooMany() const { return count_ >= 10; }
        void check(std::string_view ours, std::string_view theirs, const std::string& format,
            const std::string& values)
        {
            if (ours == theirs) {
                return;
            }
            ++count_;
            ADD_FAILURE() << "format \"" << format << "\" with " << values << "\n  ours:     \""
                          << ours << "\"\n  snprintf: \"" << theirs << '"';
        }

    private:
        int count_ = 0;
    };

    // ---- Conversions of every width and precision, spelled at compile time ----

    // Width -1: none. Precision -1: none; -2: "." alone (precision 0).
    template <char Conversion, bool Long, bool Left, int Width, int Precision>
    consteval std::array<char, 16> conversionText()
    {
        // Zero-initialised, so the text always ends in a NUL; the longest spelling,
        // "%-1200.1074f", takes 12 of the 16 bytes.
        std::array<char, 16> text {};
        std::size_t at = 0;
        // Writes the digits last first and copies them back in order: 40 gives '0', '4' and then
        // "40"; the do-while writes "0" for zero.
        const auto number = [&](int value) {
            char digits[8] {};
            int count = 0;
            do {
                digits[count++] = static_cast<char>('0' + value % 10);
                value /= 10;
            } while (value > 0);
            while (count > 0) {
                text[at++] = digits[--count];
            }
        };
        text[at++] = '%';
        if (Left) {
            text[at++] = '-';
        }
        if (Width >= 0) {
            number(Width);
        }
        // Precision -2 writes the '.' with no digits, which printf reads as precision 0: width 5
        // gives "%5.f".
        if (Precision != -1) {
            text[at++] = '.';
            if (Precision >= 0) {
                number(Precision);
            }
        }
        if (Long) {
            text[at++] = 'l';
        }
        text[at++] = Conversion;
        return text;
    }

    // A constexpr variable with static storage, so the lambda in gridConversion can name its data
    // without capturing anything and still convert to a plain function pointer.
    template <char Conversion, bool Long, bool Left, int Width, int Precision>
    inline constexpr std::array<char, 16> conversionTextOf
        = conversionText<Conversion, Long, Left, Width, Precision>();

    // One conversion of the grid: its snprintf text and the formatter on the same literal.
    template <typename T> struct GridConversion {
        std::string printfText;
        // Calls the formatter on the constant spelling, with the value converted to Arg.
        void (*append)(std::string& out, const T& value);
    };

    // T is what the random values are; Arg what the formatter is given (a string as a view).
    template <typename T, typename Arg, char Conversion, bool Long, bool Left, int Width,
        int Precision>
    GridConversion<T> gridConversion()
    {
        // The same spelling, read at run time to build the snprintf text with the platform's
        // 64-bit conversion.
        constexpr const char* text
            = conversionTextOf<Conversion, Long, Left, Width, Precision>.data();
        // The lambda captures nothing and so converts to the function pointer that GridConversion
        // holds.
        return { printfSpelling(text), [](std::string& out, const T& value) {
                    appendFormatted(out,
                        conversionTextOf<Conversion, Long, Left, Width, Precision>.data(),
                        Arg(value));
                } };
    }

    // -1 means no width.
    constexpr std::array widths { -1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 24, 40 };
    constexpr std::array precisions { -1, -2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16,
        17, 18, 20, 25, 30, 40 };
    // The integer and string grids use no precision at all.
    constexpr std::array noPrecision { -1 };
    // Past the short buffer of the formatter, with widths that pad such long texts too.
    constexpr std::array longWidths { -1, 8, 90, 400, 1200 };
    constexpr std::array longPrecisions { 50, 100, 330, 767, 1074 };

    // Every width with and without '-', and every precision.
    template <typename T, typename Arg, char Conversion, bool Long, const auto& Widths,
        const auto& Precisions, std::size_t... I>
    std::vector<GridConversion<T>> grid(std::index_sequence<I...>)
    {
        return { gridConversion<T, Arg, Conversion, Long, I % 2 == 1, Widths[I / 2 % Widths.size()],
            Precisions[I / 2 / Widths.size()]>()... };
    }

    template <typename T, typename Arg, char Conversion, bool Long, const auto& Widths = widths,
        const auto& Precisions = noPrecision>
    std::vector<GridConversion<T>> grid()
    {
        // Twice the width and precision pairs, once without '-' and once with it.
        return grid<T, Arg, Conversion, Long, Widths, Precisions>(
            std::make_index_sequence<2 * Widths.size() * Precisions.size()> {});
    }

    template <typename T, typename Next>
    void compareOnGrid(
        const std::vector<GridConversion<T>>& conversions, std::uint64_t cases, Next next)
    {
        // Each call starts from the seed again, so the two integer grids in one test draw from the
        // same sequence.
        Values values(seed());
        Printf reference;
        Differences differences;
        std::string ours;
        for (std::uint64_t i = 0; i < cases && !differences.tooMany(); ++i) {
            // The conversion is drawn before the value, from the same generator.
            const GridConversion<T>& conversion = conversions[values.below(conversions.size())];
            const T value = next(values);
            ours.clear();
            conversion.append(ours, value);
            // The same value goes to the formatter and to snprintf, and the reported values are
            // those the check used.
            differences.check(ours, reference(conversion.printfText, value), conversion.printfText,
                describe(value));
        }
    }

    // A value as snprintf can be held to it on this platform.
    template <typename T> T forPrintf(T value)
    {
        // Only a double needs it, and only where the C library writes a NaN with its sign bit as
        // "nan": clearing the sign bit there gives "nan" from both sides; the probe runs once and
        // is kept.
        if constexpr (std::is_same_v<T, double>) {
            static const bool negativeNan = printfWritesNegativeNan();
            if (!negativeNan && std::isnan(value)) {
                return std::fabs(value);
            }
        }
        return value;
    }

    auto comparableDouble()
    {
        // The value is made comparable before either side sees it, so both format the same bits.
        return [](Values& values) { return forPrintf(values.nextDouble()); };
    }

    TEST(TextFormatAgainstPrintf, DoublesAtEveryWidthAndPrecision)
    {
        // Every width from widths with and without '-', against every precision from precisions.
        compareOnGrid(grid<double, double, 'f', false, widths, precisions>(), caseCount() / 4,
            comparableDouble());
    }

    // Up to every digit of the smallest subnormal, and 300 digits and more before the point.
    TEST(TextFormatAgainstPrintf, DoublesWithLongPrecisions)
    {
        // Long texts are slow to build on both sides, hence the smaller share.
        compareOnGrid(grid<double, double, 'f', false, longWidths, longPrecisions>(),
            caseCount() / 500, comparableDouble());
    }

    TEST(TextFormatAgainstPrintf, IntegersAtEveryWidth)
    {
        // The 64-bit grid spells its conversions "%ld", which printfSpelling turns into PRId64 for
        // snprintf.
        compareOnGrid(grid<std::int32_t, std::int32_t, 'd', false>(), caseCount() / 8,
            [](Values& values) { return values.nextInt32(); });
        compareOnGrid(grid<std::int64_t, std::int64_t, 'd', true>(), caseCount() / 8,
            [](Values& values) { return values.nextInt64(); });
    }

    TEST(TextFormatAgainstPrintf, StringsAtEveryWidth)
    {
        // The formatter is given each name as a std::string_view, snprintf the std::string's
        // c_str().
        compareOnGrid(grid<std::string, std::string_view, 's', false>(), caseCount() / 20,
            [](Values& values) { return values.nextText(); });
    }

    // ---- Every format literal of the program ----

    // One literal with random arguments of its types, formatted both ways.
    struct ProgramFormat {
        std::string text;
        // Draws one set of arguments, formats them both ways and records any difference.
        std::function<void(Values&, Printf&, Differences&)> compare;
    };

    // Args are given explicitly, so the literal is converted to their FormatString; text keeps the
    // same literal for the snprintf spelling and the failure messages.
    template <typename... Args>
    ProgramFormat programFormat(
        std::type_identity_t<FormatString<Args...>> format, const char* text)
    {
        return { text,
            [format, printfText = printfSpelling(text)](
                Values& values, Printf& reference, Differences& differences) {
                // A braced list evaluates its elements left to right, so the arguments are drawn
                // in their order and a run repeats under the same seed.
                std::tuple<Args...> args { forPrintf(values.next<Args>())... };
                std::apply(
                    [&](const auto&... arg) {
                        std::string ours;
                        // The formatter gets the very arguments that snprintf gets, after
                        // forPrintf.
                        appendFormatted(ours, format, arg...);
                        std::string described;
                        ((described += describe(arg) + ", "), ...);
                        differences.check(
                            ours, reference(printfText, arg...), printfText, described);
                    },
                    args);
            } };
    }

// Names the literal twice: once as the FormatString of the given types, once kept as text.
#define VARNOK_PROGRAM_FORMAT(text, ...) programFormat<__VA_ARGS__>(text, text)

    TEST(TextFormatAgainstPrintf, EveryFormatLiteralOfTheProgram)
    {
        using I32 = std::int32_t;
        using I64 = std::int64_t;
        using Text = std::string;
        // Header lines with "%%" and no conversions, so they are compared with programFormat<> and
        // no arguments.
        constexpr const char* scoreHeader = "\n\n    Program                            Score     "
                                            "%%    Av.Op.  Elo    +   -    Draws\n\n";
        constexpr const char* ratingHeader = "\n\n    Program                          Elo    +   "
                                             "-   Games   Score   Av.Op.  Draws\n\n";
        const ProgramFormat formats[] = {
            VARNOK_PROGRAM_FORMAT(
                " 68 %%      : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n", double, double, double, double),
            VARNOK_PROGRAM_FORMAT(" 68 %%      : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n", double,
                double, double, double),
            VARNOK_PROGRAM_FORMAT(
                " 95 %%      : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n", double, double, double, double),
            VARNOK_PROGRAM_FORMAT(" 95 %%      : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n", double,
                double, double, double),
            VARNOK_PROGRAM_FORMAT(
                " 99.7 %%    : (+%3.0f,-%3.0f) -> [%4.0f,%4.0f]\n", double, double, double, double),
            VARNOK_PROGRAM_FORMAT(" 99.7 %%    : (+%5.1f,-%5.1f %%) -> [%5.1f,%5.1f %%]\n", double,
                double, double, double),
            VARNOK_PROGRAM_FORMAT("%-30s (%d)\n", Text, I32),
            VARNOK_PROGRAM_FORMAT(
                "%-30s: %3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n", Text, I64, I64, I64, I64, double),
            VARNOK_PROGRAM_FORMAT(
                "%3d %-30s : %4.0f  %3.0f %3.0f %5ld   %5.1f %%   %4.0f   %4.1f %%\n", I32, Text,
                double, double, double, I64, double, double, double),
            VARNOK_PROGRAM_FORMAT(
                "%3d %-30s : %5.1f/%3ld  %4.1f   %4.0f   %4.0f  %3.0f %3.0f   %4.1f %%\n", I32,
                Text, double, I64, double, double, double, double, double, double),
            VARNOK_PROGRAM_FORMAT(
                "%3ld (+%3ld,=%3ld,-%3ld), %4.1f %%\n\n", I64, I64, I64, I64, double),
            VARNOK_PROGRAM_FORMAT("%d cluster(s)\n", I32),
            VARNOK_PROGRAM_FORMAT("%d iterations\n", I32),
            VARNOK_PROGRAM_FORMAT("%d programs, ", I32),
            VARNOK_PROGRAM_FORMAT("%ld games\n", I64),
            VARNOK_PROGRAM_FORMAT("Black Perf.  : %2.1f %%\n", double),
            VARNOK_PROGRAM_FORMAT("Black Wins   : %6ld (%4.1f %%)\n", I64, double),
            VARNOK_PROGRAM_FORMAT("CPU time = %d sec\n", I32),
            VARNOK_PROGRAM_FORMAT("Cluster No. %d:\n\n", I32),
            VARNOK_PROGRAM_FORMAT("Draws        : %6ld (%4.1f %%)\n", I64, double),
            VARNOK_PROGRAM_FORMAT("ECO B = %6ld Games (%4.1f %%)\n", I64, double),
            VARNOK_PROGRAM_FORMAT("Perf.      : %3.1f %%\n", double),
            VARNOK_PROGRAM_FORMAT("Unfinished   : %6ld\n", I64),
            VARNOK_PROGRAM_FORMAT("\n%d programs, %ld games\n", I32, I64),
            VARNOK_PROGRAM_FORMAT("\nECO A = %6ld Games (%4.1f %%)\n", I64, double),
            VARNOK_PROGRAM_FORMAT("\nElo        : %4.0f\n", double),
            VARNOK_PROGRAM_FORMAT("\nFAILURE - Unable to create %s\n", Text),
            VARNOK_PROGRAM_FORMAT("\nGames        : %6ld (finished)\n", I64),
            VARNOK_PROGRAM_FORMAT("\nReading %s... ", Text),
            VARNOK_PROGRAM_FORMAT(
                "\nResult     : %3.1f/%ld (+%ld,=%ld,-%ld)\n", double, I64, I64, I64, I64),
            VARNOK_PROGRAM_FORMAT("\nWhite Perf.  : %2.1f %%\n", double),
            VARNOK_PROGRAM_FORMAT("\nWhite Wins   : %6ld (%4.1f %%)\n", I64, double),
            VARNOK_PROGRAM_FORMAT("\n\n(%d) %-26s: ", I32, Text),
            VARNOK_PROGRAM_FORMAT("\nitoffset = %f\n\n\n", double),
            programFormat<>(scoreHeader, scoreHeader),
            programFormat<>(ratingHeader, ratingHeader),
        };
        // One generator across all literals, so their arguments follow one another in a fixed
        // sequence.
        Values values(seed());
        Printf reference;
        Differences differences;
        const std::uint64_t lines = caseCount() / 20;
        for (std::uint64_t i = 0; i < lines && !differences.tooMany(); ++i) {
            // The literals are taken in turn, so each is formatted the same number of times, give
            // or take one.
            formats[i % std::size(formats)].compare(values, reference, differences);
        }
    }

} // namespace
} // namespace varnok
