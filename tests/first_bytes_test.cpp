// What the first bytes of a file say it is: files that only look like a magic number are
// plain; archives and compressions this build cannot read, and files of other kinds, are
// refused by their first bytes, also inside a compressed file; a file that ends inside the
// first bytes of its format is that format cut off.
#include "input/first_bytes.h"

#include "compressors.h"
#include "input/game_input.h"
#include "input_read_back.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace std::string_literals;
    using testing::TempDir;
    using testing::writeFile;

    using testing::archived;
    using testing::buildReads;
    using testing::compressed;
    using testing::readAll;
    using testing::ReadBack;
    using testing::readFileOf;
#if defined(__GLIBC__)
    using testing::readStreamOf;
#endif

    TEST(GameInput, ShortFilesAndNearMagicNumbersArePlain)
    {
        // A file that is only the start of a magic number, two bytes or more, is cut off (see
        // FilesCutInsideTheirFirstBytesFail); one byte is text.
        const std::vector<std::string> texts = {
            "",
            "\x1f"s,
            "\x28"s,
            "\xfd"s,
            "B",
            "P",
            "7",
            "\x8b\x1f[Event \"x\"]\n"s, // the gzip magic number turned round
            "\x1f\x8c[Event \"x\"]\n"s,
            "\x28\xb5\x2f\xfc[Event \"x\"]\n"s,
            "\x29\xb5\x2f\xfd[Event \"x\"]\n"s,
            "\xfd\x37\x7a\x58\x5a\x01[Event \"x\"]\n"s,
            "\xfd\x37\x7a\x58\x5b\x00[Event \"x\"]\n"s,
            "[Event \"x\"]\n",
            // Near the magic numbers of formats that are refused.
            "PK[Event \"x\"]\n"s,
            "BZh9[Event \"x\"]\n"s, // bzip2's start without a block's magic number
            "BZh0\x31\x41\x59\x26\x53\x59"s,
            "BZh0"s,
            "7z[Event \"x\"]\n"s,
            "Rar!\x1a\x07\x02"s,
            "\x60\x2a\x4d\x18[Event \"x\"]\n"s,
            "\x60\x2a\x4d"s,
            // Near the start of a tar: a name without the zero after it, and text with a zero
            // after a line.
            "games.pgn",
            "[Event \"x\"]\n\0"s,
            std::string(256, ' ') + "ustar", // one byte before tar's place
            std::string(257, ' ') + "usta",
        };
        TempDir dir;
        for (const std::string& text : texts) {
            for (const std::size_t chunk : { std::size_t { 1 }, std::size_t { 4096 } }) {
                SCOPED_TRACE(::testing::PrintToString(text) + ", buffer of " + std::to_string(chunk)
                    + " bytes");
                const ReadBack back = readFileOf(dir, text, chunk, Compression::None);
                EXPECT_FALSE(back.failure) << back.failure.reason;
                EXPECT_EQ(back.text, text);
            }
        }
    }

    // The first bytes of an archive, or of a file compressed in a format this program has no
    // decoder for: refused at once by what they are, at the check before reading and at the
    // open, never read as an empty file of games.
    TEST(GameInput, ArchivesAndOtherCompressionsAreRefused)
    {
        const struct {
            const char* format;
            std::string bytes;
            const char* refused;
        } files[] = {
            { "rar", "Rar!\x1a\x07\x00\xcf\x90\x73"s, "a rar archive" },
            { "rar 5", "Rar!\x1a\x07\x01\x00\x33\x92"s, "a rar archive" },
            { "lz4", "\x04\x22\x4d\x18\x64\x40\xa7"s, "compressed with lz4" },
            { "legacy lz4", "\x02\x21\x4c\x18\x20\x00\x00\x00"s, "compressed with lz4" },
            { "lzip", "LZIP\x01\x0c\x00"s, "compressed with lzip" },
            { "lzop", "\x89LZO\x00\x0d\x0a\x1a\x0a\x10"s, "compressed with lzop" },
            { "compress", "\x1f\x9d\x90[Ev"s, "compressed with compress (.Z)" },
            { "ar", "!<arch>\ngames.pgn/      "s, "an ar archive" },
            { "cabinet", "MSCF\0\0\0\0\x2c\x01"s, "a cabinet archive" },
            { "xar", "xar!\x00\x1c\x00\x01"s, "a xar archive" },
        };
        TempDir dir;
        const std::string path = (dir / "games.pgn").string();
        for (const auto& file : files) {
            SCOPED_TRACE(file.format);
            writeFile(path, file.bytes);
            const std::string reason = file.refused + ", which this build cannot read"s;
            const InputFailure checked = checkGameFile(GameFile { path });
            EXPECT_EQ(checked.reason, reason);
            EXPECT_TRUE(checked.unreadableFormat);
            GameInput input;
            const InputFailure opened = openGameInput(input, path);
            EXPECT_EQ(opened.reason, reason);
            EXPECT_TRUE(opened.unreadableFormat);
            EXPECT_EQ(readAll(input, 4096).failure.reason, reason);
        }
    }

    // Files that are no game files at all are refused by what they look like; bytes that only
    // begin like one stay plain text.
    TEST(GameInput, FilesOfOtherKindsAreRefusedByWhatTheyAre)
    {
        std::string windows(128, '\0');
        windows.replace(0, 2, "MZ");
        windows[60] = '\x50';
        windows.replace(0x50, 4, "PE\0\0"s);
        const struct {
            const char* kind;
            std::string bytes;
            const char* refused; // nullptr: read as plain text
        } files[] = {
            { "ELF", "\x7f" "ELF\x02\x01\x01"s + std::string(60, '\0'), "an ELF program" },
            { "Mach-O", "\xcf\xfa\xed\xfe\x07\x00"s, "a Mach-O program" },
            { "Windows", windows, "a Windows program" },
            { "PNG", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s, "a PNG image" },
            { "JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, "a JPEG image" },
            { "GIF", "GIF89a\x01\0"s, "a GIF image" },
            { "PDF", "%PDF-1.7\n"s, "a PDF document" },
            { "SQLite", "SQLite format 3\0"s + std::string(20, '\x01'), "an SQLite database" },
            { "UTF-16", "\xff\xfe[\0E\0v\0"s, "UTF-16 text" },
            { "UTF-16 big-endian", "\xfe\xff\0[\0E"s, "UTF-16 text" },
            { "UTF-32", "\xff\xfe\0\0[\0\0\0"s, "UTF-32 text" },
            { "MZ without PE", "MZ[Event \"x\"]\n"s + std::string(80, ' '), nullptr },
            { "UTF-8 mark", "\xef\xbb\xbf[Event \"x\"]\n"s, nullptr },
            { "two bytes of JPEG", "\xff\xd8[Event \"x\"]\n"s, nullptr },
        };
        TempDir dir;
        const std::string path = (dir / "games.pgn").string();
        for (const auto& file : files) {
            SCOPED_TRACE(file.kind);
            writeFile(path, file.bytes);
            const InputFailure checked = checkGameFile(GameFile { path });
            if (file.refused == nullptr) {
                EXPECT_FALSE(checked) << checked.reason;
                GameInput input;
                EXPECT_FALSE(openGameInput(input, path));
                EXPECT_EQ(readAll(input, 4096).text, file.bytes);
                continue;
            }
            const std::string reason = file.refused + ", not a game file"s;
            EXPECT_EQ(checked.reason, reason);
            EXPECT_TRUE(checked.unreadableFormat);
            GameInput input;
            EXPECT_EQ(openGameInput(input, path).reason, reason);
        }
        // Inside a compressed file, found when the first bytes are decoded.
        if (buildReads(Compression::Gzip)) {
            writeFile(path, compressed(Compression::Gzip, files[3].bytes));
            GameInput input;
            EXPECT_FALSE(openGameInput(input, path));
            EXPECT_EQ(readAll(input, 4096).failure.reason,
                "gzip data holding a PNG image, not a game file");
        }
    }

    // A file that ends inside the first bytes of its format (two of them at least; one byte
    // is text as much as anything) is that format cut off: a failure at its first read,
    // never a file of text without games. The check before reading lets it pass: it fails as
    // a file cut off further on fails, when it is read.
    TEST(GameInput, FilesCutInsideTheirFirstBytesFail)
    {
        const std::string games = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n";
        std::string tar = "games.pgn"s + std::string(91, '\0') + "0000644\0"s + "0001750\0"s
            + "0001750\0"s + "00000000044\0"s + "14725615410\0"s + "012345\0 "s + "0"s;
        tar += std::string(257 - tar.size(), '\0') + "ustar";
        const struct {
            const char* what;
            std::string bytes;
            std::string reason;
        } files[] = {
            { "two bytes of zstd's four", "\x28\xb5"s, "damaged or cut-off zstd data" },
            { "three bytes of zstd's four", "\x28\xb5\x2f"s, "damaged or cut-off zstd data" },
            { "three bytes of a skippable frame's four", "\x50\x2a\x4d"s,
                "damaged or cut-off zstd data" },
            { "two bytes of xz's six", "\xfd\x37"s, "damaged or cut-off xz data" },
            { "five bytes of xz's six", "\xfd\x37\x7a\x58\x5a"s, "damaged or cut-off xz data" },
            { "bzip2's first two bytes", "BZ", "damaged or cut-off bzip2 data" },
            { "bzip2's header", "BZh9", "damaged or cut-off bzip2 data" },
            { "bzip2's header and part of a block's magic number", "BZh91AY&S",
                "damaged or cut-off bzip2 data" },
            { "bzip2's header and part of the end's magic number", "BZh1\x17\x72"s,
                "damaged or cut-off bzip2 data" },
            { "two bytes of zip's four", "PK", "a cut-off zip archive (it ends after 2 bytes)" },
            { "three bytes of zip's four", "PK\x03"s,
                "a cut-off zip archive (it ends after 3 bytes)" },
            { "three bytes of an empty zip's four", "PK\x05"s,
                "a cut-off zip archive (it ends after 3 bytes)" },
            { "four bytes of 7z's six", "7z\xbc\xaf"s,
                "a cut-off 7z archive (it ends after 4 bytes)" },
            { "a tar's name and a zero", tar.substr(0, 10),
                "a cut-off tar archive (it ends after 10 bytes)" },
            { "a tar's first header up to its size", tar.substr(0, 130),
                "a cut-off tar archive (it ends after 130 bytes)" },
            { "a tar's first header up to its magic number", tar.substr(0, 259),
                "a cut-off tar archive (it ends after 259 bytes)" },
        };
        if (buildReads(Compression::Bzip2)) {
            // As "bzip2 -c games.pgn | head -c 8" makes it.
            const std::string cut = compressed(Compression::Bzip2, games).substr(0, 8);
            ASSERT_EQ(cut.substr(0, 4), "BZh9");
            TempDir dir;
            const ReadBack back = readFileOf(dir, cut, 4096);
            EXPECT_EQ(back.failure.reason, "damaged or cut-off bzip2 data");
            EXPECT_EQ(back.text, "");
        }
        TempDir dir;
        const std::string path = (dir / "games.pgn").string();
        for (const auto& file : files) {
            SCOPED_TRACE(file.what);
            writeFile(path, file.bytes);
            const InputFailure checked = checkGameFile(GameFile { path });
            EXPECT_FALSE(checked) << checked.reason;
            const ReadBack back = readFileOf(dir, file.bytes, 4096);
            EXPECT_EQ(back.failure.reason, file.reason);
            EXPECT_FALSE(back.failure.unreadableFormat);
            EXPECT_EQ(back.text, "");
#if defined(__GLIBC__)
            EXPECT_EQ(readStreamOf(file.bytes, 4096).failure.reason, file.reason);
#endif
        }
        // The same cut inside a compressed file, and as a member of an archive.
        if (buildReads(Compression::Gzip)) {
            const ReadBack back
                = readFileOf(dir, compressed(Compression::Gzip, "BZh9"), 4096, Compression::Gzip);
            EXPECT_EQ(back.failure.reason, "gzip data holding damaged or cut-off bzip2 data");
        }
        if (buildReads(Compression::Archive)) {
            const ReadBack back = readFileOf(dir,
                archived("tar", { { "a.pgn", games }, { "b.pgn.xz", "\xfd\x37\x7a"s } }), 4096,
                Compression::Archive);
            EXPECT_EQ(back.failure.reason,
                "the member 'b.pgn.xz' of the tar archive is damaged or cut-off xz data");
            EXPECT_EQ(back.text, games);
        }
    }

} // namespace
} // namespace varnok
