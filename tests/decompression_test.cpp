// Compressed files, in each format: members and frames in a row are all read; a compressed
// file cut off, damaged or followed by garbage is a failure that names the format, after the
// bytes decoded before it; zero bytes after the last gzip member are padding.
#include "input/decompression.h"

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

    using testing::buildReads;
    using testing::compressed;
    using testing::EachFormat;
    using testing::formatName;
    using testing::largeCompressed;
    using testing::largeText;
    using testing::ReadBack;
    using testing::readFileOf;

    // The cases of one compression, skipped where this build cannot read it.
    class EachCompression : public EachFormat { };

    INSTANTIATE_TEST_SUITE_P(GameInput, EachCompression,
        ::testing::Values(
            Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2),
        formatName);

    TEST_P(EachCompression, MembersInARowAreAllRead)
    {
        const Compression format = GetParam();
        TempDir dir;
        const std::string first = "[Event \"first\"]\n";
        const std::string large = largeText().substr(0, 300000);
        struct File {
            const char* what;
            std::string bytes;
            std::string text;
        };
        std::vector<File> files = {
            { "one after another, an empty one among them",
                compressed(format, first) + compressed(format, "") + compressed(format, large)
                    + compressed(format, "\n"),
                first + large + "\n" },
        };
        if (format == Compression::Xz) {
            // The xz format allows zero bytes in fours between streams and after the last.
            files.push_back({ "zero bytes between and after",
                compressed(format, first) + std::string(4, '\0') + compressed(format, large)
                    + std::string(8, '\0'),
                first + large });
        }
        for (const File& file : files) {
            for (const std::size_t chunk : { std::size_t { 7 }, std::size_t { 65536 } }) {
                SCOPED_TRACE(file.what + ", buffer of "s + std::to_string(chunk) + " bytes");
                const ReadBack back = readFileOf(dir, file.bytes, chunk, format);
                EXPECT_FALSE(back.failure) << back.failure.reason;
                EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
            }
        }
    }

    // Where a copy of the compressed text is cut: after the magic number, inside the header,
    // inside the data, one byte before the end.
    TEST_P(EachCompression, CutOffCopiesFail)
    {
        const Compression format = GetParam();
        const std::string& whole = largeCompressed(format);
        const std::size_t magic = format == Compression::Gzip ? 2
            : format == Compression::Zstd                     ? 4
            : format == Compression::Bzip2                    ? 10
                                                              : 6;
        const std::string expected = "damaged or cut-off "s + compressionName(format) + " data";
        TempDir dir;
        for (const std::size_t cut :
            { magic, magic + 3, whole.size() / 3, whole.size() / 2, whole.size() - 1 }) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole.size())
                + " bytes");
            const ReadBack back = readFileOf(dir, whole.substr(0, cut), 65536, format);
            EXPECT_EQ(back.failure.reason, expected);
            EXPECT_TRUE(largeText().starts_with(back.text)) << "what came before is wrong";
        }
        // Cut inside the second of two members.
        const std::string first = compressed(format, "[Event \"first\"]\n");
        const std::string second = compressed(format, "[Event \"second\"]\n");
        const ReadBack back
            = readFileOf(dir, first + second.substr(0, second.size() - 1), 65536, format);
        EXPECT_EQ(back.failure.reason, expected);
    }

    TEST_P(EachCompression, DamagedCopiesFail)
    {
        const Compression format = GetParam();
        const std::string& whole = largeCompressed(format);
        struct Damage {
            const char* what;
            std::string bytes;
            bool decodedRight; // the bytes handed out before the failure are the text's
        };
        std::string middleFlipped = whole;
        middleFlipped[whole.size() / 2] = static_cast<char>(middleFlipped[whole.size() / 2] ^ 0x10);
        std::string lastFlipped = whole;
        // bzip2 writes its bits from the highest down and pads its last byte with zero bits:
        // its highest bit is the stream's CRC, the lowest may be padding.
        lastFlipped.back()
            = static_cast<char>(lastFlipped.back() ^ (format == Compression::Bzip2 ? 0x80 : 0x01));
        std::vector<Damage> damages = {
            { "a flipped bit in the middle", middleFlipped, false },
            { "a flipped bit in the last byte", lastFlipped, false },
            { "text after the end", whole + "[Event \"x\"]\n", true },
            { "the magic number again and nothing more", whole + whole.substr(0, 6), true },
        };
        // gzip takes zero bytes to the end as padding (see ZeroPaddingAfterGzip), but nothing
        // after them.
        if (format == Compression::Gzip) {
            damages.push_back({ "zero bytes, then text", whole + "\0\0\0x"s, true });
            damages.push_back(
                { "zero bytes, then another member", whole + "\0"s + whole.substr(0, 40), true });
        } else {
            damages.push_back({ "one zero byte after the end", whole + "\0"s, true });
        }
        TempDir dir;
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.what);
            const ReadBack back = readFileOf(dir, damage.bytes, 65536, format);
            EXPECT_NE(back.failure.reason.find(compressionName(format)), std::string::npos)
                << "no failure, or one that does not name the format: " << back.failure.reason;
            if (damage.decodedRight) {
                EXPECT_TRUE(largeText().starts_with(back.text)) << "what came before is wrong";
            }
        }
    }

    // Zero bytes after the last gzip member, as a tape or a block device leaves them, are
    // padding, as gzip itself takes them: wherever the blocks of the file end among them.
    TEST(GameInput, ZeroPaddingAfterGzip)
    {
        if (!buildReads(Compression::Gzip)) {
            GTEST_SKIP() << "this build reads no gzip";
        }
        const std::string text = largeText().substr(0, 100000);
        const std::string member = compressed(Compression::Gzip, text);
        const struct {
            const char* what;
            std::string bytes;
            std::string text;
        } files[] = {
            { "one zero byte", member + "\0"s, text },
            { "a block of zeros", member + std::string(512, '\0'), text },
            { "zeros past the end of the first block of the file",
                member + std::string(GAME_INPUT_BLOCK_BYTES + 1000, '\0'), text },
            { "two members, then zeros", member + member + std::string(7, '\0'), text + text },
        };
        TempDir dir;
        for (const auto& file : files) {
            for (const std::size_t chunk : { std::size_t { 7 }, std::size_t { 65536 } }) {
                SCOPED_TRACE(file.what + ", buffer of "s + std::to_string(chunk) + " bytes");
                const ReadBack back = readFileOf(dir, file.bytes, chunk, Compression::Gzip);
                EXPECT_FALSE(back.failure) << back.failure.reason;
                EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
            }
        }
        const std::string afterABlock = member + std::string(GAME_INPUT_BLOCK_BYTES, '\0') + "x";
        const ReadBack back = readFileOf(dir, afterABlock, 65536, Compression::Gzip);
        EXPECT_EQ(back.failure.reason, "damaged gzip data (data after the zero padding)");
    }

} // namespace
} // namespace varnok
