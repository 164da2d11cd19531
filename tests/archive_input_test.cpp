// Archives: read as their members one after the other, compressed as a whole or member by
// member, from a file or through a pipe (a 7z only from a file); a damaged or cut-off archive
// is a failure that names it; a member of another archive or of another kind is refused, and so
// is a member compressed in a method this build cannot read, by the method's name.
#include "input/archive_input.h"

#include "compressors.h"
#include "input/game_input.h"
#include "input_read_back.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <thread>
#include <unistd.h>
#endif

namespace varnok {
namespace {

    using namespace std::string_literals;
    using testing::TempDir;

    using testing::archived;
    using testing::buildReads;
    using testing::compressed;
    using testing::largeText;
    using testing::readAll;
    using testing::ReadBack;
    using testing::readFileOf;
#if defined(__GLIBC__)
    using testing::readStreamOf;
#endif
    using testing::sameText;

    // Game files cut at odd places, so that a tag begun in one member goes on in the next, an
    // empty member among them, one member compressed on its own: the archive reads as the
    // concatenation of the texts, whatever the size of the reads.
    TEST(GameInput, ArchivesReadAsTheirMembersOneAfterAnother)
    {
        if (!buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string& text = largeText();
        const std::size_t cut1 = text.size() / 3 + 17;
        const std::size_t cut2 = text.size() / 2 + 5;
        std::vector<std::pair<std::string, std::string>> members = {
            { "games/one.pgn", text.substr(0, cut1) },
            { "games/empty.pgn", "" },
            { "games/two.pgn", text.substr(cut1, cut2 - cut1) },
            { "three.pgn", text.substr(cut2) },
        };
        for (const Compression member :
            { Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2 }) {
            if (buildReads(member)) {
                members.push_back({ "four.pgn."s + compressionName(member),
                    compressed(member, "[Event \"packed\"]\n"s + compressionName(member) + "\n") });
            }
        }
        std::string expected = text;
        for (std::size_t m = 4; m < members.size(); ++m) {
            expected += "[Event \"packed\"]\n"s + members[m].first.substr(9) + "\n";
        }
        const struct {
            const char* kind;
            Compression compression; // as the first bytes tell it
        } kinds[] = {
            { "zip", Compression::Archive },
            { "7z", Compression::Archive },
            { "tar", Compression::Archive },
            { "tar.gz", Compression::Gzip },
            { "tar.xz", Compression::Xz },
            { "tar.zst", Compression::Zstd },
            { "tar.bz2", Compression::Bzip2 },
        };
        TempDir dir;
        for (const auto& kind : kinds) {
            if (!buildReads(kind.compression)) {
                continue;
            }
            const std::string bytes = archived(kind.kind, members);
            for (const std::size_t chunk : { std::size_t { 7 }, std::size_t { 4096 },
                     GAME_INPUT_BLOCK_BYTES, std::size_t { 1 } << 20 }) {
                SCOPED_TRACE(kind.kind + ", buffer of "s + std::to_string(chunk) + " bytes");
                const ReadBack back = readFileOf(dir, bytes, chunk, kind.compression);
                EXPECT_FALSE(back.failure) << back.failure.reason;
                EXPECT_TRUE(sameText(expected, back.text));
            }
        }
    }

    // A damaged or cut-off archive is a failure that names the archive, never a shorter file
    // of games; and what the archive holds must be game files or their compressions.
    TEST(GameInput, DamagedArchivesAndOddMembersFail)
    {
        if (!buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string text = largeText().substr(0, 200000);
        const std::vector<std::pair<std::string, std::string>> members
            = { { "a.pgn", text.substr(0, 90000) }, { "b.pgn", text.substr(90000) } };
        const auto flipped = [](std::string bytes, std::size_t at) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
            return bytes;
        };
        const std::string zip = archived("zip", members);
        const std::string sevenZip = archived("7z", members);
        const std::string tar = archived("tar", members);
        const std::string png = "\x89PNG\r\n\x1a\n"s + std::string(64, 'x');
        const struct {
            const char* what;
            std::string bytes;
            std::string failure; // what the reason begins with
        } cases[] = {
            { "zip cut off", zip.substr(0, zip.size() / 2), "damaged zip archive" },
            { "zip, a byte of the data changed", flipped(zip, zip.size() / 3),
                "damaged zip archive" },
            { "7z cut off", sevenZip.substr(0, sevenZip.size() - 10), "damaged 7z archive" },
            { "7z, a byte of the data changed", flipped(sevenZip, sevenZip.size() / 3),
                "damaged 7z archive" },
            { "tar cut off inside a member", tar.substr(0, 512 + 50000), "damaged tar archive" },
            { "tar cut off inside the padding after a member", tar.substr(0, 512 + 90000 + 50),
                "damaged tar archive" },
            { "zip cut off inside its central directory", zip.substr(0, zip.size() - 30),
                "damaged or cut-off zip archive (it ends without the end record of its central "
                "directory)" },
            { "a zip in a tar", archived("tar", { { "a.zip", zip } }),
                "the member 'a.zip' of the tar archive is a zip archive, which is not read inside "
                "another archive" },
            { "a PNG in a zip", archived("zip", { { "a.pgn", text }, { "logo.png", png } }),
                "the member 'logo.png' of the zip archive is a PNG image, not a game file" },
        };
        TempDir dir;
        for (const auto& row : cases) {
            SCOPED_TRACE(row.what);
            const ReadBack back = readFileOf(dir, row.bytes, 65536, Compression::Archive);
            EXPECT_EQ(back.failure.reason.substr(0, row.failure.size()), row.failure)
                << back.failure.reason;
            EXPECT_TRUE(text.starts_with(back.text)) << "what came before is wrong";
        }
    }

    // The CRC-32 of zip and 7z, for the archives made by hand below.
    std::uint32_t crc32Of(const std::string& bytes)
    {
        std::uint32_t crc = 0xffffffffu;
        for (const char byte : bytes) {
            crc ^= static_cast<unsigned char>(byte);
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
            }
        }
        return ~crc;
    }

