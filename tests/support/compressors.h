// Game files compressed by each library's own encoder, as its command-line tool writes them:
// no tool is needed by the tests.
#pragma once

#include "platform/game_input.h"

#include <string>

namespace varnok::testing {

// Whether this build reads files of the compression.
bool buildReads(Compression compression);

// The text as the command-line tool of each format writes it at its default level: gzip
// with its CRC-32, zstd with its checksum, xz with CRC-64. Each call is one complete member,
// frame or stream. Empty for a format this build has no library for.
std::string compressed(Compression compression, const std::string& text);

} // namespace varnok::testing
