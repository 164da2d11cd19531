// The web page as a whole: the rating list with the columns and numbers of rating.dat (and of
// the likelihood list, where the run has the model), the header with those of general.dat,
// a crosstable or a note by the limit, names that stay text whatever they hold, links that
// all lead somewhere on the page and nothing from elsewhere, and the date as the page shows it.
#include "page/html_page.h"

#include "analysis/game_pairs.h"

#include "likelihood/likelihood_model.h"
#include "likelihood/likelihood_order.h"
#include "pgn/tag_reader.h"
#include "platform/utf8_text.h"
#include "reports/general_report.h"
#include "reports/likelihood_list.h"
#include "game_generator.h"
#include "store_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // Every stage of a run on a game file, the likelihood model too when asked for.
    struct PageRun {
        ResultStore store;
        ProgramTotals totals;
        Clusters clusters;
        Ratings ratings;
        ListOrder order;
        RunSettings settings;
        std::optional<ModelFit> fit;
        std::optional<LikelihoodOrder> likelihoodOrder;
        std::optional<LikelihoodListing> listing;
        ModelSettings modelSettings;

        RatedDatabase rated() const
        {
            return { store.names, totals, clusters, ratings, order,
                listing ? &*listing : nullptr };
        }
    };

    std::unique_ptr<PageRun> runOn(
        const std::string& pgn, const RunSettings& settings, bool model = false)
    {
        auto run = std::make_unique<PageRun>();
        run->settings = settings;
        run->store.keepColours = model;
        readPgnText(run->store, pgn, [] {});
        const std::vector<ColouredGames> coloured = colouredGames(run->store);
        run->totals = computeProgramTotals(run->store);
        run->clusters = analyseClusters(run->totals);
        run->ratings = computeRatings(run->totals, run->clusters);
        run->order = orderList(run->totals, run->clusters, run->ratings, settings);
        if (model) {
            run->modelSettings.startElo = settings.startElo;
            run->fit = fitModel(coloured, run->clusters, run->modelSettings);
            run->likelihoodOrder = orderLikelihoodList(run->order, run->clusters, *run->fit);
            run->listing.emplace(LikelihoodListing { *run->fit, *run->likelihoodOrder,
                run->modelSettings,
                std::vector<bool>(std::size_t { run->clusters.count } + 1, false) });
        }
        return run;
    }

    std::string pageOf(const PageRun& run, std::int32_t crosstableLimit = 40,
        const std::vector<std::string>* names = nullptr)
    {
        PageFacts facts;
        facts.gameFiles = { "games.pgn" };
        facts.counters = run.store.counters;
        facts.date = "2024-06-11 14:03 UTC";
        facts.version = "Varnok Version 1.1c_32";
        facts.crosstableLimit = crosstableLimit;
        RatedDatabase rated = run.rated();
        const RatedDatabase named { names ? *names : run.store.names, rated.totals,
            rated.clusters, rated.ratings, rated.order, rated.likelihood };
        return reportText(
            [&](ReportFile& report) { writeHtmlPage(report, named, run.settings, facts); });
    }

    std::string exampleFile()
    {
        return readFile(examplesDir() / "example.pgn");
    }

    std::vector<std::string> words(const std::string& text)
    {
        std::vector<std::string> all;
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            all.push_back(word);
        }
        return all;
    }

    // A line of a list as a text report has it, or a row of the page: its rank, its name and
    // the words of its numbers ("34.0/ 44" of the tournament as "34.0/44").
    struct ListLine {
        std::string rank;
        std::string name;
        std::vector<std::string> numbers;
    };

    std::vector<ListLine> reportLines(const std::string& text)
    {
        std::vector<ListLine> lines;
        const std::regex line(R"re(^ *(\d+) (.*?) * : (.*)$)re");
        std::istringstream in(text);
        std::string row;
        std::smatch m;
        while (std::getline(in, row)) {
            if (std::regex_match(row, m, line)) {
                lines.push_back({ m[1], m[2], words(std::regex_replace(m[3].str(), std::regex("/ +"), "/")) });
            }
        }
        return lines;
    }

    std::vector<ListLine> pageRows(const std::string& html)
    {
        std::vector<ListLine> rows;
        const std::size_t from = html.find("<section id=\"list\">");
        const std::string list = html.substr(from, html.find("</section>", from) - from);
        const std::regex row(R"re(<tr><td>(\d+)<td><a href="#p\d+">([^<]*)</a>(.*))re");
        std::istringstream in(list);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, row)) {
                ListLine shown { m[1], m[2], {} };
                std::string cells = m[3];
                for (std::size_t at = cells.find("<td>"); at != std::string::npos;
                     at = cells.find("<td>", at + 1)) {
                    const std::size_t end = cells.find("<td>", at + 4);
                    const std::string cell = cells.substr(at + 4, end == std::string::npos ? end : end - at - 4);
                    EXPECT_FALSE(cell.empty()) << line;
                    for (const std::string& word : words(cell)) {
                        shown.numbers.push_back(word);
                    }
                }
                rows.push_back(shown);
            }
        }
        return rows;
    }

    // In both modes, with programs left out, over several clusters (one of them listing
    // nobody), the example file too: one row per line of rating.dat, in its order, with its
    // rank, its name and its numbers as rating.dat rounds them.
    TEST(HtmlPage, TheListHasTheNumbersOfRatingDat)
    {
        bench::GeneratorOptions generated;
        generated.games = 4000;
        generated.programs = 90;
        generated.clusters = 3;
        const std::string clusters = bench::generateGamesText(generated)
            + pgnOf({ { "Lonely A", "Lonely B", "1-0" } });
        const struct {
            const char* what;
            std::string pgn;
            RunSettings settings;
            std::size_t tables; // clusters that list a program
        } rows[] = {
            { "the example, rating list", exampleFile(), { RunMode::RatingList, 2000, 20 }, 1 },
            { "the example, tournament", exampleFile(), { RunMode::TournamentMode, 2500, 0 }, 1 },
            { "four clusters, rating list", clusters, { RunMode::RatingList, 1800, 30 }, 3 },
            { "four clusters, tournament", clusters, { RunMode::TournamentMode, 0, 0 }, 4 },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            const std::unique_ptr<PageRun> run = runOn(row.pgn, row.settings);
            const std::string ratingDat = reportText(
                [&](ReportFile& report) { writeRatingList(report, run->rated(), row.settings); });
            const std::vector<ListLine> expected = reportLines(ratingDat);
            const std::string html = pageOf(*run);
            const std::vector<ListLine> shown = pageRows(html);
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_GT(shown.size(), 10u);
            for (std::size_t k = 0; k < shown.size(); ++k) {
                SCOPED_TRACE(expected[k].name);
                EXPECT_EQ(shown[k].rank, expected[k].rank);
                EXPECT_EQ(shown[k].name, expected[k].name);
                EXPECT_EQ(shown[k].numbers, expected[k].numbers);
            }
            std::size_t tables = 0;
            for (std::size_t at = html.find("<table class=\"list\">"); at != std::string::npos;
                 at = html.find("<table class=\"list\">", at + 1)) {
                ++tables;
            }
            EXPECT_EQ(tables, row.tables);
            EXPECT_EQ(html.find("ML Elo"), std::string::npos);
        }
    }

    // With the likelihood model, three columns more: its rating, its error and its LOS over
    // the next of its list, as the likelihood list shows them.
    TEST(HtmlPage, TheLikelihoodColumnsHaveTheNumbersOfItsList)
    {
        const RunSettings settings { RunMode::RatingList, 2000, 20 };
        const std::unique_ptr<PageRun> run = runOn(exampleFile(), settings, true);
        std::map<std::string, std::vector<std::string>> expected;
        const std::string list = reportText(
            [&](ReportFile& report) { writeLikelihoodList(report, run->rated()); });
        for (const ListLine& line : reportLines(list)) {
            const std::vector<std::string>& n = line.numbers;
            ASSERT_GE(n.size(), 3u);
            expected[line.name] = n[2] == "-" ? std::vector<std::string> { n[0], n[1], "-" }
                                              : std::vector<std::string> { n[0], n[1], n[2], "%" };
        }
        const std::vector<ListLine> shown = pageRows(pageOf(*run));
        ASSERT_EQ(shown.size(), expected.size());
        for (const ListLine& row : shown) {
            SCOPED_TRACE(row.name);
            ASSERT_GE(row.numbers.size(), 10u);
            const std::vector<std::string> model(row.numbers.begin() + 9, row.numbers.end());
            EXPECT_EQ(model, expected.at(row.name));
        }
    }

    // The header's numbers are general.dat's: results, colours and ECO letters, and the
    // unfinished games.
    TEST(HtmlPage, TheHeaderHasTheNumbersOfGeneralDat)
    {
        const std::unique_ptr<PageRun> run = runOn(exampleFile(), { RunMode::RatingList, 2000, 0 });
        const std::string general = reportText(
            [&](ReportFile& report) { writeGeneralReport(report, run->store.counters); });
        const std::string html = pageOf(*run);
        const struct {
            const char* report; // general.dat's line, up to its numbers
            const char* page; // the page's row head
        } rows[] = {
            { "White Wins   :", "White wins" },
            { "Black Wins   :", "Black wins" },
            { "Draws        :", "Draws" },
            { "Unfinished   :", "Unfinished games" },
            { "White Perf.  :", "White score" },
            { "Black Perf.  :", "Black score" },
            { "ECO A =", "ECO A" },
            { "ECO C =", "ECO C" },
            { "ECO E =", "ECO E" },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.page);
            const std::size_t at = general.find(row.report);
            ASSERT_NE(at, std::string::npos);
            std::string numbers = general.substr(at + std::string(row.report).size());
            numbers = numbers.substr(0, numbers.find('\n'));
            numbers = std::regex_replace(numbers, std::regex("[()]|Games"), " ");
            const std::size_t head = html.find(std::string("<tr><th>") + row.page + "<td>");
            ASSERT_NE(head, std::string::npos);
            std::string cells = html.substr(head, html.find('\n', head) - head);
            cells = std::regex_replace(cells, std::regex("<t[hd]>"), " ");
            cells = cells.substr(cells.find(row.page) + std::string(row.page).size());
            EXPECT_EQ(words(cells), words(numbers));
        }
        EXPECT_NE(html.find("<tr><th>Programs<td>12\n"), std::string::npos);
        EXPECT_NE(html.find("<tr><th>Finished games<td>299\n"), std::string::npos);
    }

    // A cluster of n listed programs has its crosstable when n is within the limit, a note
    // saying why not otherwise.
    TEST(HtmlPage, ACrosstableUpToTheLimit)
    {
        const std::unique_ptr<PageRun> run = runOn(exampleFile(), { RunMode::RatingList, 2000, 20 });
        ASSERT_EQ(run->order.listed.size(), 12u);
        for (const std::int32_t limit : { 0, 11, 12, 40 }) {
            SCOPED_TRACE(limit);
            const std::string html = pageOf(*run, limit);
            EXPECT_EQ(html.find("<table class=\"cross\">") != std::string::npos, limit >= 12);
            EXPECT_EQ(html.find("12 listed programs, more than the crosstable's "
                          + std::to_string(limit))
                    != std::string::npos,
                limit < 12);
        }
    }

    // Names of markup, of quotes, of the ends of the page's own parts, and bytes that are no
    // UTF-8: shown as text everywhere, the page valid UTF-8 with its one script and its own
    // comments only; every link leads to a place on the page, and no attribute names anything
    // elsewhere.
    TEST(HtmlPage, NamesStayTextAndTheLinksStayOnThePage)
    {
        // Each name, and what the page must show of it.
        const std::vector<std::pair<std::string, std::string>> names = {
            { "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;" },
            { "\"&'", "&quot;&amp;&#39;" },
            { "</style></svg></table><!--", "&lt;/style&gt;&lt;/svg&gt;&lt;/table&gt;&lt;!--" },
            { "]]>\r\x01\x7f", "]]&gt;&#13;&#1;&#127;" },
            { "Bet\xe9 \xff\xfe", "Bet\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd" },
            { "&lt;b&gt;", "&amp;lt;b&amp;gt;" },
            { "javascript:alert(2)", "javascript:alert(2)" },
        };
        std::vector<std::string> hostile;
        for (const auto& [name, shown] : names) {
            hostile.push_back(name);
        }
        std::vector<Game> games;
        for (std::size_t i = 0; i < hostile.size(); ++i) {
            for (std::size_t j = 0; j < hostile.size(); ++j) {
                if (i != j) {
                    games.push_back({ hostile[i], hostile[j], (i + j) % 3 == 0 ? "1/2-1/2" : "1-0" });
                }
            }
        }
        // Names with a double quote cannot be written into a PGN tag: they are given the
        // programs after reading.
        std::vector<std::string> safe;
        for (std::size_t k = 0; k < hostile.size(); ++k) {
            safe.push_back("N" + std::to_string(k));
        }
        std::vector<Game> safeGames;
        for (const Game& game : games) {
            const auto index = [&](const std::string& name) {
                return static_cast<std::size_t>(
                    std::find(hostile.begin(), hostile.end(), name) - hostile.begin());
            };
            safeGames.push_back({ safe[index(game.white)], safe[index(game.black)], game.result });
        }
        const std::unique_ptr<PageRun> run = runOn(pgnOf(safeGames), { RunMode::RatingList, 2000, 0 });
        std::vector<std::string> given = run->store.names;
        for (std::size_t k = 0; k < hostile.size(); ++k) {
            given[findProgram(run->store, safe[k])] = hostile[k];
        }
        const std::string html = pageOf(*run, 40, &given);

        for (std::size_t at = 0; at < html.size();) {
            const std::size_t length = utf8Length(html, at);
            ASSERT_NE(length, 0u) << "no UTF-8 at byte " << at;
            at += length;
        }
        const auto count = [&html](const std::string& text) {
            std::size_t n = 0;
            for (std::size_t at = html.find(text); at != std::string::npos; at = html.find(text, at + 1)) {
                ++n;
            }
            return n;
        };
        EXPECT_EQ(count("<script"), 1u);
        EXPECT_EQ(count("</script>"), 1u);
        EXPECT_EQ(count("<style>"), count("</style>"));
        EXPECT_EQ(count("<svg"), count("</svg>"));
        EXPECT_EQ(count("<table"), count("</table>"));
        EXPECT_EQ(count("<!--"), 0u);
        EXPECT_EQ(count("\r"), 0u);
        EXPECT_EQ(count("\x01"), 0u);
        EXPECT_EQ(count("]]>"), 0u);
        // Each name in the list, the chart, the crosstable's column and row, its cluster, its
        // section and the lines of its six opponents.
        for (const auto& [name, shown] : names) {
            EXPECT_EQ(count(shown), 12u) << shown;
        }
        // Every attribute that names a place names one on the page.
        std::set<std::string> ids;
        const std::regex id(R"re( id="([^"]*)")re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator();
             ++it) {
            EXPECT_TRUE(ids.insert((*it)[1]).second) << "two places named " << (*it)[1];
        }
        const std::regex reference(R"re(\b(href|src|action|xlink:href)=("([^"]*)"|[^ >]*))re");
        std::size_t links = 0;
        for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[3];
            EXPECT_EQ((*it)[1], "href");
            ASSERT_EQ(target.rfind('#', 0), 0u) << target;
            EXPECT_TRUE(ids.count(target.substr(1))) << target;
            ++links;
        }
        EXPECT_GT(links, 3 * hostile.size());
        const std::regex url(R"re(url\(([^)]*)\))re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), url); it != std::sregex_iterator();
             ++it) {
            const std::string target = (*it)[1];
            ASSERT_EQ(target.rfind('#', 0), 0u) << target;
            EXPECT_TRUE(ids.count(target.substr(1))) << target;
        }
        EXPECT_EQ(count("@import"), 0u);
    }

    // A file without a finished game, and one whose programs all have too few games: a page
    // that says so, with no table of the list.
    TEST(HtmlPage, NothingToList)
    {
        const struct {
            const char* what;
            std::string pgn;
            RunSettings settings;
            const char* note;
        } rows[] = {
            { "no finished game", pgnOf({ { "A", "B", "*" } }), { RunMode::RatingList, 2000, 0 },
                "No finished game: no cluster." },
            { "too few games", pgnOf({ { "A", "B", "1-0" } }), { RunMode::RatingList, 2000, 5 },
                "No program of this cluster is listed." },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            const std::unique_ptr<PageRun> run = runOn(row.pgn, row.settings);
            const std::string html = pageOf(*run);
            EXPECT_NE(html.find("No program has the games to be listed."), std::string::npos);
            EXPECT_NE(html.find(row.note), std::string::npos);
            EXPECT_EQ(html.find("<table class=\"list\">"), std::string::npos);
            EXPECT_EQ(html.find("<svg"), std::string::npos);
            EXPECT_EQ(html.find("<section class=\"program\""), std::string::npos);
            EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
        }
    }

    TEST(HtmlPage, DatesAsThePageShowsThem)
    {
        const struct {
            std::time_t when;
            const char* shown;
        } rows[] = {
            { 0, "1970-01-01 00:00 UTC" },
            { 1718114580, "2024-06-11 14:03 UTC" },
            { 1718114639, "2024-06-11 14:03 UTC" },
            { 951782400, "2000-02-29 00:00 UTC" },
            { 253402300799, "9999-12-31 23:59 UTC" },
        };
        for (const auto& row : rows) {
            EXPECT_EQ(pageDate(row.when, true), row.shown);
        }
        EXPECT_TRUE(std::regex_match(pageDate(1718114580, false),
            std::regex(R"re(20\d\d-\d\d-\d\d \d\d:\d\d)re")));
    }

    // The game pairs' section: A and B play two pairs (A scores 3/4, then 1/2), C and D one that
    // C wins twice. By hand from the pairs' scores: A's m = 0.625, v = 0.015625 over n = 2, so
    // Elo -400 log10(1/m - 1), its bounds m -+ 1.959964 sqrt(v/n) through the same function,
    // LOS Phi((m - 0.5) / sqrt(v/n)) and nElo (m - 0.5) / sqrt(2v) 800 / ln 10; C's pair scores
    // 1 with v = 0: infinite, LOS 100 %. E and F play 3,600 pairs that each wins with White and
    // one that E scores 1/4 in: m = 1/2 - 1/14404, an Elo difference of -0.048, shown as the
    // calculator shows it, "0.0", not "-0.0".
    TEST(HtmlPage, TheGamePairsWithTheirFigures)
    {
        std::string pgn;
        const auto game = [&pgn](const char* round, const char* white, const char* black,
                              const char* result) {
            pgn += std::string("[Round \"") + round + "\"]\n[White \"" + white + "\"]\n[Black \"" + black
                + "\"]\n[Result \"" + result + "\"]\n\n1. e4 " + result + "\n\n";
        };
        game("1.1", "A", "B", "1-0");
        game("1.2", "B", "A", "1/2-1/2");
        game("2.1", "C", "D", "1-0");
        game("2.1", "A", "B", "0-1");
        game("2.2", "D", "C", "0-1");
        game("2.2", "B", "A", "0-1");
        for (int round = 3; round < 3603; ++round) {
            game((std::to_string(round) + ".1").c_str(), "E", "F", "1-0");
            game((std::to_string(round) + ".2").c_str(), "F", "E", "1-0");
        }
        game("3603.1", "E", "F", "0-1");
        game("3603.2", "F", "E", "1/2-1/2");
        auto run = std::make_unique<PageRun>();
        run->store.keepGames = true;
        readPgnText(run->store, pgn, [] {});
        const GamePairs pairs = pairGames(run->store);
        run->totals = computeProgramTotals(run->store);
        run->clusters = analyseClusters(run->totals);
        run->ratings = computeRatings(run->totals, run->clusters);
        run->order = orderList(run->totals, run->clusters, run->ratings, run->settings);
        PageFacts facts;
        facts.date = "2024-06-11 14:03 UTC";
        facts.version = "Varnok";
        const RatedDatabase plain = run->rated();
        const RatedDatabase rated { plain.names, plain.totals, plain.clusters, plain.ratings,
            plain.order, nullptr, &pairs };
        const std::string html = reportText(
            [&](ReportFile& report) { writeHtmlPage(report, rated, run->settings, facts); });
        EXPECT_EQ(reportText([&](ReportFile& report) {
            writeHtmlPage(report, plain, run->settings, facts);
        }).find("id=\"pairs\""),
            std::string::npos);

        const double m = 0.625;
        const double v = 0.015625;
        const double half = 1.959963984540054 * std::sqrt(v / 2.0);
        const auto elo = [](double score) { return -400.0 * std::log10(1.0 / score - 1.0); };
        const double los = 0.5 * std::erfc(-((m - 0.5) / std::sqrt(v / 2.0)) / std::sqrt(2.0));
        const double nElo = (m - 0.5) / std::sqrt(2.0 * v) * 800.0 / std::log(10.0);
        char a[300];
        std::snprintf(a, sizeof a,
            "<tr><td><a href=\"#p1\">A</a><td>2<td>0<td>0<td>1<td>1<td>0<td>62.5 %%<td>%.1f<td>%.1f "
            "to %.1f<td>%.1f %%<td>%.1f\n",
            elo(m), elo(m - half), elo(m + half), 100.0 * los, nElo);
        char ab[300];
        std::snprintf(ab, sizeof ab,
            "<tr><td><a href=\"#p1\">A</a><td><a href=\"#p2\">B</a><td>2<td>0<td>0<td>1<td>1<td>0"
            "<td>62.5 %%<td>%.1f<td>%.1f to %.1f<td>%.1f %%<td>%.1f\n",
            elo(m), elo(m - half), elo(m + half), 100.0 * los, nElo);
        const std::string c = "<tr><td><a href=\"#p3\">C</a><td>1<td>0<td>0<td>0<td>0<td>1"
                              "<td>100.0 %<td>+inf<td>+inf to +inf<td>100.0 %<td>+inf\n";
        const std::string e = "<tr><td><a href=\"#p5\">E</a><td>3601<td>0<td>1<td>3600<td>0<td>0"
                              "<td>50.0 %<td>0.0<td>";
        const std::string ef = "<tr><td><a href=\"#p5\">E</a><td><a href=\"#p6\">F</a><td>3601"
                               "<td>0<td>1<td>3600<td>0<td>0<td>50.0 %<td>0.0<td>";
        const std::size_t from = html.find("<section id=\"pairs\">");
        ASSERT_NE(from, std::string::npos);
        const std::string section = html.substr(from, html.find("</section>", from) - from);
        EXPECT_NE(section.find("3604 pairs of games"), std::string::npos) << section;
        EXPECT_NE(section.find(", 0 games unpaired."), std::string::npos) << section;
        EXPECT_EQ(section.find("-0.0"), std::string::npos) << section;
        for (const std::string& row : { std::string(a), std::string(ab), c, e, ef }) {
            EXPECT_NE(section.find(row), std::string::npos) << row << section;
        }
    }

} // namespace
} // namespace varnok
