// The game input as a whole: a text written plain or compressed by each library's own encoder
// comes back byte for byte, read with buffers of any size, from a file or a pipe; a read error
// of the file is a failure; a file of every format cut at every offset is whole or a failure;
// a file that cannot be opened says why; a file is checked before its turn without opening a
// FIFO; a build without a library refuses its formats; opening again starts afresh.
#include "input/game_input.h"

#include "compressors.h"
#include "input_read_back.h"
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
#include <utility>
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
    using testing::EachFormat;
    using testing::formatName;
    using testing::largeCompressed;
    using testing::largeText;
    using testing::readAll;
    using testing::ReadBack;
    using testing::readFileOf;
#if defined(__GLIBC__)
    using testing::readStreamOf;
#endif

    // The first block of a tar archive, as any tar writes it (name, and "ustar" at 257).
    std::string archivedTarHead()
    {
        std::string tar(512, '\0');
        tar.replace(0, 9, "games.pgn");
        tar.replace(257, 8, "ustar\0"s + "00");
        return tar + "[White \"A\"]\n";
    }

    INSTANTIATE_TEST_SUITE_P(GameInput, EachFormat,
        ::testing::Values(Compression::None, Compression::Gzip, Compression::Zstd, Compression::Xz,
            Compression::Bzip2, Compression::Archive),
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

} // namespace
} // namespace varnok