    // A number in `bytes` bytes, the lowest first.
    std::string littleEndian(std::uint64_t value, int bytes)
    {
        std::string out;
        for (int k = 0; k < bytes; ++k) {
            // Past the eighth byte the number has only zeros (a shift by 64 is undefined).
            out.push_back(k < 8 ? static_cast<char>((value >> (8 * k)) & 0xff) : '\0');
        }
        return out;
    }

    // The text as one stored block of Deflate, which is Deflate64 as well: the last block, not
    // compressed, then its length and the length's complement.
    std::string storedDeflate(const std::string& text)
    {
        return "\x01"s + littleEndian(text.size(), 2) + littleEndian(0xffff ^ text.size(), 2)
            + text;
    }

    struct ZipMember {
        std::string name;
        unsigned method; // its number in the zip format: 0 stored, 8 Deflate, 9 Deflate64...
        std::string data; // the text as the method writes it
        std::string text;
    };

    // A zip made by hand, whose members may name any method: a local header and the data of
    // each, the central directory, and its end record.
    std::string zipOf(const std::vector<ZipMember>& members)
    {
        std::string local;
        std::string central;
        for (const ZipMember& member : members) {
            // Version needed, flags, method, time and date, CRC-32, sizes, name's length, no
            // extra field.
            const std::string fields = littleEndian(20, 2) + littleEndian(0, 2)
                + littleEndian(member.method, 2) + littleEndian(0, 4)
                + littleEndian(crc32Of(member.text), 4) + littleEndian(member.data.size(), 4)
                + littleEndian(member.text.size(), 4) + littleEndian(member.name.size(), 2)
                + littleEndian(0, 2);
            // Version made by, the fields, no comment, disk 0, attributes, where it begins.
            central += "PK\x01\x02"s + littleEndian(20, 2) + fields + littleEndian(0, 10)
                + littleEndian(local.size(), 4) + member.name;
            local += "PK\x03\x04"s + fields + member.name + member.data;
        }
        return local + central + "PK\x05\x06"s + littleEndian(0, 4)
            + littleEndian(members.size(), 2) + littleEndian(members.size(), 2)
            + littleEndian(central.size(), 4) + littleEndian(local.size(), 4) + littleEndian(0, 2);
    }

