#include "platform/report_files.h"

#include "platform/file_identity.h"
#include "platform/run_signals.h"
#include "platform/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <csignal>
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
    // Text mode gives a report the platform's own line ends: "\r\n" on Windows. A spool is
    // read back as well, and on Windows goes when its last descriptor is closed.
    std::FILE* createNewFile(const std::string& name, bool platformLineEnds, bool spool)
    {
#if defined(_WIN32)
        const int fd = _open(name.c_str(),
            (spool ? _O_RDWR | _O_TEMPORARY : _O_WRONLY) | _O_CREAT | _O_EXCL
                | (platformLineEnds ? _O_TEXT : _O_BINARY),
            _S_IREAD | _S_IWRITE);
        std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, platformLineEnds ? "w" : "wb");
        if (fd >= 0 && file == nullptr) {
            _close(fd);
            std::remove(name.c_str());
        }
#else
        (void)platformLineEnds;
        const int fd = open(
            name.c_str(), (spool ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
        if (fd >= 0 && file == nullptr) {
            close(fd);
            std::remove(name.c_str());
        }
#endif
        return file;
    }

    int duplicateDescriptor(int fd)
    {
#if defined(_WIN32)
        return _dup(fd);
#else
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
    }

    void closeDescriptor(int& fd)
    {
        if (fd >= 0) {
#if defined(_WIN32)
            _close(fd);
#else
            close(fd);
#endif
            fd = -1;
        }
    }

#if !defined(_WIN32)
    // The descriptor of this run that `name` stands for, through links such as /dev/stdout
    // and /dev/fd/N into the system's list of the run's descriptors; -1 for any other name.
    // Such a name is written through the descriptor itself, so that an export sent to the
    // standard output follows what is already there, whatever the output is.
    int ownDescriptorNamed(const std::string& name)
    {
#if defined(__linux__)
        namespace fs = std::filesystem;
        const std::string ours = "/proc/" + std::to_string(getpid()) + "/";
        fs::path path = name;
        for (int hop = 0; hop < 40; ++hop) {
            std::error_code error;
            const fs::path parent
                = fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
            if (error) {
                return -1;
            }
            // /proc/PID/fd, or /proc/PID/task/TID/fd for /proc/thread-self/fd.
            const std::string directory = parent.string();
            if (directory.starts_with(ours) && directory.ends_with("/fd")) {
                const std::string number = path.filename().string();
                if (number.empty() || number.size() > 9
                    || !std::all_of(number.begin(), number.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
                    return -1;
                }
                return std::stoi(number);
            }
            if (!fs::is_symlink(path, error)) {
                return -1;
            }
            const fs::path target = fs::read_symlink(path, error);
            if (error) {
                return -1;
            }
            path = target.is_absolute() ? target : parent / target;
        }
#else
        (void)name;
#endif
        return -1;
    }
#endif

    // What the name of a report stands for.
    struct Place {
        enum class Kind {
            File, // nothing, a file or a link to a file or to nothing: replaced in one step
            Stream, // a FIFO, a character device, a link to one, a descriptor of the run
            Refused, // a directory, a file the user may not write, a socket, a block device
        };
        Kind kind = Kind::File;
        int descriptor = -1; // Stream: the run's own descriptor it stands for; -1: none
        std::string refusedFor = {}; // Refused: why, in words
    };

    std::string systemWords(int error)
    {
        return std::strerror(error != 0 ? error : EIO);
    }

    // Remembers that a write of the report failed, and the system's reason for the first.
    void failWrite(ReportFile& report)
    {
        if (!report.writeFailed || report.writeError == 0) {
            report.writeError = errno != 0 ? errno : EIO;
        }
        report.writeFailed = true;
    }

    Place refused(int error)
    {
        return { Place::Kind::Refused, -1, systemWords(error) };
    }

    // [[maybe_unused]]: Windows has no sockets or block devices among its files.
    [[maybe_unused]] Place refused(const char* words)
    {
        return { Place::Kind::Refused, -1, words };
    }

    Place placeOf(const std::string& name)
    {
        using Kind = Place::Kind;
#if defined(_WIN32)
        // A device (NUL, CON) or a pipe is told by what it is once open.
        const HANDLE handle = CreateFileA(name.c_str(), 0,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const DWORD type = GetFileType(handle);
            CloseHandle(handle);
            if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
                return { Kind::Stream };
            }
        }
        struct _stat64 status { };
        if (_stat64(name.c_str(), &status) != 0) {
            return { Kind::File };
        }
        if ((status.st_mode & _S_IFDIR) != 0) {
            return refused(EISDIR);
        }
        if (_access(name.c_str(), 2) != 0) {
            return refused(errno);
        }
        return { Kind::File };
#else
        struct stat link { };
        if (lstat(name.c_str(), &link) != 0) {
            return { Kind::File };
        }
        if (S_ISDIR(link.st_mode)) {
            return refused(EISDIR);
        }
        if (S_ISREG(link.st_mode)) {
            if (access(name.c_str(), W_OK) != 0) {
                return refused(errno);
            }
            return { Kind::File };
        }
        if (const int own = ownDescriptorNamed(name); own >= 0) {
            struct stat status { };
            if (fstat(own, &status) != 0) {
                return refused(errno);
            }
            if (S_ISDIR(status.st_mode)) {
                return refused(EISDIR);
            }
            return { Kind::Stream, own };
        }
        struct stat target { };
        const bool found = stat(name.c_str(), &target) == 0;
        if (found && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))) {
            if (access(name.c_str(), W_OK) != 0) {
                return refused(errno);
            }
            return { Kind::Stream };
        }
        // A link to a file, to a directory or to nothing is replaced itself.
        if (S_ISLNK(link.st_mode)
            && (!found || S_ISREG(target.st_mode) || S_ISDIR(target.st_mode))) {
            return { Kind::File };
        }
        if (found && S_ISSOCK(target.st_mode)) {
            return refused("a socket, which takes no report");
        }
        if (found && S_ISBLK(target.st_mode)) {
            return refused("a block device, which takes no report");
        }
        return refused("not a file that takes a report");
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
        closeDescriptor(report.keptDescriptor);
        closeDescriptor(report.streamDescriptor);
        unwatchTemporaryFile(report.watchSlot);
        report.watchSlot = -1;
        report.complete = false;
    }

    // Only one run at a time puts reports in place in a directory: the lock is the directory
    // itself (flock), or on Windows a lock file that exists while it is held. Without a lock
    // (a file system that has none) the reports are put in place all the same. A directory is
    // locked once, by what it is, however many names it goes by ("reports", "./reports", a
    // link to it), so a run never waits for itself; and the locks are taken in the order of
    // the directories' identities, the same for every run, so that two runs cannot each hold
    // one that the other waits for.
    struct DirectoryLocks {
        struct Lock {
            FileIdentity identity;
#if defined(_WIN32)
            std::string directory;
            HANDLE handle = INVALID_HANDLE_VALUE;
#else
            int fd = -1;
#endif
        };
        std::vector<Lock> locks;

        DirectoryLocks() = default;
        DirectoryLocks(const DirectoryLocks&) = delete;
        DirectoryLocks& operator=(const DirectoryLocks&) = delete;
        ~DirectoryLocks()
        {
            for (Lock& lock : locks) {
                release(lock);
            }
        }

        static void release(Lock& lock)
        {
#if defined(_WIN32)
            if (lock.handle != INVALID_HANDLE_VALUE) {
                CloseHandle(lock.handle);
                lock.handle = INVALID_HANDLE_VALUE;
            }
#else
            closeDescriptor(lock.fd); // releases the lock
#endif
        }
    };

    void lockDirectories(DirectoryLocks& held, const std::vector<std::string>& directories)
    {
        std::vector<DirectoryLocks::Lock>& locks = held.locks;
        locks.reserve(directories.size());
        for (const std::string& directory : directories) {
#if defined(_WIN32)
            if (const std::optional<FileIdentity> identity = identifyFile(directory)) {
                locks.push_back({ *identity, directory });
            }
#else
            const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat status { };
            if (fd >= 0 && fstat(fd, &status) == 0) {
                locks.push_back({ FileIdentity { static_cast<std::uint64_t>(status.st_dev),
                                      static_cast<std::uint64_t>(status.st_ino) },
                    fd });
            } else if (fd >= 0) {
                close(fd);
            }
#endif
        }
        std::sort(locks.begin(), locks.end(),
            [](const auto& a, const auto& b) { return a.identity < b.identity; });
        std::size_t kept = 0;
        for (std::size_t k = 0; k < locks.size(); ++k) {
            if (kept > 0 && locks[kept - 1].identity == locks[k].identity) {
                DirectoryLocks::release(locks[k]);
            } else {
                std::swap(locks[kept++], locks[k]);
            }
        }
        locks.resize(kept);
        for (DirectoryLocks::Lock& lock : locks) {
#if defined(_WIN32)
            const std::string lockName = lock.directory + "\\varnok-reports.lock";
            for (int attempt = 0; attempt < 3000; ++attempt) {
                lock.handle = CreateFileA(lockName.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
                const DWORD error = GetLastError();
                if (lock.handle != INVALID_HANDLE_VALUE
                    || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
#else
            while (flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) { }
#endif
        }
    }

    // Whether the process `id` has ended (and no other has its number since).
    bool processGone(std::int64_t id)
    {
#if defined(_WIN32)
        const HANDLE process
            = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
        if (process == nullptr) {
            return GetLastError() == ERROR_INVALID_PARAMETER;
        }
        DWORD code = 0;
        const bool ended = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
        CloseHandle(process);
        return ended;
#else
        return kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
#endif
    }

    // A number as std::to_string writes one, at `at` in `text` (no sign, no leading zero, at
    // most nine digits: more than any process number); moves `at` past it. -1 if there is none.
    std::int64_t numberAt(const std::string& text, std::size_t& at)
    {
        std::int64_t value = 0;
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - from == 9 || (at > from && text[from] == '0')) {
                return -1;
            }
            value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at == from ? -1 : value;
    }

    // The number of the process that made `file`, when it is named exactly as a run names the
    // temporary file of the report `report` (REPORT.tmpPID-N) or an old report it keeps while
    // its reports are put in place (REPORT.tmpPID-N.oldK); 0 for any other name.
    std::int64_t makerOf(const std::string& file, const std::string& report)
    {
        const std::string head = report + ".tmp";
        if (!file.starts_with(head)) {
            return 0;
        }
        std::size_t at = head.size();
        const std::int64_t maker = numberAt(file, at);
        if (maker <= 0 || at == file.size() || file[at++] != '-' || numberAt(file, at) < 0) {
            return 0;
        }
        if (at < file.size()) {
            if (file.compare(at, 4, ".old") != 0) {
                return 0;
            }
            at += 4;
            if (numberAt(file, at) < 0 || at != file.size()) {
                return 0;
            }
        }
        return maker;
    }

    // Removes the file if nobody has it: the run that made it is gone, and no process holds
    // the lock that a run holds on its temporary files (a run on another system that shares
    // the directory may have the same number). On Windows a file that a process has open
    // cannot be removed.
    void removeIfAbandoned(const std::string& path, std::int64_t maker)
    {
        if (maker == processId() || !processGone(maker)) {
            return;
        }
#if defined(_WIN32)
        DeleteFileA(path.c_str());
#else
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat status { };
        if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
            && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlink(path.c_str());
        }
        closeDescriptor(fd);
#endif
    }

    // Removes what runs that were killed (SIGKILL, a crash of the machine: nothing a run can
    // catch) left of these reports in their directories: only files named exactly as a run
    // names them, of runs that provably no longer exist.
    void removeAbandonedFiles(const std::vector<ReportFile*>& reports)
    {
        namespace fs = std::filesystem;
        std::vector<std::pair<std::string, std::string>> places; // directory, report's name
        for (const ReportFile* report : reports) {
            places.emplace_back(
                directoryOf(report->name), fs::path(report->name).filename().string());
        }
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (std::size_t first = 0; first < places.size();) {
            std::size_t end = first;
            while (end < places.size() && places[end].first == places[first].first) {
                ++end;
            }
            std::error_code error;
            for (fs::directory_iterator entry(places[first].first, error), last;
                 !error && entry != last; entry.increment(error)) {
                const std::string file = entry->path().filename().string();
                for (std::size_t k = first; k < end; ++k) {
                    if (const std::int64_t maker = makerOf(file, places[k].second); maker > 0) {
                        removeIfAbandoned(entry->path().string(), maker);
                    }
                }
            }
            first = end;
        }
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
        // Not a report written into a stream: its temporary file is never renamed.
        if (report.file == nullptr || report.writeFailed || report.intoStream
            || report.written - report.sentToDisk < (all ? 1 : WRITEBACK_PIECE)) {
            return;
        }
        if (std::fflush(report.file) != 0) {
            failWrite(report);
            return;
        }
        const int fd = fileno(report.file);
        const auto from = static_cast<off64_t>(report.sentToDisk);
        const auto length = static_cast<off64_t>(report.written - report.sentToDisk);
        if (!report.writebackThread) {
            sync_file_range(fd, from, length, SYNC_FILE_RANGE_WRITE);
            report.sentToDisk = report.written;
            return;
        }
        if (!report.writeback) {
            report.writeback = std::make_unique<WorkerThread>();
        }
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

    // Creates the temporary file of a report written into a stream: in the system's
    // temporary directory (the stream's own, /dev for instance, is no place for it), without a
    // name from the start, so that nothing of it can stay behind, read back through the
    // report's kept descriptor.
    bool createSpool(ReportFile& report, bool platformLineEnds)
    {
        std::error_code error;
        const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
        if (error) {
            return false;
        }
        for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && report.file == nullptr; ++attempt) {
            const std::string spool = (directory
                / ("varnok-" + std::to_string(processId()) + "-" + std::to_string(attempt)
                    + ".spool"))
                                          .string();
            report.watchSlot = watchTemporaryFile(spool);
            errno = 0;
            report.file = createNewFile(spool, platformLineEnds, true);
            const int creationError = errno;
            if (report.file != nullptr) {
                report.keptDescriptor = duplicateDescriptor(fileno(report.file));
#if !defined(_WIN32)
                unlink(spool.c_str());
#endif
            }
            unwatchTemporaryFile(report.watchSlot);
            report.watchSlot = -1;
            if (report.file == nullptr && creationError != EEXIST) {
                break;
            }
        }
        return report.file != nullptr && report.keptDescriptor >= 0;
    }

    // Writes all of `size` bytes, whatever a pipe or a terminal takes at a time.
    bool writeAll(int fd, const char* bytes, std::size_t size)
    {
        while (size > 0) {
#if defined(_WIN32)
            const int done
                = _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1 << 30)));
