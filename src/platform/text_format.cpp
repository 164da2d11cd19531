#include "platform/text_format.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace varnok::detail {

namespace {

    // The value's text with blanks up to the width: one growth of the string at most.
    void appendPadded(std::string& out, const char* text, std::size_t length, ConversionSpec spec)
    {
        if (spec.width <= length) {
            out.append(text, length);
            return;
        }
        const std::size_t start = out.size();
        out.resize(start + spec.width, ' ');
        const std::size_t offset = spec.leftAligned ? 0 : spec.width - length;
        std::char_traits<char>::copy(out.data() + start + offset, text, length);
    }

    // Digits before the point of the largest finite double (1.8e308).
    constexpr std::size_t maxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;

} // namespace

void formatError(const char* message)
{
    (void)message;
}

void appendInteger(std::string& out, std::int64_t value, ConversionSpec spec)
{
    char buffer[std::numeric_limits<std::int64_t>::digits10 + 2]; // sign and 19 digits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    appendPadded(out, buffer, static_cast<std::size_t>(result.ptr - buffer), spec);
}

void appendDouble(std::string& out, double value, ConversionSpec spec)
{
    if (!std::isfinite(value)) {
        // glibc's words, with the sign of a NaN too (std::to_chars would agree on Linux,
        // but other libraries write NaN otherwise).
        const bool negative = std::signbit(value);
        const std::string_view text
            = std::isnan(value) ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
        appendPadded(out, text.data(), text.size(), spec);
        return;
    }
    // Enough for every value a report prints; std::to_chars keeps the sign of a negative
    // zero and of a negative value that rounds to zero, as printf does.
    char buffer[64];
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, value, std::chars_format::fixed, spec.precision);
    if (result.ec == std::errc {}) {
        appendPadded(out, buffer, static_cast<std::size_t>(result.ptr - buffer), spec);
        return;
    }
    // A large value or a long precision: written straight into the string, then padded.
    const std::size_t start = out.size();
    const std::size_t bound = 1 + maxIntegerDigits + 1 + spec.precision; // sign, digits, point
    out.resize(start + bound);
    char* const first = out.data() + start;
    const auto written
        = std::to_chars(first, first + bound, value, std::chars_format::fixed, spec.precision);
    const auto length = static_cast<std::size_t>(written.ptr - first);
    out.resize(start + length);
    if (length < spec.width) {
        const std::size_t blanks = spec.width - length;
        if (spec.leftAligned) {
            out.append(blanks, ' ');
        } else {
            out.insert(start, blanks, ' ');
        }
    }
}

void appendString(std::string& out, std::string_view text, ConversionSpec spec)
{
    appendPadded(out, text.data(), text.size(), spec);
}

} // namespace varnok::detail
