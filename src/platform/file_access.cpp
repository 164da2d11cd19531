/*
 * Wraps stdio and the POSIX or Windows calls that open a file for reading and ask the system about
 * a path or an open stream. Every stream query goes through the stream's descriptor. It answers
 * false or -1 when there is no descriptor or the status cannot be read.
 */
#include "platform/file_access.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnok {

std::FILE* openForReading(const std::string& path, int& error)
{
    error = 0;
    // errno is cleared so that a fopen that fails without setting it leaves error at 0 rather than
    // a stale value.
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = errno;
#if defined(_WIN32)
        // The Windows runtime will not open a directory, with EACCES; say what it is instead.
        std::error_code ignored;
        if (std::filesystem::is_directory(path, ignored)) {
            error = EISDIR;
        }
#endif
        return nullptr;
    }
    // Done before any read on the stream, which stdio requires for the mode to take effect.
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

bool isDirectory(std::FILE* stream)
{
#if defined(_WIN32)
    struct _stat64 status;
    const int fd = _fileno(stream);
    return fd >= 0 && _fstat64(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat status;
    // A stream without a descriptor (one of glibc's cookie streams) is no directory.
    const int fd = fileno(stream);
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

int checkBeforeOpening(const std::string& path, bool& regular)
{
    // Set first, so regular stays true on a stat failure and for a directory; only a non-regular
    // path sets it false, whether or not it is readable.
    regular = true;
#if !defined(_WIN32)
    struct stat status { };
    if (stat(path.c_str(), &status) != 0) {
        return errno;
    }
    if (S_ISDIR(status.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(status.st_mode)) {
        regular = false;
        // AT_EACCESS: as the open will be, with the effective user's rights.
        if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
            return errno;
        }
    }
#else
    (void)path;
#endif
    return 0;
}

bool isSeekableFile(std::FILE* stream)
{
#if defined(_WIN32)
    (void)stream;
    return false;
#else
    struct stat status { };
    const int fd = fileno(stream);
    // The same test regularFileRange makes: a descriptor whose status names a regular file.
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
#endif
}

std::int64_t fileSize(std::FILE* stream)
{
#if defined(_WIN32)
    struct _stat64 status;
    const int fd = _fileno(stream);
    return fd >= 0 && _fstat64(fd, &status) == 0 ? status.st_size : -1;
#else
    struct stat status { };
    const int fd = fileno(stream);
    return fd >= 0 && fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
#endif
}

std::int64_t fileOffset(std::FILE* stream)
{
#if defined(_WIN32)
    return _ftelli64(stream);
#else
    // ftello gives -1 on a failure, which passes through as the -1 the header promises.
    return ftello(stream);
#endif
}

bool seekFile(std::FILE* stream, std::int64_t offset, int whence)
{
#if defined(_WIN32)
    return _fseeki64(stream, offset, whence) == 0;
#else
    return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
#endif
}

} // namespace varnok
