// The game input: a text written plain or compressed by each library's own encoder comes back
// byte for byte, read with buffers of any size, from a file or a pipe; members and frames in
// a row are all read; files that only look like a magic number are plain; a compressed file
// cut off, damaged or followed by garbage is a failure, and so is a read error of the file;
// archives are read as their members one after the other, a damaged one is a failure;
// archives and compressions this build cannot read, and files of other kinds, are refused by
// their first bytes; a file is checked before its turn without opening a FIFO.
#include "input/game_input.h"

#include "compressors.h"
#include "game_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

namespace varnok {
namespace {

    using namespace std::string_literals;
    using testing::TempDir;
    using testing::writeFile;

    using testing::archived;
    using testing::buildReads;
    using testing::compressed;
    using testing::sameText;

    // Generated games: larger than several blocks of compressed input in every format, and
    // not so repetitive that a decoder could get by on copies alone.
    const std::string& largeText()
    {
        static const std::string text = [] {
            bench::GeneratorOptions options;
            options.games = 1500;
            options.programs = 60;
            options.seed = 7;
            return bench::generateGamesText(options);
        }();
        return text;
    }

    const std::string& largeCompressed(Compression compression)
    {
        static std::map<Compression, std::string> cache;
        auto found = cache.find(compression);
        if (found == cache.end()) {
            found = cache.emplace(compression, compressed(compression, largeText())).first;
        }
        return found->second;
    }

    struct ReadBack {
        std::string text;
        InputFailure failure;
    };

    // Reads the input to its end (or failure) in calls for `chunk` bytes each, checking the
    // promises of every call: a short count only at the end or just before a failure, and 0
    // with the same failure (or none) on and on after the last bytes.
    ReadBack readAll(GameInput& input, std::size_t chunk)
    {
        ReadBack result;
        std::vector<char> buffer(chunk);
        bool shortRead = false;
        for (;;) {
            InputFailure failure;
            const std::size_t got = readGameInput(input, buffer.data(), chunk, failure);
            if (got == 0) {
                result.failure = failure;
                break;
            }
            EXPECT_FALSE(failure) << failure.reason;
            EXPECT_LE(got, chunk);
            EXPECT_FALSE(shortRead)
                << "a short read before the end, at byte " << result.text.size();
            shortRead = got < chunk;
            result.text.append(buffer.data(), got);
        }
        for (int again = 0; again < 2; ++again) {
            InputFailure failure;
            EXPECT_EQ(readGameInput(input, buffer.data(), chunk, failure), 0u);
            EXPECT_EQ(failure.reason, result.failure.reason);
        }
        return result;
    }

    // Writes the bytes into a file, opens it, and reads it to its end.
    ReadBack readFileOf(const TempDir& dir, const std::string& bytes, std::size_t chunk,
        Compression expected = Compression::None, const std::string& name = "games.pgn")
    {
        const std::filesystem::path path = dir / name;
        writeFile(path, bytes);
        GameInput input;
        const InputFailure opened = openGameInput(input, path.string());
        EXPECT_FALSE(opened) << opened.reason;
        EXPECT_EQ(input.compression, expected);
        return readAll(input, chunk);
    }

    // The first block of a tar archive, as any tar writes it (name, and "ustar" at 257).
    std::string archivedTarHead()
    {
        std::string tar(512, '\0');
        tar.replace(0, 9, "games.pgn");
        tar.replace(257, 8, "ustar\0"s + "00");
        return tar + "[White \"A\"]\n";
    }

    std::string formatName(const ::testing::TestParamInfo<Compression>& info)
    {
        return compressionName(info.param);
    }

    // The cases of one format, skipped where this build cannot read it.
    class EachFormat : public ::testing::TestWithParam<Compression> {
    protected:
        void SetUp() override
        {
            if (!buildReads(GetParam())) {
                GTEST_SKIP() << "this build reads no " << compressionName(GetParam());
            }
        }
    };
    class EachCompression : public EachFormat { };

