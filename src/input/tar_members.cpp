#include "input/tar_members.h"

#include "input/first_bytes.h"
#include "input/game_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnok {

namespace {

    constexpr std::uint64_t BLOCK = 512;
    // The most bytes of a pax extended header or a GNU long name read: more is left to
    // libarchive.
    constexpr std::uint64_t LARGEST_NAMES = 1024 * 1024;

    using Header = std::array<unsigned char, BLOCK>;

    std::uint64_t padded(std::uint64_t size)
    {
        return (size + BLOCK - 1) / BLOCK * BLOCK;
    }

    // Reads exactly `size` bytes at `offset`; false where fewer come.
    bool readExactly(const RangeSource& file, void* into, std::size_t size, std::uint64_t offset)
    {
        std::string failure;
        return file(static_cast<char*>(into), size, offset, failure) == size && failure.empty();
    }

    bool allZero(const Header& header)
    {
        return std::all_of(header.begin(), header.end(), [](unsigned char c) { return c == 0; });
    }

    // An octal number of a header's field: leading blanks, digits, then blanks or NULs to the
    // field's end. Nothing else (a number in base 256, say) is taken.
    std::optional<std::uint64_t> octal(const Header& header, std::size_t at, std::size_t width)
    {
        std::size_t k = at;
        const std::size_t end = at + width;
        while (k < end && header[k] == ' ') {
            ++k;
        }
        std::uint64_t value = 0;
        std::size_t digits = 0;
        for (; k < end && header[k] >= '0' && header[k] <= '7'; ++k, ++digits) {
            if (digits == 21) {
                return std::nullopt;
            }
            value = value * 8 + static_cast<std::uint64_t>(header[k] - '0');
        }
        if (digits == 0) {
            return std::nullopt;
        }
        for (; k < end; ++k) {
            if (header[k] != ' ' && header[k] != '\0') {
                return std::nullopt;
            }
        }
        return value;
    }

    // A POSIX ("ustar\0" "00") or GNU ("ustar  \0") header whose checksum, the sum of its bytes
    // as unsigned with the checksum's own as blanks, is right.
    bool soundHeader(const Header& header)
    {
        const std::string_view magic(reinterpret_cast<const char*>(header.data()) + 257, 8);
        if (magic
                != std::string_view("ustar\0"
                                    "00",
                    8)
            && magic != std::string_view("ustar  \0", 8)) {
            return false;
        }
        const std::optional<std::uint64_t> told = octal(header, 148, 8);
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < BLOCK; ++k) {
            sum += k >= 148 && k < 156 ? std::uint64_t { ' ' } : std::uint64_t { header[k] };
        }
        return told && *told == sum;
    }

    // What pax extended headers say of the entry that follows.
    struct Extended {
        std::optional<std::uint64_t> size;
        std::optional<std::string> path;
    };

    // Whether a record of a pax header leaves the member's bytes as the header says: its time,
    // owner, comment, attributes. Any other (a sparse member's map, a size in another form) is
    // left to libarchive.
    bool harmlessKey(std::string_view key)
    {
        constexpr std::string_view KEYS[] = { "mtime", "atime", "ctime", "uid", "gid", "uname",
            "gname", "comment", "charset", "hdrcharset", "SCHILY.dev", "SCHILY.ino", "SCHILY.nlink",
            "SCHILY.fflags", "LIBARCHIVE.creationtime" };
        constexpr std::string_view PREFIXES[]
            = { "SCHILY.xattr.", "LIBARCHIVE.xattr.", "SCHILY.acl." };
        return std::find(std::begin(KEYS), std::end(KEYS), key) != std::end(KEYS)
            || std::any_of(std::begin(PREFIXES), std::end(PREFIXES),
                [key](std::string_view prefix) { return key.starts_with(prefix); });
    }

    std::optional<std::uint64_t> decimal(std::string_view text)
    {
        if (text.empty() || text.size() > 18) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return value;
    }

    // Takes the records "LENGTH KEY=VALUE\n" of a pax header into `extended`; a global one
    // (`global`) may say nothing of sizes and names. False for records malformed or not
    // understood.
    bool takePax(std::string_view data, bool global, Extended& extended)
    {
        while (!data.empty()) {
            const std::size_t blank = data.find(' ');
            if (blank == std::string_view::npos) {
                return false;
            }
            const std::optional<std::uint64_t> length = decimal(data.substr(0, blank));
            if (!length || *length <= blank + 1 || *length > data.size()
                || data[*length - 1] != '\n') {
                return false;
            }
            const std::string_view record
                = data.substr(blank + 1, static_cast<std::size_t>(*length) - blank - 2);
            data.remove_prefix(static_cast<std::size_t>(*length));
            const std::size_t equals = record.find('=');
            if (equals == std::string_view::npos) {
                return false;
            }
            const std::string_view key = record.substr(0, equals);
            const std::string_view value = record.substr(equals + 1);
            if (key == "size" && !global) {
                extended.size = decimal(value);
                if (!extended.size) {
                    return false;
                }
            } else if (key == "path" && !global) {
                extended.path = std::string(value);
            } else if (!harmlessKey(key)) {
                return false;
            }
        }
        return true;
    }

    // Whether the member's first bytes are plain game text, as the reading through libarchive
    // would take them: neither compressed on their own, nor an archive, nor a file of another
    // kind, nor the first bytes of one cut off.
    bool plainMember(const RangeSource& file, const TarMember& member)
    {
        unsigned char head[GAME_INPUT_SNIFF_BYTES];
        const auto size
            = static_cast<std::size_t>(std::min<std::uint64_t>(member.size, sizeof head));
        if (!readExactly(file, head, size, member.offset)) {
            return false;
        }
        const Look look = lookAt(head, size);
        return look.compression == Compression::None && look.archive == nullptr && !refusal(look)
            && !cutShort(look, head, size);
    }

} // namespace

