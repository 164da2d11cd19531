// The tag reader as the game file format describes it, one byte at a time, with a linear
// search for names and none of the real reader's shortcuts: the oracle that the real reader
// is compared with on every input the tests and the fuzzer have.
#pragma once

#include "store/result_store.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok::testing {

struct LiteralDatabase {
    std::vector<std::string> names = { std::string() }; // by index, names[0] unused
    // Every pair of two different programs that finished a game, in the order they first
    // did, seen from the lower index.
    std::vector<PairResults> pairs;
    // The same games by colour: every White and Black that finished a game, in the order
    // they first did.
    std::vector<ColouredGames> coloured;
    DatabaseCounters counters;
    GameCount badEcoTags = 0; // ECO tags whose value does not begin with A to E
    // Under a filter: the other names no tag held, the listed names whose program no tag named.
    std::vector<std::string> unusedAliases;
    std::vector<std::string> unusedListed;
};

// The aliases and a list of programs kept or left out, as plainly as they can be held.
struct LiteralFilter {
    std::vector<std::pair<std::string, std::string>> aliases; // another name, its name to use
    NameFilter::List list = NameFilter::List::None;
    std::vector<std::string> listed; // each once
};

LiteralDatabase readLiterally(std::string_view bytes, const LiteralFilter& filter = {});

// The real reader's filter of the same names, made from the texts of its files.
NameFilter nameFilterOf(const LiteralFilter& filter);

// What a read leaves for the rest of the program, as text in one form for both readers: the
// names byte for byte, the pairs in their order, the counters and the bad ECO tags; the games
// by colour when asked for (the store's: when it keeps them); the unused names of a filter.
std::string describe(const LiteralDatabase& database, bool colours = false);
std::string describe(const ResultStore& store, GameCount badEcoTags);

} // namespace varnok::testing
