/*
 * Turns a name into text a console can show: bytes that print pass through unchanged, each control
 * byte becomes a backslash escape, and quotedName wraps that result in single quotes.
 */
#include "store/shown_names.h"

namespace varnok {

std::string shownName(std::string_view name)
{
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Reading the byte as unsigned lets every byte above 127 pass unchanged, UTF-8 included.
        if (byte >= 0x20 && byte != 0x7f) {
            shown.push_back(c);
            continue;
        }
        switch (byte) {
        case '\0':
            shown += "\\0";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        default:
            constexpr char DIGITS[] = "0123456789abcdef";
            shown += "\\x";
            // For example, 0x1b gives 1 and 11, so it is shown as "\x1b".
            shown.push_back(DIGITS[byte >> 4]);
            shown.push_back(DIGITS[byte & 0xf]);
            break;
        }
    }
    return shown;
}

std::string quotedName(std::string_view name)
{
    return "'" + shownName(name) + "'";
}

} // namespace varnok
