// Names as page text: the five characters of markup and the control characters as character
// references, every byte that begins no UTF-8 character as U+FFFD on its own, the rest as it
// stands; a name of any length written into a report in bounded pieces, exactly as a short one.
#include "page/html_text.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

    const std::string FFFD = "\xef\xbf\xbd";

    struct Case {
        std::string name;
        std::string html;
    };

    TEST(HtmlText, NamesAsPageText)
    {
        const Case cases[] = {
            { "", "" },
            { "Plain 1.0 (x64)", "Plain 1.0 (x64)" },
            { "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;" },
            { "\"&'", "&quot;&amp;&#39;" },
            // A reference in a name is text too.
            { "&amp; &#60;", "&amp;amp; &amp;#60;" },
            // Tab and line feed stand; a carriage return would be read as a line feed.
            { "a\tb\nc\rd", "a\tb\nc&#13;d" },
            { "\x01\x08\x0b\x1f\x7f", "&#1;&#8;&#11;&#31;&#127;" },
            // Valid UTF-8 of every length stands, U+0080 and U+10FFFF too.
            { "Bet\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "Bet\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" },
            { "\xc2\x80\xf4\x8f\xbf\xbf", "\xc2\x80\xf4\x8f\xbf\xbf" },
            // A Latin-1 letter, a stray continuation byte, bytes that never begin a character.
            { "Bet\xe9 2", "Bet" + FFFD + " 2" },
            { "x\x80y", "x" + FFFD + "y" },
            { "\xc0\xf5\xff", FFFD + FFFD + FFFD },
            // An overlong "<" and a surrogate: each byte replaced, never read as what it hides.
            { "\xc0\xbc", FFFD + FFFD },
            { "\xed\xa0\x80", FFFD + FFFD + FFFD },
            // Cut off by the end, or by a byte of markup.
            { "ok\xe2\x82", "ok" + FFFD + FFFD },
            { "\xe2\x82<", FFFD + FFFD + "&lt;" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.html);
            std::string out = "before:";
            appendHtmlEscaped(out, c.name);
            EXPECT_EQ(out, "before:" + c.html);
        }
    }

    // A name of several times the report's buffer, plain runs longer than one piece, a
    // character of several bytes where a piece of plain bytes ends, markup and a stray byte
    // among them: the report holds what appendHtmlEscaped makes of it, and its buffer was
    // handed on as it filled, never holding the name escaped whole.
    TEST(HtmlText, ANameOfAnyLengthGoesToTheReportInPieces)
    {
        std::string name;
        for (int k = 0; k < 40; ++k) {
            name += std::string(4095 + static_cast<std::size_t>(k), 'a') + "\xe2\x82\xac<&\"\xe9";
        }
        name += std::string(5 * REPORT_BUFFER_BYTES, 'z');
        std::string expected = "[";
        appendHtmlEscaped(expected, name);
        expected += "]";
        std::size_t heldAtMost = 0;
        const std::string written = testing::reportText([&](ReportFile& report) {
            reportText(report, "[");
            reportEscaped(report, name);
            heldAtMost = report.pending.capacity();
            reportText(report, "]");
        });
        EXPECT_TRUE(testing::sameText(expected, written));
        EXPECT_GT(expected.size(), 5 * REPORT_BUFFER_BYTES);
        EXPECT_LT(heldAtMost, 3 * REPORT_BUFFER_BYTES);
        EXPECT_EQ(expected.find('\xe9'), std::string::npos);
    }

} // namespace
} // namespace varnok
