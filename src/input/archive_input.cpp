#include "input/archive_input.h"

#include "input/archive_methods.h"
#include "input/first_bytes.h"
#include "input/game_input.h"
#include "platform/file_access.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if VARNOK_LOAD_LIBARCHIVE && !defined(_WIN32)
#include <dlfcn.h>
#include <mutex>
#define VARNOK_ARCHIVE_LOADED 1
#else
#define VARNOK_ARCHIVE_LOADED 0
#endif

static_assert(varnok::ARCHIVES_BUILT, "compiled only in a build with libarchive");

namespace varnok {

namespace {

// The functions of libarchive that the reading calls, by the name in the table and in the
// library.
#define VARNOK_ARCHIVE_FUNCTIONS(X)                                                                \
    X(read_new, archive_read_new)                                                                  \
    X(read_free, archive_read_free)                                                                \
    X(read_support_format_zip, archive_read_support_format_zip)                                    \
    X(read_support_format_7zip, archive_read_support_format_7zip)                                  \
    X(read_support_format_tar, archive_read_support_format_tar)                                    \
    X(read_set_read_callback, archive_read_set_read_callback)                                      \
    X(read_set_seek_callback, archive_read_set_seek_callback)                                      \
    X(read_set_skip_callback, archive_read_set_skip_callback)                                      \
    X(read_set_callback_data, archive_read_set_callback_data)                                      \
    X(read_open1, archive_read_open1)                                                              \
    X(read_next_header, archive_read_next_header)                                                  \
    X(read_data, archive_read_data)                                                                \
    X(set_error, archive_set_error)                                                                \
    X(error_number, archive_errno)                                                                 \
    X(error_string, archive_error_string)                                                          \
    X(entry_filetype, archive_entry_filetype)                                                      \
    X(entry_hardlink, archive_entry_hardlink)                                                      \
    X(entry_pathname, archive_entry_pathname)

    // libarchive's functions: linked into the program, or else looked up in the library loaded
    // the first time an archive is opened, so that a run that reads no archive never loads it
    // and the many libraries it needs in turn.
    struct ArchiveLibrary {
#define VARNOK_ARCHIVE_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
        VARNOK_ARCHIVE_FUNCTIONS(VARNOK_ARCHIVE_MEMBER)
#undef VARNOK_ARCHIVE_MEMBER
    };

#if VARNOK_ARCHIVE_LOADED
    // Loads the library `fileName` and looks up every function; false, with the loader's
    // words, where the library or one of its functions cannot be had.
    bool loadLibrary(
        const char* fileName, ArchiveLibrary& table, void*& handle, std::string& failure)
    {
        handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* words = dlerror();
            failure = words != nullptr ? words : std::string(fileName) + " cannot be loaded";
            return false;
        }
        bool complete = true;
#define VARNOK_ARCHIVE_LOOKUP(member, symbol)                                                      \
    if (void* found = dlsym(handle, #symbol); found != nullptr) {                                  \
        table.member = reinterpret_cast<decltype(&::symbol)>(found);                               \
    } else if (complete) {                                                                         \
        complete = false;                                                                          \
        failure = std::string(fileName) + " lacks the function " #symbol;                          \
    }
        VARNOK_ARCHIVE_FUNCTIONS(VARNOK_ARCHIVE_LOOKUP)
#undef VARNOK_ARCHIVE_LOOKUP
        if (!complete) {
            dlclose(handle);
            handle = nullptr;
        }
        return complete;
    }

    // The library as loaded once for the whole run: the table, or else why it cannot be had.
    struct LoadedLibrary {
        ArchiveLibrary table;
        std::string failure;
    };

    const LoadedLibrary& loadedLibrary()
    {
        static LoadedLibrary loaded;
        static std::once_flag once;
        std::call_once(once, [] {
            void* handle = nullptr; // kept open to the end of the run
            loadLibrary(ARCHIVE_LIBRARY_FILE, loaded.table, handle, loaded.failure);
        });
        return loaded;
    }

