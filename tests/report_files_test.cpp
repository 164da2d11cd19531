// Reports are complete or absent: written beside the old one and put in its place, together
// with the other reports of the run, only when every write and close has succeeded; the old
// report's permissions stay; nothing is left behind, whatever ends the run.
#include "platform/report_files.h"

#include "platform/run_signals.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

    // A report far larger than what is collected before it goes to the file, and than the
    // pieces sent on to the disk while it is written, comes out whole in place of an old one.
    TEST(ReportFiles, LongReportsComeOutWhole)
    {
        InTempDirectory here;
        writeFile("report.dat", "old\n");
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        std::string expected;
        for (std::int32_t line = 0; line < 600000; ++line) {
            reportf(report, "%6d %-30s\n", line, "a name");
            expected += std::string(6 - std::min<std::size_t>(6, std::to_string(line).size()), ' ')
                + std::to_string(line) + " " + padded("a name", 30) + "\n";
        }
        EXPECT_FALSE(finishReport(report));
        EXPECT_EQ(readReport("report.dat"), expected);
    }

    // Reports are text files: on Windows their line ends are "\r\n", like those of every other
    // text file there; elsewhere "\n".
    // A text of the buffer's size or more (a name of megabytes) goes to the file after what was
    // collected before it, and is never held in the buffer: copied there, it was held twice,
    // and the buffer kept its size to the end of the run.
    TEST(ReportFiles, ALongTextGoesToTheFileWithoutACopy)
    {
        InTempDirectory here;
        ReportFile report;
        ASSERT_FALSE(openReport(report, "report.dat"));
        const std::string name(4 * REPORT_BUFFER_BYTES + 3, 'n');
        reportf(report, "%d ", 1);
        reportText(report, name);
        EXPECT_LT(report.pending.capacity(), 2 * REPORT_BUFFER_BYTES);
        reportf(report, " (%d)\n", 2);
        reportText(report, std::string(REPORT_BUFFER_BYTES - 1, 's'));
        reportText(report, name);
        EXPECT_LT(report.pending.capacity(), 4 * REPORT_BUFFER_BYTES);
        EXPECT_FALSE(finishReport(report));
        EXPECT_TRUE(readReport("report.dat")
            == "1 " + name + " (2)\n" + std::string(REPORT_BUFFER_BYTES - 1, 's') + name);
    }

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
        const ReportFailure failure = openReport(report, "report.dat");
        EXPECT_EQ(failure.kind, ReportFailure::Kind::Create);
        EXPECT_EQ(failure.fileName, "report.dat");
        EXPECT_EQ(filesIn("."), std::vector<std::string> { "report.dat" });
        EXPECT_TRUE(std::filesystem::is_directory("report.dat"));
    }

    // The reports of a run go in place together or not at all: a place taken by a directory
    // after the reports were written, or a report whose file vanished before it could be put in
    // place (so that putting it in place fails after others are in place), leaves every old
    // report as it was, and no file of the run behind.
    TEST(ReportFiles, ReportsArePutInPlaceAllOrNone)
    {
        const struct {
            const char* name;
            std::function<void(ReportFile&)> spoil; // done to the third report before
        } rows[] = {
            { "its place taken meanwhile",
                [](ReportFile& report) { std::filesystem::create_directory(report.name); } },
            { "its temporary file gone",
                [](ReportFile& report) { std::filesystem::remove(report.tempName); } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            InTempDirectory here;
            writeFile("a.dat", "old a\n");
            writeFile("b.dat", "old b\n");
            ReportFile a;
            ReportFile b;
            ReportFile c; // a report that did not exist before
            for (auto [report, name] :
                { std::pair { &a, "a.dat" }, { &b, "b.dat" }, { &c, "c.dat" } }) {
                ASSERT_FALSE(openReport(*report, name));
                reportf(*report, "new %s\n", name);
                ASSERT_FALSE(closeReport(*report));
            }
            row.spoil(c);
            const ReportFailure failure = putReportsInPlace({ &a, &b, &c });
            EXPECT_EQ(failure.kind, ReportFailure::Kind::Create);
            EXPECT_EQ(failure.fileName, "c.dat");
            EXPECT_EQ(readFile("a.dat"), "old a\n");
            EXPECT_EQ(readFile("b.dat"), "old b\n");
            std::vector<std::string> left = filesIn(".");
            std::erase(left, "c.dat"); // the directory of the first row
            EXPECT_EQ(left, (std::vector<std::string> { "a.dat", "b.dat" }));
        }
    }

    // An unfinished report takes its temporary file along however the run leaves, an exception
    // such as running out of memory included.
    TEST(ReportFiles, AnUnfinishedReportLeavesNothingBehind)
    {
        InTempDirectory here;
        writeFile("report.dat", "old\n");
        try {
            ReportFile report;
            ASSERT_FALSE(openReport(report, "report.dat"));
            reportf(report, "half");
            flushReport(report);
            throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
        }
        {
            ReportFile closedButNotInPlace;
            ASSERT_FALSE(openReport(closedButNotInPlace, "report.dat"));
            ASSERT_FALSE(closeReport(closedButNotInPlace));
        }
        EXPECT_EQ(filesIn("."), std::vector<std::string> { "report.dat" });
        EXPECT_EQ(readFile("report.dat"), "old\n");
    }

#if !defined(_WIN32)
    std::filesystem::perms permissionsOf(const std::string& name)
    {
        return std::filesystem::status(name).permissions();
    }

    // A report replaced keeps the permissions (and, for root, the owner) of the one before:
    // a private rating list stays private. A new report gets those of any new file.
    TEST(ReportFiles, AReplacedReportKeepsItsPermissionsAndOwner)
    {
        using std::filesystem::perms;
        InTempDirectory here;
        for (const perms mode : { perms::owner_read | perms::owner_write,
                 perms::owner_read | perms::owner_write | perms::group_read,
                 perms::owner_all | perms::group_read | perms::others_read }) {
            writeFile("report.dat", "old\n");
            std::filesystem::permissions("report.dat", mode);
            const bool root = geteuid() == 0;
            if (root) {
                ASSERT_EQ(chown("report.dat", 65534, 65534), 0);
            }
            ReportFile report;
            ASSERT_FALSE(openReport(report, "report.dat"));
            reportf(report, "new\n");
            ASSERT_FALSE(finishReport(report));
            EXPECT_EQ(readFile("report.dat"), "new\n");
            EXPECT_EQ(permissionsOf("report.dat"), mode);
            struct stat status { };
            ASSERT_EQ(stat("report.dat", &status), 0);
            EXPECT_EQ(status.st_uid, root ? 65534u : geteuid());
        }
        const mode_t mask = umask(022);
        ReportFile fresh;
        ASSERT_FALSE(openReport(fresh, "fresh.dat"));
        ASSERT_FALSE(finishReport(fresh));
        umask(mask);
        EXPECT_EQ(permissionsOf("fresh.dat"),
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    }

    // A signal that ends the run removes the temporary files of the reports being written, and
    // the run still dies of that signal. Each case in a child process of its own.
    TEST(ReportFiles, ASignalThatEndsTheRunRemovesItsTemporaryFiles)
    {
        std::vector<int> signals
            = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ };
#if !defined(VARNOK_SANITIZE)
        signals.push_back(SIGSEGV);
        signals.push_back(SIGABRT);
#endif
        for (const int signalNumber : signals) {
            SCOPED_TRACE(strsignal(signalNumber));
            InTempDirectory here;
            writeFile("done.dat", "old\n");
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const rlimit noCore { 0, 0 }; // the signals that leave a core leave none here
                setrlimit(RLIMIT_CORE, &noCore);
                installRunSignals();
                ReportFile done;
                ReportFile open;
                if (openReport(done, "done.dat") || closeReport(done)
                    || openReport(open, "open.dat")) {
                    _exit(100);
                }
                reportf(open, "some text");
                flushReport(open);
                raise(signalNumber);
                _exit(101);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber)
                << "status " << status;
            EXPECT_EQ(filesIn("."), std::vector<std::string> { "done.dat" });
            EXPECT_EQ(readFile("done.dat"), "old\n");
        }
    }
#endif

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