    INSTANTIATE_TEST_SUITE_P(GameInput, EachFormat,
        ::testing::Values(Compression::None, Compression::Gzip, Compression::Zstd, Compression::Xz,
            Compression::Bzip2, Compression::Archive),
        formatName);
    INSTANTIATE_TEST_SUITE_P(GameInput, EachCompression,
        ::testing::Values(Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2),
        formatName);

    TEST_P(EachFormat, ReadsBackTheTextWhateverTheBufferSize)
    {
        const Compression format = GetParam();
        TempDir dir;
        if (format != Compression::None) {
            // The text spans several blocks of compressed input, so that the decoder is fed
            // more than once.
            ASSERT_GT(largeCompressed(format).size(), 2 * GAME_INPUT_BLOCK_BYTES);
        }
        // Every file has the name of a gzip file: only the content tells.
        for (const std::size_t chunk : { std::size_t { 7 }, std::size_t { 4096 },
                 GAME_INPUT_BLOCK_BYTES, std::size_t { 1 } << 20 }) {
            SCOPED_TRACE("buffer of " + std::to_string(chunk) + " bytes");
            const ReadBack back
                = readFileOf(dir, largeCompressed(format), chunk, format, "games.pgn.gz");
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_TRUE(back.text == largeText()) << back.text.size() << " bytes read";
        }
        SCOPED_TRACE("buffer of 1 byte");
        const std::string text = largeText().substr(0, 40000);
        const ReadBack back = readFileOf(dir, compressed(format, text), 1, format);
        EXPECT_FALSE(back.failure) << back.failure.reason;
        EXPECT_TRUE(back.text == text) << back.text.size() << " bytes read";
    }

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

    // A zstd file may begin with a skippable frame (a header some tools write first), and hold
    // them between frames; their content is no game text.
    TEST(GameInput, ZstdSkippableFramesArePassedOver)
    {
        if (!buildReads(Compression::Zstd)) {
            GTEST_SKIP() << "this build reads no zstd";
        }
        // Magic number 0x184D2A50 to 0x184D2A5F, the size of the content, the content; all
        // little endian.
        const auto skippable = [](unsigned char low, const std::string& content) {
            std::string frame = { static_cast<char>(low), '\x2a', '\x4d', '\x18' };
            for (int shift = 0; shift < 32; shift += 8) {
                frame.push_back(static_cast<char>((content.size() >> shift) & 0xff));
            }
            return frame + content;
        };
        const std::string text = largeText().substr(0, 50000);
        const std::string frame = compressed(Compression::Zstd, text);
        const struct {
            const char* what;
            std::string bytes;
            std::string text;
        } files[] = {
            { "before a frame", skippable(0x50, "[White \"Not\"]") + frame, text },
            { "before, between and after frames",
                skippable(0x5f, "") + frame + skippable(0x53, "x") + frame
                    + skippable(0x50, std::string(1000, 'y')),
                text + text },
            { "alone", skippable(0x5a, "metadata"), "" },
        };
        TempDir dir;
        for (const auto& file : files) {
            SCOPED_TRACE(file.what);
            const ReadBack back = readFileOf(dir, file.bytes, 4096, Compression::Zstd);
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
        }
    }

    // A zstd file of many frames (as pzstd writes it) is decoded a few frames at a time on as
    // many threads as asked, and reads as on one: frames with skippable frames between them, a
    // frame too large to be cut off and one that decodes to more than a thread holds at once
    // (both decoded in turn as a stream). Damage in a frame and a cut-off last frame fail after
    // every frame before them, with the same bytes and words as on one thread.
    TEST(GameInput, ZstdFramesAreDecodedSideBySide)
    {
        if (!buildReads(Compression::Zstd)) {
            GTEST_SKIP() << "this build reads no zstd";
        }
        const std::string skippable = "\x50\x2a\x4d\x18"s + "\x04\0\0\0"s + "meta";
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < largeText().size(); at += 60000) {
            pieces.push_back(largeText().substr(at, 60000));
        }
        std::string framed;
        std::vector<std::size_t> frameStarts; // where each piece's frame begins in `framed`
        for (const std::string& piece : pieces) {
            framed += skippable;
            frameStarts.push_back(framed.size());
            framed += compressed(Compression::Zstd, piece);
        }
        // 17 MB that do not compress: a frame whose end lies past what is looked for.
        std::string noise(17 << 20, '\0');
        std::uint64_t state = 88172645463325252ull;
        for (char& byte : noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state >> 24);
        }
        const std::string repeated(70 << 20, 'x'); // some kilobytes compressed
        const std::string head = pieces[0] + pieces[1];
        const std::string headFrames = framed.substr(0, frameStarts[2]);
        const std::string middle = framed.substr(frameStarts[2]);

