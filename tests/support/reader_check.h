// The checks that every input of the tag reader must pass, shared by the fuzz target and the
// tests that replay its corpus: the real reader agrees with the literal one in blocks of any
// size, from a file and with "\r\n" line ends, and the store and the totals built from it
// keep their rules; the ends of complete games that the follow mode stops at are those of the
// rule, in blocks of any size, and places where the reader stands outside any tag.
#pragma once

#include "literal_reader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnok::testing {

// What went wrong with these bytes, or an empty string. The reader keeps the games by colour
// (and once does not), and also reads through the filters made of the file's names.
std::string checkTagReader(std::string_view bytes);

// Filters made of the names of a file (by index, names[0] unused), each with what it does:
// some programs left out, some others alone kept (one of them named by another name), and
// programs merged in twos under one name; each with a name that no game uses.
std::vector<std::pair<std::string, LiteralFilter>> filtersOf(const std::vector<std::string>& names);

// Text fit for a test log: printable bytes as they are, others as \xNN.
std::string printable(std::string_view bytes);

// The same text with every "\n" turned into "\r\n", as a Windows program saves it.
std::string withCrLf(std::string_view text);

} // namespace varnok::testing