    const ArchiveLibrary& library()
    {
        return loadedLibrary().table;
    }
#else
    const ArchiveLibrary& library()
    {
#define VARNOK_ARCHIVE_LINKED(member, symbol) &::symbol,
        static const ArchiveLibrary linked { VARNOK_ARCHIVE_FUNCTIONS(VARNOK_ARCHIVE_LINKED) };
#undef VARNOK_ARCHIVE_LINKED
        return linked;
    }
#endif

} // namespace

InputFailure archiveLibraryFailure(const char* kind)
{
#if VARNOK_ARCHIVE_LOADED
    if (const std::string& failure = loadedLibrary().failure; !failure.empty()) {
        return archiveLibraryMissing(kind, failure);
    }
#else
    (void)kind;
#endif
    return {};
}

std::string tryArchiveLibrary(const char* fileName)
{
#if VARNOK_ARCHIVE_LOADED
    ArchiveLibrary table;
    void* handle = nullptr;
    std::string failure;
    if (loadLibrary(fileName, table, handle, failure)) {
        dlclose(handle);
    }
    return failure;
#else
    (void)fileName;
    return "";
#endif
}

bool archiveLibraryLoadedAtRun()
{
    return VARNOK_ARCHIVE_LOADED != 0;
}

// A zip, 7z or tar archive being read, member after member.
struct GameArchive {
    std::string kind; // "zip", "7z" or "tar"
    archive* reader = nullptr;
    // Where the archive's bytes come from: a regular file read at any offset (a zip's or a
    // 7z's directory is at its end), or else a feed read from start to end.
    std::FILE* file = nullptr;
    std::int64_t fileBase = 0; // the archive's first byte in the file
    GameByteFeed feed;
    bool feedEnded = false;
    InputFailure feedFailure; // what the feed said when libarchive's read failed
    std::vector<unsigned char> block; // handed to libarchive by its read callback
    std::uint64_t bytesRead = 0; // by libarchive's read callback
    // A zip read from a feed: its last bytes so far, where its end record must be at the end.
    std::vector<unsigned char> tail;

    bool ended = false; // the last member has been read
    bool inMember = false;
    std::string memberName;
    // The first bytes of the member, read to tell its compression; handed out or decoded
    // before the rest.
    std::vector<unsigned char> head;
    std::size_t headPos = 0;
    std::unique_ptr<GameDecompression> member; // a member compressed as a whole

    GameArchive() = default;
    GameArchive(const GameArchive&) = delete;
    GameArchive& operator=(const GameArchive&) = delete;
    ~GameArchive()
    {
        if (reader != nullptr) {
            library().read_free(reader);
        }
    }
};

void GameArchiveDeleter::operator()(GameArchive* source) const noexcept
{
    delete source;
}

namespace {

    // The end of central directory record that ends every whole zip: "PK\5\6", 18 bytes of
    // numbers, the last two the length of a comment that follows, of up to 65,535 bytes.
    constexpr std::size_t ZIP_END_BYTES = 22;
    constexpr std::size_t ZIP_END_FARTHEST = ZIP_END_BYTES + 65535; // from the end of the zip

    // Whether the last bytes of a zip hold its end record, whole with its comment, as the
    // readers of zip look for it, from the end back (bytes may follow it, as they do for them).
    // A zip cut off anywhere has lost it.
    bool holdsZipEnd(const std::vector<unsigned char>& last)
    {
        if (last.size() < ZIP_END_BYTES) {
            return false;
        }
        const std::size_t lowest
            = last.size() > ZIP_END_FARTHEST ? last.size() - ZIP_END_FARTHEST : 0;
        for (std::size_t at = last.size() - ZIP_END_BYTES;; --at) {
            if (std::memcmp(last.data() + at, "PK\x05\x06", 4) == 0) {
                const std::size_t comment = last[at + 20] | std::size_t { last[at + 21] } << 8;
                if (at + ZIP_END_BYTES + comment <= last.size()) {
                    return true;
                }
            }
            if (at == lowest) {
                return false;
            }
        }
    }

