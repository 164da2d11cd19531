#include "platform/text_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace varnok::detail {

namespace {

    // The value's text with blanks up to the width: one growth of the string at most.
    void appendPadded(std::string& out, const char* text, std::size_t length, ConversionSpec layout)
    {
        if (layout.width <= length) {
            out.append(text, length);
            return;
        }
        const std::size_t start = out.size();
        out.resize(start + layout.width, ' ');
        const std::size_t offset = layout.leftAligned ? 0 : layout.width - length;
        std::char_traits<char>::copy(out.data() + start + offset, text, length);
    }

    // Digits before the point of the largest finite double (1.8e308).
    constexpr std::size_t maxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

    constexpr std::uint64_t SHORT_FIXED_SCALES[] = { 1, 10, 100, 1000 };
    constexpr int BIAS_OF_ONE_ULP = 1075; // a double is mantissa * 2^(biased exponent - 1075)

    // Blanks before or after the `length` bytes just written at `start`, up to the width.
    char* padWritten(char* start, std::size_t length, ConversionSpec layout)
    {
        if (layout.width <= length) {
            return start + length;
        }
        const std::size_t blanks = layout.width - length;
        if (layout.leftAligned) {
            std::char_traits<char>::assign(start + length, blanks, ' ');
        } else {
            std::char_traits<char>::move(start + blanks, start, length);
            std::char_traits<char>::assign(start, blanks, ' ');
        }
        return start + layout.width;
    }

} // namespace

void formatError(const char* message)
{
    (void)message;
}

void appendInteger(std::string& out, std::int64_t value, ConversionSpec layout)
{
    char buffer[std::numeric_limits<std::int64_t>::digits10 + 2]; // sign and 19 digits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendPadded(out, buffer, static_cast<std::size_t>(result.ptr - buffer), layout);
}

bool isShortFixed(double value, ConversionSpec layout)
{
    const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(value) >> 52) & 0x7ff);
    return layout.precision < std::size(SHORT_FIXED_SCALES) && biased < BIAS_OF_ONE_ULP - 4;
}

// The reports print shares, ratings and margins with up to three decimals. Such a value,
// below 2^49, times 10^precision is an exact 64-bit integer over a power of two, and rounding
// it to the nearest integer, ties to even, gives the digits printf gives: exactly, in a few
// integer steps.
char* writeShortFixed(char* at, double value, ConversionSpec layout)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t { 1 } << 52) - 1);
    int shift = BIAS_OF_ONE_ULP - 1; // subnormals: the biased exponent counts as 1
    if (biased != 0) {
        mantissa |= std::uint64_t { 1 } << 52;
        shift = BIAS_OF_ONE_ULP - biased;
    }
    const std::uint64_t scale = SHORT_FIXED_SCALES[layout.precision];
    const std::uint64_t product = mantissa * scale; // below 2^63
    std::uint64_t rounded = 0;
    if (shift < 64) {
        rounded = product >> shift;
        const std::uint64_t rest = product & ((std::uint64_t { 1 } << shift) - 1);
        const std::uint64_t half = std::uint64_t { 1 } << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1) != 0)) {
            ++rounded;
        }
    } // else the value is far below half a unit of the last digit: it rounds to zero
    char* const start = at;
    if ((bits >> 63) != 0) {
        *at++ = '-'; // also for a negative value that rounds to zero, as printf
    }
    at = std::to_chars(at, at + integerBytes, rounded / scale).ptr;
    if (layout.precision > 0) {
        *at++ = '.';
        std::uint64_t fraction = rounded % scale;
        for (std::size_t digit = layout.precision; digit > 0; --digit) {
            at[digit - 1] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        at += layout.precision;
    }
    return padWritten(start, static_cast<std::size_t>(at - start), layout);
}

char* writeInteger(char* at, std::int64_t value, ConversionSpec layout)
{
    const char* end = std::to_chars(at, at + integerBytes, value).ptr;
    return padWritten(at, static_cast<std::size_t>(end - at), layout);
}

char* writeString(char* at, std::string_view text, ConversionSpec layout)
{
    std::char_traits<char>::copy(at, text.data(), text.size());
    return padWritten(at, text.size(), layout);
}

void appendDouble(std::string& out, double value, ConversionSpec layout)
{
    if (isShortFixed(value, layout)) {
        ConversionSpec unpadded = layout;
        unpadded.width = 0;
        char text[shortFixedBytes];
        appendPadded(out, text,
            static_cast<std::size_t>(writeShortFixed(text, value, unpadded) - text), layout);
        return;
    }
    if (!std::isfinite(value)) {
        // glibc's words, with the sign of a NaN too (std::to_chars would agree on Linux,
        // but other libraries write NaN otherwise).
        const bool negative = std::signbit(value);
        const std::string_view text
            = std::isnan(value) ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
        appendPadded(out, text.data(), text.size(), layout);
        return;
    }
    // Enough for every value a report prints; std::to_chars keeps the sign of a negative
    // zero and of a negative value that rounds to zero, as printf does.
    char buffer[64];
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, std::chars_format::fixed, layout.precision);
    if (result.ec == std::errc {}) {
        appendPadded(out, buffer, static_cast<std::size_t>(result.ptr - buffer), layout);
        return;
    }
    // A large value or a long precision: written straight into the string, then padded.
    const std::size_t start = out.size();
    const std::size_t bound = 1 + maxIntegerDigits + 1 + layout.precision; // sign, digits, point
    out.resize(start + bound);
    char* const first = out.data() + start;
    const auto written
        = std::to_chars(first, first + bound, value, std::chars_format::fixed, layout.precision);
    const auto length = static_cast<std::size_t>(written.ptr - first);
    out.resize(start + length);
    if (length < layout.width) {
        const std::size_t blanks = layout.width - length;
        if (layout.leftAligned) {
            out.append(blanks, ' ');
        } else {
            out.insert(start, blanks, ' ');
        }
    }
}

void appendString(std::string& out, std::string_view text, ConversionSpec layout)
{
    appendPadded(out, text.data(), text.size(), layout);
}

} // namespace varnok::detail
