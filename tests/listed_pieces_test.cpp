// The small records that the list reports format once: every record, small or not, comes out
// as its writer formats it, at the edge of the small counts too, where a record past it must
// be formatted and not taken from the text of another.
#include "reports/listed_pieces.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

    void appendCounts(std::string& text, const Record& record)
    {
        text += std::to_string(record.wins) + " " + std::to_string(record.draws) + " "
            + std::to_string(record.losses) + "\n";
    }

    TEST(SmallRecords, EveryRecordAsItsWriterFormatsIt)
    {
        const SmallRecords records = formatSmallRecords(appendCounts);
        ASSERT_EQ(records.text.size(), 512u);
        const GameCount counts[] = { 0, 1, 7, 8, 9, 4294967296 };
        for (const GameCount wins : counts) {
            for (const GameCount draws : counts) {
                for (const GameCount losses : counts) {
                    const Record record { wins, draws, losses };
                    std::string expected = "before ";
                    appendCounts(expected, record);
                    std::string text = "before ";
                    appendRecordText(text, records, record);
                    SCOPED_TRACE(expected);
                    EXPECT_EQ(text, expected);
                }
            }
        }
    }

} // namespace
} // namespace varnok
