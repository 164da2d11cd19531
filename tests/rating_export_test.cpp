#include "reports/rating_export.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

    // Names as JSON strings: what is valid UTF-8 is kept (quotes, backslashes and control
    // characters escaped), every byte that begins no valid character becomes U+FFFD on its own.
    TEST(RatingExport, NamesAsJsonStrings)
    {
        struct Case {
            std::string name;
            std::string json;
            bool valid;
        };
        const Case cases[] = {
            { "", "\"\"", true },
            { "Plain 1.0", "\"Plain 1.0\"", true },
            { "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"", true },
            { "a\tb\nc\x1f\x7f", "\"a\\u0009b\\u000ac\\u001f\x7f\"", true },
            // Two, three and four bytes, the lowest and highest of each length.
            { "\xc2\x80\xdf\xbf", "\"\xc2\x80\xdf\xbf\"", true },
            { "\xe0\xa0\x80\xef\xbf\xbf", "\"\xe0\xa0\x80\xef\xbf\xbf\"", true },
            { "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"", true },
            // Just below and above the surrogates: characters.
            { "\xed\x9f\xbf\xee\x80\x80", "\"\xed\x9f\xbf\xee\x80\x80\"", true },
            // A Latin-1 letter, a stray continuation byte, bytes that never begin a character.
            { "Bet\xe9 2", "\"Bet\\ufffd 2\"", false },
            { "x\x80y", "\"x\\ufffdy\"", false },
            { "\xc0\xc1\xf5\xff", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false },
            // Overlong forms: each byte replaced, the continuation bytes as strays.
            { "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\"", false },
            { "\xf0\x8f\xbf\xbf", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false },
            // Surrogates, lowest and highest, which UTF-8 may not carry.
            { "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", false },
            { "\xed\xbf\xbf!", "\"\\ufffd\\ufffd\\ufffd!\"", false },
            // Past U+10FFFF.
            { "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", false },
            // Cut off by the end of the name or by a byte that is no continuation.
            { "ok\xe2\x82", "\"ok\\ufffd\\ufffd\"", false },
            { "\xe2\x82z", "\"\\ufffd\\ufffdz\"", false },
        };
        for (const Case& c : cases) {
            bool valid = !c.valid;
            EXPECT_EQ(jsonString(c.name, valid), c.json) << c.json;
            EXPECT_EQ(valid, c.valid) << c.json;
        }
    }

} // namespace
} // namespace varnok
