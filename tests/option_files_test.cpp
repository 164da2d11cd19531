// The files of the options end to end: anchors and name filters read from their files, what
// is wrong with them, and the names of a filter file that no game used.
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

    // Anchors and name filters from their files: an anchor may name its program by another
    // name; a name of the files that no game used is a warning and the run goes on; what is
    // wrong with the files, or an anchor that names no program, ends the run with status 2
    // and touches nothing.
    TEST(OptionFiles, AnchorsAndNameFiltersFromTheirFiles)
    {
        TempDir dir;
        std::string pgn;
        for (const char* result : { "1-0", "1-0", "0-1", "1-0" }) {
            pgn += "[White \"A old\"]\n[Black \"B\"]\n[Result \""s + result + "\"]\n\n" + result
                + "\n\n";
        }
        pgn += "[White \"C\"]\n[Black \"B\"]\n[Result \"1/2-1/2\"]\n\n1/2-1/2\n\n";
        writeFile(dir / "games.pgn", pgn);
        writeFile(dir / "aliases.csv", "A,A old,A older\n");
        writeFile(dir / "exclude.txt", "C\nNobody\n");
        writeFile(dir / "anchors.csv", "\xef\xbb\xbf\"A old\", 2500\r\n\r\n");
        const Outcome run = varnok(dir.path(),
            "--aliases aliases.csv --exclude exclude.txt --anchors anchors.csv --prior 0 "
            "--white 0 --draw 0 --json r.json games.pgn");
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.output.find("Reading games.pgn... 2 programs, 4 games\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.errors,
            "varnok: warning: no game names 'A older' of 'aliases.csv'\n"
            "varnok: warning: no game names 'Nobody' of 'exclude.txt'\n");
        const std::string json = readFile(dir / "r.json");
        const std::size_t a = json.find("\"name\": \"A\"");
        const std::size_t b = json.find("\"name\": \"B\"");
        ASSERT_NE(a, std::string::npos) << json;
        ASSERT_NE(b, std::string::npos) << json;
        EXPECT_EQ(json.find("\"name\": \"C\""), std::string::npos);
        const auto mlElo = [&json](std::size_t from) {
            const std::string key = "\"ml\": {\"rank\": ";
            const std::size_t at = json.find("\"elo\": ", json.find(key, from) + key.size());
            return std::stod(json.substr(at + 7));
        };
        EXPECT_EQ(mlElo(a), 2500.0);
        EXPECT_NEAR(mlElo(b), 2500.0 - 400.0 * std::log10(3.0), 1e-6);

        const struct {
            const char* files; // besides games.pgn, written before the run
            const char* content;
            const char* arguments;
            const char* named;
        } refused[] = {
            { "a.csv", "A,2500\nB,25OO\n", "--anchors a.csv",
                "'a.csv', line 2: '25OO' is not a rating" },
            { "a.csv", "A,2500,3,4\n", "--anchors a.csv",
                "'a.csv', line 1: a row needs a name and" },
            // A third field is the standard deviation of the anchor's prior, a number above 0.
            { "a.csv", "A,2500,50\nB,2400,0\n", "--anchors a.csv",
                "'a.csv', line 2: '0' is not a standard deviation (a number greater than 0)" },
            { "a.csv", "A,2500,-5\n", "--anchors a.csv", "line 1: '-5' is not a standard deviation" },
            { "a.csv", "A,2500,nan\n", "--anchors a.csv",
                "line 1: 'nan' is not a standard deviation" },
            { "a.csv", "A,2500,inf\n", "--anchors a.csv",
                "line 1: 'inf' is not a standard deviation" },
            { "a.csv", "A,2500,x\n", "--anchors a.csv", "line 1: 'x' is not a standard deviation" },
            { "a.csv", "A,2500, \n", "--anchors a.csv", "line 1: ' ' is not a standard deviation" },
            { "a.csv", "A,2500/50\n", "--anchors a.csv", "line 1: '2500/50' is not a rating" },
            { "a.csv", "\"A,2500\n", "--anchors a.csv",
                "'a.csv', line 1: a name in double quotes" },
            { "", "", "--anchors missing.csv", "cannot read 'missing.csv': " },
            { "", "", "--anchor Nobody=2500", "the anchor 'Nobody' names no program of the games" },
            { "", "", "--exclude missing.txt", "cannot read 'missing.txt': " },
            { "i.txt", "A\n", "--include i.txt --exclude i.txt", "cannot be given together" },
            { "al.csv", "A,B\nB,C\n", "--aliases al.csv", "'B' is another name of 'A' and also" },
            // An include list without a name would leave every game out.
            { "i.txt", "", "--include i.txt",
                "the include file 'i.txt' names no program: no game would count" },
            { "i.txt", "\xef\xbb\xbf\r\n\n", "--aliases i.txt --include i.txt",
                "the include file 'i.txt' names no program" },
        };
        for (const auto& row : refused) {
            SCOPED_TRACE(row.arguments);
            TempDir other;
            writeFile(other / "games.pgn", pgn);
            if (*row.files != '\0') {
                writeFile(other / row.files, row.content);
            }
            const Outcome wrong = varnok(other.path(), row.arguments + " games.pgn"s);
            EXPECT_EQ(wrong.status, 2);
            EXPECT_EQ(wrong.errors.rfind("varnok: ", 0), 0u) << wrong.errors;
            EXPECT_NE(wrong.errors.find(row.named), std::string::npos) << wrong.errors;
            EXPECT_EQ(std::count(wrong.errors.begin(), wrong.errors.end(), '\n'), 1);
            std::vector<std::string> expected { "games.pgn" };
            if (*row.files != '\0') {
                expected.push_back(row.files);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(filesIn(other.path()), expected);
        }
    }

    // The names of a filter file that no game used: up to ten, a warning line each; from
    // eleven on one line counts them and names the first five in the order of the file (an
    // exclude list of a million other programs gives one line, not a million). Each file is
    // counted on its own, and the names the games used are no part of the count.
    TEST(OptionFiles, UnusedNamesOfAFilterFileAreNamedEachOrCounted)
    {
        const std::string pgn = "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1-0\n\n"
                                "[White \"A2\"]\n[Black \"C\"]\n[Result \"0-1\"]\n\n0-1\n\n";
        // "N1".."Nn", one name a line, and where `used` a name of the games ("C", whose game
        // is left out).
        const auto names = [](int n, bool used) {
            std::string text;
            for (int k = 1; k <= n; ++k) {
                text += "N" + std::to_string(k) + "\n";
            }
            return text + (used ? "C\n" : "");
        };
        // "A,A2" (A2 used by the games) and the others "N1".."Nn" of "Z".
        const auto aliases = [](int n) {
            std::string text = "A,A2\nZ";
            for (int k = 1; k <= n; ++k) {
                text += ",N" + std::to_string(k);
            }
            return text + "\n";
        };
        const auto eachLine = [](int n, const char* file) {
            std::string lines;
            for (int k = 1; k <= n; ++k) {
                lines += "varnok: warning: no game names 'N" + std::to_string(k) + "' of '" + file
                    + "'\n";
            }
            return lines;
        };
        const std::string elevenExcluded
            = "varnok: warning: no game names 11 of the names of "
              "'x.txt', among them 'N1', 'N2', 'N3', 'N4', 'N5', ...\n";
        const struct {
            const char* what;
            std::string aliases; // empty: no --aliases
            std::string exclude; // empty: no --exclude
            std::string errors;
        } cases[] = {
            { "one unused name", "", names(1, true), eachLine(1, "x.txt") },
            { "ten, a line each", "", names(10, true), eachLine(10, "x.txt") },
            { "eleven, counted", "", names(11, true), elevenExcluded },
            { "eleven, none of them used", "", names(11, false), elevenExcluded },
            { "a million, counted", "", names(1000000, true),
                "varnok: warning: no game names 1000000 of the names of 'x.txt', among them 'N1', "
                "'N2', 'N3', 'N4', 'N5', ...\n" },
            { "ten other names, a line each", aliases(10), "", eachLine(10, "a.csv") },
            { "eleven other names, counted", aliases(11), "",
                "varnok: warning: no game names 11 of the names of 'a.csv', among them 'N1', 'N2', "
                "'N3', 'N4', 'N5', ...\n" },
            { "each file on its own, the aliases first", aliases(11), names(3, true),
                "varnok: warning: no game names 11 of the names of 'a.csv', among them 'N1', 'N2', "
                "'N3', 'N4', 'N5', ...\n"
                    + eachLine(3, "x.txt") },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir dir;
            writeFile(dir / "games.pgn", pgn);
            std::string arguments;
            if (!c.aliases.empty()) {
                writeFile(dir / "a.csv", c.aliases);
                arguments += "--aliases a.csv ";
            }
            if (!c.exclude.empty()) {
                writeFile(dir / "x.txt", c.exclude);
                arguments += "--exclude x.txt ";
            }
            const Outcome run = varnok(dir.path(), arguments + "games.pgn");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.errors, c.errors);
        }
    }

} // namespace
} // namespace varnok
