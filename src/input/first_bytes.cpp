#include "input/first_bytes.h"

#include "input/archive_input.h"
#include "input/game_input.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace varnok {

namespace {

    // "BZh", the block size 1 to 9, then the magic number of a block or of the end of an empty
    // stream.
    bool isBzip2(const unsigned char* bytes, std::size_t size)
    {
        const std::string_view text(reinterpret_cast<const char*>(bytes), size);
        return text.size() >= 10 && text.starts_with("BZh") && text[3] >= '1' && text[3] <= '9'
            && (text.substr(4, 6) == std::string_view("\x31\x41\x59\x26\x53\x59", 6)
                || text.substr(4, 6) == std::string_view("\x17\x72\x45\x38\x50\x90", 6));
    }

    Compression compressionOf(const unsigned char* bytes, std::size_t size)
    {
        const auto startsWith = [&](std::initializer_list<unsigned char> magic) {
            return size >= magic.size() && std::equal(magic.begin(), magic.end(), bytes);
        };
        if (startsWith({ 0x1f, 0x8b })) {
            return Compression::Gzip;
        }
        // A zstd file may begin with a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little
        // endian) instead of a frame of data; the decoder passes over it.
        if (startsWith({ 0x28, 0xb5, 0x2f, 0xfd })
            || (size >= 4 && (bytes[0] & 0xf0) == 0x50 && bytes[1] == 0x2a && bytes[2] == 0x4d
                && bytes[3] == 0x18)) {
            return Compression::Zstd;
        }
        if (startsWith({ 0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00 })) {
            return Compression::Xz;
        }
        if (isBzip2(bytes, size)) {
            return Compression::Bzip2;
        }
        return Compression::None;
    }

    // Formats known by their magic numbers alone: a file that merely begins with odd bytes
    // stays plain text.
    struct KnownFormat {
        std::size_t offset;
        std::string_view magic;
        const char* what;
    };

    // Archives that libarchive reads; `what` is the kind, as "a WHAT archive" names it.
    constexpr KnownFormat READABLE_ARCHIVES[] = {
        { 0, std::string_view("PK\x03\x04", 4), "zip" },
        { 0, std::string_view("PK\x05\x06", 4), "zip" }, // an empty one
        { 0, std::string_view("PK\x07\x08", 4), "zip" }, // one of several parts
        { 0, std::string_view("7z\xbc\xaf\x27\x1c", 6), "7z" },
        { 257, std::string_view("ustar", 5), "tar" },
    };

    // Archives and compressions that hold games in a way this program does not read; `what`
    // as "WHAT, which this build cannot read" says it.
    constexpr KnownFormat UNREADABLE_FORMATS[] = {
        { 0, std::string_view("Rar!\x1a\x07\x00", 7), "a rar archive" },
        { 0, std::string_view("Rar!\x1a\x07\x01\x00", 8), "a rar archive" },
        { 0, std::string_view("!<arch>\n", 8), "an ar archive" },
        { 0, std::string_view("MSCF\0\0\0\0", 8), "a cabinet archive" },
        { 0, std::string_view("xar!\x00\x1c", 6), "a xar archive" },
        { 0, std::string_view("\x04\x22\x4d\x18", 4), "compressed with lz4" },
        { 0, std::string_view("\x02\x21\x4c\x18", 4), "compressed with lz4" }, // the old format
        { 0, std::string_view("LZIP\x01", 5), "compressed with lzip" },
        { 0, std::string_view("\x89LZO\x00\x0d\x0a\x1a\x0a", 9), "compressed with lzop" },
        { 0, std::string_view("\x1f\x9d", 2), "compressed with compress (.Z)" },
    };