    // Reads the next block of a feed into source.block; a zip keeps its last bytes.
    void feedArchive(GameArchive& source, std::size_t& got, InputFailure& failure)
    {
        source.feed(source.block.data(), source.block.size(), got, failure);
        if (source.kind != "zip") {
            return;
        }
        std::vector<unsigned char>& tail = source.tail;
        if (got >= ZIP_END_FARTHEST) {
            tail.assign(source.block.begin() + static_cast<std::ptrdiff_t>(got - ZIP_END_FARTHEST),
                source.block.begin() + static_cast<std::ptrdiff_t>(got));
            return;
        }
        tail.insert(tail.end(), source.block.begin(),
            source.block.begin() + static_cast<std::ptrdiff_t>(got));
        if (tail.size() > 2 * ZIP_END_FARTHEST) {
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(ZIP_END_FARTHEST));
        }
    }

    la_ssize_t readArchiveBytes(archive* reader, void* data, const void** buffer)
    {
        auto& source = *static_cast<GameArchive*>(data);
        if (source.feedEnded) {
            return 0;
        }
        std::size_t got = 0;
        InputFailure failure;
        if (source.file != nullptr) {
            errno = 0;
            got = std::fread(source.block.data(), 1, source.block.size(), source.file);
            if (got < source.block.size() && std::ferror(source.file)) {
                failure = systemFailure(errno);
            }
        } else {
            feedArchive(source, got, failure);
        }
        if (failure) {
            source.feedFailure = failure;
            library().set_error(reader, EIO, "%s", failure.reason.c_str());
            return ARCHIVE_FATAL;
        }
        source.feedEnded = got < source.block.size();
        source.bytesRead += got;
        *buffer = source.block.data();
        return static_cast<la_ssize_t>(got);
    }

    la_int64_t seekArchive(archive*, void* data, la_int64_t offset, int whence)
    {
        auto& source = *static_cast<GameArchive*>(data);
        const std::int64_t target = whence == SEEK_SET ? source.fileBase + offset : offset;
        if (!seekFile(source.file, target, whence)) {
            return ARCHIVE_FATAL;
        }
        source.feedEnded = false;
        return fileOffset(source.file) - source.fileBase;
    }

    la_int64_t skipArchive(archive*, void* data, la_int64_t request)
    {
        auto& source = *static_cast<GameArchive*>(data);
        // Never past the end of the file, where a seek succeeds as well: libarchive reads its
        // way over the rest instead (0: over all of it), and so finds an archive that is cut
        // off inside what it skips, such as the padding after a tar member.
        const std::int64_t at = fileOffset(source.file);
        const std::int64_t size = fileSize(source.file);
        if (at < 0 || size < 0) {
            return 0;
        }
        const std::int64_t skip
            = std::min<std::int64_t>(request, std::max<std::int64_t>(size - at, 0));
        return seekFile(source.file, skip, SEEK_CUR) ? skip : 0;
    }

