// Reports are complete or absent: written beside the old one and put in its place, together
// with the other reports of the run, only when every write and close has succeeded; the old
// report's permissions stay; nothing is left behind, whatever ends the run.
#include "platform/report_files.h"

#include "platform/run_signals.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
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
        // (SIGXFSZ ends no run: AFileSizeLimitIsAFailedWrite.)
        std::vector<int> signals
            = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU };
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

    // A file-size limit makes a write fail with EFBIG, and sends SIGXFSZ, whose default would
    // end the run without a word: the run ignores it and reports the report it could not
    // write; its temporary file goes. In a child process, whose limit is its own.
    TEST(ReportFiles, AFileSizeLimitIsAFailedWrite)
    {
        InTempDirectory here;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit small { 4096, 4096 };
            setrlimit(RLIMIT_FSIZE, &small);
            installRunSignals();
            ReportFile report;
            if (openReport(report, "big.dat")) {
                _exit(100);
            }
            for (std::int32_t line = 0; line < 100000; ++line) {
                reportf(report, "%9d\n", line);
            }
            const ReportFailure failure = closeReport(report);
            raise(SIGXFSZ); // nor does one from outside end the run
            _exit(failure.kind == ReportFailure::Kind::Write && failure.fileName == "big.dat" ? 0
                                                                                            : 101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(filesIn("."), std::vector<std::string> {});
    }

    // Collects what is written into a FIFO or a pipe, on a thread of its own, until the
    // writer is done with it, or for 20 s at most: a reader that nobody writes to ends too.
    struct Receiver {
        std::thread thread;
        std::string text;
        int held = -1; // a descriptor the test holds while the report is written

        // `fd`: the end to read, open already (a FIFO without waiting: O_NONBLOCK).
        void start(int fd)
        {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            thread = std::thread([this, fd] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                char buffer[4096];
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd ready { fd, POLLIN, 0 };
                    poll(&ready, 1, 50);
                    const ssize_t got = read(fd, buffer, sizeof buffer);
                    if (got > 0) {
                        text.append(buffer, static_cast<std::size_t>(got));
                    } else if (got == 0 && !text.empty()) {
                        break; // the writer has closed its end
                    }
                }
                close(fd);
            });
        }
        std::string received()
        {
            if (thread.joinable()) {
                thread.join();
            }
            return text;
        }
        void closeHeld()
        {
            if (held >= 0) {
                close(held);
                held = -1;
            }
        }
        ~Receiver()
        {
            closeHeld();
            received();
        }
    };

    // The kind of every entry of a directory, links not followed.
    std::vector<std::pair<std::string, mode_t>> kindsIn(const std::string& dir)
    {
        std::vector<std::pair<std::string, mode_t>> kinds;
        for (const std::string& name : filesIn(dir)) {
            struct stat status { };
            lstat((dir + "/" + name).c_str(), &status);
            kinds.emplace_back(name, status.st_mode & S_IFMT);
        }
        return kinds;
    }

    // A report named after a FIFO, a character device, a link to one, or a descriptor the run
    // has open (a pipe, or a file, written at the place the descriptor has reached) is written
    // into it, once complete, and never put in its place: everything in the directory stays
    // what it was, and no temporary file is left.
    TEST(ReportFiles, AStreamIsWrittenIntoWhereItStands)
    {
        std::string text;
        for (std::int32_t line = 0; line < 100000; ++line) {
            text += std::to_string(line) + " a line of a long report\n";
        }
        const struct {
            const char* name;
            std::function<std::string(Receiver&)> setup; // returns the report's name
            std::function<void(Receiver&)> after; // once the report is in place
            std::string expected; // what reached the receiver
        } rows[] = {
            { "a FIFO",
                [](Receiver& receiver) {
                    EXPECT_EQ(mkfifo("out.dat", 0600), 0);
                    receiver.start(open("out.dat", O_RDONLY | O_NONBLOCK));
                    return std::string("out.dat");
                },
                [](Receiver&) {}, text },
            { "a link to a FIFO",
                [](Receiver& receiver) {
                    EXPECT_EQ(mkfifo("fifo", 0600), 0);
                    std::filesystem::create_symlink("fifo", "out.dat");
                    receiver.start(open("fifo", O_RDONLY | O_NONBLOCK));
                    return std::string("out.dat");
                },
                [](Receiver&) {}, text },
            { "a link to a character device",
                [](Receiver&) {
                    std::filesystem::create_symlink("/dev/null", "out.dat");
                    return std::string("out.dat");
                },
                [](Receiver&) {}, "" },
            { "a pipe the run has open",
                [](Receiver& receiver) {
                    int ends[2];
                    EXPECT_EQ(pipe(ends), 0);
                    receiver.held = ends[1];
                    receiver.start(ends[0]);
                    return "/dev/fd/" + std::to_string(ends[1]);
                },
                [](Receiver& receiver) { receiver.closeHeld(); }, text },
#if defined(__linux__)
            { "a file the run has open, through a link to its descriptor",
                [](Receiver& receiver) {
                    const int fd = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
                    EXPECT_EQ(write(fd, "before\n", 7), 7);
                    std::filesystem::create_symlink(
                        "/proc/self/fd/" + std::to_string(fd), "out.dat");
                    receiver.held = fd;
                    return std::string("out.dat");
                },
                [](Receiver& receiver) {
                    EXPECT_EQ(write(receiver.held, "after\n", 6), 6);
                    receiver.closeHeld();
                    receiver.text = readFile("console.txt");
                },
                "before\n" + text + "after\n" },
#endif
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            InTempDirectory here;
            writeFile("old.dat", "old\n");
            Receiver receiver;
            const std::string name = row.setup(receiver);
            const auto kinds = kindsIn(".");
            ReportFile stream;
            ReportFile file;
            ASSERT_FALSE(openReport(stream, name));
            ASSERT_FALSE(openReport(file, "old.dat"));
            reportText(stream, text);
            reportText(file, "new\n");
            ASSERT_FALSE(closeReport(stream));
            ASSERT_FALSE(closeReport(file));
            EXPECT_FALSE(putReportsInPlace({ &stream, &file }));
            row.after(receiver);
            EXPECT_TRUE(sameText(row.expected, receiver.received()));
            EXPECT_EQ(kindsIn("."), kinds);
            EXPECT_EQ(readFile("old.dat"), "new\n");
        }
    }

    // A socket is no place for a report, nor a link to one: refused like a directory, and
    // left where it is.
    TEST(ReportFiles, ASocketOrALinkToOneIsRefused)
    {
        for (const bool linked : { false, true }) {
            SCOPED_TRACE(linked ? "a link to a socket" : "a socket");
            InTempDirectory here;
            const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(listening, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, "socket");
            ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            if (linked) {
                std::filesystem::create_symlink("socket", "report.dat");
            }
            const std::string name = linked ? "report.dat" : "socket";
            const auto kinds = kindsIn(".");
            ReportFile report;
            const ReportFailure failure = openReport(report, name);
            EXPECT_EQ(failure.kind, ReportFailure::Kind::Create);
            EXPECT_EQ(failure.fileName, name);
            EXPECT_EQ(kindsIn("."), kinds);
            close(listening);
        }
    }

    // A stream that cannot take the report (a full device here) is a failure to write it,
    // and the other reports of the run stay as they were.
    TEST(ReportFiles, AStreamThatFailsLeavesEveryReportAsItWas)
    {
        InTempDirectory here;
        writeFile("old.dat", "old\n");
        std::filesystem::create_symlink("/dev/full", "full.dat");
        ReportFile file;
        ReportFile stream;
        ASSERT_FALSE(openReport(file, "old.dat"));
        ASSERT_FALSE(openReport(stream, "full.dat"));
        reportf(file, "new\n");
        reportf(stream, "new\n");
        ASSERT_FALSE(closeReport(file));
        ASSERT_FALSE(closeReport(stream));
        const ReportFailure failure = putReportsInPlace({ &file, &stream });
        EXPECT_EQ(failure.kind, ReportFailure::Kind::Write);
        EXPECT_EQ(failure.fileName, "full.dat");
        EXPECT_EQ(readFile("old.dat"), "old\n");
        EXPECT_EQ(filesIn("."), (std::vector<std::string> { "full.dat", "old.dat" }));
        EXPECT_TRUE(std::filesystem::is_symlink("full.dat"));
    }

    // A directory named several ways (another spelling, its absolute path, a link to it) is
    // locked once: the run does not wait for itself. In a child process that an alarm ends
    // should it wait all the same.
    TEST(ReportFiles, ADirectoryNamedSeveralWaysIsLockedOnce)
    {
        InTempDirectory here;
        std::filesystem::create_directory("d");
        std::filesystem::create_directory_symlink("d", "alias");
        const std::string absolute = (std::filesystem::current_path() / "d").string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            ReportFile reports[4];
            const char* names[] = { "d/a.dat", "./d/b.dat", "alias/c.dat", nullptr };
            const std::string last = absolute + "/e.dat";
            for (std::size_t k = 0; k < 4; ++k) {
                if (openReport(reports[k], names[k] != nullptr ? names[k] : last.c_str())
                    || closeReport(reports[k])) {
                    _exit(100);
                }
            }
            _exit(putReportsInPlace({ &reports[0], &reports[1], &reports[2], &reports[3] })
                    ? 101
                    : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(filesIn("d"), (std::vector<std::string> { "a.dat", "b.dat", "c.dat", "e.dat" }));
    }

    // What a killed run (SIGKILL, nothing it can catch) left of a report beside it, its
    // temporary file and the old reports it kept, goes when a later run puts that report in
    // place: only files of exactly that naming, of a process that no longer exists and whose
    // lock no one holds (a run on another system sharing the directory may have its number).
    TEST(ReportFiles, FilesOfRunsThatAreGoneAreRemoved)
    {
        InTempDirectory here;
        const pid_t gone = fork();
        ASSERT_GE(gone, 0);
        if (gone == 0) {
            _exit(0);
        }
        ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
        const std::string dead = std::to_string(gone);
        const std::vector<std::string> removed
            = { "r.dat.tmp" + dead + "-0", "r.dat.tmp" + dead + "-17.old3" };
        const std::vector<std::string> kept = {
            "r.dat.tmp1-0", // process 1 lives
            "r.dat.tmp" + dead + "-1", // locked, below
            "r.dat.tmp" + dead + "-0x",
            "r.dat.tmp0" + dead + "-0",
            "r.dat.tmp" + dead + "-2.old",
            "r.dat.tmp" + dead + "-2.old1.old2",
            "r.dat.tmp" + dead,
            "xr.dat.tmp" + dead + "-0",
            "other.dat.tmp" + dead + "-0", // not a report of this run
        };
        for (const std::vector<std::string>* names : { &removed, &kept }) {
            for (const std::string& name : *names) {
                writeFile(name, "left\n");
            }
        }
        const int locked = open(("r.dat.tmp" + dead + "-1").c_str(), O_RDONLY);
        ASSERT_EQ(flock(locked, LOCK_EX), 0);
        ReportFile report;
        ASSERT_FALSE(openReport(report, "r.dat"));
        ASSERT_FALSE(finishReport(report));
        close(locked);
        std::vector<std::string> expected = kept;
        expected.push_back("r.dat");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn("."), expected);
    }
#endif

#if defined(_WIN32)
    // The null device is written into, never replaced (it cannot be).
    TEST(ReportFiles, TheNullDeviceTakesAReport)
    {
        InTempDirectory here;
        for (const char* name : { "NUL", "nul" }) {
            SCOPED_TRACE(name);
            ReportFile report;
            ASSERT_FALSE(openReport(report, name));
            reportf(report, "new\n");
            EXPECT_FALSE(finishReport(report));
        }
        EXPECT_EQ(filesIn("."), std::vector<std::string> {});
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
