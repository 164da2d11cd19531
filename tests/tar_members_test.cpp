// A tar whose members are stored plain is read at the members' byte ranges, found from its
// headers: wherever that way takes a tar, its text is the very text that the reading through
// libarchive gives, and every tar that it leaves to libarchive (an odd header, an odd member, a
// cut anywhere) is one that reading could tell apart.
#include "input/tar_members.h"

#include "compressors.h"
#include "input/game_input.h"
#include "input_read_back.h"
#include "tar_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using testing::paxEntry;
    using testing::tarEnd;
    using testing::tarEntry;
    using testing::TempDir;

    RangeSource bytesOf(const std::string& bytes)
    {
        return [&bytes](char* buffer, std::size_t size, std::uint64_t offset,
                   std::string&) -> std::size_t {
            if (offset >= bytes.size()) {
                return 0;
            }
            const std::size_t got = std::min<std::size_t>(size, bytes.size() - offset);
            std::copy_n(bytes.data() + offset, got, buffer);
            return got;
        };
    }

    // The members' text read through memberText in reads of `chunk` bytes from the start.
    std::string memberTextOf(const std::string& bytes, const TarText& text, std::size_t chunk)
    {
        const RangeSource source = memberText(bytesOf(bytes), std::make_shared<TarText>(text));
        std::string read;
        std::string buffer(chunk, '\0');
        std::string failure;
        for (;;) {
            const std::size_t got = source(buffer.data(), chunk, read.size(), failure);
            EXPECT_EQ(failure, "");
            read.append(buffer, 0, got);
            if (got < chunk) {
                return read;
            }
        }
    }

    // Where the tar is read at its members' ranges, the text equals libarchive's, in reads of
    // any size; returns whether it was.
    bool readsAsLibarchive(const std::string& bytes)
    {
        TarText text;
        const bool plain = plainTarMembers(bytesOf(bytes), 0, bytes.size(), text);
        if (!plain) {
            return false;
        }
        const TempDir dir;
        const testing::ReadBack back = testing::readFileOf(dir, bytes, 4096, Compression::Archive);
        EXPECT_EQ(back.failure.reason, "") << "libarchive fails on a tar taken as plain";
        EXPECT_EQ(text.size, back.text.size());
        for (const std::size_t chunk : { 1u, 7u, 512u, 100000u }) {
            SCOPED_TRACE("reads of " + std::to_string(chunk) + " bytes");
            EXPECT_TRUE(memberTextOf(bytes, text, chunk) == back.text);
        }
        return true;
    }

    const std::string GAME_A = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n\n";
    const std::string GAME_B = "[White \"C\"]\n[Black \"D\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n";

    TEST(TarMembers, PlainTarsReadAtTheirMembersRangesAsThroughLibarchive)
    {
        if (!testing::buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string longName(150, 'n');
        const std::string large = testing::largeText().substr(0, 70000);
        const struct {
            const char* name;
            std::string bytes;
            bool plain; // read at the members' ranges, else left to libarchive
        } rows[] = {
            { "two members, a tag cut between them",
                tarEntry('0', "a.pgn", GAME_A + "[White \"E")
                    + tarEntry('0', "b.pgn", "\"]\n" + GAME_B) + tarEnd(),
                true },
            { "GNU headers; an empty member, a directory, links, a FIFO among the members",
                tarEntry('5', "d/", "", testing::GNU_HEADER)
                    + tarEntry('0', "d/a.pgn", GAME_A, testing::GNU_HEADER)
                    + tarEntry('0', "d/empty.pgn", "", testing::GNU_HEADER)
                    + tarEntry('1', "d/hard.pgn", "", testing::GNU_HEADER)
                    + tarEntry('2', "d/soft.pgn", "", testing::GNU_HEADER)
                    + tarEntry('6', "d/fifo", "", testing::GNU_HEADER)
                    + tarEntry('0', "d/b.pgn", large, testing::GNU_HEADER) + tarEnd(),
                true },
            { "pax headers of a long path, times and attributes",
                paxEntry(
                    { { "path", longName }, { "mtime", "1.5" }, { "SCHILY.xattr.user.x", "y" } })
                    + tarEntry('0', "short", GAME_A) + paxEntry({ { "atime", "2" } }, 'g')
                    + tarEntry('0', "b.pgn", GAME_B) + tarEnd(),
                true },
            { "a pax header gives the size the header cannot",
                paxEntry({ { "size", std::to_string(large.size()) } })
                    + tarEntry('0', "a.pgn", large, testing::POSIX_HEADER, 0) + tarEnd(),
                true },
            { "GNU long names and link names",
                tarEntry('L', "././@LongLink", longName + '\0', testing::GNU_HEADER)
                    + tarEntry('0', "cut", GAME_A, testing::GNU_HEADER)
                    + tarEntry('K', "././@LongLink", longName + '\0', testing::GNU_HEADER)
                    + tarEntry('2', "link", "", testing::GNU_HEADER)
                    + tarEntry('0', "b", GAME_B, testing::GNU_HEADER) + tarEnd(),
                true },
            { "the end padded to a record of 10240 bytes",
                tarEntry('0', "a.pgn", GAME_A) + tarEnd(18), true },
            { "no members", tarEntry('5', "d/", "") + tarEnd(), true },

            { "a sparse member", tarEntry('S', "s.pgn", GAME_A, testing::GNU_HEADER) + tarEnd(),
                false },
            { "a contiguous file", tarEntry('7', "c.pgn", GAME_A) + tarEnd(), false },
            { "a header whose checksum fails",
                tarEntry('0', "a.pgn", GAME_A)
                    + tarEntry('0', "b.pgn", GAME_B, testing::WRONG_CHECKSUM) + tarEnd(),
                false },
            { "an old header without the magic",
                tarEntry('0', "a.pgn", GAME_A) + tarEntry('0', "b.pgn", GAME_B, testing::NO_MAGIC)
                    + tarEnd(),
                false },
            { "a size in base 256",
                tarEntry('0', "a.pgn", GAME_A, testing::GNU_HEADER | testing::SIZE_IN_BASE_256)
                    + tarEnd(),
                false },
            { "a regular member named as a directory",
                tarEntry('0', "a.pgn", GAME_A) + tarEntry('0', "dir/", "") + tarEnd(), false },
            { "a link with bytes of its own", tarEntry('2', "l", GAME_A) + tarEnd(), false },
            // Its bytes look like a member of their own, which they are not to libarchive.
            { "a hard link given bytes by a pax header",
                paxEntry({ { "size", "1024" } })
                    + tarEntry(
                        '1', "h", tarEntry('0', "inner.pgn", GAME_B), testing::POSIX_HEADER, 0)
                    + tarEnd(),
                false },
            { "a pax header of a sparse member",
                paxEntry({ { "GNU.sparse.map", "0,10" } }) + tarEntry('0', "a.pgn", GAME_A)
                    + tarEnd(),
                false },
            { "a global pax header that names a path",
                paxEntry({ { "path", "x" } }, 'g') + tarEntry('0', "a.pgn", GAME_A) + tarEnd(),
                false },
            { "a malformed pax record",
                tarEntry('x', "PaxHeaders/a", "99 path=a\n") + tarEntry('0', "a.pgn", GAME_A)
                    + tarEnd(),
                false },
            { "a pax header that no entry follows", paxEntry({ { "mtime", "1" } }) + tarEnd(),
                false },
            { "a member that is a zip archive",
                tarEntry('0', "a.pgn", GAME_A)
                    + tarEntry('0', "b.zip", testing::archived("zip", { { "c.pgn", GAME_B } }))
                    + tarEnd(),
                false },
            { "a member that is an image",
                tarEntry('0', "a.png", "\x89PNG\r\n\x1a\n" + std::string(100, 'x')) + tarEnd(),
                false },
            { "a member of the first bytes of gzip data",
                tarEntry('0', "a.gz", "\x1f\x8b") + tarEnd(), false },
            { "one block of zeros at the end", tarEntry('0', "a.pgn", GAME_A) + tarEnd(1), false },
            { "no end", tarEntry('0', "a.pgn", GAME_A), false },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(readsAsLibarchive(row.bytes), row.plain);
        }
        if (testing::buildReads(Compression::Gzip)) {
            SCOPED_TRACE("a member compressed on its own");
            EXPECT_FALSE(readsAsLibarchive(
                tarEntry('0', "a.pgn.gz", testing::compressed(Compression::Gzip, GAME_A))
                + tarEnd()));
        }
    }

    // A tar cut anywhere is left to libarchive, which fails on it; one cut only inside the
    // zeros after its two end blocks reads as a whole one.
    TEST(TarMembers, ATarCutAnywhereIsLeftToLibarchive)
    {
        if (!testing::buildReads(Compression::Archive)) {
            GTEST_SKIP() << "this build reads no archives";
        }
        const std::string body = paxEntry({ { "path", std::string(120, 'p') } })
            + tarEntry('0', "x", GAME_A + std::string(600, ' '))
            + tarEntry('L', "././@LongLink", std::string(130, 'q') + '\0', testing::GNU_HEADER)
            + tarEntry('0', "y", GAME_B, testing::GNU_HEADER) + tarEntry('5', "d/", "")
            + tarEntry('0', "z", "");
        const std::string whole = body + tarEnd(4);
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
            const bool ended = cut >= body.size() + 1024;
            ASSERT_EQ(readsAsLibarchive(whole.substr(0, cut)), ended);
        }
    }

    // A tar of many small entries is left to libarchive: read at their ranges, each would cost
    // a read of its own. Four entries of 10,000 bytes in 44,032 bytes hold 11,008 on average.
    TEST(TarMembers, TarsOfSmallEntriesAreLeftToLibarchive)
    {
        std::string bytes;
        for (const char* name : { "a", "b", "c", "d" }) {
            bytes += tarEntry('0', name, std::string(9999, ' ') + "\n");
        }
        bytes += tarEnd();
        ASSERT_EQ(bytes.size(), 44032u);
        TarText text;
        EXPECT_TRUE(plainTarMembers(bytesOf(bytes), 0, bytes.size(), text, 11008));
        EXPECT_EQ(text.members.size(), 4u);
        EXPECT_FALSE(plainTarMembers(bytesOf(bytes), 0, bytes.size(), text, 11009));
    }

    // A member that the file no longer holds whole, when the members' text is read, is a
    // failure, never a shorter text.
    TEST(TarMembers, AFileCutWhileItsMembersAreReadFails)
    {
        const std::string bytes
            = tarEntry('0', "a.pgn", GAME_A) + tarEntry('0', "b.pgn", GAME_B) + tarEnd();
        TarText text;
        ASSERT_TRUE(plainTarMembers(bytesOf(bytes), 0, bytes.size(), text));
        ASSERT_EQ(text.size, GAME_A.size() + GAME_B.size());
        const std::string shorter = bytes.substr(0, 1024 + 512 + 10);
        const RangeSource source = memberText(bytesOf(shorter), std::make_shared<TarText>(text));
        std::string buffer(text.size, '\0');
        std::string failure;
        EXPECT_EQ(source(buffer.data(), buffer.size(), 0, failure), 0u);
        EXPECT_NE(failure, "");
        // Past the end of the text: nothing, and no failure.
        const RangeSource whole = memberText(bytesOf(bytes), std::make_shared<TarText>(text));
        failure.clear();
        EXPECT_EQ(whole(buffer.data(), 10, text.size, failure), 0u);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(whole(buffer.data(), 10, GAME_A.size() - 3, failure), 10u);
        EXPECT_EQ(buffer.substr(0, 10), GAME_A.substr(GAME_A.size() - 3) + GAME_B.substr(0, 7));
    }

} // namespace
} // namespace varnok
