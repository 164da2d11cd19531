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

} // namespace varnok::testing
