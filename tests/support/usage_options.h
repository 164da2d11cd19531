// The options that the program's usage text (varnok --help) names, for the tests of what
// documents and completes them.
#pragma once

#include <string>
#include <vector>

namespace varnok::testing {

struct UsageOption {
    std::string name; // "--start-elo", or "--" for the end of the options
    std::string value; // the word the usage puts for its value ("N", "DIR"); empty for none

    bool operator==(const UsageOption&) const = default;
};

// Every option of the program's table of options, in its order (as its usage shows them).
std::vector<UsageOption> tableOptions();

// Every option of a usage text, in its order: a line whose first word begins with "--" names
// one, and a word in capitals after it names its value.
std::vector<UsageOption> usageOptions(const std::string& usage);

#if !defined(_WIN32)
// The usage text of the program built here.
std::string builtUsage();
#endif

} // namespace varnok::testing
