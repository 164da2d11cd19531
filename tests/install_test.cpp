// The installation of this build (cmake --install) under a prefix of its own: exactly the
// program, its manual page, the documents with the example file and the completion for bash,
// each where its kind belongs and unchanged; the installed program rates the installed example
// from another directory as the built one does; and man finds the installed page.
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;
    namespace fs = std::filesystem;

    const char* const REPORTS[] = { "general.dat", "cluster.dat", "rating.dat", "programs.dat" };

    // Every file under `root`, by its path relative to it, sorted.
    std::vector<std::string> filesUnder(const fs::path& root)
    {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_directory()) {
                files.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Installs this build under `prefix`.
    void install(const fs::path& prefix)
    {
        const TempDir dir;
        const RunResult run = runCommand(dir.path(), "",
            std::string("'") + VARNOK_CMAKE_COMMAND + "' --install '" + VARNOK_BUILD_DIR
                + "' --config '" + VARNOK_BUILD_CONFIG + "' --prefix '" + prefix.string()
                + "' 2>&1",
            300);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
    }

    TEST(Install, PutsEachFileWhereItsKindBelongs)
    {
        const TempDir prefix;
        ASSERT_NO_FATAL_FAILURE(install(prefix.path()));
        // The installed file, and the file of the source tree it is a copy of ("" for the
        // program).
        const struct {
            const char* installed;
            const char* source;
        } files[] = {
            { "bin/varnok", "" },
            { "share/bash-completion/completions/varnok", "completions/varnok.bash" },
            { "share/doc/varnok/README.md", "README.md" },
            { "share/doc/varnok/doc/page-example.png", "doc/page-example.png" },
            { "share/doc/varnok/examples/example.pgn", "examples/example.pgn" },
            { "share/doc/varnok/reports.md", "doc/reports.md" },
            { "share/man/man1/varnok.1", "doc/varnok.1" },
        };
        std::vector<std::string> expected;
        for (const auto& file : files) {
            expected.push_back(file.installed);
        }
        // Nothing else: no test program, no benchmark, no library of the test framework.
        EXPECT_EQ(filesUnder(prefix.path()), expected);
        for (const auto& file : files) {
            SCOPED_TRACE(file.installed);
            if (*file.source != '\0') {
                EXPECT_EQ(readFile(prefix / file.installed), readFile(sourceDir() / file.source));
            }
        }
        const fs::perms program = fs::status(prefix / "bin/varnok").permissions();
        EXPECT_NE(program & fs::perms::others_exec, fs::perms::none);
    }

    TEST(Install, TheInstalledProgramRatesTheInstalledExampleFromAnotherDirectory)
    {
        const TempDir prefix;
        ASSERT_NO_FATAL_FAILURE(install(prefix.path()));
        const fs::path example = prefix / "share/doc/varnok/examples/example.pgn";
        const std::string arguments = " --min-games 20 " + shellQuoted(example);

        const TempDir installedRun;
        const RunResult installed
            = runCommand(installedRun.path(), "", shellQuoted(prefix / "bin/varnok") + arguments);
        EXPECT_EQ(installed.exitStatus, 0) << installed.output;
        const TempDir builtRun;
        const RunResult built
            = runCommand(builtRun.path(), "", shellQuoted(builtProgram()) + arguments);
        ASSERT_EQ(built.exitStatus, 0) << built.output;
        for (const char* report : REPORTS) {
            SCOPED_TRACE(report);
            EXPECT_TRUE(sameText(readFile(builtRun / report), readFile(installedRun / report)));
        }
    }

    // man looks up a page through the manual path of the prefix, as MANPATH gives it (man
    // derives it from PATH as well).
    TEST(Install, ManFindsTheInstalledPage)
    {
        const TempDir prefix;
        if (runCommand(prefix.path(), "", "command -v man >/dev/null").exitStatus != 0) {
            GTEST_SKIP() << "man is not installed (Debian: man-db)";
        }
        ASSERT_NO_FATAL_FAILURE(install(prefix.path()));
        const fs::path pages = prefix / "share/man";
        const RunResult run = runCommand(
            prefix.path(), "", "MANPATH=" + shellQuoted(pages) + " man -w varnok 2>&1");
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(run.output, (pages / "man1/varnok.1").string() + "\n");
    }

} // namespace
} // namespace varnok
