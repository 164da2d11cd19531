// Game files compressed by each library's own encoder, as its command-line tool writes them:
// no tool is needed by the tests.
#pragma once

#include "input/game_input.h"

#include <string>
#include <utility>
#include <vector>

namespace varnok::testing {

// Whether this build reads files of the compression.
bool buildReads(Compression compression);

// The text as the command-line tool of each format writes it at its default level: gzip
// with its CRC-32, zstd with its checksum, xz with CRC-64, bzip2 with its CRCs. Each call is
// one complete member, frame or stream; Archive is a tar of one member "games.pgn". Empty for
// a format this build has no library for.
std::string compressed(Compression compression, const std::string& text);

// An archive of the members (name and text), in their order, written by libarchive: `kind`
// "zip", "7z", "tar", or a tar compressed as a whole, "tar.gz", "tar.xz", "tar.zst" or
// "tar.bz2". Empty in a build without libarchive.
std::string archived(
    const std::string& kind, const std::vector<std::pair<std::string, std::string>>& members);

} // namespace varnok::testing