#else
            const ssize_t done = write(fd, bytes, size);
#endif
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                return false;
            }
            bytes += done;
            size -= static_cast<std::size_t>(done);
        }
        return true;
    }

    // Writes a complete report into the stream its name stands for: a descriptor of the run,
    // or what the name opens (waiting, for a FIFO, until a reader opens it too).
    ReportFailure copyIntoStream(ReportFile& report)
    {
        int target = report.streamDescriptor;
        int opened = -1;
        int openError = 0;
        if (target < 0) {
#if defined(_WIN32)
            opened = _open(report.name.c_str(), _O_WRONLY | _O_BINARY);
            openError = errno;
#else
            do {
                opened = open(report.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            } while (opened < 0 && errno == EINTR);
            // No file made meanwhile in its place is written into.
            struct stat status { };
            openError = errno;
            if (opened >= 0
                && (fstat(opened, &status) != 0
                    || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))) {
                closeDescriptor(opened);
                openError = EEXIST; // something else has taken its place
            }
#endif
            if (opened < 0) {
                return ReportFailure { ReportFailure::Kind::Create, report.name, systemWords(openError) };
            }
            target = opened;
        }
        bool written = true;
        int writeError = 0;
        std::vector<char> buffer(REPORT_BUFFER_BYTES);
#if defined(_WIN32)
        _setmode(report.keptDescriptor, _O_BINARY);
        written = _lseek(report.keptDescriptor, 0, SEEK_SET) == 0;
        for (int got = 0; written
             && (got = _read(report.keptDescriptor, buffer.data(),
                     static_cast<unsigned>(buffer.size())))
                 != 0;) {
            written = got > 0 && writeAll(target, buffer.data(), static_cast<std::size_t>(got));
        }
#else
        written = lseek(report.keptDescriptor, 0, SEEK_SET) == 0;
        for (ssize_t got = 0; written
             && (got = read(report.keptDescriptor, buffer.data(), buffer.size())) != 0;) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            written = got > 0 && writeAll(target, buffer.data(), static_cast<std::size_t>(got));
        }