    // Files that are no game files at all, as "WHAT, not a game file" names them. A game file
    // begins with text, so none of these magic numbers can begin one. UTF-32 comes before
    // UTF-16, whose mark it begins with.
    constexpr KnownFormat NOT_GAME_FILES[] = {
        { 0, std::string_view("\x7f" "ELF", 4), "an ELF program" },
        { 0, std::string_view("\xfe\xed\xfa\xce", 4), "a Mach-O program" },
        { 0, std::string_view("\xfe\xed\xfa\xcf", 4), "a Mach-O program" },
        { 0, std::string_view("\xce\xfa\xed\xfe", 4), "a Mach-O program" },
        { 0, std::string_view("\xcf\xfa\xed\xfe", 4), "a Mach-O program" },
        { 0, std::string_view("\x89PNG\r\n\x1a\n", 8), "a PNG image" },
        { 0, std::string_view("\xff\xd8\xff", 3), "a JPEG image" },
        { 0, std::string_view("GIF87a", 6), "a GIF image" },
        { 0, std::string_view("GIF89a", 6), "a GIF image" },
        { 0, std::string_view("%PDF-", 5), "a PDF document" },
        { 0, std::string_view("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8), "an OLE document (old Microsoft Office)" },
        { 0, std::string_view("SQLite format 3\0", 16), "an SQLite database" },
        { 0, std::string_view("\xff\xfe\x00\x00", 4), "UTF-32 text" },
        { 0, std::string_view("\x00\x00\xfe\xff", 4), "UTF-32 text" },
        { 0, std::string_view("\xff\xfe", 2), "UTF-16 text" },
        { 0, std::string_view("\xfe\xff", 2), "UTF-16 text" },
    };

    const char* matching(std::span<const KnownFormat> formats, const unsigned char* bytes,
        std::size_t size)
    {
        const std::string_view text(reinterpret_cast<const char*>(bytes), size);
        for (const KnownFormat& format : formats) {
            if (text.size() >= format.offset + format.magic.size()
                && text.substr(format.offset, format.magic.size()) == format.magic) {
                return format.what;
            }
        }
        return nullptr;
    }

    // A Windows program: "MZ", and at the offset its bytes 60 to 63 give, "PE\0\0".
    bool isWindowsProgram(const unsigned char* bytes, std::size_t size)
    {
        if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
            return false;
        }
        const std::size_t offset = bytes[60] | std::size_t { bytes[61] } << 8
            | std::size_t { bytes[62] } << 16 | std::size_t { bytes[63] } << 24;
        return offset <= size - 4 && std::memcmp(bytes + offset, "PE\0\0", 4) == 0;
    }

} // namespace

Look lookAt(const unsigned char* bytes, std::size_t size)
{
    Look look;
    look.compression = compressionOf(bytes, size);
    if (look.compression != Compression::None) {
        return look;
    }
    look.archive = matching(READABLE_ARCHIVES, bytes, size);
    if (look.archive == nullptr) {
        look.unreadable = matching(UNREADABLE_FORMATS, bytes, size);
    }
    if (look.archive == nullptr && look.unreadable == nullptr) {
        look.notGames = matching(NOT_GAME_FILES, bytes, size);
        if (look.notGames == nullptr && isWindowsProgram(bytes, size)) {
            look.notGames = "a Windows program";
        }
    }
    return look;
}

namespace {

    // Whether the bytes begin `magic` and end before it does, with two of its bytes at least: a
    // single byte is text as much as anything.
    bool beginsOnly(std::string_view bytes, std::string_view magic)
    {
        return bytes.size() >= 2 && bytes.size() < magic.size() && magic.starts_with(bytes);
    }

    // Whether the bytes begin a bzip2 stream (see isBzip2) and end before its first ten bytes.
    bool beginsBzip2(std::string_view bytes)
    {
        if (bytes.size() < 2 || bytes.size() >= 10
            || !std::string_view("BZh").starts_with(bytes.substr(0, 3))) {
            return false;
        }
        if (bytes.size() <= 3) {
            return true;
        }
        const std::string_view block = bytes.substr(4);
        return bytes[3] >= '1' && bytes[3] <= '9'
            && (std::string_view("\x31\x41\x59\x26\x53\x59", 6).starts_with(block)
                || std::string_view("\x17\x72\x45\x38\x50\x90", 6).starts_with(block));
    }

