// The chart of a cluster's ratings: a scale on round numbers that holds every error bar, a row
// per listed program in the order of the list with its rank and name, a bar from the rating
// less its minus margin to the rating plus its plus margin with the rating marked and written
// as rating.dat rounds it; no chart for a cluster that lists nobody.
#include "page/rating_chart.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    TEST(RatingChart, ScalesOnRoundNumbers)
    {
        const struct {
            double least;
            double most;
            ChartScale scale;
        } rows[] = {
            { 1734.2, 2251.9, { 1700, 2300, 100 } },
            // Too narrow: widened to 20 points about the middle.
            { 2000, 2000, { 1990, 2010, 2 } },
            { 1995.5, 2004.5, { 1990, 2010, 2 } },
            { 0, 20, { 0, 20, 2 } },
            { -250, 3100, { -500, 3500, 500 } },
            { 1000, 1000000, { 0, 1000000, 100000 } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(row.least) + " to " + std::to_string(row.most));
            const ChartScale scale = chartScale(row.least, row.most);
            EXPECT_EQ(scale.low, row.scale.low);
            EXPECT_EQ(scale.high, row.scale.high);
            EXPECT_EQ(scale.step, row.scale.step);
        }
        // Whatever the values: they lie on the scale, in at most ten steps of a round size.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> rating(-3000.0, 6000.0);
        for (int k = 0; k < 2000; ++k) {
            double least = rating(random);
            double most = least + std::fabs(rating(random)) / std::pow(10.0, k % 5);
            const ChartScale scale = chartScale(least, most);
            SCOPED_TRACE(std::to_string(least) + " to " + std::to_string(most));
            EXPECT_LE(scale.low, least);
            EXPECT_GE(scale.high, most);
            EXPECT_GE(scale.high - scale.low, 20.0);
            EXPECT_LE((scale.high - scale.low) / scale.step, 10.0);
            double power = std::pow(10.0, std::floor(std::log10(scale.step)));
            const double leading = scale.step / power;
            EXPECT_TRUE(leading == 1.0 || leading == 2.0 || leading == 5.0) << scale.step;
            EXPECT_EQ(std::fmod(scale.low, scale.step), 0.0);
        }
    }

    // What the chart draws for one program.
    struct ChartRow {
        std::string label; // its rank and name
        double y = 0.0;
        bool bar = false;
        double from = 0.0, to = 0.0, mark = 0.0; // the bar's ends and the rating's mark
        std::string rating; // written beside the bar
    };

    std::vector<ChartRow> chartRows(const std::string& svg)
    {
        std::vector<ChartRow> rows;
        const std::regex label(R"re(<text x="4" y="([0-9.]+)">([^<]*)</text>)re");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label);
             it != std::sregex_iterator(); ++it) {
            ChartRow row;
            row.label = (*it)[2];
            row.y = std::stod((*it)[1]) - 4.0;
            rows.push_back(row);
        }
        const std::regex bar(R"re(<path d="M([0-9.]+) ([0-9.]+)H([0-9.]+)M[^"]*"/><circle cx="([0-9.]+)" cy="([0-9.]+)" r="[0-9.]+"/><text x="[0-9.]+" y="[0-9.]+">(-?[0-9]+)</text>)re");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar);
             it != std::sregex_iterator(); ++it) {
            const double y = std::stod((*it)[2]);
            for (ChartRow& row : rows) {
                if (row.y == y) {
                    EXPECT_FALSE(row.bar) << "two bars in one row";
                    row.bar = true;
                    row.from = std::stod((*it)[1]);
                    row.to = std::stod((*it)[3]);
                    row.mark = std::stod((*it)[4]);
                    row.rating = (*it)[6];
                    EXPECT_EQ(std::stod((*it)[5]), y);
                }
            }
        }
        return rows;
    }

    std::string chartOf(const RatedRun& run, const RunSettings& settings, ClusterIndex c,
        const std::vector<std::string>* names = nullptr)
    {
        const RatedDatabase rated { names ? *names : run.store.names, run.totals, run.clusters,
            run.ratings, run.order };
        return reportText(
            [&](ReportFile& report) { writeRatingChart(report, rated, settings, c); });
    }

    // Five programs of very different strength, one with too few games to be listed, and a
    // second cluster of two: each listed program in its row, best first, its bar around its
    // mark, longer bars where the margins are, further right the stronger.
    TEST(RatingChart, ARowPerListedProgramInTheOrderOfTheList)
    {
        std::vector<Game> games;
        const char* names[] = { "Ace", "Bee", "Cid", "Dot" };
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                for (int k = 0; k < 4 + i + j; ++k) {
                    games.push_back({ names[i], names[j], k % (2 + i) == 0 ? "1/2-1/2" : "1-0" });
                    games.push_back({ names[j], names[i], k % 3 == 0 ? "1-0" : "0-1" });
                }
            }
        }
        games.push_back({ "Eve", "Ace", "0-1" });
        games.push_back({ "Fay", "Guy", "1-0" });
        games.push_back({ "Fay", "Guy", "1/2-1/2" });
        const RunSettings settings { RunMode::RatingList, 2500, 2 };
        const RatedRun run = rate(games, settings);
        const RatedDatabase rated { run.store.names, run.totals, run.clusters, run.ratings,
            run.order };

        const std::string svg = chartOf(run, settings, 1);
        const std::vector<ChartRow> rows = chartRows(svg);
        const std::span<const ProgramIndex> listed = run.order.listedIn(1);
        ASSERT_EQ(rows.size(), listed.size());
        ASSERT_EQ(listed.size(), 4u) << "Eve has one game";
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(rows[k].label);
            const ShownLine shown = shownLine(rated, settings, listed[k]);
            EXPECT_EQ(rows[k].label, std::to_string(k + 1) + " " + run.store.names[listed[k]]);
            ASSERT_TRUE(rows[k].bar);
            EXPECT_LT(rows[k].from, rows[k].mark);
            EXPECT_LT(rows[k].mark, rows[k].to);
            char rounded[32];
            std::snprintf(rounded, sizeof rounded, "%.0f", shown.rating);
            EXPECT_EQ(rows[k].rating, rounded);
            // The chart's scale is linear: the bar's parts are in the margins' proportion.
            EXPECT_NEAR((rows[k].to - rows[k].mark) / (rows[k].mark - rows[k].from),
                shown.plus / shown.minus, 0.02 * shown.plus / shown.minus);
            if (k > 0) {
                EXPECT_GT(rows[k].y, rows[k - 1].y);
                EXPECT_LT(rows[k].mark, rows[k - 1].mark);
            }
        }
        EXPECT_EQ(chartRows(chartOf(run, settings, 2)).size(), 2u);
    }

    // Names are text, whatever they hold; a program whose margins are no number has its row
    // and name but no bar, and the others are drawn; a cluster that lists nobody has no chart.
    TEST(RatingChart, NamesAreTextAndOnlyNumbersAreDrawn)
    {
        RatedRun run = rate({ { "A", "B", "1-0" }, { "B", "C", "1/2-1/2" }, { "C", "A", "0-1" },
            { "A", "B", "0-1" }, { "D", "E", "1-0" } });
        std::vector<std::string> names = run.store.names;
        names[1] = "<b>\"&'</b>\xe9";
        run.ratings.ratingPlus[2] = std::numeric_limits<double>::quiet_NaN();
        const RunSettings settings;
        const std::string svg = chartOf(run, settings, 1, &names);
        EXPECT_NE(svg.find("&lt;b&gt;&quot;&amp;&#39;&lt;/b&gt;\xef\xbf\xbd</text>"),
            std::string::npos)
            << svg;
        EXPECT_EQ(svg.find("<b>"), std::string::npos);
        const std::vector<ChartRow> rows = chartRows(svg);
        ASSERT_EQ(rows.size(), 3u);
        for (const ChartRow& row : rows) {
            EXPECT_EQ(row.bar, row.label.find(" B") == std::string::npos) << row.label;
        }
        EXPECT_EQ(svg.find("nan"), std::string::npos);

        const RatedRun few = rate({ { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "C", "D", "1-0" } },
            { RunMode::RatingList, 2000, 2 });
        EXPECT_EQ(chartOf(few, { RunMode::RatingList, 2000, 2 }, 1), "");
        EXPECT_NE(chartOf(few, { RunMode::RatingList, 2000, 2 }, 2), "");
    }

} // namespace
} // namespace varnok