bool plainTarMembers(const RangeSource& file, std::uint64_t begin, std::uint64_t end, TarText& text,
    std::uint64_t leastAverage)
{
    const std::uint64_t mostEntries = leastAverage == 0 ? UINT64_MAX : (end - begin) / leastAverage;
    std::uint64_t entries = 0;
    text = TarText {};
    Extended extended;
    std::optional<std::string> longName;
    bool pending = false; // a pax header or a long name waits for its entry
    Header header {};
    for (std::uint64_t at = begin;;) {
        if (end - at < BLOCK || !readExactly(file, header.data(), BLOCK, at)) {
            return false; // cut off
        }
        if (allZero(header)) {
            // The end: two blocks of zeros, with nothing waiting for an entry.
            return !pending && end - at >= 2 * BLOCK
                && readExactly(file, header.data(), BLOCK, at + BLOCK) && allZero(header);
        }
        if (!soundHeader(header) || ++entries > mostEntries) {
            return false;
        }
        const std::optional<std::uint64_t> told = octal(header, 124, 12);
        if (!told) {
            return false;
        }
        const char type = static_cast<char>(header[156]);
        const bool regular = type == '0' || type == '\0';
        const bool names = type == 'x' || type == 'g' || type == 'L' || type == 'K';
        // A pax size holds for any entry that follows, a link's or a directory's too.
        const std::uint64_t size = !names && extended.size ? *extended.size : *told;
        const std::uint64_t data = at + BLOCK;
        if (size > end - data || padded(size) > end - data) {
            return false; // cut off inside the entry's bytes or their padding
        }
        if (type == 'x' || type == 'g' || type == 'L') {
            if (size > LARGEST_NAMES) {
                return false;
            }
            std::string bytes(static_cast<std::size_t>(size), '\0');
            if (!readExactly(file, bytes.data(), bytes.size(), data)) {
                return false;
            }
            if (type == 'L') {
                longName = bytes.substr(0, bytes.find('\0'));
            } else if (!takePax(bytes, type == 'g', extended)) {
                return false;
            }
            pending = pending || type != 'g';
        } else if (type == 'K') {
            pending = true; // a long link name, which no regular file has
        } else if (regular) {
            // An old tar's regular file whose name ends in "/" is a directory to libarchive.
            const auto nameField = header.begin() + 100;
            const std::string name = extended.path ? *extended.path
                : longName                         ? *longName
                           : std::string(header.begin(), std::find(header.begin(), nameField, 0));
            if (name.empty() || name.back() == '/') {
                return false;
            }
            const TarMember member { data, size };
            if (!plainMember(file, member)) {
                return false;
            }
            text.members.push_back(member);
            text.starts.push_back(text.size);
            text.size += size;
        } else if (type < '1' || type > '6' || size != 0) {
            // A sparse member, a volume's label, anything unusual; or a link, a directory or a
            // device with bytes of its own.
            return false;
        }
        if (!names) {
            extended = Extended {};
            longName.reset();
            pending = false;
        }
        at = data + padded(size);
    }
}

RangeSource memberText(RangeSource file, std::shared_ptr<const TarText> text)
{
    return [file = std::move(file), text = std::move(text)](char* buffer, std::size_t size,
               std::uint64_t offset, std::string& failure) -> std::size_t {
        const std::vector<TarMember>& members = text->members;
        const std::vector<std::uint64_t>& starts = text->starts;
        std::size_t k = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
        k = k == 0 ? 0 : k - 1;
        std::size_t got = 0;
        while (got < size && k < members.size()) {
            const std::uint64_t within = offset + got - starts[k];
            if (within >= members[k].size) {
                ++k;
                continue;
            }
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(size - got, members[k].size - within));
            const std::size_t read = file(buffer + got, want, members[k].offset + within, failure);
            if (!failure.empty()) {
                return 0;
            }
            if (read < want) {
                failure = "the tar archive was cut off while it was read";
                return 0;
            }
            got += read;
        }
        return got;
    };
}

} // namespace varnok
