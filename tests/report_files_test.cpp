// Reports are complete or absent: written beside the old one and put in its place only when
// every write and the close have succeeded.
#include "platform/report_files.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    TEST(ReportFiles, ReplacesTheOldReportOnlyWhenComplete)
    {
        InTempDirectory here;
        writeFile("report.dat", "old contents\n");
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        reportf(report, "%s %d%%\n", "new", 50);
        EXPECT_EQ(readFile("report.dat"), "old contents\n");
        EXPECT_EQ(filesIn(".").size(), 2u) << "the report is written beside the old one";
        EXPECT_FALSE(finishReport(report));
        EXPECT_EQ(readReport("report.dat"), "new 50%\n");
        EXPECT_EQ(filesIn("."), std::vector<std::string> { "report.dat" });
    }

    // A report far larger than what is collected before it goes to the file comes out whole.
    TEST(ReportFiles, LongReportsComeOutWhole)
    {
        InTempDirectory here;
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        std::string expected;
        for (std::int32_t line = 0; line < 100000; ++line) {
            reportf(report, "%6d %-30s\n", line, "a name");
            expected += std::string(6 - std::min<std::size_t>(6, std::to_string(line).size()), ' ')
                + std::to_string(line) + " " + padded("a name", 30) + "\n";
        }
        EXPECT_FALSE(finishReport(report));
        EXPECT_EQ(readReport("report.dat"), expected);
    }

    // Reports are text files: on Windows their line ends are "\r\n", like those of every other
    // text file there; elsewhere "\n".
    TEST(ReportFiles, LineEndsOfThePlatform)
    {
#if defined(_WIN32)
        const std::string lineEnd = "\r\n";
#else
        const std::string lineEnd = "\n";
#endif
        InTempDirectory here;
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        reportf(report, "\nGames : %d\n\n%s", 3, "no line end");
        EXPECT_FALSE(finishReport(report));
        EXPECT_EQ(
            readFile("report.dat"), lineEnd + "Games : 3" + lineEnd + lineEnd + "no line end");
    }

    TEST(ReportFiles, DiscardingKeepsTheOldReport)
    {
        InTempDirectory here;
        writeFile("report.dat", "old\n");
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        reportf(report, "half");
        discardReport(report);
        EXPECT_EQ(readFile("report.dat"), "old\n");
        EXPECT_EQ(filesIn("."), std::vector<std::string> { "report.dat" });
    }

    TEST(ReportFiles, ADirectoryInTheWayIsAFailureToCreate)
    {
        InTempDirectory here;
        std::filesystem::create_directory("report.dat");
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        reportf(report, "text\n");
        const ReportFailure failure = finishReport(report);
        EXPECT_EQ(failure.kind, ReportFailure::Kind::Create);
        EXPECT_EQ(failure.fileName, "report.dat");
        EXPECT_EQ(filesIn("."), std::vector<std::string> { "report.dat" });
        EXPECT_TRUE(std::filesystem::is_directory("report.dat"));
    }

    TEST(ReportFiles, AMissingDirectoryIsAFailureToCreate)
    {
        InTempDirectory here;
        ReportFile report;
        const ReportFailure failure = openReport(report, "no/such/dir/report.dat");
        EXPECT_EQ(failure.kind, ReportFailure::Kind::Create);
        EXPECT_EQ(report.file, nullptr);
    }

} // namespace
} // namespace varnok