        std::string damaged = framed;
        const std::size_t hit = frameStarts[5] + (frameStarts[6] - frameStarts[5]) / 2;
        damaged[hit] = static_cast<char>(damaged[hit] ^ 0x5a);
        std::string before; // the pieces of the frames before the damaged one
        for (std::size_t k = 0; k < 5; ++k) {
            before += pieces[k];
        }

        const struct {
            const char* what;
            std::string bytes;
            std::string text; // all of it, or with a failure the part that must come first
            const char* failure; // the start of its reason, or null
        } files[] = {
            { "frames with skippable frames between", framed, largeText(), nullptr },
            { "a frame too large to cut off",
                headFrames + compressed(Compression::Zstd, noise) + middle,
                head + noise + largeText().substr(head.size()), nullptr },
            { "a frame that decodes to more than a thread holds",
                headFrames + compressed(Compression::Zstd, repeated) + middle,
                head + repeated + largeText().substr(head.size()), nullptr },
            { "damage in a frame", damaged, before, "damaged zstd data" },
            { "the last frame cut off", framed.substr(0, framed.size() - 100),
                largeText().substr(0, largeText().size() - pieces.back().size()),
                "damaged or cut-off zstd data" },
        };
        TempDir dir;
        for (const auto& file : files) {
            const std::filesystem::path path = dir / "games.pgn.zst";
            writeFile(path, file.bytes);
            ReadBack onOne;
            for (const unsigned threads : { 1u, 2u, 3u, 4u }) {
                SCOPED_TRACE(file.what + ", on "s + std::to_string(threads) + " threads");
                GameInput input;
                const InputFailure opened
                    = openGameFile(input, GameFile { path.string(), false, nullptr, threads });
                ASSERT_FALSE(opened) << opened.reason;
                const ReadBack back = readAll(input, 65536);
                if (file.failure == nullptr) {
                    EXPECT_FALSE(back.failure) << back.failure.reason;
                    EXPECT_TRUE(back.text == file.text) << back.text.size() << " bytes read";
                } else {
                    EXPECT_EQ(back.failure.reason.rfind(file.failure, 0), 0u)
                        << back.failure.reason;
                    EXPECT_GE(back.text.size(), file.text.size());
                    EXPECT_TRUE(largeText().compare(0, back.text.size(), back.text) == 0)
                        << "the bytes read are not the start of the text";
                    if (threads == 1) {
                        onOne = back;
                    } else {
                        EXPECT_EQ(back.failure.reason, onOne.failure.reason);
                        EXPECT_TRUE(back.text == onOne.text)
                            << back.text.size() << " bytes read, " << onOne.text.size()
                            << " on one thread";
                    }
                }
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
        for (const Compression member : { Compression::Gzip, Compression::Zstd, Compression::Xz,
                 Compression::Bzip2 }) {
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

#if defined(__GLIBC__)
    // A stream over bytes in memory without a descriptor, which cannot seek: what the readers
    // of an archive see of a pipe, or of the decoded bytes of a compressed file.
    struct MemorySource {
        std::string bytes;
        std::size_t pos = 0;
    };

    ssize_t readMemory(void* cookie, char* buffer, std::size_t size)
    {
        MemorySource& source = *static_cast<MemorySource*>(cookie);
        const std::size_t got = std::min(size, source.bytes.size() - source.pos);
        std::memcpy(buffer, source.bytes.data() + source.pos, got);
        source.pos += got;
        return static_cast<ssize_t>(got);
    }

    ReadBack readStreamOf(const std::string& bytes, std::size_t chunk)
    {
        MemorySource source { bytes };
        std::FILE* stream = fopencookie(&source, "rb", { readMemory, nullptr, nullptr, nullptr });
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) {
            return {};
        }
        ReadBack back;
        {
            GameInput input;
            const InputFailure attached = attachGameInput(input, stream);
            back = attached ? ReadBack { "", attached } : readAll(input, chunk);
        }
        std::fclose(stream);
        return back;
    }
#endif

    // Reads the bytes as a regular file: one in memory where the system has them (writing a
    // file thousands of times over takes seconds), which the archive readers seek in alike.
    ReadBack readRegularOf(const TempDir& dir, const std::string& bytes, std::size_t chunk)
    {
#if defined(__linux__)
        const int fd = memfd_create("games.pgn", 0);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "w+b");
            EXPECT_NE(file, nullptr);
            if (file == nullptr) {
                close(fd);
                return {};
            }
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
            std::rewind(file);
            std::setvbuf(file, nullptr, _IONBF, 0);
            ReadBack back;
            {
                GameInput input;
                const InputFailure attached = attachGameInput(input, file);
                back = attached ? ReadBack { "", attached } : readAll(input, chunk);
            }
            std::fclose(file);
            return back;
        }
#endif
        writeFile(dir / "games.pgn", bytes);
        GameInput input;
        const InputFailure opened = openGameInput(input, (dir / "games.pgn").string());
        return opened ? ReadBack { "", opened } : readAll(input, chunk);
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

    // A file of each format cut at every offset is either whole by its format's rules, and
    // then reads as the text of its whole part, or a failure that names the format: never a
    // shorter text taken for the whole. A compressed file is whole where a member (a frame, a
    // stream) ends; a zip and a 7z only with their end. A tar is whole where a member ends,
    // with or without the zero blocks that end a tar (tar itself reads one without them, and
    // writers that leave them out cannot be told from a cut there), and from the first of
    // those blocks on, padding included; a tar cut inside a block is not. Bytes too few to
    // tell any format by (one byte; a tar's first name without the zero after it) are text,
    // which holds no game. Read from a file, which the archive readers seek in, and from a
    // stream, which they read as it comes.
    TEST(GameInput, FilesCutAtEveryOffsetFailOrAreWhole)
    {
        const std::vector<std::pair<std::string, std::string>> members = {
            { "one.pgn", "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n" },
            { "two.pgn", "[White \"B\"]\n[Black \"C\"]\n[Result \"0-1\"]\n\n0-1\n\n" },
            { "three.pgn", "[White \"C\"]\n[Black \"A\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n" },
        };
        const std::string first = members[0].second;
        const std::string all = first + members[1].second + members[2].second;
        struct Format {
            std::string what;
            const char* named; // what a failure names
            std::string bytes;
            // The cuts that leave a whole file, and the text it holds (all of it from
            // `allFrom` on); every other cut past `plainUpTo` bytes fails.
            std::map<std::size_t, std::string> whole;
            std::size_t allFrom;
            std::size_t plainUpTo = 1;
            bool streams = true; // read from a stream too
        };
        std::vector<Format> formats;
        for (const Compression compression :
            { Compression::Gzip, Compression::Zstd, Compression::Xz, Compression::Bzip2 }) {
            if (buildReads(compression)) {
                // Two members: the file is whole where the first ends too.
                const std::string head = compressed(compression, first);
                const std::string bytes = head + compressed(compression, all.substr(first.size()));
                formats.push_back({ compressionName(compression), compressionName(compression),
                    bytes, { { 0, "" }, { head.size(), first } }, bytes.size() });
            }
        }
        if (buildReads(Compression::Archive)) {
            for (const char* kind : { "zip", "7z" }) {
                const std::string bytes = archived(kind, members);
                formats.push_back(
                    { kind, kind, bytes, { { 0, "" } }, bytes.size(), 1, kind == "zip"s });
            }
            // As tar writes it: the end blocks, then zeros up to a record of 10240 bytes.
            std::string tar = archived("tar", members);
            ASSERT_LE(tar.size(), std::size_t { 10240 });
            Format format { "tar", "tar", tar + std::string(10240 - tar.size(), '\0'),
                { { 0, "" } }, 0, members[0].first.size() };
            // The members' headers, by the sizes they give.
            std::size_t at = 0;
            std::string text;
            for (const auto& [name, memberText] : members) {
                ASSERT_EQ(tar.compare(at, name.size(), name), 0)
                    << "a header that is not " << name << "'s at " << at;
                format.whole[at] = text;
                text += memberText;
                at += 512 + (memberText.size() + 511) / 512 * 512;
            }
            ASSERT_EQ(tar.find_first_not_of('\0', at), std::string::npos);
            format.whole[at] = all;
            format.allFrom = at + 512;
            formats.push_back(format);
        }
        TempDir dir;
        for (const Format& format : formats) {
            for (const bool stream : { false, true }) {
#if !defined(__GLIBC__)
                if (stream) {
                    continue;
                }
#endif
                if (stream && !format.streams) {
                    continue;
                }
                for (std::size_t cut = 0; cut <= format.bytes.size(); ++cut) {
                    SCOPED_TRACE(format.what + (stream ? " from a stream" : " from a file")
                        + ", cut after " + std::to_string(cut) + " of "
                        + std::to_string(format.bytes.size()) + " bytes");
                    const std::string bytes = format.bytes.substr(0, cut);
                    ReadBack back;
                    if (stream) {
#if defined(__GLIBC__)
                        back = readStreamOf(bytes, 4096);
#endif
                    } else {
                        back = readRegularOf(dir, bytes, 4096);
                    }
                    const auto whole = format.whole.find(cut);
                    if (whole != format.whole.end() || cut >= format.allFrom) {
                        EXPECT_FALSE(back.failure) << back.failure.reason;
                        EXPECT_EQ(back.text, whole != format.whole.end() ? whole->second : all);
                    } else if (cut <= format.plainUpTo) {
                        EXPECT_FALSE(back.failure) << back.failure.reason;
                        EXPECT_EQ(back.text, bytes);
                    } else {
                        EXPECT_NE(back.failure.reason.find(format.named), std::string::npos)
                            << "no failure, or one that does not name the format: "
                            << back.failure.reason;
                        EXPECT_TRUE(all.starts_with(back.text)) << "what came before is wrong";
                    }
                    if (HasFailure()) {
                        return; // one cut is enough to show it
                    }
                }
            }
        }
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
            while (std::fgetc(stream) != EOF) {
            }
            std::fclose(stream);
            writer.join();
        }
    }
#endif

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