    InputFailure archiveFailure(GameArchive& source)
    {
        if (source.feedFailure) {
            return source.feedFailure;
        }
        if (library().error_number(source.reader) == ENOMEM) {
            return InputFailure { "not enough memory to read the " + source.kind + " archive" };
        }
        const char* said = library().error_string(source.reader);
        if (source.inMember && said != nullptr) {
            if (const std::string method = unreadableMethod(source.kind, said); !method.empty()) {
                return InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                        + " archive is compressed with " + method
                        + ", which this build cannot read",
                    true };
            }
        }
        if (source.file == nullptr && source.kind == "7z") {
            // libarchive reads a 7z archive only where it can seek to its directory, at its
            // end.
            return InputFailure { "a 7z archive is read only from a file, not from a pipe or "
                                  "from inside a compressed file" };
        }
        std::string reason = "damaged " + source.kind + " archive";
        const char* words = library().error_string(source.reader);
        if (words != nullptr && words[0] != '\0') {
            reason = reason + " (" + words + ")";
        }
        if (source.inMember) {
            reason += ", in its member '" + source.memberName + "'";
        }
        return InputFailure { reason };
    }

    // Opens libarchive's reader over the archive's source; false with the failure set.
    bool openReader(GameArchive& source, InputFailure& failure)
    {
        source.block.resize(GAME_INPUT_BLOCK_BYTES);
        source.reader = library().read_new();
        if (source.reader == nullptr) {
            failure = InputFailure { "not enough memory to read the " + source.kind + " archive" };
            return false;
        }
        // Only the archives told by their first bytes: libarchive's other formats would take
        // odd text for one of theirs.
        library().read_support_format_zip(source.reader);
        library().read_support_format_7zip(source.reader);
        library().read_support_format_tar(source.reader);
        library().read_set_read_callback(source.reader, readArchiveBytes);
        library().read_set_callback_data(source.reader, &source);
        if (source.file != nullptr) {
            library().read_set_seek_callback(source.reader, seekArchive);
            library().read_set_skip_callback(source.reader, skipArchive);
        }
        if (library().read_open1(source.reader) != ARCHIVE_OK) {
            failure = archiveFailure(source);
            // A tar shorter than its first header, which the reader needs whole to take it for
            // one. (Where it can seek, the reader has looked at the end of the file as well.)
            const std::int64_t size = source.file != nullptr
                ? fileSize(source.file) - source.fileBase
                : source.feedEnded ? static_cast<std::int64_t>(source.bytesRead)
                                   : -1;
            if (source.kind == "tar" && !source.feedFailure && size >= 0 && size < 512) {
                failure = InputFailure { "a cut-off tar archive (it ends after "
                    + std::to_string(size) + " bytes)" };
            }
            return false;
        }
        return true;
    }

    // The member's bytes after its head, until its end.
    std::size_t readMemberData(
        GameArchive& source, char* buffer, std::size_t size, InputFailure& failure)
    {
        std::size_t produced = 0;
        while (produced < size) {
            const la_ssize_t got
                = library().read_data(source.reader, buffer + produced, size - produced);
            if (got < 0) {
                failure = archiveFailure(source);
                break;
            }
            if (got == 0) {
                break;
            }
            produced += static_cast<std::size_t>(got);
        }
        return produced;
    }

    std::size_t readMemberText(
        GameArchive& source, char* buffer, std::size_t size, InputFailure& failure)
    {
        if (source.member != nullptr) {
            return decode(*source.member, buffer, size, failure);
        }
        return headThen(source.head, source.headPos, buffer, size, failure,
            [&source](char* into, std::size_t want, InputFailure& failed) {
                return readMemberData(source, into, want, failed);
            });
    }

    // After the last member of a zip: whether the zip ends with its end record. libarchive
    // reads the members of a zip that lacks it one after the other as they come, and stops
    // at the first that is not whole, or at the central directory that follows the last: a
    // zip cut off there, or at the end of a member, would pass for whole. False with the
    // failure set.
    bool zipEnds(GameArchive& source, InputFailure& failure)
    {
        std::vector<unsigned char> last;
        if (source.file != nullptr) {
            const std::int64_t size = fileSize(source.file);
            const std::int64_t from
                = std::max(source.fileBase, size - static_cast<std::int64_t>(ZIP_END_FARTHEST));
            if (size < 0 || !seekFile(source.file, from, SEEK_SET)) {
                failure = systemFailure(errno);
                return false;
            }
            last.resize(static_cast<std::size_t>(std::max<std::int64_t>(size - from, 0)));
            errno = 0;
            last.resize(std::fread(last.data(), 1, last.size(), source.file));
            if (std::ferror(source.file)) {
                failure = systemFailure(errno);
                return false;
            }
        } else {
            // The rest of the feed, which libarchive has not asked for.
            while (!source.feedEnded) {
                std::size_t got = 0;
                feedArchive(source, got, failure);
                if (failure) {
                    return false;
                }
                source.feedEnded = got < source.block.size();
            }
            last.swap(source.tail);
        }
        if (!holdsZipEnd(last)) {
            failure = InputFailure { "damaged or cut-off zip archive (it ends without the end "
                                     "record of its central directory)" };
            return false;
        }
        return true;
    }

    // Opens the next member that is a regular file, and tells its compression; sets `ended`
    // after the last. False with the failure set.
    bool nextMember(GameArchive& source, InputFailure& failure)
    {
        archive_entry* entry = nullptr;
        for (;;) {
            const int status = library().read_next_header(source.reader, &entry);
            if (status == ARCHIVE_EOF) {
                source.ended = true;
                return source.kind != "zip" || zipEnds(source, failure);
            }
            // A warning (a name in an odd character set, say) leaves the member readable.
            if (status < ARCHIVE_WARN) {
                failure = archiveFailure(source);
                return false;
            }
            // Directories and links hold no games; a hard link's bytes are its target's.
            if (library().entry_filetype(entry) == AE_IFREG
                && library().entry_hardlink(entry) == nullptr) {
                break;
            }
        }
        const char* name = library().entry_pathname(entry);
        source.memberName = name != nullptr ? name : "";
        source.inMember = true;
        source.member.reset();
        source.headPos = 0;
        readHead(
            source.head, failure, [&source](char* into, std::size_t want, InputFailure& failed) {
                return readMemberData(source, into, want, failed);
            });
        if (failure) {
            return false;
        }
        const Look look = lookAt(source.head.data(), source.head.size());
        InputFailure refused = refusal(look);
        if (!refused && look.archive != nullptr) {
            refused = InputFailure { std::string("a ") + look.archive
                + " archive, which is not read inside another archive" };
        }
        if (refused) {
            failure = InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                    + " archive is " + refused.reason,
                true };
            return false;
        }
        if (const InputFailure cut = cutShort(look, source.head.data(), source.head.size())) {
            failure = InputFailure { "the member '" + source.memberName + "' of the " + source.kind
                + " archive is " + cut.reason };
            return false;
        }
        if (look.compression != Compression::None) {
            GameByteFeed feed = [&source](unsigned char* into, std::size_t want, std::size_t& got,
                                    InputFailure& failed) {
                got = headThen(source.head, source.headPos, reinterpret_cast<char*>(into), want,
                    failed, [&source](char* rest, std::size_t more, InputFailure& failedToo) {
                        return readMemberData(source, rest, more, failedToo);
                    });
                return !failed;
            };
            source.member = newDecompression(look.compression, std::move(feed), failure);
            if (source.member == nullptr) {
                return false;
            }
        }
        return true;
    }

} // namespace

GameArchivePointer openArchive(const char* kind, ArchiveSource source, InputFailure& failure)
{
    if (InputFailure missing = archiveLibraryFailure(kind)) {
        failure = missing;
        return nullptr;
    }
    GameArchivePointer opened(new GameArchive);
    opened->kind = kind;
    opened->file = source.file;
    opened->fileBase = source.fileBase;
    opened->feed = std::move(source.feed);
    if (!openReader(*opened, failure)) {
        return nullptr;
    }
    return opened;
}

std::size_t readArchive(GameArchive& source, char* buffer, std::size_t size, InputFailure& failure)
{
    std::size_t produced = 0;
    while (produced < size && !source.ended) {
        if (!source.inMember) {
            if (!nextMember(source, failure)) {
                break;
            }
            continue;
        }
        const std::size_t want = size - produced;
        const std::size_t got = readMemberText(source, buffer + produced, want, failure);
        produced += got;
        if (failure) {
            break;
        }
        if (got < want) {
            source.inMember = false;
            source.member.reset();
        }
    }
    return produced;
}

} // namespace varnok
