// What the follow mode knows of a file and how it waits: the state of a file (which one, how
// large) as it grows, is replaced or removed; its bytes at any offset; a wait that a growth
// ends at once where the system notifies, and that otherwise lasts its interval.
#include "platform/file_watch.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace varnok {
namespace {

    using testing::TempDir;
    using testing::writeFile;
    namespace fs = std::filesystem;

    void append(const fs::path& path, const std::string& text)
    {
        std::FILE* file = std::fopen(path.string().c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    TEST(FileWatch, TheStateOfAFileAsItGrowsIsReplacedAndGoes)
    {
        const TempDir dir;
        const std::string path = (dir / "g.pgn").string();
        EXPECT_FALSE(fileStateOf(path).exists);
        writeFile(path, "12345");
        const FileState first = fileStateOf(path);
        EXPECT_TRUE(first.exists);
        EXPECT_TRUE(first.regular);
        EXPECT_EQ(first.size, 5U);
        append(path, "678");
        const FileState grown = fileStateOf(path);
        EXPECT_EQ(grown.size, 8U);
        EXPECT_EQ(grown.identity, first.identity);
        writeFile(dir / "new.pgn", "1");
        fs::rename(dir / "new.pgn", path);
        const FileState replaced = fileStateOf(path);
        EXPECT_EQ(replaced.size, 1U);
        EXPECT_NE(replaced.identity, first.identity);
        EXPECT_FALSE(fileStateOf(dir.path().string()).regular);
        fs::remove(path);
        EXPECT_FALSE(fileStateOf(path).exists);
    }

    TEST(FileWatch, TheBytesOfAFileAtAnyOffsetAlsoAfterItGrew)
    {
        const TempDir dir;
        const fs::path path = dir / "g.pgn";
        writeFile(path, "abcdef");
        std::FILE* file = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const RangeSource source = fileRange(file);
        std::string failure;
        char buffer[16] = {};
        EXPECT_EQ(source(buffer, 3, 2, failure), 3U);
        EXPECT_EQ(std::string(buffer, 3), "cde");
        EXPECT_EQ(source(buffer, 16, 4, failure), 2U);
        EXPECT_EQ(source(buffer, 16, 6, failure), 0U); // the end, for now
        append(path, "gh");
        EXPECT_EQ(source(buffer, 16, 6, failure), 2U);
        EXPECT_EQ(std::string(buffer, 2), "gh");
        EXPECT_EQ(source(buffer, 16, 0, failure), 8U);
        EXPECT_EQ(failure, "");
        std::fclose(file);
    }

    TEST(FileWatch, AGrowthEndsTheWaitAtOnceWhereTheSystemNotifies)
    {
        const TempDir dir;
        const fs::path path = dir / "g.pgn";
        writeFile(path, "a");
        FileWatch watch;
        startWatching(watch, path.string());
        using Clock = std::chrono::steady_clock;
        // Nothing happens: the wait lasts its interval.
        Clock::time_point start = Clock::now();
        waitForChange(watch, 0.3);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
#if defined(__linux__)
        ASSERT_GE(watch.notification, 0);
        // A growth, a file put in its place, and a growth of that one: each ends a long wait
        // at once.
        for (const char* change : { "append", "replace", "append" }) {
            SCOPED_TRACE(change);
            std::thread writer([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (std::string(change) == "append") {
                    append(path, "b");
                } else {
                    writeFile(dir / "other", "c");
                    fs::rename(dir / "other", path);
                }
            });
            start = Clock::now();
            waitForChange(watch, 30);
            writer.join();
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        }
        // Another file of the directory is no change of this one (once the notifications of
        // the last change, which may come in more than one read, are all in).
        waitForChange(watch, 0.2);
        waitForChange(watch, 0.2);
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            writeFile(dir / "general.dat", "x");
        });
        start = Clock::now();
        waitForChange(watch, 0.5);
        writer.join();
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(490));
#endif
        stopWatching(watch);
    }

} // namespace
} // namespace varnok
