#include "platform/file_watch.h"

#include "platform/run_signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#elif !defined(_WIN32)
#include <poll.h>
#endif

namespace varnok {

namespace {

#if defined(__linux__)
    constexpr std::uint32_t FILE_EVENTS
        = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    constexpr std::uint32_t DIRECTORY_EVENTS = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE
        | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

    // Watches the file the path names now, when it is another than the one watched: a file put
    // in its place is watched from then on.
    void watchCurrentFile(FileWatch& watch)
    {
        const FileState state = fileStateOf(watch.path);
        if (!state.exists || (watch.fileWatch >= 0 && state.identity == watch.watched)) {
            return;
        }
        if (watch.fileWatch >= 0) {
            inotify_rm_watch(watch.notification, watch.fileWatch);
        }
        watch.fileWatch = inotify_add_watch(watch.notification, watch.path.c_str(), FILE_EVENTS);
        watch.watched = state.identity;
    }

    // Reads the notifications that came; whether one of them is about the file.
    bool drainNotifications(const FileWatch& watch)
    {
        alignas(inotify_event) char buffer[16 * 1024];
        bool aboutTheFile = false;
        for (;;) {
            const ssize_t got = read(watch.notification, buffer, sizeof buffer);
            if (got <= 0) {
                return aboutTheFile; // EAGAIN: none left
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A file watched before one was put in its place says nothing new.
                if ((event->wd == watch.fileWatch && (event->mask & IN_IGNORED) == 0)
                    || (event->wd == watch.directoryWatch && event->len > 0
                        && watch.baseName == event->name)) {
                    aboutTheFile = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
#endif

} // namespace

FileState fileStateOf(const std::string& path)
{
    FileState state;
#if defined(_WIN32)
    std::error_code error;
    const std::optional<FileIdentity> identity = identifyFile(path);
    const auto status = std::filesystem::status(path, error);
    if (!identity || error || !std::filesystem::exists(status)) {
        return state;
    }
    state.exists = true;
    state.identity = *identity;
    state.regular = std::filesystem::is_regular_file(status);
    if (state.regular) {
        state.size = std::filesystem::file_size(path, error);
        if (error) {
            state.size = 0;
        }
    }
#else
    struct stat status { };
    if (stat(path.c_str(), &status) != 0) {
        return state;
    }
    state.exists = true;
    state.regular = S_ISREG(status.st_mode);
    state.identity
        = { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino) };
    state.size = state.regular ? static_cast<std::uint64_t>(status.st_size) : 0;
#endif
    return state;
}

RangeSource fileRange(std::FILE* file)
{
    return [file](char* buffer, std::size_t size, std::uint64_t offset,
               std::string& failure) -> std::size_t {
#if defined(_WIN32)
        const int sought = _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
        const int sought = fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
        if (sought != 0) {
            failure = std::strerror(errno);
            return 0;
        }
        const std::size_t got = std::fread(buffer, 1, size, file);
        if (got < size && std::ferror(file)) {
            failure = std::strerror(errno);
            std::clearerr(file);
            return 0;
        }
        std::clearerr(file); // the end of the file now is no end for the next read
        return got;
    };
}

void startWatching(FileWatch& watch, const std::string& path)
{
    stopWatching(watch);
    watch.path = path;
#if defined(__linux__)
    const std::filesystem::path name(path);
    watch.baseName = name.filename().string();
    std::string directory = name.parent_path().string();
    if (directory.empty()) {
        directory = ".";
    }
    watch.notification = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.notification < 0) {
        return; // the interval alone
    }
    watch.directoryWatch
        = inotify_add_watch(watch.notification, directory.c_str(), DIRECTORY_EVENTS);
    watchCurrentFile(watch);
#endif
}

void stopWatching(FileWatch& watch)
{
#if defined(__linux__)
    if (watch.notification >= 0) {
        close(watch.notification); // its watches go with it
    }
#endif
    watch = FileWatch {};
}

void waitForChange(FileWatch& watch, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
#if defined(_WIN32)
    (void)watch;
    // Ctrl-C sets a flag only: looked at every tenth of a second.
    while (!stopRequested() && Clock::now() < until) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(100)));
    }
#else
#if defined(__linux__)
    if (watch.notification >= 0) {
        // Notifications that came while the run read and wrote are kept: the first of them
        // ends this wait at once, and the file is looked at again.
        watchCurrentFile(watch);
    }
#endif
    while (!stopRequested()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd waits[2] = { { stopRequestDescriptor(), POLLIN, 0 }, { -1, POLLIN, 0 } };
#if defined(__linux__)
        waits[1].fd = watch.notification;
#endif
        const int ready
            = poll(waits, 2, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
        if (ready < 0 && errno != EINTR) {
            // Nothing to wait on: a pause instead.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(100)));
        }
#if defined(__linux__)
        if (ready > 0 && (waits[1].revents & POLLIN) != 0 && drainNotifications(watch)) {
            return;
        }
#endif
    }
#endif
}

} // namespace varnok
