#include "platform/report_files.h"

#include "platform/run_signals.h"
#include "platform/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

    // Tries this many temporary names before giving up (another file may hold a name).
    constexpr int TEMP_NAME_ATTEMPTS = 100;

    int processId()
    {
#if defined(_WIN32)
        return _getpid();
#else
        return static_cast<int>(getpid());
#endif
    }

    std::string directoryOf(const std::string& name)
    {
        const std::filesystem::path parent = std::filesystem::path(name).parent_path();
        return parent.empty() ? std::string(".") : parent.string();
    }

    // Creates a file that did not exist before, for writing in text mode, readable and
    // writable by its owner alone while it is written (a private report stays private).
    // Text mode gives a report the platform's own line ends: "\r\n" on Windows.
    std::FILE* createNewFile(const std::string& name, bool platformLineEnds)
    {
#if defined(_WIN32)
        const int fd = _open(name.c_str(),
            _O_WRONLY | _O_CREAT | _O_EXCL | (platformLineEnds ? _O_TEXT : _O_BINARY),
            _S_IREAD | _S_IWRITE);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, platformLineEnds ? "w" : "wb");
        if (fd >= 0 && file == nullptr) {
            _close(fd);
            std::remove(name.c_str());
        }
#else
        (void)platformLineEnds;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
        if (fd >= 0 && file == nullptr) {
            close(fd);
            std::remove(name.c_str());
        }