    // A 7z archive made by hand of one member, whose bytes `data` the coder of ID `codec` (as
    // the 7z format writes it) turns into `text`: the signature header, the packed bytes, and
    // a header that is not compressed itself. Every size and length below 128, which the
    // format writes in one byte.
    std::string sevenZipOf(const std::string& name, const std::string& codec,
        const std::string& data, const std::string& text)
    {
        std::string name16; // UTF-16, little endian, with a zero at its end
        for (const char c : name + '\0') {
            name16 += c + "\0"s;
        }
        const auto byte = [](std::size_t n) { return std::string(1, static_cast<char>(n)); };
        const std::string header = "\x01\x04"s // the header; the streams
            + "\x06\x00\x01\x09"s + byte(data.size()) + "\x00"s // one packed stream at 0
            + "\x07\x0b\x01\x00\x01"s + byte(codec.size()) + codec // one folder of one coder
            + "\x0c"s + byte(text.size()) + "\x00"s // its size unpacked
            + "\x08\x0a\x01"s + littleEndian(crc32Of(text), 4) + "\x00\x00"s // its CRC
            + "\x05\x01\x11"s + byte(name16.size() + 1) + "\x00"s + name16 // one file, named
            + "\x00\x00"s;
        const std::string next = littleEndian(data.size(), 8) + littleEndian(header.size(), 8)
            + littleEndian(crc32Of(header), 4);
        return "7z\xbc\xaf\x27\x1c\x00\x04"s + littleEndian(crc32Of(next), 4) + next + data
            + header;
    }

    // A member compressed with a method that libarchive has no decoder for is refused with
    // the method named, as a format this build cannot read, not taken for damage. The
    // archives are made by hand; a stored member and one in Deflate read as they are.
    TEST(GameInput, MembersInMethodsThisBuildCannotReadAreRefusedByName)
    {
        if (!buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string first = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n";
        const std::string second = "[White \"C\"]\n[Black \"D\"]\n[Result \"0-1\"]\n\n0-1\n\n";
        const auto zip = [&](unsigned method) {
            return zipOf({ { "a.pgn", 0, first, first },
                { "b.pgn", method, method == 0 ? second : storedDeflate(second), second } });
        };
        const auto sevenZip = [&](const std::string& codec) {
            const bool stored = codec == "\x00"s;
            return sevenZipOf("b.pgn", codec, stored ? second : storedDeflate(second), second);
        };
        const struct {
            const char* what;
            std::string bytes;
            std::string text; // read before the member refused, or all of it
            const char* method; // nullptr: read whole
        } rows[] = {
            { "zip, stored", zip(0), first + second, nullptr },
            { "zip, Deflate", zip(8), first + second, nullptr },
            { "zip, Deflate64", zip(9), first, "the zip archive is compressed with Deflate64" },
            { "zip, Implode", zip(6), first, "the zip archive is compressed with Implode" },
            { "zip, WavPack", zip(97), first, "the zip archive is compressed with WavPack" },
            { "zip, a method without a name", zip(77), first,
                "the zip archive is compressed with the zip method 77" },
            { "7z, Copy", sevenZip("\x00"s), second, nullptr },
            { "7z, Deflate", sevenZip("\x04\x01\x08"s), second, nullptr },
            { "7z, Deflate64", sevenZip("\x04\x01\x09"s), "",
                "the 7z archive is compressed with Deflate64" },
            { "7z, the ARM64 filter", sevenZip("\x0a"s), "",
                "the 7z archive is compressed with ARM64" },
            { "7z, Zstandard", sevenZip("\x04\xf7\x11\x01"s), "",
                "the 7z archive is compressed with Zstandard" },
            { "7z, a method without a name", sevenZip("\x04\xf7\x11\x7f"s), "",
                "the 7z archive is compressed with the 7z method 4f7117f" },
        };
        TempDir dir;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            std::vector<ReadBack> backs
                = { readFileOf(dir, row.bytes, 4096, Compression::Archive) };
#if defined(__GLIBC__)
            if (row.what[0] == 'z') {
                backs.push_back(readStreamOf(row.bytes, 4096));
            }
#endif
            for (const ReadBack& back : backs) {
                EXPECT_EQ(back.text, row.text);
                if (row.method == nullptr) {
                    EXPECT_FALSE(back.failure) << back.failure.reason;
                    continue;
                }
                EXPECT_EQ(back.failure.reason,
                    "the member 'b.pgn' of "s + row.method + ", which this build cannot read");
                EXPECT_TRUE(back.failure.unreadableFormat);
            }
        }
    }

