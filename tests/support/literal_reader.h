// The tag reader as the game file format describes it, one byte at a time, with a linear
// search for names and none of the real reader's shortcuts: the oracle that the real reader
// is compared with on every input the tests and the fuzzer have.
#pragma once

#include "store/result_store.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnok::testing {

struct LiteralDatabase {
    std::vector<std::string> names = { std::string() }; // by index, names[0] unused
    // Every pair of two different programs that finished a game, in the order they first
    // did, seen from the lower index.
    std::vector<PairResults> pairs;
    DatabaseCounters counters;
    GameCount badEcoTags = 0; // ECO tags whose value does not begin with A to E
};

LiteralDatabase readLiterally(std::string_view bytes);

// What a read leaves for the rest of the program, as text in one form for both readers: the
// names byte for byte, the pairs in their order, the counters and the bad ECO tags.
std::string describe(const LiteralDatabase& database);
std::string describe(const ResultStore& store, GameCount badEcoTags);

} // namespace varnok::testing
