// The web page end to end: beside the reports, inside --output-dir, its date from
// SOURCE_DATE_EPOCH.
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

    // The web page beside the reports, inside --output-dir, named last in the summary; the
    // reports as without it. SOURCE_DATE_EPOCH gives the page its date, in UTC, so that the same
    // games give the same page; without it the page has the local date. One that is no number
    // of seconds is refused before anything is read.
    TEST(PageRun, TheWebPageBesideTheReports)
    {
        TempDir dir;
        writeFile(dir / "games.pgn", exampleFile());
        const std::string epoch = "export SOURCE_DATE_EPOCH=1718114580; ";
        const Outcome run = varnok(dir.path(),
            "--min-games 20 --output-dir out --html page.html --crosstable-limit 12 games.pgn", "",
            epoch);
        EXPECT_EQ(run.status, 0) << run.errors;
        std::string summary = run.output;
        if (normaliseLineEnds()) {
            std::replace(summary.begin(), summary.end(), '\\', '/');
        }
        EXPECT_NE(summary.find("Database structure in 'out/cluster.dat'\n"
                               "Rating list as HTML in 'out/page.html'\n\nCPU time = "),
            std::string::npos)
            << run.output;
        EXPECT_EQ(filesIn(dir / "out"),
            (std::vector<std::string> {
                "cluster.dat", "general.dat", "page.html", "programs.dat", "rating.dat" }));
        const std::string page = readFile(dir / "out/page.html");
        EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
        EXPECT_EQ(page.substr(page.size() - std::min<std::size_t>(page.size(), 8)), "</html>\n")
            << "the same bytes on every platform";
        for (const char* shown :
            { "<title>Rating list: games.pgn</title>", "<tr><th>Made<td>2024-06-11 14:03 UTC\n",
                "<tr><th>By<td>Varnok Version 1.1c_32\n", "<table class=\"cross\">" }) {
            EXPECT_NE(page.find(shown), std::string::npos) << shown;
        }
        TempDir without;
        writeFile(without / "games.pgn", exampleFile());
        EXPECT_EQ(varnok(without.path(), "--min-games 20 games.pgn").status, 0);
        expectSameReports(without.path(), dir / "out");

        // Again from the standard input, one listed program beyond the crosstable: the same
        // page, but for its game file and the crosstable's note.
        const Outcome again = varnok(dir.path(),
            "--min-games 20 --html again.html --crosstable-limit 11 - <games.pgn", "", epoch);
        EXPECT_EQ(again.status, 0) << again.errors;
        const std::string second = readFile(dir / "again.html");
        EXPECT_NE(second.find("<title>Rating list: standard input</title>"), std::string::npos);
        EXPECT_NE(
            second.find("12 listed programs, more than the crosstable's 11"), std::string::npos);
        const auto withoutCrosstables = [](const std::string& html) {
            const std::size_t from = html.find("<section id=\"crosstable\">");
            const std::size_t to = html.find("</section>", from);
            return html.substr(0, from) + html.substr(to);
        };
        EXPECT_EQ(std::regex_replace(withoutCrosstables(second),
                      std::regex("standard input|Up to 11 listed"), "X"),
            std::regex_replace(
                withoutCrosstables(page), std::regex("games\\.pgn|Up to 12 listed"), "X"));

        // The local date, and no date at all.
        const Outcome local
            = varnok(dir.path(), "--html local.html games.pgn", "", "unset SOURCE_DATE_EPOCH; ");
        EXPECT_EQ(local.status, 0) << local.errors;
        EXPECT_TRUE(std::regex_search(readFile(dir / "local.html"),
            std::regex(
                "<tr><th>Made<td>20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]\n")));
        const std::vector<std::string> before = filesIn(dir.path());
        for (const char* bad : { "yesterday", "-1", "1e9", "", "253402300800" }) {
            SCOPED_TRACE(bad);
            if (*bad == '\0' && !programIsNative()) {
                continue; // wine passes no empty variable on
            }
            const Outcome refused = varnok(dir.path(), "--html late.html games.pgn", "",
                std::string("export SOURCE_DATE_EPOCH='") + bad + "'; ");
            EXPECT_EQ(refused.status, 2);
            EXPECT_EQ(refused.output, "");
            EXPECT_EQ(refused.errors,
                std::string("varnok: SOURCE_DATE_EPOCH needs a whole number of seconds from 0 to "
                            "253402300799, not '")
                    + bad + "'\n");
            EXPECT_EQ(filesIn(dir.path()), before);
        }
    }

} // namespace
} // namespace varnok
