// The checks that every input of the tag reader must pass, shared by the fuzz target and the
// tests that replay its corpus: the real reader agrees with the literal one in blocks of any
// size, from a file and with "\r\n" line ends, and the store and the totals built from it
// keep their rules.
#pragma once

#include <string>
#include <string_view>

namespace varnok::testing {

// What went wrong with these bytes, or an empty string.
std::string checkTagReader(std::string_view bytes);

// Text fit for a test log: printable bytes as they are, others as \xNN.
std::string printable(std::string_view bytes);

// The same text with every "\n" turned into "\r\n", as a Windows program saves it.
std::string withCrLf(std::string_view text);

} // namespace varnok::testing
