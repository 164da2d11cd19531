// Which files of a run are one: a file is known by what it is, whatever names it (a second
// spelling, a link, a second hard link), a name where nothing is yet by the path it resolves
// to; only a regular file, or a name that would become one, makes an output collide with a
// game file or another output.
#include "platform/file_identity.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnok {
namespace {

    using namespace varnok::testing;
    namespace fs = std::filesystem;

    RunFile gameFile(const std::string& name)
    {
        return { name, false, false };
    }

    RunFile output(const std::string& name)
    {
        return { name, true, false };
    }

    struct Row {
        const char* name;
        std::function<void()> setup; // in the working directory of the row
        std::vector<RunFile> files;
        std::optional<std::pair<std::size_t, std::size_t>> collision; // written, other
    };

    void checkRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            InTempDirectory here;
            row.setup();
            // "{here}" stands for the row's working directory.
            std::vector<RunFile> files = row.files;
            for (RunFile& file : files) {
                if (file.name.starts_with("{here}")) {
                    file.name = fs::current_path().string() + file.name.substr(6);
                }
            }
            const std::optional<Collision> found = findCollision(files);
            ASSERT_EQ(found.has_value(), row.collision.has_value());
            if (found) {
                EXPECT_EQ(found->written, row.collision->first);
                EXPECT_EQ(found->other, row.collision->second);
            }
        }
    }

    const auto NOTHING = [] {};
    const auto GAMES = [] { writeFile("g.pgn", "[White \"A\"][Black \"B\"][Result \"1-0\"]\n"); };

    // Names of one file, or of none yet, and of different files.
    TEST(FileIdentity, OneFileUnderTwoNamesCollides)
    {
        const std::vector<Row> rows = {
            { "an export named as the game file", GAMES, { gameFile("g.pgn"), output("g.pgn") },
                std::pair { 1u, 0u } },
            { "the game file spelled another way",
                [] {
                    GAMES();
                    fs::create_directory("sub");
                },
                { gameFile("g.pgn"), output("x.csv"), output("./sub/../g.pgn") },
                std::pair { 2u, 0u } },
            { "the game file by its absolute path", GAMES,
                { gameFile("g.pgn"), output("{here}/g.pgn") },
                std::pair { 1u, 0u } },
            { "two outputs of one name that is nothing yet", NOTHING,
                { output("list.csv"), output("list.json"), output("./list.csv") },
                std::pair { 2u, 0u } },
            { "two outputs in a directory that is to be made", NOTHING,
                { output("out/rating.dat"), output("out/../out/./rating.dat") },
                std::pair { 1u, 0u } },
            { "an existing report and an export of its name", [] { writeFile("r.dat", "old\n"); },
                { gameFile("g.pgn"), output("r.dat"), output("r.dat") }, std::pair { 2u, 1u } },
            { "different files", GAMES,
                { gameFile("g.pgn"), output("g.csv"), output("g.json"), output("sub/g.pgn") },
                std::nullopt },
            // Reading one file twice destroys nothing.
            { "a game file given twice", GAMES, { gameFile("g.pgn"), gameFile("./g.pgn") },
                std::nullopt },
            // The earlier output is named: the first of the two in the list.
            { "a game file after the outputs", GAMES,
                { output("x.csv"), output("g.pgn"), gameFile("g.pgn") }, std::pair { 1u, 2u } },
        };
        checkRows(rows);
    }

#if !defined(_WIN32)
    // Links of both kinds name the file they lead to; pipes, FIFOs and devices are never a
    // collision (a terminal read and written, two exports into one FIFO or /dev/null lose
    // nothing); the standard input is the file it is.
    TEST(FileIdentity, LinksFifosDevicesAndTheStandardInput)
    {
        const std::vector<Row> rows = {
            { "a symbolic link to the game file",
                [] {
                    GAMES();
                    fs::create_symlink("g.pgn", "link.csv");
                },
                { gameFile("g.pgn"), output("link.csv") }, std::pair { 1u, 0u } },
            { "a hard link to the game file",
                [] {
                    GAMES();
                    fs::create_hard_link("g.pgn", "hard.csv");
                },
                { gameFile("hard.csv"), output("g.pgn") }, std::pair { 1u, 0u } },
            { "a link into a directory of another name",
                [] {
                    fs::create_directory("real");
                    fs::create_directory_symlink("real", "alias");
                },
                { output("real/list.csv"), output("alias/list.csv") }, std::pair { 1u, 0u } },
            // Replaced, a link to nothing becomes a file in its own place, not in its target's.
            { "a link to nothing and its target",
                [] { fs::create_symlink("target.csv", "dangling.csv"); },
                { output("dangling.csv"), output("target.csv") }, std::nullopt },
            { "one FIFO as the game file and both exports",
                [] { ASSERT_EQ(mkfifo("pipe", 0600), 0); },
                { gameFile("pipe"), output("pipe"), output("pipe") }, std::nullopt },
            { "/dev/null twice", NOTHING, { output("/dev/null"), output("/dev/null") },
                std::nullopt },
        };
        checkRows(rows);

        // The standard input, here the game file itself, then /dev/null.
        InTempDirectory here;
        GAMES();
        const int saved = dup(0);
        ASSERT_GE(saved, 0);
        for (const auto& [input, collides] :
            { std::pair { "g.pgn", true }, std::pair { "/dev/null", false } }) {
            SCOPED_TRACE(input);
            const int fd = open(input, O_RDONLY);
            ASSERT_GE(fd, 0);
            dup2(fd, 0);
            close(fd);
            const std::optional<Collision> found
                = findCollision({ { "-", false, true }, output("x.csv"), output("g.pgn") });
            dup2(saved, 0);
            ASSERT_EQ(found.has_value(), collides);
            if (found) {
                EXPECT_EQ(found->written, 2u);
                EXPECT_EQ(found->other, 0u);
            }
        }
        close(saved);
    }
#endif

    // A directory is the same under every name; a name of nothing has no identity.
    TEST(FileIdentity, ADirectoryUnderEveryName)
    {
        InTempDirectory here;
        fs::create_directories("a/b");
        const std::optional<FileIdentity> plain = identifyFile("a");
        ASSERT_TRUE(plain.has_value());
        for (const std::string& name : { std::string("./a"), std::string("a/b/.."),
                 (fs::current_path() / "a").string() }) {
            SCOPED_TRACE(name);
            EXPECT_EQ(identifyFile(name), plain);
        }
        EXPECT_NE(identifyFile("a/b"), plain);
        EXPECT_EQ(identifyFile("missing"), std::nullopt);
    }

} // namespace
} // namespace varnok