    // Whether the bytes, fewer than a tar header's first 262, have its layout as far as they
    // go: a name of one line and zeros up to byte 100 (a game file holds no zero byte after a
    // line of text), numbers in octal (or base 256) up to byte 156, the type, a link name and
    // zeros, and the start of "ustar".
    bool beginsTarHeader(std::string_view bytes)
    {
        const std::size_t size = bytes.size();
        if (size == 0 || bytes[0] == '\0' || bytes.find('\0') == std::string_view::npos) {
            return false;
        }
        // A text without control characters, then zeros to the field's end.
        const auto text = [&](std::size_t from, std::size_t to) {
            bool ended = false;
            for (std::size_t at = from; at < std::min(to, size); ++at) {
                const auto c = static_cast<unsigned char>(bytes[at]);
                if (c == 0) {
                    ended = true;
                } else if (ended || c < 0x20 || c == 0x7f) {
                    return false;
                }
            }
            return true;
        };
        // Octal digits, spaces and zeros; or a number in base 256, marked by its first byte.
        const auto number = [&](std::size_t from, std::size_t to) {
            if (from < size && (bytes[from] == '\x80' || bytes[from] == '\xff')) {
                return true;
            }
            for (std::size_t at = from; at < std::min(to, size); ++at) {
                const char c = bytes[at];
                if (c != '\0' && c != ' ' && (c < '0' || c > '7')) {
                    return false;
                }
            }
            return true;
        };
        // Mode, owner, group, size, time and checksum.
        constexpr std::size_t NUMBERS[][2] = { { 100, 108 }, { 108, 116 }, { 116, 124 },
            { 124, 136 }, { 136, 148 }, { 148, 156 } };
        for (const auto& [from, to] : NUMBERS) {
            if (!number(from, to)) {
                return false;
            }
        }
        const bool type = size <= 156 || bytes[156] == '\0'
            || (static_cast<unsigned char>(bytes[156]) >= 0x20 && bytes[156] != '\x7f');
        return text(0, 100) && type && text(157, 257)
            && (size <= 257 || std::string_view("ustar").starts_with(bytes.substr(257)));
    }

    // A file (or a member of an archive, or the decoded bytes of a compressed file) that ends
    // before the first bytes of its format are complete: a compressed file or an archive cut off
    // there, no game file without games. The failure; none for bytes that are text.
    InputFailure cutInFirstBytes(const unsigned char* bytes, std::size_t size)
    {
        const std::string_view text(reinterpret_cast<const char*>(bytes), size);
        if (size >= GAME_INPUT_SNIFF_BYTES) {
            return {};
        }
        Compression compression = Compression::None;
        if (beginsOnly(text, std::string_view("\x28\xb5\x2f\xfd", 4))
            || (size >= 2 && size < 4 && (bytes[0] & 0xf0) == 0x50
                && std::string_view("\x2a\x4d\x18", 3).starts_with(text.substr(1)))) {
            compression = Compression::Zstd; // a frame, or a skippable frame
        } else if (beginsOnly(text, std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6))) {
            compression = Compression::Xz;
        } else if (beginsBzip2(text)) {
            compression = Compression::Bzip2;
        }
        if (compression != Compression::None) {
            return cutOff(compression);
        }
        const char* archive = nullptr;
        if (beginsOnly(text, "PK\x03\x04") || beginsOnly(text, "PK\x05\x06")
            || beginsOnly(text, "PK\x07\x08")) {
            archive = "zip";
        } else if (beginsOnly(text, std::string_view("7z\xbc\xaf\x27\x1c", 6))) {
            archive = "7z";
        } else if (beginsTarHeader(text)) {
            archive = "tar";
        }
        if (archive == nullptr) {
            return {};
        }
        return InputFailure { std::string("a cut-off ") + archive + " archive (it ends after "
            + std::to_string(size) + " bytes)" };
    }

} // namespace

InputFailure refusal(const Look& look)
{
    if (look.compression != Compression::None && !formatBuilt(look.compression)) {
        return compressionNotBuilt(look.compression);
    }
    if (look.archive != nullptr) {
        if (InputFailure missing = archiveLibraryFailure(look.archive)) {
            return missing;
        }
    }
    if (look.unreadable != nullptr) {
        return InputFailure { std::string(look.unreadable) + ", which this build cannot read",
            true };
    }
    if (look.notGames != nullptr) {
        return InputFailure { std::string(look.notGames) + ", not a game file", true };
    }
    return {};
}

InputFailure cutShort(const Look& look, const unsigned char* bytes, std::size_t size)
{
    if (look.compression != Compression::None || look.archive != nullptr
        || look.unreadable != nullptr || look.notGames != nullptr) {
        return {};
    }
    return cutInFirstBytes(bytes, size);
}

} // namespace varnok
