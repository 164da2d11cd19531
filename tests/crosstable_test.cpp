// The crosstable of a cluster: rows and columns in the order of the list, each cell the row's
// score against the column's program with its wins, draws and losses from the row's side,
// empty where the two never met, the diagonal marked, the row's whole score at its end; only
// the listed programs, and nothing for a cluster that lists nobody.
#include "page/crosstable.h"

#include "store_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace varnok {
namespace {

    using namespace varnok::testing;

    // The table's rows: each a name and its cells, as they stand between the tags.
    struct Table {
        std::vector<std::string> columns; // the head's titles, each a program's name
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> cells; // by row: each column's cell, then the total
    };

    Table tableOf(const std::string& html)
    {
        Table table;
        const std::regex column(R"re(<th scope="col" title="([^"]*)">)re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), column);
             it != std::sregex_iterator(); ++it) {
            table.columns.push_back((*it)[1]);
        }
        const std::regex row(R"re(<tr><th scope="row">[0-9]+<td><a href="#p[0-9]+">([^<]*)</a>(.*)\n)re");
        for (auto it = std::sregex_iterator(html.begin(), html.end(), row);
             it != std::sregex_iterator(); ++it) {
            table.names.push_back((*it)[1]);
            std::vector<std::string> cells;
            const std::string rest = (*it)[2];
            for (std::size_t at = rest.find("<td"); at != std::string::npos;) {
                const std::size_t next = rest.find("<td", at + 3);
                cells.push_back(rest.substr(at, next == std::string::npos ? next : next - at));
                at = next;
            }
            table.cells.push_back(cells);
        }
        return table;
    }

    std::string crosstableOf(
        const RatedRun& run, ClusterIndex c, const std::vector<std::string>* names = nullptr)
    {
        const RatedDatabase rated { names ? *names : run.store.names, run.totals, run.clusters,
            run.ratings, run.order };
        return reportText([&](ReportFile& report) { writeCrosstable(report, rated, c); });
    }

    TEST(Crosstable, EachCellFromTheRowsSide)
    {
        // Ann beat Bob twice and drew once; Cyd beat Ann; Bob and Cyd never met; Dan played Ann
        // once and is not listed; Eve and Fay are a cluster of their own.
        const RunSettings settings { RunMode::RatingList, 2000, 2 };
        const RatedRun run = rate({ { "Ann", "Bob", "1-0" }, { "Bob", "Ann", "0-1" },
                                      { "Ann", "Bob", "1/2-1/2" }, { "Ann", "Cyd", "0-1" },
                                      { "Cyd", "Ann", "1-0" }, { "Bob", "Cyd", "*" },
                                      { "Bob", "Dan", "1-0" }, { "Cyd", "Eve", "*" },
                                      { "Eve", "Fay", "1-0" }, { "Fay", "Eve", "1/2-1/2" } },
            settings);
        const Table table = tableOf(crosstableOf(run, 1));
        std::vector<std::string> listed;
        for (const ProgramIndex p : run.order.listedIn(1)) {
            listed.push_back(run.store.names[p]);
        }
        ASSERT_EQ(listed.size(), 3u) << "Dan has one game";
        EXPECT_EQ(table.columns, listed);
        EXPECT_EQ(table.names, listed);
        // Every cell of the row's side, by the names of row and column.
        const std::map<std::pair<std::string, std::string>, std::string> expected = {
            { { "Ann", "Bob" }, "<td>2.5/3<small>+2 =1 -0</small>" },
            { { "Bob", "Ann" }, "<td>0.5/3<small>+0 =1 -2</small>" },
            { { "Ann", "Cyd" }, "<td>0.0/2<small>+0 =0 -2</small>" },
            { { "Cyd", "Ann" }, "<td>2.0/2<small>+2 =0 -0</small>" },
            { { "Bob", "Cyd" }, "<td>" },
            { { "Cyd", "Bob" }, "<td>" },
        };
        const std::map<std::string, std::string> totals
            = { { "Ann", "<td>2.5/5" }, { "Bob", "<td>1.5/4" }, { "Cyd", "<td>2.0/2" } };
        ASSERT_EQ(table.cells.size(), 3u);
        for (std::size_t row = 0; row < 3; ++row) {
            ASSERT_EQ(table.cells[row].size(), 4u);
            for (std::size_t column = 0; column < 3; ++column) {
                SCOPED_TRACE(listed[row] + " against " + listed[column]);
                EXPECT_EQ(table.cells[row][column],
                    row == column ? "<td class=\"self\">"
                                  : expected.at({ listed[row], listed[column] }));
            }
            EXPECT_EQ(table.cells[row][3], totals.at(listed[row]));
        }
        const Table second = tableOf(crosstableOf(run, 2));
        EXPECT_EQ(second.names.size(), 2u);

        const RatedRun none = rate({ { "A", "B", "1-0" }, { "C", "D", "1-0" }, { "C", "D", "0-1" } },
            settings);
        EXPECT_EQ(crosstableOf(none, 1), "");
        EXPECT_EQ(tableOf(crosstableOf(none, 2)).names.size(), 2u);
    }

    // Names, in the rows and in the columns' titles, are text.
    TEST(Crosstable, NamesAreText)
    {
        const RatedRun run = rate({ { "A", "B", "1-0" } });
        std::vector<std::string> names = run.store.names;
        names[1] = "<i>\"x\"</i>";
        names[2] = "y&'z";
        const std::string html = crosstableOf(run, 1, &names);
        EXPECT_EQ(html.find("<i>"), std::string::npos);
        EXPECT_EQ(html.find("y&'"), std::string::npos);
        const Table table = tableOf(html);
        EXPECT_EQ(table.columns,
            (std::vector<std::string> { "&lt;i&gt;&quot;x&quot;&lt;/i&gt;", "y&amp;&#39;z" }));
        EXPECT_EQ(table.names, table.columns);
    }

} // namespace
} // namespace varnok
