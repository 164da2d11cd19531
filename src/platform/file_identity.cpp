#include "platform/file_identity.h"

#include "platform/windows_api.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#endif

namespace varnok {

namespace {

    // Where a file of the run is, as far as a collision goes.
    struct Whereabouts {
        enum class Kind {
            Regular, // a regular file, known by its identity
            Unmade, // nothing there yet: a new file would be made, known by its path
            Other, // a pipe, a FIFO, a device, a directory: never a collision
        };
        Kind kind = Kind::Other;
        FileIdentity identity;
        std::string path;
    };

    // The absolute path a name resolves to, its links and "." and ".." gone as far as they
    // exist; for telling two names of files that do not exist yet apart.
    std::string resolvedPath(const std::string& name)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path path = fs::weakly_canonical(fs::absolute(name, error), error);
        if (error) {
            path = fs::absolute(name, error);
        }
        std::string text = path.lexically_normal().string();
#if defined(_WIN32)
        // Names differing only in case are one file there.
        std::transform(text.begin(), text.end(), text.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
#endif
        return text;
    }

#if defined(_WIN32)
    // The identity of an open handle, and whether it is a regular file on a disk.
    std::optional<FileIdentity> identifyHandle(HANDLE handle, bool* regular)
    {
        BY_HANDLE_FILE_INFORMATION information {};
        if (handle == INVALID_HANDLE_VALUE
            || GetFileInformationByHandle(handle, &information) == 0) {
            return std::nullopt;
        }
        if (regular != nullptr) {
            *regular = GetFileType(handle) == FILE_TYPE_DISK
                && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
        return FileIdentity { information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32)
                | information.nFileIndexLow };
    }

    HANDLE openToIdentify(const std::string& name)
    {
        // No access asked for: only the file's information is read. A directory needs the
        // flag for backup semantics to be opened at all.
        return CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
#endif

    Whereabouts locate(const RunFile& file)
    {
        Whereabouts where;
#if defined(_WIN32)
        bool regular = false;
        std::optional<FileIdentity> identity;
        if (file.standardInput) {
            identity = identifyHandle(reinterpret_cast<HANDLE>(_get_osfhandle(0)), &regular);
        } else {
            const HANDLE handle = openToIdentify(file.name);
            if (handle != INVALID_HANDLE_VALUE) {
                identity = identifyHandle(handle, &regular);
                CloseHandle(handle);
            } else if (GetFileAttributesA(file.name.c_str()) == INVALID_FILE_ATTRIBUTES) {
                where.kind = Whereabouts::Kind::Unmade;
                where.path = resolvedPath(file.name);
                return where;
            }
        }
        if (identity && regular) {
            where.kind = Whereabouts::Kind::Regular;
            where.identity = *identity;
        }
#else
        struct stat status { };
        const bool found
            = file.standardInput ? fstat(0, &status) == 0 : stat(file.name.c_str(), &status) == 0;
        if (found && S_ISREG(status.st_mode)) {
            where.kind = Whereabouts::Kind::Regular;
            where.identity = FileIdentity { static_cast<std::uint64_t>(status.st_dev),
                static_cast<std::uint64_t>(status.st_ino) };
        } else if (!found && !file.standardInput) {
            // Nothing there, or a link to nothing: a new file would be made where the name
            // resolves to (for a link to nothing, in the link's place).
            where.kind = Whereabouts::Kind::Unmade;
            where.path = resolvedPath(file.name);
        }
#endif
        return where;
    }

    bool sameFile(const Whereabouts& a, const Whereabouts& b)
    {
        if (a.kind != b.kind) {
            return false;
        }
        switch (a.kind) {
        case Whereabouts::Kind::Regular:
            return a.identity == b.identity;
        case Whereabouts::Kind::Unmade:
            return a.path == b.path;
        case Whereabouts::Kind::Other:
            return false;
        }
        return false;
    }

} // namespace

std::optional<FileIdentity> identifyFile(const std::string& name)
{
#if defined(_WIN32)
    const HANDLE handle = openToIdentify(name);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = identifyHandle(handle, nullptr);
    CloseHandle(handle);
    return identity;
#else
    struct stat status { };
    if (stat(name.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity { static_cast<std::uint64_t>(status.st_dev),
        static_cast<std::uint64_t>(status.st_ino) };
#endif
}

std::optional<Collision> findCollision(const std::vector<RunFile>& files)
{
    std::vector<Whereabouts> places;
    places.reserve(files.size());
    for (const RunFile& file : files) {
        places.push_back(locate(file));
    }
    for (std::size_t output = 0; output < files.size(); ++output) {
        if (!files[output].written) {
            continue;
        }
        for (std::size_t other = 0; other < files.size(); ++other) {
            const bool earlier = !files[other].written || other < output;
            if (other != output && earlier && sameFile(places[output], places[other])) {
                return Collision { output, other };
            }
        }
    }
    return std::nullopt;
}

} // namespace varnok
