#include "page/html_text.h"

#include "platform/utf8_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varnok {

namespace {

    // Bytes taken at most as one run, so that the report's buffer is looked at often enough
    // to be handed on before it grows much past its size.
    constexpr std::size_t RUN_BYTES = 4096;

    // The bytes that stand for themselves: printable ASCII but the five with a meaning in
    // markup, and tab and line feed.
    constexpr std::array<bool, 256> PLAIN = [] {
        std::array<bool, 256> plain {};
        for (std::size_t c = 0x20; c < 0x7f; ++c) {
            plain[c] = true;
        }
        for (const char c : { '&', '<', '>', '"', '\'' }) {
            plain[static_cast<unsigned char>(c)] = false;
        }
        plain['\t'] = true;
        plain['\n'] = true;
        return plain;
    }();

    bool isPlain(char c)
    {
        return PLAIN[static_cast<unsigned char>(c)];
    }

    // Appends the escape of the character at `at`, which is not plain; returns its length.
    std::size_t appendEscapedCharacter(std::string& out, std::string_view text, std::size_t at)
    {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8Length(text, at);
            if (length == 0) {
                out += UTF8_REPLACEMENT;
                return 1;
            }
            out.append(text.substr(at, length));
            return length;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default: // a control character
            out += "&#";
            if (c >= 100) {
                out += static_cast<char>('0' + c / 100);
            }
            if (c >= 10) {
                out += static_cast<char>('0' + c / 10 % 10);
            }
            out += static_cast<char>('0' + c % 10);
            out += ';';
            break;
        }
        return 1;
    }

    // Escapes `text` into `out`, calling afterRun(out) after every run of plain bytes and
    // every character escaped.
    template <typename AfterRun>
    void escapeInto(std::string& out, std::string_view text, const AfterRun& afterRun)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t limit = std::min(text.size(), at + RUN_BYTES);
            std::size_t end = at;
            while (end < limit && isPlain(text[end])) {
                ++end;
            }
            out.append(text.substr(at, end - at));
            at = end;
            if (at < limit) {
                at += appendEscapedCharacter(out, text, at);
            }
            afterRun(out);
        }
    }

} // namespace

void appendHtmlEscaped(std::string& out, std::string_view text)
{
    escapeInto(out, text, [](std::string&) {});
}

void reportEscaped(ReportFile& report, std::string_view text)
{
    escapeInto(report.pending, text, [&report](std::string& pending) {
        if (pending.size() >= REPORT_BUFFER_BYTES) {
            flushReport(report);
        }
    });
}

} // namespace varnok
