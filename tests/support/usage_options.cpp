/*
 * Turns the program's usage text and its table of options into the same list of name and value
 * pairs, so tests can compare the two. usageOptions parses text line by line, tableOptions reads
 * optionRows(), and builtUsage gets the text by running the built program with --help.
 */
#include "usage_options.h"

#include "test_support.h"

#include "driver/option_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace varnok::testing {

namespace {

    bool allCapitals(const std::string& word)
    {
        // An empty word is not capitals, so "=N" or "NAME=" is no value word.
        if (word.empty()) {
            return false;
        }
        for (const char c : word) {
            if (!((c >= 'A' && c <= 'Z') || c == '_')) {
                return false;
            }
        }
        return true;
    }

    // The placeholder of an option's value: capitals ("FILE"), a name and a number
    // ("NAME=ELO"), or the words it may be ("auto|ELO").
    bool isValueWord(const std::string& word)
    {
        // A bar needs text on both sides ("auto|ELO" yes, "|ELO" no); its words are not checked
        // for capitals.
        if (const std::size_t bar = word.find('|'); bar != std::string::npos) {
            return bar > 0 && bar + 1 < word.size();
        }
        if (const std::size_t equals = word.find('='); equals != std::string::npos) {
            return allCapitals(word.substr(0, equals)) && allCapitals(word.substr(equals + 1));
        }
        return allCapitals(word);
    }

} // namespace

std::vector<UsageOption> usageOptions(const std::string& usage)
{
    std::vector<UsageOption> options;
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        UsageOption option;
        // rfind at position 0 tests the prefix; blank and prose lines are skipped, while "--"
        // itself counts.
        if (!(words >> option.name) || option.name.rfind("--", 0) != 0) {
            continue;
        }
        std::string next;
        // Only the second word is looked at: a description word there leaves the value empty.
        if (words >> next && isValueWord(next)) {
            option.value = next;
        }
        options.push_back(option);
    }
    return options;
}

std::vector<UsageOption> tableOptions()
{
    std::vector<UsageOption> options;
    for (const OptionRow& row : optionRows()) {
        // Rows without a name are skipped; a null value becomes "".
        if (row.name != nullptr) {
            options.push_back({ row.name, row.value != nullptr ? row.value : "" });
        }
    }
    return options;
}

#if VARNOK_RUNS_PROGRAM
std::string builtUsage()
{
    const TempDir dir;
    const RunResult run = runCommand(dir.path(), "", shellQuoted(builtProgram()) + " --help");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(usageOptions(run.output).empty()) << run.output;
    return run.output;
}
#endif

} // namespace varnok::testing
