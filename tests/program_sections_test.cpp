// The programs' sections of the page: an entry for every listed program, in the order and
// under the rank of the list, with the numbers of its programs.dat entry and of every one of
// its opponent lines, the score's bar as wide as the score; the same text from one thread or
// two, and names of any length where they belong.
#include "page/program_sections.h"

#include "page/html_text.h"
#include "game_generator.h"
#include "reports/individual_statistics.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // An entry or an opponent line, with its numbers as written.
    struct Line {
        std::string rank; // empty for an opponent
        std::string name;
        std::string games, wins, draws, losses, score;
    };

    // programs.dat, parsed: its entries and opponent lines in order. Names hold no ": ".
    std::vector<Line> programsDatLines(const std::string& text)
    {
        std::vector<Line> lines;
        const std::regex entry(R"re(^\((\d+)\) (.*?) *: +(\d+) \(\+ *(\d+),= *(\d+),- *(\d+)\), +([0-9.]+) %$)re");
        const std::regex opponent(R"re(^(.*?) *: +(\d+) \(\+ *(\d+),= *(\d+),- *(\d+)\), +([0-9.]+) %$)re");
        std::istringstream in(text);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, entry)) {
                lines.push_back({ m[1], m[2], m[3], m[4], m[5], m[6], m[7] });
            } else if (std::regex_match(line, m, opponent)) {
                lines.push_back({ "", m[1], m[2], m[3], m[4], m[5], m[6] });
            }
        }
        return lines;
    }

    // The sections, parsed the same way; each opponent's bar is checked against its score.
    std::vector<Line> sectionLines(const std::string& html)
    {
        std::vector<Line> lines;
        const std::regex entry(R"re(^<h3>\((\d+)\) <span>(.*)</span></h3>$)re");
        const std::regex record(R"re(^<p>Cluster \d+, rank (\d+): Elo -?\d+ \(\+\d+ -\d+\), (\d+) games \(\+(\d+) =(\d+) -(\d+)\), ([0-9.]+) %</p>$)re");
        const std::regex opponent(R"re(^<tr><td>(.*)<td>(\d+)<td>\+(\d+) =(\d+) -(\d+)<td class=s(\d+)>([0-9.]+)$)re");
        std::istringstream in(html);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, entry)) {
                lines.push_back({ m[1], m[2], "", "", "", "", "" });
            } else if (std::regex_match(line, m, record)) {
                EXPECT_FALSE(lines.empty());
                EXPECT_EQ(lines.back().rank, m[1]);
                lines.back().games = m[2];
                lines.back().wins = m[3];
                lines.back().draws = m[4];
                lines.back().losses = m[5];
                lines.back().score = m[6];
            } else if (std::regex_match(line, m, opponent)) {
                lines.push_back({ "", m[1], m[2], m[3], m[4], m[5], m[7] });
                EXPECT_LE(std::fabs(std::stod(m[7]) - std::stod(m[6])), 0.5) << line;
            }
        }
        return lines;
    }

    std::string sectionsOf(const RatedRun& run, const RunSettings& settings, unsigned threads = 2,
        const std::vector<std::string>* names = nullptr)
    {
        const RatedDatabase rated { names ? *names : run.store.names, run.totals, run.clusters,
            run.ratings, run.order };
        return reportText([&](ReportFile& report) {
            writeProgramSections(report, rated, settings, threads);
        });
    }

    // Generated databases of both shapes and in both modes, some programs left out of the list:
    // every entry and line of programs.dat, in its order, with the same numbers.
    TEST(ProgramSections, TheNumbersOfProgramsDat)
    {
        const struct {
            const char* what;
            bool randomPairing;
            RunSettings settings;
        } rows[] = {
            { "matches, rating list", false, { RunMode::RatingList, 2000, 40 } },
            { "pairs at random, rating list", true, { RunMode::RatingList, 2300, 12 } },
            { "pairs at random, tournament", true, { RunMode::TournamentMode, 2000, 0 } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            bench::GeneratorOptions options;
            options.games = 3000;
            options.programs = 120;
            options.clusters = 2;
            options.randomPairing = row.randomPairing;
            const RatedRun run = rateText(bench::generateGamesText(options), row.settings);
            const std::vector<Line> expected = programsDatLines(reportText([&](ReportFile& report) {
                writeIndividualStatistics(
                    report, run.store.names, run.totals, run.clusters, run.order);
            }));
            const std::vector<Line> shown = sectionLines(sectionsOf(run, row.settings));
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_GT(shown.size(), 500u);
            for (std::size_t k = 0; k < shown.size(); ++k) {
                SCOPED_TRACE("line " + std::to_string(k) + ": " + expected[k].name);
                EXPECT_EQ(shown[k].rank, expected[k].rank);
                EXPECT_EQ(shown[k].name, expected[k].name);
                EXPECT_EQ(shown[k].games, expected[k].games);
                EXPECT_EQ(shown[k].wins, expected[k].wins);
                EXPECT_EQ(shown[k].draws, expected[k].draws);
                EXPECT_EQ(shown[k].losses, expected[k].losses);
                EXPECT_EQ(shown[k].score, expected[k].score);
            }
        }
    }

    // Names that are longer than the parts formatted once (some bytes, and several times the
    // report's buffer), with markup and a byte that begins no character, as listed programs
    // and as opponents, also ones that are not listed, in many pieces on one thread or two:
    // the text is that of short names, each long name escaped in its place.
    TEST(ProgramSections, NamesOfAnyLengthInTheirPlaces)
    {
        // T0, T1 and T2 meet thousands of programs; T3 plays T0 once and is not listed; T4
        // plays T1 twice.
        const std::vector<std::string> longNames = {
            std::string(300, 'x') + "<&>",
            std::string(257, 'z'),
            "<" + std::string(1000, 'w') + ">",
            "\xe9" + std::string(3 * REPORT_BUFFER_BYTES, 'y') + "\"'",
            std::string(2 * REPORT_BUFFER_BYTES, 'v') + "&",
        };
        std::vector<Game> games;
        for (int k = 0; k < 3000; ++k) {
            const std::string other = "P" + std::to_string(k);
            games.push_back({ "T0", other, k % 3 == 0 ? "1/2-1/2" : "1-0" });
            games.push_back({ other, "T1", "0-1" });
            games.push_back({ "T2", other, "1-0" });
        }
        games.push_back({ "T0", "T1", "1-0" });
        games.push_back({ "T1", "T2", "1/2-1/2" });
        games.push_back({ "T3", "T0", "0-1" });
        games.push_back({ "T4", "T1", "1/2-1/2" });
        games.push_back({ "T1", "T4", "1-0" });
        const RunSettings settings { RunMode::RatingList, 2000, 2 };
        const RatedRun run = rate(games, settings);
        std::vector<std::string> shortNames = run.store.names;
        std::vector<std::string> named = run.store.names;
        for (std::size_t k = 0; k < longNames.size(); ++k) {
            const ProgramIndex p = findProgram(run.store, "T" + std::to_string(k));
            ASSERT_NE(p, 0u);
            shortNames[p] = "@LONG" + std::to_string(k) + "@";
            named[p] = longNames[k];
        }
        for (const unsigned threads : { 1u, 2u, 3u, 7u }) {
            SCOPED_TRACE(threads);
            std::string expected = sectionsOf(run, settings, threads, &shortNames);
            EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 20000);
            for (std::size_t k = 0; k < longNames.size(); ++k) {
                const std::string token = "@LONG" + std::to_string(k) + "@";
                std::string escaped;
                appendHtmlEscaped(escaped, longNames[k]);
                std::string replaced;
                std::size_t from = 0;
                for (std::size_t at = expected.find(token); at != std::string::npos;
                     at = expected.find(token, from)) {
                    replaced.append(expected, from, at - from);
                    replaced += escaped;
                    from = at + token.size();
                }
                replaced.append(expected, from);
                expected = std::move(replaced);
            }
            EXPECT_TRUE(sameText(expected, sectionsOf(run, settings, threads, &named)));
        }
    }

    // Many pieces: the same text from one thread as from two.
    TEST(ProgramSections, TheSameTextFromOneThreadOrTwo)
    {
        bench::GeneratorOptions options;
        options.games = 30000;
        options.programs = 400;
        options.clusters = 2;
        options.randomPairing = true;
        const RatedRun run = rateText(bench::generateGamesText(options), RunSettings {});
        const std::string one = sectionsOf(run, {}, false);
        EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 40000);
        EXPECT_TRUE(sameText(one, sectionsOf(run, {}, true)));
    }

} // namespace
} // namespace varnok
