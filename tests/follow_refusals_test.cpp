// The follow mode refuses what it cannot follow, before anything is read or written.
#include "compressors.h"
#include "program_runs.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    using namespace std::string_literals;
    namespace fs = std::filesystem;

    // The follow mode reads a plain regular file at any offset as it grows: a compressed
    // file, a FIFO or a directory is refused before anything is read or written.
    TEST(FollowMode, FollowRefusesWhatItCannotFollow)
    {
        const std::string games = exampleFile();
        const struct {
            const char* name;
            std::string setup; // shell commands that make games.pgn
            const char* named;
        } rows[] = {
            { "gzip", "", "it is compressed with gzip, and --follow reads a plain file" },
            { "a FIFO", "mkfifo games.pgn && ", "--follow reads a regular file as it grows" },
            { "a directory", "mkdir games.pgn && ", "--follow reads a regular file as it grows" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            TempDir dir;
            if (row.setup.empty()) {
                // The compressions of the program built here (a Windows build under wine may
                // read no gzip, and refuses it as any run does).
                if (!buildReads(Compression::Gzip) || !programIsNative()) {
                    continue;
                }
                writeFile(dir / "games.pgn", compressed(Compression::Gzip, games));
            }
            writeEarlierReports(dir.path());
            const Outcome run = varnok(dir.path(), "--follow games.pgn", "", row.setup);
            EXPECT_EQ(run.output, "");
            if (std::string(row.name) == "a directory") {
                // Refused as any run refuses a directory, before the follow mode looks.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.errors, "varnok: cannot open 'games.pgn': Is a directory\n");
            } else {
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.errors, "varnok: cannot follow 'games.pgn': "s + row.named + "\n");
            }
            expectEarlierReports(dir.path());
        }
    }

} // namespace
} // namespace varnok