#endif
        return file;
    }

    // Whether the place of the report is free for it: nothing there, or a file (or a link,
    // which is replaced itself) that the user may write. A directory is never replaced.
    bool placeIsFree(const std::string& name)
    {
#if defined(_WIN32)
        struct _stat64 status { };
        if (_stat64(name.c_str(), &status) != 0) {
            return true;
        }
        if ((status.st_mode & _S_IFDIR) != 0) {
            return false;
        }
        return _access(name.c_str(), 2) == 0;
#else
        struct stat status { };
        if (lstat(name.c_str(), &status) != 0) {
            return true;
        }
        if (S_ISDIR(status.st_mode)) {
            return false;
        }
        return !S_ISREG(status.st_mode) || access(name.c_str(), W_OK) == 0;
#endif
    }

    bool replaceFile(const std::string& from, const std::string& to)
    {
#if defined(_WIN32)
        // rename fails there whenever the target exists. MoveFileEx replaces it in one step;
        // it fails on a directory in the way, as rename does, and also on a report that
        // another program holds open without sharing it. Either way the old one stays.
        return MoveFileExA(
                   from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != 0;
#else
        return std::rename(from.c_str(), to.c_str()) == 0;
#endif
    }

    void removeTempFile(ReportFile& report)
    {
        if (!report.tempName.empty()) {
            std::remove(report.tempName.c_str());
            report.tempName.clear();
        }
        unwatchTemporaryFile(report.watchSlot);
        report.watchSlot = -1;
        report.complete = false;
    }

    // Only one run at a time puts reports in place in a directory: the lock is the directory
    // itself (flock), or on Windows a lock file that exists while it is held. Without a lock
    // (a file system that has none) the reports are put in place all the same.
    struct DirectoryLock {
#if defined(_WIN32)
        HANDLE handle = INVALID_HANDLE_VALUE;
        ~DirectoryLock()
        {
            if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
#else
        int fd = -1;
        ~DirectoryLock()
        {
            if (fd >= 0) {
                close(fd); // releases the lock
            }
        }
#endif
    };

    void lockDirectory(DirectoryLock& lock, const std::string& directory)
    {
#if defined(_WIN32)
        const std::string lockName = directory + "\\varnok-reports.lock";
        for (int attempt = 0; attempt < 3000; ++attempt) {
            lock.handle = CreateFileA(lockName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            const DWORD error = GetLastError();
            if (lock.handle != INVALID_HANDLE_VALUE
                || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
#else
        lock.fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock.fd < 0) {
            return;
        }
        while (flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) { }
#endif
    }

    // The old report at a place, kept under a second name until all new ones are in place.
    struct OldReport {
        bool existed = false;
        std::string keptAs; // empty: not kept (it could not be linked)
    };

    // Gives the new report the owner and permissions of the old one, and keeps the old one
    // under a second name. A new report gets the permissions a new file gets.
    OldReport prepareReplacement(const ReportFile& report, std::size_t position)
    {
        OldReport old;
#if defined(_WIN32)
        std::error_code error;
        old.existed = std::filesystem::exists(report.name, error);
        if (old.existed) {
            old.keptAs = report.tempName + ".old" + std::to_string(position);
            if (CreateHardLinkA(old.keptAs.c_str(), report.name.c_str(), nullptr) == 0) {
                old.keptAs.clear();
            }
        }
#else
        struct stat status { };
        old.existed = lstat(report.name.c_str(), &status) == 0;
        if (old.existed && S_ISREG(status.st_mode)) {
            // As root, in someone else's directory, the report stays theirs.
            if (chown(report.tempName.c_str(), status.st_uid, status.st_gid) != 0) {
                errno = 0; // not the owner's to give away: the new report is the user's
            }
            chmod(report.tempName.c_str(), status.st_mode & 07777);
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            chmod(report.tempName.c_str(), 0666 & ~mask);
        }
        if (old.existed) {
            old.keptAs = report.tempName + ".old" + std::to_string(position);
            if (link(report.name.c_str(), old.keptAs.c_str()) != 0) {
                old.keptAs.clear();
            }
        }
#endif
        return old;
    }

    // A large report is sent on to the disk in pieces while it is written, on a thread of its
    // own: putting a report in place of an existing one makes some file systems write it out
    // first (ext4 does, so that a crash cannot leave it empty), which would otherwise keep the
    // run waiting at its very end.
    constexpr std::uint64_t WRITEBACK_PIECE = 8 * 1024 * 1024;

    void startWritingToDisk(ReportFile& report, bool all)
    {
#if defined(__linux__)
        if (report.file == nullptr || report.writeFailed
            || report.written - report.sentToDisk < (all ? 1 : WRITEBACK_PIECE)) {
            return;
        }
        if (std::fflush(report.file) != 0) {
            report.writeFailed = true;
            return;
        }
        if (!report.writeback) {
            report.writeback = std::make_unique<WorkerThread>();
        }
        const int fd = fileno(report.file);
        const auto from = static_cast<off64_t>(report.sentToDisk);
        const auto length = static_cast<off64_t>(report.written - report.sentToDisk);
        giveJob(*report.writeback,
            [fd, from, length] { sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE); });
        report.sentToDisk = report.written;
#else
        (void)report;
        (void)all;
#endif
    }

    // Waits for the report's writing to the disk to have been started, before its file is
    // closed.
    void stopWritingToDisk(ReportFile& report)
    {
        if (report.writeback) {
            try {
                finishJobs(*report.writeback);
            } catch (...) {
                // Only a head start: the report is written all the same.
            }
            report.writeback.reset();
        }
    }

} // namespace

ReportFile::~ReportFile()
{
    discardReport(*this);
}

ReportFailure openReport(ReportFile& report, std::string_view name, bool platformLineEnds)
{
    discardReport(report);
    report.name = name;
    report.written = 0;
    report.sentToDisk = 0;
    report.pending.clear();
    report.writeFailed = false;
    report.complete = false;
    if (!placeIsFree(report.name)) {
        return ReportFailure { ReportFailure::Kind::Create, report.name };
    }
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && report.file == nullptr; ++attempt) {
        // A name left behind by an earlier process with the same id is skipped.
        report.tempName
            = report.name + ".tmp" + std::to_string(processId()) + "-" + std::to_string(attempt);
        // Watched before it exists, so that no signal can come between.
        report.watchSlot = watchTemporaryFile(report.tempName);
        errno = 0;
        report.file = createNewFile(report.tempName, platformLineEnds);
        if (report.file == nullptr) {
            const int error = errno;
            unwatchTemporaryFile(report.watchSlot);
            report.watchSlot = -1;
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (report.file == nullptr) {
        report.tempName.clear();
        return ReportFailure { ReportFailure::Kind::Create, report.name };
    }
    return {};
}

namespace {

    // Hands text to the file; a failed write is remembered for closeReport.
    void writeToFile(ReportFile& report, std::string_view text)
    {
        if (report.file != nullptr && !report.writeFailed && !text.empty()
            && std::fwrite(text.data(), 1, text.size(), report.file) != text.size()) {
            report.writeFailed = true;
        }
        report.written += text.size();
        startWritingToDisk(report, false);
    }

} // namespace

void flushReport(ReportFile& report)
{
    writeToFile(report, report.pending);
    report.pending.clear();
}

void reportText(ReportFile& report, std::string_view text)
{
    // A text as long as the buffer itself (a name of megabytes) goes to the file as it
    // stands, after what was collected before it: copied into the buffer, it would be held
    // twice, and the buffer would keep its size for the rest of the report.
    if (text.size() >= REPORT_BUFFER_BYTES) {
        flushReport(report);
        writeToFile(report, text);
        return;
    }
    report.pending.append(text);
    if (report.pending.size() >= REPORT_BUFFER_BYTES) {
        flushReport(report);
    }
}

ReportFailure closeReport(ReportFile& report)
{
    if (report.file == nullptr) {
        return ReportFailure { ReportFailure::Kind::Create, report.name };
    }
    flushReport(report);
    const bool flushed = std::fflush(report.file) == 0 && std::ferror(report.file) == 0;
    if (report.sentToDisk > 0) {
        startWritingToDisk(report, true);
    }
    stopWritingToDisk(report);
    const bool closed = std::fclose(report.file) == 0;
    report.file = nullptr;
    if (report.writeFailed || !flushed || !closed) {
        removeTempFile(report);
        return ReportFailure { ReportFailure::Kind::Write, report.name };
    }
    report.complete = true;
    return {};
}

ReportFailure putReportsInPlace(const std::vector<ReportFile*>& reports)
{
    const auto discardAll = [&reports] {
        for (ReportFile* report : reports) {
            discardReport(*report);
        }
    };
    for (ReportFile* report : reports) {
        if (!report->complete) {
            discardAll();
            return ReportFailure { ReportFailure::Kind::Create, report->name };
        }
    }
    if (reports.size() == 0) {
        return {};
    }
    // Every directory of the reports, in one order for every run, so that two runs cannot
    // each hold one that the other waits for.
    std::vector<std::string> directories;
    for (const ReportFile* report : reports) {
        directories.push_back(directoryOf(report->name));
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    std::deque<DirectoryLock> locks;
    for (const std::string& directory : directories) {
        lockDirectory(locks.emplace_back(), directory);
    }
    // From here to the last report in place no signal ends the run halfway.
    const HeldSignals held;
    // Each place checked again, now that no other run changes it: so a place that was taken
    // meanwhile refuses the reports before any of them is in place.
    for (ReportFile* report : reports) {
        if (!placeIsFree(report->name)) {
            discardAll();
            return ReportFailure { ReportFailure::Kind::Create, report->name };
        }
    }
    std::vector<OldReport> old;
    old.reserve(reports.size());
    for (ReportFile* report : reports) {
        old.push_back(prepareReplacement(*report, old.size()));
    }
    const auto forgetOld = [&old] {
        for (const OldReport& kept : old) {
            if (!kept.keptAs.empty()) {
                std::remove(kept.keptAs.c_str());
            }
        }
    };
    std::size_t placed = 0;
    for (ReportFile* report : reports) {
        if (!replaceFile(report->tempName, report->name)) {
            // Back to the old reports: those put in place go, the kept ones return.
            auto undo = reports.begin();
            for (std::size_t k = 0; k < placed; ++k, ++undo) {
                if (!old[k].existed) {
                    std::remove((*undo)->name.c_str());
                } else if (!old[k].keptAs.empty()) {
                    replaceFile(old[k].keptAs, (*undo)->name);
                    old[k].keptAs.clear();
                }
            }
            forgetOld();
            discardAll();
            return ReportFailure { ReportFailure::Kind::Create, report->name };
        }
        ++placed;
    }
    forgetOld();
    for (ReportFile* report : reports) {
        report->tempName.clear();
        unwatchTemporaryFile(report->watchSlot);
        report->watchSlot = -1;
        report->complete = false;
    }
    return {};
}

ReportFailure finishReport(ReportFile& report)
{
    if (ReportFailure failure = closeReport(report)) {
        return failure;
    }
    return putReportsInPlace({ &report });
}

void discardReport(ReportFile& report)
{
    stopWritingToDisk(report);
    if (report.file != nullptr) {
        std::fclose(report.file);
        report.file = nullptr;
    }
    removeTempFile(report);
}

} // namespace varnok
