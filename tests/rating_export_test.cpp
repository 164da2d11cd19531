#include "reports/rating_export.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // A name longer than the report's buffer, with a double quote, a comma, a control character
    // and a byte that begins no character, goes to the exports a piece at a time, quoted and
    // escaped exactly as a short one: in the CSV row, and in JSON as the program and as an
    // opponent, with its bytes in hexadecimal.
    TEST(RatingExport, NamesOfAnyLengthWrittenInPieces)
    {
        const testing::RatedRun run = testing::rate({ { "A", "B", "1-0" } });
        std::vector<std::string> names = run.store.names;
        const std::string as(70000, 'a');
        const std::string bs(70000, 'b');
        names[1] = as + "\"," + bs + "\t\xe9";
        const RatedDatabase rated { names, run.totals, run.clusters, run.ratings, run.order };
        const RunSettings settings;

        const std::string csv = testing::reportText(
            [&](ReportFile& report) { writeRatingCsv(report, rated, settings); });
        EXPECT_EQ(csv.find("\r\n1,1,1,\"" + as + "\"\"," + bs + "\t\xe9\","), csv.find("\r\n"));

        std::string hex;
        for (std::size_t k = 0; k < 70000; ++k) {
            hex += "61";
        }
        hex += "222c";
        for (std::size_t k = 0; k < 70000; ++k) {
            hex += "62";
        }
        hex += "09e9";
        const std::string json = testing::reportText(
            [&](ReportFile& report) { writeRatingJson(report, rated, settings); });
        const std::string name = "{\"cluster\": 1, \"rank\": 1, \"index\": 1, \"name\": \"" + as
            + "\\\"," + bs + "\\u0009\\ufffd\", \"name_bytes\": \"" + hex + "\", \"elo\": ";
        const std::string opponent = "\"opponents\": [{\"index\": 1, \"name\": \"" + as + "\\\","
            + bs + "\\u0009\\ufffd\", \"name_bytes\": \"" + hex + "\", \"games\": 1, ";
        EXPECT_NE(json.find(name), std::string::npos);
        EXPECT_NE(json.find(opponent), std::string::npos);
    }

} // namespace
} // namespace varnok