    TEST(GameInput, OpenFailuresSayWhy)
    {
        TempDir dir;
        const struct {
            std::filesystem::path path;
            int error;
        } cases[] = {
            { dir.path(), EISDIR },
            { dir / "no such file.pgn", ENOENT },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.string());
            GameInput input;
            const InputFailure failure = openGameInput(input, c.path.string());
            EXPECT_EQ(failure.reason, std::strerror(c.error));
            EXPECT_EQ(input.file, nullptr);
            // Reading it anyway gives the same failure, never an empty file.
            EXPECT_EQ(readAll(input, 4096).failure.reason, std::strerror(c.error));
        }
    }

#if !defined(_WIN32)
    // The check before reading: a missing file, a directory and a closed standard input fail
    // it; a device passes, and so does a FIFO, without being opened: the open would wait for a
    // writer, and the bytes read to tell the format would be missing at its turn.
    TEST(GameInput, TheCheckBeforeReadingOpensNoFifo)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", "[White \"A\"]\n");
        const struct {
            const char* what;
            GameFile file;
            std::string reason;
        } rows[] = {
            { "a plain file", GameFile { (dir / "games.pgn").string() }, "" },
            { "a missing file", GameFile { (dir / "missing.pgn").string() },
                std::strerror(ENOENT) },
            { "a directory", GameFile { dir.path().string() }, std::strerror(EISDIR) },
            { "a device", GameFile { "/dev/null" }, "" },
            { "a closed standard input", GameFile { "-", true, nullptr }, std::strerror(EBADF) },
            { "an open stream", GameFile { "-", true, stdin }, "" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            EXPECT_EQ(checkGameFile(row.file).reason, row.reason);
        }

        const std::string fifo = (dir / "fifo.pgn").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string text = largeText().substr(0, 200000);
        std::atomic<bool> writerIn { false };
        std::thread writer([&] {
            // A reader that leaves early fails the write, instead of ending the test.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = open(fifo.c_str(), O_WRONLY); // waits for a reader
            writerIn = true;
            for (std::size_t done = 0; fd >= 0 && done < text.size();) {
                const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
                if (wrote <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(wrote);
            }
            close(fd);
        });
        EXPECT_FALSE(checkGameFile(GameFile { fifo }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(writerIn.load()) << "the check opened the FIFO";
        if (!writerIn.load()) {
            GameInput input;
            EXPECT_FALSE(openGameFile(input, GameFile { fifo }));
            const ReadBack back = readAll(input, 4096);
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_TRUE(back.text == text) << back.text.size() << " bytes read";
        }
        writer.join();
    }
#endif

    // A build without a library refuses the files it would read, naming the library.
    TEST(GameInput, FormatsThisBuildCannotReadAreRefusedAtOpen)
    {
        TempDir dir;
        bool refusedAny = false;
        const struct {
            Compression format;
            std::string magic; // enough to be refused
            const char* reason;
        } formats[] = {
            { Compression::Gzip, "\x1f\x8b\x08\x00"s,
                "compressed with gzip, which this build cannot read: it was built without zlib "
                "and ISA-L" },
            { Compression::Zstd, "\x28\xb5\x2f\xfd\x00"s,
                "compressed with zstd, which this build cannot read: it was built without "
                "libzstd" },
            { Compression::Xz, "\xfd\x37\x7a\x58\x5a\x00\x00"s,
                "compressed with xz, which this build cannot read: it was built without liblzma" },
            { Compression::Bzip2, "BZh9\x31\x41\x59\x26\x53\x59\x0e\x2b"s,
                "compressed with bzip2, which this build cannot read: it was built without "
                "libbz2" },
            { Compression::Archive, "PK\x03\x04\x14\x00\x00\x00\x00\x00"s,
                "a zip archive, which this build cannot read: it was built without libarchive" },
            { Compression::Archive, "7z\xbc\xaf\x27\x1c\x00\x04"s,
                "a 7z archive, which this build cannot read: it was built without libarchive" },
        };
        for (const auto& format : formats) {
            if (buildReads(format.format)) {
                continue;
            }
            SCOPED_TRACE(format.reason);
            writeFile(dir / "games.pgn", format.magic);
            GameInput input;
            EXPECT_EQ(openGameInput(input, (dir / "games.pgn").string()).reason, format.reason);
            EXPECT_TRUE(checkGameFile(GameFile { (dir / "games.pgn").string() }).unreadableFormat);
            refusedAny = true;
        }
        if (buildReads(Compression::Gzip) && !buildReads(Compression::Archive)) {
            // A tar found inside a compressed file, at the first read.
            writeFile(dir / "games.pgn", compressed(Compression::Gzip, archivedTarHead()));
            GameInput input;
            EXPECT_FALSE(openGameInput(input, (dir / "games.pgn").string()));
            EXPECT_EQ(readAll(input, 4096).failure.reason,
                "gzip data holding a tar archive, which this build cannot read: it was built "
                "without libarchive");
        }
        if (!refusedAny) {
            GTEST_SKIP() << "this build reads every format";
        }
    }

    TEST(GameInput, OpeningAgainStartsAfresh)
    {
        TempDir dir;
        const std::string text = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n";
        writeFile(dir / "plain.pgn", text);
        GameInput input;
        EXPECT_TRUE(openGameInput(input, (dir / "missing.pgn").string()));
        EXPECT_FALSE(openGameInput(input, (dir / "plain.pgn").string()));
        EXPECT_EQ(readAll(input, 4096).text, text);
        // A compressed file left half read, then a plain one.
        for (const Compression format : { Compression::Gzip, Compression::Zstd, Compression::Xz }) {
            if (!buildReads(format)) {
                continue;
            }
            SCOPED_TRACE(compressionName(format));
            writeFile(dir / "packed.pgn", compressed(format, largeText().substr(0, 100000)));
            EXPECT_FALSE(openGameInput(input, (dir / "packed.pgn").string()));
            char buffer[4096];
            InputFailure failure;
            EXPECT_EQ(readGameInput(input, buffer, sizeof buffer, failure), sizeof buffer);
            EXPECT_FALSE(openGameInput(input, (dir / "plain.pgn").string()));
            EXPECT_EQ(input.compression, Compression::None);
            const ReadBack back = readAll(input, 4096);
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_EQ(back.text, text);
        }
    }

#if !defined(_WIN32)
    // A pipe cannot seek: the bytes read to tell the compression must be handed out (or
    // decoded) from memory. The writer gives the first byte alone, so that they also arrive
    // in more than one piece.
    TEST_P(EachFormat, ReadsAPipeThroughAnAttachedStream)
    {
        const Compression format = GetParam();
        const std::string text = largeText().substr(0, 200000);
        const std::string bytes = compressed(format, text);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                const std::size_t piece
                    = done == 0 ? 1 : std::min<std::size_t>(5000, bytes.size() - done);
                const ssize_t wrote = write(ends[1], bytes.data() + done, piece);
                if (wrote <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(wrote);
                if (done == 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            close(ends[1]);
        });
        std::FILE* stream = fdopen(ends[0], "rb");
        ASSERT_NE(stream, nullptr);
        {
            GameInput input;
            const InputFailure attached = attachGameInput(input, stream);
            EXPECT_FALSE(attached) << attached.reason;
            EXPECT_EQ(input.compression, format);
            const ReadBack back = readAll(input, 4096);
            EXPECT_FALSE(back.failure) << back.failure.reason;
            EXPECT_TRUE(back.text == text) << back.text.size() << " bytes read";
        }
        writer.join();
        // The attached stream is the caller's: still open after the input is gone.
        EXPECT_NE(fcntl(fileno(stream), F_GETFD), -1);
        std::fclose(stream);
    }
#endif

#if defined(__GLIBC__)
    // A stream that hands out `bytes` up to `failAt` and then fails, as a disk or a network
    // file system may, with EIO.
    struct FailingSource {
        std::string bytes;
        std::size_t failAt = 0;
        std::size_t pos = 0;
    };

    ssize_t readFailing(void* cookie, char* buffer, std::size_t size)
    {
        FailingSource& source = *static_cast<FailingSource*>(cookie);
        if (source.pos >= source.failAt) {
            errno = EIO;
            return -1;
        }
        const std::size_t got = std::min(size, source.failAt - source.pos);
        std::memcpy(buffer, source.bytes.data() + source.pos, got);
        source.pos += got;
        return static_cast<ssize_t>(got);
    }

    TEST_P(EachFormat, AReadErrorOfTheStreamIsAFailure)
    {
        const Compression format = GetParam();
        const std::string& bytes = largeCompressed(format);
        // While the first bytes are read to tell the compression, and far into the file.
        for (const std::size_t failAt : { std::size_t { 2 }, bytes.size() / 2 }) {
            SCOPED_TRACE("the read fails at byte " + std::to_string(failAt));
            FailingSource source { bytes, failAt };
            std::FILE* stream
                = fopencookie(&source, "rb", { readFailing, nullptr, nullptr, nullptr });
            ASSERT_NE(stream, nullptr);
            {
                GameInput input;
                const InputFailure attached = attachGameInput(input, stream);
                const ReadBack back = attached ? ReadBack { "", attached } : readAll(input, 65536);
                EXPECT_EQ(back.failure.reason, std::strerror(EIO));
                EXPECT_TRUE(largeText().starts_with(back.text)) << "what came before is wrong";
            }
            std::fclose(stream);
        }
    }
#endif

} // namespace
} // namespace varnok