#endif
        if (opened >= 0) {
#if defined(_WIN32)
            written = _close(opened) == 0 && written;
#else
            written = close(opened) == 0 && written;
#endif
        }
        if (!written) {
            writeError = errno;
            return ReportFailure { ReportFailure::Kind::Write, report.name, systemWords(writeError) };
        }
        removeTempFile(report);
        return {};
    }

} // namespace

std::string outputProblem(const std::string& name)
{
    const Place place = placeOf(name);
    if (place.kind == Place::Kind::Refused) {
        return place.refusedFor;
    }
    if (place.kind == Place::Kind::Stream) {
        return "";
    }
    // A file is written beside its place first: its directory must take a new file.
    const std::string directory = directoryOf(name);
#if defined(_WIN32)
    struct _stat64 status { };
    if (_stat64(directory.c_str(), &status) != 0) {
        return systemWords(errno);
    }
    if ((status.st_mode & _S_IFDIR) == 0) {
        return systemWords(ENOTDIR);
    }
    if (_access(directory.c_str(), 2) != 0) {
        return systemWords(errno);
    }
#else
    struct stat status { };
    if (stat(directory.c_str(), &status) != 0) {
        return systemWords(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return systemWords(ENOTDIR);
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        return systemWords(errno);
    }
#endif
    return "";
}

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
    report.intoStream = false;
    report.writeError = 0;
    const Place place = placeOf(report.name);
    if (place.kind == Place::Kind::Refused) {
        return ReportFailure { ReportFailure::Kind::Create, report.name, place.refusedFor };
    }
    if (place.kind == Place::Kind::Stream) {
        report.intoStream = true;
        // The descriptor as it is now: the run may open others under its number later.
        if (place.descriptor >= 0
            && (report.streamDescriptor = duplicateDescriptor(place.descriptor)) < 0) {
            return ReportFailure { ReportFailure::Kind::Create, report.name, systemWords(errno) };
        }
        if (!createSpool(report, platformLineEnds)) {
            const int spoolError = errno;
            discardReport(report);
            return ReportFailure { ReportFailure::Kind::Create, report.name, systemWords(spoolError) };
        }
        return {};
    }
    int creationError = 0;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS && report.file == nullptr; ++attempt) {
        // A name left behind by an earlier process with the same id is skipped.
        report.tempName
            = report.name + ".tmp" + std::to_string(processId()) + "-" + std::to_string(attempt);
        // Watched before it exists, so that no signal can come between.
        report.watchSlot = watchTemporaryFile(report.tempName);
        errno = 0;
        report.file = createNewFile(report.tempName, platformLineEnds, false);
        if (report.file == nullptr) {
            const int error = errno;
            creationError = error;
            unwatchTemporaryFile(report.watchSlot);
            report.watchSlot = -1;
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (report.file == nullptr) {
        report.tempName.clear();
        return ReportFailure { ReportFailure::Kind::Create, report.name, systemWords(creationError) };
    }
#if !defined(_WIN32)
    // Held as long as the file lives, under a descriptor of its own that outlasts the
    // writing: a later run takes the file for abandoned only if it can take this lock.
    if (flock(fileno(report.file), LOCK_EX | LOCK_NB) == 0) {
        report.keptDescriptor = duplicateDescriptor(fileno(report.file));
    }
#endif
    return {};
}

namespace {

    // Hands text to the file; a failed write is remembered for closeReport.
    void writeToFile(ReportFile& report, std::string_view text)
    {
        if (report.file != nullptr && !report.writeFailed && !text.empty()
            && std::fwrite(text.data(), 1, text.size(), report.file) != text.size()) {
            failWrite(report);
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
    if (writtenAsItStands(text)) {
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
        return ReportFailure { ReportFailure::Kind::Create, report.name, "it was never opened" };
    }
    flushReport(report);
    const bool flushed = std::fflush(report.file) == 0 && std::ferror(report.file) == 0;
    if (!flushed) {
        failWrite(report);
    }
    if (report.sentToDisk > 0) {
        startWritingToDisk(report, true);
    }
    stopWritingToDisk(report);
    const bool closed = std::fclose(report.file) == 0;
    if (!closed) {
        failWrite(report);
    }
    report.file = nullptr;
    const int writeError = report.writeError;
    if (report.writeFailed || !flushed || !closed) {
        removeTempFile(report);
        return ReportFailure { ReportFailure::Kind::Write, report.name, systemWords(writeError) };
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
            return ReportFailure { ReportFailure::Kind::Create, report->name, "it was not complete" };
        }
    }
    // The streams first, and not while other runs wait or signals are held: a reader may
    // take its time.
    std::vector<ReportFile*> files;
    for (ReportFile* report : reports) {
        if (!report->intoStream) {
            files.push_back(report);
        } else if (ReportFailure failure = copyIntoStream(*report)) {
            discardAll();
            return failure;
        }
    }
    if (files.empty()) {
        return {};
    }
    std::vector<std::string> directories;
    for (const ReportFile* report : files) {
        directories.push_back(directoryOf(report->name));
    }
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    DirectoryLocks locks;
    lockDirectories(locks, directories);
    removeAbandonedFiles(files);
    // From here to the last report in place no signal ends the run halfway.
    const HeldSignals held;
    // Each place checked again, now that no other run changes it: so a place that was taken
    // meanwhile refuses the reports before any of them is in place.
    for (ReportFile* report : files) {
        if (const Place place = placeOf(report->name); place.kind != Place::Kind::File) {
            discardAll();
            return ReportFailure { ReportFailure::Kind::Create, report->name, place.refusedFor.empty() ? "it was taken meanwhile" : place.refusedFor };
        }
    }
    std::vector<OldReport> old;
    old.reserve(files.size());
    for (ReportFile* report : files) {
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
    for (ReportFile* report : files) {
        if (!replaceFile(report->tempName, report->name)) {
            const int renameError = errno;
            // Back to the old reports: those put in place go, the kept ones return.
            auto undo = files.begin();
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
            return ReportFailure { ReportFailure::Kind::Create, report->name, systemWords(renameError) };
        }
        ++placed;
    }
    forgetOld();
    for (ReportFile* report : files) {
        report->tempName.clear();
        removeTempFile(*report); // its name now the report's; the lock let go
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