    // A Linux build loads libarchive when it opens the first archive: the library and every
    // function the reading needs are found, and a library that cannot be had is named with the
    // loader's words, as a format that cannot be read.
    TEST(GameInput, LibarchiveLoadedWhenTheFirstArchiveIsOpened)
    {
        if (!buildReads(Compression::Archive) || !archiveLibraryLoadedAtRun()) {
            GTEST_SKIP() << "this build links libarchive, or reads no archives";
        }
        EXPECT_EQ(tryArchiveLibrary(ARCHIVE_LIBRARY_FILE), "");
        EXPECT_FALSE(archiveLibraryFailure("tar"));
        const std::string absent = tryArchiveLibrary("libvarnok-absent.so.13");
        EXPECT_NE(absent.find("libvarnok-absent.so.13"), std::string::npos) << absent;
        // A library that lacks libarchive's functions.
        const std::string other = tryArchiveLibrary("libm.so.6");
        EXPECT_EQ(other, "libm.so.6 lacks the function archive_read_new");
        const InputFailure missing = archiveLibraryMissing("zip", absent);
        EXPECT_TRUE(missing.unreadableFormat);
        EXPECT_EQ(
            missing.reason, "a zip archive, which cannot be read without libarchive: " + absent);
    }

#if VARNOK_RUNS_PROGRAM && defined(__GLIBC__)
    // A run that reads no archive does not load libarchive (nor what it needs in turn); a run
    // that reads one does, and rates its games as the plain file's.
    TEST(GameInput, OnlyARunThatReadsAnArchiveLoadsLibarchive)
    {
        if (!buildReads(Compression::Archive) || !archiveLibraryLoadedAtRun()
            || !testing::programIsNative()) {
            GTEST_SKIP() << "this build links libarchive, or reads no archives";
        }
        const std::string games = largeText().substr(0, 20000);
        const std::string text = games.substr(0, games.rfind("\n[Event") + 1);
        const struct {
            const char* name;
            std::string bytes;
            bool loads;
        } rows[] = {
            { "plain", text, false },
            { "gzip", compressed(Compression::Gzip, text), false },
            { "tar", archived("tar", { { "a.pgn", text } }), true },
        };
        std::string expected;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            if (row.bytes.empty()) {
                continue;
            }
            TempDir dir;
            testing::writeFile(dir / "games", row.bytes);
            const testing::RunResult run = testing::runCommandOnly(dir.path(), "",
                "LD_DEBUG=libs " + testing::programCommand() + " games 2>loading >/dev/null");
            EXPECT_EQ(run.exitStatus, 0);
            const std::string loading = testing::readFile(dir / "loading");
            EXPECT_EQ(loading.find("libarchive") != std::string::npos, row.loads);
            const std::string rating = testing::readFile(dir / "rating.dat");
            if (expected.empty()) {
                expected = rating;
            }
            EXPECT_EQ(rating, expected);
        }
    }
#endif

#if !defined(_WIN32)
    // Through a pipe a zip and a tar are read as they come; a 7z, whose directory is at its end,
    // is refused with the reason.
    TEST(GameInput, ArchivesThroughAPipe)
    {
        if (!buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string text = largeText().substr(0, 300000);
        const std::vector<std::pair<std::string, std::string>> members
            = { { "a.pgn", text.substr(0, 123457) }, { "b.pgn", text.substr(123457) } };
        const struct {
            const char* kind;
            std::string failure;
        } kinds[] = {
            { "zip", "" },
            { "tar", "" },
            { "7z",
                "a 7z archive is read only from a file, not from a pipe or from inside a "
                "compressed file" },
        };
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.kind);
            const std::string bytes = archived(kind.kind, members);
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            std::thread writer([&] {
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const ssize_t wrote = write(ends[1], bytes.data() + done,
                        std::min<std::size_t>(5000, bytes.size() - done));
                    if (wrote <= 0) {
                        break;
                    }
                    done += static_cast<std::size_t>(wrote);
                }
                close(ends[1]);
            });
            std::FILE* stream = fdopen(ends[0], "rb");
            ASSERT_NE(stream, nullptr);
            {
                GameInput input;
                EXPECT_FALSE(attachGameInput(input, stream));
                const ReadBack back = readAll(input, 4096);
                EXPECT_EQ(back.failure.reason, kind.failure);
                if (kind.failure.empty()) {
                    EXPECT_TRUE(back.text == text) << back.text.size() << " bytes read";
                }
            }
            // The rest, for a writer that may still wait for a reader that gave up.
            while (std::fgetc(stream) != EOF) { }
            std::fclose(stream);
            writer.join();
        }
    }
#endif

} // namespace
} // namespace varnok
