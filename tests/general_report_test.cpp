// The general statistics "general.dat", written from the database counters: every line of the
// format, the shares of the finished games, and counts too wide for their fields.
#include "reports/general_report.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace varnok {
namespace {

    using namespace varnok::testing;

    std::string generalReport(const DatabaseCounters& counters)
    {
        return reportText([&](ReportFile& report) { writeGeneralReport(report, counters); });
    }

    DatabaseCounters counters(GameCount whiteWins, GameCount blackWins, GameCount draws,
        GameCount unfinished, std::initializer_list<GameCount> eco)
    {
        DatabaseCounters c;
        c.finishedGames = whiteWins + blackWins + draws;
        c.whiteWinCount = whiteWins;
        c.blackWinCount = blackWins;
        c.drawCount = draws;
        c.unfinishedCount = unfinished;
        std::size_t letter = 0;
        for (const GameCount count : eco) {
            c.ecoCount[letter++] = count;
        }
        return c;
    }

    TEST(GeneralReport, WhiteWonEveryFinishedGame)
    {
        // 3 finished games, all "1-0", and one unfinished one, which is in no share. ECO A 1 of
        // 3 = 33.3 %, B 2 of 3 = 66.7 %. White scores 3 of 3, Black nothing: "%2.1f" widens to
        // "100.0" and pads nothing to " 0.0".
        EXPECT_EQ(generalReport(counters(3, 0, 0, 1, { 1, 2, 0, 0, 0 })),
            "\nGames        :      3 (finished)\n"
            "\nWhite Wins   :      3 (100.0 %)\n"
            "Black Wins   :      0 ( 0.0 %)\n"
            "Draws        :      0 ( 0.0 %)\n"
            "Unfinished   :      1\n"
            "\nWhite Perf.  : 100.0 %\n"
            "Black Perf.  : 0.0 %\n"
            "\nECO A =      1 Games (33.3 %)\n"
            "ECO B =      2 Games (66.7 %)\n"
            "ECO C =      0 Games ( 0.0 %)\n"
            "ECO D =      0 Games ( 0.0 %)\n"
            "ECO E =      0 Games ( 0.0 %)\n");
    }

    TEST(GeneralReport, MixedResults)
    {
        // 8 finished: 3 white wins, 1 black win, 4 draws: 37.5, 12.5 and 50.0 %. White scores
        // 3 + 4 x 0.5 = 5 of 8 = 62.5 %, Black 1 + 2 = 3 of 8 = 37.5 %. ECO C 2 and D 1 of the
        // 8; five games have no counted ECO, so the ECO shares do not add up to 100.
        EXPECT_EQ(generalReport(counters(3, 1, 4, 2, { 0, 0, 2, 1, 0 })),
            "\nGames        :      8 (finished)\n"
            "\nWhite Wins   :      3 (37.5 %)\n"
            "Black Wins   :      1 (12.5 %)\n"
            "Draws        :      4 (50.0 %)\n"
            "Unfinished   :      2\n"
            "\nWhite Perf.  : 62.5 %\n"
            "Black Perf.  : 37.5 %\n"
            "\nECO A =      0 Games ( 0.0 %)\n"
            "ECO B =      0 Games ( 0.0 %)\n"
            "ECO C =      2 Games (25.0 %)\n"
            "ECO D =      1 Games (12.5 %)\n"
            "ECO E =      0 Games ( 0.0 %)\n");
    }

    TEST(GeneralReport, NoFinishedGamesShowsZeroShares)
    {
        // Nothing to divide by: every share is shown as 0.0.
        EXPECT_EQ(generalReport(counters(0, 0, 0, 1, { 1, 0, 0, 0, 0 })),
            "\nGames        :      0 (finished)\n"
            "\nWhite Wins   :      0 ( 0.0 %)\n"
            "Black Wins   :      0 ( 0.0 %)\n"
            "Draws        :      0 ( 0.0 %)\n"
            "Unfinished   :      1\n"
            "\nWhite Perf.  : 0.0 %\n"
            "Black Perf.  : 0.0 %\n"
            "\nECO A =      1 Games ( 0.0 %)\n"
            "ECO B =      0 Games ( 0.0 %)\n"
            "ECO C =      0 Games ( 0.0 %)\n"
            "ECO D =      0 Games ( 0.0 %)\n"
            "ECO E =      0 Games ( 0.0 %)\n");
    }

    TEST(GeneralReport, WideCountsArePrintedInFull)
    {
        // Seven and eight digits widen "%6ld"; 999999 just fits. White 12345678 x 100 /
        // 12345678 = 100.0; ECO E 1234567 / 12345678 = 9.99999 %, "10.0".
        EXPECT_EQ(generalReport(counters(12345678, 0, 0, 1000000, { 999999, 0, 0, 0, 1234567 })),
            "\nGames        : 12345678 (finished)\n"
            "\nWhite Wins   : 12345678 (100.0 %)\n"
            "Black Wins   :      0 ( 0.0 %)\n"
            "Draws        :      0 ( 0.0 %)\n"
            "Unfinished   : 1000000\n"
            "\nWhite Perf.  : 100.0 %\n"
            "Black Perf.  : 0.0 %\n"
            "\nECO A = 999999 Games ( 8.1 %)\n"
            "ECO B =      0 Games ( 0.0 %)\n"
            "ECO C =      0 Games ( 0.0 %)\n"
            "ECO D =      0 Games ( 0.0 %)\n"
            "ECO E = 1234567 Games (10.0 %)\n");
    }

    TEST(GeneralReport, CountsPastThirtyTwoBits)
    {
        // 5 000 000 000 finished games: 2^32 white wins = 85.899 %, 705032704 black wins =
        // 14.101 %, no draws; 2^31 unfinished ones. ECO A holds every finished game, ECO B
        // 2^32 + 1 of them.
        DatabaseCounters c
            = counters(4294967296, 705032704, 0, 2147483648, { 5000000000, 4294967297, 0, 0, 0 });
        EXPECT_EQ(c.finishedGames, 5000000000);
        EXPECT_EQ(generalReport(c),
            "\nGames        : 5000000000 (finished)\n"
            "\nWhite Wins   : 4294967296 (85.9 %)\n"
            "Black Wins   : 705032704 (14.1 %)\n"
            "Draws        :      0 ( 0.0 %)\n"
            "Unfinished   : 2147483648\n"
            "\nWhite Perf.  : 85.9 %\n"
            "Black Perf.  : 14.1 %\n"
            "\nECO A = 5000000000 Games (100.0 %)\n"
            "ECO B = 4294967297 Games (85.9 %)\n"
            "ECO C =      0 Games ( 0.0 %)\n"
            "ECO D =      0 Games ( 0.0 %)\n"
            "ECO E =      0 Games ( 0.0 %)\n");
    }

} // namespace
} // namespace varnok
