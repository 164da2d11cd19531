// The table of outputs against the command line and placement: the option of every row sets
// that row's name and no other, and every export of a relative name is placed in the reports'
// directory, as the reports are, while an absolute one stays where it is.
#include "driver/command_line.h"
#include "driver/output_table.h"
#include "driver/run_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace varnok {
namespace {

    TEST(OutputTable, EachOptionSetsItsOwnRowOnly)
    {
        std::set<std::string> options;
        for (const OutputRow& row : outputTable()) {
            SCOPED_TRACE(row.option);
            EXPECT_TRUE(options.insert(row.option).second) << "two rows of one option";
            const CommandLine line = parseCommandLine({ row.option, "out.file", "g.pgn" });
            ASSERT_EQ(line.problem, "");
            for (const OutputRow& other : outputTable()) {
                SCOPED_TRACE(other.option);
                EXPECT_EQ(line.run.outputs.*other.file, &other == &row ? "out.file" : "");
            }
            // Named in the order of the table, once.
            const std::vector<ExportName> exports = exportsOf(line.run.outputs);
            ASSERT_EQ(exports.size(), 1u);
            EXPECT_EQ(exports[0].row, &row);
            EXPECT_EQ(exports[0].name, "out.file");
        }
    }

    TEST(OutputTable, RelativeNamesArePlacedWithTheReports)
    {
        const std::string absolute = std::filesystem::absolute("elsewhere").string();
        RunOutputs given;
        given.directory = "dir";
        bool relative = true;
        for (const OutputRow& row : outputTable()) {
            given.*row.file = relative ? std::string(row.option + 2) : absolute + row.option;
            relative = !relative;
        }
        const RunOutputs placed = placedOutputs(given);
        EXPECT_EQ(placed.directory, "dir");
        relative = true;
        for (const OutputRow& row : outputTable()) {
            SCOPED_TRACE(row.option);
            EXPECT_EQ(placed.*row.file,
                relative ? (std::filesystem::path("dir") / (row.option + 2)).string()
                         : absolute + row.option);
            relative = !relative;
        }
        // In the order of the table, every one asked for.
        const std::vector<ExportName> exports = exportsOf(placed);
        ASSERT_EQ(exports.size(), outputTable().size());
        for (std::size_t k = 0; k < exports.size(); ++k) {
            EXPECT_EQ(exports[k].row, &outputTable()[k]);
        }
    }

} // namespace
} // namespace varnok
